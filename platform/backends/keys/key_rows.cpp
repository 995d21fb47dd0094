// The keys family's rows, and what `auto` says it passed over.
#include "backends/keys/key_diagnosis.h"
#include "backends/keys/hardware_buttons.h"
#include "backends/keys/print_sink.h"
#include "input/key_sink.h"
#include "kernel/diagnosis.h"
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
    // A null sink means its maker failed, and `error` already holds the reason. It must not reach
    // the filter, whose owning constructor dereferences the pointer at once.
    if (!sink) return Created<KeySink>::failed(error);
    // The filter takes ownership of the sink and starts its window thread here, so the sink may be
    // called from that thread as well as the caller's.
    return {std::make_unique<HardwareButtonFilter>(std::move(sink)), {}};
}

Created<KeySink> create_uinput(const BackendOptions&) {
    std::string error;
    // `error` is passed by reference, so behind_filter reads the text make_uinput_sink has just
    // put there, not the empty string from before the call.
    return behind_filter(make_uinput_sink(error), error);
}

// Settled when the program is built. A missing display is not looked at here: create_xtest and
// create_refusal find that later.
bool xtest_built_in(const BackendOptions&, std::string& why) {
#if CORVANE_HAVE_XTEST
    (void)why;
    return true;
#else
    why = "XTest key injection is not built in (libXtst was not found)";
    return false;
#endif
}

// The X display XTest would send to, or null with why not.
const char* x_display(std::string& why) {
    const char* display = std::getenv("DISPLAY");
    // A variable that is set but empty counts as not set; display_line applies the same test.
    if (display && *display) return display;
    why = "no X display ($DISPLAY is not set)";
    return nullptr;
}

// Where XTest's keys arrive, for the lines that name it.
std::string xtest_reach(const char* display) {
    // `display` must not be null, as it goes straight into a string. Both callers pass $DISPLAY
    // only once xtest is the chosen row.
    std::string line = std::string("sending keys through XTest on ") + display;
    // XTest reaches the X server only. In a Wayland session that is XWayland: its keys
    // go to the X programs it serves, never to the compositor's own (native) windows.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland)
        line += " (a Wayland session: only X programs, under XWayland, get the keys; "
                "native Wayland windows do not)";
    return line;
}

Created<KeySink> create_xtest(const BackendOptions&) {
    std::string error;
#if CORVANE_HAVE_XTEST
    const char* display = x_display(error);
    if (!display) return Created<KeySink>::failed(error);
    return behind_filter(make_xtest_sink(display, error), error);
#else
    return behind_filter(nullptr, error);
#endif
}

// The order is the order of preference: diagnose_keys goes from the top and stops at the first
// usable row, so uinput comes before xtest, and print before none.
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
    // If uinput was passed over for reason A and xtest took display :0, the line reads "keys: A;
    // sending keys through XTest on :0".
    std::string line = "keys: ";
    for (const auto& p : choice.passed_over)
        line += p.why + "; ";
    if (choice.row && choice.row->name == "xtest")
        line += xtest_reach(std::getenv("DISPLAY"));
    else
        line += "printing key events on standard output";
    log_line(LogLevel::error, line);
}

// What a row's create() would meet here, without making anything: the same opens and looks
// create() begins with. Empty when nothing stands in its way.
std::string create_refusal(const BackendRow<KeySink>& row, const UinputCalls& calls) {
    std::string why;
    if (row.name == "uinput") return uinput_open_refusal(calls);
#if CORVANE_HAVE_XTEST
    if (row.name == "xtest") {
        const char* display = x_display(why);
        return display ? xtest_refusal(display) : why;
    }
#endif
    return "";
}

std::string display_line() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool has_x = x && *x, has_wayland = wayland && *wayland;
    std::string line = "display: ";
    line += has_x ? std::string("$DISPLAY is ") + x : std::string("$DISPLAY is not set");
    line += has_wayland ? std::string(", $WAYLAND_DISPLAY is ") + wayland
                        : std::string(", $WAYLAND_DISPLAY is not set");
    // Wayland is tested first because a Wayland session often sets $DISPLAY too, for XWayland.
    // With X alone there is nothing to add.
    if (has_wayland)
        line += " (a Wayland session: XTest reaches only X programs, under XWayland; uinput "
                "reaches every window)";
    else if (!has_x)
        line += " (no desktop: the driver runs without a window; uinput keys still reach the "
                "console)";
    return line;
}

} // namespace

Diagnoses diagnose_keys(std::string_view value, const UinputCalls& calls) {
    BackendValue<KeySink> read = read_backend_value(BackendRows<KeySink>(kKeyRows), "keys", value);
    if (!read.error.empty()) return {diagnosis_wrong("keys: " + read.error)};
    BackendOptions options;
    options.automatic = read.automatic;
    options.argument = read.argument;
    Diagnoses lines;
    std::string passed, last_why;
    const BackendRow<KeySink>* chosen = nullptr;
    for (const auto& row : kKeyRows) {
        // Under auto, rows not meant for it are skipped; otherwise only the named row is tried. It
        // is matched by address, so `row` has to stay a reference into the table: a copy would
        // never match.
        if (read.automatic ? !row.automatic : &row != read.row) continue;
        std::string why;
        // An empty `why` is what marks a row usable, so a can_run that refuses must fill it in.
        // The second look is taken only when the first one passes.
        if (row.can_run(options, why)) why = create_refusal(row, calls);
        if (why.empty()) {
            chosen = &row;
            break;
        }
        // Two refusals build " (passed over uinput: A; xtest: B", and the bracket is closed after
        // the loop.
        passed += (passed.empty() ? " (passed over " : "; ") + std::string(row.name) + ": " + why;
        last_why = why;
    }
    if (!passed.empty()) passed += ")";
    std::string how = read.automatic ? "keys: auto takes " : "keys: ";
    if (!chosen) {
        // `read.row` is the row asked for by name. Its one refusal is `last_why`, so the
        // passed-over list would only repeat it.
        lines.push_back(diagnosis_wrong("keys: " + std::string(read.row->name) + ": " + last_why));
    } else if (chosen->name == "xtest") {
        lines.push_back(
            diagnosis_ok(how + "xtest, " + xtest_reach(std::getenv("DISPLAY")) + passed));
    } else if (read.automatic && (chosen->name == "print" || chosen->name == "none")) {
        // Falling back to print is reported as wrong only under auto; asked for by name, the same
        // sink is what the user wanted and is reported as fine.
        lines.push_back(diagnosis_wrong(how + std::string(chosen->name) +
                                        ": no program gets the keys" + passed));
    } else {
        lines.push_back(diagnosis_ok(how + std::string(chosen->name) + " (" +
                                     std::string(chosen->description) + ")" + passed));
    }
    lines.push_back(diagnosis_ok(display_line()));
    return lines;
}

const BackendFamilyOf<KeySink> keys_family{
    "keys", kKeyRows, &Backends::keys, {.report_auto = say_what_auto_passed_over}};

template <> KeySink& default_backend<KeySink>() {
    // Made on the first call and kept in a static, so later calls share one sink. It has no
    // hardware-button filter, hence no window thread.
    static KeySink* none = keys_family.make_row("none");
    return *none;
}

} // namespace platform
