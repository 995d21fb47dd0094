// The keys held above the sinks: what is held after a sequence of events, and what the print
// sink shows when the process ends.
#include "backends/keys/print_sink.h"
#include "input/held_keys.h"

#include "support/case_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <unistd.h>

namespace platform {
namespace {

// "key-down 0x27" -> "+27", "key-up 0x86" -> "-86"; anything else as it stands.
std::string token_of_line(const std::string& line) {
    unsigned vk = 0;
    if (std::sscanf(line.c_str(), "key-down 0x%x", &vk) == 1) return "+" + line.substr(11);
    if (std::sscanf(line.c_str(), "key-up 0x%x", &vk) == 1) return "-" + line.substr(9);
    return "?" + line;
}

// A print sink writing into a file of its own; the printed lines as tokens.
class PrintedKeys {
  public:
    PrintedKeys() : out_(std::tmpfile()), sink_(fileno(out_)) {}
    ~PrintedKeys() { std::fclose(out_); }
    KeySink& sink() { return sink_; }
    std::vector<std::string> tokens() {
        std::string text;
        char chunk[4096];
        ssize_t n;
        for (off_t at = 0; (n = pread(fileno(out_), chunk, sizeof chunk, at)) > 0; at += n)
            text.append(chunk, static_cast<std::size_t>(n));
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(token_of_line(line));
        return out;
    }

  private:
    std::FILE* out_;
    PrintSink sink_;
};

// The held codes as "27 c1".
std::string held_text(const HeldKeys& keys) {
    std::string text;
    for (BYTE vk : keys.held()) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(vk));
        text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text;
}

struct Case {
    const char* name;
    const char* in;      // +XX key-down, -XX key-up, E the process end
    const char* held;    // codes held before the end (or at the finish), in order of going down
    const char* printed; // every line the print sink wrote, as +XX / -XX
};

const Case kCases[] = {
    {"hardware button pair leaves only the button held", "+5b +c1", "c1", "+5b +c1"},
    {"held keys are released at the end last first", "+27 +5b +c1 +41 E", "27 c1 41",
     "+27 +5b +c1 +41 -41 -c1 -27"},
    {"a released key is not released again", "+27 +26 -27 E", "26", "+27 +26 -27 -26"},
    {"key-up of a code not held still goes out", "-27 E", "", "-27"},
    {"lone lwin is never held or released", "+5b E", "", "+5b"},
    {"lwin key-up still goes out", "+5b -5b E", "", "+5b -5b"},
    {"two key-downs of one code give one release", "+27 +27 E", "27", "+27 +27 -27"},
    {"button released and pressed again", "+5b +86 -86 +5b +86 E", "86", "+5b +86 -86 +5b +86 -86"},
    {"nothing goes out after the end", "+27 E +28 -27 +5b +86", "27", "+27 -27"},
    {"a second end releases nothing", "+27 E E", "27", "+27 -27"},
    {"nothing held at the end prints nothing", "E", "", ""},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.in;
}

class HeldKeysCase : public testing::TestWithParam<Case> {};

TEST_P(HeldKeysCase, HeldAndPrinted) {
    const Case& c = GetParam();
    PrintedKeys print;
    HeldKeys keys;
    std::string held_before_end;
    bool ended = false;
    for (const std::string& t : split(c.in)) {
        if (t == "E") {
            if (!ended) held_before_end = held_text(keys);
            ended = true;
            keys.end(print.sink(), 0);
            EXPECT_TRUE(keys.ended());
            EXPECT_TRUE(keys.held().empty());
            continue;
        }
        unsigned vk = 0;
        ASSERT_EQ(std::sscanf(t.c_str() + 1, "%x", &vk), 1) << t;
        keys.pass(print.sink(),
                  KeyEvent{static_cast<BYTE>(vk), 1, t[0] == '-' ? KEYEVENTF_KEYUP : 0u, 0, 0});
    }
    if (!ended) held_before_end = held_text(keys);
    EXPECT_EQ(held_before_end, c.held);
    EXPECT_EQ(print.tokens(), split(c.printed));
}

INSTANTIATE_TEST_SUITE_P(Sequences, HeldKeysCase, testing::ValuesIn(kCases),
                         case_name<testing::TestParamInfo<Case>>);

// Everything about a release but its direction and time is what went down with the key.
class Recorder final : public KeySink {
  public:
    void key(const KeyEvent& e) override { events.push_back(e); }
    void ending() override { calls += "ending "; }
    void ended() override { calls += "ended"; }
    std::vector<KeyEvent> events;
    std::string calls;
};

TEST(HeldKeys, ReleaseRepeatsTheKeyDownWithKeyUpBetweenEndingAndEnded) {
    Recorder sink;
    HeldKeys keys;
    keys.pass(sink, KeyEvent{VK_RIGHT, 7, KEYEVENTF_EXTENDEDKEY, 42, 1000});
    EXPECT_EQ(sink.calls, "");
    keys.end(sink, 5000);
    EXPECT_EQ(sink.calls, "ending ended");
    ASSERT_EQ(sink.events.size(), 2u);
    const KeyEvent& up = sink.events[1];
    EXPECT_EQ(up.vk, VK_RIGHT);
    EXPECT_EQ(up.scan, 7);
    EXPECT_EQ(up.flags, static_cast<DWORD>(KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP));
    EXPECT_EQ(up.extra, 42u);
    EXPECT_EQ(up.time_us, 5000);
    keys.end(sink, 6000);
    EXPECT_EQ(sink.calls, "ending ended") << "the end comes once";
}

// Keys that went down in one sink are not released through another.
TEST(HeldKeys, KeysBelongToTheSinkTheyWentTo) {
    Recorder first, second;
    HeldKeys keys;
    keys.pass(first, KeyEvent{VK_RIGHT, 1, 0, 0, 0});
    keys.end(second, 0);
    EXPECT_EQ(first.events.size(), 1u);
    EXPECT_TRUE(second.events.empty());
    EXPECT_EQ(second.calls, "ending ended");

    HeldKeys again;
    again.pass(first, KeyEvent{VK_RIGHT, 1, 0, 0, 0});
    again.pass(second, KeyEvent{VK_LEFT, 1, 0, 0, 0});
    EXPECT_EQ(again.held(), std::vector<BYTE>{VK_LEFT});
}

} // namespace
} // namespace platform
