// The backend families as the corvane command chooses them: the option that names each one's
// row, the exit status when the row chosen cannot be had, and the part of --help that lists
// every family's rows.
#pragma once

#include "kernel/backend_rows.h"
#include "start/options.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct StartFamily {
    const BackendFamily& family;
    const char* chosen_by; // the option, for --help; null: none, the start-up code takes auto
    std::string value;     // what the option gave (or its default)
    int status;            // the exit status when the row chosen cannot be had
};

// Every family, in the order the start-up code installs them: the key sink's
// hardware-button filter keeps the clock it starts with.
std::vector<StartFamily> start_families(const StartOptions& options);

// Whether every family's value names `auto` or one of its rows, without making anything:
// false with the chooser's one-line error (status kExitUsage).
bool check_backend_values(const StartOptions& options, std::string& error);

// Chooses and installs a backend for every family, for the rest of the process; false with
// the one-line error and the family's exit status at the first that cannot be had (the
// families before it stay installed: the process is about to end).
bool install_backends(const StartOptions& options, std::string& error, int& status);

// The part of --help that lists each family's rows, from the rows themselves.
std::string backends_usage();

} // namespace platform
