// A fullscreen game window with a fader, music and the player's counters over the local
// game server in process: the wait dialog while the profile loads, the counters once the
// player is in, and the fader drawn over the window on the CPU device when a child opens.
// The app clock is a manual one: each pumped frame moves it by one frame's time, so the fade
// is the same on a loaded machine; only the server's replies take real time.
#include "src/game/server/networkprofile.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewindow.h"

#include "GameServer.h"
#include "engine/core/gamedescription.h"
#include "engine/core/timesystem.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/widgetfactory.h"
#include "engine/res/resourcemanager.h"
#include "gui_test_kit.h"
#include "kosu/entry_impl.h"
#include "manual_clock_start.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

using mwk::gui::CFixedString88;

namespace {

[[maybe_unused]] const bool g_windowroad_folders = (mwk_test::UsePrivateDataFolders(), true);

const char* const kRoadGui = R"(<?xml version="1.0"?>
<GUI>
  <window id="farm_screen" fullscreen="true" music="farm_music">
    <image_widget id="background_image" image="grass"/>
    <image_widget abs_pos="true" id="fader" image="ink" x="0" y="0" width="64" height="48"/>
    <box_widget id="hud">
      <label_widget id="user_money"/><label_widget id="user_lives"/>
      <label_widget id="user_stars"/><label_widget id="user_petcoins"/>
    </box_widget>
  </window>
  <window id="barn_popup" width="20" height="10"/>
  <window id="wait_dialog" width="10" height="6"/>
  <window id="error_dialog" width="30" height="12"><label_widget id="error"/></window>
</GUI>)";

class WindowRoadTest : public gui_test::GuiRenderTest {
protected:
    void SetUp() override {
        width = 64;
        height = 48;
        GuiRenderTest::SetUp();
        time = mwk::core::CTimeSystem::Instance();
        app = time->CreateGroup("app");
        game_server::Options o;
        o.dataDir = std::filesystem::absolute(mwk_test::sourceDir() / "data");
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());

        o.signingValue = "00000000000000000000000000000004";
        server = std::make_unique<game_server::GameServer>(o);
        ASSERT_TRUE(server->Start());
        // The game description: the server to talk to, and a fader that darkens to half
        // over 0.2 s.
        description = mwk::core::CGameDescription::GetInstance();
        savedRoot = description->m_Root;
        description->m_Root = mwk::core::CSettingsGroup::Create();
        const std::string doc = "<?xml version=\"1.0\"?>\n<game><settings company=\"c\" product=\"p\" "
                                "network_profile_url_ad=\"127.0.0.1:" + std::to_string(server->Port()) +
                                "\" network_profile_sig_key=\"" + o.signingValue + "\"/><config><tween_effects>"
                                "<effect id=\"damped_fader\" time=\"0\" time2=\"0.2\" alpha_high_bound=\"0\" "
                                "alpha_low_bound=\"0.5\"/></tween_effects></config></game>";
        ASSERT_TRUE(description->m_Root->LoadXmlFromMemory(doc.data(), static_cast<std::uint32_t>(doc.size())));
        description->m_Root = description->m_Root->GetFirstChild();

        mwk::res::CResourceManager::CreateInstance();
        factory = mwk::res::CGuiFactory::CreateInstance();
        mwk::gui::RegisterWidgetTypes();
        ASSERT_EQ(gui_test::AddGuiAsset(*factory, "road", kRoadGui), mwk::res::kResultOk);
        grass = std::make_unique<gui_test::TestPicture>(4, 4, 0xFF00FF00u);
        ink = std::make_unique<gui_test::TestPicture>(4, 4, 0xFF000000u);
        pictures.add("grass", grass->texture.get());
        pictures.add("ink", ink->texture.get());
        sounds.add("farm_music");
        game::SetScreenSizeSource([] { return game::ScreenSizes{64, 48, 64, 48}; });
        kosu::detail::CreateKosu();
        profile = game::CNetworkProfile::GetInstance();
    }
    void TearDown() override {
        root.Clear();
        root.Update();
        if (profile) {
            game::CNetworkProfile::Release();
            game::CNetworkClient::Shutdown();
            kosu::DestroyKosu();
        }
        time->RemoveGroup(app);
        game::SetScreenSizeSource(nullptr);
        mwk::res::CGuiFactory::DestroyInstance();
        mwk::res::CGuiFactory::SetWindowMaker(nullptr);
        mwk::res::CResourceManager::DestroyInstance();
        if (description) description->m_Root = savedRoot;
        server.reset();
        if (!oldCwd.empty()) std::filesystem::current_path(oldCwd);
        grass.reset();
        ink.reset();
        GuiRenderTest::TearDown();
        ui_test::ClockStoppedAt(clock.nowUs());
    }
    // One frame of the game: the clocks, the replies, the profile, then the GUI.
    void frame() {
        clock.advanceMs(16);
        time->Update();
        game::CNetworkClient::GetInstance()->Update();
        profile->Update();
        root.Update();
    }
    // Frames until `done` holds after one. The server answers on its own threads, so a frame
    // without the state yields a little; the deadline only guards against a hang.
    template <class F>
    bool pump(F done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The profile has nothing left to send (after the login it asks for the friends' missions
    // and the news, each with the wait dialog), and the window stands alone: no child and the
    // fader hidden, as the read-backs expect.
    bool settled(game::CWindow* window) {
        return !profile->HasPendingRequests() && !window->GetChild() &&
               (window->GetFader()->GetFlags() & mwk::gui::WF_HIDDEN);
    }
    compat::d3d9::testing::Image draw(game::CWindow* window) {
        beginFrame();
        window->RenderWidget(*renderer);
        return endFrame();
    }
    std::wstring text(game::CWindow* w, const char* name) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(w->GetChildWidget(name));
        return label ? label->GetText() : L"<no label>";
    }

    compat::ManualClock clock{ui_test::NextClockStartUs()};
    mwk_test::TempDir dir;
    std::filesystem::path oldCwd;
    std::unique_ptr<game_server::GameServer> server;
    mwk::core::CGameDescription* description = nullptr;
    mwk::core::CSettingsGroupPtr savedRoot;
    mwk::res::CGuiFactory* factory = nullptr;
    gui_test::PictureServices pictures;
    std::unique_ptr<gui_test::TestPicture> grass;
    std::unique_ptr<gui_test::TestPicture> ink;
    gui_test::SoundRecorder sounds;
    mwk::core::CTimeSystem* time = nullptr;
    mwk::core::CTimeSystem::CTimerGroup* app = nullptr;
    game::CNetworkProfile* profile = nullptr;
    mwk::gui::CGuiRoot root;
};

}  // namespace

TEST_F(WindowRoadTest, WaitsForTheProfileShowsTheCountersAndFadesOverTheWindowUnderAChild) {
    game::CWindowRef farm(new game::CWindow());
    ASSERT_TRUE(factory->ApplyTemplate(CFixedString88("farm_screen"), mwk::res::GuiWidgetHandle(farm.Get())));
    root.SetRootWindow(mwk::core::CAppWindowRef(farm.Get()));
    frame();
    EXPECT_EQ(sounds.plays("farm_music"), 1);
    // The profile is still fetching the server list, the time and the dictionaries.
    ASSERT_FALSE(profile->IsReady());
    ASSERT_NE(farm->GetWaitDialog(), nullptr);
    EXPECT_EQ(farm->GetChild(), farm->GetWaitDialog());

    ASSERT_TRUE(pump([&] { return profile->IsReady() && settled(farm.Get()); }));
    EXPECT_EQ(farm->GetWaitDialog(), nullptr);

    profile->SetLogin("unknown", "win_auto_87");
    ASSERT_TRUE(pump([&] { return profile->IsProfileLoaded() && settled(farm.Get()); }));
    EXPECT_EQ(farm->GetWaitDialog(), nullptr);
    const game::Counters& counters = profile->GetCounters();
    EXPECT_GT(counters.lives, 0);
    EXPECT_EQ(text(farm.Get(), "user_lives"), game::FormatNumber(counters.lives));
    EXPECT_EQ(text(farm.Get(), "user_stars"), game::FormatNumber(counters.stars));
    EXPECT_EQ(text(farm.Get(), "user_petcoins"), game::FormatNumber(counters.petcoins));
    // The account as the server reports a rich player.
    Json::Value state;
    {
        std::ifstream in(mwk_test::fixture("game/user_fresh.json"));
        Json::CharReaderBuilder b;
        std::string errs;
        ASSERT_TRUE(Json::parseFromStream(b, in, &state, &errs));
    }
    state["cash"]["real_money"] = 1234567;
    profile->ParseUserState(state);
    ASSERT_EQ(counters.real, 1234567);
    // The new state can send requests of its own, each with the wait dialog: the read-back
    // waits until they are answered and the window stands alone again.
    ASSERT_TRUE(pump([&] { return settled(farm.Get()); }));
    EXPECT_EQ(text(farm.Get(), "user_money"), L"1 234 567");

    // No child: the grass as it is.
    for (const char* name : {"background_image", "fader"}) ASSERT_TRUE(farm->GetChildWidget(name)->PrefetchResources());
    EXPECT_EQ(draw(farm.Get()).at(2, 2) & 0xFFFFFFu, 0x00FF00u);

    // A child opens: the fader darkens the window to half over 0.2 s of the app clock.
    farm->ShowChildWindow(mwk::gui::CBaseWindowRef(game::CreateTemplateWindow(CFixedString88("barn_popup")).Get()));
    ASSERT_TRUE(pump([&] { return farm->GetFader()->GetColor().a == 127; }));
    const compat::d3d9::testing::Image dark = draw(farm.Get());
    const std::uint32_t green = (dark.at(2, 2) >> 8) & 0xFFu;
    EXPECT_GE(green, 0x7Eu);
    EXPECT_LE(green, 0x81u);
    EXPECT_EQ(dark.at(2, 2) & 0xFF00FFu, 0u);
    EXPECT_EQ(sounds.plays("farm_music"), 1) << "a child without music leaves it playing";

    // The child goes: the fader with it.
    static_cast<game::CWindow*>(farm->GetChild())->Close();
    frame();
    frame();
    EXPECT_EQ(farm->GetChild(), nullptr);
    EXPECT_EQ(draw(farm.Get()).at(2, 2) & 0xFFFFFFu, 0x00FF00u);
}
