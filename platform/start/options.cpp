// The corvane command's options: parsing, their one-line errors, and the text of --help.
#include "start/options.h"

#include <cstdlib>

namespace platform {

// Turns the argument words into a StartOptions in one left-to-right pass, then refuses
// combinations that show only once the whole line is read. Backend values are stored as given:
// main passes the result to check_backend_values before anything is installed, while --scale is
// converted and range-checked here. A value for --com1 may later go through com1_is_sim, which
// separates the simulated pad from device paths. The help text is fixed and repeats defaults and
// limits by hand, so it has to change together with the parser and the defaults in StartOptions.
bool com1_is_sim(const std::string& com1, std::string& script) {
    if (com1 == "sim") {
        script.clear();
        return true;
    }
    // The colon is part of the match, so "simple" is not the simulated pad. "sim:demo" gives the
    // script "demo", and a bare "sim:" gives an empty one, just as "sim" does. On false, `script`
    // keeps what it held.
    if (com1.rfind("sim:", 0) == 0) {
        script = com1.substr(4);
        return true;
    }
    return false;
}

// Fields are written as the words are read, so after a false return `out` may be half filled. A
// repeated option overwrites its earlier value, except that --set adds to its words. --help does
// not end the pass: a bad option after it still fails.
bool parse_start_options(const std::vector<std::string>& args, StartOptions& out,
                         std::string& error) {
    for (size_t i = 0; i < args.size(); i++) {
        std::string name = args[i];
        std::string value;
        bool has_value = false;
        // The split is at the first '=', so "--com1=sim:a=b" gives the value "sim:a=b". Short
        // options are not split. has_value keeps "--keys=" (an empty value) apart from "--keys"
        // (the value is the next word).
        if (name.rfind("--", 0) == 0) {
            size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                has_value = true;
            }
        }
        if (name == "--help" || name == "-h") {
            out.help = true;
            continue;
        }
        if (name == "--version") {
            out.version = true;
            continue;
        }
        if (name == "--settings") {
            if (has_value) {
                error = "--settings takes no value";
                return false;
            }
            out.settings = true;
            continue;
        }
        if (name == "--set") {
            // Its words run to the next option: --set Up=Left Button1=space --registry FILE.
            out.set = true;
            // An earlier --set may have left words here, so a --set without words is found by
            // comparing counts, not by testing for empty.
            std::size_t before = out.set_words.size();
            if (has_value && !value.empty()) out.set_words.push_back(value);
            // Stops before a word that starts with a dash, leaving it for the outer loop to read
            // as an option.
            while (i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0)
                out.set_words.push_back(args[++i]);
            if (out.set_words.size() == before) {
                error = "--set needs NAME=VALUE words, such as --set Up=Left TransmitKeys=on";
                return false;
            }
            continue;
        }
        if (name == "--doctor") {
            if (has_value) {
                error = "--doctor takes no value";
                return false;
            }
            out.doctor = true;
            continue;
        }
        if (name == "--quiet" || name == "-q") {
            out.quiet = true;
            continue;
        }
        // What passes here takes a value. Unknown names stop before the next word is consumed, so
        // a new option with a value must be added both here and in the chain below.
        if (name != "--com1" && name != "--keys" && name != "--display" && name != "--gamepad" &&
            name != "--registry" && name != "--scale" && name != "--record") {
            error = "unknown option '" + args[i] + "'";
            return false;
        }
        if (!has_value) {
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        // An empty registry or record means "not given" to the code that reads them, so
        // "--registry=" would quietly select the default file if it got through.
        if (value.empty()) {
            error = "option " + name + " needs a value";
            return false;
        }
        // Noted even when the value equals the default, so handed_over_lines can tell an explicit
        // "--com1 auto" from no option at all.
        out.given.insert(name);
        if (name == "--com1") {
            out.com1 = value;
        } else if (name == "--keys") {
            out.keys = value;
        } else if (name == "--display") {
            out.display = value;
        } else if (name == "--gamepad") {
            out.gamepad = value;
        } else if (name == "--registry") {
            out.registry = value;
        } else if (name == "--record") {
            out.record = value;
        } else if (name == "--scale") {
            char* end = nullptr;
            long n = std::strtol(value.c_str(), &end, 10);
            // "4x" stops at the 'x' and "abc" at its first letter, so both fail the end test. A
            // number too large for long comes back as the largest long and fails the range, which
            // also keeps the cast to int exact.
            if (*end != 0 || n < 1 || n > 8) {
                error = "--scale takes a whole number from 1 to 8, not '" + value + "'";
                return false;
            }
            out.scale = static_cast<int>(n);
        }
    }
    // Tested after the loop so that the order of the options does not matter. run_settings_command
    // looks at `settings` first, so the --set words would otherwise be dropped without a word.
    if (out.settings && out.set) {
        error = "--settings and --set cannot be used together";
        return false;
    }
    // main runs the settings command before it looks at `doctor`, so the check asked for would not
    // run.
    if (out.doctor && (out.settings || out.set)) {
        error = "--doctor cannot be used with --settings or --set";
        return false;
    }
    return true;
}

// Ends with an empty line because main prints backends_usage() straight after it.
std::string start_usage() {
    return "Usage: corvane [OPTION]...\n"
           "Runs the Corvane game-pad driver: reads the pad on a serial port and turns its\n"
           "stick and buttons into key presses.\n"
           "\n"
           "  --com1 auto         (the default) the USB serial adapter when exactly one is\n"
           "                      plugged in (in /dev/serial/by-id), else /dev/ttyS0; chosen\n"
           "                      again each time the port is opened, so an adapter plugged\n"
           "                      in later is found\n"
           "  --com1 DEVICE       the serial port the pad is plugged into, e.g. /dev/ttyUSB0\n"
           "                      or /dev/serial/by-id/..., or the path that corvane-sim prints\n"
           "  --com1 NAME[:ARG]   a serial backend below, such as the simulated pad playing a\n"
           "                      script\n"
           "  --keys NAME         where key events go: auto, saying on standard error what it\n"
           "                      passed over, or a keys backend below\n"
           "  --display NAME      auto (a window when a display is reachable, else headless) or\n"
           "                      a display backend below\n"
           "  --gamepad NAME      none (the default) or uinput: the pad also as a joystick that\n"
           "                      games read as a game controller (with Transmit keys on too,\n"
           "                      a game that reads both gets every press twice)\n"
           "  --registry FILE     the settings file (default\n"
           "                      $XDG_CONFIG_HOME/corvane/registry.reg)\n"
           "  --scale N           zoom of the window, 1 to 8 (default 2)\n"
           "  --record FILE       also write into FILE every byte the port reads and writes,\n"
           "                      with times, and its lines, purges and time-outs (nothing\n"
           "                      else: no path, name or setting); corvane-sim --replay FILE\n"
           "                      plays it back as the pad\n"
           "  --settings          print the key of each control and the two options, as\n"
           "                      the settings file holds them, and exit\n"
           "  --set NAME=VALUE... change them in the settings file and exit (not while the\n"
           "                      driver runs): NAME is Up, Down, Left, Right, Button1 to\n"
           "                      Button10 with a key code (0x00 to 0xFF) or an X key name\n"
           "                      (Left, space, a, F5, XF86Launch1), or TransmitKeys or\n"
           "                      ShowDiagnostics with on or off (true/false, yes/no, 1/0);\n"
           "                      names in any case, e.g. --set Up=w Button1=space\n"
           "  --doctor            check, without starting the driver, what it needs here\n"
           "                      (the port, the keys, uinput, the settings file, real time,\n"
           "                      a copy that runs, the user service): one line per check,\n"
           "                      ok or what is wrong and the command that mends it; exit\n"
           "                      status 0 when all are fine, 1 otherwise\n"
           "  --quiet, -q         log nothing on standard error but errors (by default each\n"
           "                      change of the link's state is logged there)\n"
           "  --help              show this help and exit\n"
           "  --version           show the version and exit\n"
           "\n";
}

} // namespace platform
