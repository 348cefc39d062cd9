// Bitmap fonts as the text renderer draws them: the compiled font geometry (glyph
// records, kerning pairs and line metrics in one flat little-endian buffer, layout in
// docs/formats.md) and the font object that holds it with its texture, colour and scale.
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/core/math.h"

#include <cstddef>
#include <cstdint>
#include <list>

namespace mwk::graphics {

class CTexture;

namespace fontgeo {
constexpr std::uint32_t kMagic = 0x02544E46u;  // 'F', 'N', 'T', 2
constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kGlyphSize = 36;
constexpr std::size_t kPairSize = 4;
}  // namespace fontgeo

// One glyph record, decoded.
struct CGlyph {
    std::uint16_t code = 0;
    std::uint8_t advance = 0;
    std::uint8_t topOffset = 0;
    std::int16_t x = 0, y = 0, width = 0, height = 0;
    float tu0 = 0, tv0 = 0, tu1 = 0, tv1 = 0;
    std::uint32_t kernCount = 0;
    std::uint32_t kernOffset = 0;
};

struct CFontMetrics {
    std::int32_t pixelHeight = 0, spaceWidth = 0, lineGap = 0, symbolGap = 0, descent = 0;
    std::int32_t padLeft = 0, padRight = 0, padTop = 0, padBottom = 0;
};

// Read access to a compiled geometry. Only a buffer that passed Check may be wrapped.
class CFontGeometryView {
public:
    CFontGeometryView() = default;
    explicit CFontGeometryView(const void* data) : m_Data(static_cast<const unsigned char*>(data)) {}

    // Magic, total size within `size`, glyph records and every kerning block inside the
    // buffer, codes strictly ascending and pairs in ascending order. False for anything else.
    static bool Check(const void* data, std::size_t size);

    bool IsValid() const { return m_Data != nullptr; }
    std::uint32_t TotalSize() const;
    std::uint32_t GlyphCount() const;
    CFontMetrics Metrics() const;
    CGlyph GlyphAt(std::uint32_t index) const;
    // Binary search over the glyph records.
    bool FindGlyph(std::uint16_t code, CGlyph& out) const;
    // Binary search over the glyph's pairs; 0 when there is none.
    std::int32_t Kerning(const CGlyph& glyph, std::uint16_t previous) const;

private:
    const unsigned char* m_Data = nullptr;
};

class CFont {
public:
    CFont() = default;
    virtual ~CFont() = default;  // frees nothing: the owner of the geometry does
    CFont(const CFont&) = default;
    CFont& operator=(const CFont&) = default;

    // Appends the id of the font's texture image when it has one; 0.
    virtual std::uint32_t GetAssetDependencies(std::list<core::CFixedString<char, 88>>& ids,
                                               const core::CFixedString<char, 88>& filter);

    // Copies the metric fields from the geometry's header.
    void SetGeometry(const unsigned char* geometry, bool owned);
    CFontGeometryView Geometry() const { return CFontGeometryView(m_Geometry); }
    // Frees an owned geometry.
    void FreeGeometry();

    const unsigned char* m_Geometry = nullptr;
    std::uint8_t m_OwnsGeometry = 0;
    core::CFixedString<char, 88> m_Id;
    misc::CColor m_Color{255, 255, 255, 255};
    CTexture* m_Texture = nullptr;
    core::CFixedString<char, 88> m_ImageId;  // the image asset id the texture was asked by
    std::int32_t m_PixelHeight = 0;
    std::int32_t m_SpaceWidth = 0;
    std::int32_t m_LineGap = 0;
    std::int32_t m_SymbolGap = 0;
    std::int32_t m_Descent = 0;
    std::int32_t m_Baseline = 0;
    std::int32_t m_Padding[4] = {0, 0, 0, 0};  // left, right, top, bottom
    misc::CPoint2f m_Scale{0.0f, 0.0f};
};

}  // namespace mwk::graphics
