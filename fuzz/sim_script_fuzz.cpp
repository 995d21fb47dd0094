// The pad's script language on any text, as `corvane-sim SCRIPT` and `--com1 sim:SCRIPT` read
// a user's file. A refusal names the script and line in one line; an accepted script holds only
// commands in range, and the pad model plays it with every byte paced as on the wire.
#include "pad.h"
#include "script.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check_ranges(const sim::Command& c) {
    auto in = [](int v, int low, int high) { return v >= low && v <= high; };
    bool ok = true;
    switch (c.op) {
    case sim::Op::Stick:
        ok = in(c.a, -64, 63) && in(c.b, -64, 63);
        break;
    case sim::Op::Press:
    case sim::Op::Release:
        ok = in(c.a, 1, 10);
        break;
    case sim::Op::Wait:
    case sim::Op::Silence:
        ok = c.a >= 0;
        break;
    case sim::Op::Noise:
        ok = in(c.a, 1, 4096);
        break;
    case sim::Op::Reply:
        ok = in(c.a, 0, 1024);
        break;
    case sim::Op::Raw:
        ok = !c.bytes.empty();
        break;
    case sim::Op::Await:
        ok = in(c.a, 0, sim::kActs - 1);
        break;
    case sim::Op::Answer:
        ok = in(c.a, 0, 1);
        break;
    case sim::Op::Unplug:
    case sim::Op::Loop:
        break;
    }
    fuzz::check(ok, "command of line " + std::to_string(c.line) + " out of range");
}

// Plays the script against a host that powers the pad, greets it now and then and reads
// everything, for a bounded stretch of time.
void play(const sim::Script& script) {
    constexpr sim::time_us kStep_us = 20'000;
    constexpr sim::time_us kEnd_us = 60'000'000;
    constexpr sim::time_us kByte_us = 8'333; // 10 bits at 1200 baud, rounded down
    sim::Pad pad(script);
    pad.set_lines(0, true, true);
    std::vector<sim::Arrival> arrived;
    sim::time_us last_arrival = -kByte_us;
    for (sim::time_us t = 0; t <= kEnd_us; t += kStep_us) {
        if (t % 1'000'000 == 500'000) pad.host_write(t, sim::kHello, sizeof sim::kHello);
        if (t % 7'000'000 == 3'000'000) pad.host_purge(t);
        pad.advance_to(t);
        arrived.clear();
        pad.take_arrived(t, arrived);
        fuzz::check(pad.next_event_us() > t, "the next event lies ahead");
        for (const sim::Arrival& a : arrived) {
            fuzz::check(a.time <= t, "no byte arrives before its time");
            fuzz::check(a.time - last_arrival >= kByte_us, "bytes come no faster than the wire");
            last_arrival = a.time;
        }
        fuzz::check(pad.x() >= -64 && pad.x() <= 63 && pad.y() >= -64 && pad.y() <= 63 &&
                        pad.buttons() <= 0x3FF,
                    "the pad's stick and buttons stay in range");
        if (pad.next_event_us() == sim::kNever) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    sim::Script script;
    std::string error;
    if (!sim::parse_script(text, "pad.txt", script, error)) {
        fuzz::check(fuzz::one_line(error) && error.rfind("pad.txt:", 0) == 0,
                    "a refusal is one line naming the script: '" + error + "'");
        return 0;
    }
    int line = 0;
    for (const sim::Command& c : script.commands) {
        fuzz::check(c.line > line, "commands keep their lines' order");
        line = c.line;
        check_ranges(c);
    }
    play(script);
    return 0;
}
