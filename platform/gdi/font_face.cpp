// Text through FreeType: the face found by fontconfig, glyphs loaded with the mono hinter and
// rendered one bit a pixel, laid out on whole-pixel advances. Crisp at the 9 px the dialogs
// use, where grey levels would only blur the strokes.
#include "gdi/font_face.h"

#include "gdi/font_lookup.h"
#include "kernel/log.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

namespace platform::gdi {

namespace {

constexpr const char* kFamily = "DejaVu Sans";
constexpr const char* kFallbackFamily = "sans-serif";

// 26.6 fixed point to whole pixels, rounded up.
int ceil_px(FT_Pos v) {
    return static_cast<int>(((v + 63) & -64) / 64);
}

FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// A face's file is read with pread as FreeType asks for its parts, not mapped: FreeType keeps
// the tables it needs (character map, glyph locations, metrics, hinting programs) and reads
// each glyph once, and the file's pages never join the process's memory (a mapped face makes
// a few hundred KiB of it resident, most of it glyphs never drawn).
unsigned long read_font_file(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                             unsigned long count) {
    if (count == 0) return offset <= stream->size ? 0 : 1; // a seek: nonzero is an error
    int fd = static_cast<int>(stream->descriptor.value);
    unsigned long done = 0;
    while (done < count) {
        ssize_t n = pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<unsigned long>(n);
    }
    return done;
}

void close_font_file(FT_Stream stream) {
    ::close(static_cast<int>(stream->descriptor.value));
    delete stream;
}

// Opens the face through a stream of its own; FreeType error code otherwise, or -1 when the
// file cannot be opened.
FT_Error open_face(FT_Library lib, const std::string& path, int index, FT_Face* face) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return -1;
    }
    auto* stream = new FT_StreamRec{};
    stream->size = static_cast<unsigned long>(st.st_size);
    stream->descriptor.value = fd;
    stream->read = read_font_file;
    stream->close = close_font_file;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = stream;
    // FreeType closes the stream (close_font_file) when the face goes, or when it fails.
    return FT_Open_Face(lib, &args, index, face);
}

// Says once that text cannot be drawn, and why.
void report_no_font(const std::string& why) {
    static auto* once = new LogOnce(LogLevel::error, 1); // the first reason only
    once->say(std::string("gdi: no font for text (") + kFamily + "): " + why +
              "; text is not drawn");
}

} // namespace

struct FontFace::Impl {
    FT_Face face = nullptr;
};

FontFace::FontFace(Impl* impl, int pixel_size) : impl_(impl), pixel_size_(pixel_size) {
    FT_Face f = impl_->face;
    FT_Fixed scale = f->size->metrics.y_scale;
    ascent_ = ceil_px(FT_MulFix(f->ascender, scale));
    int descent = ceil_px(FT_MulFix(f->descender, scale)); // negative: below the baseline
    height_ = ceil_px(FT_MulFix(f->ascender - f->descender, scale));
    if (height_ < ascent_ - descent) height_ = ascent_ - descent;
    line_skip_ = ceil_px(FT_MulFix(f->height, scale));
}

const Glyph& FontFace::glyph(char32_t c) {
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return it->second;
    Glyph g;
    FT_Face f = impl_->face;
    FT_UInt index = FT_Get_Char_Index(f, c);
    if (FT_Load_Glyph(f, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0 &&
        FT_Render_Glyph(f->glyph, FT_RENDER_MODE_MONO) == 0) {
        FT_GlyphSlot slot = f->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(bm.width);
        g.height = static_cast<int>(bm.rows);
        g.advance = ceil_px(slot->metrics.horiAdvance);
        g.ink.assign(static_cast<std::size_t>(g.width) * g.height, 0);
        for (int y = 0; y < g.height; ++y) {
            const unsigned char* row = bm.buffer + y * bm.pitch;
            for (int x = 0; x < g.width; ++x)
                g.ink[static_cast<std::size_t>(y) * g.width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
        }
    }
    return glyphs_.emplace(c, std::move(g)).first->second;
}

FontFace::Layout FontFace::layout(std::u16string_view text) {
    Layout out;
    int pen = 0;
    bool first = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        const Glyph& g = glyph(c);
        int lo = std::min(pen + g.left, pen),
            hi = std::max(pen + g.left + g.width, pen + g.advance);
        if (first) {
            out.min_x = lo;
            out.max_x = hi;
            first = false;
        } else {
            out.min_x = std::min(out.min_x, lo);
            out.max_x = std::max(out.max_x, hi);
        }
        out.glyphs.emplace_back(&g, pen);
        pen += g.advance;
    }
    return out;
}

int FontFace::width(std::u16string_view text) {
    if (text.empty()) return 0;
    Layout l = layout(text);
    return l.max_x - l.min_x;
}

void FontFace::draw(std::u16string_view text, const std::function<void(int, int)>& plot) {
    Layout l = layout(text);
    for (auto [g, pen] : l.glyphs) {
        int x0 = pen + g->left - l.min_x, y0 = ascent_ - g->top;
        for (int y = 0; y < g->height; ++y)
            for (int x = 0; x < g->width; ++x)
                if (g->ink[static_cast<std::size_t>(y) * g->width + x]) plot(x0 + x, y0 + y);
    }
}

FontFace* font_face(int pixel_size, bool bold) {
    static auto* faces = new std::map<std::pair<int, bool>, FontFace*>;
    static const FontFiles* files = nullptr;
    auto key = std::make_pair(pixel_size, bold);
    if (auto it = faces->find(key); it != faces->end()) return it->second;
    FT_Library lib = library();
    if (!lib) {
        report_no_font("FreeType does not start");
        return (*faces)[key] = nullptr;
    }
    if (!files) files = new FontFiles(find_font_files(kFamily, kFallbackFamily));
    const std::optional<FontFile>& file = bold ? files->bold : files->regular;
    if (!file) {
        report_no_font(files->error.empty() ? "fontconfig finds no face of that weight"
                                            : files->error);
        return (*faces)[key] = nullptr;
    }
    auto impl = std::make_unique<FontFace::Impl>();
    if (open_face(lib, file->path, file->index, &impl->face) != 0) {
        report_no_font("cannot open " + file->path);
        return (*faces)[key] = nullptr;
    }
    if (FT_Set_Pixel_Sizes(impl->face, 0, static_cast<FT_UInt>(pixel_size)) != 0) {
        FT_Done_Face(impl->face);
        report_no_font(file->path + " has no size " + std::to_string(pixel_size));
        return (*faces)[key] = nullptr;
    }
    auto* face = new FontFace(impl.release(), pixel_size);
    return (*faces)[key] = face;
}

} // namespace platform::gdi
