#include "registry/hive.h"

namespace platform {

const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                            "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

int root_index(HKEY key) {
    auto value = reinterpret_cast<ULONG_PTR>(key);
    if (value >= 0x80000000u && value < 0x80000000u + kRootCount)
        return static_cast<int>(value - 0x80000000u);
    return -1;
}

std::u16string fold_name(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded) {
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

std::optional<std::string> to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); i++) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::optional<std::u16string> from_utf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        int extra;
        char32_t c;
        if (b < 0x80) {
            extra = 0;
            c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            c = b & 0x07;
        } else {
            return std::nullopt;
        }
        if (text.size() - i <= static_cast<std::size_t>(extra)) return std::nullopt;
        for (int k = 1; k <= extra; k++) {
            auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (cont & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += extra + 1;
    }
    return out;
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
    KeyPath parent{path.root, {path.names.begin(), path.names.end() - 1}};
    HiveKey* key = find(parent);
    return key && key->subkeys.erase(fold_name(path.names.back())) > 0;
}

bool set_value(HiveKey& key, std::u16string_view name, const RegValue& value) {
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
