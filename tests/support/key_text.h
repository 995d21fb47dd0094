// Key events as the tests write and check them: as text ("d27 u27"), and whether they pair up.
#pragma once

#include "input/key_sink.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// "d27 u27 d5b" (down or up, the code in hex), in order; "" for none.
inline std::string KeyText(const std::vector<platform::KeyEvent>& keys) {
    std::string text;
    for (const platform::KeyEvent& k : keys) {
        char word[8];
        std::snprintf(word, sizeof word, "%s%c%02x", text.empty() ? "" : " ", k.down() ? 'd' : 'u',
                      k.vk);
        text += word;
    }
    return text;
}

// Checks a stream of key events as the system sees it: every key-down has its key-up, and no
// key-up comes for a key that is not down. The VK_LWIN that announces a hardware key (a code of
// 0x80 or more right behind it) is never held and never released, so it is left out.
// "" when the events pair up; else what is wrong, e.g. "u27 (not down) d25 left down".
inline std::string UnpairedKeys(const std::vector<platform::KeyEvent>& events) {
    std::map<BYTE, int> down; // a code may be held twice, by two slots mapped alike
    std::string problems;
    auto note = [&](const char* what, BYTE vk) {
        char word[40];
        std::snprintf(word, sizeof word, "%s%02x%s", problems.empty() ? "" : " ", vk, what);
        problems += word;
    };
    for (size_t i = 0; i < events.size(); i++) {
        const platform::KeyEvent& e = events[i];
        bool prefix = e.vk == VK_LWIN && e.down() && i + 1 < events.size() &&
                      events[i + 1].down() && events[i + 1].vk >= 0x80;
        if (prefix) continue;
        if (e.down()) {
            down[e.vk]++;
        } else if (down[e.vk] > 0) {
            down[e.vk]--;
        } else {
            note(" up but not down", e.vk);
        }
    }
    for (const auto& [vk, n] : down)
        for (int k = 0; k < n; k++)
            note(" left down", vk);
    return problems;
}

} // namespace testing_support
