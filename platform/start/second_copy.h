// One copy of the driver at a time. The program hands over to a copy that runs (it finds the
// running copy's window and brings it forward) and ends; the start-up code of each side says
// what the user must know: the running copy answers what it runs with, and the copy that
// handed over says on standard error which process runs, on which port, whether its window
// came forward, and which of its own options were not used because of that.
#pragma once

#include "start/options.h"
#include "user/window_directory_backend.h"

#include <string>
#include <vector>

namespace platform {

// What this copy answers a later one, worked out when asked: "port" (the device in use, or
// the simulated pad), "com1", "registry" (the settings file, as an absolute path), "keys",
// "display", "scale".
InstanceInfo this_copy_info(const StartOptions& options, const std::string& registry_path);

// The lines a copy that handed over to `running` logs (without the prefix and the newline):
// one naming the running copy and what became of its window, and one more when options that
// the running copy does not take were given to this one.
std::vector<std::string> handed_over_lines(const RunningCopy& running, const StartOptions& mine);

// Whether a copy of the driver runs for this user (its main window is found, as the program
// finds it); `out` then gets its process and what it says of itself, where the window
// directory knows them (pid 0 where it does not).
bool find_running_copy(RunningCopy& out);

// Start-up, before the program runs: this copy answers later ones from now on, through the
// window directory in use.
void answer_later_copies(const StartOptions& options);
// After the program has returned: when it handed over to a running copy, prints the lines.
void report_hand_over(const StartOptions& options);

} // namespace platform
