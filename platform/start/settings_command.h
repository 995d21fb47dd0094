// corvane --settings and corvane --set: the key of each control and the two options, read from
// and written to the hive the Configure dialog saves into, without running the driver (no
// port, key sink or window). They go through the Reg* calls and read and write the values
// exactly as the driver's own load and save do, so a file written here is one the driver
// reads, and the other way round.
//
// The hive: HKEY_LOCAL_MACHINE\SOFTWARE\Tavrenn\Corvane, "Keys" (14 key codes, Up, Down,
// Left, Right, Button1 to Button10, under the type tag REG_DWORD) and "Options" (a 4-byte
// little-endian word: bit 0 TransmitKeys, bit 1 ShowDiagnostics).
#pragma once

#include "start/options.h"

#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr int kSettingsKeySlots = 14;

struct DriverSettings {
    std::array<BYTE, kSettingsKeySlots> keys = {0x26, 0x28, 0x25, 0x27, 0x86, 0xC1, 0xC2,
                                                0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9};
    bool transmit_keys = true;
    bool show_diagnostics = false;
    bool operator==(const DriverSettings&) const = default;
};

// One NAME=VALUE word of --set, checked: a key slot (0 to 13) and its code, or an option.
struct SettingChange {
    enum class What { key, transmit_keys, show_diagnostics } what = What::key;
    int slot = 0;  // for a key
    int value = 0; // the code, or 0 / 1 for an option
};

// Reads the settings from the registry backend in use as the driver's start-up does: whatever
// is missing or cannot be read keeps its default, a "Keys" value shorter than 14 bytes
// replaces only its leading slots, one longer is not used, the type tags are not looked at.
DriverSettings read_settings();

// Writes "Keys" and "Options" as the driver's save does, and makes them durable (the file
// backend's atomic save). ERROR_SUCCESS, or the first failure.
LONG write_settings(const DriverSettings& settings);

// The lines of --settings: "Up=0x26 Up" ... "Button10=0xC9 F19", then "TransmitKeys=on" and
// "ShowDiagnostics=off". A code without a key name shows only its hex.
std::vector<std::string> settings_lines(const DriverSettings& settings);

// Checks one word of --set. Names of controls, options and keys are taken in any case; a key
// is 0xN or 0xNN, or the X keysym name of a code of the key table (where two codes share a
// name, the lower one); an option takes on/off, true/false, yes/no or 1/0. Nothing, and a
// one-line reason naming the word, when it does not parse.
std::optional<SettingChange> parse_setting_word(const std::string& word, std::string& error);

void apply_setting_change(const SettingChange& change, DriverSettings& settings);

// Runs --settings or --set with the options' registry file; returns the exit status: 0, 1
// when the settings cannot be written or a copy of the driver runs, 2 for a word that does
// not parse. Errors are one line on standard error.
int run_settings_command(const StartOptions& options);

} // namespace platform
