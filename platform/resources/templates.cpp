// Parsers of dialog, menu, menu-bar and icon-group resources. Every length is checked
// against the end of the data; nothing is read past it.

#include "resources/templates.h"

#include "resources/byte_reader.h"

namespace platform {

namespace {

// A number (0xFFFF, then the number) or a zero-terminated string; a single zero word is
// "none".
bool read_field(ByteReader& in, TemplateField& out) {
    WORD first = 0;
    // Peeking leaves the word in place, because for a string it is already the first character, or
    // the terminator of an empty one.
    if (!in.peek_word(first)) return false;
    // Clearing first keeps a reused field from holding both an old string and a new number.
    out = {};
    if (first == 0xFFFF) {
        in.skip(2);
        out.is_number = true;
        return in.word(out.number);
    }
    return in.string(out.text);
}

// The && chain fixes the order of the reads as well as stopping at the first failure, so the
// operands must stay in stored order.
bool read_rect(ByteReader& in, SHORT& x, SHORT& y, SHORT& cx, SHORT& cy) {
    return in.signed_word(x) && in.signed_word(y) && in.signed_word(cx) && in.signed_word(cy);
}

// A length word and then that many bytes; a length of zero gives an empty vector. The bytes are
// copied, so the item does not depend on the resource data staying in memory.
bool read_creation_data(ByteReader& in, std::vector<BYTE>& out) {
    WORD size = 0;
    std::span<const BYTE> bytes;
    if (!in.word(size) || !in.bytes(bytes, size)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// The plain form stores style before ex_style and has a 16-bit id. Its fixed part is 4 + 4 + 8 + 2
// = 18 bytes, and each item starts on a multiple of four from the start of the template.
bool read_plain_item(ByteReader& in, DialogItem& item) {
    WORD id = 0;
    if (!in.align4() || !in.dword(item.style) || !in.dword(item.ex_style) ||
        !read_rect(in, item.x, item.y, item.cx, item.cy) || !in.word(id))
        return false;
    item.id = id;
    return read_field(in, item.window_class) && read_field(in, item.text) &&
           read_creation_data(in, item.creation_data);
}

// The extended form puts a help id first, swaps the two styles and widens the id to 32 bits, so
// its fixed part is 24 bytes. The two item readers are not interchangeable.
bool read_extended_item(ByteReader& in, DialogItem& item) {
    return in.align4() && in.dword(item.help_id) && in.dword(item.ex_style) &&
           in.dword(item.style) && read_rect(in, item.x, item.y, item.cx, item.cy) &&
           in.dword(item.id) && read_field(in, item.window_class) && read_field(in, item.text) &&
           read_creation_data(in, item.creation_data);
}

// The smallest item: fixed part, two one-word fields and the creation-data word.
constexpr size_t kMinimumItemBytes = 18 + 2 + 2 + 2;
// Each nested popup costs one recursive call, so this limit bounds the stack that a deeply nested
// menu can use.
constexpr int kMaximumMenuDepth = 16;

// Reads one level of a menu, up to and including the item flagged MF_END. A popup has no id word;
// its children follow directly after its text and form a level with an MF_END of their own.
bool read_menu_items(ByteReader& in, std::vector<MenuNode>& out, int depth) {
    if (depth > kMaximumMenuDepth) return false;
    for (;;) {
        MenuNode node;
        if (!in.word(node.flags)) return false;
        if (!node.is_popup() && !in.word(node.id)) return false;
        if (!in.string(node.text)) return false;
        // The children are read even when the popup is itself the last item, since its MF_END ends
        // this level and not the one below.
        if (node.is_popup() && !read_menu_items(in, node.children, depth + 1)) return false;
        bool last = (node.flags & MF_END) != 0;
        out.push_back(std::move(node));
        if (last) return true;
    }
}

} // namespace

// Fills out as it reads, so after a false return it may hold part of a dialog and should not be
// used.
bool parse_dialog_template(std::span<const BYTE> data, DialogTemplate& out) {
    out = {};
    ByteReader in(data);
    // The extended form starts with version 1 and the signature 0xFFFF.
    out.extended =
        data.size() >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF;

    WORD count = 0;
    if (out.extended) {
        in.skip(4);
        if (!in.dword(out.help_id) || !in.dword(out.ex_style) || !in.dword(out.style) ||
            !in.word(count))
            return false;
    } else {
        if (!in.dword(out.style) || !in.dword(out.ex_style) || !in.word(count)) return false;
    }
    if (!read_rect(in, out.x, out.y, out.cx, out.cy) || !read_field(in, out.menu) ||
        !read_field(in, out.window_class) || !in.string(out.title))
        return false;

    // The font fields are present only with this style bit. Reading them without it would consume
    // the bytes of the first item.
    out.has_font = (out.style & DS_SETFONT) != 0;
    if (out.has_font) {
        if (!in.word(out.point_size)) return false;
        // The extended form stores weight, italic and charset between the point size and the font
        // name.
        if (out.extended && (!in.word(out.weight) || !in.byte(out.italic) || !in.byte(out.charset)))
            return false;
        if (!in.string(out.font_name)) return false;
    }

    // A count larger than the bytes left could hold is refused before anything is reserved.
    if (size_t(count) * kMinimumItemBytes > in.remaining() + 3) return false;
    out.items.resize(count);
    for (DialogItem& item : out.items)
        if (!(out.extended ? read_extended_item(in, item) : read_plain_item(in, item)))
            return false;
    return true;
}

bool parse_menu_template(std::span<const BYTE> data, MenuTemplate& out) {
    out = {};
    ByteReader in(data);
    WORD version = 0, offset = 0;
    // The offset is the number of extra header bytes between these two words and the first item,
    // usually 0.
    if (!in.word(version) || !in.word(offset) || version != 0 || !in.skip(offset)) return false;
    return read_menu_items(in, out.items, 1);
}

bool parse_menubar_template(std::span<const BYTE> data, MenuBarTemplate& out) {
    out = {};
    ByteReader in(data);
    WORD count = 0;
    if (!in.word(out.menu_id) || !in.word(count)) return false;
    // A button is seven words, 14 bytes, so 3 buttons need 42. Testing this first keeps a false
    // count from causing a large allocation.
    if (size_t(count) * 14 > in.remaining()) return false;
    out.buttons.resize(count);
    for (MenuBarButton& b : out.buttons)
        if (!in.signed_word(b.image) || !in.word(b.command) || !in.word(b.state) ||
            !in.word(b.style) || !in.word(b.label_string) || !in.word(b.reserved) ||
            !in.word(b.popup_index))
            return false;
    return true;
}

bool parse_icon_group(std::span<const BYTE> data, IconGroup& out) {
    out = {};
    ByteReader in(data);
    WORD reserved = 0, type = 0, count = 0;
    if (!in.word(reserved) || !in.word(type) || !in.word(count)) return false;
    if (reserved != 0 || (type != 1 && type != 2)) return false;
    // An entry takes 4 single bytes, 2 words, a DWORD and a final word: 4 + 4 + 4 + 2 = 14 bytes.
    if (size_t(count) * 14 > in.remaining()) return false;
    out.cursor = type == 2;
    out.images.resize(count);
    for (IconGroupEntry& e : out.images) {
        BYTE width = 0, height = 0, colours = 0, pad = 0;
        if (!in.byte(width) || !in.byte(height) || !in.byte(colours) || !in.byte(pad) ||
            !in.word(e.planes) || !in.word(e.bit_count) || !in.dword(e.bytes) || !in.word(e.id))
            return false;
        // A stored 0 means 256.
        e.width = width ? width : 256;
        e.height = height ? height : 256;
        // Unlike the width and height, a colour count of 0 is passed on as 0.
        e.colour_count = colours;
    }
    return true;
}

} // namespace platform
