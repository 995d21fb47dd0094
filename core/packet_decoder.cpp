#include "packet_decoder.h"

// Top two bits of bytes 0..3 gathered from the high end down: 11 10 10 10.
#define FRAME_MARK 0xEA

BOOL DecodePacket(const InputPacket* packet, InputSample* sample) {
    const BYTE* b = packet->Bytes;
    BYTE mark = (BYTE)((b[0] & 0xC0) | ((b[1] & 0xC0) >> 2) | ((b[2] & 0xC0) >> 4) |
                       ((b[3] & 0xC0) >> 6));
    if (mark != FRAME_MARK) return FALSE;

    // X and Y are 7-bit two's complement; their sign bits travel in byte 0.
    int x = (b[1] & 0x3F) | ((b[0] & 0x01) << 6);
    if (x > 63) x -= 128;
    int y = (b[2] & 0x3F) | ((b[0] & 0x02) << 5);
    if (y > 63) y -= 128;

    sample->X = x;
    sample->Y = y;
    sample->Buttons = (DWORD)((b[3] & 0x3F) | ((b[0] & 0x3C) << 4));
    return TRUE;
}
