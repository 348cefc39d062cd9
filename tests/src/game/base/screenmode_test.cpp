// Screen mode and design resolution: the switcher's table and its trace, the windowed size
// from the game description, the hooks acting for their kind of mode only, the relayout down
// the child-window chain, and the switch on a real application with the real renderer.
#include "src/game/base/screenmode.h"

#include "engine/core/application.h"
#include "engine/core/gamedescription.h"
#include "engine/core/systemintegration.h"
#include "engine/graphics/appservices.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/basewindow.h"
#include "src/game/base/gamesettings.h"
#include "src/game/ui/gamewindow.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <win32/debug.h>

#include <string>
#include <vector>

namespace {

// Drives the resolution switcher directly with bare screen sizes, then through the two screen mode
// hooks, and last through an application whose overrides record each call and pass it on. A change
// to a window is handled by the hook before the switch, a change to full screen by the hook after
// it. The switcher picks a mode and a design size and hands the design size to the renderer as its
// source size, so the tests read the result from both. Window chains are built by hand to see
// which windows are laid out again.
[[maybe_unused]] const bool g_screenmode_folders = (mwk_test::UsePrivateDataFolders(), true);

// The hook holds a pointer to this object, so it has to be removed before the object goes. Removal
// sets no hook instead of restoring an earlier one, so two captures cannot be nested.
struct ScreenmodeTraceCapture {
    std::vector<std::string> lines;
    ScreenmodeTraceCapture() {
        compat::SetDebugOutputHook([this](const char* text) { lines.emplace_back(text); });
    }
    ~ScreenmodeTraceCapture() { compat::SetDebugOutputHook(nullptr); }
};

TEST(ResolutionSwitcher, PicksTheModeAndDesignSizeForAScreen) {
    // The design height is 1536 in these cases and the width is 1536 times the screen's aspect,
    // rounded, with the aspect held between 5:4 and 12:5. For example, 1680 x 1050 is 1.6 and
    // gives 2457.6, so 2458; 3840 x 1080 is 3.56, is held at 2.4 and gives 3686; 1024 x 1280 is
    // 0.8, is held at 1.25 and gives 1920.
    struct Case {
        int width, height;
        game::ScreenSize mode, design;
    } cases[] = {
        {1920, 1080, {1920, 1080}, {2731, 1536}},  // an exact mode
        {1680, 1050, {1280, 800}, {2458, 1536}},   // aspect 1.6: the first mode at it
        {1024, 768, {1024, 768}, {2048, 1536}},
        {2560, 1080, {1366, 768}, {3641, 1536}},   // 21:9: wider than any mode, the design follows
        {3840, 1080, {1366, 768}, {3686, 1536}},   // 32:9: kept at 12:5 (letterboxed)
        {1366, 768, {1366, 768}, {2732, 1536}},    // a little wider than 16:9, as the screen is
        {1600, 900, {1920, 1080}, {2731, 1536}},   // 16:9 exactly
        {800, 480, {800, 480}, {2560, 1536}},
        {1280, 1024, {1024, 768}, {1920, 1536}},   // 5:4: the nearest mode is 4:3, the design 5:4
        {1024, 1280, {1024, 768}, {1920, 1536}},   // portrait: kept at 5:4 (letterboxed)
        {1000, 0, {1366, 768}, {2732, 1536}},      // no height: the base mode's design
    };
    mwk::graphics::CRenderer renderer;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        game::CResolutionSwitcher switcher;
        // The switcher writes the source size into this renderer, which the cases share, so each
        // case overwrites the size left by the one before.
        switcher.SetRenderer(&renderer);
        ScreenmodeTraceCapture trace;
        switcher.OnChangeScreenMode(true, true, c.width, c.height);
        EXPECT_EQ(switcher.GetCurrentMode(), c.mode);
        EXPECT_EQ(switcher.GetDesignSize(), c.design);
        EXPECT_EQ(renderer.GetSourceWidth(), static_cast<std::uint32_t>(c.design.width));
        EXPECT_EQ(renderer.GetSourceHeight(), static_cast<std::uint32_t>(c.design.height));
        // Exactly one line is expected per switch. Stopping here on a mismatch also protects the
        // access to the first line below.
        ASSERT_EQ(trace.lines.size(), 1u);
        const std::string tail = " CResolutionSwitcher::OnChangeScreenMode Switched to resolution: " +
                                 std::to_string(c.mode.width) + "x" + std::to_string(c.mode.height) + "\n";
        // The first 12 characters are left out of the comparison, so the expected tail begins with
        // the space after them.
        EXPECT_EQ(trace.lines[0].substr(12), tail);
    }
    game::CResolutionSwitcher switcher;
    EXPECT_EQ(switcher.GetBaseMode(), (game::ScreenSize{1366, 768}));
    EXPECT_EQ(switcher.GetModes().size(), 7u);
}

TEST(ScreenMode, TheWindowedSizeComesFromTheDescription) {
    // A missing attribute gives the default of 1280 x 720, but an attribute that is present is
    // taken as it is: a missing second number becomes 0, and an empty text gives 0 x 0 rather than
    // the default.
    struct Case {
        const char* profiles;
        game::ScreenSize size;
    } cases[] = {
        {"", {1280, 720}},
        {" src_resoulution=\"1600 900\"", {1600, 900}},
        {" src_resoulution=\"1600\"", {1600, 0}},
        {" src_resoulution=\"\"", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profiles);
        mwk_test::TempDir dir;
        dir.write("game.xml", std::string("<?xml version=\"1.0\"?>\n<game><settings company=\"c\" product=\"p\"/>"
                                          "<resources_profiles default=\"en\"") +
                                  c.profiles + "/></game>\n");
        // The description is constructed without a path, so the working directory has to be the
        // one holding this case's game.xml.
        std::filesystem::current_path(dir.path());
        mwk::core::CGameDescription description;
        EXPECT_EQ(game::GetWindowedModeSize(description), c.size);
    }
}

// A game window that notes its relayout.
class CNotingWindow : public game::CWindow {
public:
    // The log is kept by reference and must outlive the window, which is why the test declares it
    // ahead of its windows.
    CNotingWindow(const char* name, std::vector<std::string>& log) : m_Name(name), m_Log(log) {}
    void Relayout() override { m_Log.push_back(m_Name); }

private:
    std::string m_Name;
    std::vector<std::string>& m_Log;
};

TEST(ScreenMode, TheRelayoutRunsTheGameWindowsOwnOneDownTheChain) {
    std::vector<std::string> log;
    game::CWindowRef root(new CNotingWindow("root", log));
    // A plain toolkit window has no relayout to note, so placing it between the two game windows
    // shows that the walk passes through it and still reaches the one below.
    mwk::gui::CBaseWindowRef toolkit(new mwk::gui::CBaseWindow("toolkit"));
    game::CWindowRef top(new CNotingWindow("top", log));
    root->ShowChildWindow(toolkit);
    toolkit->ShowChildWindow(mwk::gui::CBaseWindowRef(top.Get()));
    game::RelayoutWindows(mwk::core::CAppWindowRef(root.Get()));
    EXPECT_EQ(log, (std::vector<std::string>{"root", "top"}));

    log.clear();
    game::CResolutionSwitcher switcher;
    mwk::graphics::CRenderer renderer;
    switcher.SetRenderer(&renderer);
    // The fullscreen flag is false, so the hook after the switch leaves the windows alone; the
    // same arguments given to the hook before it lay out the chain.
    game::OnScreenModeChanged(switcher, mwk::core::CAppWindowRef(root.Get()), false, true, 800, 600);
    EXPECT_TRUE(log.empty());
    game::OnBeforeScreenModeChange(switcher, mwk::core::CAppWindowRef(root.Get()), false, true, 800, 600);
    EXPECT_EQ(log, (std::vector<std::string>{"root", "top"}));
    toolkit->CloseChildWindow();
    root->CloseChildWindow();
}

TEST(ScreenMode, TheBeforeHookActsForAWindowTheAfterHookForFullScreen) {
    mwk::gui::CBaseWindowRef root(new mwk::gui::CBaseWindow("root"));
    mwk::gui::CBaseWindowRef child(new mwk::gui::CBaseWindow("child"));
    mwk::gui::CBaseWindowRef grandchild(new mwk::gui::CBaseWindow("grandchild"));
    root->ShowChildWindow(child);
    child->ShowChildWindow(grandchild);
    const mwk::core::CAppWindowRef top(root.Get());

    std::vector<std::string> visited;
    game::ForEachWindowInChain(top, [&](mwk::core::IAppWindow& w) {
        // The cast is to a reference, so a window of another type would throw std::bad_cast
        // instead of being skipped.
        visited.push_back(dynamic_cast<mwk::gui::CBaseWindow&>(w).GetName().c_str());
    });
    EXPECT_EQ(visited, (std::vector<std::string>{"root", "child", "grandchild"}));
    visited.clear();
    // An empty reference is a chain of no windows, and the callback is not called.
    game::ForEachWindowInChain(mwk::core::CAppWindowRef(), [&](mwk::core::IAppWindow&) { visited.push_back("x"); });
    EXPECT_TRUE(visited.empty());

    mwk::graphics::CRenderer renderer;
    game::CResolutionSwitcher switcher;
    switcher.SetRenderer(&renderer);
    game::OnBeforeScreenModeChange(switcher, top, true, true, 1024, 768);
    game::OnScreenModeChanged(switcher, top, false, true, 1024, 768);
    EXPECT_EQ(switcher.GetCurrentIndex(), 0u) << "full screen before, window after: nothing";
    // 1024 x 768 is 4:3, so the source width becomes 1536 x 4 / 3 = 2048.
    game::OnBeforeScreenModeChange(switcher, top, false, true, 1024, 768);
    EXPECT_EQ(switcher.GetCurrentMode(), (game::ScreenSize{1024, 768}));
    EXPECT_EQ(renderer.GetSourceWidth(), 2048u);
    game::OnScreenModeChanged(switcher, top, true, true, 1920, 1080);
    EXPECT_EQ(switcher.GetCurrentMode(), (game::ScreenSize{1920, 1080}));
    EXPECT_EQ(renderer.GetSourceWidth(), 2731u);
    root->CloseChildWindow();
}

// Records the size and kind of each mode change before passing it to the game's hook, so a test
// can see both what was asked for and what the switcher made of it.
class ScreenApp : public mwk::core::CApplication {
public:
    ScreenApp() : CApplication(ProfileName(""), true), m_Window(false) { m_SystemIntegration = &m_Window; }
    // Shutting down here, while the switcher and the window object still exist and the overrides
    // are still in force, matters because the base destructor runs only after this class's members
    // are gone.
    ~ScreenApp() override { Shutdown(); }
    void OnBeforeScreenModeChange(bool fs, bool tc, std::int32_t w, std::int32_t h) override {
        before.push_back({fs, w, h});
        game::OnBeforeScreenModeChange(switcher, GetRootWindow(), fs, tc, w, h);
    }
    void OnScreenModeChanged(bool fs, bool tc, std::int32_t w, std::int32_t h) override {
        after.push_back({fs, w, h});
        game::OnScreenModeChanged(switcher, GetRootWindow(), fs, tc, w, h);
    }
    struct Call {
        bool fullscreen;
        std::int32_t width, height;
    };
    std::vector<Call> before, after;
    game::CResolutionSwitcher switcher;

private:
    mwk::core::CStandaloneApplicationWindows m_Window;
};

TEST(ScreenMode, TheSwitchKeepsTheAspectAndAsksForTheDescriptionsWindow) {
    mwk_test::ScopedEnv headless("MWK_HEADLESS", "1");
    mwk_test::TempDir dir;
    dir.write("game.xml", "<?xml version=\"1.0\"?>\n<game><settings company=\"c\" product=\"p\"/>"
                          "<resources_profiles default=\"en\" src_resoulution=\"1600 900\"/></game>\n");
    std::filesystem::current_path(dir.path());
    // Declared outside the inner scope so that the services outlive the application; the engine's
    // pointer to them is cleared once the application has been destroyed.
    mwk::graphics::CGraphicsEngineServices services;
    mwk::core::SetEngineServices(&services);
    {
        ScreenApp app;
        ASSERT_TRUE(app.Init());
        mwk::graphics::CRenderer* renderer = game::GetApplicationRenderer();
        ASSERT_NE(renderer, nullptr);
        // Turned off first, so that finding it on later shows that the switch itself set it.
        renderer->SetKeepAspect(false);
        // Calls made during start-up would upset the counts and indexes below.
        app.before.clear();
        app.after.clear();

        game::SetScreenMode(false);  // the current application
        EXPECT_TRUE(renderer->GetKeepAspect());
        ASSERT_EQ(app.before.size(), 1u);
        EXPECT_FALSE(app.before[0].fullscreen);
        EXPECT_EQ(app.before[0].width, 1600);
        EXPECT_EQ(app.before[0].height, 900);
        EXPECT_EQ(app.switcher.GetCurrentMode(), (game::ScreenSize{1920, 1080}));
        EXPECT_EQ(renderer->GetSourceWidth(), 2731u);  // 1536 x 16 / 9, rounded
        EXPECT_EQ(renderer->GetSourceHeight(), 1536u);

        // The settings' fullscreen flag goes through the same switch: full screen at 0 x 0.
        game::CGameSettings settings(dir.path().wstring());
        settings.SetFullscreen(true);
        EXPECT_TRUE(settings.IsFullscreen());
        ASSERT_EQ(app.before.size(), 2u);
        EXPECT_TRUE(app.before[1].fullscreen);
        EXPECT_EQ(app.before[1].width, 0);
        EXPECT_EQ(app.switcher.GetCurrentMode(), (game::ScreenSize{1920, 1080})) << "the before-hook did nothing";
        ASSERT_FALSE(app.after.empty());
        // The size of the real screen is not known in advance, so the last reported size is fed to
        // a second switcher, and its choice is the expected one.
        const ScreenApp::Call last = app.after.back();
        EXPECT_TRUE(last.fullscreen);
        game::CResolutionSwitcher expected;
        expected.SetRenderer(renderer);
        expected.OnChangeScreenMode(true, true, last.width, last.height);
        EXPECT_EQ(app.switcher.GetCurrentMode(), expected.GetCurrentMode()) << last.width << "x" << last.height;
        app.Shutdown();
    }
    mwk::core::SetEngineServices(nullptr);
}

}  // namespace
