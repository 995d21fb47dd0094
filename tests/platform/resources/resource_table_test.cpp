// The .res reader and the resource calls, on hand-made images. This binary links no program
// resources, so the calls see the platform's empty default.

#include "res_builder.h"
#include "resources/resource_table.h"

#include <gtest/gtest.h>

#include <set>

using namespace restest;
using platform::ResourceId;
using platform::ResourceTable;

namespace {

ResourceId num(WORD n) {
    return ResourceId::from_arg(MAKEINTRESOURCEW(n));
}
ResourceId name(const char16_t* s) {
    return ResourceId::from_arg(s);
}

// Parses from a buffer of exactly the image's size, so a read past the end is a real
// out-of-bounds read that the sanitizers and valgrind see.
struct Parsed {
    std::vector<BYTE> storage;
    ResourceTable table;
    std::string error;
    bool ok;
    explicit Parsed(const std::vector<BYTE>& image, size_t length)
        : storage(image.begin(), image.begin() + std::ptrdiff_t(length)),
          ok(table.parse(storage, &error)) {}
    explicit Parsed(const std::vector<BYTE>& image) : Parsed(image, image.size()) {}
};

Blob sample_image() {
    Blob b = res_image();
    res_record(b, Id(2), Id(u"CORVANE"), 0x409, {1, 2, 3}); // odd size: padded
    res_record(b, Id(5), Id(u"config"), 0x409, {9, 8, 7, 6, 5, 4});
    res_record(b, Id(u"MyType"), Id(7), 0x409, {}); // an empty resource
    res_record(b, Id(10), Id(102), 0x407, {0x44});  // German only
    res_record(b, Id(10), Id(103), 0x407, {0x44});  // German,
    res_record(b, Id(10), Id(103), 0, {0x00});      // neutral,
    res_record(b, Id(10), Id(103), 0x409, {0x09});  // and US English
    return b;
}

TEST(ResourceTable, FindsByNumberAndByNameIgnoringCase) {
    Parsed p(sample_image().bytes);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.table.entries().size(), 7u);

    const auto* bitmap = p.table.find(num(2), name(u"corvane"));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(std::vector<BYTE>(bitmap->data.begin(), bitmap->data.end()),
              (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(bitmap->language, 0x409);

    const auto* dialog = p.table.find(num(5), name(u"CONFIG"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->data.size(), 6u);

    const auto* custom = p.table.find(name(u"mytype"), name(u"#7"));
    ASSERT_NE(custom, nullptr);
    EXPECT_TRUE(custom->data.empty());

    EXPECT_EQ(p.table.find(num(2), name(u"CORVANEX")), nullptr);
    EXPECT_EQ(p.table.find(num(3), name(u"CORVANE")), nullptr); // right name, wrong type
    EXPECT_EQ(p.table.find(name(u"#2"), name(u"CORVANE")), bitmap);
    EXPECT_EQ(p.table.find(name(u"2"), name(u"CORVANE")), nullptr); // a name, not a number
}

TEST(ResourceTable, PrefersUsEnglishThenNeutralThenAny) {
    Parsed p(sample_image().bytes);
    ASSERT_TRUE(p.ok) << p.error;
    const auto* only = p.table.find(num(10), num(102));
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->language, 0x407);

    const auto* best = p.table.find(num(10), num(103));
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->language, 0x409);
    EXPECT_EQ(best->data[0], 0x09);

    const auto* neutral = p.table.find(num(10), num(103), 0);
    ASSERT_NE(neutral, nullptr);
    EXPECT_EQ(neutral->data[0], 0x00);
    EXPECT_EQ(p.table.find(num(10), num(102), 0x409), nullptr);
}

// Every prefix of a good image parses only if it ends where a record ends (its padding may be
// cut); anything cut inside a record's header or data is refused.
TEST(ResourceTable, RefusesEveryTruncationInsideARecord) {
    Blob image = res_image();
    std::set<size_t> boundaries{0, image.bytes.size()};
    for (auto data : {std::vector<BYTE>{1, 2, 3}, std::vector<BYTE>{4, 5, 6, 7, 8},
                      std::vector<BYTE>(10, 0x5A)}) {
        res_record(image, Id(u"NAMED"), Id(u"X"), 0x409, data);
        boundaries.insert(image.bytes.size());
        // The last record's padding may be left out, in part or whole.
        for (size_t pad = 1; pad <= (4 - data.size() % 4) % 4; ++pad)
            boundaries.insert(image.bytes.size() - pad);
    }
    for (size_t length = 0; length <= image.bytes.size(); ++length) {
        Parsed p(image.bytes, length);
        EXPECT_EQ(p.ok, boundaries.count(length) == 1) << "prefix of " << length << " bytes";
        if (!p.ok) {
            EXPECT_TRUE(p.table.entries().empty());
            EXPECT_FALSE(p.error.empty());
        }
    }
}

TEST(ResourceTable, RefusesHostileHeaders) {
    struct Case {
        const char* what;
        std::vector<BYTE> image;
    };
    std::vector<Case> cases;
    {
        Blob b = res_image();
        b.u32(0xFFFFFFF0).u32(32).number(2).number(1).u32(0).u32(0).u32(0).u32(0);
        cases.push_back({"data size wraps the offset", b.bytes});
    }
    {
        Blob b = res_image();
        b.u32(0).u32(0xFFFFFFFF).number(2).number(1).u32(0).u32(0).u32(0).u32(0);
        cases.push_back({"header size past the end", b.bytes});
    }
    {
        Blob b = res_image();
        b.u32(0).u32(8).number(2).number(1).u32(0).u32(0).u32(0).u32(0);
        cases.push_back({"header size too small", b.bytes});
    }
    {
        // A header one byte longer than its padded names: the data would sit off its DWORD,
        // and a string table in it would be read as misaligned 16-bit characters.
        Blob b = res_image();
        b.u32(4).u32(33).number(6).number(1).u32(0).u32(0).u32(0).u32(0).u8(0);
        b.u16(1).u16('A');
        cases.push_back({"header size not a multiple of 4", b.bytes});
    }
    {
        Blob b = res_image();
        // A type name with no terminator inside the header's 32 bytes.
        b.u32(0).u32(32);
        for (int i = 0; i < 12; ++i)
            b.u16('A');
        cases.push_back({"unterminated name", b.bytes});
    }
    {
        Blob b;
        res_record(b, Id(2), Id(1), 0x409, {1, 2, 3, 4});
        cases.push_back({"no empty first record", b.bytes});
    }
    {
        Blob b = res_image();
        b.u32(0);
        cases.push_back({"half a header at the end", b.bytes});
    }
    for (const auto& c : cases) {
        Parsed p(c.image);
        EXPECT_FALSE(p.ok) << c.what;
    }
}

TEST(ResourceTable, RefusesAMisalignedImage) {
    Blob b = res_image();
    res_record(b, Id(2), Id(1), 0x409, {1, 2, 3, 4});
    std::vector<BYTE> shifted(b.bytes.size() + 1);
    std::copy(b.bytes.begin(), b.bytes.end(), shifted.begin() + 1);
    ResourceTable table;
    std::string error;
    EXPECT_FALSE(table.parse(std::span<const BYTE>(shifted).subspan(1), &error));
    EXPECT_NE(error.find("aligned"), std::string::npos);
}

TEST(StringBlock, FindsEachOfSixteenByItsLowBits) {
    Blob block;
    for (int i = 0; i < 16; ++i) {
        if (i == 5) {
            block.u16(0); // an absent string
            continue;
        }
        std::u16string s(size_t(i + 1), char16_t(u'a' + i));
        block.u16(unsigned(s.size()));
        for (char16_t c : s)
            block.u16(c);
    }
    std::vector<BYTE> bytes = block.bytes;
    EXPECT_EQ(platform::string_in_block(bytes, 0), u"a");
    EXPECT_EQ(platform::string_in_block(bytes, 16 * 7 + 3), u"dddd");
    EXPECT_EQ(platform::string_in_block(bytes, 15), std::u16string(16, u'p'));
    EXPECT_TRUE(platform::string_in_block(bytes, 5).empty());
    // Cut inside the last string: that string is gone, the others stay readable.
    std::vector<BYTE> cut(bytes.begin(), bytes.end() - 2);
    EXPECT_TRUE(platform::string_in_block(cut, 15).empty());
    EXPECT_EQ(platform::string_in_block(cut, 14), std::u16string(15, u'o'));
    EXPECT_TRUE(platform::string_in_block({}, 0).empty());
}

TEST(ResourceCalls, ProgramModuleIsFixedAndOthersAreRefused) {
    HINSTANCE program = platform::program_instance();
    EXPECT_NE(program, nullptr);
    EXPECT_EQ(program, platform::program_instance());
    EXPECT_EQ(GetModuleHandleW(nullptr), program);
    EXPECT_EQ(GetModuleHandleW(u"other.dll"), nullptr);

    HMODULE other = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x20000));
    SetLastError(0);
    EXPECT_EQ(FindResourceW(other, MAKEINTRESOURCEW(1), RT_BITMAP), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    WCHAR buffer[8] = u"junk";
    EXPECT_EQ(LoadStringW(other, 1, buffer, 8), 0);
    EXPECT_EQ(buffer[0], 0);
}

TEST(ResourceCalls, BinaryWithoutResourcesHasNone) {
    EXPECT_TRUE(platform::program_resources().entries().empty());
    SetLastError(0);
    EXPECT_EQ(FindResourceW(nullptr, u"CORVANE", RT_BITMAP), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
    WCHAR buffer[8] = u"junk";
    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 8), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_TRUE(platform::find_resource_data(nullptr, RT_BITMAP, u"CORVANE").empty());
}

} // namespace
