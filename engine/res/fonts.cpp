/*
 * Compiles XML font descriptions into one flat geometry block and keeps the loaded fonts by id.
 * The XML callbacks gather metrics, glyphs and kerning in a GeoState, from which
 * CompileFontGeometrySized writes the block. CFontsFactory::OnNewResource builds a font from such
 * XML, from an already compiled block read in place, or from a copy of another font's geometry;
 * PrepareDataForPackaging turns all three into a compiled block. Geometry is owned either by the
 * font or by a block in m_Blocks, and the release methods free both. The installed image source
 * and the last "Chars" text are shared statics.
 */
#include "engine/res/fonts.h"

#include "engine/core/log.h"
#include "engine/graphics/services.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"
#include "engine/res/resourcemanager.h"
#include "win32/text.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mwk::res {

namespace {

core::CLog* log() { return core::CLog::Instance(); }

// Returned by reference so that SetFontImages can assign through it. The source is not owned here;
// null means that imageOf asks the graphics factory instead.
IFontImages*& images() {
    static IFontImages* current = nullptr;
    return current;
}

CFontsFactory*& instance() {
    static CFontsFactory* factory = nullptr;
    return factory;
}

constexpr std::size_t kMaxValue = 32767;  // longer attribute values are cut

// Parses leading decimal digits and clamps to the int range: "12px" gives 12, "4294967296" gives
// INT_MAX and text without a number gives 0. strtoll itself stops at the long long limits, so
// still longer numbers are clamped too.
std::int32_t strtol32(const std::string& text) {
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<std::int32_t>(v);
}

// The keyword a name stands for: compared without case over the name's own length.
int keyword(std::string_view name, std::initializer_list<const char*> words) {
    int i = 0;
    for (const char* w : words) {
        // A shortened name matches as well, and the first fitting word wins: "Pix" selects
        // "PixHeight", and "S" selects "Space" before "SymbolGap". An empty name selects word 0.
        // The order of a word list is therefore part of the format, and the callers' case numbers
        // depend on it too.
        if (name.size() <= std::strlen(w) && strncasecmp(name.data(), w, name.size()) == 0) return i;
        ++i;
    }
    return -1;
}

std::u16string utf16Of(std::string_view utf8) { return compat::ToUtf16(compat::Utf8ToWide(utf8)); }

// The "Chars" text of the last "Pair"; the next document starts from it.
std::u16string& lastChars() {
    static std::u16string chars;
    return chars;
}

// What the callbacks collect over one document. The enum values are the positions in the word list
// that geoStart and geoEnd pass to keyword. The glyph fields are not reset between "Char"
// elements, so an attribute that one leaves out keeps the value of the element before it.
struct GeoState {
    enum { kChar = 0, kFont = 1, kPair = 2 };
    int element = -1;
    graphics::CFontMetrics m;
    std::int32_t version = 0;
    graphics::CGlyph glyph;
    std::int32_t advance = 0, topOffset = 0, width = 0, height = 0;
    bool hasCode = false;
    // Ordered by code, so the glyph records come out in ascending order.
    std::map<std::uint16_t, graphics::CGlyph> glyphs;
    std::map<std::uint16_t, std::map<std::uint16_t, std::int32_t>> kerning;  // next -> previous -> amount
    // Counts "Chars" texts of two or more units, repeated ones included; together with pairs it
    // sizes the kerning area.
    std::uint32_t charsTexts = 0;
    std::uint32_t pairs = 0;  // more than charsTexts when a "Chars" came with the document before
};

bool geoStart(void* user, core::CXmlParseRecord* records, int depth) {
    auto* s = static_cast<GeoState*>(user);
    s->element = keyword(records[depth].name.View(), {"Char", "Font", "Pair"});
    return true;
}

// The cases are positions in the word list in geoAttribute. Attribute order matters: "PixHeight"
// subtracts the padding read so far and "Baseline" subtracts from that result. Padding "1 2 3 4",
// then PixHeight 30, gives 30 - (2 + 4) = 24, and Baseline 18 then gives a descent of 6.
void fontAttribute(GeoState* s, int key, const std::string& v) {
    switch (key) {
    case 0: {  // Padding: left, top, right, bottom
        // Starting from the stored values keeps a side unchanged when the text has fewer than four
        // numbers. %i also reads 0x as hexadecimal and a leading 0 as octal.
        int l = s->m.padLeft, t = s->m.padTop, r = s->m.padRight, b = s->m.padBottom;
        std::sscanf(v.c_str(), "%i %i %i %i", &l, &t, &r, &b);
        s->m.padLeft = l;
        s->m.padTop = t;
        s->m.padRight = r;
        s->m.padBottom = b;
        break;
    }
    case 1: s->m.spaceWidth = strtol32(v); break;
    case 2:
        // Computed in 64 bits because the sum of two paddings, or the difference, may not fit in
        // 32.
        s->m.pixelHeight = static_cast<std::int32_t>(static_cast<std::int64_t>(strtol32(v)) -
                                                     (static_cast<std::int64_t>(s->m.padTop) + s->m.padBottom));
        break;
    case 3:
        s->m.descent = static_cast<std::int32_t>(static_cast<std::int64_t>(s->m.pixelHeight) - strtol32(v));
        break;
    case 4: s->m.symbolGap = strtol32(v); break;
    case 5: s->m.lineGap = strtol32(v); break;
    // Used by the "Rect" attribute, so it affects only the "Char" elements that come after it.
    case 8: s->version = strtol32(v); break;
    default: break;  // KernPairs, KernData
    }
}

void charAttribute(GeoState* s, int key, const std::string& v) {
    switch (key) {
    case 0: {  // Rect: x1 y1 x2 y2
        short x1 = s->glyph.x, y1 = s->glyph.y, x2 = 0, y2 = 0;
        std::sscanf(v.c_str(), "%hi %hi %hi %hi", &x1, &y1, &x2, &y2);
        s->glyph.x = x1;
        s->glyph.y = y1;
        s->width = x2 - x1;
        // Below version 2 the height gets one more row. "10 20 18 30" gives width 8 and height 10
        // from version 2 on, but height 11 before that.
        s->height = y2 - y1 + (s->version < 2 ? 1 : 0);
        break;
    }
    case 1: {
        double w = std::strtod(v.c_str(), nullptr);
        // The test is negated because comparisons with NaN are false, and converting a double
        // outside the int range is undefined. A valid width loses its fraction: "7.9" becomes 7.
        if (!(w > -2147483648.0 && w < 2147483648.0)) w = 0;  // NaN and out of range
        s->advance = static_cast<std::int32_t>(w);
        break;
    }
    case 2: {
        std::u16string u = utf16Of(v);
        // Only the first UTF-16 unit becomes the code. An empty text leaves the previous code in
        // place.
        if (!u.empty()) {
            s->glyph.code = u[0];
            s->hasCode = true;
        }
        break;
    }
    case 3: s->topOffset = strtol32(v); break;
    default: break;
    }
}

// "Chars" has to come before "Value" in a pair, because a value is stored for the last text seen.
// "AV" with -2 is stored under V, the character being drawn, with A as the one before it.
void pairAttribute(GeoState* s, int key, const std::string& v) {
    if (key == 0) {
        lastChars() = utf16Of(v);
        if (lastChars().size() >= 2) ++s->charsTexts;
    } else if (key == 1) {
        const std::u16string& c = lastChars();
        // emplace keeps the first amount for a repeated pair, and only pairs that are really new
        // are counted.
        if (c.size() >= 2 && s->kerning[c[1]].emplace(c[0], strtol32(v)).second) ++s->pairs;
    }
}

bool geoAttribute(void* user, core::CXmlParseRecord*, int, const core::CStringRef* name, const core::CStringRef* value,
                  bool) {
    auto* s = static_cast<GeoState*>(user);
    // Copied into a string because the number parsers need a terminated text.
    std::string v(value->View().substr(0, kMaxValue));
    std::string_view n = name->View();
    switch (s->element) {
    case GeoState::kFont:
        fontAttribute(s, keyword(n, {"Padding", "Space", "PixHeight", "Baseline", "SymbolGap", "LineGap", "KernPairs",
                                     "KernData", "Version"}),
                      v);
        break;
    case GeoState::kChar: charAttribute(s, keyword(n, {"Rect", "Width", "Code", "TopOffset"}), v); break;
    case GeoState::kPair: pairAttribute(s, keyword(n, {"Chars", "Value"}), v); break;
    default: break;
    }
    return true;
}

bool geoEnd(void* user, core::CXmlParseRecord* records, int depth) {
    auto* s = static_cast<GeoState*>(user);
    // The name is looked up again because s->element holds the element opened last, which is a
    // child's if this one had children.
    if (keyword(records[depth].name.View(), {"Char", "Font", "Pair"}) != GeoState::kChar) return true;
    if (!s->hasCode) return true;  // a first "Char" without "Code" stores nothing
    graphics::CGlyph g = s->glyph;
    // The block has one byte for the advance and one for the top offset, so only the low bits
    // survive: 300 is stored as 44.
    g.advance = static_cast<std::uint8_t>(s->advance & 0xFF);
    g.topOffset = static_cast<std::uint8_t>(s->topOffset & 0xFF);
    g.width = static_cast<std::int16_t>(s->width);
    g.height = static_cast<std::int16_t>(s->height);
    // A later "Char" with the same code replaces the earlier one.
    s->glyphs[g.code] = g;
    return true;
}

void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
// Stores the float's bit pattern low byte first; memcpy reads the bits without breaking the
// aliasing rules.
void putF(unsigned char* p, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put32(p, bits);
}

// The manager releases the block if there is one. Without it only the two heap kinds can be freed,
// each with the delete that matches its allocation. The block is then cleared, so a second call
// finds nothing to free.
void freeBlock(core::CFileData& block) {
    if (CResourceManager* rm = CResourceManager::GetInstance()) {
        rm->FreeFileData(&block);
    } else if (block.kind == core::CFileData::kHeap) {
        ::operator delete(const_cast<void*>(block.data));
    } else if (block.kind == core::CFileData::kHeapArray) {
        delete[] static_cast<const unsigned char*>(block.data);
    }
    block = core::CFileData{};
}

// Frees the record and, with withBlocks, its data. OnNewResource passes false when the font goes
// on reading from the block, so that only the record goes away.
void freeData(CAssetData* data, bool withBlocks) {
    if (!data) return;
    if (CResourceManager* rm = CResourceManager::GetInstance()) {
        rm->FreeAssetData(data, withBlocks);
        return;
    }
    // Without a manager only the program's own allocations can be released here.
    for (std::uint32_t i = 0; withBlocks && i < data->count && i < 2; ++i) {
        const core::CFileData& b = data->blocks[i];
        if (b.kind == core::CFileData::kHeap) ::operator delete(const_cast<void*>(b.data));
        if (b.kind == core::CFileData::kHeapArray) delete[] static_cast<const unsigned char*>(b.data);
    }
    delete data;
}

// The font texture: from the installed source, else from the graphics factory in force.
graphics::CTexture* imageOf(const CFixedString88& id) {
    // An installed source has the last word: when it returns null, the graphics factory is not
    // asked.
    if (images()) return images()->GetImage(id);
    return graphics::GraphicsFactoryServices()->GetImage(id);
}

// Gives a font its own bytes, so that it outlives the release of the font it was copied from. The
// font must have geometry. The caller owns the new[] buffer.
unsigned char* copyGeometry(const graphics::CFont& font) {
    std::uint32_t total = font.Geometry().TotalSize();
    auto* copy = new unsigned char[total];
    std::memcpy(copy, font.m_Geometry, total);
    return copy;
}

// A compiled geometry inside a data item, checked; a new[] copy, or null.
unsigned char* takeCompiled(const core::CFileData& block) {
    // TotalSize is read from the block itself, so Check has to accept the block first.
    if (!block.data || !graphics::CFontGeometryView::Check(block.data, block.size)) return nullptr;
    std::uint32_t total = graphics::CFontGeometryView(block.data).TotalSize();
    auto* copy = new unsigned char[total];
    std::memcpy(copy, block.data, total);
    return copy;
}

}  // namespace

void SetFontImages(IFontImages* i) { images() = i; }
IFontImages* GetFontImages() { return images(); }

// Returns a new[] block that the caller owns, or null when the XML does not parse, the texture
// size is 0 or the block would be too large. The block holds a header, the glyph records and then
// the kerning pairs that those records point to.
unsigned char* CompileFontGeometrySized(const CFixedString88& name, std::uint32_t texWidth, std::uint32_t texHeight,
                                        const char* text, std::uint32_t size) {
    GeoState s;
    if (core::ParseXml(text, size, &s, geoStart, geoAttribute, nullptr, geoEnd, nullptr) != 1) return nullptr;
    if (texWidth == 0 || texHeight == 0) {
        log()->LogMessage("font", 3, "Font '%s' has no texture", name.c_str());
        return nullptr;
    }
    const float w = static_cast<float>(texWidth & 0xFFFF), h = static_cast<float>(texHeight & 0xFFFF);
    for (auto& [code, g] : s.glyphs) {
        // Turns pixel positions into texture fractions. In a texture 256 wide, a glyph at x 64
        // with width 8 runs from 0.25 to 72 / 256 = 0.28125.
        g.tu0 = static_cast<float>(g.x) / w;
        g.tv0 = static_cast<float>(g.y) / h;
        g.tu1 = static_cast<float>(g.x + g.width) / w;
        g.tv1 = static_cast<float>(g.y + g.height) / h;
    }
    // Space and line feed are added after the loop and replace any glyph the document gave for
    // them. The advance of the space comes from the font's "Space" attribute.
    graphics::CGlyph space;
    space.code = 0x20;
    space.advance = static_cast<std::uint8_t>(s.m.spaceWidth & 0xFF);
    s.glyphs[0x20] = space;
    graphics::CGlyph lf;
    lf.code = 0x0A;
    s.glyphs[0x0A] = lf;

    using namespace graphics::fontgeo;
    // The larger of the two counts is reserved, so the pairs written below always fit. Repeated
    // pairs, and pairs whose second character gets no kerning list, leave unused room at the end.
    const std::size_t total = kHeaderSize + kGlyphSize * s.glyphs.size() + kPairSize * std::max(s.charsTexts, s.pairs);
    if (total > 0xFFFFFFFFu) return nullptr;
    // The parentheses zero the buffer: glyphs without kerning keep a count and offset of 0, and
    // pair slots that are not filled stay zero.
    auto* out = new unsigned char[total]();
    put32(out, kMagic);
    put32(out + 4, static_cast<std::uint32_t>(total));
    const std::int32_t header[] = {s.m.pixelHeight, s.m.spaceWidth, s.m.lineGap,  s.m.symbolGap, s.m.descent,
                                   s.m.padLeft,     s.m.padRight,   s.m.padTop, s.m.padBottom};
    // The nine metrics fill bytes 8 to 43 and the glyph count follows at 44, so the order of the
    // array is the stored layout.
    for (std::size_t i = 0; i < 9; ++i) put32(out + 8 + 4 * i, static_cast<std::uint32_t>(header[i]));
    put32(out + 44, static_cast<std::uint32_t>(s.glyphs.size()));
    // Two write positions move through the buffer: record steps over the glyphs, while pairAt runs
    // through the kerning area behind them.
    std::size_t record = kHeaderSize, pairAt = kHeaderSize + kGlyphSize * s.glyphs.size();
    for (const auto& [code, g] : s.glyphs) {
        unsigned char* p = out + record;
        put16(p, g.code);
        p[2] = g.advance;
        p[3] = g.topOffset;
        put16(p + 4, static_cast<std::uint16_t>(g.x));
        put16(p + 6, static_cast<std::uint16_t>(g.y));
        put16(p + 8, static_cast<std::uint16_t>(g.width));
        put16(p + 10, static_cast<std::uint16_t>(g.height));
        putF(p + 12, g.tu0);
        putF(p + 16, g.tv0);
        putF(p + 20, g.tu1);
        putF(p + 24, g.tv1);
        // Space and line feed get no kerning list, even when the document has pairs that end in
        // them.
        auto k = (code == 0x20 || code == 0x0A) ? s.kerning.end() : s.kerning.find(code);
        if (k != s.kerning.end()) {
            put32(p + 28, static_cast<std::uint32_t>(k->second.size()));
            // The offset counts from the start of the block, so the block can be copied or read in
            // place without fixing up pointers.
            put32(p + 32, static_cast<std::uint32_t>(pairAt));
            for (const auto& [previous, amount] : k->second) {
                put16(out + pairAt, previous);
                // Keeps the low 16 bits, so -2 is stored as 0xFFFE.
                put16(out + pairAt + 2, static_cast<std::uint16_t>(amount & 0xFFFF));
                pairAt += kPairSize;
            }
        }
        record += kGlyphSize;
    }
    return out;
}

unsigned char* CompileFontGeometry(const CFixedString88& name, const graphics::CTexture* texture, const char* text,
                                   std::uint32_t size) {
    // The stored size of the texture's surface; a texture without one counts as none.
    const graphics::CSurface* surface = texture ? texture->GetSurface() : nullptr;
    // With a size of 0 the call below logs the missing texture and returns null.
    const std::uint32_t w = surface ? surface->GetWidth() : 0, h = surface ? surface->GetHeight() : 0;
    return CompileFontGeometrySized(name, w, h, text, size);
}

// ---- descriptor ----

CFontAssetDescV2::CFontAssetDescV2(const CFontAssetDescV2& other)
    : CXmlAssetDesc(other), m_ImageId(other.m_ImageId), m_Color(other.m_Color) {
    // Each descriptor deletes its own m_RefFontId, so the copy needs a string of its own.
    if (other.m_RefFontId) m_RefFontId = new CFixedString88(*other.m_RefFontId);
}

CFontAssetDescV2::~CFontAssetDescV2() {
    delete m_RefFontId;
    delete m_TexSize;
}

const void* CFontAssetDescV2::GetObjectSize(std::uint32_t& size) const {
    size = sizeof(*this);
    return this;
}

// Reads three forms. "#255 10 20 30" is alpha, red, green, blue in decimal, "$ff 0a 14 1e" is the
// same colour in hexadecimal, and both keep the start value of a component that is missing. Any
// other text is one number with alpha in the top byte: -16776961 is 0xFF0000FF, opaque blue.
// strtol32 clamps at INT_MAX, so an alpha of 128 or more needs the negative form.
misc::CColor CFontAssetDescV2::ParseColor(const std::string& text, const misc::CColor& start) {
    misc::CColor c = start;
    if (!text.empty() && (text[0] == '#' || text[0] == '$')) {
        short a = c.a, r = c.r, g = c.g, b = c.b;
        if (text[0] == '#') {
            std::sscanf(text.c_str(), "#%hi %hi %hi %hi", &a, &r, &g, &b);
        } else {
            // %hx writes to unsigned shorts, hence the detour through separate variables.
            unsigned short ua = static_cast<unsigned short>(a), ur = static_cast<unsigned short>(r),
                           ug = static_cast<unsigned short>(g), ub = static_cast<unsigned short>(b);
            std::sscanf(text.c_str(), "$%hx %hx %hx %hx", &ua, &ur, &ug, &ub);
            a = static_cast<short>(ua);
            r = static_cast<short>(ur);
            g = static_cast<short>(ug);
            b = static_cast<short>(ub);
        }
        return misc::CColor(r, g, b, a);
    }
    std::uint32_t v = static_cast<std::uint32_t>(strtol32(text));
    return misc::CColor(static_cast<std::int16_t>((v >> 16) & 0xFF), static_cast<std::int16_t>((v >> 8) & 0xFF),
                        static_cast<std::int16_t>(v & 0xFF), static_cast<std::int16_t>(v >> 24));
}

bool CFontAssetDescV2::ReadTypeKeys(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                    const core::CStringRef& value, bool) {
    const std::string_view n = name.View();
    if (n == "file") {
        m_File = core::ToFixedString(value);
    } else if (n == "image_asset_id") {
        m_ImageId = core::ToFixedString(value);
    } else if (n == "marking_asset_id") {
        // The key may be repeated; the last one counts and the earlier string is freed.
        delete m_RefFontId;
        m_RefFontId = new CFixedString88(core::ToFixedString(value));
    } else if (n == "color") {
        m_Color = ParseColor(value.Str(), m_Color);
    } else if (n == "scale") {
        // Zero stands for a missing number, and whatever is not above 0 becomes 1: "2" gives a
        // scale of 2 and 1.
        float x = 0, y = 0;
        std::sscanf(value.Str().c_str(), "%f %f", &x, &y);
        m_Scale[0] = x > 0 ? x : 1.0f;
        m_Scale[1] = y > 0 ? y : 1.0f;
    } else if (n == "tex_width" || n == "tex_height") {
        // Created by whichever of the two keys comes first; the other key then fills the same
        // object.
        if (!m_TexSize) m_TexSize = new TexSize();
        (n == "tex_width" ? m_TexSize->width : m_TexSize->height) = strtol32(value.Str());
    }
    return true;
}

bool CFontAssetDescV2::Equals(const CXmlAssetDesc& other) const {
    const auto* o = dynamic_cast<const CFontAssetDescV2*>(&other);
    if (!o || !(m_Type == other.m_Type)) return false;
    // Packs the colour into one number for comparing; components from 0 to 255 take one byte each.
    auto packed = [](const misc::CColor& c) {
        return static_cast<std::uint32_t>(c.a) << 24 | static_cast<std::uint32_t>(c.r) << 16 |
               static_cast<std::uint32_t>(c.g) << 8 | static_cast<std::uint32_t>(c.b);
    };
    return packed(m_Color) == packed(o->m_Color) && m_ImageId == o->m_ImageId &&
           std::fabs(m_Scale[0] - o->m_Scale[0]) < 1.1920929e-7f && std::fabs(m_Scale[1] - o->m_Scale[1]) < 1.1920929e-7f;
}

// Accepts only an image of exactly kSize bytes. The font's own fields are read into locals and
// checked first, and the members change only after that, so a bad font field leaves them as they
// were.
bool CFontAssetDescV2::ReadImage(const bin::CReader& image) {
    using namespace fontdescimage;
    if (image.Size() != kSize || !CXmlAssetDesc::ReadImage(image)) return false;
    std::string imageId, refId;
    std::uint16_t c[4] = {};
    std::uint32_t sx = 0, sy = 0;
    if (!image.FixedString(kImageId, 88, imageId) || !image.FixedString(kRefFontId, 88, refId)) return false;
    for (int i = 0; i < 4; ++i) {
        if (!image.U16(kColor + 2 * static_cast<std::size_t>(i), c[i])) return false;
    }
    if (!image.U32(kScale, sx) || !image.U32(kScale + 4, sy)) return false;
    float scale[2];
    std::memcpy(&scale[0], &sx, 4);
    std::memcpy(&scale[1], &sy, 4);
    for (float v : scale) {
        // The scale gets the same rule as in ReadTypeKeys, above 0, but a bad value here rejects
        // the image instead of becoming 1.
        if (!std::isfinite(v) || v <= 0) return false;
    }
    m_ImageId = CFixedString88(std::string_view(imageId));
    delete m_RefFontId;
    // An empty record stands for no reference, which is how WriteImage stores a null pointer.
    m_RefFontId = refId.empty() ? nullptr : new CFixedString88(std::string_view(refId));
    m_Color = misc::CColor(static_cast<std::int16_t>(c[0]), static_cast<std::int16_t>(c[1]),
                           static_cast<std::int16_t>(c[2]), static_cast<std::int16_t>(c[3]));
    m_Scale[0] = scale[0];
    m_Scale[1] = scale[1];
    delete m_TexSize;
    m_TexSize = nullptr;
    return true;
}

// The order has to match the offsets ReadImage uses. After the base part come two string records
// of 96 bytes, 8 bytes of colour and 8 of scale, 208 bytes in all. A missing reference is still
// written as an empty record, so the size does not vary.
void CFontAssetDescV2::WriteImage(bin::CWriter& out) const {
    CXmlAssetDesc::WriteImage(out);
    out.FixedString(m_ImageId.View(), 88);
    out.FixedString(m_RefFontId ? m_RefFontId->View() : std::string_view(), 88);
    for (std::int16_t v : {m_Color.r, m_Color.g, m_Color.b, m_Color.a}) out.U16(static_cast<std::uint16_t>(v));
    for (float v : m_Scale) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        out.U32(bits);
    }
}

// ---- factory ----

CFontsFactory* CFontsFactory::CreateInstance() {
    // A second call returns the existing factory; null means that the allocation failed.
    if (!instance()) instance() = new (std::nothrow) CFontsFactory();
    return instance();
}

void CFontsFactory::DestroyInstance() {
    delete instance();
    instance() = nullptr;
}

CFontsFactory* CFontsFactory::GetInstance() { return instance(); }

CFontsFactory::CFontsFactory()
    : CResourceFactory(std::vector<CFixedString88>{CFixedString88("Font"), CFixedString88("Font.2")}) {}

// Kept blocks of other than the heap kinds can be released only through the resource manager, so
// it should still exist at this point.
CFontsFactory::~CFontsFactory() { ReleaseAll(); }

// Returns a pointer into m_Fonts that lasts no longer than the entry. A missing font is loaded on
// demand and looked up again, because a successful load need not have stored this id.
graphics::CFont* CFontsFactory::GetFont(const CFixedString88& id) {
    if (id.IsEmpty()) return nullptr;
    auto it = m_Fonts.find(id);
    if (it == m_Fonts.end()) {
        if (!LoadMissingAsset(id)) return nullptr;
        it = m_Fonts.find(id);
        if (it == m_Fonts.end()) return nullptr;
    }
    return &it->second;
}

// Adds kerning, advance and gap for each character that has a glyph, the gap after the last one
// included. With advances 10 and 12, gap 1 and kerning -2 between them, the sum is 11 + 11 = 22.
std::int32_t CFontsFactory::MeasureTextWidth(const graphics::CFont& font, const std::wstring& text) {
    graphics::CFontGeometryView geo = font.Geometry();
    if (!geo.IsValid()) return 0;
    const std::int32_t gap = geo.Metrics().symbolGap;
    float width = 0;
    std::uint16_t previous = 0;
    for (char16_t c : compat::ToUtf16(text)) {
        graphics::CGlyph g;
        if (geo.FindGlyph(c, g)) {
            width += static_cast<float>(geo.Kerning(g, previous)) + static_cast<float>(g.advance) +
                     static_cast<float>(gap);
        }
        // A character without a glyph adds no width but still counts as the previous one, so no
        // kerning reaches across it.
        previous = c;
    }
    return static_cast<std::int32_t>(width);
}

ResultCode CFontsFactory::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& key) {
    if (key.IsEmpty()) return kResultWrongState;
    graphics::CFont* font = GetFont(key);
    if (!font) return kResultNotFound;
    return font->GetAssetDependencies(ids, CFixedString88());
}

// Looks only at loaded fonts and loads nothing, so OnNewResource can use it to detect duplicates.
bool CFontsFactory::HasResource(const CFixedString88& id) { return m_Fonts.find(id) != m_Fonts.end(); }

CXmlAssetDesc* CFontsFactory::CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                              const CFixedString88&) {
    return new (std::nothrow) CFontAssetDescV2(CFixedString88("Font.2"), id, profile);
}

// Fills font from the font that the descriptor refers to, loading it if needed. On success the
// caller's font holds its own copy of the geometry; on failure font is unchanged.
ResultCode CFontsFactory::resolveReference(const CFontAssetDescV2& desc, graphics::CFont& font) {
    if (!desc.m_RefFontId || desc.m_RefFontId->IsEmpty()) {
        log()->LogMessage("res", 3, "Font '%s' has incomplete declaration.", desc.m_Id.c_str());
        return kResultNotFound;
    }
    const CFixedString88 ref = *desc.m_RefFontId;
    graphics::CFont* referenced = nullptr;
    // A font that is being resolved further up the chain refers back to itself: a cycle.
    if (!m_Loading.count(ref) && !(ref == desc.m_Id)) {
        // The id is marked only while its reference is being fetched. If A refers to B and B back
        // to A, resolving B finds A marked and fails, which makes A fail as well instead of
        // recursing without end.
        m_Loading.insert(desc.m_Id);
        referenced = GetFont(ref);
        m_Loading.erase(desc.m_Id);
    }
    if (!referenced || !referenced->m_Geometry) {
        log()->LogMessage("res", 3, "Specified reference font '%s' does not exists", ref.c_str());
        return kResultNotRegistered;
    }
    font = *referenced;
    // The assignment above also copied the geometry pointer; without a separate copy, both fonts
    // would refer to the same bytes and releasing one would break the other.
    font.m_Geometry = copyGeometry(*referenced);
    font.m_OwnsGeometry = 1;
    return kResultOk;
}

// Takes over desc and data on every path: each return goes through finish, which releases them.
// The caller must not use either afterwards, whatever the result.
ResultCode CFontsFactory::OnNewResource(CXmlAssetDesc* desc, CAssetData* data) {
    bool inPlace = false;
    CFontAssetDescV2* copy = nullptr;
    auto finish = [&](ResultCode r) {
        delete copy;
        ReleaseAssetDesc(desc);
        // The blocks are kept only when the font reads its geometry in place; otherwise they are
        // freed with the record.
        freeData(data, !inPlace);
        return r;
    };
    if (!desc) return finish(kResultNoData);
    if (HasResource(desc->m_Id)) return finish(kResultDuplicate);
    auto* given = dynamic_cast<CFontAssetDescV2*>(desc);
    const bool v2 = desc->m_Type.View() == "Font.2", v1 = desc->m_Type.View() == "Font";
    if (!given || (!v1 && !v2)) {
        log()->LogMessage("res", 3, "CCFontsFactory::OnNewResource called with invalid asset: %s", desc->m_Id.c_str());
        return finish(kResultNotFound);
    }
    const CFontAssetDescV2* d = given;
    if (v1) d = copy = new CFontAssetDescV2(*given);

    graphics::CFont font;
    const bool hasItem = data && data->count > 0;
    // Without a data item the font takes texture, image id and geometry from its reference font.
    if (!hasItem) {
        ResultCode r = resolveReference(*d, font);
        if (r != kResultOk) return finish(r);
    } else {
        graphics::CTexture* texture = imageOf(d->m_ImageId);
        if (!texture) {
            log()->LogMessage("res", 3, "Error loading texture '%s' for font '%s'", d->m_ImageId.c_str(),
                              d->m_Id.c_str());
            return finish(kResultUnknownContainer);
        }
        font.m_Texture = texture;
        font.m_ImageId = d->m_ImageId;
        const core::CFileData& item = data->blocks[0];
        // The file name decides how the item is read: a bindump name means compiled geometry, any
        // other name means XML text.
        if (IsBindumpName(d->m_File)) {
            if (!item.data) {
                log()->LogMessage("res", 3, "Can not use passed data");
                return finish(kResultNoData);
            }
            // Read in place, but only after the layout is checked.
            if (!graphics::CFontGeometryView::Check(item.data, item.size)) {
                log()->LogMessage("res", 3, "Can not parse font geometry");
                return finish(kResultBadData);
            }
            font.SetGeometry(static_cast<const unsigned char*>(item.data), false);
            // From here the block must survive finish. It goes into m_Blocks, so ReleaseResource
            // can free it later; a kView block is not tracked, as it is not this factory's to
            // free.
            inPlace = true;
            if (item.kind != core::CFileData::kView) m_Blocks[d->m_Id] = item;
        } else {
            unsigned char* compiled =
                CompileFontGeometry(d->m_Id, texture, static_cast<const char*>(item.data), item.size);
            if (!compiled) {
                log()->LogMessage("res", 3, "Can not parse font geometry");
                return finish(kResultBadData);
            }
            font.SetGeometry(compiled, true);
        }
    }
    // Set for both branches: a font built from a reference keeps its own id, colour and scale over
    // those just copied.
    font.m_Id = d->m_Id;
    font.m_Color = d->m_Color;
    font.m_Scale = misc::CPoint2f(d->m_Scale[0], d->m_Scale[1]);
    m_Fonts[d->m_Id] = font;
    return finish(kResultOk);
}

// The font goes before its block, because geometry read in place lies inside that block.
ResultCode CFontsFactory::ReleaseResource(const CFixedString88& id) {
    auto it = m_Fonts.find(id);
    if (it == m_Fonts.end()) return kResultNotFound;
    it->second.FreeGeometry();
    m_Fonts.erase(it);
    auto block = m_Blocks.find(id);
    if (block != m_Blocks.end()) {
        freeBlock(block->second);
        m_Blocks.erase(block);
    }
    return kResultOk;
}

ResultCode CFontsFactory::ReleaseAll() {
    for (auto& [id, font] : m_Fonts) font.FreeGeometry();
    m_Fonts.clear();
    for (auto& [id, block] : m_Blocks) freeBlock(block);
    m_Blocks.clear();
    return kResultOk;
}

// Turns the asset into its packaged form, one compiled geometry block, by changing desc and data
// in place. Unlike OnNewResource it does not release them; they stay with the caller on success
// and failure.
ResultCode CFontsFactory::PrepareDataForPackaging(CXmlAssetDesc* desc, CAssetData* data, bool) {
    if (!desc || !data) return kResultWrongState;
    auto* d = dynamic_cast<CFontAssetDescV2*>(desc);
    if (!d || desc->m_Type.View() != "Font.2") {
        log()->LogMessage("res", 3, "Asset '%s' is not valid for fonts factory", desc->m_Id.c_str());
        return kResultNotFound;
    }
    unsigned char* geometry = nullptr;
    if (data->count == 0) {
        graphics::CFont font;
        ResultCode r = resolveReference(*d, font);
        if (r != kResultOk) return r;
        // The buffer is the copy that resolveReference made; it passes to data below, and the
        // local font must not free it.
        geometry = const_cast<unsigned char*>(font.m_Geometry);
        // The packaged font stands alone: the reference is dropped, its image id is taken over and
        // a file name is made from the id, so "title" becomes "title_geometry.xml" before
        // MakeBindumpName.
        delete d->m_RefFontId;
        d->m_RefFontId = nullptr;
        d->m_ImageId = font.m_ImageId;
        d->m_File = d->m_Id;
        d->m_File.AppendCStr("_geometry.xml");
    } else {
        graphics::CTexture* texture = imageOf(d->m_ImageId);
        if (!texture) {
            log()->LogMessage("res", 3, "Error loading texture '%s' for font '%s'", d->m_ImageId.c_str(),
                              d->m_Id.c_str());
            return kResultUnknownContainer;
        }
        core::CFileData& item = data->blocks[0];
        if (IsBindumpName(d->m_File)) {
            geometry = takeCompiled(item);
        } else {
            geometry = CompileFontGeometry(d->m_Id, texture, static_cast<const char*>(item.data), item.size);
        }
        if (!geometry) {
            log()->LogMessage("res", 3, "Can not parse font geometry");
            return kResultBadData;
        }
        // The source blocks are freed only once the new geometry exists, so an error above leaves
        // data and descriptor unchanged. takeCompiled returned a copy, so it does not point into
        // the freed item.
        freeBlock(item);
        if (data->count > 1) freeBlock(data->blocks[1]);
    }
    // The texture size is not part of the descriptor image: WriteImage leaves it out and ReadImage
    // clears it.
    delete d->m_TexSize;
    d->m_TexSize = nullptr;
    data->count = 1;
    // kHeapArray matches the new[] used by copyGeometry, takeCompiled and the compiler, so the
    // block is later freed with delete[].
    data->blocks[0] = {geometry, graphics::CFontGeometryView(geometry).TotalSize(), core::CFileData::kHeapArray};
    data->blocks[1] = core::CFileData{};
    // The name has to mark the data as compiled, since OnNewResource chooses its way of reading by
    // it.
    d->m_File = MakeBindumpName(d->m_File);
    return kResultOk;
}

}  // namespace mwk::res
