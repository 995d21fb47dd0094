// The controller's 4-byte frames: the frame check and the decoding of stick and buttons.
#pragma once

#include <windows.h>

#define PACKET_SIZE 4

// One frame as received, byte 0 first.
struct InputPacket {
    BYTE Bytes[PACKET_SIZE];
};

// A decoded frame.
struct InputSample {
    int X;         // -64..63, positive to the right
    int Y;         // -64..63, positive upwards
    DWORD Buttons; // bit n-1 set while Button n is held
};

// Checks one frame and decodes it into *sample. Returns FALSE when the frame is not a
// frame (misaligned or damaged bytes); *sample is then left unspecified.
BOOL DecodePacket(const InputPacket* packet, InputSample* sample);
