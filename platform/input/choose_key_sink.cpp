#include "input/hardware_buttons.h"
#include "input/key_sink.h"

#if CORVANE_HAVE_UINPUT
#include "input/uinput_sink.h"
#endif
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

std::unique_ptr<KeySink> make_uinput(std::string& error) {
#if CORVANE_HAVE_UINPUT
    return make_uinput_sink(error);
#else
    error = "uinput key injection is not built in (libevdev was not found)";
    return nullptr;
#endif
}

std::unique_ptr<KeySink> make_xtest(std::string& error) {
#if CORVANE_HAVE_XTEST
    const char* display = std::getenv("DISPLAY");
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

KeySink* behind_filter(std::unique_ptr<KeySink> sink) {
    return new HardwareButtonFilter(std::move(sink));
}

} // namespace

KeySink* choose_key_sink(const std::string& mode, std::string& error) {
    error.clear();
    if (mode == "print") return new PrintSink();
    if (mode == "none") return new DropSink();
    if (mode == "uinput" || mode == "xtest") {
        auto sink = mode == "uinput" ? make_uinput(error) : make_xtest(error);
        return sink ? behind_filter(std::move(sink)) : nullptr;
    }
    if (mode != "auto") {
        error = "unknown key sink '" + mode + "' (expected auto, uinput, xtest, print or none)";
        return nullptr;
    }
    std::string uinput_error;
    if (auto sink = make_uinput(uinput_error)) return behind_filter(std::move(sink));
    std::string xtest_error;
    if (auto sink = make_xtest(xtest_error)) {
        std::fprintf(stderr, "corvane: keys: %s; sending keys through XTest on %s\n",
                     uinput_error.c_str(), std::getenv("DISPLAY"));
        std::fflush(stderr);
        return behind_filter(std::move(sink));
    }
    std::fprintf(stderr, "corvane: keys: %s; %s; printing key events on standard output\n",
                 uinput_error.c_str(), xtest_error.c_str());
    std::fflush(stderr);
    return new PrintSink();
}

} // namespace platform
