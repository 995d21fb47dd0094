// Builds resource bytes by hand for the parser tests: .res records, dialog and menu templates.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace restest {

struct Blob {
    std::vector<BYTE> bytes;

    Blob& u8(unsigned v) {
        bytes.push_back(BYTE(v));
        return *this;
    }
    Blob& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Blob& u32(DWORD v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Blob& str(const std::u16string& s) {
        for (char16_t c : s)
            u16(c);
        return u16(0);
    }
    Blob& number(unsigned n) { return u16(0xFFFF).u16(n); }
    Blob& align4() {
        while (bytes.size() % 4)
            u8(0);
        return *this;
    }
    Blob& append(const std::vector<BYTE>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
};

// A resource type or name as a .res header stores it.
struct Id {
    bool is_number;
    unsigned number;
    std::u16string text;
    Id(unsigned n) : is_number(true), number(n) {}
    Id(const char16_t* s) : is_number(false), number(0), text(s) {}
};

inline void put_id(Blob& b, const Id& id) {
    if (id.is_number)
        b.number(id.number);
    else
        b.str(id.text);
}

// One .res record: header, data, padding.
inline void res_record(Blob& out, const Id& type, const Id& name, WORD language,
                       const std::vector<BYTE>& data) {
    Blob header;
    put_id(header, type);
    put_id(header, name);
    header.align4();
    header.u32(0).u16(0x1030).u16(language).u32(0).u32(0);
    out.u32(DWORD(data.size())).u32(DWORD(8 + header.bytes.size()));
    out.append(header.bytes).append(data).align4();
}

// A .res image starts with the empty record.
inline Blob res_image() {
    Blob b;
    res_record(b, Id(0u), Id(0u), 0, {});
    return b;
}

} // namespace restest
