// The start-up code of the corvane command: reads the platform's options, chooses the
// backends, calls the program's entry point and ends the process as the handheld does.
#include "backends/keys/print_sink.h"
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
#include "start/doctor.h"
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
// The signals sent from outside whose default action ends the process, less those the driver
// was started with ignored (nohup's SIGHUP, SIGINT and SIGQUIT of a shell's background job):
// one thread waits for them. Fault signals (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) keep
// their default: nothing is safe to run from there, and the sanitizers own them.
sigset_t ending_signals;

// HUP (the terminal went away), INT and TERM ask the program to stop; the others end it.
bool asks_to_stop(int sig) {
    return sig == SIGHUP || sig == SIGINT || sig == SIGTERM;
}

// Ends the process by `sig` as its default action does (the status the parent sees, and
// SIGQUIT's core where that is enabled).
[[noreturn]] void end_as_default(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig); // not reached: the default action ends the process
}

// Every way out of the process comes here: WinMain returning (File, Exit, or the quit a first
// stop signal posts), a second stop signal, and the other ending signals (by_signal).
[[noreturn]] void end_process(int status, int by_signal = 0) {
    // Keys still down are let go through whichever sink is in use, and none goes down after.
    bool keys_delivered = platform::end_key_events();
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
    if (by_signal) end_as_default(by_signal);
    // Key events that never went out (said on standard error) fail a run that ended well.
    if (status == 0 && !keys_delivered) status = platform::kExitKeysLost;
    // Other threads are not joined and no static destructor runs under them.
    _exit(status);
}

// A first SIGINT, SIGTERM or SIGHUP asks the program to stop: its message loop ends and the
// entry point shuts the link down as after File, Exit, and the process ends with WinMain's
// status. A second ends the process at once (keys released, settings flushed) with 128 + that
// signal. SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM, first or not, release the keys and the port
// and end the process as their default would: they are no request to stop cleanly, and the
// parent must see the signal (and SIGQUIT its core).
void* signal_thread(void*) {
    bool stop_asked = false;
    for (;;) {
        int sig = 0;
        if (sigwait(&ending_signals, &sig) != 0) return nullptr;
        if (!asks_to_stop(sig)) end_process(0, sig);
        if (stop_asked) end_process(128 + sig);
        stop_asked = true;
        // The window thread's queue exists before this thread starts, so the quit is taken
        // however early the signal came; refused all the same (a queue full of messages that
        // nobody takes), the process ends now rather than never.
        if (!PostThreadMessageW(ui_thread_id, WM_QUIT, 0, 0)) end_process(128 + sig);
    }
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
    std::string error;
    // Before anything is opened: key lines and the log go to standard output and error only.
    if (!platform::hold_closed_standard_streams(error)) return fail(error, platform::kExitSetup);
    std::vector<std::string> args(argv + 1, argv + argc);
    platform::StartOptions options;
    if (!platform::parse_start_options(args, options, error))
        return fail(error + " (see corvane --help)", kExitUsage);
    if (options.help) {
        std::fputs((platform::start_usage() + platform::backends_usage()).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("corvane " CORVANE_VERSION);
        return 0;
    }
    // A value that names no backend is a bad option like any other, also for --settings.
    if (!platform::check_backend_values(options, error)) return fail(error, kExitUsage);
    platform::set_log_quiet(options.quiet);
    // --settings and --set only read or write the settings file: no port, key sink or window.
    if (options.settings || options.set) return platform::run_settings_command(options);
    if (options.doctor) return platform::run_doctor(options); // starts nothing either

    // Every thread started from here on inherits the blocked ending signals; one thread waits
    // for them. Until it runs, a signal that comes waits for it.
    sigemptyset(&ending_signals);
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
        struct sigaction was;
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        sigaddset(&ending_signals, sig);
    }
    pthread_sigmask(SIG_BLOCK, &ending_signals, nullptr);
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

    // This thread's message queue is made now, before the signal waiter can post to it.
    ui_thread_id = GetCurrentThreadId();
    MSG none;
    PeekMessageW(&none, NULL, WM_USER, WM_USER, PM_NOREMOVE);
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
