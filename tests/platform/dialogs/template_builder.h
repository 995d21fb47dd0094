// Builds dialog templates in memory (the plain binary form), as a resource compiler would.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace dialog_test {

// Serialises a dialog description into the binary template that the Windows dialog functions read.
// A DialogSpec holds the header fields and its ItemSpecs, which the helpers at the end fill in for
// common controls. The builder appends everything in order to one byte buffer, then copies it into
// DWORD storage. Field order, widths and padding are the format itself, so no write can be moved
// or dropped. The helpers initialise ItemSpec by position, so reordering its fields breaks them.
struct ItemSpec {
    WORD class_number = 0;     // 0x80 button, 0x81 edit, 0x82 static, ...
    std::u16string class_name; // used when class_number is 0
    std::u16string text;
    WORD id = 0xFFFF;
    DWORD style = WS_VISIBLE;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD ex_style = 0;
};

struct DialogSpec {
    // DS_SETFONT decides whether point_size and face are written at all.
    DWORD style = WS_POPUP | WS_CAPTION | DS_SETFONT;
    DWORD ex_style = 0;
    short x = 0, y = 0, cx = 100, cy = 100;
    std::u16string title = u"Test";
    WORD point_size = 8;
    std::u16string face = u"System";
    std::vector<ItemSpec> items;
};

class TemplateBuilder {
  public:
    // The template's bytes, DWORD-aligned in memory.
    static std::vector<DWORD> build(const DialogSpec& d) {
        TemplateBuilder b;
        b.dword(d.style);
        b.dword(d.ex_style);
        b.word(static_cast<WORD>(d.items.size()));
        // The casts keep the bit pattern, so a coordinate of -1 is stored as 0xFFFF.
        b.word(static_cast<WORD>(d.x));
        b.word(static_cast<WORD>(d.y));
        b.word(static_cast<WORD>(d.cx));
        b.word(static_cast<WORD>(d.cy));
        b.word(0); // no menu
        b.word(0); // the standard dialog class
        b.text(d.title);
        // A reader expects these two fields only when the style has DS_SETFONT; a mismatch would
        // shift every item after them.
        if (d.style & DS_SETFONT) {
            b.word(d.point_size);
            b.text(d.face);
        }
        for (const ItemSpec& it : d.items) {
            // Items start on a DWORD boundary. With the default header the first begins at byte
            // 48; an edit with empty text takes 26 bytes, ending at 74, so the next gets two
            // padding bytes and starts at 76.
            b.align4();
            b.dword(it.style);
            b.dword(it.ex_style);
            b.word(static_cast<WORD>(it.x));
            b.word(static_cast<WORD>(it.y));
            b.word(static_cast<WORD>(it.cx));
            b.word(static_cast<WORD>(it.cy));
            b.word(it.id);
            if (it.class_number) {
                // 0xFFFF marks a class number; otherwise a reader takes the words as a class name.
                b.word(0xFFFF);
                b.word(it.class_number);
            } else {
                b.text(it.class_name);
            }
            b.text(it.text);
            b.word(0); // no creation data
        }
        // Rounds up to whole DWORDs: 74 bytes need 19, and the two spare bytes stay zero.
        std::vector<DWORD> out((b.bytes_.size() + 3) / 4);
        std::memcpy(out.data(), b.bytes_.data(), b.bytes_.size());
        return out;
    }

  private:
    // Low byte first: 0x1234 becomes 0x34, 0x12.
    void word(WORD w) {
        bytes_.push_back(static_cast<BYTE>(w & 0xFF));
        bytes_.push_back(static_cast<BYTE>(w >> 8));
    }
    void dword(DWORD d) {
        word(static_cast<WORD>(d & 0xFFFF));
        word(static_cast<WORD>(d >> 16));
    }
    // Writes UTF-16 units and a terminating zero, so an empty string is one zero word.
    void text(const std::u16string& s) {
        for (char16_t c : s)
            word(c);
        word(0);
    }
    void align4() {
        while (bytes_.size() % 4)
            bytes_.push_back(0);
    }
    std::vector<BYTE> bytes_;
};

inline ItemSpec Static(std::u16string text, short x, short y, short cx, short cy,
                       DWORD style = SS_LEFT) {
    return ItemSpec{
        0x82, {}, std::move(text), 0xFFFF, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | style), x, y,
        cx,   cy};
}
// A caller's style replaces the border, tab stop and scrolling defaults, but WS_CHILD and
// WS_VISIBLE are added regardless.
inline ItemSpec Edit(WORD id, short x, short y, short cx, short cy,
                     DWORD style = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL) {
    return ItemSpec{0x81, {}, u"", id, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | style),
                    x,    y,  cx,  cy};
}
inline ItemSpec CheckBox(std::u16string text, WORD id, short x, short y, short cx, short cy) {
    return ItemSpec{0x80,
                    {},
                    std::move(text),
                    id,
                    static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX),
                    x,
                    y,
                    cx,
                    cy};
}

} // namespace dialog_test
