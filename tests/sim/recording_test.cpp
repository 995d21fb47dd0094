// The recording's text: every event read back as written, and each kind of bad line named by
// its number; the script statements a replay uses (await, answer, waits to the microsecond).
#include "pad.h"
#include "recording.h"
#include "script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds the text with the writing functions and feeds it to the parser, so the two must agree on
// the format. The two searches in the text pin the written form itself, which a mistake made alike
// on both sides would otherwise hide.
TEST(Recording, EveryEventReadsBackAsWritten) {
    const std::uint8_t hello[] = {0x20, 0x45, 0x35, 0x45, 0x35}, frame[] = {0xC0, 0xA1, 0x80, 0x80};
    std::string text = sim::recording_header() + sim::recording_line(0, "open") +
                       sim::recording_line(12, "dtr 1") + sim::recording_line(1000, "rts 0") +
                       sim::recording_line(100'112, sim::purge_words(0x0C)) +
                       sim::recording_line(100'113, sim::purge_words(0x0F)) +
                       sim::recording_line(1'139'530, "timeout") +
                       sim::recording_line(1'139'602, "write", hello, 5) +
                       sim::recording_line(1'234'567, "read", frame, 4) +
                       sim::recording_line(9'000'000, "failed") +
                       sim::recording_line(9'500'000, "dropped 12") +
                       sim::recording_line(9'600'000, "close");
    // Times are given in microseconds and written as milliseconds with three decimals: 1234567
    // becomes +1234.567.
    EXPECT_NE(text.find("+1234.567 read C0 A1 80 80\n"), std::string::npos) << text;
    EXPECT_NE(text.find("+100.113 purge rx tx rx-abort tx-abort\n"), std::string::npos) << text;
    std::vector<sim::Recorded> events;
    std::string error;
    ASSERT_TRUE(sim::parse_recording(text, "r", events, error)) << error;
    // One event for each line after the header, which yields none.
    ASSERT_EQ(events.size(), 11u);
    EXPECT_EQ(events[1].kind, sim::Recorded::Dtr);
    EXPECT_EQ(events[1].value, 1u);
    EXPECT_EQ(events[1].t, 12);
    // The purge words are folded back into the flags they were made from; all four words together
    // give 0x0F.
    EXPECT_EQ(events[3].value, 0x0Cu);
    EXPECT_EQ(events[4].value, 0x0Fu);
    EXPECT_EQ(events[6].bytes, std::vector<std::uint8_t>(hello, hello + 5));
    EXPECT_EQ(events[7].t, 1'234'567);
    EXPECT_EQ(events[7].line, 9);
    EXPECT_EQ(events[9].value, 12u);
}

// A whole recording and the full message expected for it, including the name and line number in
// front.
struct BadCase {
    const char* text;
    const char* error;
};

TEST(Recording, ABadLineIsNamedByItsNumber) {
    const BadCase cases[] = {
        {"", "r:1: empty: not a recording of the line"},
        {"+0.000 open\n", "r:1: not a recording of the line (it starts with the line "
                          "'corvane-recording 1')"},
        {"corvane-recording 2\n", "r:1: version 2 of the recording is not known here (this one "
                                  "reads version 1)"},
        {"corvane-recording 1\n\n# a note\n0.000 open\n",
         "r:4: a line starts with its time, +MS.UUU (such as +1234.567)"},
        {"corvane-recording 1\n+1.5 open\n",
         "r:2: a line starts with its time, +MS.UUU (such as +1234.567)"},
        {"corvane-recording 1\n+1.000\n", "r:2: no event after the time"},
        {"corvane-recording 1\n+1.000 read C0 A\n", "r:2: 'A' is not whole bytes in hexadecimal"},
        {"corvane-recording 1\n+1.000 read\n", "r:2: read needs its bytes in hexadecimal"},
        {"corvane-recording 1\n+1.000 dtr up\n", "r:2: dtr needs 1 (raised) or 0 (lowered)"},
        {"corvane-recording 1\n+1.000 purge all\n",
         "r:2: purge takes rx, tx, rx-abort and tx-abort, not 'all'"},
        {"corvane-recording 1\n+1.000 timeout 4\n", "r:2: timeout takes nothing after it"},
        {"corvane-recording 1\n+1.000 dropped\n", "r:2: dropped needs the number of events lost"},
        {"corvane-recording 1\n+1.000 jump\n", "r:2: unknown event 'jump'"},
    };
    for (const BadCase& c : cases) {
        std::vector<sim::Recorded> events;
        std::string error;
        EXPECT_FALSE(sim::parse_recording(c.text, "r", events, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Nothing was read, so the message carries the path and the system's reason but no line number.
TEST(Recording, AMissingFileIsNamed) {
    sim::Script script;
    std::string error;
    EXPECT_FALSE(sim::load_replay("/nonexistent/line.rec", script, error));
    EXPECT_EQ(error, "/nonexistent/line.rec: No such file or directory");
}

// await takes the driver's acts in order, one each, also one that came before the script
// reached it; answer off leaves the hello to the script; a wait may be timed to the
// microsecond.
TEST(ReplayStatements, AwaitTakesEachActOnceAndAnswerOffLeavesTheHelloAlone) {
    sim::Script script;
    std::string error;
    // The script turns the pad's own answer off first; otherwise its reply to the hello would mix
    // with the byte 03 that the script sends.
    ASSERT_TRUE(sim::parse_script("answer off\nawait purge\nwait 1.500\nraw 01\nawait purge\n"
                                  "raw 02\nawait hello\nraw 03\n",
                                  "s", script, error))
        << error;
    sim::Pad pad(std::move(script));
    std::vector<sim::Arrival> got;
    // Moves the pad on to the given time and returns what arrived as byte@time. The list is
    // cleared after each call, so a result holds only what came since the call before.
    auto bytes = [&](sim::time_us until) {
        pad.advance_to(until);
        pad.take_arrived(until, got);
        std::string out;
        for (const auto& a : got)
            out += std::to_string(a.byte) + "@" + std::to_string(a.time) + " ";
        got.clear();
        return out;
    };
    // Raising DTR powers the pad, and with that the script starts.
    pad.set_lines(0, true, true);
    EXPECT_EQ(bytes(10'000'000), "") << "waiting for the first purge";
    // The expected time adds up as 10000000 for the purge, 1500 for the wait and 8334 for one byte
    // on the wire: 10009834. Had the notice 3 ms later counted as a second purge, byte 2 would
    // have turned up in the same result.
    pad.host_purged(10'000'000);
    pad.host_purged(10'003'000); // within 5 ms: the same purge, as a pty may tell it twice
    EXPECT_EQ(bytes(20'000'000), "1@10009834 ") << "1.5 ms after the purge, then 8.333 ms on the wire";
    pad.host_purged(30'000'000);
    pad.host_purged(31'000'000); // a second, before the script asks for it: taken at once later
    EXPECT_EQ(bytes(30'100'000), "2@30008334 ");
    // The await is met at the moment of the write, not once the five bytes have crossed the line:
    // byte 3 arrives a single byte time later, at 40008334.
    pad.host_write(40'000'000, sim::kHello, 5);
    EXPECT_EQ(bytes(50'000'000), "3@40008334 ") << "the script's byte, and no answer of the pad's";
    EXPECT_EQ(pad.hellos_answered(), 0);

    sim::Command c;
    // A command parsed alone gives its message without the file and line that parse_script puts in
    // front.
    EXPECT_FALSE(sim::parse_command("await lunch", c, error));
    EXPECT_EQ(error, "await needs one of hello, purge, dtr, rts");
    EXPECT_FALSE(sim::parse_command("answer maybe", c, error));
    EXPECT_EQ(error, "answer needs on or off");
    // A fraction must have all three digits, so 1.500 passes in the script above and 1.5 does not.
    // Silence accepts no fraction at all.
    EXPECT_FALSE(sim::parse_command("wait 1.5", c, error));
    EXPECT_EQ(error, "wait needs milliseconds from 0 to 86400000");
    EXPECT_FALSE(sim::parse_command("silence 1.500", c, error));
}

// What the player cannot see passes at once: a pty carries no DTR or RTS.
TEST(ReplayStatements, AnAwaitForWhatThePlayerCannotSeePassesAtOnce) {
    sim::Script script;
    std::string error;
    ASSERT_TRUE(sim::parse_script("await dtr\nawait rts\nraw 07\n", "s", script, error)) << error;
    sim::PadOptions options;
    // No set_lines call follows, so the pad has to be powered by this option for the script to
    // run.
    options.powered_from_start = true;
    options.sees_lines = false;
    sim::Pad pad(std::move(script), options);
    pad.advance_to(100'000);
    std::vector<sim::Arrival> got;
    pad.take_arrived(100'000, got);
    // If either await had held the script back, nothing would have arrived by 100 ms.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].byte, 7);
}

} // namespace
