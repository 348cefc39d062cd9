// fontmaker: makes a bitmap font from a TrueType font.
//
//   fontmaker --font <file.ttf> --size <pixels> --id <font id> --out <folder>
//             [--image-id <image asset id>] [--profile <name>] [--chars <UTF-8 text>]
//             [--width <texture width>] [--compiled]
//
// Writes into the folder: <image id>.png (white glyphs, coverage in alpha) with its image
// descriptor <image id>.xml, the geometry document <id>_geometry.xml, the font descriptor
// <id>.xml, and with --compiled the compiled geometry _b_<id>_geometry.xml. In a
// collection folder, both ids go into its "collection.xml".
#include "engine/res/fonts.h"
#include "win32/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string font, id, imageId, out, profile = "hd", chars;
    int size = 16;
    int width = 256;
    bool compiled = false;
};

// A glyph's cell in the texture. The width takes in the blank columns left of the ink, and the top
// is the distance from the ascender line down to the first row.
struct Placed {
    char32_t code;
    int x = 0, y = 0, w = 0, h = 0, advance = 0, top = 0;
};

// Needed even for the default characters: codes 33 to 126 include all five that are replaced here.
std::string escape(const std::string& s) {
    std::string o;
    for (char c : s) {
        switch (c) {
        case '&': o += "&amp;"; break;
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        case '"': o += "&quot;"; break;
        case '\'': o += "&apos;"; break;
        default: o += c;
        }
    }
    return o;
}

std::string utf8Of(char32_t c) {
    std::string s;
    compat::AppendUtf8(s, c);
    return s;
}

// The inner block closes the stream before the rename, so buffered bytes reach the temporary file
// before it takes the final name.
bool writeFile(const std::string& path, const void* data, std::size_t size) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Expects one coverage byte per pixel, row after row, w * h in all. Colour is white everywhere, so
// only the alpha channel carries the glyph shapes.
bool writePng(const std::string& path, int w, int h, const std::vector<unsigned char>& alpha) {
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // An error inside a later libpng call jumps back to this setjmp with a non-zero result, so the
    // same branch cleans up after a failed setup and a failed write.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &row[static_cast<std::size_t>(x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = alpha[static_cast<std::size_t>(y) * w + x];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the last buffered bytes, so its result decides, too, whether the file may be
    // renamed.
    bool ok = std::fclose(f) == 0;
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: fontmaker --font <file.ttf> --size <pixels> --id <font id> --out <folder>\n"
                 "                 [--image-id <id>] [--profile <name>] [--chars <text>] [--width <pixels>] "
                 "[--compiled]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        // Handled before a value is fetched, because this switch takes none and would otherwise
        // swallow the next argument.
        if (a == "--compiled") {
            o.compiled = true;
            continue;
        }
        if (!(v = next())) return usage();
        if (a == "--font") o.font = v;
        else if (a == "--size") o.size = std::atoi(v);
        else if (a == "--id") o.id = v;
        else if (a == "--image-id") o.imageId = v;
        else if (a == "--out") o.out = v;
        else if (a == "--profile") o.profile = v;
        else if (a == "--chars") o.chars = v;
        else if (a == "--width") o.width = std::atoi(v);
        else return usage();
    }
    // The lower bounds also catch text that is not a number, for which atoi gives 0.
    if (o.font.empty() || o.id.empty() || o.out.empty() || o.size < 4 || o.size > 200 || o.width < 32 ||
        o.width > 4096)
        return usage();
    if (o.imageId.empty()) o.imageId = o.id + "_texture";

    std::vector<char32_t> codes;
    // The space is not in the default set: it has no ink, and its advance goes into the Space
    // attribute instead of a Char entry.
    if (o.chars.empty()) {
        for (char32_t c = 33; c < 127; ++c) codes.push_back(c);
        for (char32_t c = 0xA1; c <= 0xFF; ++c) codes.push_back(c);
        for (char32_t c = 0x410; c <= 0x44F; ++c) codes.push_back(c);
    } else {
        for (wchar_t c : compat::Utf8ToWide(o.chars)) codes.push_back(static_cast<char32_t>(c));
    }
    // Sorting brings repeated characters together so that unique can drop them; a character given
    // twice in --chars gets a single cell and a single Char entry.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());

    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    // FreeType returns 0 on success, so the chain stops at the first step that fails.
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, o.font.c_str(), 0, &face) ||
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(o.size))) {
        std::fprintf(stderr, "fontmaker: can not open %s\n", o.font.c_str());
        return 1;
    }
    // FreeType metrics are in 64ths of a pixel. The ascender is rounded up and the negative
    // descender down, so the height covers both: 928 (14.5 pixels) gives 15, -208 (-3.25) gives
    // -4, and the height becomes 19.
    const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    const int descender = static_cast<int>(face->size->metrics.descender >> 6);  // negative
    const int lineHeight = static_cast<int>((face->size->metrics.height + 63) >> 6);
    const int pixHeight = ascender - descender;

    // Render and place every glyph in rows, one pixel apart.
    std::vector<Placed> placed;
    std::vector<std::vector<unsigned char>> bitmaps;
    int penX = 1, penY = 1, rowHeight = 0;
    int highest = 0;  // the top of the tallest glyph above the baseline, at most the ascender
    for (char32_t c : codes) {
        // Index 0 means that the font has no glyph for the character; such characters are skipped
        // rather than drawn as the font's placeholder.
        if (c > 0xFFFF || FT_Get_Char_Index(face, c) == 0) continue;
        if (FT_Load_Char(face, c, FT_LOAD_RENDER)) continue;
        FT_GlyphSlot g = face->glyph;
        Placed p;
        p.code = c;
        // Rounded to the nearest pixel: an advance of 486 (about 7.6 pixels) gives 8.
        p.advance = static_cast<int>((g->advance.x + 32) >> 6);
        // A positive left bearing becomes blank columns inside the cell, so the geometry needs no
        // separate left offset: a bearing of 2 and a bitmap 7 wide make a cell 9 wide. A negative
        // bearing counts as 0.
        const int left = std::max(0, static_cast<int>(g->bitmap_left));
        p.w = left + static_cast<int>(g->bitmap.width);
        p.h = static_cast<int>(g->bitmap.rows);
        p.top = std::max(0, ascender - static_cast<int>(g->bitmap_top));
        // A glyph that cannot fit even in an empty row, with a blank column on each side, is left
        // out of both texture and geometry.
        if (p.w > o.width - 2) continue;
        if (p.h > 0) highest = std::max(highest, std::min(ascender, static_cast<int>(g->bitmap_top)));
        // The extra 1 keeps the last column blank. At width 256 with the pen at 247, a cell 8 wide
        // still fits, while one 9 wide would need 257 and starts a new row below the tallest cell
        // of this one.
        if (penX + p.w + 1 > o.width) {
            penX = 1;
            penY += rowHeight + 1;
            rowHeight = 0;
        }
        p.x = penX;
        p.y = penY;
        penX += p.w + 1;
        rowHeight = std::max(rowHeight, p.h);
        std::vector<unsigned char> cell(static_cast<std::size_t>(p.w) * p.h, 0);
        // Source rows are stepped by the bitmap's pitch, which can be larger than its width;
        // target rows are stepped by the cell width and start after the left bearing.
        for (int y = 0; y < p.h; ++y)
            for (unsigned x = 0; x < g->bitmap.width; ++x)
                cell[static_cast<std::size_t>(y) * p.w + left + x] = g->bitmap.buffer[y * g->bitmap.pitch + x];
        // Both lists grow together, so the same index finds a glyph's place and its pixels when
        // the page is filled.
        placed.push_back(p);
        bitmaps.push_back(std::move(cell));
    }
    // As high as the rows need (with the blank row below the last): the device takes any size,
    // and a power of two would leave a third of the sample font's page empty yet held.
    const int height = penY + rowHeight + 1;
    std::vector<unsigned char> alpha(static_cast<std::size_t>(o.width) * height, 0);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placed& p = placed[i];
        for (int y = 0; y < p.h; ++y)
            std::memcpy(&alpha[static_cast<std::size_t>(p.y + y) * o.width + p.x], &bitmaps[i][static_cast<std::size_t>(y) * p.w],
                        static_cast<std::size_t>(p.w));
    }

    // A third of the pixel size stands in when the space cannot be loaded, for example 5 at size
    // 16.
    int space = o.size / 3;
    if (FT_Load_Char(face, U' ', FT_LOAD_DEFAULT) == 0) space = static_cast<int>((face->glyph->advance.x + 32) >> 6);

    // "Baseline" is the blank band above the tallest glyph: the text renderer drops it from a
    // vertically centred first line, so that the band it centres is the one the glyphs stand
    // in. The typographic baseline there would leave only the descent below it to centre, and
    // every centred text would stand in the upper half of its box.
    const int blankTop = ascender - highest;
    std::string geo = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FontGeometry>\n";
    // LineGap is what the font's line height adds to PixHeight: 21 against 19 gives 2. It is held
    // at 0 for fonts whose lines are closer than that.
    geo += "  <Font Version=\"2\" Padding=\"0 0 0 0\" Space=\"" + std::to_string(space) + "\" PixHeight=\"" +
           std::to_string(pixHeight) + "\" Baseline=\"" + std::to_string(blankTop) + "\" SymbolGap=\"0\" LineGap=\"" +
           std::to_string(std::max(0, lineHeight - pixHeight)) + "\"/>\n";
    // The right and bottom edges lie one past the cell: a cell at 10, 1 that is 9 wide and 12 high
    // gives "10 1 19 13".
    for (const Placed& p : placed) {
        geo += "  <Char Code=\"" + escape(utf8Of(p.code)) + "\" Rect=\"" + std::to_string(p.x) + " " +
               std::to_string(p.y) + " " + std::to_string(p.x + p.w) + " " + std::to_string(p.y + p.h) +
               "\" Width=\"" + std::to_string(p.advance) + "\" TopOffset=\"" + std::to_string(p.top) + "\"/>\n";
    }
    if (FT_HAS_KERNING(face)) {
        // Kerning depends on the order of the two characters, so every ordered pair is asked for,
        // a character with itself included. The work grows with the square of the glyph count;
        // pairs whose value is 0 whole pixels are not written.
        for (const Placed& a : placed) {
            for (const Placed& b : placed) {
                FT_Vector k;
                if (FT_Get_Kerning(face, FT_Get_Char_Index(face, a.code), FT_Get_Char_Index(face, b.code),
                                   FT_KERNING_DEFAULT, &k) == 0 &&
                    (k.x >> 6) != 0) {
                    geo += "  <Pair Chars=\"" + escape(utf8Of(a.code) + utf8Of(b.code)) + "\" Value=\"" +
                           std::to_string(k.x >> 6) + "\"/>\n";
                }
            }
        }
    }
    geo += "</FontGeometry>\n";
    // The face can go only now, as the kerning pairs above still read from it.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    const std::string base = o.out + "/";
    const std::string geoName = o.id + "_geometry.xml";
    // The font descriptor refers to the texture by asset id, not by file name. The image
    // descriptor below carries the same id and names the PNG, so the two must stay in step.
    std::string desc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Font id=\"" + escape(o.id) +
                       "\">\n  <profile id=\"" + escape(o.profile) + "\" file=\"" + escape(geoName) +
                       "\" image_asset_id=\"" + escape(o.imageId) + "\" color=\"-1\"/>\n</Font>\n";
    std::string imageDesc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Image id=\"" + escape(o.imageId) +
                            "\">\n  <profile id=\"" + escape(o.profile) + "\" file=\"" + escape(o.imageId + ".png") +
                            "\"/>\n</Image>\n";
    // The first failure stops the chain, but files already written stay. The font descriptor comes
    // last, after the geometry and image that it refers to.
    bool ok = writePng(base + o.imageId + ".png", o.width, height, alpha) &&
              writeFile(base + o.imageId + ".xml", imageDesc.data(), imageDesc.size()) &&
              writeFile(base + geoName, geo.data(), geo.size()) &&
              writeFile(base + o.id + ".xml", desc.data(), desc.size());
    // Compiled from the same text and texture size as the files above, so both forms describe one
    // page. A null result counts as a failure, and the length to write is read from the compiled
    // image itself.
    if (ok && o.compiled) {
        std::unique_ptr<unsigned char[]> compiled(mwk::res::CompileFontGeometrySized(
            mwk::res::CFixedString88(o.id.c_str()), static_cast<std::uint32_t>(o.width),
            static_cast<std::uint32_t>(height), geo.data(), static_cast<std::uint32_t>(geo.size())));
        ok = compiled &&
             writeFile(base + "_b_" + geoName, compiled.get(), mwk::graphics::CFontGeometryView(compiled.get()).TotalSize());
    }
    if (!ok) {
        std::fprintf(stderr, "fontmaker: can not write into %s\n", o.out.c_str());
        return 1;
    }
    std::printf("%zu glyphs, texture %d x %d\n", placed.size(), o.width, height);
    return 0;
}
