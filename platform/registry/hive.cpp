// The hive's keys and values, the checks on names, and their case-blind look-up.
#include "registry/hive.h"

namespace platform {

// Stores registry keys as a tree of maps indexed by folded name, with the original spelling kept
// beside each entry. Paths are built and checked by append_path, then walked from a root by find,
// create and remove, which fold each name but do not validate it again. The root index in a path
// is used unchecked, so a -1 from root_index must be caught before it gets there.
const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                            "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

// The predefined handles are consecutive from 0x80000000, so 0x80000002 gives index 2,
// HKEY_LOCAL_MACHINE.
int root_index(HKEY key) {
    auto value = reinterpret_cast<ULONG_PTR>(key);
    if (value >= 0x80000000u && value < 0x80000000u + kRootCount)
        return static_cast<int>(value - 0x80000000u);
    return -1;
}

std::u16string fold_name(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded) {
        // Lower and upper case lie 0x20 apart in both ranges, so U+00E9 becomes U+00C9. U+00F7 is
        // the division sign, not a letter, and would turn into the multiplication sign.
        if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c -= 0x20;
    }
    return folded;
}

bool plain_text(std::u16string_view name) {
    for (std::size_t i = 0; i < name.size(); i++) {
        char16_t c = name[i];
        if (c < 0x20 || c == 0x7F) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
            i++;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

bool valid_key_name(std::u16string_view name) {
    return !name.empty() && name.size() <= kMaxKeyNameChars &&
           name.find(u'\\') == std::u16string_view::npos && plain_text(name);
}

bool valid_value_name(std::u16string_view name) {
    return name.size() <= kMaxValueNameChars && plain_text(name);
}

// Only one trailing backslash is dropped, so "A\B\" adds A and B while "A\\B" fails on the empty
// name between. An empty sub_key succeeds and adds nothing. On failure, names added before the bad
// one stay in path.
bool append_path(KeyPath& path, std::u16string_view sub_key) {
    if (!sub_key.empty() && sub_key.back() == u'\\') sub_key.remove_suffix(1);
    if (sub_key.empty()) return true;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = sub_key.find(u'\\', start);
        std::u16string_view name = sub_key.substr(start, end - start);
        if (!valid_key_name(name) || path.names.size() >= kMaxKeyDepth) return false;
        path.names.emplace_back(name);
        if (end == std::u16string_view::npos) return true;
        start = end + 1;
    }
}

Hive::Hive() {
    for (int i = 0; i < kRootCount; i++) {
        for (const char* p = kRootNames[i]; *p; p++)
            roots_[i].name.push_back(*p);
    }
}

HiveKey* Hive::find(const KeyPath& path) {
    HiveKey* key = &roots_[path.root];
    for (const auto& name : path.names) {
        auto it = key->subkeys.find(fold_name(name));
        if (it == key->subkeys.end()) return nullptr;
        key = it->second.get();
    }
    return key;
}

HiveKey* Hive::create(const KeyPath& path, bool* created) {
    HiveKey* key = &roots_[path.root];
    bool made = false;
    for (const auto& name : path.names) {
        auto& slot = key->subkeys[fold_name(name)];
        // Overwritten at every level, so the final value speaks for the last key alone, and a path
        // with no names reports false.
        made = !slot;
        if (made) {
            slot = std::make_unique<HiveKey>();
            slot->name = name;
        }
        key = slot.get();
    }
    if (created) *created = made;
    return key;
}

bool Hive::remove(const KeyPath& path) {
    if (path.names.empty()) return false;
    // The parent owns the key, so erasing its entry there destroys the whole subtree, and pointers
    // from find into it become invalid.
    KeyPath parent{path.root, {path.names.begin(), path.names.end() - 1}};
    HiveKey* key = find(parent);
    return key && key->subkeys.erase(fold_name(path.names.back())) > 0;
}

bool set_value(HiveKey& key, std::u16string_view name, const RegValue& value) {
    // An existing value keeps its first spelling. A new one counts as a change even when it equals
    // the default, REG_NONE with no data.
    auto [it, inserted] = key.values.try_emplace(fold_name(name));
    if (inserted) {
        it->second.name = name;
    } else if (it->second.value == value) {
        return false;
    }
    it->second.value = value;
    return true;
}

} // namespace platform
