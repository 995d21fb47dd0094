// The options of the corvane command. They belong to the platform (which port, which key
// sink, which display, which hive); the driver itself takes none.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace platform {

// The exit statuses of a start that goes wrong: a bad option (the user unit's
// RestartPreventExitStatus=2 relies on it: starting again would fail again), and a backend
// that cannot be had here.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSetup = 1;
// A run that ended well but whose key events did not all go out (standard output closed,
// full, or a pipe whose reader went): the failure is not shown as success.
inline constexpr int kExitKeysLost = 1;

// The backends' values are checked against the families' rows (start/families.h), not here.
struct StartOptions {
    std::string com1 = "auto";          // auto, a device path, or a serial row ("sim:SCRIPT")
    std::string keys = "auto";          // auto or a keys row
    std::string display = "auto";       // auto or a display row
    std::string gamepad = "none";       // a gamepad row (auto is none too)
    std::string registry;               // empty: the default path
    std::string record;                 // --record FILE: the line's traffic written there
    int scale = 2;                      // the SDL window's integer zoom
    bool settings = false;              // --settings: print the key map and options
    bool set = false;                   // --set: write the NAME=VALUE words below
    std::vector<std::string> set_words; // every word after each --set, in order
    bool doctor = false;                // --doctor: check what the driver needs, start nothing
    bool help = false;
    bool version = false;
    bool quiet = false; // no log lines (the link's state, the start-up line); errors still show
    std::set<std::string> given; // the options with a value that were given ("--com1", ...)
};

// Parses the arguments after the program name. Returns false with a one-line reason in
// `error` for an unknown option, a missing or bad value (of a backend's option: a missing one).
bool parse_start_options(const std::vector<std::string>& args, StartOptions& out,
                         std::string& error);

// The text of --help about the options (the backends' rows follow it: families.h).
std::string start_usage();

// True when com1 names the built-in simulated pad; `script` gets the script path if given.
bool com1_is_sim(const std::string& com1, std::string& script);

} // namespace platform
