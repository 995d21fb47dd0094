// The program as it starts: the real WinMain (ui/winmain.cpp) on a thread of its own, on the
// virtual clock, over the simulated pad, a memory registry, the recording key sink and the
// headless screen. Nothing is forced on it: what the screen shows and what goes out is what
// WinMain's own start-up, loop and shutdown make of it.
#pragma once

#include <windows.h>

#include "driver_state.h"

#include "backends/registry/memory_registry.h"
#include "backends/serial/sim_backend.h"
#include "comm/serial_backend.h"
#include "kernel/clock.h"
#include "resources/resource_table.h"
#include "support/automation.h"
#include "support/record_sink.h"
#include "support/scratch_dir.h"

#include "../platform/shell/screen_ink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

// The program's entry point (ui/winmain.cpp).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show);

namespace started_program {

namespace t = platform::testing;
using platform::clock_us;

inline constexpr int kWait_ms = 5000;
inline constexpr clock_us kNever = platform::kForever;

class StartedProgram : public ::testing::Test {
  protected:
    void TearDown() override {
        if (!winmain_.joinable()) return;
        if (!ended_ && thread_id_ != 0) PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        winmain_.join();
    }

    // Starts WinMain, as the start-up code calls it, with the pad playing `script` on a port
    // that exists from `port_from` on (kNever: no port), and waits until the window is up and
    // the reader runs. The test thread takes part in the clock: time moves only while it
    // waits too.
    void start(const std::string& script, clock_us port_from) {
        sim::Script s;
        std::string error;
        ASSERT_TRUE(sim::parse_script(script, "started program", s, error)) << error;
        pad_.emplace(std::move(s));
        pad_->present_from(port_from);
        use_pad_.emplace(&*pad_);
        ResetDriverState();
        winmain_ = platform::participant_thread(clock_, [this] {
            thread_id_ = GetCurrentThreadId();
            WCHAR command_line[1] = {0};
            exit_code_ = WinMain(platform::program_instance(), NULL, command_line, SW_SHOW);
            ended_at_us_ = platform::now_us();
            reader_ended_at_return_ =
                WaitForSingleObject(DriverState.ReaderThreadHandle, 0) == WAIT_OBJECT_0;
            t::destroy_own_windows(); // the process would end here; a test goes on
            ended_ = true;
        });
        ASSERT_TRUE(t::wait_for([] { return DriverState.StatusLine != NULL; }, kWait_ms))
            << "WinMain made no window";
        // A stop before the reader's first run would be undone by it; no user is that quick.
        ASSERT_TRUE(t::wait_for([] { return DriverState.ReaderRunning != FALSE; }, kWait_ms))
            << "the reader thread never ran";
    }

    // File, Exit, as a user chooses it; returns when WinMain has returned.
    void exit_through_the_menu() {
        ASSERT_NO_FATAL_FAILURE(screen_ink::choose_menu_item(0, 0, kWait_ms));
        ASSERT_TRUE(t::wait_for([this] { return ended_.load(); }, kWait_ms))
            << "WinMain did not return";
    }

    platform::MemoryRegistry registry_;
    platform::ScopedRegistry use_registry_{registry_};
    testing_support::ScopedRuntimeDir runtime_dir_; // windows published only to this test
    platform::RecordSink keys_;
    platform::ScopedKeySink use_keys_{keys_};
    platform::VirtualClock clock_{0};
    platform::ScopedClock use_clock_{clock_};
    platform::VirtualClock::Participant me_{clock_};
    std::optional<platform::SimSerialBackend> pad_;
    std::optional<platform::ScopedSerialBackend> use_pad_;

    std::thread winmain_;
    std::atomic<DWORD> thread_id_{0};
    std::atomic<bool> ended_{false};
    std::atomic<int> exit_code_{-1};
    std::atomic<clock_us> ended_at_us_{0};
    std::atomic<bool> reader_ended_at_return_{false};
};

} // namespace started_program
