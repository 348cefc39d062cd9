// The button widget: cutting the picture into state frames, the cross-fade on the manual
// clock, the pointer state machine with its events, sounds and cursor, the disabled
// state, tile steps, alpha hit tests, loading and copies, and drawing on the CPU device.
#include "engine/gui/buttonwidget.h"
#include "engine/gui/cursormanager.h"
#include "engine/gui/widgetfactory.h"
#include "engine/res/alphamasks.h"
#include "engine/res/assetdesc.h"
#include "gui_test_kit.h"
#include "res_test_env.h"
#include "test_font.h"

#include <win32/time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace mwk::gui;
using gui_test::TestPicture;
using mwk::core::CSettingsGroup;
using mwk::core::CSettingsGroupPtr;
using mwk::graphics::CImage;
using mwk::misc::CColor;

using gui_test::Group;

namespace {

// A parent that records the events its children report.
class EventSink : public CWidget {
public:
    // At 500 x 500 the sink still covers points such as (300, 300), which the tests use as outside
    // the button but inside its parent.
    EventSink() : CWidget("sink") { SetSize(500, 500); }
    // Events are kept in order of arrival and the sender is dropped, so the list is only clear in
    // tests with a single button under the sink.
    int OnEvent(const char* name, CBaseWidget*) override {
        events.emplace_back(name);
        return 1;
    }
    std::vector<std::string> events;
};

// Pointer input as the GUI root sends it: the hit-tested pass, then the broadcast.
void Move(CWidget& root, int x, int y) {
    root.OnMouseMove({x, y}, 0, 0);
    // The last argument tells the passes apart: 0 is hit-tested, 1 is the broadcast. The broadcast
    // lets a button learn that the pointer is elsewhere, which lost_over depends on.
    root.OnMouseMove({x, y}, 0, 1);
}
void Down(CWidget& root, int x, int y) {
    // Both passes carry the same point, so a handler that reacted to each of them would count one
    // press twice; the sound counts in the tests would show it.
    root.OnMouseDown({x, y}, 0, 0, 0);
    root.OnMouseDown({x, y}, 0, 0, 1);
}
void Up(CWidget& root, int x, int y) {
    // The broadcast pass matters most here: a button pressed earlier has to leave its pressed
    // state even when the release falls outside it.
    root.OnMouseUp({x, y}, 0, 0, 0);
    root.OnMouseUp({x, y}, 0, 0, 1);
}

std::vector<std::string> ChildNames(const CBaseWidget& w) {
    // The names come out in child order, so comparing the whole vector checks the order of the
    // parts as well as their presence.
    std::vector<std::string> names;
    for (const CWidgetRef& c : w.GetChildren()) names.push_back(c->GetName().Str());
    return names;
}

// The states whose image is shown, as letters n, o, p, d.
std::string Shown(const CButtonWidget& b) {
    std::string out;
    // Letters are appended in enum order, so normal and over together always read "no". The index
    // into "nopd" relies on the enum values 0 to 3 meaning normal, over, pressed and disabled.
    for (int s = 0; s < 4; ++s) {
        const CImageWidget* i = b.GetStateImage(static_cast<CButtonWidget::EState>(s));
        // Only the hidden flag counts, not the alpha: a picture faded to alpha 0 is still listed.
        // A missing picture is skipped.
        if (i && !(i->GetFlags() & WF_HIDDEN)) out += "nopd"[s];
    }
    return out;
}

// The picture is dereferenced unchecked, so the state images must have been created before this is
// called.
std::int16_t Alpha(const CButtonWidget& b, CButtonWidget::EState s) { return b.GetStateImage(s)->GetColor().a; }

// Templates and services of the loading tests: a 400 x 50 four-frame picture, a label
// template with the fixed-metric font, sounds recorded.
class ButtonFixture : public ::testing::Test {
protected:
    void SetUp() override {
        services.add("strip", strip.texture.get());
        // The service name alone is not enough: the texture's own id is what the dependency list
        // reports and what the alpha mask "strip" has to match.
        strip.texture->GetDesc()->m_Id = CFixedString88("strip");
        services.add("pic90", pic90.texture.get());
        // These names must match the ones in kSounds, or the play counts would stay at zero.
        for (const char* s : {"over", "press", "nope"}) sounds.add(s);
        // The lookup ignores the name it is asked for and hands out the fixture's font. It
        // captures `this`, so TearDown has to clear it before the fixture is destroyed.
        CLabelWidget::SetFontLookup([this](const CFixedString88&) { return font.get(); });
        // The cursor manager is a singleton, so a hand cursor left by an earlier test would
        // otherwise still be set when the disabled test expects the pointer.
        CCursorManager::Instance().SetCursor(CCursorManager::CURSOR_POINTER);
        mwk::core::CTimeSystem::Instance()->Update();  // takes in the switch to the manual clock
    }
    void TearDown() override { CLabelWidget::SetFontLookup(nullptr); }

    void Tick(std::uint64_t ms) {
        // Advancing the clock is only half of a step: the time system takes the new time in
        // Update, and the widgets show it after their next UpdateTree.
        clock.advanceMs(ms);
        mwk::core::CTimeSystem::Instance()->Update();
    }

    CButtonWidgetRef Load(const std::string& element, const std::string& templateAttrs) {
        CButtonWidgetRef b(new CButtonWidget());
        // The attributes are pasted into the template with id "bt", so the element must name
        // button_template="bt" to get them. A label needs label_template="lt" among the attributes
        // as well.
        const CSettingsGroupPtr templates = Group(
            "<GUITemplates><label_template id=\"lt\" font=\"fixed\"/><button_template id=\"bt\" " + templateAttrs +
            "/></GUITemplates>");
        b->Load(Group(element), templates);
        return b;
    }

    // Declared first, so the manual clock is built before the pictures, services and environment
    // below it and is destroyed after them.
    compat::ManualClock clock{5'000'000};
    // With four states each frame of this strip is 100 x 50, the button size most of the pointer
    // coordinates below assume.
    TestPicture strip{400, 50, 0xFF808080u};
    TestPicture pic90{90, 30, 0xFF808080u};
    gui_test::PictureServices services;
    gui_test::SoundRecorder sounds;
    gfx_test::FixedMetricFont font;
    gui_test::TestEnvironment env;
};

const char* const kSounds = "sound_on_over=\"over\" sound_on_press=\"press\" sound_on_disabled_press=\"nope\"";

}  // namespace

TEST(ButtonCutting, FramesFollowTheStatesMask) {
    TestPicture strip(400, 50, 0xFF808080u);
    // Frame width is the picture width divided by the number of state letters, and content width
    // divides by all characters. For "nopdx" that gives 400 / 4 = 100 and 400 / 5 = 80. A state
    // whose letter is absent uses the frame at x = 0, as over and disabled do for "np".
    struct Case {
        const char* mask;
        std::int16_t frameWidth;
        std::int16_t x[4];  // normal, over, pressed, disabled
        float contentWidth;
    } cases[] = {
        {"nopd", 100, {0, 100, 200, 300}, 100},
        {"np", 200, {0, 0, 200, 0}, 200},
        {"nopdx", 100, {0, 100, 200, 300}, 80},  // frames by letters, content by characters
        {"xyz", 400, {0, 0, 0, 0}, 400.0f / 3},  // no state letter: one frame
        {"", 400, {0, 0, 0, 0}, 400},            // empty: one frame, one character
    };
    for (const Case& c : cases) {
        // A new button per case keeps the pictures cut for one mask from carrying over into the
        // next. The mask has to be set before CreateStateImages, which divides the picture by it.
        CButtonWidgetRef b(new CButtonWidget());
        b->SetStatesMask(c.mask);
        ASSERT_TRUE(b->CreateStateImages(CImage(strip.texture.get()))) << c.mask;
        for (int s = 0; s < 4; ++s) {
            const CImageWidget* image = b->GetStateImage(static_cast<CButtonWidget::EState>(s));
            ASSERT_NE(image, nullptr);
            const mwk::graphics::CSourceRect r = image->GetImage().GetSourceRect();
            EXPECT_EQ(r.x, c.x[s]) << c.mask << " state " << s;
            EXPECT_EQ(r.y, 0);
            EXPECT_EQ(r.width, c.frameWidth) << c.mask;
            EXPECT_EQ(r.height, 50);
            EXPECT_EQ(image->GetImage().GetFlags(), CImage::FlagNineSlice | CImage::FlagSnap);
            EXPECT_EQ(image->GetAnchors(), 15u);
            // Cutting the picture does not choose a state: all four parts start hidden, and
            // showing the right ones is a separate step.
            EXPECT_EQ(image->GetFlags(), WF_HIDDEN | WF_DISABLED) << c.mask << " state " << s;
        }
        CWidgetSize content;
        b->GetContentSize(content);
        EXPECT_FLOAT_EQ(content.width, c.contentWidth) << c.mask;
        EXPECT_EQ(content.height, 50.0f);
    }
    // An empty image must be refused as a whole: the call returns false and leaves no half-made
    // children behind.
    CButtonWidgetRef none(new CButtonWidget());
    EXPECT_FALSE(none->CreateStateImages(CImage()));
    EXPECT_TRUE(none->GetChildren().empty());
}

TEST(ButtonCutting, ConstructorSizesToAQuarterAndOrdersTheChildren) {
    TestPicture strip(400, 50, 0xFF808080u);
    gfx_test::FixedMetricFont font;
    CButtonWidget::CLabelRef label(new CLabelWidget(font.get(), L"OK", "lbl"));
    label->FitToContent(true);  // 20 x 20
    CButtonWidgetRef b(new CButtonWidget("b", CImage(strip.texture.get()), label, 0, IM_KEY_DOWN));
    // The width is one frame of the default four, 400 / 4 = 100. The 20 x 20 label is smaller on
    // both axes and does not enlarge it.
    EXPECT_EQ(b->GetActualSize(), (CWidgetSize{100, 50}));
    // The constructor adds its own input bits to the mask passed in, so the caller's IM_KEY_DOWN
    // survives.
    EXPECT_EQ(b->GetInputMask(), IM_KEY_DOWN | 0x8848u);
    EXPECT_EQ(ChildNames(*b), (std::vector<std::string>{"lbl", "__mwk_button_widget_state_normal",
                                                        "__mwk_button_widget_state_over",
                                                        "__mwk_button_widget_state_pressed",
                                                        "__mwk_button_widget_state_disabled"}));
    // The parts follow the button's size by their anchors.
    EXPECT_EQ(b->GetStateImage(CButtonWidget::STATE_OVER)->GetActualSize(), (CWidgetSize{100, 50}));
    // A resting button shows two pictures, not one, because the normal picture fades over the over
    // picture.
    EXPECT_EQ(Shown(*b), "no");
}

TEST_F(ButtonFixture, FadeRunsOnTheTimerAndMixesTheLabelColour) {
    CButtonWidgetRef b = Load("<b button_template=\"bt\" text=\"Go\"/>",
                              "image=\"strip\" label_template=\"lt\" image_fade_time=\"200\" "
                              "color_normal=\"#255 100 0 0\" color_over=\"#255 200 50 10\"");
    ASSERT_NE(b->GetLabel(), nullptr);
    // The fade time is in milliseconds, and the timer runs between 0 (over picture) and 200
    // (normal picture). The normal alpha is time / 200 x 255, and the label colour is mixed with
    // the same fraction.
    EXPECT_EQ(b->GetFadeTime(), 200.0f);
    // After Load the normal picture fades in from transparent.
    b->UpdateTree();
    EXPECT_EQ(Alpha(*b, CButtonWidget::STATE_NORMAL), 0);
    // The picture underneath stays fully opaque while the upper one fades; if both were partly
    // transparent, the background would show through mid-fade.
    EXPECT_EQ(Alpha(*b, CButtonWidget::STATE_OVER), 255);
    EXPECT_EQ(b->GetLabel()->GetColor(), CColor(200, 50, 10, 255));

    Tick(100);
    b->UpdateTree();
    EXPECT_EQ(Alpha(*b, CButtonWidget::STATE_NORMAL), 127);  // trunc(0.5 x 255)
    EXPECT_EQ(Alpha(*b, CButtonWidget::STATE_OVER), 255);
    // Halfway between the two colours: red 200 + (100 - 200) x 0.5 = 150, green 50 to 25, blue 10
    // to 5.
    EXPECT_EQ(b->GetLabel()->GetColor(), CColor(150, 25, 5, 255));

    Tick(150);  // 250 > 200: clamped and written back
    b->UpdateTree();
    // The clamped time must be stored in the timer itself. If it stayed at 250, the backward fade
    // below would waste its first 50 ms above the range and the value 0.75 would not come out.
    EXPECT_EQ(b->GetFadeTimer()->m_Time, 200);
    EXPECT_EQ(Alpha(*b, CButtonWidget::STATE_NORMAL), 255);
    EXPECT_EQ(Alpha(*b, CButtonWidget::STATE_OVER), 0);  // 0 exactly when the from alpha is 255
    EXPECT_EQ(b->GetLabel()->GetColor(), CColor(100, 0, 0, 255));

    // Hovering runs the timer backward: the normal picture fades out over the over picture.
    b->OnMouseMove({5, 5}, 0, 0);
    Tick(50);
    b->UpdateTree();
    EXPECT_EQ(Alpha(*b, CButtonWidget::STATE_NORMAL), 191);  // trunc(0.75 x 255)
    EXPECT_EQ(Alpha(*b, CButtonWidget::STATE_OVER), 255);
    // At 150 of 200 ms the mix is a quarter of the way to the over colour: 100 + 100 x 0.25 = 125,
    // then 12.5 and 2.5, both truncated.
    EXPECT_EQ(b->GetLabel()->GetColor(), CColor(125, 12, 2, 255));  // trunc(C + (C' - C) x 0.25)
    Tick(1000);
    b->UpdateTree();
    // The lower end is clamped like the upper one: 150 - 1000 is stored as 0, so a later fade back
    // starts without delay.
    EXPECT_EQ(b->GetFadeTimer()->m_Time, 0);
    EXPECT_EQ(Alpha(*b, CButtonWidget::STATE_NORMAL), 0);
}

TEST_F(ButtonFixture, FadeTimeZeroSwitchesAtOnce) {
    CButtonWidgetRef b = Load("<b button_template=\"bt\" text=\"Go\"/>",
                              "image=\"strip\" label_template=\"lt\" color_normal=\"#255 1 2 3\" "
                              "color_over=\"#255 4 5 6\"");
    // No image_fade_time is given and no time passes in this test. Each change must be complete
    // after a single UpdateTree, which also guards the division by a fade time of zero.
    b->UpdateTree();
    EXPECT_EQ(Alpha(*b, CButtonWidget::STATE_NORMAL), 255);
    EXPECT_EQ(Alpha(*b, CButtonWidget::STATE_OVER), 0);
    EXPECT_EQ(b->GetLabel()->GetColor(), CColor(1, 2, 3, 255));
    b->OnMouseMove({5, 5}, 0, 0);
    b->UpdateTree();
    EXPECT_EQ(Alpha(*b, CButtonWidget::STATE_NORMAL), 0);
    EXPECT_EQ(Alpha(*b, CButtonWidget::STATE_OVER), 255);
    EXPECT_EQ(b->GetLabel()->GetColor(), CColor(4, 5, 6, 255));
}

TEST_F(ButtonFixture, HoverPressAndReleaseSendEventsAndPlaySounds) {
    CButtonWidgetRef b = Load("<b button_template=\"bt\"/>", std::string("image=\"strip\" ") + kSounds);
    mwk::misc::CRefHandle<EventSink> sink(new EventSink());
    sink->AddChild(CWidgetRef(b));
    // The pointer positions are in the sink's coordinates, so the button covers x 10 to 110 and y
    // 10 to 60, and (20, 20) lies at (10, 10) inside it.
    b->SetPosXY(10, 10);  // 100 x 50 at (10, 10)

    Move(*sink, 20, 20);
    EXPECT_EQ(sink->events, std::vector<std::string>{"overed"});
    // One move is two handler calls, the hit-tested pass and the broadcast, yet the sound plays
    // once because only entering the button triggers it.
    EXPECT_EQ(sounds.plays("over"), 1);
    EXPECT_EQ(CCursorManager::Instance().GetCursor(), CCursorManager::CURSOR_HAND);
    EXPECT_EQ(b->GetState(), CButtonWidget::STATE_OVER);
    Move(*sink, 30, 20);  // still over: nothing new
    EXPECT_EQ(sounds.plays("over"), 1);
    EXPECT_EQ(sink->events.size(), 1u);

    Move(*sink, 300, 300);
    Move(*sink, 310, 300);  // lost_over only while over
    EXPECT_EQ(sink->events, (std::vector<std::string>{"overed", "lost_over"}));
    EXPECT_EQ(b->GetState(), CButtonWidget::STATE_NORMAL);

    sink->events.clear();
    Move(*sink, 20, 20);
    Down(*sink, 20, 20);
    EXPECT_EQ(b->GetState(), CButtonWidget::STATE_PRESSED);
    // While pressed, the pressed picture is paired with the over picture, and the normal one is
    // hidden.
    EXPECT_EQ(Shown(*b), "op");
    // The release may be at a different point from the press, as long as it is still on the
    // button.
    Up(*sink, 21, 22);
    // The "pressed" event belongs to the release, not to the button going down; the release
    // outside further down shows that a press alone sends nothing.
    EXPECT_EQ(sink->events, (std::vector<std::string>{"overed", "pressed"}));
    EXPECT_EQ(sounds.plays("press"), 1);
    EXPECT_EQ(b->GetState(), CButtonWidget::STATE_OVER);

    // A double click acts as a second press.
    sink->OnDoubleClick({20, 20}, 0, 0);
    EXPECT_EQ(b->GetState(), CButtonWidget::STATE_PRESSED);
    Up(*sink, 20, 20);
    EXPECT_EQ(sounds.plays("press"), 2);

    // Released outside: back to normal, silently; the next move outside sends nothing.
    sink->events.clear();
    Down(*sink, 20, 20);
    Move(*sink, 300, 300);
    EXPECT_EQ(b->GetState(), CButtonWidget::STATE_PRESSED);  // a move away keeps pressed
    Up(*sink, 300, 300);
    Move(*sink, 310, 300);
    EXPECT_EQ(b->GetState(), CButtonWidget::STATE_NORMAL);
    EXPECT_TRUE(sink->events.empty());
    // These are totals since the start of the test: two releases on the button and two separate
    // entries. The abandoned press adds to neither.
    EXPECT_EQ(sounds.plays("press"), 2);
    EXPECT_EQ(sounds.plays("over"), 2);
}

// A parent that refreshes its button every 100 ms of the clock while the player holds it,
// as the game's timed widgets do; the press is held 250 ms (about 15 frames).
TEST_F(ButtonFixture, AHeldPressFiresAcrossRefreshesThatKeepTheButtonUsable) {
    struct Case {
        const char* refresh;
        // The refresh is a function per case, applied in the middle of a frame between the clock
        // step and UpdateTree, so the same input sequence runs against each kind of refresh.
        std::function<void(CButtonWidget&)> apply;
        bool fires;
    } cases[] = {
        {"enabled again", [](CButtonWidget& b) { b.SetDisabled(false); }, true},
        {"enabled twice", [](CButtonWidget& b) { b.SetDisabled(false); b.SetDisabled(false); }, true},
        // Made unusable while held: the release is no press, even if it comes back.
        {"disabled", [](CButtonWidget& b) { b.SetDisabled(true); }, false},
        {"disabled and enabled", [](CButtonWidget& b) { b.SetDisabled(true); b.SetDisabled(false); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refresh);
        // With a fade time of 100 ms, fades are in progress around the refreshes instead of ending
        // at once.
        CButtonWidgetRef b = Load("<b button_template=\"bt\"/>",
                                  std::string("image=\"strip\" image_fade_time=\"100\" ") + kSounds);
        mwk::misc::CRefHandle<EventSink> sink(new EventSink());
        sink->AddChild(CWidgetRef(b));
        b->SetPosXY(10, 10);
        // The recorder is shared by all cases, so each one measures its own plays as a difference
        // from these starting counts.
        const int pressSounds = sounds.plays("press"), overSounds = sounds.plays("over");
        int sinceRefresh = 0, refreshes = 0;
        auto frame = [&] {
            Tick(16);
            // At 16 ms a frame the sum first exceeds 100 on the seventh frame, at 112 ms, and then
            // starts again from 0.
            if ((sinceRefresh += 16) > 100) {
                sinceRefresh = 0;
                ++refreshes;
                c.apply(*b);
            }
            sink->UpdateTree();
        };
        // The pointer comes onto the button over a few frames and rests there, then holds it down.
        for (int x = 250; x >= 30; x -= 20) {
            Move(*sink, std::max(x, 30), 30);
            frame();
        }
        ASSERT_GE(refreshes, 1);
        if (c.fires) {
            EXPECT_EQ(b->GetState(), CButtonWidget::STATE_OVER);
            EXPECT_EQ(sounds.plays("over") - overSounds, 1) << "hovered once, however often refreshed";
        }
        // The disabling cases may have switched the button off during the approach. Every press
        // has to begin on a usable button, so that only a refresh during the hold can decide the
        // outcome.
        b->SetDisabled(false);
        // Hover events from the approach are dropped, and the refresh count restarts below, so the
        // checks that follow cover the hold alone.
        sink->events.clear();
        Move(*sink, 30, 30);
        Down(*sink, 30, 30);
        refreshes = 0;
        // The loop runs 16 times, 256 ms. Since `sinceRefresh` carries 80 ms over from the
        // approach, refreshes fall on frames 2, 9 and 16.
        for (int held = 0; held < 250; held += 16) {
            frame();
            // The pointer drifts from x = 30 to 31 at 100 ms and 32 at 200 ms, which stays on the
            // button and ends where the release below happens.
            Move(*sink, 30 + held / 100, 30);  // a hand is never quite still
        }
        ASSERT_GE(refreshes, 2);
        if (c.fires) {
            EXPECT_EQ(b->GetState(), CButtonWidget::STATE_PRESSED);
        }
        Up(*sink, 32, 30);
        // The release lies on the button in every case, so its position cannot explain a missing
        // press; only the refresh during the hold can.
        EXPECT_EQ(sounds.plays("press") - pressSounds, c.fires ? 1 : 0);
        const bool pressed = std::find(sink->events.begin(), sink->events.end(), "pressed") != sink->events.end();
        EXPECT_EQ(pressed, c.fires);
    }
}

TEST_F(ButtonFixture, APressDoesNotCountWhenTheButtonMovedOnScreen) {
    struct Case {
        // The tolerance lies between the two tiny values: a shift of 5e-8 still counts as the same
        // place, while 1.1920929e-07 already counts as moved.
        float shift;
        bool fires;
    } cases[] = {{0.0f, true}, {5e-8f, true}, {1.1920929e-07f, false}, {1.0f, false}};
    for (const Case& c : cases) {
        // The button is left at its default position on purpose of precision: added to a
        // coordinate such as 10, a shift of 1e-7 would be lost in float rounding and could not be
        // detected.
        CButtonWidgetRef b = Load("<b button_template=\"bt\"/>", std::string("image=\"strip\" ") + kSounds);
        mwk::misc::CRefHandle<EventSink> sink(new EventSink());
        sink->AddChild(CWidgetRef(b));
        const int before = sounds.plays("press");
        Down(*sink, 20, 20);
        // The shift moves the parent, not the button, so the button's own position is unchanged;
        // the comparison must be of the place on screen. The release point is still on the button
        // after a shift of 1.
        sink->SetPosXY(0.0f, c.shift);  // the enclosing box scrolled
        Up(*sink, 20, 20);
        EXPECT_EQ(sounds.plays("press") - before, c.fires ? 1 : 0) << c.shift;
        // The pointer was never moved over the button first, so a counted press sends exactly one
        // event and no hover event with it.
        EXPECT_EQ(sink->events.size(), c.fires ? 1u : 0u) << c.shift;
    }
}

TEST_F(ButtonFixture, DisabledShowsItsPictureAndOnlyPlaysTheDisabledSound) {
    CButtonWidgetRef b = Load("<b button_template=\"bt\" text=\"Go\"/>",
                              std::string("image=\"strip\" label_template=\"lt\" color_disabled=\"#255 9 9 9\" ") +
                                  kSounds);
    mwk::misc::CRefHandle<EventSink> sink(new EventSink());
    sink->AddChild(CWidgetRef(b));
    b->SetDisabled(true);
    EXPECT_EQ(b->GetState(), CButtonWidget::STATE_DISABLED);
    EXPECT_EQ(Shown(*b), "d");
    EXPECT_EQ(b->GetLabel()->GetColor(), CColor(9, 9, 9, 255));
    // The button's disabled state is its own and does not set the general widget flag, which fits
    // a button that still takes input in order to play its disabled sound.
    EXPECT_EQ(b->GetFlags() & WF_DISABLED, 0u);
    b->UpdateTree();
    // UpdateTree must not bring the normal and over pictures back; a fade still running would do
    // that.
    EXPECT_EQ(Shown(*b), "d");  // the fade stopped

    Move(*sink, 20, 20);
    Down(*sink, 20, 20);
    Up(*sink, 20, 20);
    Move(*sink, 300, 300);
    // A full round of move, press, release and leaving gives one disabled sound, and the total
    // below rules out hover and press sounds.
    EXPECT_EQ(sounds.plays("nope"), 1);
    EXPECT_EQ(sounds.totalPlays(), 1);
    EXPECT_TRUE(sink->events.empty());
    EXPECT_EQ(CCursorManager::Instance().GetCursor(), CCursorManager::CURSOR_POINTER);
    // Over it, the handlers swallow the events; outside, the broadcast is not taken.
    EXPECT_TRUE(b->OnMouseMove({5, 5}, 0, 1));
    EXPECT_FALSE(b->OnMouseMove({500, 5}, 0, 1));
    EXPECT_FALSE(b->OnMouseUp({500, 5}, 0, 0, 1));

    b->SetDisabled(false);
    EXPECT_EQ(b->GetState(), CButtonWidget::STATE_NORMAL);
    // Enabling again returns to the normal state with its pair of pictures, although the pointer
    // events received meanwhile were swallowed.
    EXPECT_EQ(Shown(*b), "no");
    // Loading reads "disabled", else "disable_button".
    EXPECT_TRUE(Load("<b button_template=\"bt\" disable_button=\"true\"/>", "image=\"strip\"")->IsButtonDisabled());
    // A present "disabled" attribute wins even when it says false; "disable_button" is looked at
    // only when the first is absent.
    EXPECT_FALSE(Load("<b button_template=\"bt\" disabled=\"false\" disable_button=\"true\"/>", "image=\"strip\"")
                     ->IsButtonDisabled());
}

TEST_F(ButtonFixture, TileStepsKeepTheMiddleAWholeNumberOfSteps) {
    CButtonWidgetRef b = Load("<b button_template=\"bt\"/>", "image=\"pic90\" tile_step_x=\"10\"");
    b->SetSize(75, 30);
    // A width of 75 leaves 15 for the middle after the fixed 60, which becomes two steps of 10. A
    // width of 90 leaves 30, exactly three steps, and is kept.
    EXPECT_EQ(b->GetActualSize(), (CWidgetSize{80, 30}));  // 60 + 2 x 10
    b->SetSize(90, 30);
    EXPECT_EQ(b->GetActualSize(), (CWidgetSize{90, 30}));
    gfx_test::LogCapture log;
    CButtonWidgetRef bad = Load("<b button_template=\"bt\"/>", "image=\"pic90\" tile_step_x=\"ten\"");
    // A step that is not a number is reported by its attribute name and then has no effect, so the
    // width of 75 below is not adjusted.
    EXPECT_TRUE(log.contains("tile_step_x"));
    bad->SetSize(75, 30);
    EXPECT_EQ(bad->GetActualSize(), (CWidgetSize{75, 30}));
}

TEST_F(ButtonFixture, LoadReadsTheTemplateAndCopiesRebindTheirParts) {
    gfx_test::LogCapture log;
    CButtonWidgetRef b =
        Load("<b id=\"ok\" button_template=\"bt\" text=\"Hello\" x=\"3\" layer=\"4\"/>",
             std::string("image=\"strip\" label_template=\"lt\" states_mask=\"nopdnopdnopdnopdnopdnopd\" ") + kSounds);
    // The mask given has 24 characters, one more than is kept, so the last "d" is lost and the
    // content width is divided by 23.
    EXPECT_EQ(b->GetStatesMask(), "nopdnopdnopdnopdnopdnop");
    EXPECT_TRUE(log.contains("cut to 23 characters"));
    EXPECT_EQ(b->GetName().Str(), "ok");
    EXPECT_EQ(b->GetPos().X, 3.0f);
    EXPECT_EQ(b->GetLayer(), 4);
    ASSERT_NE(b->GetLabel(), nullptr);
    EXPECT_EQ(b->GetLabel()->GetText(), L"Hello");
    EXPECT_EQ(b->GetLabel()->GetName().Str(), "__mwk_button_widget_label");
    // Content: the label's 50 x 20 against 400 / 23 x 50.
    EXPECT_EQ(b->GetActualSize(), (CWidgetSize{50, 50}));
    EXPECT_EQ(b->GetLabel()->GetActualSize(), (CWidgetSize{50, 50}));
    EXPECT_EQ(ChildNames(*b).front(), "__mwk_button_widget_label");

    std::list<CFixedString88> ids;
    EXPECT_EQ(b->GetAssetDependencies(ids, CFixedString88()), mwk::res::kResultOk);
    std::vector<std::string> text;
    for (const auto& id : ids) text.push_back(id.Str());
    // Only presence is checked, since the order of the list is not part of what the test requires.
    for (const char* want : {"strip", "press", "over", "nope"}) {
        EXPECT_NE(std::find(text.begin(), text.end(), want), text.end()) << want;
    }

    // A subtree copy: the copy's own children are bound by their names.
    CButtonWidgetRef copy(static_cast<CButtonWidget*>(b->Clone()));
    // Clone alone leaves the label unbound instead of pointing at the original's label; the
    // binding happens in OnLoaded, once the copy has children.
    EXPECT_EQ(copy->GetLabel(), nullptr);
    for (const CWidgetRef& c : b->GetChildren()) {
        CWidgetRef child(static_cast<CWidget*>(c->Clone()));
        // Each child is finished and added before the parent's OnLoaded runs, because that call
        // looks for the parts among the copy's children.
        child->OnLoaded(c.Get());
        copy->AddChild(child);
    }
    copy->OnLoaded(b.Get());
    ASSERT_NE(copy->GetLabel(), nullptr);
    EXPECT_NE(copy->GetLabel(), b->GetLabel());
    EXPECT_EQ(copy->GetLabel()->GetParent(), copy.Get());
    for (int s = 0; s < 4; ++s) {
        const auto state = static_cast<CButtonWidget::EState>(s);
        ASSERT_NE(copy->GetStateImage(state), nullptr);
        EXPECT_EQ(copy->GetStateImage(state)->GetParent(), copy.Get());
    }
    EXPECT_EQ(copy->GetSoundOnPress(), "press");
    // A shared timer would make hovering over one button fade the other, so the copy needs its
    // own.
    EXPECT_NE(copy->GetFadeTimer(), b->GetFadeTimer());

    // The registry makes buttons.
    RegisterWidgetTypes();
    CWidgetRef made(CWidgetFactory::Instance()->Create(CFixedString88("button_widget")));
    EXPECT_NE(dynamic_cast<CButtonWidget*>(made.Get()), nullptr);
}

TEST_F(ButtonFixture, UseAlphaAsksTheMaskFirstAndTheElementWins) {
    // The button is never handed this factory, so it has to exist before the hit tests and live
    // until they are done.
    mwk::res::CAlphamasksFactory masks;
    // Opaque only in the first 10 columns of every row.
    auto entry = mwk::res::BuildAlphaMask(CFixedString88("strip"), 400, 50,
                                          [](std::uint32_t x, std::uint32_t) { return x < 10; });
    const std::vector<unsigned char> bytes = mwk::res::PackAlphaMasks({entry});
    auto* data = new mwk::res::CAssetData();
    // The packed bytes belong to a vector that frees them itself, so the asset data gets a
    // separate heap copy marked kHeap.
    void* copy = ::operator new(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    data->blocks[0] = mwk::core::CFileData{copy, static_cast<std::uint32_t>(bytes.size()), mwk::core::CFileData::kHeap};
    data->count = 1;
    auto* desc = new mwk::res::CCommonAssetDesc(mwk_test::N("Alphamasks"), mwk_test::N("m"), mwk_test::N("hd"));
    desc->m_File = mwk_test::N("_b_masks.xml");
    ASSERT_EQ(masks.OnNewResource(desc, data), mwk::res::kResultOk);

    CButtonWidgetRef b = Load("<b button_template=\"bt\"/>", "image=\"strip\" use_alpha=\"true\"");
    EXPECT_TRUE(b->UsesAlpha());
    // The loaded button is 100 x 50. Column 5 is among the ten opaque ones; column 50 is on the
    // button but transparent, so only the mask can turn it down.
    EXPECT_TRUE(b->HitTest({5, 5}));
    EXPECT_FALSE(b->HitTest({50, 5}));
    EXPECT_FALSE(b->HitTest({150, 5}));  // outside the rectangle
    // The element overrides the template in both directions: false over a template's true here,
    // and true over a template without the attribute below.
    EXPECT_FALSE(Load("<b button_template=\"bt\" use_alpha=\"false\"/>", "image=\"strip\" use_alpha=\"true\"")->UsesAlpha());
    EXPECT_TRUE(Load("<b button_template=\"bt\" use_alpha=\"true\"/>", "image=\"strip\"")->UsesAlpha());
}

class ButtonRender : public gui_test::GuiRenderTest {};

TEST_F(ButtonRender, UseAlphaWithoutAMaskReadsThePixelBackFromTheDevice) {
    // Left half opaque, right half transparent.
    std::vector<std::uint32_t> pixels(16 * 4);
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) pixels[y * 16 + x] = x < 8 ? 0xFF00FF00u : 0x0000FF00u;
    }
    TestPicture pic(16, 4, pixels);
    // Asking for the texture first gets the picture onto the device while its pixels are still in
    // memory. After the next two calls the device holds the only copy.
    ASSERT_NE(pic.surface->GetTexture(), nullptr);
    pic.surface->SetPixelData(false, nullptr, 0);  // the memory copy may go now
    pic.surface->FreePixels();
    ASSERT_EQ(pic.surface->GetPixels(), nullptr);
    CButtonWidgetRef b(new CButtonWidget("b", CImage(pic.texture.get())));
    // With the single letter "n" the whole 16 x 4 picture is one frame, so at size 16 x 4 widget
    // points and picture pixels coincide.
    b->SetStatesMask("n");
    b->SetSize(16, 4);
    b->SetUseAlpha(true);
    EXPECT_TRUE(b->HitTest({3, 1}));
    // The hit test itself has filled the memory copy again by reading the picture back, so the
    // second test can use it.
    EXPECT_NE(pic.surface->GetPixels(), nullptr);
    EXPECT_FALSE(b->HitTest({12, 1}));
}

TEST_F(ButtonRender, EachStateShowsItsFrameOnceTheFadeEnds) {
    // A strip of four 8 x 8 frames: red, green, blue, white.
    const std::uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    std::vector<std::uint32_t> pixels(32 * 8);
    for (std::uint32_t y = 0; y < 8; ++y) {
        // Dividing x by 8 picks the frame colour, so each state can be recognised by one pixel.
        for (std::uint32_t x = 0; x < 32; ++x) pixels[y * 32 + x] = colours[x / 8];
    }
    TestPicture strip(32, 8, pixels);
    CButtonWidgetRef b(new CButtonWidget("b", CImage(strip.texture.get())));
    b->SetPosXY(10, 10);
    b->SetSize(24, 16);
    mwk::misc::CRefHandle<EventSink> sink(new EventSink());
    sink->AddChild(CWidgetRef(b));
    auto centre = [&] {
        // UpdateTree comes before drawing because the alphas change there; without it the frame
        // would still show the previous state.
        b->UpdateTree();
        beginFrame();
        sink->RenderWidget(*renderer);
        // The button covers 24 x 16 from (10, 10), so its centre is (10 + 12, 10 + 8). Masking
        // drops the alpha byte of the pixel.
        return endFrame().at(22, 18) & 0xFFFFFFu;
    };
    // A fresh button fades its normal picture in from transparent; with fade time 0 the
    // timer's direction alone decides.
    b->GetFadeTimer()->m_Scale = 1.0f;
    EXPECT_EQ(centre(), 0xFF0000u);
    Move(*sink, 12, 12);
    EXPECT_EQ(centre(), 0x00FF00u);
    Down(*sink, 12, 12);
    EXPECT_EQ(centre(), 0x0000FFu);
    Up(*sink, 12, 12);
    b->SetDisabled(true);
    EXPECT_EQ(centre(), 0xFFFFFFu);
}
