// The image widget: stretch types, loading, content size, drawing.
#include "engine/gui/imagewidget.h"
#include "engine/gui/widgetfactory.h"
#include "gui_test_kit.h"

#include <gtest/gtest.h>

using namespace mwk::gui;
using gui_test::TestPicture;
using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;
using mwk::graphics::CImage;
using mwk::misc::CRectF;

using gui_test::Element;

namespace {

// Checks where an image widget places its picture for a given widget size, and that the same
// rectangle comes out of loading, cloning and drawing. R flattens that rectangle into x, y, width
// and height, so that a mismatch prints as plain numbers. The rectangle is relative to the widget;
// the render test adds the widget's position and samples pixels on both sides of the edge. Loading
// by id needs the picture registered with the services first, and creation by name needs the
// widget types registered.
std::vector<float> R(const CImageWidget& w) {
    const CRectF& r = w.GetImage().GetRect();
    return {r.x, r.y, r.width, r.height};
}

}  // namespace

TEST(ImageWidget, Stretch) {
    TestPicture wide(100, 50, 0xFFFF0000u), long_(300, 100, 0xFF00FF00u);
    struct Step {
        // The size given to the widget, and the picture's rectangle expected after it. The steps
        // run on one widget, so each starts from what the step before left.
        float w, h;
        std::vector<float> rect;
    };
    struct Case {
        const char* what;
        TestPicture* picture;
        CImageWidget::StretchType type;
        std::vector<float> first;  // right after the type is set on the image-sized widget
        std::vector<Step> steps;
    } cases[] = {
        {"proportional", &wide, CImageWidget::STRETCH_PROPORTIONAL, {0, 0, 100, 50},
         {{200, 200, {0, 50, 200, 100}}, {300, 300, {0, 75, 300, 150}}}},
        {"no", &wide, CImageWidget::STRETCH_NO, {0, 0, 100, 50}, {{200, 200, {50, 75, 100, 50}}}},
        {"only_decrease", &long_, CImageWidget::STRETCH_ONLY_DECREASE, {0, 0, 300, 100},
         {{150, 150, {0, 50, 150, 50}}, {400, 400, {125, 175, 150, 50}}}},
        {"maximum", &wide, CImageWidget::STRETCH_MAXIMUM, {0, 0, 100, 50},
         {{30, 40, {0, 0, 30, 40}}, {0, 10, {0, 0, 100, 10}}}},
    };
    // Proportional takes the smaller ratio: 100 x 50 in 200 x 200 is doubled to 200 x 100 and
    // centred at y = 50. "No" only centres. Only-decrease halves 300 x 100 to fit 150 x 150, and
    // in 400 x 400 keeps that 150 x 50, centred at (125, 175), without growing back. Maximum fills
    // the widget, but a side of zero takes the picture's own length, hence 100 x 10.
    for (const Case& c : cases) {
        // The handle owns the widget; the plain pointer below is only a typed view of it.
        CWidgetRef keep(new CImageWidget(CImage(c.picture->texture.get())));
        auto* w = static_cast<CImageWidget*>(keep.Get());
        // A widget built from an image starts at the picture's pixel size.
        EXPECT_EQ(w->GetSize(), (CWidgetSize{static_cast<float>(c.picture->surface->GetWidth()),
                                             static_cast<float>(c.picture->surface->GetHeight())}))
            << c.what;
        w->SetStretchType(c.type);
        EXPECT_EQ(R(*w), c.first) << c.what;
        for (const Step& s : c.steps) {
            w->SetSize(s.w, s.h);
            EXPECT_EQ(R(*w), s.rect) << c.what << " " << s.w << "x" << s.h;
        }
        CWidgetSize content;
        w->GetContentSize(content);
        // Only this type reports the picture's size as its content; the others leave the content
        // size at its default.
        if (c.type == CImageWidget::STRETCH_NO) {
            EXPECT_EQ(content, (CWidgetSize{100, 50})) << c.what;
        } else {
            EXPECT_EQ(content, CWidgetSize()) << c.what;
        }
        // The object form is disabled; setting the image again restores its pixel size.
        EXPECT_TRUE(w->GetFlags() & WF_DISABLED) << c.what;
    }
}

TEST(ImageWidget, LoadingByIdAndStretchNames) {
    gui_test::PictureServices services;
    TestPicture pic(100, 50, 0xFF0000FFu);
    services.add("pic", pic.texture.get());
    RegisterWidgetTypes();

    CWidgetRef made(CWidgetFactory::Instance()->Create(CFixedString88("image_widget")));
    auto* w = dynamic_cast<CImageWidget*>(made.Get());
    ASSERT_NE(w, nullptr);
    // A widget made by the factory starts enabled, unlike one built from an image.
    EXPECT_FALSE(w->GetFlags() & WF_DISABLED);
    // No size given: the image's; "no" then centres it at that size.
    w->Load(Element("<image_widget image=\"pic\" stretch_type=\"no\"/>"), CSettingsGroupPtr());
    EXPECT_EQ(w->GetSize(), (CWidgetSize{100, 50}));
    EXPECT_EQ(R(*w), (std::vector<float>{0, 0, 100, 50}));
    // Centred without scaling: (200 - 100) / 2 = 50 and (200 - 50) / 2 = 75.
    w->SetSize(200, 200);
    EXPECT_EQ(R(*w), (std::vector<float>{50, 75, 100, 50}));

    // A capital letter, or an unknown name, changes nothing.
    for (const char* type : {"Proportional", "stretch", ""}) {
        CWidgetRef v(new CImageWidget());
        // Set before loading, so that a name wrongly accepted would show as a changed type.
        static_cast<CImageWidget*>(v.Get())->SetStretchType(CImageWidget::STRETCH_NO);
        v->Load(Element(std::string("<i image=\"pic\" width=\"200\" height=\"200\" stretch_type=\"") + type + "\"/>"),
                CSettingsGroupPtr());
        EXPECT_EQ(static_cast<CImageWidget*>(v.Get())->GetStretchType(), CImageWidget::STRETCH_NO) << type;
    }

    std::list<CFixedString88> ids;
    EXPECT_EQ(w->GetAssetDependencies(ids, CFixedString88("x")), mwk::res::kResultOk);

    CWidgetRef copy(static_cast<CWidget*>(w->Clone()));
    auto* c = static_cast<CImageWidget*>(copy.Get());
    EXPECT_EQ(c->GetStretchType(), CImageWidget::STRETCH_NO);
    EXPECT_EQ(R(*c), R(*w));
    // The copy points to the same texture as the original; the picture is not duplicated.
    EXPECT_EQ(c->GetImage().GetTexture(), pic.texture.get());
}

class ImageWidgetRender : public gui_test::GuiRenderTest {};

TEST_F(ImageWidgetRender, DrawsTheImageInItsRectangleAndPrefetches) {
    TestPicture red(4, 4, 0xFFFF0000u);
    CWidgetRef keep(new CImageWidget(CImage(red.texture.get())));
    auto* w = static_cast<CImageWidget*>(keep.Get());
    w->SetStretchType(CImageWidget::STRETCH_PROPORTIONAL);
    w->SetPosXY(10, 10);
    // The smaller ratio is 10 / 4 = 2.5, and the spare 10 pixels of width are split evenly on both
    // sides.
    w->SetSize(20, 10);  // the picture 10 x 10, centred: x 15 to 25
    EXPECT_TRUE(w->PrefetchResources());
    // The texture is there before a frame has been drawn, so it comes from the prefetch and not
    // from rendering.
    EXPECT_NE(red.surface->PeekTexture(), nullptr);
    beginFrame();
    w->RenderWidget(*renderer);
    compat::d3d9::testing::Image frame = endFrame();
    EXPECT_EQ(frame.at(16, 12) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(frame.at(24, 19) & 0xFFFFFF, 0xFF0000u);
    // Columns 13 and 26 lie inside the widget, which spans 10 to 29, but outside the picture: the
    // side strips stay undrawn.
    EXPECT_EQ(frame.at(13, 12) & 0xFFFFFF, 0u);
    EXPECT_EQ(frame.at(26, 12) & 0xFFFFFF, 0u);
}
