/*
 * Turns a key sink mode name into a sink object. A mode that names one injector either gets it or
 * fails with a message in the caller's error string, while "auto" tries uinput, then XTest, then
 * falls back to printing, reporting its fallbacks on standard error. Both injecting sinks are
 * wrapped in the hardware button filter; the printing and dropping sinks are returned bare.
 */
#include "input/hardware_buttons.h"
#include "input/key_sink.h"

#include "input/uinput_sink.h"
#if CORVANE_HAVE_XTEST
#include "input/xtest_sink.h"
#endif

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

class DropSink final : public KeySink {
  public:
    void key(const KeyEvent&) override {}
};

std::unique_ptr<KeySink> make_xtest(std::string& error) {
#if CORVANE_HAVE_XTEST
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset.
    if (!display || !*display) {
        error = "no X display ($DISPLAY is not set)";
        return nullptr;
    }
    return make_xtest_sink(display, error);
#else
    error = "XTest key injection is not built in (libXtst was not found)";
    return nullptr;
#endif
}

// Hands ownership of the sink to the filter. Both injecting paths check for null before calling
// this.
KeySink* behind_filter(std::unique_ptr<KeySink> sink) {
    return new HardwareButtonFilter(std::move(sink));
}

} // namespace

KeySink* choose_key_sink(const std::string& mode, std::string& error) {
    // Clears text left from an earlier call; "auto" never fills it, since its failures go to local
    // strings.
    error.clear();
    if (mode == "print") return new PrintSink();
    if (mode == "none") return new DropSink();
    if (mode == "uinput" || mode == "xtest") {
        auto sink = mode == "uinput" ? make_uinput_sink(error) : make_xtest(error);
        return sink ? behind_filter(std::move(sink)) : nullptr;
    }
    if (mode != "auto") {
        error = "unknown key sink '" + mode + "' (expected auto, uinput, xtest, print or none)";
        return nullptr;
    }
    // Kept apart from the caller's error because a failure here is only a reason to try the next
    // sink.
    std::string uinput_error;
    if (auto sink = make_uinput_sink(uinput_error)) return behind_filter(std::move(sink));
    std::string xtest_error;
    if (auto sink = make_xtest(xtest_error)) {
        // XTest reaches the X server only. In a Wayland session that is XWayland: its keys go
        // to the X programs it serves, never to the compositor's own (native) windows.
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // DISPLAY is known to be set here, since make_xtest returns null without it.
        std::fprintf(stderr, "corvane: keys: %s; sending keys through XTest on %s%s\n",
                     uinput_error.c_str(), std::getenv("DISPLAY"),
                     wayland && *wayland ? " (a Wayland session: only X programs, under "
                                           "XWayland, get the keys; native Wayland windows "
                                           "do not)"
                                         : "");
        std::fflush(stderr);
        return behind_filter(std::move(sink));
    }
    std::fprintf(stderr, "corvane: keys: %s; %s; printing key events on standard output\n",
                 uinput_error.c_str(), xtest_error.c_str());
    std::fflush(stderr);
    // The last resort needs no device or display, so "auto" does not return null.
    return new PrintSink();
}

} // namespace platform
