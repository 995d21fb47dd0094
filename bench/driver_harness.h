// The whole driver in this process, as the corvane command runs it (WinMain on a thread of its
// own, headless screen, real clock), with "COM1:" on a tty path, the settings in a memory hive
// and the key events counted. For benchmarks that watch the driver from inside: DriverState,
// the status line, the process's memory.
#pragma once

#include "backends/serial/tty_backend.h"
#include "driver_state.h"
#include "input/key_sink.h"
#include "kernel/backends.h"
#include "backends/registry/memory_registry.h"
#include "resources/resource_table.h"
#include "support/automation.h"
#include "support/scratch_dir.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show);

namespace bench {

inline platform::clock_us now_us() {
    return platform::real_clock().now_us();
}

// Resident memory of this process now and at its peak, in KiB (from /proc/self/status).
struct Rss {
    long now_kib = 0;
    long peak_kib = 0;
};
inline Rss read_rss(const std::string& status_path = "/proc/self/status") {
    Rss r;
    std::ifstream in(status_path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("VmRSS:")) r.now_kib = std::atol(line.c_str() + 6);
        if (line.starts_with("VmHWM:")) r.peak_kib = std::atol(line.c_str() + 6);
    }
    return r;
}

// A private runtime folder while it lives (removed afterwards), so that the single-instance
// rule never meets a driver the user is running.
struct PrivateRuntimeDir : testing_support::ScopedRuntimeDir {
    PrivateRuntimeDir() : ScopedRuntimeDir("corvane-bench") {}
};

// Counts key events; remembers when the first and the last came.
class CountingSink final : public platform::KeySink {
  public:
    void key(const platform::KeyEvent& event) override {
        platform::clock_us t = now_us();
        if (count_.fetch_add(1) == 0) first_us_ = t;
        last_us_ = t;
        (void)event;
    }
    long count() const { return count_.load(); }
    platform::clock_us first_us() const { return first_us_.load(); }

  private:
    std::atomic<long> count_{0};
    std::atomic<platform::clock_us> first_us_{0};
    std::atomic<platform::clock_us> last_us_{0};
};

class InProcessDriver {
  public:
    // options: the stored "Options" word (1: key events, 2: diagnostics).
    InProcessDriver(const std::string& com1_path, DWORD options) : tty_(com1_path) {
        auto& table = platform::backends();
        previous_registry_ = table.registry.exchange(&registry_);
        previous_serial_ = table.serial.exchange(&tty_);
        previous_keys_ = table.keys.exchange(&keys_);
        HKEY key;
        DWORD disposition;
        WCHAR cls[] = u"";
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavrenn\\Corvane", 0, cls,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &key,
                            &disposition) == ERROR_SUCCESS) {
            RegSetValueExW(key, u"Options", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&options),
                           sizeof options);
            RegCloseKey(key);
        }
    }
    ~InProcessDriver() {
        stop();
        auto& table = platform::backends();
        table.keys.exchange(previous_keys_);
        table.serial.exchange(previous_serial_);
        table.registry.exchange(previous_registry_);
    }

    // Starts WinMain on its own thread; returns once it runs.
    void start() {
        ResetDriverState();
        ui_ = std::thread([this] {
            ui_thread_id_ = GetCurrentThreadId();
            WCHAR command_line[1] = {0};
            WinMain(platform::program_instance(), NULL, command_line, SW_SHOW);
        });
        while (ui_thread_id_.load() == 0)
            platform::sleep_ms(1);
    }
    // As after File, Exit (or a stop signal): the message loop ends and WinMain shuts the
    // link down; returns once it has.
    void stop() {
        if (!ui_.joinable()) return;
        // The message queue exists once the main window does.
        while (!PostThreadMessageW(ui_thread_id_, WM_QUIT, 0, 0))
            platform::sleep_ms(5);
        ui_.join();
    }

    // The status line as the window shows it (empty before the first tick).
    std::u16string status() const {
        HWND line = DriverState.StatusLine;
        return line ? platform::testing::window_text(line) : std::u16string();
    }

    CountingSink& keys() { return keys_; }

  private:
    platform::TtySerialBackend tty_;
    platform::MemoryRegistry registry_;
    CountingSink keys_;
    platform::RegistryBackend* previous_registry_ = nullptr;
    platform::SerialBackend* previous_serial_ = nullptr;
    platform::KeySink* previous_keys_ = nullptr;
    std::atomic<DWORD> ui_thread_id_{0};
    std::thread ui_;
};

} // namespace bench
