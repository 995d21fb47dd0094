// --settings and --set: the key map and options printed from, or written to, the hive.
#include "start/settings_command.h"

#include "backends/keys/key_table.h"
#include "backends/registry/file_registry.h"
#include "kernel/log.h"
#include "kernel/text.h"
#include "start/second_copy.h"
#include "user/window_directory_backend.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace platform {

namespace {

// The settings file, as the driver takes it: the registry family's file row (which always runs).
void use_settings_file(const StartOptions& options) {
    std::string error;
    registry_family.install(options.registry, {}, error);
}

constexpr WCHAR kSettingsKey[] = u"SOFTWARE\\Tavrenn\\Corvane";
constexpr DWORD kOptionTransmitKeys = 0x1;
constexpr DWORD kOptionShowDiagnostics = 0x2;

// The controls in slot order: the order of the "Keys" bytes and of the --settings lines.
constexpr const char* kSlotNames[kSettingsKeySlots] = {
    "Up",      "Down",    "Left",    "Right",   "Button1", "Button2", "Button3",
    "Button4", "Button5", "Button6", "Button7", "Button8", "Button9", "Button10"};

constexpr const char* kWordExample = "such as Up=0x26, Button1=space or TransmitKeys=on";

// "0x1B" or "0x5" (one or two digits, as the Configure dialog takes them), or a key name.
std::optional<BYTE> parse_key(std::string_view text) {
    if (text.size() >= 3 && text.size() <= 4 && text[0] == '0' &&
        (text[1] == 'x' || text[1] == 'X')) {
        unsigned code = 0;
        auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), code, 16);
        if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return static_cast<BYTE>(code);
    }
    // The table is in ascending code order, so a name two codes share gives the lower one.
    for (const KeyMapping& m : key_table())
        if (ascii_iequal(keysym_name(m), text)) return m.vk;
    return std::nullopt;
}

std::optional<bool> parse_switch(std::string_view text) {
    for (const char* on : {"on", "true", "yes", "1"})
        if (ascii_iequal(text, on)) return true;
    for (const char* off : {"off", "false", "no", "0"})
        if (ascii_iequal(text, off)) return false;
    return std::nullopt;
}

int fail(const std::string& line, int status) {
    log_line(LogLevel::error, line);
    return status;
}

// A file that cannot be used is left as it is: printing changes nothing, and defaults shown in
// its place would pass for what it holds.
int show_settings(const std::string& path) {
    FileRegistry& file = use_registry_file(path, FileRegistry::Reading::leave_as_is);
    if (!file.problem().empty())
        return fail("--settings: " + file.problem() + "; the file is left as it is", 1);
    std::string text;
    for (const std::string& line : settings_lines(read_settings()))
        text += line + "\n";
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
        return fail(std::string("--settings: cannot write the settings: ") + std::strerror(errno),
                    1);
    return 0;
}

int set_settings(const StartOptions& options, const std::string& path) {
    // Every word is checked before the file is so much as opened: a typo changes nothing.
    std::vector<SettingChange> changes;
    for (const std::string& word : options.set_words) {
        std::string error;
        std::optional<SettingChange> change = parse_setting_word(word, error);
        if (!change) return fail("--set: " + error, 2);
        changes.push_back(*change);
    }
    // A running copy keeps its settings in memory and saves them all at its next Configure,
    // which would quietly undo what we write now.
    if (RunningCopy copy; find_running_copy(copy)) {
        long pid = copy.pid;
        std::string who =
            pid ? "corvane is running (process " + std::to_string(pid) + ")" : "corvane is running";
        return fail("--set: " + who +
                        " and would write over the change at its next Configure; nothing was "
                        "changed: close it first (File, Exit) or use its Configure dialog",
                    1);
    }
    use_settings_file(options);
    DriverSettings settings = read_settings();
    for (const SettingChange& change : changes)
        apply_setting_change(change, settings);
    if (LONG rc = write_settings(settings))
        return fail("--set: the settings were not saved to " + path + " (error " +
                        std::to_string(rc) + ")",
                    1);
    return 0;
}

} // namespace

DriverSettings read_settings() {
    DriverSettings settings;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return settings;
    BYTE keys[kSettingsKeySlots];
    std::memcpy(keys, settings.keys.data(), sizeof keys);
    DWORD type = 0;
    DWORD size = sizeof keys;
    // A value longer than the map fails and is not used; a shorter one fills its leading slots.
    if (RegQueryValueExW(key, u"Keys", nullptr, &type, keys, &size) == ERROR_SUCCESS) {
        for (DWORD i = 0; i < size && i < kSettingsKeySlots; i++)
            settings.keys[i] = keys[i];
    }
    // Both flags live in the first byte of the little-endian word.
    BYTE options[4] = {0, 0, 0, 0};
    size = sizeof options;
    if (RegQueryValueExW(key, u"Options", nullptr, &type, options, &size) == ERROR_SUCCESS &&
        size >= 1) {
        settings.transmit_keys = (options[0] & kOptionTransmitKeys) != 0;
        settings.show_diagnostics = (options[0] & kOptionShowDiagnostics) != 0;
    }
    RegCloseKey(key);
    return settings;
}

LONG write_settings(const DriverSettings& settings) {
    DWORD word = (settings.transmit_keys ? kOptionTransmitKeys : 0) |
                 (settings.show_diagnostics ? kOptionShowDiagnostics : 0);
    BYTE options[4];
    for (int i = 0; i < 4; i++)
        options[i] = static_cast<BYTE>(word >> (8 * i));
    HKEY key;
    DWORD disposition = 0;
    WCHAR no_class[] = u"";
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, no_class,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition);
    if (rc != ERROR_SUCCESS) return rc;
    // "Keys" carries the tag REG_DWORD over its 14 bytes, as the driver has always written it.
    rc = RegSetValueExW(key, u"Keys", 0, REG_DWORD, settings.keys.data(), kSettingsKeySlots);
    if (rc == ERROR_SUCCESS) rc = RegSetValueExW(key, u"Options", 0, REG_DWORD, options, 4);
    // Closing the key is what saves the file; its result tells whether that worked.
    LONG closed = RegCloseKey(key);
    return rc != ERROR_SUCCESS ? rc : closed;
}

std::vector<std::string> settings_lines(const DriverSettings& settings) {
    std::vector<std::string> lines;
    for (int slot = 0; slot < kSettingsKeySlots; slot++) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(settings.keys[slot]));
        std::string line = std::string(kSlotNames[slot]) + "=" + code;
        if (const KeyMapping* m = find_key_mapping(settings.keys[slot]))
            line += " " + keysym_name(*m);
        lines.push_back(line);
    }
    lines.push_back(std::string("TransmitKeys=") + (settings.transmit_keys ? "on" : "off"));
    lines.push_back(std::string("ShowDiagnostics=") + (settings.show_diagnostics ? "on" : "off"));
    return lines;
}

std::optional<SettingChange> parse_setting_word(const std::string& word, std::string& error) {
    std::size_t eq = word.find('=');
    if (eq == std::string::npos) {
        error = "'" + word + "' is not NAME=VALUE (" + kWordExample + ")";
        return std::nullopt;
    }
    std::string name = word.substr(0, eq);
    std::string value = word.substr(eq + 1);
    SettingChange change;
    bool known = false;
    for (int slot = 0; slot < kSettingsKeySlots && !known; slot++) {
        if (ascii_iequal(name, kSlotNames[slot])) {
            change.slot = slot;
            known = true;
        }
    }
    if (!known && ascii_iequal(name, "TransmitKeys")) {
        change.what = SettingChange::What::transmit_keys;
        known = true;
    } else if (!known && ascii_iequal(name, "ShowDiagnostics")) {
        change.what = SettingChange::What::show_diagnostics;
        known = true;
    }
    if (!known) {
        error = "'" + word + "': no control or option called '" + name +
                "' (Up, Down, Left, Right, Button1 to Button10, TransmitKeys, ShowDiagnostics)";
        return std::nullopt;
    }
    if (value.empty()) {
        error = "'" + word + "': no value after the '='";
        return std::nullopt;
    }
    if (change.what == SettingChange::What::key) {
        std::optional<BYTE> code = parse_key(value);
        if (!code) {
            error = "'" + word + "': '" + value +
                    "' is neither a key code 0x00 to 0xFF nor a key name (such as Left, space, "
                    "a, F5 or XF86Launch1)";
            return std::nullopt;
        }
        change.value = *code;
    } else {
        std::optional<bool> on = parse_switch(value);
        if (!on) {
            error = "'" + word + "': " + name +
                    " takes on or off (or true/false, yes/no, 1/0), not '" + value + "'";
            return std::nullopt;
        }
        change.value = *on ? 1 : 0;
    }
    return change;
}

void apply_setting_change(const SettingChange& change, DriverSettings& settings) {
    switch (change.what) {
    case SettingChange::What::key:
        settings.keys[change.slot] = static_cast<BYTE>(change.value);
        break;
    case SettingChange::What::transmit_keys:
        settings.transmit_keys = change.value != 0;
        break;
    case SettingChange::What::show_diagnostics:
        settings.show_diagnostics = change.value != 0;
        break;
    }
}

int run_settings_command(const StartOptions& options) {
    std::string path = options.registry.empty() ? default_registry_path() : options.registry;
    if (options.settings) return show_settings(path);
    return set_settings(options, path);
}

} // namespace platform
