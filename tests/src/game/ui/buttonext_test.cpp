// The game's button: the transform it draws under (read off a child that records the
// renderer's transform on the CPU device), its idle loop and press bounce driven by the
// "app" group's frame time, and the effects read from the game description's "config".
#include "src/game/ui/buttonextwidget.h"

#include "engine/core/gamedescription.h"
#include "engine/core/timesystem.h"
#include "res_test_env.h"
#include "gui_test_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using mwk::core::CTimeSystem;
using mwk::misc::CMatrix3x3;
using mwk::misc::CPoint2f;

namespace {

// Effects are looked up by id: normal_effect, mouse_down_effect and mouse_up_effect each name one
// of these entries. The entry "bad" mixes two unusable values with a good scale_high, so a test
// can show that one bad value does not spoil its neighbours.
const char* const kConfig = R"(<config>
  <tween_effects>
    <effect id="idle" time="1" vertical="4" horizontal="10" delay="0.25"/>
    <effect id="press" delay="0" time="0.2" scale_low="1" scale_high="0.8"/>
    <effect id="bad" delay="0" time="soon" scale_low="1e30" scale_high="0.8"/>
  </tween_effects>
</config>)";

// Records the renderer's transform each time it is drawn.
class MatrixProbe : public mwk::gui::CWidget {
public:
    // The vector is borrowed, not owned, so it must outlive the probe. The fixture's own vector
    // does, because the buttons are locals of the test body and go first.
    explicit MatrixProbe(std::vector<CMatrix3x3>* seen) : m_Seen(seen) {}
    // Stores a copy of the transform in force at the moment the child is drawn, which is the
    // parent's transform with nothing of the probe's own added. It draws nothing.
    void Render(mwk::graphics::CRenderer& renderer) override { m_Seen->push_back(renderer.GetTransform()); }

private:
    std::vector<CMatrix3x3>* m_Seen;
};

using ButtonRef = mwk::misc::CRefHandle<game::CButtonExtWidget>;

// A test builds a button with make(), changes its state with press() or release(), lets time pass
// with frame() and reads the result with drawn(). The configuration must be in place before
// make(), because loading a button looks its effects up there.
class ButtonExtTest : public gui_test::GuiRenderTest {
protected:
    void SetUp() override {
        GuiRenderTest::SetUp();
        auto* description = mwk::core::CGameDescription::GetInstance();
        // The game description is shared by the whole process, so its root is kept here and put
        // back in TearDown. The fresh root holds nothing but kConfig, which keeps other
        // configuration out of the effect lookup.
        m_SavedRoot = description->m_Root;
        description->m_Root = mwk::core::CSettingsGroup::Create();
        description->m_Root->AddChild(gui_test::Group(kConfig));
        CTimeSystem* time = CTimeSystem::Instance();
        app = time->FindGroup("app");
        // The time system outlives a single test, so the group may already exist and is created
        // just when the search fails.
        if (!app) app = time->CreateGroup("app");
    }
    void TearDown() override {
        mwk::core::CGameDescription::GetInstance()->m_Root = m_SavedRoot;
        // Clears the last frame's time, so that a later user of the group does not start with a
        // leftover delta.
        app->m_Delta = 0;
        GuiRenderTest::TearDown();
    }
    // A 100 x 40 button at (0, 0) loaded from the keys, with a probe child at (0, 0).
    ButtonRef make(const std::string& keys) {
        ButtonRef b(new game::CButtonExtWidget());
        b->Load(gui_test::Element("<button_ext_widget width=\"100\" height=\"40\" " + keys + "/>"),
                mwk::core::CSettingsGroupPtr());
        // The expected positions are worked out from this size. Pressed at 0.9, for example, the
        // offset is 100 x (1 - 0.9) / 2 = 5 across and 40 x (1 - 0.9) / 2 = 2 down.
        EXPECT_EQ(b->GetActualSize(), (mwk::gui::CWidgetSize{100, 40}));
        b->AddChild(mwk::gui::CWidgetRef(new MatrixProbe(&seen)));
        return b;
    }
    // One frame of `ms` on "app".
    void frame(mwk::gui::CBaseWidget& w, std::int32_t ms) {
        // The delta is written straight into the group instead of coming from a clock, so a frame
        // lasts exactly the given time: 250 moves a one-second effect on by a quarter.
        app->m_Delta = ms;
        w.Update();
    }
    // The transform the button's content was drawn under.
    CMatrix3x3 drawn(mwk::gui::CBaseWidget& w) {
        // The vector is shared by all the buttons of a test, so older records are dropped first.
        // Exactly one must follow, since the button has one probe and is drawn once.
        seen.clear();
        w.RenderWidget(*renderer);
        EXPECT_EQ(seen.size(), 1u);
        // A failed EXPECT does not stop the function, so the empty case needs its own answer:
        // back() on an empty vector is undefined.
        return seen.empty() ? CMatrix3x3() : seen.back();
    }
    static void press(game::CButtonExtWidget& b) { b.OnMouseDown({5, 5}, 0, 0, 0); }
    // The point lies outside the 100 x 40 button, so the tests also show that a press ends when
    // the mouse is let go elsewhere.
    static void release(game::CButtonExtWidget& b) { b.OnMouseUp({500, 500}, 0, 0, 0); }

    std::vector<CMatrix3x3> seen;
    // Borrowed from the time system; TearDown resets its delta but does not destroy it.
    CTimeSystem::CTimerGroup* app = nullptr;

private:
    mwk::core::CSettingsGroupPtr m_SavedRoot;
};

// Compares where a point lands instead of the matrix entries, so translation, scale and mirroring
// are checked together. The text in what names the case in a failure message.
void ExpectMaps(const CMatrix3x3& m, CPoint2f from, CPoint2f to, const std::string& what) {
    const CPoint2f got = m.Transform(from);
    EXPECT_NEAR(got.X, to.X, 1e-4) << what << " x of (" << from.X << ", " << from.Y << ")";
    EXPECT_NEAR(got.Y, to.Y, 1e-4) << what << " y of (" << from.X << ", " << from.Y << ")";
}

}  // namespace

TEST_F(ButtonExtTest, PressScaleFlipAndScaleComposeTranslationThenScaleThenMirror) {
    // Two opposite corners are enough to fix offset, scale and mirroring on both axes. Scaled to
    // 0.5 at rest, the offset is (25, 10), so (0, 0) lands on (12.5, 5) and (100, 40) on (125 x
    // 0.5, 50 x 0.5) = (62.5, 25).
    struct Case {
        const char* what;
        const char* keys;
        bool pressed;
        CPoint2f topLeft, bottomRight;  // where (0, 0) and (100, 40) are drawn
    } cases[] = {
        {"plain at rest", "press_scale=\"0.9\" scale=\"1\"", false, {0, 0}, {100, 40}},
        // T(5, 2) x S(0.9): 90 x 36, the point moved before it is scaled.
        {"plain pressed", "press_scale=\"0.9\" scale=\"1\"", true, {4.5f, 1.8f}, {94.5f, 37.8f}},
        {"scaled at rest", "scale=\"0.5\"", false, {12.5f, 5}, {62.5f, 25}},
        // s = 0.25: T(37.5, 15) x S(0.25).
        {"scaled pressed", "press_scale=\"0.5\" scale=\"0.5\"", true, {9.375f, 3.75f}, {34.375f, 13.75f}},
        // T(-100, 4) x F: mirrored in place, down by H x (1 - press scale).
        {"flipped at rest", "press_scale=\"0.9\" flip=\"true\"", false, {100, 4}, {0, 44}},
        // T(-105, 4) x S(0.9) x F.
        {"flipped pressed", "press_scale=\"0.9\" flip=\"true\"", true, {94.5f, 3.6f}, {4.5f, 39.6f}},
        {"flip needs exactly true", "flip=\"True\"", false, {0, 0}, {100, 40}},
    };
    for (const Case& c : cases) {
        // Each case gets a new button, so no press or tween carries over from the case before.
        ButtonRef b = make(c.keys);
        if (c.pressed) press(*b);
        EXPECT_EQ(b->GetState(), c.pressed ? mwk::gui::CButtonWidget::STATE_PRESSED
                                           : mwk::gui::CButtonWidget::STATE_NORMAL)
            << c.what;
        frame(*b, 16);
        const CMatrix3x3 m = drawn(*b);
        ExpectMaps(m, {0, 0}, c.topLeft, c.what);
        ExpectMaps(m, {100, 40}, c.bottomRight, c.what);
        if (c.pressed) {
            release(*b);
            frame(*b, 16);
            const float s = b->GetScale();
            // The formula has no mirror term, so flipped buttons are left out. With s = 0.5 it
            // gives (62.5, 25), the same corner as in the case "scaled at rest".
            if (!b->IsFlipped())
                ExpectMaps(drawn(*b), {100, 40}, {(100 + 50 * (1 - s)) * s, (40 + 20 * (1 - s)) * s},
                           std::string(c.what) + " released at the plain scale");
        }
    }
}

TEST_F(ButtonExtTest, NumberKeysThatAreNotNumbersKeepTheirValueAndAreLogged) {
    // The capture must begin before the buttons are loaded, because the messages are written
    // during Load.
    mwk_test::LogCapture log;
    ButtonRef b = make("press_scale=\"small\" scale=\"\"");
    // The unreadable text leaves the default of 1, unlike the empty scale below, which does
    // overwrite the value.
    EXPECT_EQ(b->GetPressScale(), 1.0f);
    EXPECT_EQ(b->GetScale(), 0.0f) << "an empty value is 0";
    EXPECT_TRUE(log.contains("press_scale")) << log.text();

    // A bad number in the configuration gives 0 for that value only.
    ButtonRef c = make("mouse_down_effect=\"bad\"");
    ASSERT_NE(c->GetPressedEffect(), nullptr);
    EXPECT_EQ(c->GetPressedEffect()->time, 0.0f);
    // 1e30 is a valid number, but its size makes it unusable, so it is logged with a different
    // message from the unreadable time.
    EXPECT_EQ(c->GetPressedEffect()->scale_low, 0.0f) << "beyond the layout range";
    EXPECT_EQ(c->GetPressedEffect()->scale_high, 0.8f);
    EXPECT_EQ(log.count("'time' is not a number"), 1) << log.text();
    EXPECT_EQ(log.count("'scale_low' is beyond"), 1) << log.text();
}

TEST_F(ButtonExtTest, PressBounceEndsAtScaleHighAndHoldsItWhilePressed) {
    ButtonRef b = make("press_scale=\"0.5\" mouse_down_effect=\"press\"");
    ASSERT_NE(b->GetPressedEffect(), nullptr);
    EXPECT_EQ(b->GetPressedEffect()->scale_high, 0.8f);
    press(*b);
    // 50 ms is a quarter of the effect's 0.2 s, so the value must lie strictly between scale_low 1
    // and scale_high 0.8.
    frame(*b, 50);
    ASSERT_NE(b->GetPressedTween(), nullptr);
    const float early = b->GetPressedTween()->GetValue();
    EXPECT_LT(early, 1.0f);
    EXPECT_GT(early, 0.8f);
    // The effect draws; the press scale plays no part.
    EXPECT_FLOAT_EQ(drawn(*b).m[0], early);
    // Together with the first frame this makes 4 x 50 = 200 ms, exactly the length of the effect.
    for (int i = 0; i < 3; ++i) frame(*b, 50);
    EXPECT_FLOAT_EQ(b->GetPressedTween()->GetValue(), 0.8f);
    // Runs 500 ms past the end: the finished tween must stay at 0.8 instead of restarting or
    // returning to 1.
    for (int i = 0; i < 5; ++i) frame(*b, 100);
    const CMatrix3x3 held = drawn(*b);
    EXPECT_FLOAT_EQ(held.m[0], 0.8f);
    EXPECT_FLOAT_EQ(held.m[4], 0.8f);
    ExpectMaps(held, {0, 0}, {8, 3.2f}, "held");  // T(10, 4) x S(0.8)

    release(*b);
    frame(*b, 16);
    EXPECT_EQ(b->GetPressedTween(), nullptr) << "released: the bounce is dropped";
    ExpectMaps(drawn(*b), {100, 40}, {100, 40}, "released");
}

TEST_F(ButtonExtTest, PressEffectMissingFromTheConfigurationDrawsThePressedButtonAtScaleZero) {
    ButtonRef b = make("press_scale=\"0.9\" mouse_down_effect=\"no_such_effect\"");
    ASSERT_NE(b->GetPressedEffect(), nullptr);
    // An unknown id still yields an effect object, with its values at zero. It therefore takes the
    // place of press_scale, and the 0.9 is not used as a fallback.
    EXPECT_EQ(b->GetPressedEffect()->scale_high, 0.0f);
    press(*b);
    for (int i = 0; i < 3; ++i) {
        frame(*b, 100);
        const CMatrix3x3 m = drawn(*b);
        EXPECT_EQ(m.m[0], 0.0f);
        EXPECT_EQ(m.m[4], 0.0f);
    }
    release(*b);
    frame(*b, 16);
    ExpectMaps(drawn(*b), {100, 40}, {100, 40}, "released");
}

TEST_F(ButtonExtTest, IdleLoopStartsDelayInStopsOnPressAndRestartsOnlyWithAPressEffect) {
    // vertical 4 of 40 and horizontal 10 of 100: height to 1.1, width to 0.9 at half time.
    ButtonRef b = make("normal_effect=\"idle\"");
    ASSERT_NE(b->GetNormalTween(), nullptr) << "started by the load";
    // The starting offset of 0.25 s plus this frame makes 0.5 s, where the stretch is greatest:
    // height 1 + 4/40 = 1.1 and width 1 - 10/100 = 0.9.
    frame(*b, 250);  // 0.25 s in already: now at the half
    CMatrix3x3 m = drawn(*b);
    EXPECT_FLOAT_EQ(m.m[0], 0.9f);
    EXPECT_FLOAT_EQ(m.m[4], 1.1f);
    ExpectMaps(m, {0, 0}, {4.5f, -2.2f}, "stretched");  // T(5, -2) x S(0.9, 1.1)
    frame(*b, 500);  // the cycle ends and the next one starts at 0
    ASSERT_NE(b->GetNormalTween(), nullptr);
    frame(*b, 250);
    EXPECT_FLOAT_EQ(drawn(*b).m[4], 1.05f) << "later cycles start at their beginning";

    press(*b);
    // Checked before any frame: the press itself drops the loop, not the next update.
    EXPECT_EQ(b->GetNormalTween(), nullptr);
    frame(*b, 100);
    release(*b);
    for (int i = 0; i < 3; ++i) frame(*b, 100);
    EXPECT_EQ(b->GetNormalTween(), nullptr) << "without a press effect the loop stays stopped";
    ExpectMaps(drawn(*b), {100, 40}, {100, 40}, "stopped loop draws plain");

    ButtonRef c = make("normal_effect=\"idle\" mouse_down_effect=\"press\"");
    press(*c);
    frame(*c, 100);
    EXPECT_EQ(c->GetNormalTween(), nullptr);
    release(*c);
    frame(*c, 16);
    ASSERT_NE(c->GetNormalTween(), nullptr) << "restarted on release";
    // The 16 ms of the restarting frame do not count: 250 ms gives exactly 1.05, whereas starting
    // 0.25 s in would give 1.1.
    frame(*c, 250);
    EXPECT_FLOAT_EQ(c->GetNormalTween()->GetValueA(), 1.05f) << "from the beginning, not delay in";
}

TEST_F(ButtonExtTest, DisabledButtonStartsAndDropsNothingButARunningBounceAdvances) {
    ButtonRef idle = make("normal_effect=\"idle\" mouse_down_effect=\"press\"");
    press(*idle);
    frame(*idle, 50);
    ASSERT_NE(idle->GetPressedTween(), nullptr);
    const float before = idle->GetPressedTween()->GetValue();
    // Disabled 50 ms into a 200 ms bounce, so there is a running tween left to advance.
    idle->SetDisabled(true);
    frame(*idle, 50);
    ASSERT_NE(idle->GetPressedTween(), nullptr) << "not dropped";
    EXPECT_NE(idle->GetPressedTween()->GetValue(), before) << "still advancing";
    EXPECT_EQ(idle->GetNormalTween(), nullptr) << "the idle loop does not restart";

    ButtonRef fresh = make("mouse_down_effect=\"press\"");
    fresh->SetDisabled(true);
    press(*fresh);
    frame(*fresh, 50);
    EXPECT_EQ(fresh->GetState(), mwk::gui::CButtonWidget::STATE_DISABLED);
    EXPECT_EQ(fresh->GetPressedTween(), nullptr) << "nothing started";
}

TEST_F(ButtonExtTest, CloneIsAnEngineButtonDrawnWithoutEffects) {
    ButtonRef b = make("press_scale=\"0.5\" scale=\"0.5\" flip=\"true\" mouse_down_effect=\"press\"");
    // The handle takes over the raw pointer that Clone returns. The copy must not bring a
    // recording probe along, since drawn() accepts just one record.
    mwk::gui::CWidgetRef copy(static_cast<mwk::gui::CWidget*>(b->Clone()));
    EXPECT_EQ(dynamic_cast<game::CButtonExtWidget*>(copy.Get()), nullptr);
    auto* engine = dynamic_cast<mwk::gui::CButtonWidget*>(copy.Get());
    ASSERT_NE(engine, nullptr);
    engine->AddChild(mwk::gui::CWidgetRef(new MatrixProbe(&seen)));
    engine->OnMouseDown({5, 5}, 0, 0, 0);
    EXPECT_EQ(engine->GetState(), mwk::gui::CButtonWidget::STATE_PRESSED);
    frame(*engine, 100);
    // Press scale, scale and flip would each move this corner, so finding it in place shows that
    // none of them reached the copy.
    ExpectMaps(drawn(*engine), {100, 40}, {100, 40}, "clone");
}

TEST_F(ButtonExtTest, ReleaseEffectIsReadButNeverStarted) {
    ButtonRef b = make("scale=\"0.5\" mouse_up_effect=\"press\"");
    ASSERT_NE(b->GetReleasedEffect(), nullptr);
    EXPECT_EQ(b->GetReleasedEffect()->time, 0.2f);
    EXPECT_EQ(b->GetReleasedEffect()->scale_low, 1.0f);
    press(*b);
    frame(*b, 50);
    release(*b);
    // A started release effect would be a quarter through here and would change the scale.
    frame(*b, 50);
    // Without an idle effect the released button draws plainly at its scale: T(25, 10) x S(0.5).
    ExpectMaps(drawn(*b), {0, 0}, {12.5f, 5}, "released");

    // With one, it draws through the idle effect.
    ButtonRef c = make("normal_effect=\"idle\" mouse_up_effect=\"press\"");
    frame(*c, 250);
    EXPECT_FLOAT_EQ(drawn(*c).m[4], 1.1f);
}

TEST_F(ButtonExtTest, ButtonWithoutSizeDoesNotStretchToInfinity) {
    // Built without make(), which sets a size and checks for it.
    ButtonRef b(new game::CButtonExtWidget());
    b->Load(gui_test::Element("<button_ext_widget normal_effect=\"idle\"/>"), mwk::core::CSettingsGroupPtr());
    ASSERT_NE(b->GetNormalTween(), nullptr);
    // At the half, where a stretch would be greatest, 4 / 0 and 10 / 0 would give infinity; both
    // factors must stay at 1 instead.
    frame(*b, 250);
    EXPECT_EQ(b->GetNormalTween()->GetValueA(), 1.0f);
    EXPECT_EQ(b->GetNormalTween()->GetValueB(), 1.0f);
}
