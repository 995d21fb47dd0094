// The options of the corvane command. They belong to the platform (which port, which key
// sink, which display, which hive); the driver itself takes none.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace platform {

struct StartOptions {
    std::string com1 = "auto";          // "auto", a tty path, or "sim" / "sim:SCRIPT"
    std::string keys = "auto";          // auto | uinput | xtest | print | none
    std::string display = "auto";       // auto | sdl | none
    std::string registry;               // empty: the default path
    int scale = 2;                      // the SDL window's integer zoom
    bool settings = false;              // --settings: print the key map and options
    bool set = false;                   // --set: write the NAME=VALUE words below
    std::vector<std::string> set_words; // every word after each --set, in order
    bool help = false;
    bool version = false;
    bool quiet = false; // no log lines (the link's state, the start-up line); errors still show
    std::set<std::string> given; // the options with a value that were given ("--com1", ...)
};

// Parses the arguments after the program name. Returns false with a one-line reason in
// `error` for an unknown option, a missing or bad value.
bool parse_start_options(const std::vector<std::string>& args, StartOptions& out,
                         std::string& error);

// The text of --help.
std::string start_usage();

// True when com1 names the built-in simulated pad; `script` gets the script path if given.
bool com1_is_sim(const std::string& com1, std::string& script);

} // namespace platform
