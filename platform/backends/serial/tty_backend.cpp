// The tty backend: the device each open takes, and what the log says about it.
#include "backends/serial/tty_backend.h"
#include "backends/serial/tty_port.h"

namespace platform {

std::string TtySerialBackend::describe() const {
    if (!auto_) return path_;
    return "auto (" + auto_->where().by_id_dir + ", else " + auto_->where().fallback + ")";
}

std::shared_ptr<SerialPort> TtySerialBackend::open(DWORD& error) {
    std::string chosen; // auto only: a fixed path is tried as it is, nothing copied
    const std::string& path = auto_ ? chosen : path_;
    if (auto_) {
        const AutoPort& where = auto_->where();
        std::size_t adapters = 0;
        chosen = auto_->choose(&adapters);
        std::string said = "--com1 auto: ";
        if (adapters == 1)
            said += "COM1 is the USB serial adapter " + path;
        else if (adapters == 0)
            said += "no USB serial adapter in " + where.by_id_dir + "; COM1 is " + path;
        else
            said += std::to_string(adapters) + " USB serial adapters in " + where.by_id_dir +
                    "; COM1 is " + path + " (name the pad's with --com1)";
        if (choice_.say(said)) open_failure_.forget(); // a failure on the new choice is news
    }
    TtyOpened opened = open_tty_port(path, {auto_ ? std::optional(auto_->where()) : std::nullopt,
                                            keep_hung_up_ptys_, reads_waiting_});
    error = opened.error;
    if (!opened.port)
        open_failure_.say("serial port " + path + ": " + opened.why);
    else
        open_failure_.forget();
    return std::move(opened.port);
}

} // namespace platform
