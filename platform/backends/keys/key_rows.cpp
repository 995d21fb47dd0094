// The keys family's rows, and what `auto` says it passed over.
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

// "none", also the table's default.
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

// What auto passed over, and what the keys do instead, in one line.
void say_what_auto_passed_over(const BackendChoice<KeySink>& choice) {
    if (choice.passed_over.empty()) return;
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

} // namespace

const BackendFamilyOf<KeySink> keys_family{
    "keys", kKeyRows, &Backends::keys, {.report_auto = say_what_auto_passed_over}};

template <> KeySink& default_backend<KeySink>() {
    static KeySink* none = keys_family.make_row("none");
    return *none;
}

} // namespace platform
