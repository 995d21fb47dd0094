// The serial family's rows, and the forms --com1 takes.
#include "backends/serial/sim_backend.h"
#include "backends/serial/tty_backend.h"
#include "comm/serial_backend.h"

#include "recording.h"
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
    // sim:replay:FILE answers the driver as the pad of a recording (--record) did.
    constexpr std::string_view kReplay = "replay:";
    bool loaded = options.argument.starts_with(kReplay)
                      ? sim::load_replay(options.argument.substr(kReplay.size()), script, error)
                      : sim::load_script(options.argument, script, error);
    if (!loaded) return Created<SerialBackend>::failed(error);
    return {std::make_unique<SimSerialBackend>(std::move(script)), {}};
}

const BackendRow<SerialBackend> kSerialRows[] = {
    {"tty",
     "a serial device or pseudo-terminal; by itself the one USB serial adapter, else "
     "/dev/ttyS0",
     always_runs, create_tty, /*automatic=*/true, "DEVICE"},
    {"sim",
     "the simulated pad in this process, optionally playing a script, or with replay:FILE "
     "a recording made by --record",
     always_runs, create_sim, /*automatic=*/false, "SCRIPT"},
    {"none", "no port: COM1 never opens", always_runs,
     [](const BackendOptions&) {
         return Created<SerialBackend>{std::make_unique<NoSerialBackend>(), {}};
     }},
};

// --com1 also takes a bare device path, for the tty row.
std::string as_chosen(std::string_view com1) {
    if (com1.starts_with('/')) return "tty:" + std::string(com1);
    return std::string(com1);
}

} // namespace

const BackendFamilyOf<SerialBackend> serial_family{
    "serial",
    kSerialRows,
    &Backends::serial,
    {.as_chosen = as_chosen, .typed_forms = "a device path such as /dev/ttyUSB0"}};

template <> SerialBackend& default_backend<SerialBackend>() {
    static SerialBackend* none = serial_family.make_row("none");
    return *none;
}

} // namespace platform
