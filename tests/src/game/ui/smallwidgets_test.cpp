// The game's progress bar (template presets, the upright turn on the CPU renderer) and the
// slider that scrubs a clip loaded through the real clips factory.
#include "src/game/ui/gamewidgets.h"
#include "src/game/ui/gamewindow.h"

#include "engine/core/settings.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/clipwidget.h"
#include "render_test_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class SmallWidgetsTest : public anim_test::ClipFixture {
protected:
    // The element of <progress_widget attributes/>.
    static mwk::core::CSettingsGroupPtr Element(const std::string& attributes) {
        const std::string xml = "<?xml version=\"1.0\"?>\n<progress_widget " + attributes + "/>";
        mwk::core::CSettingsGroupPtr doc = mwk::core::CSettingsGroup::Create();
        EXPECT_TRUE(doc->LoadXmlFromMemory(xml.data(), static_cast<std::uint32_t>(xml.size())));
        return doc->GetFirstChild();
    }
};

TEST_F(SmallWidgetsTest, ProgressTemplateAlwaysSetsTheValueAndReadsVerticalAndHidden) {
    struct Case {
        std::string attributes;
        float before, after;
        bool vertical, hidden;
    };
    const Case cases[] = {
            {"", 0.7f, 0.0f, false, false},                       // no "value": back to 0
            {"value=\"\"", 0.7f, 0.0f, false, false},             // empty: 0
            {"value=\"0.25\" vertical=\"true\"", 0.0f, 0.25f, true, false},
            {"value=\"3\" vertical=\"TRUE\"", 0.0f, 1.0f, false, false},  // clamped; only "true" counts
            {"value=\"most\"", 0.7f, 0.7f, false, false},         // not a number: kept, no throw
            {"hidden=\"true\"", 0.5f, 0.0f, false, true},
            {"hidden=\"yes\"", 0.5f, 0.0f, false, false},
    };
    for (const Case& c : cases) {
        mwk::misc::CRefHandle<game::CProgressWidget> bar(new game::CProgressWidget());
        bar->SetProgress(c.before);
        bar->Load(Element(c.attributes), mwk::core::CSettingsGroupPtr());
        EXPECT_FLOAT_EQ(bar->GetProgress(), c.after) << c.attributes;
        EXPECT_EQ(bar->IsVertical(), c.vertical) << c.attributes;
        EXPECT_EQ((bar->GetFlags() & mwk::gui::WF_HIDDEN) != 0, c.hidden) << c.attributes;
    }
    // "vertical" only changes when present.
    mwk::misc::CRefHandle<game::CProgressWidget> bar(new game::CProgressWidget());
    bar->SetVertical(true);
    bar->Load(Element("value=\"0.5\""), mwk::core::CSettingsGroupPtr());
    EXPECT_TRUE(bar->IsVertical());
}

// Records the renderer's transform when it is drawn.
class CTransformProbe : public mwk::gui::CWidget {
public:
    void Render(mwk::graphics::CRenderer& renderer) override { seen = renderer.GetTransform(); }
    mwk::misc::CMatrix3x3 seen;
};

TEST_F(SmallWidgetsTest, UprightProgressBarIsDrawnTurnedAQuarterAboutItsOrigin) {
    auto probeOf = [&](bool vertical) {
        mwk::misc::CRefHandle<game::CProgressWidget> bar(new game::CProgressWidget());
        bar->SetSize(100, 20);
        bar->SetVertical(vertical);
        mwk::misc::CRefHandle<CTransformProbe> probe(new CTransformProbe());
        probe->SetSize(10, 10);
        bar->AddChild(mwk::gui::CWidgetRef(probe.Get()));
        EXPECT_TRUE(Begin());
        bar->RenderWidget(*r);
        Frame();
        return probe->seen;
    };
    const mwk::misc::CMatrix3x3 flat = probeOf(false);
    const mwk::misc::CMatrix3x3 upright = probeOf(true);
    // In the flat bar's frame, the upright bar's point (x, y) lands at about (y, -x).
    auto d = [](const mwk::misc::CMatrix3x3& m, float x, float y) {
        const mwk::misc::CPoint2f o = m.Transform({0, 0}), p = m.Transform({x, y});
        return mwk::misc::CPoint2f(p.X - o.X, p.Y - o.Y);
    };
    EXPECT_EQ(flat.Transform({0, 0}).X, upright.Transform({0, 0}).X) << "turned about its origin";
    EXPECT_EQ(flat.Transform({0, 0}).Y, upright.Transform({0, 0}).Y);
    for (const mwk::misc::CPoint2f& p : {mwk::misc::CPoint2f(40, 0), mwk::misc::CPoint2f(0, 30), mwk::misc::CPoint2f(12, 7)}) {
        const mwk::misc::CPoint2f turned = d(upright, p.X, p.Y), expected = d(flat, p.Y, -p.X);
        EXPECT_NEAR(turned.X, expected.X, 0.01f) << p.X << "," << p.Y;
        EXPECT_NEAR(turned.Y, expected.Y, 0.01f) << p.X << "," << p.Y;
    }
}

std::string ScrubObject(const std::string& id, int end) {
    return "<image id=\"" + id + "\" i_id=\"green\" vis=\"true\" c=\"-1\" p=\"0 0\" py=\"-4 -4 4 -4 4 4 -4 4\">"
           "<kp t=\"0\" p=\"0 0\" itpl=\"true\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\"/><kp t=\"" +
           std::to_string(end) + "\" p=\"10 0\" c=\"-1\" py=\"-4 -4 4 -4 4 4 -4 4\"/></image>";
}

// The slider's owner: each event with the clip object's time when it came.
struct CSliderOwner : game::CWindow {
    int OnEvent(const char* name, mwk::gui::CBaseWidget*) override {
        events.push_back(name);
        times.push_back(object ? object->Now() : -1);
        return 1;
    }
    std::vector<std::string> events;
    std::vector<int> times;
    mwk::misc::anim::CClipObject* object = nullptr;
};

TEST_F(SmallWidgetsTest, SliderSendsItsValueThenScrubsTheAttachedClip) {
    AddClip("scrub", "w=\"100\" h=\"100\"", ScrubObject("a", 2000));
    mwk::misc::CRefHandle<mwk::gui::CClipWidget> clip(new mwk::gui::CClipWidget());
    ASSERT_TRUE(clip->GetClip().Load(mwk::core::CFixedString88("scrub")));
    mwk::misc::anim::CClipObject* a = clip->GetClip().FindObject("a");
    ASSERT_NE(a, nullptr);
    clip->GetClip().Stop();
    ASSERT_EQ(a->GetState(), mwk::misc::anim::CClipObject::kStopped);

    mwk::misc::CRefHandle<CSliderOwner> owner(new CSliderOwner());
    mwk::misc::CRefHandle<game::CSliderWidget> slider(new game::CSliderWidget());
    owner->AddChild(mwk::gui::CWidgetRef(slider.Get()));

    slider->SetValue(0.5f, true);
    EXPECT_EQ(owner->events, std::vector<std::string>{"value_changed"}) << "without a clip only the event";

    owner->object = a;
    slider->SetClip(clip);
    // Attaching starts the clip and holds it at the value: left running it would move on to its
    // end, and the bar would leave the slider's value behind.
    EXPECT_EQ(a->GetState(), mwk::misc::anim::CClipObject::kPaused) << "attaching starts the clip and holds it";
    EXPECT_EQ(a->Now(), 500) << "and reports the value once";
    ASSERT_EQ(owner->events.size(), 2u);

    slider->SetValue(0.25f, true);
    EXPECT_EQ(a->Now(), 250);
    ASSERT_EQ(owner->times.size(), 3u);
    EXPECT_EQ(owner->times[2], 500) << "the event comes before the clip moves";
    slider->SetValue(0.0019f, true);
    EXPECT_EQ(a->Now(), 1) << "the time is cut, not rounded";
    slider->SetValue(2.5f, true);  // the toolkit keeps the value within 0..1
    EXPECT_EQ(a->Now(), 1000);

    slider->SetClip(game::CSliderWidget::ClipWidgetRef());
    EXPECT_EQ(slider->GetClip(), nullptr);
    slider->SetValue(0.1f, true);
    EXPECT_EQ(a->Now(), 1000) << "a detached clip stays where it was";
    EXPECT_EQ(owner->events.size(), 7u);
}

}  // namespace
