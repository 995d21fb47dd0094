// The keys family's rows and the start-up code's choice of sink.
#include "backends/keys/hardware_buttons.h"
#include "backends/keys/print_sink.h"
#include "input/key_sink.h"
#include "kernel/log.h"

#include "backends/keys/uinput_sink.h"
#if CORVANE_HAVE_XTEST
#include "backends/keys/xtest_sink.h"
#endif

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

class DropSink final : public KeySink {
  public:
    void key(const KeyEvent&) override {}
    std::string describe() const override { return "none"; }
};

// The injecting sinks come behind the hardware-button filter: Super is never left down.
Created<KeySink> behind_filter(std::unique_ptr<KeySink> sink, std::string& error) {
    if (!sink) return Created<KeySink>::failed(error);
    return {std::make_unique<HardwareButtonFilter>(std::move(sink)), {}};
}

Created<KeySink> create_uinput(const BackendOptions&) {
    std::string error;
    return behind_filter(make_uinput_sink(error), error);
}

bool xtest_built_in(const BackendOptions&, std::string& why) {
#if CORVANE_HAVE_XTEST
    (void)why;
    return true;
#else
    why = "XTest key injection is not built in (libXtst was not found)";
    return false;
#endif
}

Created<KeySink> create_xtest(const BackendOptions&) {
    std::string error;
#if CORVANE_HAVE_XTEST
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return Created<KeySink>::failed("no X display ($DISPLAY is not set)");
    return behind_filter(make_xtest_sink(display, error), error);
#else
    return behind_filter(nullptr, error);
#endif
}

const BackendRow<KeySink> kKeyRows[] = {
    {"uinput", "a virtual keyboard made through /dev/uinput", always_runs, create_uinput},
    {"xtest", "key events for the X server of $DISPLAY (XTest)", xtest_built_in, create_xtest},
    {"print", "one line per key event on standard output", always_runs,
     [](const BackendOptions&) {
         return Created<KeySink>{std::make_unique<PrintSink>(), {}};
     }},
    {"none", "key events go nowhere", always_runs,
     [](const BackendOptions&) {
         return Created<KeySink>{std::make_unique<DropSink>(), {}};
     }},
};

bool install_keys(const std::string& value, const BackendOptions&, std::string& error) {
    KeySink* keys = choose_key_sink(value, error);
    if (!keys) return false;
    backends().keys.store(keys); // kept for the rest of the process
    return true;
}

} // namespace

BackendRows<KeySink> key_sink_rows() {
    return kKeyRows;
}

const BackendFamily keys_family{"keys", install_keys};

KeySink* choose_key_sink(const std::string& mode, std::string& error) {
    return choose_key_sink(key_sink_rows(), mode, error);
}

KeySink* choose_key_sink(BackendRows<KeySink> rows, const std::string& mode, std::string& error) {
    error.clear();
    if (mode != "auto") {
        const BackendRow<KeySink>* row = find_backend_row<KeySink>(rows, mode);
        if (!row) {
            error = "unknown key sink '" + mode + "' (expected auto, " +
                    backend_row_names<KeySink>(rows) + ")";
            return nullptr;
        }
        Created<KeySink> made = create_backend(*row, {});
        // Said as auto says what it passes over: "keys: cannot use /dev/uinput: ...".
        if (!made.backend) error = "keys: " + made.error;
        return made.backend.release();
    }
    AutoChoice<KeySink> choice = create_first_backend<KeySink>(rows, {});
    if (!choice.passed_over.empty()) {
        // What was passed over, and what the keys do instead, in one line.
        std::string line = "keys: ";
        for (const auto& p : choice.passed_over)
            line += p.why + "; ";
        if (choice.row && choice.row->name == "xtest") {
            line += std::string("sending keys through XTest on ") + std::getenv("DISPLAY");
            // XTest reaches the X server only. In a Wayland session that is XWayland: its keys
            // go to the X programs it serves, never to the compositor's own (native) windows.
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            if (wayland && *wayland)
                line += " (a Wayland session: only X programs, under XWayland, get the keys; "
                        "native Wayland windows do not)";
        } else
            line += "printing key events on standard output";
        log_line(LogLevel::error, line);
    }
    if (!choice.backend) error = choice.error;
    return choice.backend.release();
}

} // namespace platform
