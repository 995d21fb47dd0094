// The serial family's rows, and the start-up code's choice of what "COM1:" is.
#include "backends/serial/sim_backend.h"
#include "backends/serial/tty_backend.h"
#include "comm/serial_backend.h"

#include "script.h"

namespace platform {

namespace {

// "none": there is no port; every open fails as for a device that is not there.
class NoSerialBackend final : public SerialBackend {
  public:
    // The caller gets a null port and the reason in `error`, so to the program COM1 looks absent
    // on each try, not busy.
    std::shared_ptr<SerialPort> open(DWORD& error) override {
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    std::string describe() const override { return "none"; }
};

// An empty argument leaves the choice of device to AutoPort; anything else is passed on unchanged
// as the device path.
Created<SerialBackend> create_tty(const BackendOptions& options) {
    if (options.argument.empty()) return {std::make_unique<TtySerialBackend>(AutoPort{}), {}};
    return {std::make_unique<TtySerialBackend>(options.argument), {}};
}

Created<SerialBackend> create_sim(const BackendOptions& options) {
    if (options.argument.empty()) return {std::make_unique<SimSerialBackend>(), {}};
    sim::Script script;
    std::string error;
    // A script that cannot be loaded yields the loader's message and no backend, so the pad never
    // starts with half a script.
    if (!sim::load_script(options.argument, script, error))
        return Created<SerialBackend>::failed(error);
    return {std::make_unique<SimSerialBackend>(std::move(script)), {}};
}

const BackendRow<SerialBackend> kSerialRows[] = {
    {"tty",
     "a serial device or pseudo-terminal; by itself the one USB serial adapter, else "
     "/dev/ttyS0",
     always_runs, create_tty},
    {"sim", "the simulated pad in this process, optionally playing a script", always_runs,
     create_sim, /*automatic=*/false},
    {"none", "no port: COM1 never opens", always_runs,
     [](const BackendOptions&) {
         return Created<SerialBackend>{std::make_unique<NoSerialBackend>(), {}};
     }},
};

// The lookup result is dereferenced unchecked, so `name` must be in the table. The callers pass
// only "tty", "sim" or "none"; renaming a row means changing them too.
const BackendRow<SerialBackend>& row(std::string_view name) {
    return *find_backend_row<SerialBackend>(kSerialRows, name);
}

// The shared pointer is stored only after a successful creation; on failure it keeps its earlier
// value and `error` tells why.
bool install_serial(const std::string& value, const BackendOptions&, std::string& error) {
    std::unique_ptr<SerialBackend> serial = make_serial_backend(value, error);
    if (!serial) return false;
    backends().serial.store(serial.release()); // kept for the rest of the process
    return true;
}

} // namespace

BackendRows<SerialBackend> serial_backend_rows() {
    return kSerialRows;
}

const BackendFamily serial_family{"serial", install_serial};

std::unique_ptr<SerialBackend> make_serial_backend(std::string_view com1, std::string& error) {
    Created<SerialBackend> made;
    // Without this check an empty value would reach the last branch, where create_tty takes an
    // empty argument as a request for the automatic port.
    if (com1.empty()) {
        error = "--com1 needs a device path, auto, sim, or sim:SCRIPT";
        return nullptr;
    }
    if (com1 == "auto") {
        AutoChoice<SerialBackend> choice = create_first_backend<SerialBackend>(kSerialRows, {});
        made = {std::move(choice.backend), std::move(choice.error)};
    } else if (com1 == "sim" || com1 == "none") {
        made = create_backend(row(com1), {});
    } else if (com1.substr(0, 4) == "sim:") {
        // A bare "sim:" is refused here because create_sim would take the empty argument as a pad
        // without a script.
        if (com1.size() == 4) {
            error = "--com1 sim: needs a script file after the colon";
            return nullptr;
        }
        // The part after the four-character prefix is the script: "sim:walk.txt" loads "walk.txt".
        made = create_backend(row("sim"), {.argument = std::string(com1.substr(4))});
    } else {
        // Whatever matched no keyword is a device path, so a device file really named "sim" has to
        // be given as "./sim".
        made = create_backend(row("tty"), {.argument = std::string(com1)});
    }
    if (!made.backend) error = made.error;
    // `made.backend` is a member, not a local variable, so it is not moved implicitly and needs
    // the std::move.
    return std::move(made.backend);
}

} // namespace platform
