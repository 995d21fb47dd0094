// Fonts and text: DejaVu Sans through FreeType (gdi/font_face.h), one bit a pixel with mono
// hinting, drawn into the DC's surface pixel by pixel so that clipping is exact.
#include "gdi/font_face.h"
#include "gdi/objects.h"
#include "gdi/surface.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace platform::gdi;
using platform::gdi_draw_mutex;
using platform::Surface;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int kDefaultPixelSize = 9;

int pixel_size_of(const LOGFONTW& lf) {
    int size = kDefaultPixelSize;
    if (lf.lfHeight < 0) size = -lf.lfHeight;
    // A positive height is the cell: DejaVu Sans's cell is about 11/9 of its em.
    if (lf.lfHeight > 0) size = (lf.lfHeight * 9 + 5) / 11;
    return std::clamp(size, 1, 200);
}

std::u16string text_of(LPCWSTR s, int count) {
    if (!s) return {};
    if (count < 0) return std::u16string(s);
    return std::u16string(s, static_cast<std::size_t>(count));
}

int font_height(FontFace* f) {
    return f->height();
}

int text_width(FontFace* f, const std::u16string& text) {
    return f->width(text);
}

// Text with the mnemonic prefixes taken out: "&x" shows x underlined, "&&" shows "&".
struct Shown {
    std::u16string text;
    int underline = -1; // index into text of the underlined character, or -1
};

Shown strip_prefix(const std::u16string& raw, bool prefixes) {
    Shown out;
    if (!prefixes) {
        out.text = raw;
        return out;
    }
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == u'&' && i + 1 < raw.size()) {
            ++i;
            if (raw[i] != u'&') out.underline = static_cast<int>(out.text.size());
        } else if (raw[i] == u'&') {
            continue; // a lone '&' at the end shows nothing
        }
        out.text += raw[i];
    }
    return out;
}

// Draws one run of text with its top-left at (x, y), target coordinates, clipped to clip.
void draw_run(Dc& dc, FontFace* f, int x, int y, const Shown& run, RECT clip, bool underline_all) {
    Surface* target = dc.surface();
    if (!target) return;
    clip = intersect(clip, dc.clip_rect());
    int h = font_height(f);
    int w = text_width(f, run.text);
    if (dc.bk_mode == OPAQUE)
        fill_target(dc, intersect(RECT{x, y, x + w, y + h}, clip), pixel_of(dc.bk_color));
    if (is_empty(clip)) return;
    std::uint32_t fg = pixel_of(dc.text_color);
    f->draw(run.text, [&](int i, int j) {
        int tx = x + i, ty = y + j;
        if (tx >= clip.left && tx < clip.right && ty >= clip.top && ty < clip.bottom)
            target->row(ty)[tx] = fg;
    });
    // Underline one pixel below the baseline.
    int from = 0, to = 0;
    if (underline_all) {
        to = w;
    } else if (run.underline >= 0) {
        from = text_width(f, run.text.substr(0, run.underline));
        to = text_width(f, run.text.substr(0, run.underline + 1));
    }
    if (to > from) {
        int uy = y + std::min(f->ascent() + 1, h - 1);
        fill_target(dc, intersect(RECT{x + from, uy, x + to, uy + 1}, clip), fg);
    }
}

std::u16string trim_right(std::u16string s) {
    while (!s.empty() && s.back() == u' ')
        s.pop_back();
    return s;
}

// Splits text into the lines DrawTextW shows.
std::vector<std::u16string> layout_lines(FontFace* f, const std::u16string& text, UINT format,
                                         int width) {
    std::vector<std::u16string> lines;
    bool prefixes = !(format & DT_NOPREFIX);
    if (format & DT_SINGLELINE) {
        std::u16string line;
        for (char16_t c : text)
            if (c != u'\r' && c != u'\n') line += c == u'\t' ? u' ' : c;
        lines.push_back(line);
        return lines;
    }
    std::vector<std::u16string> paragraphs(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            paragraphs.emplace_back();
        } else {
            paragraphs.back() += c == u'\t' ? u' ' : c;
        }
    }
    for (const auto& p : paragraphs) {
        if (!(format & DT_WORDBREAK)) {
            lines.push_back(p);
            continue;
        }
        // Greedy: as many words per line as fit; a word wider than the line stands alone.
        std::u16string current;
        std::size_t i = 0;
        while (i < p.size()) {
            std::size_t end = p.find(u' ', i);
            if (end == std::u16string::npos) end = p.size();
            std::size_t next = p.find_first_not_of(u' ', end);
            if (next == std::u16string::npos) next = p.size();
            std::u16string word = p.substr(i, end - i);
            std::u16string spaces = p.substr(end, next - end);
            std::u16string candidate = current + word;
            if (!trim_right(current).empty() &&
                text_width(f, strip_prefix(candidate, prefixes).text) > width) {
                lines.push_back(trim_right(current));
                current = word + spaces;
            } else {
                current = candidate + spaces;
            }
            i = next;
        }
        lines.push_back(trim_right(current));
    }
    return lines;
}

} // namespace

namespace platform {

HFONT dialog_font(const std::u16string& /*face: every face is DejaVu Sans*/, int point_size) {
    Lock lock(gdi_draw_mutex());
    static auto* fonts = new std::map<int, HFONT>;
    int pt = std::clamp(point_size, 1, 144);
    auto it = fonts->find(pt);
    if (it != fonts->end()) return it->second;
    LOGFONTW lf{};
    lf.lfHeight = -std::max(1, (pt * 9 + 4) / 8);
    lf.lfWeight = FW_NORMAL;
    auto font = make_font(lf);
    if (!font || !font->face) return nullptr;
    font->stock = true;
    HFONT h = static_cast<HFONT>(insert(font));
    (*fonts)[pt] = h;
    return h;
}

SIZE dialog_base_units(const std::u16string& face, int point_size) {
    HFONT h = dialog_font(face, point_size);
    Lock lock(gdi_draw_mutex());
    auto font = lookup_as<Font>(h, Kind::Font);
    if (!font || !font->face) return SIZE{4, 8}; // one unit a pixel, as good as any
    int w = text_width(font->face, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return SIZE{(w / 26 + 1) / 2, font_height(font->face)};
}

} // namespace platform

namespace platform::gdi {

std::shared_ptr<Font> make_font(const LOGFONTW& lf) {
    auto font = std::make_shared<Font>();
    font->logfont = lf;
    font->logfont.lfFaceName[LF_FACESIZE - 1] = 0;
    font->face = font_face(pixel_size_of(lf), lf.lfWeight >= 600);
    font->underline = lf.lfUnderline != 0;
    return font;
}

} // namespace platform::gdi

// CreateFontIndirectW: DejaVu Sans at the asked height and weight; NULL when no font can be
// found.
HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
    if (!lplf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Lock lock(gdi_draw_mutex());
    auto font = make_font(*lplf);
    if (!font->face) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HFONT>(insert(font));
}

// DrawTextW: text laid out in *lprc per the DT_ flags, clipped to it unless DT_NOCLIP. Returns
// the height of the text (from the rectangle's top with DT_VCENTER or DT_BOTTOM), 0 on failure.
int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
    Lock lock(gdi_draw_mutex());
    auto dc = lookup_dc(hdc);
    if (!dc || !lprc || !lpchText) {
        if (dc) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    FontFace* f = dc->font ? dc->font->face : nullptr;
    if (!f) return 0;
    bool prefixes = !(format & DT_NOPREFIX);
    RECT r = *lprc;
    int box_w = r.right - r.left;
    auto lines = layout_lines(f, text_of(lpchText, cchText), format, box_w);
    int line_h = font_height(f);
    int total_h = line_h * static_cast<int>(lines.size());
    std::vector<Shown> shown;
    int widest = 0;
    for (const auto& l : lines) {
        shown.push_back(strip_prefix(l, prefixes));
        widest = std::max(widest, text_width(f, shown.back().text));
    }
    if (format & DT_CALCRECT) {
        lprc->right = lprc->left + widest;
        lprc->bottom = lprc->top + total_h;
        return total_h;
    }
    int y = r.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = r.top + (r.bottom - r.top - total_h) / 2;
        else if (format & DT_BOTTOM)
            y = r.bottom - total_h;
    }
    int result = y - r.top + total_h;
    RECT clip = (format & DT_NOCLIP) ? dc->clip_rect() : to_target(*dc, r);
    for (const auto& s : shown) {
        int w = text_width(f, s.text);
        int x = r.left;
        if (format & DT_CENTER)
            x = r.left + (box_w - w) / 2;
        else if (format & DT_RIGHT)
            x = r.right - w;
        RECT at = to_target(*dc, RECT{x, y, x, y});
        draw_run(*dc, f, at.left, at.top, s, clip, dc->font->underline);
        y += line_h;
    }
    return result;
}

// ExtTextOutW: text with its top-left at (x, y); ETO_OPAQUE fills *lprect with the background
// colour first, ETO_CLIPPED clips to it. Per-character advances (lpDx) are not supported and
// ignored.
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                 const INT* /*lpDx*/) {
    Lock lock(gdi_draw_mutex());
    auto dc = lookup_dc(hdc);
    if (!dc) return FALSE;
    if ((options & (ETO_OPAQUE | ETO_CLIPPED)) && !lprect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (options & ETO_OPAQUE) fill_target(*dc, to_target(*dc, *lprect), pixel_of(dc->bk_color));
    FontFace* f = dc->font ? dc->font->face : nullptr;
    if (!f) return FALSE;
    if (!lpString || c == 0) return TRUE;
    Shown run{std::u16string(lpString, c), -1};
    RECT clip = (options & ETO_CLIPPED) ? to_target(*dc, *lprect) : dc->clip_rect();
    RECT at = to_target(*dc, RECT{x, y, x, y});
    draw_run(*dc, f, at.left, at.top, run, clip, dc->font->underline);
    return TRUE;
}

// GetTextExtentPoint32W: the width and height of a single line of text in the DC's font.
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
    Lock lock(gdi_draw_mutex());
    auto dc = lookup_dc(hdc);
    if (!dc) return FALSE;
    if (!psizl || c < 0 || (c > 0 && !lpString)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FontFace* f = dc->font ? dc->font->face : nullptr;
    if (!f) return FALSE;
    psizl->cx = text_width(f, text_of(lpString, c));
    psizl->cy = font_height(f);
    return TRUE;
}

// GetTextMetricsW: the metrics of the DC's font.
BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
    Lock lock(gdi_draw_mutex());
    auto dc = lookup_dc(hdc);
    if (!dc) return FALSE;
    if (!lptm) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FontFace* f = dc->font ? dc->font->face : nullptr;
    if (!f) return FALSE;
    TEXTMETRICW tm{};
    tm.tmHeight = font_height(f);
    tm.tmAscent = f->ascent();
    tm.tmDescent = tm.tmHeight - tm.tmAscent;
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - pixel_size_of(dc->font->logfont));
    tm.tmExternalLeading = std::max<LONG>(0, f->line_skip() - tm.tmHeight);
    tm.tmAveCharWidth = std::max(1, text_width(f, u"x"));
    int widest = 0;
    for (char16_t ch = 0x20; ch < 0x7F; ++ch)
        widest = std::max(widest, text_width(f, std::u16string(1, ch)));
    tm.tmMaxCharWidth = widest;
    tm.tmWeight = dc->font->logfont.lfWeight ? dc->font->logfont.lfWeight : FW_NORMAL;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = u'?';
    tm.tmBreakChar = u' ';
    tm.tmUnderlined = dc->font->underline ? 1 : 0;
    tm.tmCharSet = DEFAULT_CHARSET;
    *lptm = tm;
    return TRUE;
}
