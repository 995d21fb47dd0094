// artgen: draws the driver's artwork and writes it as the files the resource script embeds.
//
//   artgen OUTDIR    writes OUTDIR/corvane.bmp (240 x 218, 24 bpp), OUTDIR/ball.bmp
//                    (11 x 11, 16 colours) and OUTDIR/corvane.ico (32 x 32 and 16 x 16,
//                    16 colours, with masks)
//   artgen --icons OUTDIR SIZE...
//                    writes OUTDIR/corvane-SIZE.png for each size: the same icon in full
//                    colour with an alpha channel, for the desktop's icon theme (the .ico
//                    stops at 32 px)
//
// The output is deterministic: the same program writes the same bytes. Shapes are signed
// distance fields (negative inside, in pixels), so edges are anti-aliased against their
// background and the lighting follows the outline.

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// Geometry

struct Vec {
    double x, y;
};
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
Vec operator*(Vec a, double s) {
    return {a.x * s, a.y * s};
}
double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}
double length(Vec a) {
    return std::sqrt(dot(a, a));
}

double sd_circle(Vec p, Vec c, double r) {
    return length(p - c) - r;
}

double sd_capsule(Vec p, Vec a, Vec b, double r) {
    Vec pa = p - a, ba = b - a;
    double h = std::clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
    return length(pa - ba * h) - r;
}

double sd_round_box(Vec p, Vec centre, Vec half, double r) {
    Vec q{std::fabs(p.x - centre.x) - half.x + r, std::fabs(p.y - centre.y) - half.y + r};
    Vec outside{std::max(q.x, 0.0), std::max(q.y, 0.0)};
    return length(outside) + std::min(std::max(q.x, q.y), 0.0) - r;
}

// Smooth union and difference: joins without a crease over a width of about k pixels.
double smooth_min(double a, double b, double k) {
    double h = std::clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
    return b + (a - b) * h - k * h * (1.0 - h);
}
double smooth_subtract(double from, double cut, double k) {
    return -smooth_min(-from, cut, k);
}

// How much of a pixel a shape covers, from its distance at the pixel's centre.
double coverage(double d) {
    return std::clamp(0.5 - d, 0.0, 1.0);
}

// ---------------------------------------------------------------------------------------
// Colour and images

struct Colour {
    double r, g, b;
};
Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

const Colour kWhite{255, 255, 255};

struct Canvas {
    int width, height;
    std::vector<Colour> pixels;
    std::vector<double> alpha; // how opaque each pixel is: 1 on an opaque background

    Canvas(int w, int h, Colour fill, double opacity = 1.0)
        : width(w), height(h), pixels(size_t(w) * h, fill), alpha(size_t(w) * h, opacity) {}
    Colour& at(int x, int y) { return pixels[size_t(y) * width + x]; }

    // Blends colour(p) over every pixel by the coverage of the shape sd; a softness above 1
    // spreads the edge over that many pixels (a blurred shadow).
    void fill(const std::function<double(Vec)>& sd,
              const std::function<Colour(Vec, double)>& colour, double opacity = 1.0,
              double softness = 1.0) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                Vec p{x + 0.5, y + 0.5};
                double d = sd(p);
                double a = coverage(d / softness) * opacity;
                if (a > 0) paint(x, y, colour(p, d), a);
            }
    }

    // Paints c over the pixel with coverage a. Over an opaque pixel that is a plain mix; over a
    // transparent one the pixel takes c and becomes as opaque as both together.
    void paint(int x, int y, Colour c, double a) {
        size_t i = size_t(y) * width + x;
        if (alpha[i] >= 1.0) {
            pixels[i] = mix(pixels[i], c, a);
            return;
        }
        double below = alpha[i] * (1.0 - a), out = a + below;
        const Colour& p = pixels[i];
        pixels[i] = {(c.r * a + p.r * below) / out, (c.g * a + p.g * below) / out,
                     (c.b * a + p.b * below) / out};
        alpha[i] = out;
    }
};

// Gradient of a distance field, by central differences: the outward normal of the shape.
Vec normal_of(const std::function<double(Vec)>& sd, Vec p) {
    const double e = 0.5;
    Vec g{sd({p.x + e, p.y}) - sd({p.x - e, p.y}), sd({p.x, p.y + e}) - sd({p.x, p.y - e})};
    double l = length(g);
    return l > 1e-9 ? g * (1.0 / l) : Vec{0, 0};
}

// Light falls from the upper left.
const Vec kLight{-0.6, -0.8};

// ---------------------------------------------------------------------------------------
// A 3 x 5 pixel font for the labels: digits and the letters of the name.

const std::array<const char*, 5>* glyph(char c) {
    static const std::array<const char*, 5> digits[10] = {
        {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"},
        {"###", "..#", "###", "#..", "###"}, {"###", "..#", ".##", "..#", "###"},
        {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
        {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", ".#.", ".#."},
        {"###", "#.#", "###", "#.#", "###"}, {"###", "#.#", "###", "..#", "###"}};
    static const std::array<const char*, 5> C{"###", "#..", "#..", "#..", "###"};
    static const std::array<const char*, 5> O{"###", "#.#", "#.#", "#.#", "###"};
    static const std::array<const char*, 5> R{"##.", "#.#", "##.", "#.#", "#.#"};
    static const std::array<const char*, 5> V{"#.#", "#.#", "#.#", "#.#", ".#."};
    static const std::array<const char*, 5> A{".#.", "#.#", "###", "#.#", "#.#"};
    static const std::array<const char*, 5> N{"##.", "#.#", "#.#", "#.#", "#.#"};
    static const std::array<const char*, 5> E{"###", "#..", "##.", "#..", "###"};
    if (c >= '0' && c <= '9') return &digits[c - '0'];
    switch (c) {
    case 'C':
        return &C;
    case 'O':
        return &O;
    case 'R':
        return &R;
    case 'V':
        return &V;
    case 'A':
        return &A;
    case 'N':
        return &N;
    case 'E':
        return &E;
    default:
        return nullptr;
    }
}

int text_width(const std::string& text, int dot) {
    return text.empty() ? 0 : int(text.size()) * 4 * dot - dot;
}

// Draws text with its centre at (cx, cy), each font pixel dot x dot canvas pixels.
void draw_text(Canvas& canvas, const std::string& text, Vec centre, int dot, Colour colour,
               double opacity = 1.0) {
    int left = int(std::lround(centre.x - text_width(text, dot) / 2.0));
    int top = int(std::lround(centre.y - 5 * dot / 2.0));
    for (size_t i = 0; i < text.size(); ++i) {
        const auto* g = glyph(text[i]);
        if (!g) continue;
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col) {
                if ((*g)[row][col] != '#') continue;
                for (int dy = 0; dy < dot; ++dy)
                    for (int dx = 0; dx < dot; ++dx) {
                        int x = left + int(i) * 4 * dot + col * dot + dx, y = top + row * dot + dy;
                        if (x >= 0 && y >= 0 && x < canvas.width && y < canvas.height)
                            canvas.at(x, y) = mix(canvas.at(x, y), colour, opacity);
                    }
            }
    }
}

// ---------------------------------------------------------------------------------------
// The controller picture

// Top-left corners of the 11 x 11 marks the diagnostic display draws over held buttons, in
// button order; every button is drawn around its mark's centre.
const Vec kMarks[10] = {{113, 147}, {111, 123}, {163, 12}, {71, 12},  {173, 52},
                        {145, 64},  {122, 84},  {182, 81}, {157, 92}, {138, 110}};
Vec mark_centre(int button) {
    return kMarks[button - 1] + Vec{5.5, 5.5};
}

const Vec kStick{58, 96};

double body_sd(Vec p) {
    double d = sd_round_box(p, {120, 95}, {108, 75}, 34);
    double grips = std::min(sd_capsule(p, {52, 122}, {42, 176}, 33),
                            sd_capsule(p, {188, 122}, {198, 176}, 33));
    d = smooth_min(d, grips, 18);
    // The notch in the middle of the top edge, between the shoulder buttons.
    return smooth_subtract(d, sd_circle(p, {122.75, 2}, 25), 5);
}

double shoulder_sd(Vec p, int button) {
    Vec c = mark_centre(button);
    return sd_capsule(p, c - Vec{21, 0}, c + Vec{21, 0}, 8.5);
}

double face_sd(Vec p, int button) {
    return sd_circle(p, mark_centre(button), 10);
}

double small_sd(Vec p, int button) {
    Vec c = mark_centre(button);
    return sd_capsule(p, c - Vec{6, 0}, c + Vec{6, 0}, 7);
}

// A raised part lit from the upper left: lighter towards the light near its rim, darker away.
Colour bevel(Colour base, Vec normal, double d, double width, double strength) {
    double t = std::clamp(1.0 + d / width, 0.0, 1.0); // 1 at the rim, 0 deeper inside
    double facing = dot(normal, kLight);
    return mix(base, facing > 0 ? kWhite : Colour{0, 0, 0}, std::fabs(facing) * t * t * strength);
}

// A shape's shadow: the shape moved by offset and grown by grow pixels, in one colour.
void shadow(Canvas& canvas, const std::function<double(Vec)>& sd, Vec offset, double grow,
            Colour colour, double opacity) {
    canvas.fill([&](Vec p) { return sd(p - offset) - grow; }, [&](Vec, double) { return colour; },
                opacity);
}

// A soft round gloss of the light's colour, strongest at spot.
Colour gloss(Colour c, Vec p, Vec spot, double radius, double strength) {
    Vec h = p - spot;
    return mix(c, kWhite, strength * std::exp(-dot(h, h) / (2 * radius * radius)));
}

// A round glossy button: darker colour, soft shadow below, rim, and a highlight at upper left.
// Its details are sized for a button of the picture's; scale draws them larger or smaller.
void draw_button(Canvas& canvas, const std::function<double(Vec)>& sd, Vec centre, Colour base,
                 const std::string& label, double scale = 1.0) {
    shadow(canvas, sd, Vec{1.2, 2.0} * scale, 0.8 * scale, {40, 44, 56}, 0.45);
    canvas.fill(sd, [&](Vec p, double d) {
        Colour c = bevel(base, normal_of(sd, p), d, 3.5 * scale, 0.55);
        c = gloss(c, p, centre + Vec{-3.5, -4.0} * scale, 3.2 * scale, 0.50);
        if (d > -1.1 * scale) c = mix(c, {22, 24, 32}, 0.75); // rim
        return c;
    });
    if (!label.empty()) draw_text(canvas, label, centre, 1, {222, 226, 236}, 0.9);
}

// The pad's body: lighter at the top, lit along its rim, with a dark outline; the gradient
// runs from y = top to y = bottom.
void draw_body(Canvas& canvas, const std::function<double(Vec)>& body, double top, double bottom,
               double scale = 1.0) {
    const Colour upper{184, 192, 208}, lower{126, 134, 154};
    canvas.fill(body, [&](Vec p, double d) {
        Colour c = mix(upper, lower, std::clamp((p.y - top) / (bottom - top), 0.0, 1.0));
        c = bevel(c, normal_of(body, p), d, 8 * scale, 0.45);
        if (d > -1.4 * scale) c = mix(c, {52, 56, 68}, 0.9); // outline
        return c;
    });
}

// The stick's dark cap, radius 17 * scale, with its shadow, grip ring, gloss and dimple.
void draw_stick_cap(Canvas& canvas, Vec centre, double scale = 1.0) {
    auto cap = [=](Vec p) { return sd_circle(p, centre, 17 * scale); };
    shadow(canvas, cap, Vec{2, 3} * scale, 1 * scale, {50, 54, 66}, 0.5);
    canvas.fill(cap, [&](Vec p, double d) {
        Colour c = bevel({58, 62, 74}, normal_of(cap, p), d, 5 * scale, 0.5);
        double r = length(p - centre);
        if (std::fabs(r - 11.5 * scale) < 0.9 * scale) c = mix(c, {30, 32, 40}, 0.6); // grip ring
        c = gloss(c, p, centre + Vec{-6, -7} * scale, 5.0 * scale, 0.38);
        if (d > -1.2 * scale) c = mix(c, {24, 26, 32}, 0.8);
        return c;
    });
    canvas.fill([=](Vec p) { return sd_circle(p, centre, 4 * scale); },
                [](Vec, double) {
                    return Colour{40, 43, 52};
                },
                0.8); // centre dimple
}

Canvas draw_controller() {
    Canvas canvas(240, 218, kWhite);

    auto body = [](Vec p) { return body_sd(p); };

    // Soft shadow under the whole pad.
    shadow(canvas, body, {0, 3}, -1.0, {206, 208, 214}, 0.8);
    draw_body(canvas, body, 20, 210);

    // A faint seam along the grips.
    canvas.fill([&](Vec p) { return std::fabs(body(p) + 9) - 0.5; },
                [&](Vec, double) {
                    return Colour{112, 120, 138};
                },
                0.35);

    // The name, pressed into the body below the notch.
    draw_text(canvas, "CORVANE", {122, 43}, 2, {236, 240, 248}, 0.5); // lit lower edge
    draw_text(canvas, "CORVANE", {122, 42}, 2, {92, 100, 120}, 0.9);

    // Stick: a recessed well with direction arrows around it, and a dark cap standing in it.
    auto well = [](Vec p) { return sd_circle(p, kStick, 27); };
    canvas.fill(well, [&](Vec p, double d) {
        Colour c{98, 104, 122};
        c = bevel(c, normal_of(well, p) * -1.0, d, 6, 0.5); // lit on the far side: a hollow
        if (d > -1.2) c = mix(c, {52, 56, 68}, 0.8);
        return c;
    });
    for (int i = 0; i < 4; ++i) {
        const Vec dirs[4] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
        Vec dir = dirs[i], side{-dir.y, dir.x};
        Vec tip = kStick + dir * 37, base = kStick + dir * 32;
        auto arrow = [=](Vec p) {
            // A small triangle: inside all three edges.
            Vec pts[3] = {tip, base + side * 4.5, base - side * 4.5};
            double d = -1e9;
            for (int k = 0; k < 3; ++k) {
                Vec a = pts[k], b = pts[(k + 1) % 3], e = b - a;
                Vec n{e.y, -e.x};
                n = n * (1.0 / length(n));
                if (dot(pts[(k + 2) % 3] - a, n) > 0) n = n * -1.0;
                d = std::max(d, dot(p - a, n));
            }
            return d;
        };
        canvas.fill(arrow, [](Vec, double) { return Colour{78, 84, 102}; });
    }
    draw_stick_cap(canvas, kStick);

    // Shoulder buttons stand in front of the top edge, either side of the notch, so that each
    // mark sits wholly on its button.
    const Colour shoulder{70, 76, 94};
    for (int b : {4, 3})
        draw_button(
            canvas, [b](Vec p) { return shoulder_sd(p, b); }, mark_centre(b), shoulder,
            std::to_string(b));

    // Face buttons: two rows of three, rising to the right.
    const Colour face{58, 62, 108};
    for (int b = 5; b <= 10; ++b)
        draw_button(
            canvas, [b](Vec p) { return face_sd(p, b); }, mark_centre(b), face, std::to_string(b));

    // The two small buttons low in the middle.
    const Colour small{66, 70, 82};
    for (int b : {2, 1})
        draw_button(
            canvas, [b](Vec p) { return small_sd(p, b); }, mark_centre(b), small,
            std::to_string(b));
    return canvas;
}

// ---------------------------------------------------------------------------------------
// The pressed-button mark: a green disc on white, row by row.

// Green columns of each row, top row first.
const int kDisc[11][2] = {{4, 6},  {2, 8}, {1, 9}, {1, 9}, {0, 10}, {0, 10},
                          {0, 10}, {1, 9}, {1, 9}, {2, 8}, {4, 6}};

// ---------------------------------------------------------------------------------------
// The 16-colour palette of the small images.

const std::array<std::array<uint8_t, 3>, 16> kPalette = {{{0, 0, 0},
                                                          {128, 0, 0},
                                                          {0, 128, 0},
                                                          {128, 128, 0},
                                                          {0, 0, 128},
                                                          {128, 0, 128},
                                                          {0, 128, 128},
                                                          {192, 192, 192},
                                                          {128, 128, 128},
                                                          {255, 0, 0},
                                                          {0, 255, 0},
                                                          {255, 255, 0},
                                                          {0, 0, 255},
                                                          {255, 0, 255},
                                                          {0, 255, 255},
                                                          {255, 255, 255}}};
enum : uint8_t {
    kBlack = 0,
    kNavy = 4,
    kSilver = 7,
    kGrey = 8,
    kLime = 10,
    kBlue = 12,
    kWhiteIx = 15
};

// ---------------------------------------------------------------------------------------
// File formats (little-endian)

struct Bytes {
    std::vector<uint8_t> data;
    void u8(unsigned v) { data.push_back(uint8_t(v)); }
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void append(const Bytes& other) {
        data.insert(data.end(), other.data.begin(), other.data.end());
    }
};

void info_header(Bytes& out, int width, int height, int bits, uint32_t image_size, int colours) {
    out.u32(40);
    out.u32(uint32_t(width));
    out.u32(uint32_t(height));
    out.u16(1);
    out.u16(unsigned(bits));
    out.u32(0); // no compression
    out.u32(image_size);
    out.u32(2835); // 72 dpi
    out.u32(2835);
    out.u32(uint32_t(colours));
    out.u32(0);
}

void palette(Bytes& out) {
    for (const auto& c : kPalette) {
        out.u8(c[2]);
        out.u8(c[1]);
        out.u8(c[0]);
        out.u8(0);
    }
}

void file_header(Bytes& out, uint32_t file_size, uint32_t pixel_offset) {
    out.u8('B');
    out.u8('M');
    out.u32(file_size);
    out.u32(0);
    out.u32(pixel_offset);
}

uint8_t to_byte(double v) {
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

Bytes bmp24(Canvas& canvas) {
    int stride = (canvas.width * 3 + 3) & ~3;
    uint32_t image_size = uint32_t(stride * canvas.height);
    Bytes out;
    file_header(out, 14 + 40 + image_size, 14 + 40);
    info_header(out, canvas.width, canvas.height, 24, image_size, 0);
    for (int y = canvas.height - 1; y >= 0; --y) {
        for (int x = 0; x < canvas.width; ++x) {
            const Colour& c = canvas.at(x, y);
            out.u8(to_byte(c.b));
            out.u8(to_byte(c.g));
            out.u8(to_byte(c.r));
        }
        for (int pad = canvas.width * 3; pad < stride; ++pad)
            out.u8(0);
    }
    return out;
}

// 4-bit pixel rows, bottom row first, each padded to four bytes.
Bytes rows4(const std::vector<uint8_t>& indices, int width, int height) {
    int stride = ((width + 1) / 2 + 3) & ~3;
    Bytes out;
    for (int y = height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(size_t(stride), 0);
        for (int x = 0; x < width; ++x)
            row[size_t(x / 2)] |= uint8_t(indices[size_t(y) * width + x] << (x % 2 ? 0 : 4));
        out.data.insert(out.data.end(), row.begin(), row.end());
    }
    return out;
}

Bytes bmp4(const std::vector<uint8_t>& indices, int width, int height) {
    Bytes pixels = rows4(indices, width, height);
    uint32_t offset = 14 + 40 + 16 * 4;
    Bytes out;
    file_header(out, offset + uint32_t(pixels.data.size()), offset);
    info_header(out, width, height, 4, uint32_t(pixels.data.size()), 16);
    palette(out);
    out.append(pixels);
    return out;
}

Bytes ball() {
    std::vector<uint8_t> px(11 * 11, kWhiteIx);
    for (int y = 0; y < 11; ++y)
        for (int x = kDisc[y][0]; x <= kDisc[y][1]; ++x)
            px[size_t(y) * 11 + x] = kLime;
    return bmp4(px, 11, 11);
}

// ---------------------------------------------------------------------------------------
// The program icon: the pad in miniature. Its shapes are laid out once, on a 32-unit grid, and
// drawn twice: in the 16 colours with a transparency mask for the .ico, and in full colour
// with an alpha channel for the larger sizes of the desktop's icon theme.

double icon_body_sd(Vec p) {
    double d = sd_round_box(p, {16, 15.5}, {15, 8}, 6);
    d = smooth_min(d, std::min(sd_circle(p, {7.5, 22}, 6.5), sd_circle(p, {24.5, 22}, 6.5)), 2.5);
    return smooth_subtract(d, sd_circle(p, {16, 5}, 4.5), 1.5);
}

double icon_shoulders_sd(Vec p) {
    return std::min(sd_capsule(p, {7, 7.5}, {11, 7.5}, 1.6),
                    sd_capsule(p, {21, 7.5}, {25, 7.5}, 1.6));
}

const Vec kIconStick{9.5, 15};
const double kIconStickRadius = 4.2;

struct IconButton {
    Vec centre;
    uint8_t index; // in the 16 colours
    Colour colour; // in full colour
};
const double kIconButtonRadius = 1.9;
const IconButton kIconButtons[] = {{{20.5, 15.5}, kNavy, {46, 52, 112}},
                                   {{24.5, 11.5}, kNavy, {46, 52, 112}},
                                   {{28.5, 15.5}, kBlue, {56, 96, 206}},
                                   {{24.5, 19.5}, kLime, {70, 176, 82}}};

struct IconImage {
    int size;
    std::vector<uint8_t> indices;
    std::vector<bool> opaque;
};

IconImage draw_icon(int size) {
    // Sampled at the icon's size, one colour a pixel.
    const double s = size / 32.0;
    struct Spot {
        Vec c;
        double r;
        uint8_t colour;
    };
    std::vector<Spot> spots = {{kIconStick, kIconStickRadius, kBlack},
                               {kIconStick - Vec{1, 1}, 1.3, kGrey}}; // the stick's highlight
    for (const IconButton& button : kIconButtons)
        spots.push_back({button.centre, kIconButtonRadius, button.index});
    IconImage icon{size, std::vector<uint8_t>(size_t(size) * size, kBlack),
                   std::vector<bool>(size_t(size) * size, false)};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Vec p{(x + 0.5) / s, (y + 0.5) / s};
            double d = icon_body_sd(p) * s; // in icon pixels
            if (d > 0) continue;
            uint8_t c = d > -1.0 ? kGrey : (p.y < 10 ? kWhiteIx : kSilver);
            for (const Spot& spot : spots)
                if (sd_circle(p, spot.c, spot.r) * s < 0) c = spot.colour;
            icon.indices[size_t(y) * size + x] = c;
            icon.opaque[size_t(y) * size + x] = true;
        }
    // Shoulder buttons on the top edge.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Vec p{(x + 0.5) / s, (y + 0.5) / s};
            if (icon_shoulders_sd(p) * s < 0) {
                icon.indices[size_t(y) * size + x] = kGrey;
                icon.opaque[size_t(y) * size + x] = true;
            }
        }
    return icon;
}

// The icon in full colour on a transparent square, lit and shaded as the picture is: each part
// is the picture's own, scaled to its size here.
Canvas draw_icon_in_colour(int size) {
    const double s = size / 32.0; // pixels a unit
    auto in_pixels = [s](double (*sd)(Vec)) { return [=](Vec p) { return sd(p * (1 / s)) * s; }; };
    Canvas icon(size, size, {0, 0, 0}, 0.0);
    auto body = in_pixels(icon_body_sd);
    icon.fill(
        [&](Vec p) {
            return body(p - Vec{0, 0.5 * s});
        },
        [](Vec, double) {
            return Colour{20, 22, 30};
        },
        0.35, 0.8 * s); // a soft shadow below
    draw_body(icon, body, 7 * s, 28.5 * s, std::max(s / 4, 0.6));
    auto shoulders = in_pixels(icon_shoulders_sd);
    draw_button(icon, shoulders, {16 * s, 7.5 * s}, {70, 76, 94}, "", 1.6 * s / 8.5);
    draw_stick_cap(icon, kIconStick * s, kIconStickRadius * s / 17);
    for (const IconButton& button : kIconButtons) {
        Vec c = button.centre * s;
        draw_button(
            icon, [=](Vec p) { return sd_circle(p, c, kIconButtonRadius * s); }, c, button.colour,
            "", kIconButtonRadius * s / 10);
    }
    return icon;
}

// An icon image as stored in a .ico file: the header with twice the height, the palette,
// the colour rows and the 1-bit AND mask (1 = transparent).
Bytes icon_image(const IconImage& icon) {
    Bytes colour = rows4(icon.indices, icon.size, icon.size);
    int mask_stride = ((icon.size + 7) / 8 + 3) & ~3;
    Bytes mask;
    for (int y = icon.size - 1; y >= 0; --y) {
        std::vector<uint8_t> row(size_t(mask_stride), 0);
        for (int x = 0; x < icon.size; ++x)
            if (!icon.opaque[size_t(y) * icon.size + x])
                row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        mask.data.insert(mask.data.end(), row.begin(), row.end());
    }
    Bytes out;
    info_header(out, icon.size, icon.size * 2, 4, uint32_t(colour.data.size() + mask.data.size()),
                16);
    palette(out);
    out.append(colour);
    out.append(mask);
    return out;
}

Bytes ico(const std::vector<IconImage>& images) {
    std::vector<Bytes> bodies;
    for (const auto& image : images)
        bodies.push_back(icon_image(image));
    Bytes out;
    out.u16(0);
    out.u16(1); // icon
    out.u16(unsigned(images.size()));
    uint32_t offset = 6 + 16 * uint32_t(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        out.u8(unsigned(images[i].size));
        out.u8(unsigned(images[i].size));
        out.u8(16); // colours
        out.u8(0);
        out.u16(1); // planes
        out.u16(4); // bits per pixel
        out.u32(uint32_t(bodies[i].data.size()));
        out.u32(offset);
        offset += uint32_t(bodies[i].data.size());
    }
    for (const auto& body : bodies)
        out.append(body);
    return out;
}

bool write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data.data()),
               std::streamsize(bytes.data.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "artgen: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("wrote %s (%zu bytes)\n", path.c_str(), bytes.data.size());
    return true;
}

// The canvas as an 8-bit RGBA PNG, through libpng.
bool write_png(const std::string& path, const Canvas& canvas) {
    std::vector<uint8_t> rgba;
    rgba.reserve(canvas.pixels.size() * 4);
    for (size_t i = 0; i < canvas.pixels.size(); ++i) {
        const Colour& c = canvas.pixels[i];
        for (double v : {c.r, c.g, c.b, canvas.alpha[i] * 255})
            rgba.push_back(to_byte(v));
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(canvas.width);
    image.height = png_uint_32(canvas.height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    Bytes png;
    bool ok = png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr) != 0;
    if (ok) {
        png.data.resize(size);
        ok = png_image_write_to_memory(&image, png.data.data(), &size, 0, rgba.data(), 0,
                                       nullptr) != 0;
        png.data.resize(size);
    }
    if (!ok) std::fprintf(stderr, "artgen: cannot encode %s: %s\n", path.c_str(), image.message);
    png_image_free(&image);
    return ok && write_file(path, png);
}

int usage() {
    std::fprintf(stderr, "usage: artgen OUTDIR   (writes corvane.bmp, ball.bmp, corvane.ico)\n"
                         "       artgen --icons OUTDIR SIZE...   (writes corvane-SIZE.png)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--icons") == 0) {
        if (argc < 4) return usage();
        const std::string dir = argv[2];
        bool ok = true;
        for (int i = 3; i < argc; ++i) {
            char* end = nullptr;
            long size = std::strtol(argv[i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || size < 16 || size > 1024) {
                std::fprintf(stderr, "artgen: '%s' is not an icon size (16 to 1024)\n", argv[i]);
                return 2;
            }
            ok = write_png(dir + "/corvane-" + argv[i] + ".png", draw_icon_in_colour(int(size))) &&
                 ok;
        }
        return ok ? 0 : 1;
    }
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) return usage();
    const std::string dir = argv[1];
    Canvas picture = draw_controller();
    bool ok = write_file(dir + "/corvane.bmp", bmp24(picture));
    ok = write_file(dir + "/ball.bmp", ball()) && ok;
    ok = write_file(dir + "/corvane.ico", ico({draw_icon(32), draw_icon(16)})) && ok;
    return ok ? 0 : 1;
}
