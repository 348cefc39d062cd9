// A font with fixed metrics for text measurements that come out as exact integers: every
// printable ASCII character advances 10 units, lines are 20 high with no gap, no kerning,
// no padding, scale 1. It has no texture, so drawing it puts no pixels anywhere.
#pragma once

#include "engine/graphics/font.h"

#include <vector>

namespace gfx_test {

class FixedMetricFont {
public:
    static constexpr int kAdvance = 10;
    static constexpr int kLineHeight = 20;

    FixedMetricFont();
    FixedMetricFont(const FixedMetricFont&) = delete;
    FixedMetricFont& operator=(const FixedMetricFont&) = delete;

    mwk::graphics::CFont* get() { return &m_Font; }
    mwk::graphics::CFont& operator*() { return m_Font; }

private:
    std::vector<unsigned char> m_Geometry;
    mwk::graphics::CFont m_Font;
};

}  // namespace gfx_test
