// The start-up code's choice of what "COM1:" is.
#include "comm/serial_backend.h"
#include "comm/sim_backend.h"
#include "comm/tty_backend.h"

#include "script.h"

namespace platform {

// Turns the --com1 text into a backend object, testing the fixed words before treating the text as
// a device path. A script is loaded here, so a bad one gives null at once with the reason in
// error.
std::unique_ptr<SerialBackend> make_serial_backend(std::string_view com1, std::string& error) {
    if (com1 == "sim") return std::make_unique<SimSerialBackend>();
    if (com1.substr(0, 4) == "sim:") {
        std::string path(com1.substr(4));
        if (path.empty()) {
            error = "--com1 sim: needs a script file after the colon";
            return nullptr;
        }
        sim::Script script;
        if (!sim::load_script(path, script, error)) return nullptr;
        return std::make_unique<SimSerialBackend>(std::move(script));
    }
    if (com1 == "auto") return std::make_unique<TtySerialBackend>(AutoPort{});
    if (com1.empty()) {
        error = "--com1 needs a device path, auto, sim, or sim:SCRIPT";
        return nullptr;
    }
    // The path is only stored; whether it can be opened shows at open().
    return std::make_unique<TtySerialBackend>(std::string(com1));
}

} // namespace platform
