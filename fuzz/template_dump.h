// Plain-text dumps of parsed templates, so that two parses can be compared whole.
#pragma once

#include "resources/templates.h"

#include <string>

namespace fuzz {

// Flattens parsed templates into strings of decimal numbers, each followed by a space, and uses
// them to test that a parse does not depend on trailing bytes. The dump overloads walk a template
// in a fixed order and append its values through the put overloads. check_ignores_what_follows
// parses the same input twice, and the template type selects the dump used to compare the results.
inline void put(std::string& out, unsigned long long n) {
    out += std::to_string(n);
    out += ' ';
}

inline void put(std::string& out, const std::u16string& s) {
    // The length goes first so that characters cannot be mistaken for the numbers after them: "A"
    // gives "1 65 " and an empty string gives "0 ".
    put(out, s.size());
    for (char16_t c : s)
        put(out, c);
}

inline void put(std::string& out, const platform::TemplateField& f) {
    // Both number and text are written whichever one is_number selects, so a difference in either
    // shows.
    put(out, f.is_number);
    put(out, f.number);
    put(out, f.text);
}

inline std::string dump(const platform::DialogTemplate& t) {
    std::string out;
    // Adding 0ull gives the braced list one element type, which it needs; WORD keeps a coordinate
    // of -1 as 65535 rather than a sign-extended 64-bit value.
    for (unsigned long long n : {0ull + t.extended, 0ull + t.style, 0ull + t.ex_style,
                                 0ull + t.help_id, 0ull + WORD(t.x), 0ull + WORD(t.y),
                                 0ull + WORD(t.cx), 0ull + WORD(t.cy), 0ull + t.has_font,
                                 0ull + t.point_size, 0ull + t.weight, 0ull + t.italic,
                                 0ull + t.charset})
        put(out, n);
    put(out, t.menu);
    put(out, t.window_class);
    put(out, t.title);
    put(out, t.font_name);
    for (const platform::DialogItem& i : t.items) {
        // Marks where each item starts, since the item count is not written.
        out += "| ";
        for (unsigned long long n : {0ull + i.style, 0ull + i.ex_style, 0ull + i.help_id,
                                     0ull + i.id, 0ull + WORD(i.x), 0ull + WORD(i.y),
                                     0ull + WORD(i.cx), 0ull + WORD(i.cy)})
            put(out, n);
        put(out, i.window_class);
        put(out, i.text);
        put(out, i.creation_data.size());
        for (BYTE b : i.creation_data)
            put(out, b);
    }
    return out;
}

inline void dump_nodes(std::string& out, const std::vector<platform::MenuNode>& nodes) {
    // The brackets record nesting, so a child and a sibling with equal values dump differently; a
    // node without children ends in "( ) ".
    out += "( ";
    for (const platform::MenuNode& n : nodes) {
        put(out, n.flags);
        put(out, n.id);
        put(out, n.text);
        dump_nodes(out, n.children);
    }
    out += ") ";
}

inline std::string dump(const platform::MenuTemplate& t) {
    std::string out;
    dump_nodes(out, t.items);
    return out;
}

inline std::string dump(const platform::MenuBarTemplate& t) {
    std::string out;
    put(out, t.menu_id);
    // Each button writes exactly seven numbers, so no separator is needed.
    for (const platform::MenuBarButton& b : t.buttons)
        for (unsigned long long n : {0ull + WORD(b.image), 0ull + b.command, 0ull + b.state,
                                     0ull + b.style, 0ull + b.label_string, 0ull + b.reserved,
                                     0ull + b.popup_index})
            put(out, n);
    return out;
}

// A template that parses must parse the same with bytes after it: a parser reads no further
// than its template's end (the resource's data is often followed by padding or the next record).
template <class Template, class Parse>
void check_ignores_what_follows(const std::uint8_t* data, std::size_t size, Parse parse,
                                const char* what) {
    Template first;
    // Rejected input ends the check; only input that parses alone is tried again.
    if (!parse(std::span<const BYTE>(data, size), first)) return;
    std::vector<BYTE> longer(data, data + size);
    longer.insert(longer.end(), {0xFF, 0xFF, 0x00, 0x00, 0xAB, 0xCD, 0x01, 0x00});
    Template second;
    fuzz::check(parse(longer, second), std::string(what) + " still parses with bytes after it");
    fuzz::check(dump(first) == dump(second),
                std::string(what) + " parses the same with bytes after it");
}

} // namespace fuzz
