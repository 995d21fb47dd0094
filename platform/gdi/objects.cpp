// The object table, stock objects, system colours, surfaces and the shared helpers.
#include "gdi/objects.h"
#include "gdi/surface.h"

#include <array>
#include <new>
#include <unordered_map>

namespace platform {

namespace {
// Keeps the table that maps GDI handles to shared objects, builds the stock and system colour
// objects on first use, and supplies the surface and rectangle helpers that drawing relies on. An
// object enters through insert, which gives it a handle. Later calls turn the handle back into the
// object with lookup, or the object into its handle with handle_of. The table functions take no
// lock themselves, so callers must hold gdi_draw_mutex, as the public functions that reach the
// table do here.
constexpr int kMaxSurfaceSide = 16384;
} // namespace

// Recursive, so code already drawing under the lock can call functions such as bitmap_surface that
// take it again.
std::recursive_mutex& gdi_draw_mutex() {
    static std::recursive_mutex m;
    return m;
}

Surface* create_surface(int w, int h, std::uint32_t fill) {
    // At the limit a surface has 16384 x 16384 = 268,435,456 pixels, or 1 GiB, and the pixel count
    // still fits an int.
    if (w <= 0 || h <= 0 || w > kMaxSurfaceSide || h > kMaxSurfaceSide) return nullptr;
    auto* s = new (std::nothrow) Surface;
    if (!s) return nullptr;
    try {
        s->pixels.assign(static_cast<std::size_t>(w) * h, fill);
    } catch (const std::bad_alloc&) {
        delete s;
        return nullptr;
    }
    s->width = w;
    s->height = h;
    // Rows are packed with no padding; stride counts pixels, not bytes.
    s->stride = w;
    return s;
}

void destroy_surface(Surface* surface) {
    delete surface;
}

const Surface* bitmap_surface(HBITMAP bitmap) {
    std::lock_guard lock(gdi_draw_mutex());
    // lookup_as compares the kind before it casts, so an icon's handle gives null here and sets
    // ERROR_INVALID_HANDLE.
    auto b = gdi::lookup_as<gdi::Bitmap>(bitmap, gdi::Kind::Bitmap);
    return b ? b->surface.get() : nullptr;
}

const Surface* icon_surface(HICON icon) {
    std::lock_guard lock(gdi_draw_mutex());
    auto i = gdi::lookup_as<gdi::Icon>(icon, gdi::Kind::Icon);
    return i ? i->surface.get() : nullptr;
}

} // namespace platform

namespace platform::gdi {

namespace {

// Two maps that must change together. The shared_ptr in objects keeps each address in handles from
// being reused by another object while its entry exists.
struct Table {
    std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
    std::unordered_map<const Object*, std::uintptr_t> handles;
    // Handles rise and are never reused; they start above the (HBRUSH)(COLOR_x + 1) values.
    std::uintptr_t next = 0x10000;
};

Table& table() {
    static Table* t = new Table; // lives to the end of the process: no destructor races
    return *t;
}

constexpr int kSysColors = 27;

// Indexed directly by COLOR_x, so the order matters. A missing entry at the end would compile and
// read as 0, which is black.
constexpr std::array<COLORREF, kSysColors> kSysColorValues = {
    RGB(192, 192, 192), // COLOR_SCROLLBAR
    RGB(0, 128, 128),   // COLOR_BACKGROUND
    RGB(0, 0, 128),     // COLOR_ACTIVECAPTION
    RGB(128, 128, 128), // COLOR_INACTIVECAPTION
    RGB(255, 255, 255), // COLOR_MENU
    RGB(255, 255, 255), // COLOR_WINDOW
    RGB(0, 0, 0),       // COLOR_WINDOWFRAME
    RGB(0, 0, 0),       // COLOR_MENUTEXT
    RGB(0, 0, 0),       // COLOR_WINDOWTEXT
    RGB(255, 255, 255), // COLOR_CAPTIONTEXT
    RGB(192, 192, 192), // COLOR_ACTIVEBORDER
    RGB(192, 192, 192), // COLOR_INACTIVEBORDER
    RGB(128, 128, 128), // COLOR_APPWORKSPACE
    RGB(0, 0, 128),     // COLOR_HIGHLIGHT
    RGB(255, 255, 255), // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192), // COLOR_BTNFACE
    RGB(128, 128, 128), // COLOR_BTNSHADOW
    RGB(128, 128, 128), // COLOR_GRAYTEXT
    RGB(0, 0, 0),       // COLOR_BTNTEXT
    RGB(192, 192, 192), // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255), // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),       // COLOR_3DDKSHADOW
    RGB(224, 224, 224), // COLOR_3DLIGHT
    RGB(0, 0, 0),       // COLOR_INFOTEXT
    RGB(255, 255, 225), // COLOR_INFOBK
    RGB(255, 255, 255), // COLOR_STATIC
    RGB(0, 0, 0),       // COLOR_STATICTEXT
};

std::shared_ptr<Brush> solid_brush(COLORREF c, bool hollow = false) {
    auto b = std::make_shared<Brush>();
    b->color = c;
    b->hollow = hollow;
    return b;
}

std::shared_ptr<Pen> pen(int style, COLORREF c) {
    auto p = std::make_shared<Pen>();
    p->style = style;
    p->color = c;
    return p;
}

struct Stock {
    // Indexed by the stock constants. Slots that stock_objects doesn't fill stay null, and
    // GetStockObject returns NULL for them.
    std::array<std::shared_ptr<Object>, DEFAULT_GUI_FONT + 1> objects;
    std::array<std::shared_ptr<Brush>, kSysColors> sys_brushes;
    std::shared_ptr<Bitmap> default_bitmap;
};

Stock& stock_objects() {
    // The initialiser runs once, on the first call. Nothing it calls may come back to
    // stock_objects, because the static is still being initialised.
    static Stock* s = [] {
        auto* st = new Stock;
        st->objects[WHITE_BRUSH] = solid_brush(RGB(255, 255, 255));
        st->objects[LTGRAY_BRUSH] = solid_brush(RGB(192, 192, 192));
        st->objects[GRAY_BRUSH] = solid_brush(RGB(128, 128, 128));
        st->objects[DKGRAY_BRUSH] = solid_brush(RGB(64, 64, 64));
        st->objects[BLACK_BRUSH] = solid_brush(RGB(0, 0, 0));
        st->objects[NULL_BRUSH] = solid_brush(0, true);
        st->objects[WHITE_PEN] = pen(PS_SOLID, RGB(255, 255, 255));
        st->objects[BLACK_PEN] = pen(PS_SOLID, RGB(0, 0, 0));
        st->objects[NULL_PEN] = pen(PS_NULL, 0);
        LOGFONTW lf{};
        lf.lfHeight = -9;
        lf.lfWeight = FW_NORMAL;
        const char16_t face[] = u"System";
        // std::end of the array lies past its terminator, so the zero is copied with the name.
        std::copy(std::begin(face), std::end(face), lf.lfFaceName);
        st->objects[SYSTEM_FONT] = make_font(lf);
        st->objects[DEFAULT_GUI_FONT] = make_font(lf);
        for (int i = 0; i < kSysColors; ++i)
            st->sys_brushes[i] = solid_brush(kSysColorValues[i]);
        st->default_bitmap = make_bitmap(create_surface(1, 1), 1);
        // Flags the object as stock before giving it a handle. Null slots, including an object
        // that could not be made, are skipped.
        auto mark = [](const std::shared_ptr<Object>& o) {
            if (!o) return;
            o->stock = true;
            insert(o);
        };
        for (auto& o : st->objects)
            mark(o);
        for (auto& b : st->sys_brushes)
            mark(b);
        mark(st->default_bitmap);
        return st;
    }();
    return *s;
}

} // namespace

RECT Dc::clip_rect() const {
    // A memory DC ignores its clip field: with a 40 x 30 bitmap selected the result is {0, 0, 40,
    // 30}, and with none it is empty.
    if (!memory) return clip;
    const Surface* s = surface();
    return s ? RECT{0, 0, s->width, s->height} : RECT{0, 0, 0, 0};
}

HGDIOBJ insert(std::shared_ptr<Object> object) {
    Table& t = table();
    std::uintptr_t h = t.next;
    t.next += 4;
    // Must come before the move below, which empties object.
    t.handles[object.get()] = h;
    t.objects.emplace(h, std::move(object));
    return reinterpret_cast<HGDIOBJ>(h);
}

std::shared_ptr<Object> lookup(HGDIOBJ h) {
    Table& t = table();
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == t.objects.end()) return nullptr;
    return it->second;
}

bool erase(HGDIOBJ h) {
    Table& t = table();
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == t.objects.end()) return false;
    // The reverse entry goes first, while the object's address can still be read from it. Other
    // shared_ptr holders, such as a DC, keep the object alive after its handle is gone. Neither
    // stock nor selected is checked here; that is up to the caller.
    t.handles.erase(it->second.get());
    t.objects.erase(it);
    return true;
}

HGDIOBJ handle_of(const Object* object) {
    if (!object) return nullptr;
    Table& t = table();
    auto it = t.handles.find(object);
    return it == t.handles.end() ? nullptr : reinterpret_cast<HGDIOBJ>(it->second);
}

std::shared_ptr<Brush> lookup_brush(HBRUSH h) {
    auto v = reinterpret_cast<std::uintptr_t>(h);
    // Values 1 to 27 are colour indexes plus one, not table handles: 6 gives sys_brushes[5], the
    // COLOR_WINDOW brush. Zero falls through and fails the table lookup.
    if (v >= 1 && v <= kSysColors) return stock_objects().sys_brushes[v - 1];
    return lookup_as<Brush>(h, Kind::Brush);
}

std::shared_ptr<Object> stock(int index) {
    Stock& s = stock_objects();
    if (index < 0 || index >= static_cast<int>(s.objects.size())) return nullptr;
    return s.objects[index];
}

std::shared_ptr<Bitmap> default_bitmap() {
    return stock_objects().default_bitmap;
}

RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Disjoint or merely touching inputs give an inverted or flat rectangle, reset here to zeros:
    // {0, 0, 10, 10} with {20, 0, 30, 10} first gives {20, 0, 10, 10}.
    if (is_empty(r)) r = RECT{0, 0, 0, 0};
    return r;
}

RECT to_target(const Dc& dc, RECT r) {
    // A memory DC's coordinates are already its bitmap's. For a window DC with origin (10, 20),
    // {0, 0, 5, 5} becomes {10, 20, 15, 25}.
    if (dc.memory) return r;
    return RECT{r.left + dc.origin.x, r.top + dc.origin.y, r.right + dc.origin.x,
                r.bottom + dc.origin.y};
}

void fill_target(Dc& dc, RECT r, std::uint32_t pixel) {
    Surface* s = dc.surface();
    if (!s) return;
    // The loops below have no bounds checks and rely on this clip. Right and bottom are exclusive,
    // and an empty result writes nothing.
    r = intersect(r, dc.clip_rect());
    for (int y = r.top; y < r.bottom; ++y) {
        std::uint32_t* p = s->row(y);
        for (int x = r.left; x < r.right; ++x)
            p[x] = pixel;
    }
}

std::shared_ptr<Bitmap> make_bitmap(Surface* surface, int bits_pixel) {
    if (!surface) return nullptr;
    auto b = std::make_shared<Bitmap>();
    // From here the bitmap owns the surface and frees it, so the caller must not destroy it.
    b->surface.reset(surface);
    b->bits_pixel = bits_pixel;
    return b;
}

} // namespace platform::gdi

// GetSysColor: the handheld's default scheme.
DWORD GetSysColor(int nIndex) {
    // The 0 returned for a bad index is also a valid colour, black. No lock is needed, as the
    // values are constants.
    if (nIndex < 0 || nIndex >= platform::gdi::kSysColors) return 0;
    return platform::gdi::kSysColorValues[nIndex];
}

// GetSysColorBrush: a stock brush; DeleteObject on it does nothing.
HBRUSH GetSysColorBrush(int nIndex) {
    std::lock_guard lock(platform::gdi_draw_mutex());
    if (nIndex < 0 || nIndex >= platform::gdi::kSysColors) return nullptr;
    auto& b = platform::gdi::stock_objects().sys_brushes[nIndex];
    // Returns the brush's table handle, not the COLOR_x + 1 form; lookup_brush accepts both.
    return static_cast<HBRUSH>(platform::gdi::handle_of(b.get()));
}

// GetStockObject: the shared stock objects; NULL for an unknown index.
HGDIOBJ GetStockObject(int i) {
    std::lock_guard lock(platform::gdi_draw_mutex());
    auto o = platform::gdi::stock(i);
    return o ? platform::gdi::handle_of(o.get()) : nullptr;
}
