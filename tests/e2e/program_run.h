// The whole program in the test process: WinMain on a thread of its own, as the start-up code
// would call it, over the tty backend on a pseudo-terminal, the record key sink, the headless
// screen and a registry file in a scratch folder. The pad is the model of sim/ on the pty's
// master, or a line nobody answers. A spy between the port calls and the tty backend records
// what the program does to the port, a clock that counts the threads CreateThread starts
// tells when the reader thread has ended, and these with a spy on the registry trace the order
// of start-up.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "driver_state.h"
#include "resource.h"

#include "comm/serial_backend.h"
#include "backends/serial/tty_backend.h"
#include "support/record_sink.h"
#include "kernel/clock.h"
#include "backends/registry/file_registry.h"
#include "resources/resource_table.h"
#include "support/automation.h"
#include "user/screen.h"

#include "../link/reader_scenario.h"
#include "support/scratch_dir.h"
#include "../platform/shell/screen_ink.h"
#include "pty_lines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The program's entry point (ui/winmain.cpp).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show);

namespace e2e {

namespace t = platform::testing;
using platform::clock_us;
using testing_support::KeyText;
using testing_support::ScopedRuntimeDir;
using testing_support::ScratchDir;

constexpr int kWait_ms = 5000;
constexpr char16_t kPortUnavailable[] = u"Port unavailable";
constexpr char16_t kPortReady[] = u"Port ready, Corvane not found";
constexpr char16_t kFunctioning[] = u"Corvane functioning";

inline std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// What WinMain's own thread does to the platform while it starts, in order: "open" (the port),
// "thread" (CreateThread), "settings" (a registry read), each marked "+pictures" when the
// picture and the mark's image list were loaded by then. Repeats in a row count once. Fed by
// the clock, serial and registry spies below; calls from other threads are left out.
class StartTrace {
  public:
    static StartTrace& instance() {
        static StartTrace* t = new StartTrace();
        return *t;
    }
    // Follows the calling thread from now on, with an empty trace.
    void follow_this_thread() {
        std::lock_guard lock(mutex_);
        thread_ = GetCurrentThreadId();
        steps_.clear();
    }
    void note(const char* what) {
        std::string step = what;
        if (HBITMAP{DriverState.Picture} && HIMAGELIST{DriverState.BallImages}) step += "+pictures";
        std::lock_guard lock(mutex_);
        if (GetCurrentThreadId() != thread_) return;
        if (steps_.empty() || steps_.back() != step) steps_.push_back(step);
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const std::string& s : steps_)
            out += (out.empty() ? "" : " ") + s;
        return out;
    }

  private:
    std::mutex mutex_;
    DWORD thread_ = 0;               // guarded by mutex_
    std::vector<std::string> steps_; // guarded by mutex_
};

// The real clock, counting the threads that CreateThread starts while it is installed.
class ThreadCountingClock final : public platform::RealClock {
  public:
    void thread_starting() override {
        running_++;
        StartTrace::instance().note("thread");
    }
    void thread_ended() override { running_--; }
    int running() const { return running_; }

    // One for the whole process: threads it counted may outlive any test.
    static ThreadCountingClock& instance() {
        static ThreadCountingClock* c = new ThreadCountingClock();
        return *c;
    }

  private:
    std::atomic<int> running_{0};
};

// One call the program made on its port.
struct PortCall {
    std::string what; // open, configure, queues, purge, escape, read, write, close
    DWORD arg = 0;    // purge and escape flags, read and write sizes
    DWORD count = 0;  // bytes moved
    DWORD error = NO_ERROR;
    clock_us start_us = 0, end_us = 0;
    bool done = false;
    DWORD thread = 0; // the thread that made it
};

// Stands between the port calls and the real backend and records every call on the port.
class SpySerial final : public platform::SerialBackend {
  public:
    explicit SpySerial(platform::SerialBackend& inner) : inner_(inner) {}

    std::shared_ptr<platform::SerialPort> open(DWORD& error) override {
        StartTrace::instance().note("open");
        size_t i = begin("open", 0);
        std::shared_ptr<platform::SerialPort> port = inner_.open(error);
        end(i, 0, port ? NO_ERROR : error);
        if (!port) return nullptr;
        return std::make_shared<Port>(*this, std::move(port));
    }
    std::string describe() const override { return inner_.describe(); }

    std::vector<PortCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The calls one thread made, in order.
    std::vector<PortCall> calls_from(DWORD thread) {
        std::lock_guard lock(mutex_);
        std::vector<PortCall> out;
        for (const PortCall& c : calls_)
            if (c.thread == thread) out.push_back(c);
        return out;
    }
    // Whether a read has started and not yet returned.
    bool read_in_progress() {
        std::lock_guard lock(mutex_);
        for (const PortCall& c : calls_)
            if (c.what == "read" && !c.done) return true;
        return false;
    }

  private:
    class Port final : public platform::SerialPort {
      public:
        Port(SpySerial& spy, std::shared_ptr<platform::SerialPort> inner)
            : spy_(spy), inner_(std::move(inner)) {}
        DWORD configure(const DCB& dcb) override {
            return spy_.note("configure", 0, [&] { return inner_->configure(dcb); });
        }
        DWORD set_queues(DWORD in_bytes, DWORD out_bytes) override {
            return spy_.note("queues", in_bytes,
                             [&] { return inner_->set_queues(in_bytes, out_bytes); });
        }
        DWORD purge(DWORD flags) override {
            return spy_.note("purge", flags, [&] { return inner_->purge(flags); });
        }
        DWORD escape(DWORD func) override {
            return spy_.note("escape", func, [&] { return inner_->escape(func); });
        }
        platform::IoResult read(BYTE* buffer, DWORD n,
                                const platform::ReadTiming& timing) override {
            size_t i = spy_.begin("read", n);
            platform::IoResult r = inner_->read(buffer, n, timing);
            spy_.end(i, r.count, r.error);
            return r;
        }
        platform::IoResult write(const BYTE* buffer, DWORD n, clock_us limit_us) override {
            size_t i = spy_.begin("write", n);
            platform::IoResult r = inner_->write(buffer, n, limit_us);
            spy_.end(i, r.count, r.error);
            return r;
        }
        void close() override {
            size_t i = spy_.begin("close", 0);
            inner_->close();
            spy_.end(i, 0, NO_ERROR);
        }

      private:
        SpySerial& spy_;
        std::shared_ptr<platform::SerialPort> inner_;
    };

    size_t begin(const char* what, DWORD arg) {
        std::lock_guard lock(mutex_);
        PortCall c;
        c.what = what;
        c.arg = arg;
        c.start_us = platform::now_us();
        c.thread = GetCurrentThreadId();
        calls_.push_back(c);
        return calls_.size() - 1;
    }
    void end(size_t i, DWORD count, DWORD error) {
        std::lock_guard lock(mutex_);
        calls_[i].count = count;
        calls_[i].error = error;
        calls_[i].end_us = platform::now_us();
        calls_[i].done = true;
    }
    template <class F> DWORD note(const char* what, DWORD arg, F call) {
        size_t i = begin(what, arg);
        DWORD e = call();
        end(i, 0, e);
        return e;
    }

    platform::SerialBackend& inner_;
    std::mutex mutex_;
    std::vector<PortCall> calls_; // guarded by mutex_
};

// Stands between the Reg* calls and the settings file and tells the start-up trace of reads.
class SpyRegistry final : public platform::RegistryBackend {
  public:
    explicit SpyRegistry(platform::RegistryBackend& inner) : inner_(inner) {}
    LONG open_key(const platform::KeyPath& path) override {
        StartTrace::instance().note("settings");
        return inner_.open_key(path);
    }
    LONG create_key(const platform::KeyPath& path, bool* created) override {
        return inner_.create_key(path, created);
    }
    LONG query_value(const platform::KeyPath& path, std::u16string_view name,
                     platform::RegValue* value) override {
        StartTrace::instance().note("settings");
        return inner_.query_value(path, name, value);
    }
    LONG set_value(const platform::KeyPath& path, std::u16string_view name,
                   const platform::RegValue& value) override {
        return inner_.set_value(path, name, value);
    }
    LONG flush() override { return inner_.flush(); }

  private:
    platform::RegistryBackend& inner_;
};

// The main window's status line.
inline std::u16string status() {
    return t::window_text(DriverState.StatusLine);
}

// The program in this process: WinMain on its own thread over the backends above.
class ProgramRun : public ::testing::Test {
  protected:
    void SetUp() override {
        use_clock_.emplace(ThreadCountingClock::instance());
        ASSERT_EQ(ThreadCountingClock::instance().running(), 0) << "a reader of an earlier test";
        use_registry(scratch_.file("registry.reg"));
    }
    void TearDown() override {
        if (ui_.joinable()) {
            // As the corvane command stops it on SIGTERM; this ends a modal dialog too.
            if (!ended_ && ui_thread_id_ != 0) PostThreadMessageW(ui_thread_id_, WM_QUIT, 0, 0);
            ui_.join();
        }
        // The reader uses the backends until it ends; a reader that did not end keeps them.
        if (!reader_ended(kWait_ms)) {
            ADD_FAILURE() << "the reader thread did not end";
            (void)tty_.release();
            (void)spy_.release();
            (void)registry_.release();
            (void)registry_spy_.release();
            return;
        }
        use_serial_.reset();
        use_registry_.reset();
    }

    // The settings file the program reads and writes (before start()).
    void use_registry(const std::string& path) {
        use_registry_.reset();
        registry_ = std::make_unique<platform::FileRegistry>(path);
        registry_spy_ = std::make_unique<SpyRegistry>(*registry_);
        use_registry_.emplace(*registry_spy_);
    }
    // "COM1:" is this device (before start()).
    void use_port(const std::string& path) {
        use_serial_.reset();
        tty_ = std::make_unique<platform::TtySerialBackend>(path);
        spy_ = std::make_unique<SpySerial>(*tty_);
        use_serial_.emplace(spy_.get());
    }

    // Starts WinMain, as the start-up code calls it, and waits until the window is up.
    void start() {
        ResetDriverState();
        ended_ = false;
        ui_ = std::thread([this] {
            ui_thread_id_ = GetCurrentThreadId();
            StartTrace::instance().follow_this_thread();
            WCHAR command_line[1] = {0};
            int code = WinMain(platform::program_instance(), NULL, command_line, SW_SHOW);
            ended_at_us_ = platform::now_us();
            t::destroy_own_windows(); // the process would end here; a test goes on
            exit_code_ = code;
            ended_ = true;
        });
        ASSERT_TRUE(t::wait_for([] { return DriverState.StatusLine != NULL; }, kWait_ms))
            << "WinMain made no window";
        // The reader marks itself running when it first runs; a stop that came before that
        // would be undone by it, and the thread would never end. A user cannot be that quick.
        ASSERT_TRUE(t::wait_for([] { return DriverState.ReaderRunning != FALSE; }, kWait_ms))
            << "the reader thread never ran";
        ASSERT_TRUE(t::wait_idle(kWait_ms));
    }
    bool ended() const { return ended_; }
    bool wait_ended(int timeout_ms) {
        return t::wait_for([this] { return ended_.load(); }, timeout_ms);
    }
    bool reader_ended(int timeout_ms) {
        return t::wait_for([] { return ThreadCountingClock::instance().running() == 0; },
                           timeout_ms);
    }

    void tap(int x, int y) {
        t::tap(x, y);
        ASSERT_TRUE(t::wait_idle(kWait_ms));
    }
    // Opens a menu of the bar (0 File, 1 Help) and taps its item (by row: File has Exit, then
    // Configure...).
    void choose(std::size_t menu, std::size_t item) {
        screen_ink::choose_menu_item(menu, item, kWait_ms);
    }
    void tap_nav_ok() {
        tap((platform::kNavOkRect.left + platform::kNavOkRect.right) / 2,
            (platform::kNavOkRect.top + platform::kNavOkRect.bottom) / 2);
    }

    ScopedRuntimeDir runtime_dir_; // windows published only to this test
    ScratchDir scratch_;
    std::unique_ptr<platform::FileRegistry> registry_;
    std::unique_ptr<SpyRegistry> registry_spy_;
    std::optional<platform::ScopedRegistry> use_registry_;
    platform::RecordSink keys_;
    platform::ScopedKeySink use_keys_{keys_};
    std::unique_ptr<platform::TtySerialBackend> tty_;
    std::unique_ptr<SpySerial> spy_;
    std::optional<platform::ScopedSerialBackend> use_serial_;
    std::optional<platform::ScopedClock> use_clock_;

    std::thread ui_;
    std::atomic<bool> ended_{false};
    std::atomic<int> exit_code_{-1};
    std::atomic<clock_us> ended_at_us_{0};
    std::atomic<DWORD> ui_thread_id_{0}; // the thread WinMain runs on
};

} // namespace e2e
