// The pad model and its script language.
#include "driver_state.h"
#include "packet_decoder.h"
#include "pad.h"
#include "script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sim::Arrival;
using sim::Pad;

sim::Script Parse(const std::string& text) {
    sim::Script s;
    std::string error;
    EXPECT_TRUE(sim::parse_script(text, "t.pad", s, error)) << error;
    return s;
}

struct BadLine {
    const char* text;
    const char* error;
};

class ScriptErrors : public ::testing::TestWithParam<BadLine> {};

TEST_P(ScriptErrors, NameTheFileTheLineAndTheReason) {
    sim::Script s;
    std::string error;
    EXPECT_FALSE(sim::parse_script(GetParam().text, "t.pad", s, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Script, ScriptErrors,
    ::testing::Values(
        BadLine{"jump 3", "t.pad:1: unknown command 'jump'"},
        BadLine{"# fine\n\nstick 64 0", "t.pad:3: stick needs X and Y from -64 to 63"},
        BadLine{"stick 1", "t.pad:1: stick takes 2 arguments"},
        BadLine{"stick 1 x", "t.pad:1: stick needs X and Y from -64 to 63"},
        BadLine{"press 0", "t.pad:1: press needs a button from 1 to 10"},
        BadLine{"release 11", "t.pad:1: release needs a button from 1 to 10"},
        BadLine{"wait -5", "t.pad:1: wait needs milliseconds from 0 to 86400000"},
        BadLine{"wait 10ms", "t.pad:1: wait needs milliseconds from 0 to 86400000"},
        BadLine{"raw", "t.pad:1: raw needs at least one byte in hexadecimal"},
        BadLine{"raw C0 A", "t.pad:1: 'A' is not whole bytes in hexadecimal"},
        BadLine{"raw C0 GG", "t.pad:1: 'GG' is not hexadecimal"},
        BadLine{"noise 0", "t.pad:1: noise needs a byte count from 1 to 4096"},
        BadLine{"reply 2000", "t.pad:1: reply needs a byte count from 0 to 1024"},
        BadLine{"unplug now", "t.pad:1: unplug needs milliseconds from 1 to 86400000"},
        BadLine{"unplug 0", "t.pad:1: unplug needs milliseconds from 1 to 86400000"},
        BadLine{"unplug 5 5", "t.pad:1: unplug takes 0 or 1 arguments"},
        BadLine{"press 1\nloop",
                "t.pad:2: loop needs a wait or silence of more than 0 ms before it"},
        BadLine{"wait 0\nloop",
                "t.pad:2: loop needs a wait or silence of more than 0 ms before it"}),
    [](const ::testing::TestParamInfo<BadLine>& i) { return "Case" + std::to_string(i.index); });

TEST(Script, ReadsEveryCommandWithCommentsAndBlankLines) {
    auto s = Parse("# a pad\r\nstick -64 63  # corner\n\npress 10\nrelease 1\nwait 5\n"
                   "raw C0a18080 80\nnoise 3\nsilence 7\nreply 0\nunplug\nunplug 250\nloop\n");
    ASSERT_EQ(s.commands.size(), 11u);
    EXPECT_EQ(s.commands[0].op, sim::Op::Stick);
    EXPECT_EQ(s.commands[0].a, -64);
    EXPECT_EQ(s.commands[0].b, 63);
    EXPECT_EQ(s.commands[0].line, 2);
    EXPECT_EQ(s.commands[4].bytes, (std::vector<std::uint8_t>{0xC0, 0xA1, 0x80, 0x80, 0x80}));
    EXPECT_EQ(s.commands[8].op, sim::Op::Unplug);
    EXPECT_EQ(s.commands[8].a, sim::kForGood);
    EXPECT_EQ(s.commands[9].op, sim::Op::Unplug);
    EXPECT_EQ(s.commands[9].a, 250);
    EXPECT_EQ(s.commands[10].op, sim::Op::Loop);
    EXPECT_EQ(s.commands[10].line, 13);
}

// A pad out for a while is a time that passes, as a wait is.
TEST(Script, ATimedUnplugLetsALoopThrough) {
    auto s = Parse("stick 40 0\nunplug 100\nloop\n");
    EXPECT_EQ(s.commands.size(), 3u);
}

TEST(Script, AMissingFileIsReportedWithItsPath) {
    sim::Script s;
    std::string error;
    EXPECT_FALSE(sim::load_script("/nonexistent/x.pad", s, error));
    EXPECT_EQ(error, "/nonexistent/x.pad: No such file or directory");
}

TEST(Script, TheDemoParses) {
    sim::Script s;
    std::string error;
    ASSERT_TRUE(sim::load_script(DEMO_SCRIPT, s, error)) << error;
    // every button is pressed, and the stick visits all four directions
    unsigned pressed = 0;
    bool up = false, down = false, left = false, right = false;
    for (const auto& c : s.commands) {
        if (c.op == sim::Op::Press) pressed |= 1u << (c.a - 1);
        if (c.op == sim::Op::Stick) {
            up |= c.b > 32;
            down |= c.b < -32;
            left |= c.a < -32;
            right |= c.a > 32;
        }
    }
    EXPECT_EQ(pressed, 0x3FFu);
    EXPECT_TRUE(up && down && left && right);
    EXPECT_EQ(s.commands.back().op, sim::Op::Loop);
}

// Every position and button word the pad can report decodes back to itself.
TEST(Frames, EncodeWhatTheDecoderReads) {
    for (int x = -64; x <= 63; x++) {
        for (int y = -64; y <= 63; y += 9) {
            for (unsigned b : {0u, 1u, 0x3Fu, 0x40u, 0x3C0u, 0x3FFu, 0x201u}) {
                auto bytes = sim::encode_frame(x, y, b);
                InputPacket p;
                std::copy(bytes.begin(), bytes.end(), p.Bytes);
                InputSample s;
                ASSERT_TRUE(DecodePacket(&p, &s));
                ASSERT_EQ(s.X, x);
                ASSERT_EQ(s.Y, y);
                ASSERT_EQ(s.Buttons, b);
            }
        }
    }
    EXPECT_EQ(sim::encode_frame(33, 0, 0), (std::vector<std::uint8_t>{0xC0, 0xA1, 0x80, 0x80}));
}

std::vector<Arrival> TakeUntil(Pad& pad, sim::time_us t) {
    pad.advance_to(t);
    std::vector<Arrival> out;
    pad.take_arrived(t, out);
    return out;
}

void Hello(Pad& pad, sim::time_us t) {
    pad.host_write(t, sim::kHello, 5);
}

TEST(Pad, AnswersTheHelloAtLineSpeed) {
    Pad pad;
    pad.set_lines(0, true, true);
    Hello(pad, 1000);
    auto got = TakeUntil(pad, 1'000'000);
    ASSERT_EQ(got.size(), 14u);
    // The hello's last byte reaches the pad after 5 x 8.333 ms; the reply follows at that pace.
    EXPECT_EQ(got.front().time, 1000 + 41'667 + 8'334);
    EXPECT_EQ(got.back().time, 1000 + 41'667 + 116'667);
    EXPECT_EQ(pad.hellos_answered(), 1);
}

TEST(Pad, AHelloSplitAcrossWritesAndAfterNoiseStillCounts) {
    Pad pad;
    pad.set_lines(0, true, true);
    const std::uint8_t junk[] = {0x20, 0x45, 0x00};
    pad.host_write(0, junk, 3);
    pad.host_write(0, sim::kHello, 2);
    pad.host_write(500'000, sim::kHello + 2, 3);
    EXPECT_EQ(TakeUntil(pad, 2'000'000).size(), 14u);
}

TEST(Pad, NeedsDtrAndDropsWhatIsInFlightWhenItFalls) {
    Pad pad(Parse("stick 40 0\n"));
    Hello(pad, 0);
    EXPECT_TRUE(TakeUntil(pad, 1'000'000).empty()) << "unpowered, it says nothing";
    pad.set_lines(1'000'000, true, false);  // powers up: the script starts with a frame
    pad.set_lines(1'010'000, false, false); // the frame is half sent
    EXPECT_EQ(TakeUntil(pad, 2'000'000).size(), 1u);
}

TEST(Pad, ReplyIsForTheNextHelloOnly) {
    Pad pad(Parse("reply 13\n"));
    pad.set_lines(0, true, true);
    Hello(pad, 10'000);
    EXPECT_EQ(TakeUntil(pad, 1'000'000).size(), 13u);
    Hello(pad, 1'000'000);
    EXPECT_EQ(TakeUntil(pad, 2'000'000).size(), 14u);
}

TEST(Pad, SilenceIgnoresTheHelloAndFramesUntilItEnds) {
    Pad pad(Parse("silence 500\nstick 40 0\n"));
    pad.set_lines(0, true, true);
    Hello(pad, 0);
    auto got = TakeUntil(pad, 1'000'000);
    ASSERT_EQ(got.size(), 4u); // only the frame, sent when the silence ended
    EXPECT_EQ(got.front().time, 500'000 + 8'334);
}

TEST(Pad, SendsAFrameOnEveryChangeAndNothingForTheSameState) {
    Pad pad(Parse("stick 40 0\nwait 100\nstick 40 0\npress 3\nrelease 3\n"));
    pad.set_lines(0, true, true);
    auto got = TakeUntil(pad, 1'000'000);
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(got[4].byte, 0xC0);
    EXPECT_EQ(got[7].byte, 0x84);            // Button 3 held
    EXPECT_EQ(got[11].byte, 0x80);           // and let go
    EXPECT_EQ(got[4].time, 100'000 + 8'334); // after the wait, back to back
    EXPECT_EQ(got[11].time, 100'000 + 66'667);
}

TEST(Pad, LoopsForEverWithinABoundedQueue) {
    Pad pad(Parse("noise 4096\nwait 1\nloop\n"));
    pad.set_lines(0, true, true);
    // An hour of a script that sends far faster than the line: the wire sets the pace.
    pad.advance_to(3'600'000'000);
    std::vector<Arrival> out;
    pad.take_arrived(3'600'000'000, out);
    EXPECT_LE(out.size(), 65'536u);
    EXPECT_GT(pad.bytes_lost(), 0u); // nobody took them for an hour
    EXPECT_TRUE(pad.script_running());
}

TEST(Pad, UnplugEndsEverything) {
    Pad pad(Parse("stick 40 0\nunplug\nstick 0 0\n"));
    pad.set_lines(0, true, true);
    Hello(pad, 0);
    EXPECT_TRUE(TakeUntil(pad, 1'000'000).empty()); // the frame was still on the wire
    EXPECT_TRUE(pad.unplugged());
    EXPECT_FALSE(pad.script_running());
    EXPECT_EQ(pad.next_event_us(), sim::kNever);
}

// Pulled out for a while, the pad comes back as a fresh one: powered at once by a DTR the host
// kept up (its boot bytes again), deaf to the half of a hello the old one heard, with no short
// reply left over; the script goes on once it is back.
TEST(Pad, ATimedUnplugBringsBackAFreshPad) {
    sim::PadOptions o;
    o.boot_bytes = {0x4D};
    Pad pad(Parse("reply 3\nwait 100\nunplug 400\nstick 40 0\n"), o);
    pad.set_lines(0, true, true);
    EXPECT_EQ(TakeUntil(pad, 50'000).size(), 1u); // the boot byte
    pad.host_write(60'000, sim::kHello, 2);       // half a hello, then the pad goes
    EXPECT_TRUE(TakeUntil(pad, 200'000).empty());
    EXPECT_TRUE(pad.unplugged());
    EXPECT_EQ(pad.returns_at(), 500'000);
    EXPECT_EQ(pad.next_event_us(), 500'000);
    Hello(pad, 300'000); // into nothing
    auto back = TakeUntil(pad, 600'000);
    EXPECT_FALSE(pad.unplugged());
    EXPECT_TRUE(pad.powered());
    ASSERT_EQ(back.size(), 5u); // the boot byte, then the frame of the script's next line
    EXPECT_EQ(back[0].byte, 0x4D);
    EXPECT_EQ(back[0].time, 500'000 + 8'334);
    EXPECT_EQ(back[1].byte, 0xC0);
    pad.host_write(600'000, sim::kHello + 2, 3); // the old half is forgotten
    EXPECT_TRUE(TakeUntil(pad, 900'000).empty());
    Hello(pad, 900'000);
    EXPECT_EQ(TakeUntil(pad, 2'000'000).size(), 14u) << "the short reply went with the old pad";
    EXPECT_EQ(pad.hellos_answered(), 1);
}

// With DTR low when it comes back, the new pad waits for it, as at the first power-up.
TEST(Pad, APadThatComesBackWaitsForDtr) {
    Pad pad(Parse("unplug 100\n"));
    pad.set_lines(0, true, true);
    pad.set_lines(50'000, false, false); // while it is out
    pad.advance_to(200'000);
    EXPECT_FALSE(pad.unplugged());
    EXPECT_FALSE(pad.powered());
    Hello(pad, 200'000);
    EXPECT_TRUE(TakeUntil(pad, 1'000'000).empty());
    pad.set_lines(1'000'000, true, true);
    EXPECT_TRUE(pad.powered());
    Hello(pad, 1'000'000);
    EXPECT_EQ(TakeUntil(pad, 2'000'000).size(), 14u);
}

TEST(Pad, BootBytesComeWithEveryPowerUp) {
    sim::PadOptions o;
    o.boot_bytes = {0x4D};
    Pad pad({}, o);
    pad.set_lines(0, true, true);
    pad.set_lines(100'000, false, true);
    pad.set_lines(200'000, true, true);
    auto got = TakeUntil(pad, 1'000'000);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].time, 200'000 + 8'334);
}

TEST(Pad, NoiseIsTheSameOnEveryRun) {
    auto run = [] {
        Pad pad(Parse("noise 64\n"));
        pad.set_lines(0, true, true);
        std::vector<std::uint8_t> b;
        for (auto& a : TakeUntil(pad, 10'000'000))
            b.push_back(a.byte);
        return b;
    };
    auto first = run();
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first, run());
}

} // namespace
