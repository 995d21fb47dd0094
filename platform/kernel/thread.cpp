// Threads, pauses and the last error.
#include "kernel/clock.h"
#include "kernel/clock_internal.h"
#include "kernel/handles.h"
#include "kernel/thread_scheduling.h"

#include <atomic>
#include <thread>

namespace platform {

namespace {

// Gives each thread its own last error and id, starts threads, and passes pauses and the tick
// count to the clock. CreateThread reports a thread to the clock before starting it, and the
// thread itself reports its end after its routine returns. The threads are detached, so nothing
// here joins them.
thread_local DWORD tls_last_error = 0;
// Ids start at 1 because 0 in tls_thread_id means that none has been assigned yet.
std::atomic<DWORD> next_thread_id{1};
thread_local DWORD tls_thread_id = 0;
std::atomic<bool> realtime_program_threads{false};

class ThreadObject final : public KernelObject {
  public:
    explicit ThreadObject(DWORD id) : id(id) {}
    const DWORD id;
};

} // namespace

void set_program_threads_realtime(bool on) { realtime_program_threads.store(on); }
bool program_threads_realtime() { return realtime_program_threads.load(); }

} // namespace platform

using namespace platform;

DWORD GetLastError() { return tls_last_error; }
void SetLastError(DWORD dwErrCode) { tls_last_error = dwErrCode; }

// Threads not started by CreateThread draw their id on the first call and keep it.
DWORD GetCurrentThreadId() {
    if (tls_thread_id == 0) tls_thread_id = next_thread_id.fetch_add(1);
    return tls_thread_id;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD, LPDWORD lpThreadId) {
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD id = next_thread_id.fetch_add(1);
    Clock& c = clock_backend();
    // Counted by the clock before it runs, so virtual time cannot pass it by at its start.
    c.thread_starting();
    // Decided here, so a thread asked for before the switch changes keeps what was asked.
    bool realtime = program_threads_realtime();
    try {
        std::thread([&c, id, realtime, lpStartAddress, lpParameter] {
            // Set before the routine runs, so GetCurrentThreadId inside it returns the id the
            // creator receives instead of drawing another.
            tls_thread_id = id;
            if (realtime) make_current_thread_realtime();
            set_current_thread_participant(&c);
            lpStartAddress(lpParameter);
            set_current_thread_participant(nullptr);
            c.thread_ended();
        }).detach();
    } catch (const std::system_error&) {
        // The thread never ran, so the count taken by thread_starting is given back here.
        c.thread_ended();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lpThreadId) *lpThreadId = id;
    return handle_insert(std::make_shared<ThreadObject>(id));
}

void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == INFINITE) {
        sleep_until(kForever);
        return;
    }
    sleep_ms(dwMilliseconds);
}

// The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(now_us() / 1000); }
