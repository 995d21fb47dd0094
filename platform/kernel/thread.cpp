// Threads, their ends, pauses and the last error.
#include "kernel/clock.h"
#include "kernel/handles.h"
#include "kernel/thread_exit.h"
#include "kernel/thread_scheduling.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// A thread's handle. It is signalled once the thread has ended: its routine has returned and
// its at-exit functions are done, so a waiter that goes on from there finds nothing of the
// thread's still at work.
class ThreadObject final : public KernelObject {
  public:
    explicit ThreadObject(DWORD id) : id(id) {}
    const DWORD id;

    // On the thread itself, as the last thing it does while it still takes part in its clock:
    // a virtual clock then counts the woken waiter as running before the thread leaves.
    void signal() {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    // Whether the thread ended by the deadline (on the clock backend).
    bool wait_ended(clock_us deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_until(lock, deadline, [this] { return ended_; });
    }

  private:
    std::mutex mutex_;
    ClockCondition changed_;
    bool ended_ = false; // guarded by mutex_
};

// The calling thread's at-exit functions. What is left when the thread_local goes (a thread
// not made by participant_thread) runs then.
struct ExitFunctions {
    std::vector<std::function<void()>> functions;
    void run() {
        while (!functions.empty()) {
            std::function<void()> fn = std::move(functions.back());
            functions.pop_back();
            fn();
        }
    }
    ~ExitFunctions() { run(); }
};

thread_local ExitFunctions tls_exit_functions;

} // namespace

void at_thread_exit(std::function<void()> fn) {
    tls_exit_functions.functions.push_back(std::move(fn));
}

void run_thread_exit_functions() {
    tls_exit_functions.run();
}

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
    // Decided here, so a thread asked for before the switch changes keeps what was asked.
    bool realtime = program_threads_realtime();
    auto object = std::make_shared<ThreadObject>(id);
    try {
        // Counted by the clock before it runs, so virtual time cannot pass it by at its start,
        // and until its at-exit functions are done and its handle is signalled.
        participant_thread(clock_backend(), [id, realtime, lpStartAddress, lpParameter, object] {
            tls_thread_id = id;
            if (realtime) make_current_thread_realtime();
            lpStartAddress(lpParameter);
            run_thread_exit_functions();
            object->signal();
        }).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lpThreadId) *lpThreadId = id;
    return handle_insert(std::move(object));
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    std::shared_ptr<ThreadObject> thread = handle_get_as<ThreadObject>(hHandle);
    if (!thread) {
        // Threads are the only objects here that can be waited for.
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    clock_us deadline = dwMilliseconds == INFINITE ? kForever : deadline_after_ms(dwMilliseconds);
    return thread->wait_ended(deadline) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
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
