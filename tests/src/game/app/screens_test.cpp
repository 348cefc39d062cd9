// The game's widget types in the toolkit's registry, switching root windows through a real
// GUI root, the test-window hot key, and the start window's hand-over to the map.
#include "src/game/ui/buttonextwidget.h"
#include "src/game/ui/dynamiccounterwidget.h"
#include "src/game/ui/gamewidgets.h"
#include "src/game/ui/imageextwidget.h"
#include "src/game/ui/labelextwidget.h"
#include "src/game/app/screens.h"
#include "src/game/level/listboxwidget.h"
#include "src/game/app/splashwindow.h"
#include "src/game/app/widgettypes.h"

#include "engine/core/gamedescription.h"
#include "engine/graphics/video.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/widgetfactory.h"
#include "engine/res/resourcemanager.h"
#include "qe/levelmanager.h"
#include "qe/videoobject.h"
#include "test_support.h"

#include "gui_test_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using mwk::gui::CFixedString88;
using mwk::gui::WF_REMOVE;

namespace {

// SetUp loads this as the asset "screens", and the game's own windows are then built from it by
// id. "test_window" is 300 x 200, which the hot-key test turns into a centred position. "sliders"
// holds one tag of the game and one of the toolkit, so a single load shows which class each key
// makes.
const char* const kScreensGui = R"(<?xml version="1.0"?>
<GUI>
  <window id="bigmap_window" width="1366" height="768"/>
  <window id="start_window" width="1366" height="768"/>
  <window id="main_menu_window" width="1366" height="768"/>
  <window id="splash_window" width="1366" height="768"/>
  <window id="test_window" width="300" height="200"/>
  <window id="sliders"><slider id="game"/><slider_widget id="toolkit"/></window>
</GUI>)";

// The application as far as switching needs it: a real GUI root, a sound stop counter.
class GuiRootHost : public game::IScreenHost {
public:
    mwk::core::CAppWindowRef GetRootWindow() override { return root.GetRootWindow(); }
    void SetRootWindow(const mwk::core::CAppWindowRef& window) override { root.SetRootWindow(window); }
    void StopAllAndClear() override { ++soundStops; }
    void Quit() override { quit = true; }
    // One frame of the application: the screens' hook, then the GUI root.
    void frame() {
        // The screens go first, so a map built once no root is left is also taken by the GUI root
        // in the same call. The other way round, the map would be built in the frame in which the
        // old root goes, and the deferred-map test expects it to be still pending then.
        game::CScreens::GetInstance().Update();
        root.Update();
    }
    mwk::gui::CBaseWindow* current() const { return root.GetRoot(); }

    mwk::gui::CGuiRoot root;
    // Counted rather than flagged, so a test can tell one stop from several.
    int soundStops = 0;
    bool quit = false;
};

// Each test gets its own resource manager and GUI factory. The widget registry is not taken down
// here, so later tests in the same process repeat the registration, which leaves the first
// creators in place.
class ScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        mwk::res::CResourceManager::CreateInstance();
        factory = mwk::res::CGuiFactory::CreateInstance();
        // The toolkit's types go in before the game's. The first creator of a key stays, so a key
        // that both tried to take would remain the toolkit's.
        mwk::gui::RegisterWidgetTypes();
        game::RegisterGameWidgetTypes();
        // A fatal failure in SetUp keeps the test body from running, so a bad asset shows up here
        // and not as a window that fails to open.
        ASSERT_EQ(gui_test::AddGuiAsset(*factory, "screens", kScreensGui), mwk::res::kResultOk);
        // The screens are a singleton but the host is a member of this fixture, so TearDown resets
        // them before the host is destroyed.
        game::CScreens::GetInstance().SetHost(&host);
    }
    void TearDown() override {
        // Null unless setTestWindow() ran, so tests that leave the description alone skip this
        // step.
        if (m_SavedDescription) mwk::core::CGameDescription::GetInstance()->m_Root = m_SavedDescription;
        // The root lets its windows go first, while the factory and the resource manager still
        // exist.
        host.root.Clear();
        game::CScreens::GetInstance().Reset();
        mwk::res::CGuiFactory::DestroyInstance();
        // The window maker belongs to the class and not to the instance just destroyed, so without
        // this it would stay set for the next test.
        mwk::res::CGuiFactory::SetWindowMaker(nullptr);
        mwk::res::CResourceManager::DestroyInstance();
    }
    // Puts a plain window in as the root.
    game::CWindowRef rootWindow() {
        // SetRootWindow() alone leaves the window pending, so the GUI root is updated once here,
        // without the screens' hook, and the window is current on return. The size of 1000 x 600
        // is what the hot-key test's expected position is worked from.
        game::CWindowRef w(new game::CWindow());
        w->SetSize(1000, 600);
        host.SetRootWindow(mwk::core::CAppWindowRef(w.Get()));
        host.root.Update();
        return w;
    }
    // The game description with only "settings"/"test_window"; the old tree comes back
    // in TearDown.
    void setTestWindow(const char* id) {
        auto* description = mwk::core::CGameDescription::GetInstance();
        // Only the first call saves: a second one would otherwise store the test's own tree. Where
        // there was no tree, an empty group is saved, so the check in TearDown still sees that
        // something has to be put back.
        if (!m_SavedDescription) m_SavedDescription = description->m_Root ? description->m_Root
                                                                           : mwk::core::CSettingsGroup::Create();
        using Key = mwk::core::CSettingsGroup::Key;
        // A new tree is built instead of changing the old one, which stays as it was for TearDown.
        description->m_Root = mwk::core::CSettingsGroup::Create();
        auto settings = mwk::core::CSettingsGroup::Create(Key("settings"));
        settings->SetValue(Key("test_window"), id);
        description->m_Root->AddChild(settings);
    }

    mwk::core::CSettingsGroupPtr m_SavedDescription;
    mwk::res::CGuiFactory* factory = nullptr;
    GuiRootHost host;
};

}  // namespace

TEST_F(ScreensTest, GameWidgetTypesAreRegisteredOnceInTableOrder) {
    // Fatal, because element 12 and the last element are read next.
    ASSERT_EQ(game::kGameWidgetTypeNames.size(), 27u);
    EXPECT_STREQ(game::kGameWidgetTypeNames.front(), "label_ext_widget");
    EXPECT_STREQ(game::kGameWidgetTypeNames[12], "widget");
    EXPECT_STREQ(game::kGameWidgetTypeNames.back(), "slider");
    auto* registry = mwk::gui::CWidgetFactory::Instance();
    for (const char* name : game::kGameWidgetTypeNames) EXPECT_TRUE(registry->IsRegistered(CFixedString88(name)));

    // A second registration is refused and the first creator stays.
    EXPECT_FALSE(registry->Register(CFixedString88("slider"),
                                    mwk::gui::CWidgetFactory::Creator([]() -> mwk::gui::CWidget* {
                                        // This creator never runs: the registration is refused,
                                        // and "slider" goes on making the game's class below.
                                        return new mwk::gui::CWidget("impostor");
                                    })));
    // SetUp has already registered the whole table, so a repeat adds nothing.
    EXPECT_EQ(game::RegisterGameWidgetTypes(), 0);
    mwk::misc::CRefHandle<mwk::gui::CWidget> made(registry->Create(CFixedString88("slider")));
    EXPECT_NE(dynamic_cast<game::CSliderWidget*>(made.Get()), nullptr);
    // The extended widgets behind their keys (the counter is an extended label).
    auto made_as = [&](const char* key) {
        return mwk::misc::CRefHandle<mwk::gui::CWidget>(registry->Create(CFixedString88(key)));
    };
    auto label = made_as("label_ext_widget");
    EXPECT_NE(dynamic_cast<game::CLabelExtWidget*>(label.Get()), nullptr);
    // The counter derives from the extended label, so the cast above would pass for a counter too;
    // this one rules that out.
    EXPECT_EQ(dynamic_cast<game::CDynamicCounterWidget*>(label.Get()), nullptr);
    auto button = made_as("button_ext_widget");
    EXPECT_NE(dynamic_cast<game::CButtonExtWidget*>(button.Get()), nullptr);
    auto image = made_as("image_ext_widget");
    EXPECT_NE(dynamic_cast<game::CImageExtWidget*>(image.Get()), nullptr);
    auto counter = made_as("dynamic_counter_widget");
    EXPECT_NE(dynamic_cast<game::CDynamicCounterWidget*>(counter.Get()), nullptr);
    EXPECT_NE(dynamic_cast<game::CLabelExtWidget*>(counter.Get()), nullptr);
    // The temporary handle lives to the end of the full expression, so the widget still exists
    // while the cast looks at it.
    EXPECT_NE(dynamic_cast<game::CListBoxWidget*>(made_as("listbox_widget").Get()), nullptr);
}

TEST_F(ScreensTest, TemplateSliderIsTheGameSliderAndDrivesItsClip) {
    game::CWindowRef w = game::CreateTemplateWindow(CFixedString88("sliders"));
    ASSERT_TRUE(w);
    auto* slider = dynamic_cast<game::CSliderWidget*>(w->GetChildWidget("game"));
    ASSERT_NE(slider, nullptr);
    mwk::gui::CWidget* toolkit = w->GetChildWidget("toolkit");
    EXPECT_NE(dynamic_cast<mwk::gui::CSliderWidget*>(toolkit), nullptr);
    // Both classes are called CSliderWidget and differ only by namespace, so the two keys are told
    // apart by one cast that holds and one that fails.
    EXPECT_EQ(dynamic_cast<game::CSliderWidget*>(toolkit), nullptr);

    // Stands in as the slider's parent: events the slider sends arrive here, and their names are
    // kept in order.
    struct CEvents : game::CWindow {
        int OnEvent(const char* name, mwk::gui::CBaseWidget*) override {
            events.push_back(name);
            return 1;
        }
        std::vector<std::string> events;
    };
    mwk::misc::CRefHandle<CEvents> owner(new CEvents());
    mwk::misc::CRefHandle<game::CSliderWidget> own(new game::CSliderWidget());
    owner->AddChild(mwk::gui::CWidgetRef(own.Get()));
    own->SetValue(0.5f, true);
    EXPECT_EQ(owner->events, std::vector<std::string>{"value_changed"}) << "without a clip only the event";
    // Attaching a clip widget reports the value once; the clip's time is the UI kit's test.
    mwk::misc::CRefHandle<mwk::gui::CClipWidget> clip(new mwk::gui::CClipWidget());
    own->SetClip(clip);
    EXPECT_EQ(own->GetClip(), clip.Get());
    own->SetValue(0.25f, true);
    // The toolkit keeps the value within 0..1, so a slider scrubs the clip's first second.
    own->SetValue(2.5f, true);
    EXPECT_FLOAT_EQ(own->GetValue(), 1.0f);
    // Four reports in all: 0.5, attaching the clip, 0.25, and 2.5 cut down to 1.0.
    EXPECT_EQ(owner->events.size(), 4u);
}

TEST_F(ScreensTest, SwitchingMarksTheOldRootAndTheNewOneIsPending) {
    // The handle keeps the old window alive, so its flags can be read after the switch.
    game::CWindowRef first = rootWindow();
    auto& screens = game::CScreens::GetInstance();
    screens.ShowStartWindow();
    EXPECT_TRUE(first->GetFlags() & WF_REMOVE);
    EXPECT_EQ(host.current(), first.Get()) << "pending until the next frame";
    host.frame();
    EXPECT_NE(dynamic_cast<game::CStartWindow*>(host.current()), nullptr);
}

TEST_F(ScreensTest, TwoSwitchesInOneFrameMarkBothOldWindows) {
    game::CWindowRef first = rootWindow();
    auto& screens = game::CScreens::GetInstance();
    game::CWindowRef second(new game::CWindow());
    game::CWindowRef third(new game::CWindow());
    screens.SwitchTo(second);
    // This switch comes while `second` is still pending, so it has to mark a window that never
    // became the current root, besides the current one.
    screens.SwitchTo(third);
    EXPECT_TRUE(first->GetFlags() & WF_REMOVE);
    EXPECT_TRUE(second->GetFlags() & WF_REMOVE);
    EXPECT_FALSE(third->GetFlags() & WF_REMOVE);
    host.frame();
    EXPECT_EQ(host.current(), third.Get());
}

TEST_F(ScreensTest, DeferredMapComesInTheFrameAfterTheRootHasGone) {
    game::CWindowRef level = rootWindow();
    auto& screens = game::CScreens::GetInstance();
    // With true the map is only noted: the sound stops and the root is marked at once, but no map
    // window is made until the root has gone.
    screens.ShowMapWindow(true);
    EXPECT_EQ(host.soundStops, 1);
    EXPECT_TRUE(level->GetFlags() & WF_REMOVE);
    EXPECT_TRUE(screens.IsMapPending());
    host.frame();  // the GUI root lets the marked root go
    EXPECT_EQ(host.current(), nullptr);
    EXPECT_TRUE(screens.IsMapPending());
    host.frame();  // no root left: the map is built and taken
    EXPECT_FALSE(screens.IsMapPending());
    ASSERT_NE(host.current(), nullptr);
    EXPECT_EQ(host.current()->GetName().Str(), "bigmap_window");
}

TEST_F(ScreensTest, StartWindowWithoutItsLevelHandsOverToTheMapOnItsFirstUpdate) {
    rootWindow();
    auto& screens = game::CScreens::GetInstance();
    screens.ShowStartWindow();
    host.frame();  // shown and updated once: it asks for the map
    // The handle keeps the start window alive for the checks and the tap below, although it is
    // already marked for removal.
    mwk::misc::CRefHandle<game::CStartWindow> start(dynamic_cast<game::CStartWindow*>(host.current()));
    ASSERT_TRUE(start);
    // This fixture loads no levels, so there is no intro to wait for.
    EXPECT_FALSE(start->IsIntroPlaying());
    EXPECT_TRUE(start->GetFlags() & WF_REMOVE);
    EXPECT_TRUE(start->OnTap({5, 5}, 0)) << "a tap counts as handled";
    // One frame is enough here, unlike the deferred map, which needs a frame in which the root
    // goes before it is built.
    host.frame();
    ASSERT_NE(host.current(), nullptr);
    EXPECT_EQ(host.current()->GetName().Str(), "bigmap_window");
    host.frame();
    EXPECT_EQ(host.current()->GetName().Str(), "bigmap_window") << "one map, not one per frame";
}

TEST_F(ScreensTest, HotKeyOpensTheTestWindowCentredOverTheRoot) {
    game::CWindowRef root = rootWindow();
    auto& screens = game::CScreens::GetInstance();
    setTestWindow("test_window");
    // Message and key must both match: the right key on release and another key on press are left
    // unhandled and open nothing.
    EXPECT_FALSE(screens.OnWindowMessage(WM_KEYUP, 0xC0));
    EXPECT_FALSE(screens.OnWindowMessage(WM_KEYDOWN, 0x41));
    EXPECT_EQ(root->GetChild(), nullptr);

    ASSERT_TRUE(screens.OnWindowMessage(0x0100, 0xC0));
    // Holding the first window keeps its memory in use, so the second cannot get the same address
    // and the comparison below stays meaningful.
    mwk::gui::CBaseWindowRef first(root->GetChild());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetName().Str(), "test_window");
    // Centred over the 1000 x 600 root: (1000 - 300) / 2 = 350 and (600 - 200) / 2 = 200.
    EXPECT_EQ(first->GetPos().X, 350.0f);
    EXPECT_EQ(first->GetPos().Y, 200.0f);
    // Twice: the second replaces the first.
    ASSERT_TRUE(screens.OnWindowMessage(0x0100, 0xC0));
    EXPECT_NE(root->GetChild(), first.Get());
    EXPECT_EQ(root->GetChild()->GetName().Str(), "test_window");

    setTestWindow("");
    // The window opened before is closed first, so a null child afterwards means that the empty id
    // opened nothing.
    root->CloseChildWindow();
    EXPECT_FALSE(screens.OnWindowMessage(0x0100, 0xC0));
    EXPECT_EQ(root->GetChild(), nullptr);
}

namespace {

// The intro's video: it plays until the test moves it to its end.
class IntroVideo : public mwk::graphics::CVideo {
public:
    std::int64_t GetPosition() const override { return position; }
    std::int64_t GetDuration() const override { return 1000; }
    std::int64_t position = 0;
};
// A single object for the whole process, because the video source is a plain function and needs
// something to return. SetUp rewinds it for each test.
IntroVideo g_Intro;
mwk::graphics::CVideo* IntroVideos(const mwk::core::CFixedString88& id) {
    return id.Str() == "intro" ? &g_Intro : nullptr;
}

// The intro level as level XML in a scratch "levels" folder, compiled by the level manager.
class StartLevelTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        // Kept for TearDown, and for finding the shipped level when the source folder is given as
        // a relative path.
        oldCwd = std::filesystem::current_path();
        // The level manager is given no path and finds "levels" below the current folder, so the
        // test moves into its scratch folder.
        std::filesystem::current_path(dir.path());
        // A test that played the intro to its end leaves 1000 here, and the next intro would be
        // over as soon as it started.
        g_Intro.position = 0;
        qe::SetVideoSource(&IntroVideos);
    }
    void TearDown() override {
        qe::CLevelManager::GetInstance()->Clear();
        qe::SetVideoSource(nullptr);
        // Done while `dir` still exists, so the process is not left standing in a scratch folder.
        std::filesystem::current_path(oldCwd);
        ScreensTest::TearDown();
    }
    // "StartLevel" with one scene of that id holding the video "video" (played once).
    void writeLevel(const std::string& sceneId) {
        const std::filesystem::path folder = dir.path() / "levels" / "StartLevel";
        std::filesystem::create_directories(folder);
        // The streams are temporaries, closed at the end of their statements, so both files are
        // complete on disk before the levels are loaded.
        std::ofstream(folder / "level.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<level id=\"StartLevel\">"
                                               "<scenes><scene id=\"" << sceneId << "\"/></scenes></level>\n";
        std::ofstream(folder / (sceneId + ".xml"))
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene id=\"" << sceneId
            << "\" guid=\"start\" size=\"1366 768\" work_area=\"0 0 1366 768\"><objects>"
               "<video id=\"video\" video_id=\"intro\" offset=\"683 384\" size=\"640 360\" animation_flags=\"1\"/>"
               "</objects><scripts/></scene>\n";
        qe::CLevelManager::GetInstance()->LoadAllLevels(true);
        // A fatal failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(qe::CLevelManager::GetInstance()->HasLevel("StartLevel"));
    }
    // The start window as the new root, shown and updated once.
    mwk::misc::CRefHandle<game::CStartWindow> showStart() {
        rootWindow();
        game::CScreens::GetInstance().ShowStartWindow();
        host.frame();
        // The handle is empty when the root is not a start window, which is why the callers assert
        // it first.
        return mwk::misc::CRefHandle<game::CStartWindow>(dynamic_cast<game::CStartWindow*>(host.current()));
    }

    mwk_test::TempDir dir;
    std::filesystem::path oldCwd;
};

}  // namespace

TEST_F(StartLevelTest, TheIntroPlaysUntilItsEndThenTheMapFollows) {
    writeLevel("StartScene");
    auto start = showStart();
    ASSERT_TRUE(start);
    ASSERT_NE(start->GetView().GetLevel(), nullptr);
    EXPECT_TRUE(start->IsIntroPlaying());
    host.frame();
    host.frame();
    EXPECT_EQ(host.current(), start.Get()) << "the start window stays while the intro plays";
    EXPECT_FALSE(start->GetFlags() & WF_REMOVE);
    // The position reaching the duration of 1000 is what counts as the end of the video.
    g_Intro.position = 1000;
    host.frame();  // the video ends in this update: the map is asked for
    EXPECT_FALSE(start->IsIntroPlaying());
    EXPECT_TRUE(start->GetFlags() & WF_REMOVE);
    host.frame();
    ASSERT_NE(host.current(), nullptr);
    EXPECT_EQ(host.current()->GetName().Str(), "bigmap_window");
}

TEST_F(StartLevelTest, ATapOrCloseStopsTheIntroAndTheMapFollowsInTheNextFrame) {
    for (const bool tap : {true, false}) {
        SCOPED_TRACE(tap ? "tap" : "close");
        // The second round writes the same files again and reloads them. The video's position
        // stays 0 throughout, so only the tap or the close can end the intro.
        writeLevel("StartScene");
        auto start = showStart();
        ASSERT_TRUE(start);
        ASSERT_TRUE(start->IsIntroPlaying());
        if (tap) {
            EXPECT_TRUE(start->OnTap({5, 5}, 0)) << "the tap counts as handled";
        } else {
            start->Close();
        }
        EXPECT_FALSE(start->IsIntroPlaying());
        EXPECT_FALSE(start->GetFlags() & WF_REMOVE) << "the switch waits for the next update";
        host.frame();
        EXPECT_TRUE(start->GetFlags() & WF_REMOVE);
        host.frame();
        ASSERT_NE(host.current(), nullptr);
        EXPECT_EQ(host.current()->GetName().Str(), "bigmap_window");
        // Puts things back as SetUp left them for the second round: no root window, fresh screens,
        // and the host set again after the reset.
        host.root.Clear();
        game::CScreens::GetInstance().Reset();
        game::CScreens::GetInstance().SetHost(&host);
    }
}

// The shipped intro scene fills the screen, centred, on a 4:3 and a 16:9 screen: the GUI's
// coordinates are the design size of the screen's mode (2048 x 1536 and 2730 x 1536).
TEST_F(StartLevelTest, TheShippedIntroSceneFillsTheScreenCentred) {
    // The source folder may be named relative to the folder the test started in.
    const std::filesystem::path shipped = oldCwd / mwk_test::sourceDir() / "content" / "levels" / "StartLevel";
    std::filesystem::create_directories(dir.path() / "levels");
    std::filesystem::copy(shipped, dir.path() / "levels" / "StartLevel", std::filesystem::copy_options::recursive);
    qe::CLevelManager::GetInstance()->LoadAllLevels(true);
    ASSERT_TRUE(qe::CLevelManager::GetInstance()->HasLevel("StartLevel"));
    struct Case {
        int width, height;
        int offsetX;
    };
    // The 1366 x 768 scene at scale 2 is 2732 wide: one unit cut on each side at 16:9, 342
    // on each side at 4:3.
    for (const Case c : {Case{2730, 1536, -1}, Case{2048, 1536, -342}}) {
        SCOPED_TRACE(c.width);
        // The case is captured by value, since the source stays installed after this round's `c`
        // is gone.
        game::SetScreenSizeSource([c] {
            game::ScreenSizes sizes;
            sizes.screenWidth = c.width;
            sizes.screenHeight = c.height;
            return sizes;
        });
        // Made after the source is set, because its transform is worked out from that size.
        game::CStartView view(nullptr);
        ASSERT_NE(view.GetLevel(), nullptr);
        // The larger ratio wins, so the scene covers the screen: 1536 / 768 = 2 beats 2730 / 1366
        // (just under 2) and 2048 / 1366 (about 1.5). The offset is half the difference in width:
        // (2730 - 2732) / 2 = -1 and (2048 - 2732) / 2 = -342.
        EXPECT_FLOAT_EQ(view.GetTransform().GetScaleX(), 2.0f);
        EXPECT_FLOAT_EQ(view.GetTransform().GetScaleY(), 2.0f);
        EXPECT_EQ(view.GetTransform().GetOffsetX(), c.offsetX);
        EXPECT_EQ(view.GetTransform().GetOffsetY(), 0);
    }
    // The source is shared by the process, so it is removed before other tests lay anything out.
    game::SetScreenSizeSource(nullptr);
}

TEST_F(StartLevelTest, ALevelWithoutTheStartSceneHandsOverToTheMapOnTheFirstUpdate) {
    // The level itself loads, but its one scene has another id, so the view ends up with a level
    // and no video.
    writeLevel("other");
    auto start = showStart();
    ASSERT_TRUE(start);
    EXPECT_NE(start->GetView().GetLevel(), nullptr);
    EXPECT_EQ(start->GetView().GetVideo(), nullptr);
    EXPECT_FALSE(start->IsIntroPlaying());
    EXPECT_TRUE(start->GetFlags() & WF_REMOVE);
    host.frame();
    ASSERT_NE(host.current(), nullptr);
    EXPECT_EQ(host.current()->GetName().Str(), "bigmap_window");
}
