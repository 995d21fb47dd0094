// The key map of save number g in the crash test: g in the first two slots, and the other
// slots a pattern of g, so that a map made of two saves is seen as such.
#pragma once

#include <windows.h>

#include <optional>

inline void FillGeneration(unsigned g, BYTE* keys) {
    keys[0] = (BYTE)(g & 0xFF);
    keys[1] = (BYTE)(g >> 8);
    for (int i = 2; i < 14; i++)
        keys[i] = (BYTE)(g * 7 + i);
}

inline std::optional<unsigned> GenerationOf(const BYTE* keys) {
    unsigned g = keys[0] | (keys[1] << 8);
    BYTE expected[14];
    FillGeneration(g, expected);
    for (int i = 0; i < 14; i++) {
        if (keys[i] != expected[i]) return std::nullopt;
    }
    return g;
}
