// The hive: a tree of keys under the four roots, each key holding named values (type tag and
// raw bytes). Names keep the case they were created with and are found without regard to it.
// Not thread-safe: the backend that owns a hive serialises access to it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Bounds on what the hive accepts, from the program or from a file.
inline constexpr std::size_t kMaxValueBytes = 1u << 20;   // one value's data
inline constexpr std::size_t kMaxKeyNameChars = 255;      // one key name
inline constexpr std::size_t kMaxValueNameChars = 16383;  // one value name
inline constexpr std::size_t kMaxKeyDepth = 512;          // names below the root
inline constexpr std::size_t kMaxRegFileBytes = 4u << 20; // a .reg file, read or written

inline constexpr int kRootCount = 4;
// "HKEY_CLASSES_ROOT", ... in the order of the HKEY_* values.
extern const char* const kRootNames[kRootCount];

// The root's index for a predefined HKEY, or -1.
int root_index(HKEY key);

struct KeyPath {
    int root = 0; // index into kRootNames
    std::vector<std::u16string> names;
};

struct RegValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    bool operator==(const RegValue&) const = default;
};

// The key used to look a name up: ASCII and Latin-1 letters in upper case.
std::u16string fold_name(std::u16string_view name);

// Text that fits on one line of a .reg file: no control characters, no unpaired surrogates.
bool plain_text(std::u16string_view text);

// Whether a name can be stored and written to a .reg file: not too long, no control
// characters, no unpaired surrogates; key names are not empty and hold no backslash.
bool valid_key_name(std::u16string_view name);
bool valid_value_name(std::u16string_view name);

// Splits "A\B\C" (a trailing backslash allowed) onto path.names; false on an empty or
// invalid name, or a path too deep.
bool append_path(KeyPath& path, std::u16string_view sub_key);

struct HiveKey {
    std::u16string name;
    std::map<std::u16string, std::unique_ptr<HiveKey>> subkeys; // by folded name
    struct NamedValue {
        std::u16string name;
        RegValue value;
    };
    std::map<std::u16string, NamedValue> values; // by folded name
};

class Hive {
  public:
    Hive();
    HiveKey* find(const KeyPath& path);
    // Makes the key and any missing parents; *created tells whether the key itself was new.
    HiveKey* create(const KeyPath& path, bool* created);
    // Removes a key and everything below it (not a root); false if it did not exist.
    bool remove(const KeyPath& path);
    HiveKey& root(int index) { return roots_[index]; }
    const HiveKey& root(int index) const { return roots_[index]; }

  private:
    HiveKey roots_[kRootCount];
};

// Sets a value on a key; returns whether anything changed.
bool set_value(HiveKey& key, std::u16string_view name, const RegValue& value);

} // namespace platform
