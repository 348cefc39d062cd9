/*
 * Decodes a compiled font geometry straight from its byte buffer and copies its line metrics into
 * the font object. Check does the full validation once; the lookups after it rely on the sorted
 * order and the bounds it has proved and test little themselves. FindGlyph yields a decoded
 * record, whose kerning count and offset Kerning then uses to search that glyph's pairs.
 */
#include "engine/graphics/font.h"

#include <cstring>

namespace mwk::graphics {

namespace {

// These readers build values byte by byte, so they work at any alignment and give little-endian
// results on every host.
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::int16_t i16(const unsigned char* p) { return static_cast<std::int16_t>(u16(p)); }
std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int32_t i32(const unsigned char* p) { return static_cast<std::int32_t>(u32(p)); }
float f32(const unsigned char* p) {
    std::uint32_t bits = u32(p);
    float f;
    // Copying the bits avoids reading an integer through a float pointer, which the language does
    // not allow.
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

bool CFontGeometryView::Check(const void* data, std::size_t size) {
    using namespace fontgeo;
    const auto* p = static_cast<const unsigned char*>(data);
    if (!p || size < kHeaderSize) return false;
    if (u32(p) != kMagic) return false;
    // The buffer may be longer than the geometry; later bounds are taken from this stored total,
    // not from size.
    const std::uint32_t total = u32(p + 4);
    const std::uint32_t count = u32(p + 44);
    if (total > size || total < kHeaderSize) return false;
    // Dividing instead of multiplying keeps a huge count from overflowing. With a total of 120
    // bytes, (120 - 48) / 36 allows at most 2 glyphs.
    if (count > (total - kHeaderSize) / kGlyphSize) return false;
    const std::size_t glyphsEnd = kHeaderSize + kGlyphSize * count;
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* g = p + kHeaderSize + kGlyphSize * i;
        // FindGlyph's binary search needs strictly ascending codes, so a duplicate is refused as
        // well.
        if (i > 0 && u16(g) <= u16(g - kGlyphSize)) return false;
        const std::uint32_t pairs = u32(g + 28), offset = u32(g + 32);
        if (pairs == 0) continue;
        // The offset counts from the start of the buffer and must lie past the glyph records. It
        // is compared with total first, so total - offset cannot wrap below zero.
        if (offset < glyphsEnd || offset > total || pairs > (total - offset) / kPairSize) return false;
        for (std::uint32_t k = 1; k < pairs; ++k) {
            // Equal neighbours pass here, unlike glyph codes; Kerning then returns whichever of
            // them its search meets first.
            if (u16(p + offset + kPairSize * k) < u16(p + offset + kPairSize * (k - 1))) return false;
        }
    }
    return true;
}

std::uint32_t CFontGeometryView::TotalSize() const { return m_Data ? u32(m_Data + 4) : 0; }
std::uint32_t CFontGeometryView::GlyphCount() const { return m_Data ? u32(m_Data + 44) : 0; }

CFontMetrics CFontGeometryView::Metrics() const {
    CFontMetrics m;
    if (!m_Data) return m;
    m.pixelHeight = i32(m_Data + 8);
    m.spaceWidth = i32(m_Data + 12);
    m.lineGap = i32(m_Data + 16);
    m.symbolGap = i32(m_Data + 20);
    m.descent = i32(m_Data + 24);
    m.padLeft = i32(m_Data + 28);
    m.padRight = i32(m_Data + 32);
    m.padTop = i32(m_Data + 36);
    m.padBottom = i32(m_Data + 40);
    return m;
}

CGlyph CFontGeometryView::GlyphAt(std::uint32_t index) const {
    CGlyph g;
    // An index out of range gives a glyph of zeros, not an error.
    if (!m_Data || index >= GlyphCount()) return g;
    const unsigned char* p = m_Data + fontgeo::kHeaderSize + fontgeo::kGlyphSize * index;
    g.code = u16(p);
    g.advance = p[2];
    g.topOffset = p[3];
    g.x = i16(p + 4);
    g.y = i16(p + 6);
    g.width = i16(p + 8);
    g.height = i16(p + 10);
    g.tu0 = f32(p + 12);
    g.tv0 = f32(p + 16);
    g.tu1 = f32(p + 20);
    g.tv1 = f32(p + 24);
    g.kernCount = u32(p + 28);
    g.kernOffset = u32(p + 32);
    return g;
}

bool CFontGeometryView::FindGlyph(std::uint16_t code, CGlyph& out) const {
    // Without data GlyphCount is 0, so the loop does not run and m_Data is not read. On a miss,
    // out is left untouched.
    std::uint32_t lo = 0, hi = GlyphCount();
    while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        std::uint16_t c = u16(m_Data + fontgeo::kHeaderSize + fontgeo::kGlyphSize * mid);
        if (c == code) {
            out = GlyphAt(mid);
            return true;
        }
        if (c < code) lo = mid + 1;
        else hi = mid;
    }
    return false;
}

// The glyph must come from this same geometry, since its offset is applied to this buffer without
// a check.
std::int32_t CFontGeometryView::Kerning(const CGlyph& glyph, std::uint16_t previous) const {
    if (!m_Data || glyph.kernCount == 0) return 0;
    std::uint32_t lo = 0, hi = glyph.kernCount;
    while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        const unsigned char* p = m_Data + glyph.kernOffset + fontgeo::kPairSize * mid;
        std::uint16_t c = u16(p);
        if (c == previous) return i16(p + 2);
        if (c < previous) lo = mid + 1;
        else hi = mid;
    }
    return 0;
}

std::uint32_t CFont::GetAssetDependencies(std::list<core::CFixedString<char, 88>>& ids,
                                          const core::CFixedString<char, 88>&) {
    if (m_Texture && !m_ImageId.IsEmpty()) ids.push_back(m_ImageId);
    return 0;
}

// Neither frees nor checks the earlier buffer: an owned one has to go through FreeGeometry first.
// A null geometry sets every metric to zero.
void CFont::SetGeometry(const unsigned char* geometry, bool owned) {
    m_Geometry = geometry;
    m_OwnsGeometry = owned ? 1 : 0;
    CFontMetrics m = Geometry().Metrics();
    m_PixelHeight = m.pixelHeight;
    m_SpaceWidth = m.spaceWidth;
    m_LineGap = m.lineGap;
    m_SymbolGap = m.symbolGap;
    m_Descent = m.descent;
    // The subtraction is done in 64 bits so that extreme header values cannot overflow it. A
    // height of 20 with a descent of 5 puts the baseline at 15.
    m_Baseline = static_cast<std::int32_t>(static_cast<std::int64_t>(m.pixelHeight) - m.descent);
    m_Padding[0] = m.padLeft;
    m_Padding[1] = m.padRight;
    m_Padding[2] = m.padTop;
    m_Padding[3] = m.padBottom;
}

// Copies of a font share both the pointer and the owned flag, so only one of them may free the
// buffer. The metric fields keep their values afterwards.
void CFont::FreeGeometry() {
    if (m_OwnsGeometry) delete[] m_Geometry;
    m_Geometry = nullptr;
    m_OwnsGeometry = 0;
}

}  // namespace mwk::graphics
