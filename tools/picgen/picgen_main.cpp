// picgen: writes a PNG of one flat colour with marks, for the sample content.
//
//   picgen --out <file.png> --size <W>x<H> --color <RRGGBB[AA]>
//          [--rect <x>,<y>,<w>,<h>,<RRGGBB[AA]>] ...
//          [--ellipse <x>,<y>,<w>,<h>,<RRGGBB[AA]>] ...
//          [--ring <x>,<y>,<w>,<h>,<thickness>,<RRGGBB[AA]>] ...
//          [--text <x>,<y>,<scale>,<RRGGBB[AA]>,<TEXT>] ...
//
// Marks are painted in the order given (later ones on top), so a picture can carry a frame,
// a bar or a marker that a screenshot check can find. A rectangle, ellipse or ring fills the
// box given; text is drawn with a built-in 5 x 7 block font (letters, digits, "_", "-", "."
// and space; small letters are drawn as capitals), each dot `scale` pixels wide, so that
// placeholder pictures can say what they stand for.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One mark of any kind. The box may start at negative coordinates or reach past the picture, since
// the painting loops in main clip it. For text, w and h stay 0 and the extent follows from the
// string and the dot size. `rgba` holds red in the top byte and alpha in the lowest.
struct Rect {
    enum Kind { kRect, kEllipse, kRing, kText } kind = kRect;
    int x = 0, y = 0, w = 0, h = 0;
    int thickness = 0;  // rings; the dot size of text
    std::uint32_t rgba = 0;
    std::string text;
};

// Rows of 5 dots, the top row first, the leftmost dot in bit 4.
struct Glyph {
    char c;
    std::uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}}, {'C', {14, 17, 16, 16, 16, 17, 14}},
    {'D', {30, 17, 17, 17, 17, 17, 30}}, {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}}, {'I', {14, 4, 4, 4, 4, 4, 14}},
    {'J', {7, 2, 2, 2, 2, 18, 12}},      {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
    {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}},
    {'P', {30, 17, 17, 30, 16, 16, 16}}, {'Q', {14, 17, 17, 17, 21, 18, 13}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},       {'U', {17, 17, 17, 17, 17, 17, 14}},
    {'V', {17, 17, 17, 17, 17, 10, 4}},  {'W', {17, 17, 17, 21, 21, 21, 10}}, {'X', {17, 17, 10, 4, 10, 17, 17}},
    {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'Z', {31, 1, 2, 4, 8, 16, 31}},     {'0', {14, 17, 19, 21, 25, 17, 14}},
    {'1', {4, 12, 4, 4, 4, 4, 14}},      {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {30, 1, 1, 14, 1, 1, 30}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},   {'6', {6, 8, 16, 30, 17, 17, 14}},
    {'7', {31, 1, 2, 4, 8, 8, 8}},       {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'_', {0, 0, 0, 0, 0, 0, 31}},       {'-', {0, 0, 0, 31, 0, 0, 0}},       {'.', {0, 0, 0, 0, 0, 12, 12}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};

// Returns a pointer into the static table, or null for a character without a glyph. ParseText
// refuses such characters, which is why main can use the result without a test.
const Glyph* FindGlyph(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

// The length tells the two forms apart: six digits get an alpha of FF appended, so "FF8000"
// becomes 0xFF8000FF, while eight digits are taken as they stand. `rgba` is left alone on failure.
bool ParseColor(const std::string& text, std::uint32_t& rgba) {
    if (text.size() != 6 && text.size() != 8) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end != '\0') return false;
    rgba = text.size() == 6 ? static_cast<std::uint32_t>((v << 8) | 0xFFu) : static_cast<std::uint32_t>(v);
    return true;
}

// `r.kind` must be set before the call, because it picks the format: a ring has a thickness
// between the box and the colour. A width or height of 0 is accepted and paints nothing.
bool ParseRect(const std::string& text, Rect& r) {
    // Room for the 15 characters that %15s may store plus the terminator. A longer colour is cut
    // to 15 and still fails the length test in ParseColor.
    char color[16] = {};
    if (r.kind == Rect::kRing) {
        if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%d,%15s", &r.x, &r.y, &r.w, &r.h, &r.thickness, color) != 6)
            return false;
        if (r.thickness < 1) return false;
    } else if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%15s", &r.x, &r.y, &r.w, &r.h, color) != 5) {
        return false;
    }
    return r.w >= 0 && r.h >= 0 && r.w <= 8192 && r.h <= 8192 && ParseColor(color, r.rgba);
}

// x,y,scale,colour,text: the text is everything after the fourth comma.
bool ParseText(const std::string& text, Rect& r) {
    std::size_t at = 0;
    std::string parts[4];
    // Each pass takes the text up to the next comma. "10,20,2,FFFFFF,GO 1" gives "10", "20", "2"
    // and "FFFFFF", and leaves `at` on "GO 1".
    for (std::string& part : parts) {
        const std::size_t comma = text.find(',', at);
        if (comma == std::string::npos) return false;
        part = text.substr(at, comma - at);
        at = comma + 1;
    }
    r.kind = Rect::kText;
    r.text = text.substr(at);
    char* end = nullptr;
    r.x = static_cast<int>(std::strtol(parts[0].c_str(), &end, 10));
    if (*end) return false;
    r.y = static_cast<int>(std::strtol(parts[1].c_str(), &end, 10));
    if (*end) return false;
    r.thickness = static_cast<int>(std::strtol(parts[2].c_str(), &end, 10));
    // With a scale and a length of at most 64, a text spans at most 64 * 6 * 64 = 24576 pixels. An
    // empty text passes and paints nothing.
    if (*end || r.thickness < 1 || r.thickness > 64 || r.text.size() > 64) return false;
    // Refused here because the painting loop dereferences the glyph unchecked. A comma has no
    // glyph either, so a text can not contain one.
    for (char c : r.text)
        if (!FindGlyph(c)) return false;
    return ParseColor(parts[3], r.rgba);
}

// Whether (px, py) lies inside the ellipse that fills the box (sampled at the pixel centre).
bool InEllipse(int px, int py, double x, double y, double w, double h) {
    // Keeps the divisions below away from zero. It also covers a ring so thick that its hole has
    // no size left: nothing counts as inside the hole, and the ring becomes a full ellipse.
    if (w <= 0 || h <= 0) return false;
    // Distances from the centre in units of the half axes. For a 4 x 4 box at 0,0, pixel 0 gives
    // (0.5 - 2) / 2 = -0.75 and pixel 3 gives 0.75, so the shape is symmetric. The corner pixel
    // sums to 1.125 and is outside; pixel (1, 0) sums to 0.625 and is inside.
    const double dx = (px + 0.5 - (x + w / 2)) / (w / 2), dy = (py + 0.5 - (y + h / 2)) / (h / 2);
    return dx * dx + dy * dy <= 1.0;
}

// Returns the exit code for a bad command line, so that main can return the call itself; a failed
// write exits with 1 instead.
int Usage() {
    std::fprintf(stderr,
                 "usage: picgen --out F.png --size WxH --color RRGGBB[AA] [--rect x,y,w,h,RRGGBB[AA]]...\n"
                 "              [--ellipse x,y,w,h,RRGGBB[AA]]... [--ring x,y,w,h,thickness,RRGGBB[AA]]...\n"
                 "              [--text x,y,scale,RRGGBB[AA],TEXT]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    int width = 0, height = 0;
    std::uint32_t fill = 0;
    bool haveFill = false;
    std::vector<Rect> rects;
    // Options are read in pairs of name and value. A last option without a value ends the loop
    // unread and is caught by the parity test on `argc` below.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--out") {
            out = v;
        } else if (a == "--size") {
            if (std::sscanf(v.c_str(), "%dx%d", &width, &height) != 2) return Usage();
        } else if (a == "--color") {
            if (!ParseColor(v, fill)) return Usage();
            haveFill = true;
        } else if (a == "--rect" || a == "--ellipse" || a == "--ring") {
            Rect r;
            r.kind = a == "--rect" ? Rect::kRect : a == "--ellipse" ? Rect::kEllipse : Rect::kRing;
            if (!ParseRect(v, r)) return Usage();
            rects.push_back(r);
        } else if (a == "--text") {
            Rect r;
            if (!ParseText(v, r)) return Usage();
            rects.push_back(r);
        } else {
            return Usage();
        }
    }
    // The program name plus whole pairs makes `argc` odd, so an even count means a value is
    // missing. The limit of 8192 per side keeps the pixel buffer at 256 MiB or less.
    if (argc % 2 == 0 || out.empty() || !haveFill || width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return Usage();

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    // Replaces the pixel, alpha included, with no blending: a translucent mark shows no colour
    // from below it. There is no bounds check, so callers must clip first. Shifting fixes the byte
    // order as R, G, B, A on any machine, as PNG_FORMAT_RGBA expects.
    auto put = [&](int x, int y, std::uint32_t rgba) {
        std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        p[0] = static_cast<std::uint8_t>(rgba >> 24);
        p[1] = static_cast<std::uint8_t>(rgba >> 16);
        p[2] = static_cast<std::uint8_t>(rgba >> 8);
        p[3] = static_cast<std::uint8_t>(rgba);
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) put(x, y, fill);
    for (const Rect& r : rects) {
        if (r.kind == Rect::kText) {
            const int s = r.thickness;
            int left = r.x;
            for (char c : r.text) {
                const Glyph* g = FindGlyph(c);
                for (int row = 0; row < 7; ++row)
                    for (int col = 0; col < 5; ++col) {
                        // Column 0 tests 16, the leftmost dot, and column 4 tests 1. Unset dots
                        // are skipped, so what was painted earlier shows between the strokes.
                        if (!(g->rows[row] & (16 >> col))) continue;
                        // A dot covers s x s pixels, cut to the picture: with s = 2, row 1 covers
                        // the lines r.y + 2 and r.y + 3.
                        for (int y = std::max(0, r.y + row * s); y < std::min(height, r.y + (row + 1) * s); ++y)
                            for (int x = std::max(0, left + col * s); x < std::min(width, left + (col + 1) * s); ++x)
                                put(x, y, r.rgba);
                    }
                // Five dots of glyph and one empty column: 12 pixels per character at scale 2.
                left += 6 * s;
            }
            continue;
        }
        for (int y = std::max(0, r.y); y < std::min(height, r.y + r.h); ++y)
            for (int x = std::max(0, r.x); x < std::min(width, r.x + r.w); ++x) {
                if (r.kind != Rect::kRect && !InEllipse(x, y, r.x, r.y, r.w, r.h)) continue;
                // The hole is the ellipse of the box shrunk by the thickness on every side: a box
                // 10 wide with thickness 3 has a hole 4 wide.
                if (r.kind == Rect::kRing && InEllipse(x, y, r.x + r.thickness, r.y + r.thickness,
                                                       r.w - 2.0 * r.thickness, r.h - 2.0 * r.thickness))
                    continue;
                put(x, y, r.rgba);
            }
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    const std::string temp = out + ".tmp";
    // The rename runs only after a complete write, so a failed write leaves an earlier picture at
    // `out` untouched. The row stride of 0 tells libpng that the rows are packed without gaps.
    if (!png_image_write_to_file(&image, temp.c_str(), 0, pixels.data(), 0, nullptr) ||
        std::rename(temp.c_str(), out.c_str()) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "picgen: can not write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
