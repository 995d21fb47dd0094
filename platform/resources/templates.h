// Parsers of the binary resource formats the window system builds on: dialog templates (plain
// and extended), menu templates, and the shell's menu-bar definition. Each takes the raw bytes
// of one resource, checks every length against its end, and returns false for truncated or
// malformed input without reading past it; the output is then unspecified.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <vector>

namespace platform {

// A field that holds either a number (0xFFFF followed by a word) or a 16-bit string.
// An empty string with is_number false means "none" (the single zero word).
struct TemplateField {
    bool is_number = false;
    WORD number = 0;
    std::u16string text;

    bool empty() const { return !is_number && text.empty(); }
};

// Predefined control classes, as dialog items name them by number.
inline constexpr WORD kClassButton = 0x80;
inline constexpr WORD kClassEdit = 0x81;
inline constexpr WORD kClassStatic = 0x82;
inline constexpr WORD kClassListBox = 0x83;
inline constexpr WORD kClassScrollBar = 0x84;
inline constexpr WORD kClassComboBox = 0x85;

struct DialogItem {
    DWORD style = 0;
    DWORD ex_style = 0;
    DWORD help_id = 0; // extended form only
    DWORD id = 0;      // the plain form's 16-bit id, zero-extended (IDC_STATIC reads 0xFFFF)
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    TemplateField window_class; // number kClass* or a class name
    TemplateField text;         // a string, or a number (e.g. an icon's resource number)
    std::vector<BYTE> creation_data;
};

struct DialogTemplate {
    bool extended = false;
    DWORD style = 0;
    DWORD ex_style = 0;
    DWORD help_id = 0; // extended form only
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    TemplateField menu;
    TemplateField window_class;
    std::u16string title;
    bool has_font = false; // DS_SETFONT: the four font fields below are present
    WORD point_size = 0;
    WORD weight = 0;  // extended form only
    BYTE italic = 0;  // extended form only
    BYTE charset = 0; // extended form only
    std::u16string font_name;
    std::vector<DialogItem> items;
};

// DLGTEMPLATE or DLGTEMPLATEEX (told apart by its first two words, 1 and 0xFFFF).
bool parse_dialog_template(std::span<const BYTE> data, DialogTemplate& out);

// One entry of a menu: a pop-up with children (MF_POPUP), a command item, or a separator
// (id 0, no text).
struct MenuNode {
    WORD flags = 0; // as stored, MF_END included
    WORD id = 0;    // command id; 0 for pop-ups
    std::u16string text;
    std::vector<MenuNode> children;

    bool is_popup() const { return (flags & MF_POPUP) != 0; }
};

struct MenuTemplate {
    std::vector<MenuNode> items; // the top level: usually pop-ups
};

// A plain MENU template (MENUITEMTEMPLATEHEADER version 0, then items). Nesting is limited
// to 16 levels.
bool parse_menu_template(std::span<const BYTE> data, MenuTemplate& out);

// The shell's menu-bar definition: 16-bit words, menu number, button count, then seven words
// per button.
struct MenuBarButton {
    SHORT image = 0; // I_IMAGENONE (-2) for a text button
    WORD command = 0;
    WORD state = 0;        // TBSTATE_*
    WORD style = 0;        // TBSTYLE_*
    WORD label_string = 0; // string number of the label
    WORD reserved = 0;
    WORD popup_index = 0; // index of the pop-up in the menu with the menu number
};

struct MenuBarTemplate {
    WORD menu_id = 0;
    std::vector<MenuBarButton> buttons;
};

// False if the data is shorter than its button count says. Bytes after the last button
// (alignment padding) are ignored.
bool parse_menubar_template(std::span<const BYTE> data, MenuBarTemplate& out);

// An icon (or cursor) group: the directory of one RT_GROUP_ICON resource, whose images are
// RT_ICON resources numbered by id.
struct IconGroupEntry {
    int width = 0, height = 0; // pixels (a stored 0 means 256)
    BYTE colour_count = 0;     // palette entries; 0 for 256 colours or more
    WORD planes = 0;
    WORD bit_count = 0;
    DWORD bytes = 0; // size of the image resource
    WORD id = 0;     // the image's RT_ICON number
};

struct IconGroup {
    bool cursor = false;
    std::vector<IconGroupEntry> images;
};

bool parse_icon_group(std::span<const BYTE> data, IconGroup& out);

} // namespace platform
