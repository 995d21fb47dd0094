// The socket directory's wire format: what one copy writes the other reads back, and a packet
// that is cut short, too long or lies about its lengths is refused, never read past its end.
#include "backends/window_directory/wire_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace platform;

// The same r goes through each parse, so a field the parser leaves unset keeps the value of the
// request before. The order of the checks below makes use of that.
TEST(WireFormat, RequestsReadBackAndNothingElseIsARequest) {
    Request r;
    Packet d = describe_request();
    ASSERT_TRUE(parse_request(d.data(), d.size(), r));
    EXPECT_EQ(r.kind, Request::describe);
    Packet a = about_request();
    ASSERT_TRUE(parse_request(a.data(), a.size(), r));
    EXPECT_EQ(r.kind, Request::about);
    for (bool restore : {false, true}) {
        // The eight token bytes all differ, so one lost or moved between writing and reading
        // changes the value.
        Packet p = raise_request(0x1122334455667788ull, restore);
        ASSERT_TRUE(parse_request(p.data(), p.size(), r));
        EXPECT_EQ(r.kind, Request::raise);
        EXPECT_EQ(r.token, 0x1122334455667788ull);
        EXPECT_EQ(r.restore, restore);
    }
    // An older copy's raise has no flags byte: it asks for no restore.
    Packet old = raise_request(7, true);
    // Without its last byte the raise is the letter and eight token bytes, nine in all. The table
    // below refuses eight, which cuts into the token, and eleven, one more than letter, token and
    // flags.
    old.pop_back();
    ASSERT_TRUE(parse_request(old.data(), old.size(), r));
    EXPECT_EQ(r.token, 7u);
    // The loop's last pass left r.restore true, so this holds only if the parser clears the field
    // itself when the flags byte is absent.
    EXPECT_FALSE(r.restore);

    struct Bad {
        const char* what;
        Packet bytes;
    } bad[] = {
        {"empty", {}},
        {"unknown letter", {'X'}},
        {"describe with more", {'D', 0}},
        {"about with more", {'A', 'A'}},
        {"raise cut short", {'R', 1, 2, 3, 4, 5, 6, 7}},
        {"raise too long", Packet(11, 'R')},
    };
    for (const Bad& b : bad)
        EXPECT_FALSE(parse_request(b.bytes.data(), b.bytes.size(), r)) << b.what;
}

TEST(WireFormat, DescribeRepliesReadBackCutToTheLimit) {
    // Forty characters over the limit: the writer must shorten the title, not fail, and the reader
    // gets exactly the first kMaxText.
    std::u16string long_title(kMaxText + 40, u'x');
    Packet p = describe_reply(42, u"CorvaneMain", long_title);
    EXPECT_LE(p.size(), kMaxDescribeReply);
    std::uint64_t token = 0;
    std::u16string cls, title;
    ASSERT_TRUE(parse_describe_reply(p.data(), p.size(), token, cls, title));
    EXPECT_EQ(token, 42u);
    EXPECT_EQ(cls, u"CorvaneMain");
    EXPECT_EQ(title, long_title.substr(0, kMaxText));

    // Every cut of a good reply short of its end is refused.
    for (std::size_t n = 0; n < p.size(); ++n)
        EXPECT_FALSE(parse_describe_reply(p.data(), n, token, cls, title)) << n;
    // A length beyond the limit is refused even when the bytes are there.
    Packet lying = describe_reply(1, u"", u"");
    std::uint16_t too_long = kMaxText + 1;
    // Offset 8 is the first length field, just behind the eight-byte token. The packet then grows
    // by two bytes for each claimed UTF-16 character, so only the limit is left as a reason to
    // refuse it.
    std::memcpy(lying.data() + 8, &too_long, 2);
    lying.resize(lying.size() + 2 * too_long);
    EXPECT_FALSE(parse_describe_reply(lying.data(), lying.size(), token, cls, title));
}

TEST(WireFormat, RaiseRepliesOtherThanAResultAreRefusals) {
    for (RaiseResult r : {RaiseResult::raised, RaiseResult::no_desktop, RaiseResult::refused}) {
        Packet p = raise_reply(r);
        EXPECT_EQ(parse_raise_reply(p.data(), p.size()), r);
    }
    // The first byte is a valid result, so with lengths 0 and 2 it is the size alone that turns
    // the answer into refused.
    std::uint8_t odd[2] = {static_cast<std::uint8_t>(RaiseResult::raised), 0};
    EXPECT_EQ(parse_raise_reply(odd, 0), RaiseResult::refused);
    EXPECT_EQ(parse_raise_reply(odd, 2), RaiseResult::refused);
    std::uint8_t unknown = 0xEE;
    EXPECT_EQ(parse_raise_reply(&unknown, 1), RaiseResult::refused);
}

TEST(WireFormat, AboutRepliesReadBackCutToTheLimits) {
    InstanceInfo info;
    // Both limits are crossed in one reply: three pairs too many, and a 2000-byte value in pair 1.
    for (std::size_t i = 0; i < kMaxInfoPairs + 3; ++i)
        info.emplace_back("name" + std::to_string(i), std::string(i == 1 ? 2000 : 5, 'v'));
    Packet p = about_reply(info);
    EXPECT_LE(p.size(), kMaxInfoReply);
    InstanceInfo back;
    ASSERT_TRUE(parse_about_reply(p.data(), p.size(), back));
    ASSERT_EQ(back.size(), kMaxInfoPairs);
    EXPECT_EQ(back[0], info[0]);
    // An overlong value is shortened and its pair kept, so the pairs behind it stay at their
    // places.
    EXPECT_EQ(back[1].second, std::string(kMaxInfoBytes, 'v'));

    InstanceInfo empty;
    Packet e = about_reply({});
    ASSERT_TRUE(parse_about_reply(e.data(), e.size(), empty));
    EXPECT_TRUE(empty.empty());

    for (std::size_t n = 0; n < p.size(); ++n)
        EXPECT_FALSE(parse_about_reply(p.data(), n, back)) << n;
    // The reader must end exactly at the last byte: one extra byte is refused just as a missing
    // one is.
    Packet trailing = p;
    trailing.push_back(0);
    EXPECT_FALSE(parse_about_reply(trailing.data(), trailing.size(), back));
    Packet too_many = about_reply({});
    // The pair count is the first two bytes of the reply, so overwriting them claims one pair over
    // the limit.
    std::uint16_t count = kMaxInfoPairs + 1;
    std::memcpy(too_many.data(), &count, 2);
    EXPECT_FALSE(parse_about_reply(too_many.data(), too_many.size(), back));
}

} // namespace
