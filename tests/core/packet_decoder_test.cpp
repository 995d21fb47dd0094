/*
 * Checks DecodePacket on four-byte frames: a table of single frames, then sweeps over the mark
 * bits, both axes and the alignment. The first byte must have 11 as its top two bits and the other
 * three 10. The six bits below the marks carry the data, and the first byte also holds the high
 * bits of X, Y and the buttons.
 */
#include "packet_decoder.h"

#include <gtest/gtest.h>

namespace {

// When valid is false, x, y and buttons are not compared.
struct DecodeCase {
    InputPacket packet;
    bool valid;
    int x, y;
    DWORD buttons;
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, DecodesAsListed) {
    const DecodeCase& c = GetParam();
    // No good frame gives 99 on an axis (the top is 63) or 0xFFFF as buttons (the top is 0x3FF),
    // so a field left unwritten fails the comparison.
    InputSample s{99, 99, 0xFFFF};
    EXPECT_EQ(DecodePacket(&c.packet, &s) != FALSE, c.valid);
    if (c.valid) {
        EXPECT_EQ(s.X, c.x);
        EXPECT_EQ(s.Y, c.y);
        EXPECT_EQ(s.Buttons, c.buttons);
    }
}

// In C3 BF BF BF the two lowest bits of C3 are bit 6 of X and of Y; with 3F below, each axis is
// 0x7F, or -1. In FC, bits 2 to 5 become buttons 0x3C0.
INSTANTIATE_TEST_SUITE_P(
    Frames, DecodeTable,
    ::testing::Values(DecodeCase{{{0xC0, 0x80, 0x80, 0x80}}, true, 0, 0, 0},
                      DecodeCase{{{0xC0, 0xBF, 0x80, 0x80}}, true, 63, 0, 0},
                      DecodeCase{{{0xC1, 0x80, 0x80, 0x80}}, true, -64, 0, 0},
                      DecodeCase{{{0xC3, 0xBF, 0xBF, 0xBF}}, true, -1, -1, 0x3F},
                      DecodeCase{{{0xFC, 0x80, 0x80, 0x80}}, true, 0, 0, 0x3C0},
                      DecodeCase{{{0xFC, 0x80, 0x80, 0xBF}}, true, 0, 0, 0x3FF},
                      DecodeCase{{{0xC0, 0xA1, 0x80, 0x80}}, true, 33, 0, 0},
                      DecodeCase{{{0xC2, 0x80, 0x80, 0x80}}, true, 0, -64, 0},
                      DecodeCase{{{0xC0, 0x80, 0xBF, 0x80}}, true, 0, 63, 0},
                      DecodeCase{{{0xC4, 0x80, 0x80, 0x80}}, true, 0, 0, 0x040},
                      DecodeCase{{{0xE0, 0x80, 0x80, 0x80}}, true, 0, 0, 0x200},
                      DecodeCase{{{0xC0, 0x80, 0x80, 0x81}}, true, 0, 0, 0x001},
                      DecodeCase{{{0x80, 0x80, 0x80, 0x80}}, false, 0, 0, 0},
                      DecodeCase{{{0xC0, 0xC0, 0x80, 0x80}}, false, 0, 0, 0},
                      DecodeCase{{{0xC0, 0x80, 0x80, 0x00}}, false, 0, 0, 0},
                      DecodeCase{{{0xC0, 0x80, 0xC0, 0x80}}, false, 0, 0, 0},
                      DecodeCase{{{0xC0, 0x80, 0x80, 0xFF}}, false, 0, 0, 0},
                      DecodeCase{{{0x40, 0x80, 0x80, 0x80}}, false, 0, 0, 0},
                      DecodeCase{{{0xC0, 0x40, 0x80, 0x80}}, false, 0, 0, 0}));

// Of the 256 combinations of the four bytes' top two bits, only 11 10 10 10 is a frame.
TEST(DecodePacket, ExactlyOneMarkPatternIsValid) {
    int valid = 0;
    for (int pattern = 0; pattern < 256; pattern++) {
        InputPacket p;
        // The pattern's highest pair goes to byte 0: 0xEA gives D5 95 95 95.
        for (int i = 0; i < 4; i++) p.Bytes[i] = (BYTE)(((pattern >> (6 - 2 * i)) & 3) << 6 | 0x15);
        InputSample s;
        if (DecodePacket(&p, &s)) {
            valid++;
            EXPECT_EQ(pattern, 0xEA);
        }
    }
    // Without this count the test would pass if every pattern were refused.
    EXPECT_EQ(valid, 1);
}

// Every 7-bit value of X and Y comes back as the signed number it encodes.
TEST(DecodePacket, SignExtendsBothAxesOverTheirRange) {
    for (int v = -64; v <= 63; v++) {
        int bits = v & 0x7F;
        InputPacket px{{(BYTE)(0xC0 | (bits >> 6)), (BYTE)(0x80 | (bits & 0x3F)), 0x80, 0x80}};
        // Y's sign bit sits one place above X's: -64 gives C2 80 80 80, where X gives C1 80 80 80.
        InputPacket py{{(BYTE)(0xC0 | ((bits >> 6) << 1)), 0x80, (BYTE)(0x80 | (bits & 0x3F)), 0x80}};
        InputSample s;
        ASSERT_TRUE(DecodePacket(&px, &s));
        EXPECT_EQ(s.X, v);
        EXPECT_EQ(s.Y, 0);
        ASSERT_TRUE(DecodePacket(&py, &s));
        EXPECT_EQ(s.Y, v);
        EXPECT_EQ(s.X, 0);
    }
}

// A read that began inside a frame: every rotation of a good frame but the aligned one fails.
TEST(DecodePacket, MisalignedReadsOfAFrameFail) {
    BYTE frame[4] = {0xC0, 0xA1, 0x80, 0x80};
    for (int shift = 1; shift < 4; shift++) {
        InputPacket p;
        // Shift 1 gives A1 80 80 C0, which starts with a 10 mark.
        for (int i = 0; i < 4; i++) p.Bytes[i] = frame[(i + shift) % 4];
        InputSample s;
        EXPECT_FALSE(DecodePacket(&p, &s)) << "shift " << shift;
    }
}

} // namespace
