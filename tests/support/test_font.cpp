#include "test_font.h"

#include <cstdint>

namespace gfx_test {

namespace {

void Put(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

FixedMetricFont::FixedMetricFont() {
    // The compiled geometry: "FNT" 2, total size, nine header numbers (pixel height, space
    // width, line gap, symbol gap, descent, four paddings), the glyph count, then one
    // 36-byte record per glyph in code order.
    std::vector<std::uint16_t> codes;
    codes.push_back(10);  // a newline glyph of no width
    for (std::uint16_t c = 32; c < 127; ++c) codes.push_back(c);
    m_Geometry.assign(48 + mwk::graphics::fontgeo::kGlyphSize * codes.size(), 0);
    std::copy_n("FNT\x02", 4, m_Geometry.begin());
    Put(m_Geometry, 4, static_cast<std::uint32_t>(m_Geometry.size()), 4);
    const int header[9] = {kLineHeight, kAdvance, 0, 0, 4, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i) Put(m_Geometry, 8 + 4 * i, static_cast<std::uint32_t>(header[i]), 4);
    Put(m_Geometry, 44, static_cast<std::uint32_t>(codes.size()), 4);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::size_t p = 48 + mwk::graphics::fontgeo::kGlyphSize * i;
        Put(m_Geometry, p, codes[i], 2);
        m_Geometry[p + 2] = codes[i] == 10 ? 0 : kAdvance;  // advance
        m_Geometry[p + 3] = 2;                              // top offset
        Put(m_Geometry, p + 8, 8, 2);                       // glyph width
        Put(m_Geometry, p + 10, 14, 2);                     // glyph height
    }
    m_Font.SetGeometry(m_Geometry.data(), false);
    m_Font.m_Scale = mwk::misc::CPoint2f(1, 1);
}

}  // namespace gfx_test
