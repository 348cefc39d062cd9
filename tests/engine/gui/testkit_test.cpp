// The GUI test kit's fixed-metric font measures in whole units, as the label and edit
// tests rely on.
#include "engine/graphics/textrender.h"
#include "test_font.h"

#include <gtest/gtest.h>

TEST(GuiTestKit, FixedMetricFontMeasuresWholeUnits) {
    gfx_test::FixedMetricFont font;
    ASSERT_TRUE(mwk::graphics::CFontGeometryView::Check(font.get()->m_Geometry, 48 + 36 * 96));
    mwk::graphics::CTextRender tr;
    const std::int32_t rect[4] = {0, 0, 1000, 1000};
    struct Case {
        const wchar_t* text;
        std::int32_t w, h;
    } cases[] = {{L"abc", 30, 20}, {L"abc\nde", 30, 40}, {L"a b", 30, 20}, {L"x", 10, 20}};
    for (const Case& c : cases) {
        std::int32_t w = -1, h = -1;
        ASSERT_TRUE(tr.MeasureText(font.get(), c.text, rect, 0x20 | 0x100, 0, w, h));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}
