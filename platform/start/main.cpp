// The start-up code of the corvane command: reads the platform's options, chooses the
// backends, calls the program's entry point and ends the process as the handheld does.
#include "backends/serial/line_recorder.h"
#include "comm/serial_backend.h"
#include "input/gamepad_backend.h"
#include "input/key_sink.h"
#include "kernel/handles.h"
#include "kernel/log.h"
#include "kernel/thread_scheduling.h"
#include "registry/registry_backend.h"
#include "resources/resource_table.h"
#include "user/display_backend.h"
#include "start/families.h"
#include "start/options.h"
#include "start/second_copy.h"
#include "start/settings_command.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

// The program's entry point.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show);

namespace {

using platform::kExitUsage;

DWORD ui_thread_id = 0;
sigset_t stop_signals;

// Every way out of the process comes here: WinMain returning (File, Exit, or the quit a first
// stop signal posts) and a second stop signal.
[[noreturn]] void end_process(int status) {
    // Keys still down are let go through whichever sink is in use, and none goes down after.
    platform::end_key_events();
    // The controller, where there is one, reports the stick centred and every button up, and
    // goes: made at the start, removed at the end.
    platform::end_gamepad_reports();
    // A port still open (a second stop signal cuts the program's own shutdown short) gives its
    // device back as a close would, so the next program can open it.
    platform::handle_close_all();
    // --record: the recording, to the port's close, written out.
    platform::end_serial_recording();
    platform::flush_registry();
    std::fflush(stdout);
    std::fflush(stderr);
    // Other threads are not joined and no static destructor runs under them.
    _exit(status);
}

// SIGINT, SIGTERM and SIGHUP (the terminal went away) ask the program to stop: its message
// loop ends and the entry point shuts the link down as after File, Exit, and the process ends
// with WinMain's status. A second signal ends the process at once (keys released, settings
// flushed) with 128 + that signal.
void* signal_thread(void*) {
    int sig = 0;
    if (sigwait(&stop_signals, &sig) != 0) return nullptr;
    PostThreadMessageW(ui_thread_id, WM_QUIT, 0, 0);
    if (sigwait(&stop_signals, &sig) != 0) return nullptr;
    end_process(128 + sig);
}

void say_what_runs() {
    auto& table = platform::backends();
    std::string line = "port " + table.serial.get().describe() + ", keys " +
                       table.keys.get().describe() + ", display " + table.display.get().describe();
    // The game controller is named only where one was asked for: without it the line stays
    // as it always was.
    std::string gamepad = table.gamepad.get().describe();
    if (gamepad != "none") line += ", game controller " + gamepad;
    platform::log_line(platform::LogLevel::notice, line);
}

int fail(const std::string& message, int status) {
    platform::log_line(platform::LogLevel::error, message);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    platform::StartOptions options;
    std::string error;
    if (!platform::parse_start_options(args, options, error))
        return fail(error + " (see corvane --help)", kExitUsage);
    if (options.help) {
        std::fputs((platform::start_usage() + platform::backends_usage()).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("corvane 1.0");
        return 0;
    }
    // A value that names no backend is a bad option like any other, also for --settings.
    if (!platform::check_backend_values(options, error)) return fail(error, kExitUsage);
    platform::set_log_quiet(options.quiet);
    // --settings and --set only read or write the settings file: no port, key sink or window.
    if (options.settings || options.set) return platform::run_settings_command(options);

    // Every thread started from here on inherits the blocked stop signals; one thread waits
    // for them.
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a closed pipe on standard output must not kill the driver

    int status = 0;
    if (!platform::install_backends(options, error, status)) return fail(error, status);
    if (!options.record.empty() && !platform::record_serial_line(options.record, error))
        return fail(error, kExitUsage);
    // One line that says what this run uses, for a log read without the window; said when
    // the program first opens its port, so a second copy, which hands over before that, does
    // not say it.
    platform::before_first_port_open(say_what_runs);

    // The threads the program starts (its serial reader) run real-time where the system
    // allows it; this thread, which runs the window, and the signal waiter stay normal.
    platform::set_program_threads_realtime(true);

    ui_thread_id = GetCurrentThreadId();
    pthread_t waiter;
    if (pthread_create(&waiter, nullptr, signal_thread, nullptr) == 0) pthread_detach(waiter);

    // A later copy finds this one's window and asks what it runs with; a copy that finds an
    // earlier one hands over to it in WinMain, and says so here.
    platform::answer_later_copies(options);
    WCHAR command_line[1] = {0};
    status = WinMain(platform::program_instance(), NULL, command_line, SW_SHOW);
    platform::report_hand_over(options);
    end_process(status);
}
