// The game window's life: its template keys, the fader on the test clock, its timer group,
// the music handed along the parent chain on a recording audio manager, the order in which
// it goes, and the counters; windows built from GUI templates through the real templates
// factory and shown through a real GUI root.
#include "src/game/server/accountstate.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewindow.h"

#include "engine/core/gamedescription.h"
#include "engine/core/timesystem.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/widgetfactory.h"
#include "engine/res/resourcemanager.h"
#include "engine_log_capture.h"
#include "gui_test_kit.h"
#include "test_support.h"

#include <win32/debug.h>
#include <win32/time.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using mwk::gui::CFixedString88;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

namespace {

// The templates differ just where a test needs it. "farm" has its fader as a direct child listed
// before the panel, "deep_fader" nests it inside the panel, and "quiet" has neither music nor
// fader, so it serves as the neutral child. "no_such_music" is an id that no test registers with
// the recorder. "wait_dialog" is not asked for by name in a test: the window opens it itself while
// the network is not ready.
const char* const kLifeGui = R"(<?xml version="1.0"?>
<GUI>
  <window id="farm" fullscreen="true" music="farm_music">
    <image_widget id="fader"/>
    <box_widget id="panel"><label_widget id="user_money"/><label_widget id="user_stars"/></box_widget>
  </window>
  <window id="deep_fader" fullscreen="true"><box_widget id="panel"><image_widget id="fader"/></box_widget></window>
  <window id="quiet" width="200" height="100"/>
  <window id="song" width="200" height="100" music="song_music"/>
  <window id="song_screen" fullscreen="true" music="song_music"/>
  <window id="broken_song" width="200" height="100" music="no_such_music"/>
  <window id="wait_dialog" width="100" height="40"/>
  <window id="error_dialog" width="300" height="120"><label_widget id="error"/><box_widget id="ok"/></window>
</GUI>)";

// The profile as the test sets it.
class LifeNetwork : public game::IWindowNetwork {
public:
    // Construction installs this object as the network the windows ask, and destruction uninstalls
    // it, so a fixture holds exactly one and needs no further wiring.
    LifeNetwork() { Install(this); }
    ~LifeNetwork() override { Install(nullptr); }
    bool HasError() override { return false; }
    bool IsReady() override { return ready; }
    bool HasPendingRequests() override { return false; }
    std::wstring GetErrorText() override { return {}; }
    void OnErrorClosed() override {}
    // Null stands for "no profile yet", in which case the labels must keep their text. Otherwise
    // the pointer leads to the live member, so a test changes the numbers in place and the next
    // update sees them.
    const game::Counters* GetCounters() override { return withProfile ? &counters : nullptr; }
    // True by default, because an update with false makes a window open its wait dialog, which
    // would then be an unexpected child in the tests about faders, timers and music.
    bool ready = true;
    bool withProfile = true;
    game::Counters counters;
};

// The game's trace lines, as the debugger output gets them, without their time stamps.
struct LifeTrace {
    std::vector<std::string> lines;
    LifeTrace() {
        compat::SetDebugOutputHook([this](const char* text) {
            // The stamp is taken to be the first 13 characters. A text of 13 characters or fewer
            // is kept whole, so the pointer never runs past its end; one of 14 leaves a single
            // character.
            std::string line = std::strlen(text) > 13 ? std::string(text + 13) : std::string(text);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            lines.push_back(line);
        });
    }
    // The hook holds a pointer to this object, so it has to be taken out before the lines it
    // writes to are destroyed.
    ~LifeTrace() { compat::SetDebugOutputHook(nullptr); }
};

class WindowLifeTest : public ::testing::Test {
protected:
    // The order matters: the factory and the widget types have to exist before the layout is
    // added, and the old description root is saved before setConfig replaces it. The closing time
    // update brings the time system up to the manual clock, so that the first frame() of a test is
    // measured from here.
    void SetUp() override {
        mwk::res::CResourceManager::CreateInstance();
        factory = mwk::res::CGuiFactory::CreateInstance();
        mwk::gui::RegisterWidgetTypes();
        ASSERT_EQ(gui_test::AddGuiAsset(*factory, "life", kLifeGui), mwk::res::kResultOk);
        // The first pair, 1024 by 768, is the size that a fader made by the window itself is later
        // expected to cover.
        game::SetScreenSizeSource([] { return game::ScreenSizes{1024, 768, 1366, 768}; });
        description = mwk::core::CGameDescription::GetInstance();
        savedRoot = description->m_Root;
        setConfig("<config/>");
        time = mwk::core::CTimeSystem::Instance();
        app = time->CreateGroup("app");
        time->Update();
    }
    // The windows go first, while the time system's group, the GUI factory and the resource
    // manager still exist. The managers then go in the reverse of the order in which they were
    // made, and the shared game description gets back the root it had before the test.
    void TearDown() override {
        root.Clear();
        root.Update();
        time->RemoveGroup(app);
        description->m_Root = savedRoot;
        game::SetScreenSizeSource(nullptr);
        mwk::res::CGuiFactory::DestroyInstance();
        mwk::res::CGuiFactory::SetWindowMaker(nullptr);
        mwk::res::CResourceManager::DestroyInstance();
    }
    // The game configuration as project/config.xml would give it.
    void setConfig(const std::string& config) {
        // A fresh root each time means that nothing of an earlier configuration stays behind, so a
        // test may call this repeatedly. A failed assertion here returns from this helper alone;
        // the test itself goes on.
        description->m_Root = mwk::core::CSettingsGroup::Create();
        // The XML declaration is added only when the text does not begin with one, since XML
        // allows it just once, at the very start. That lets short snippets and a whole
        // configuration file go through the same helper.
        const std::string doc = config.rfind("<?xml", 0) == 0 ? config : "<?xml version=\"1.0\"?>\n" + config;
        ASSERT_TRUE(description->m_Root->LoadXmlFromMemory(doc.data(), static_cast<std::uint32_t>(doc.size())));
    }
    template <class W = game::CWindow>
    mwk::misc::CRefHandle<W> make(const char* name) {
        // The handle owns the window before the factory gets a second handle to it. The check
        // below is an EXPECT because gtest's ASSERT macros cannot be used in a function that
        // returns a value; a failed template therefore still yields a window.
        mwk::misc::CRefHandle<W> w(new W());
        EXPECT_TRUE(factory->ApplyTemplate(CFixedString88(name), mwk::res::GuiWidgetHandle(w.Get()))) << name;
        return w;
    }
    // The screen as the GUI root's window, shown.
    game::CWindowRef showRoot(const char* name) {
        // Tests that need music to start use this rather than make(), which only builds the
        // window. After the one root update the window's music is already playing.
        game::CWindowRef w = make(name);
        root.SetRootWindow(mwk::core::CAppWindowRef(w.Get()));
        root.Update();
        return w;
    }
    // One frame: the clock moves by ms, then the window tree updates.
    void frame(game::CWindow* w, std::uint64_t ms) {
        // The order carries the time through: the time system reads the advanced clock, then the
        // widgets read the time system. With the tree updated first, it would work with the
        // previous frame's time. Passing 0 updates the tree without any time going by.
        clock.advanceMs(ms);
        time->Update();
        w->UpdateTree();
    }

    // Members are destroyed from the last to the first, so the network is uninstalled first and
    // the manual clock outlasts the GUI root.
    compat::ManualClock clock;
    mwk::res::CGuiFactory* factory = nullptr;
    mwk::core::CGameDescription* description = nullptr;
    mwk::core::CSettingsGroupPtr savedRoot;
    mwk::core::CTimeSystem* time = nullptr;
    mwk::core::CTimeSystem::CTimerGroup* app = nullptr;
    mwk::gui::CGuiRoot root;
    LifeNetwork network;
};

std::wstring labelText(game::CWindow* w, const char* name) {
    // The lookup goes below the direct children, as the labels sit inside the panel. A missing
    // widget and one of another type both end in the placeholder text, so a comparison fails with
    // a readable value instead of a crash.
    auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(w->GetChildWidget(name));
    return label ? label->GetText() : L"<no label>";
}

// The group is only looked up by its pointer and not dereferenced, so this may be asked about a
// group that has already been destroyed with its window.
bool isChildGroup(mwk::core::CTimeSystem::CTimerGroup* parent, mwk::core::CTimeSystem::CTimerGroup* group) {
    return parent->m_ChildGroups.count(group) != 0;
}

// Built from the same "farm" template as an ordinary window, so the overridden answer is the one
// thing that differs in the fader test.
class CNoFadeWindow : public game::CWindow {
public:
    bool ShowsFaderWithoutFade() override { return true; }
};

}  // namespace

TEST_F(WindowLifeTest, TemplateKeysMusicFaderAndCounterLabels) {
    game::CWindowRef farm = make("farm");
    EXPECT_EQ(farm->GetMusicId().Str(), "farm_music");
    ASSERT_NE(farm->GetFader(), nullptr);
    EXPECT_EQ(farm->GetFader(), farm->GetChildWidget("fader"));
    EXPECT_TRUE(farm->GetFader()->GetFlags() & WF_HIDDEN) << "hidden at load";
    // Applying a template without "music" clears it.
    ASSERT_TRUE(farm->LoadTemplate(CFixedString88("quiet")));
    EXPECT_TRUE(farm->GetMusicId().IsEmpty());

    game::CWindowRef deep = make("deep_fader");
    EXPECT_EQ(deep->GetFader(), nullptr) << "only a direct child is the fader";
    EXPECT_FALSE(deep->GetChildWidget("fader")->GetFlags() & WF_HIDDEN);
}

TEST_F(WindowLifeTest, CountersShowTheProfileEveryFrameInGroupsOfThree) {
    game::CWindowRef farm = make("farm");
    // The field "real" feeds the label "user_money", and "stars" feeds "user_stars". 999 needs no
    // separator, while 1234567 needs two.
    network.counters.real = 1234567;
    network.counters.stars = 999;
    farm->UpdateTree();
    EXPECT_EQ(labelText(farm.Get(), "user_money"), L"1 234 567");
    EXPECT_EQ(labelText(farm.Get(), "user_stars"), L"999");
    // Written every frame, changed or not.
    farm->SetChildText("user_money", L"scribbled");
    // The minus sign does not count as a digit when the groups are formed: -1000 becomes "-1 000".
    network.counters.stars = -1000;
    farm->UpdateTree();
    EXPECT_EQ(labelText(farm.Get(), "user_money"), L"1 234 567");
    EXPECT_EQ(labelText(farm.Get(), "user_stars"), L"-1 000");
    // Without a profile the labels keep what they show.
    network.withProfile = false;
    network.counters.real = 5;
    farm->UpdateTree();
    EXPECT_EQ(labelText(farm.Get(), "user_money"), L"1 234 567");
}

TEST_F(WindowLifeTest, FaderFadesInOnTheAppClockWhileAChildIsOpen) {
    // A different effect comes first on purpose, with a time of 9, so that taking the first entry
    // instead of the one with the right id would show up in the values.
    setConfig(R"(<config><tween_effects><effect id="other" time="9"/>
                 <effect id="damped_fader" time="0.1" time2="0.4" alpha_high_bound="0.8" alpha_low_bound="0.3"/>
                 </tween_effects></config>)");
    game::CWindowRef farm = make("farm");
    ASSERT_NE(farm->GetFaderValues(), nullptr);
    EXPECT_EQ(farm->GetFaderValues()->time2, 0.4f);
    mwk::gui::CWidget* fader = farm->GetFader();
    frame(farm.Get(), 250);
    EXPECT_TRUE(fader->GetFlags() & WF_HIDDEN) << "no child: hidden";

    farm->ShowChildWindow(mwk::gui::CBaseWindowRef(make("quiet").Get()));
    // 0.8 until 0.1 s, then 0.8 -> 0.3 by 0.4 s; a frame never crosses the start.
    for (int alpha : {204, 97, 76}) {
        frame(farm.Get(), 250);
        EXPECT_FALSE(fader->GetFlags() & WF_HIDDEN);
        EXPECT_EQ(fader->GetColor().a, alpha);
    }
    frame(farm.Get(), 250);
    EXPECT_EQ(fader->GetColor().a, 76) << "the fade ended";

    // Locked: hidden even under the child; unlocked: a new fade from the start.
    farm->LockFader();
    frame(farm.Get(), 250);
    EXPECT_TRUE(fader->GetFlags() & WF_HIDDEN);
    farm->UnlockFader();
    frame(farm.Get(), 250);
    EXPECT_FALSE(fader->GetFlags() & WF_HIDDEN);
    // Back at 204 rather than 76: unlocking does not resume the finished fade, and its first frame
    // is again held at the start.
    EXPECT_EQ(fader->GetColor().a, 204);

    // The flag only marks the child. The parent's next tree update drops it, and the fader is
    // hidden within that same frame.
    farm->GetChild()->AddFlags(WF_REMOVE);
    frame(farm.Get(), 250);
    EXPECT_EQ(farm->GetChild(), nullptr);
    EXPECT_TRUE(fader->GetFlags() & WF_HIDDEN);

    // A window that shows the fader without fading takes the low bound at once.
    auto still = make<CNoFadeWindow>("farm");
    still->ShowChildWindow(mwk::gui::CBaseWindowRef(make("quiet").Get()));
    // No time passes in this frame, so a fading window would still stand at the high bound, 204.
    // Getting 76 shows that the fade was skipped.
    frame(still.Get(), 0);
    EXPECT_EQ(still->GetFader()->GetColor().a, 76);
}

// Children draw from the last to the first, so the first child is the topmost.
TEST_F(WindowLifeTest, UnderAChildTheFaderStandsOverEveryOtherChildThoseAddedLaterIncluded) {
    game::CWindowRef farm = make("farm");
    mwk::gui::CWidget* fader = farm->GetFader();
    ASSERT_NE(fader, nullptr);
    // Widgets that come later in the layout end up nearer the front of the list, so the fader,
    // listed first, starts behind the panel. Without this the later checks that it is in front
    // would prove nothing.
    ASSERT_NE(farm->GetChildren().front().Get(), fader) << "the layout puts the fader first, under the rest";
    frame(farm.Get(), 16);
    EXPECT_NE(farm->GetChildren().front().Get(), fader) << "no child window: the fader stays where it was";

    farm->ShowChildWindow(mwk::gui::CBaseWindowRef(make("quiet").Get()));
    frame(farm.Get(), 16);
    ASSERT_FALSE(fader->GetFlags() & WF_HIDDEN);
    EXPECT_EQ(farm->GetChildren().front().Get(), fader);

    // A button made while the window runs (a building's upgrade button, say), on the top
    // layer, goes under the fader by the next frame; one made between the update and the
    // drawing does before it is drawn.
    mwk::gui::CWidgetRef late(new mwk::gui::CWidget());
    late->SetLayer(5);
    farm->AddChild(late);
    ASSERT_EQ(farm->GetChildren().front(), late);
    frame(farm.Get(), 16);
    EXPECT_EQ(farm->GetChildren().front().Get(), fader);
    mwk::gui::CWidgetRef later(new mwk::gui::CWidget());
    farm->AddChild(later);
    mwk::graphics::CRenderer renderer;
    // No frame() comes before this, so drawing alone has to bring the fader back in front of the
    // widget just added.
    farm->Render(renderer);
    EXPECT_EQ(farm->GetChildren().front().Get(), fader);
    frame(farm.Get(), 16);
    EXPECT_EQ(farm->GetChildren().front().Get(), fader) << "the order holds after the children are sorted by layer";
}

// A window over a window dims it even when its layout has no fader; a screen without one stays
// as its layout says.
TEST_F(WindowLifeTest, AWindowOverAWindowWhoseLayoutHasNoFaderGetsOneOverTheWholeScreen) {
    setConfig(R"(<config><tween_effects>
                 <effect id="damped_fader" time="0" time2="0.25" alpha_high_bound="0" alpha_low_bound="0.6"/>
                 </tween_effects></config>)");
    game::CWindowRef screen = make("song_screen");
    game::CWindowRef lower = make("quiet");
    screen->ShowChildWindow(mwk::gui::CBaseWindowRef(lower.Get()));
    EXPECT_EQ(screen->GetFader(), nullptr) << "a fullscreen window is the screen: no fader of its own making";
    lower->SetPosXY(300, 200);
    frame(screen.Get(), 16);
    EXPECT_EQ(lower->GetFader(), nullptr) << "nothing over it yet";

    lower->ShowChildWindow(mwk::gui::CBaseWindowRef(make("quiet").Get()));
    // The fader is there as soon as the child is shown, before a frame has run.
    mwk::gui::CWidget* fader = lower->GetFader();
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(fader, lower->GetChildWidget("fader")) << "the direct child every check knows by name";
    // With a start time of 0 the first frame holds alpha at 0, the second reaches 0.25 s and the
    // end, and the third confirms that it stays: 0.6 * 255 = 153.
    for (int i = 0; i < 3; ++i) frame(screen.Get(), 250);
    EXPECT_FALSE(fader->GetFlags() & WF_HIDDEN);
    EXPECT_EQ(lower->GetChildren().front().Get(), fader) << "drawn over the rest of the window";
    EXPECT_EQ(fader->GetColor().a, 153) << "the configured fade's end";
    // A child's position is relative to its window, so the window's own 300, 200 has to be
    // cancelled for the fader to begin at the screen's corner.
    EXPECT_EQ(fader->GetPos().X, -300.0f);
    EXPECT_EQ(fader->GetPos().Y, -200.0f);
    EXPECT_EQ(fader->GetActualSize().width, 1024.0f) << "the whole screen, not the window's box";
    EXPECT_EQ(fader->GetActualSize().height, 768.0f);
    EXPECT_EQ(screen->GetFader(), nullptr);

    // The window moves (a slide): the fader stays on the screen.
    lower->SetPosXY(100, 50);
    frame(screen.Get(), 16);
    EXPECT_EQ(fader->GetPos().X, -100.0f);
    EXPECT_EQ(fader->GetPos().Y, -50.0f);

    // The child goes: hidden; a second child: the same fader again.
    lower->GetChild()->AddFlags(WF_REMOVE);
    frame(screen.Get(), 16);
    EXPECT_TRUE(fader->GetFlags() & WF_HIDDEN);
    lower->ShowChildWindow(mwk::gui::CBaseWindowRef(make("quiet").Get()));
    frame(screen.Get(), 250);
    EXPECT_EQ(lower->GetFader(), fader);
    EXPECT_FALSE(fader->GetFlags() & WF_HIDDEN);
    // Counting by name catches a second fader added next to the first, which the pointer
    // comparison above would not notice.
    int faders = 0;
    for (const mwk::gui::CWidgetRef& child : lower->GetChildren()) faders += child->GetName().Str() == "fader" ? 1 : 0;
    EXPECT_EQ(faders, 1);

    // A window whose layout has a fader keeps it.
    game::CWindowRef farm = make("farm");
    mwk::gui::CWidget* own = farm->GetFader();
    screen->ShowChildWindow(mwk::gui::CBaseWindowRef(farm.Get()));
    farm->ShowChildWindow(mwk::gui::CBaseWindowRef(make("quiet").Get()));
    EXPECT_EQ(farm->GetFader(), own);
}

TEST_F(WindowLifeTest, FaderConfigurationThatIsMissingOrNotANumber) {
    // The expected values are in the order time, time2, high bound, low bound; logLines is how
    // many complaints about bad numbers loading the window may log.
    struct Case {
        const char* config;
        game::CWindow::FaderValues expected;
        std::size_t logLines;
    };
    // The first case keeps a pointer into this string, so it has to live as long as the table.
    const std::string shipped = mwk_test::readFile(mwk_test::sourceDir() / "data/project/config.xml");
    // An absent or empty attribute counts as 0 without a log line. One that does not parse as a
    // whole also gives 0, but is logged: "soon", "0.5x" and "nan" make three lines, and the good
    // low bound of 0.25 beside them is kept.
    const Case cases[] = {
        {shipped.c_str(), {0.0f, 0.25f, 0.0f, 0.6f}, 0},
        {"<config/>", {}, 0},
        {R"(<config><tween_effects/></config>)", {}, 0},
        {R"(<config><tween_effects><effect id="damped_fader" time="" time2="0.5" alpha_low_bound="1"/>
            </tween_effects></config>)", {0.0f, 0.5f, 0.0f, 1.0f}, 0},
        {R"(<config><tween_effects><effect id="damped_fader" time="soon" time2="0.5x" alpha_high_bound="nan"
            alpha_low_bound="0.25"/></tween_effects></config>)", {0.0f, 0.0f, 0.0f, 0.25f}, 3},
    };
    for (const Case& c : cases) {
        setConfig(c.config);
        // A new capture for each case, begun before the window is made, keeps the line counts of
        // the cases apart.
        mwk_test::LogCapture log;
        game::CWindowRef farm = make("farm");
        const game::CWindow::FaderValues* v = farm->GetFaderValues();
        ASSERT_NE(v, nullptr) << c.config;
        EXPECT_EQ(v->time, c.expected.time) << c.config;
        EXPECT_EQ(v->time2, c.expected.time2) << c.config;
        EXPECT_EQ(v->alphaHighBound, c.expected.alphaHighBound) << c.config;
        EXPECT_EQ(v->alphaLowBound, c.expected.alphaLowBound) << c.config;
        EXPECT_EQ(log.count("is not a number"), c.logLines) << c.config;
    }
    // Nothing configured: the fader shows fully transparent at once.
    setConfig("<config/>");
    game::CWindowRef farm = make("farm");
    farm->ShowChildWindow(mwk::gui::CBaseWindowRef(make("quiet").Get()));
    frame(farm.Get(), 0);
    EXPECT_FALSE(farm->GetFader()->GetFlags() & WF_HIDDEN);
    EXPECT_EQ(farm->GetFader()->GetColor().a, 0);
}

TEST_F(WindowLifeTest, TimerGroupStandsStillWhileAChildIsOpenAndGoesWithTheWindow) {
    game::CWindowRef farm = make("farm");
    mwk::core::CTimeSystem::CTimerGroup* group = farm->GetTimerGroup();
    ASSERT_NE(group, nullptr);
    // The window's group hangs under the root group beside "app", not under it, which is why it
    // can stand still while the app clock runs.
    EXPECT_TRUE(isChildGroup(time->GetRootGroup(), group));
    frame(farm.Get(), 40);
    EXPECT_EQ(group->m_Delta, 40);

    farm->ShowChildWindow(mwk::gui::CBaseWindowRef(make("quiet").Get()));
    frame(farm.Get(), 40);
    EXPECT_EQ(group->m_Delta, 0);
    EXPECT_EQ(app->m_Delta, 40) << "the app clock runs on";
    // A child that replaces the open one does not pause it twice.
    farm->ShowChildWindow(mwk::gui::CBaseWindowRef(make("quiet").Get()));
    farm->GetChild()->AddFlags(WF_REMOVE);
    // The time system updates before the tree, so in this frame the group is still paused and only
    // afterwards does the tree drop the child and resume it. The 40 ms therefore show in the
    // following frame. Had replacing the child paused the group twice, one removal would leave it
    // standing.
    frame(farm.Get(), 40);
    ASSERT_EQ(farm->GetChild(), nullptr);
    frame(farm.Get(), 40);
    EXPECT_EQ(group->m_Delta, 40);

    // This drops the test's handle to the window; from here on the group pointer may only be
    // compared.
    farm = game::CWindowRef();
    EXPECT_FALSE(isChildGroup(time->GetRootGroup(), group)) << "removed with the window";
}

TEST_F(WindowLifeTest, MusicSilencesTheParentChainAndTheNearestParentRestarts) {
    gui_test::SoundRecorder sounds;
    sounds.add("farm_music");
    sounds.add("song_music");
    game::CWindowRef farm = showRoot("farm");
    EXPECT_EQ(sounds.plays("farm_music"), 1);
    EXPECT_NE(farm->GetMusicHandle(), game::CWindow::kNoMusic);

    // A window without music leaves the music alone.
    farm->ShowChildWindow(mwk::gui::CBaseWindowRef(make("quiet").Get()));
    game::CWindow* quiet = static_cast<game::CWindow*>(farm->GetChild());
    EXPECT_EQ(sounds.plays("farm_music"), 1);
    EXPECT_EQ(sounds.totalPlays(), 1);

    // Music two windows up is silenced, and restarts from the beginning when it goes.
    quiet->ShowChildWindow(mwk::gui::CBaseWindowRef(make("song").Get()));
    EXPECT_EQ(sounds.plays("farm_music"), 0);
    EXPECT_EQ(sounds.plays("song_music"), 1);
    EXPECT_EQ(farm->GetMusicHandle(), game::CWindow::kNoMusic);
    static_cast<game::CWindow*>(quiet->GetChild())->Close();
    // Close() does not detach the window at once; the update of its parent does, and the music
    // changes hands there.
    quiet->UpdateTree();
    EXPECT_EQ(quiet->GetChild(), nullptr);
    EXPECT_EQ(sounds.plays("song_music"), 0);
    EXPECT_EQ(sounds.plays("farm_music"), 1);
    // plays() counts what is sounding now, totalPlays() counts every start: the farm's music, the
    // song, and the farm's music again.
    EXPECT_EQ(sounds.totalPlays(), 3);

    // SetMusic on a shown window silences the parents once its own music plays.
    quiet->SetMusic(CFixedString88("song_music"));
    EXPECT_EQ(sounds.plays("song_music"), 1);
    EXPECT_EQ(sounds.plays("farm_music"), 0);
}

TEST_F(WindowLifeTest, MusicThatFailsIsTracedAndLeavesTheWindowSilent) {
    gui_test::SoundRecorder sounds;
    sounds.add("farm_music");
    LifeTrace trace;
    game::CWindowRef farm = showRoot("farm");
    farm->ShowChildWindow(mwk::gui::CBaseWindowRef(make("broken_song").Get()));
    auto* broken = static_cast<game::CWindow*>(farm->GetChild());
    EXPECT_EQ(broken->GetMusicHandle(), game::CWindow::kNoMusic);
    // The comparison covers the whole list, so it also proves that the farm's own music started
    // without a trace line.
    EXPECT_EQ(trace.lines, std::vector<std::string>{"CWindow::TryPlayMusic Error playing music (id:no_such_music)"});
    EXPECT_EQ(sounds.plays("farm_music"), 0) << "the parent was silenced before";
    EXPECT_FALSE(farm->StopMusic(true)) << "nothing plays up the chain";
    // From the failing window up to the top: the first music that plays.
    broken->PlayMusic(true);
    EXPECT_EQ(sounds.plays("farm_music"), 1);
    EXPECT_TRUE(broken->StopMusic(true));
    EXPECT_EQ(sounds.plays("farm_music"), 0);
}

TEST_F(WindowLifeTest, AWindowGoesInItsOrder) {
    gui_test::SoundRecorder sounds;
    sounds.add("farm_music");
    sounds.add("song_music");
    game::CWindowRef farm = showRoot("farm");
    farm->ShowChildWindow(mwk::gui::CBaseWindowRef(make("song_screen").Get()));
    auto* song = static_cast<game::CWindow*>(farm->GetChild());
    EXPECT_TRUE(farm->GetFlags() & WF_HIDDEN);
    // The wait dialog is the song screen's child while the profile loads.
    network.ready = false;
    song->UpdateTree();
    game::CWaitDialog* wait = song->GetWaitDialog();
    ASSERT_NE(wait, nullptr);
    mwk::core::CTimeSystem::CTimerGroup* group = song->GetTimerGroup();
    ASSERT_TRUE(group->IsPaused());

    std::vector<std::string> steps;
    // Close callbacks are plain functions with a context pointer and cannot capture, so all they
    // look at travels in this struct. It has to stay alive until the farm's update has run them.
    struct Seen {
        std::vector<std::string>* steps;
        game::CWindow* farm;
        game::CWaitDialog* wait;
        mwk::core::CTimeSystem::CTimerGroup* group;
        gui_test::SoundRecorder* sounds;
    } seen{&steps, farm.Get(), wait, group, &sounds};
    // Records the state at the moment of the call as one line, so that a single comparison checks
    // both the order of the steps and what had already happened at each.
    auto note = [](void* context, int result) {
        auto* s = static_cast<Seen*>(context);
        s->steps->push_back("callback " + std::to_string(result) +
                            (s->farm->GetFlags() & WF_HIDDEN ? " parent hidden" : " parent shown") +
                            " farm_music " + std::to_string(s->sounds->plays("farm_music")) +
                            (s->wait->GetFlags() & WF_REMOVE ? " wait closed" : " wait open") + " song_music " +
                            std::to_string(s->sounds->plays("song_music")) +
                            (s->group->IsPaused() ? " paused" : " running"));
    };
    song->AddCloseCallback(note, &seen);
    // The null callback here and the null handler below must add no step and must not be called.
    song->AddCloseCallback(nullptr, &seen);
    song->AddCloseHandler([&](int result) { steps.push_back("handler " + std::to_string(result)); });
    song->AddCloseHandler(nullptr);
    song->AddCloseHandler([&](int) { steps.push_back("second handler"); });
    wait->AddCloseCallback([](void* context, int) {
        auto* s = static_cast<Seen*>(context);
        s->steps->push_back(std::string("child closed") + (s->group->IsPaused() ? " paused" : " running"));
    }, &seen);
    network.ready = true;  // or the farm, shown again, would open its own wait dialog
    song->SetResult(7);
    // The flag alone starts nothing; the whole closing sequence runs inside the farm's update that
    // follows.
    song->AddFlags(WF_REMOVE);
    farm->UpdateTree();
    EXPECT_EQ(farm->GetChild(), nullptr);
    // When the callback runs, the farm is visible with its music restarted, the song has stopped
    // and the wait dialog is marked for removal, yet the timer group is still paused. The handlers
    // follow in the order they were added. The wait dialog's own callback comes last and finds the
    // group running.
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "callback 7 parent shown farm_music 1 wait closed song_music 0 paused",
                         "handler 7",
                         "second handler",
                         "child closed running",
                     }));
    EXPECT_FALSE(isChildGroup(time->GetRootGroup(), group));
}
