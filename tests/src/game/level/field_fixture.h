// The field's buildings and products on a small "GameLevel" compiled from level XML by the real
// level manager, with the game's class keys, the sample game constants (data/project/config.xml)
// and the local game server's dictionaries (data/server/dicts.json) read by the real readers,
// which a test may change before they are read. The real time system runs on a manual clock;
// the level window is a widget tree with the level window's buttons and labels, and a recorder
// of what the controller shows. Main thread only.
#pragma once

#include "level_window_fakes.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/car.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/level/sceneobjecttypes.h"
#include "src/game/level/upgradewidget.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/ui/gamewindow.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"

#include "engine/core/random.h"
#include "engine/core/settings.h"
#include "engine/core/timesystem.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/widget.h"
#include "gui_test_kit.h"
#include "qe/levelmanager.h"
#include "qe/objecttyperegistry.h"
#include "qe/scene.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace field_test {

inline std::uint64_t g_NextClockStartUs = 0;

// Each test's clock starts after the previous test's end: the time system never goes back.
inline std::uint64_t NextClockStartUs() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return std::max(static_cast<std::uint64_t>(now.QuadPart) + std::uint64_t{3'600'000'000}, g_NextClockStartUs);
}

inline Json::Value ReadJson(const std::filesystem::path& path) {
    std::ifstream in(path);
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errs)) << errs;
    return v;
}

// The level window: a game window (the buttons and labels the buildings look up, the tips
// over it) that is the controller's window too, as the level play window is.
struct FieldWindow : game::CWindow, level_test::NullLevelWindow {
    FieldWindow() {
        SetName("main_game_window");
        window = this;
    }
};

// The field's scene: the controller's fixed groups, the well, the depot (boxes, gauge and the
// pictures of eggs and milk), the car, the product prototype, the well bar and a grass area.
inline const char* FieldSceneXml() {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<scene id="GameScene" guid="game" size="1000 600" work_area="0 0 1000 600"><objects>
<image id="back" offset="500 300" size="1000 600"/>
<image id="tournament_map_back" offset="500 300" size="1000 600"/>
<group id="background" guid="bg">
<image id="cloud_1" offset="100 10" size="10 10"/><image id="cloud_2" offset="200 10" size="10 10"/>
<image id="cloud_3" offset="300 10" size="10 10"/><image id="cloud_4" offset="400 10" size="10 10"/>
<image id="cloud_5" offset="500 10" size="10 10"/><image id="cloud_6" offset="600 10" size="10 10"/>
<image id="water2" offset="10 10" size="10 10"/><image id="water_fall" offset="20 20" size="10 10"/></group>
<group id="well" ctype="well" guid="well">
<image id="well_01" image_id="well" offset="300 200" size="100 100"/>
<image id="well_02" object_flags="2" image_id="well" offset="300 200" size="100 100"/>
<image id="well_03" object_flags="2" image_id="well" offset="300 200" size="100 100"/></group>
<group id="depot" ctype="depot" guid="dp">
<image id="depot_01" image_id="depot" offset="700 400" size="200 160"/>
<image id="depot_02" object_flags="2" image_id="depot" offset="700 400" size="200 160"/>
<image id="depot_03" object_flags="2" image_id="depot" offset="700 400" size="200 160"/>
<image id="depot_arrow" ctype="arrow_pointer" object_flags="2" image_id="arrow" offset="700 300" size="20 20"/>
<group id="progress" ctype="round_progress_bar" object_flags="2"><image id="progress" image_id="gauge" offset="700 330" size="40 20"/></group>
<image id="box_1" object_flags="2" image_id="box" offset="650 380" size="30 30"/>
<image id="box_2" object_flags="2" image_id="box" offset="700 380" size="30 30"/>
<image id="box_3" object_flags="2" image_id="box" offset="750 380" size="30 30"/>
<image id="box_4" object_flags="2" image_id="box" offset="650 410" size="30 30"/>
<image id="box_5" object_flags="2" image_id="box" offset="700 410" size="30 30"/>
<image id="box_6" object_flags="2" image_id="box" offset="750 410" size="30 30"/>
<image id="box_7" object_flags="2" image_id="box" offset="650 440" size="30 30"/>
<image id="box_8" object_flags="2" image_id="box" offset="700 440" size="30 30"/>
<image id="box_9" object_flags="2" image_id="box" offset="750 440" size="30 30"/>
<image id="egg" object_flags="2" image_id="egg" offset="0 0" size="20 20"/>
<image id="milk" object_flags="2" image_id="milk" offset="0 0" size="20 20"/></group>
<group id="car" ctype="car" guid="car"><image id="car_01" offset="100 500" size="100 60"/></group>
<group id="airplane" guid="ap"/><group id="balance" guid="bl"/>
<image id="well_arrow" ctype="arrow_pointer" object_flags="2" image_id="arrow" offset="300 100" size="20 20"/>
<area id="area_produce" ctype="area_produce" offset="500 300" size="400 200" points="-200 -100 200 -100 200 100 -200 100"/>
<group id="product" ctype="product" object_flags="2" guid="pr">
<image id="egg" object_flags="2" image_id="egg" offset="0 0" size="40 40"/>
<image id="milk" object_flags="2" image_id="milk" offset="0 0" size="40 40"/></group>
<group id="parachute" ctype="parachute" object_flags="2"><image id="parachute_image" offset="0 -40" size="40 40"/></group>
<group id="grass1" ctype="pet_food" object_flags="2"><image id="grass_1" offset="0 0" size="20 20"/><image id="grass_2" offset="0 0" size="20 20"/><image id="grass_3" offset="0 0" size="20 20"/><image id="grass_4" offset="0 0" size="20 20"/><image id="grass_5" offset="0 0" size="20 20"/><image id="grass_6" offset="0 0" size="20 20"/><image id="grass_7" offset="0 0" size="20 20"/></group>
<group id="grass2" ctype="pet_food" object_flags="2"><image id="grass_1" offset="0 0" size="20 20"/><image id="grass_2" offset="0 0" size="20 20"/><image id="grass_3" offset="0 0" size="20 20"/><image id="grass_4" offset="0 0" size="20 20"/><image id="grass_5" offset="0 0" size="20 20"/><image id="grass_6" offset="0 0" size="20 20"/><image id="grass_7" offset="0 0" size="20 20"/></group>
<group id="grass3" ctype="pet_food" object_flags="2"><image id="grass_1" offset="0 0" size="20 20"/><image id="grass_2" offset="0 0" size="20 20"/><image id="grass_3" offset="0 0" size="20 20"/><image id="grass_4" offset="0 0" size="20 20"/><image id="grass_5" offset="0 0" size="20 20"/><image id="grass_6" offset="0 0" size="20 20"/><image id="grass_7" offset="0 0" size="20 20"/></group>
<group id="progress_well" ctype="well_progress_bar" object_flags="2">
<image id="background" image_id="back" offset="300 270" size="80 10"/>
<image id="bar" image_id="fill" offset="300 270" size="80 10"/>
<image id="money_back" image_id="money" offset="250 270" size="10 10"/>
<image id="gamescreen_icons_water" image_id="water" offset="350 270" size="10 10"/></group>
</objects><scripts/></scene>
)";
}

// The car, with a state the test sets (its trips come with the car's own work).
struct FieldCar : game::CCar {
    explicit FieldCar(qe::CScene* scene) : CCar(scene) {}
    qe::CSceneObject* Clone() const override { return new FieldCar(*this); }
    void SetState(int state) { m_State = state; }
};

class FieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        dicts = ReadJson(SourceDir() / "data" / "server" / "dicts.json");
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        game::RegisterSceneObjectTypes({});
        qe::ObjectTypeRegistry::GetInstance().Register("car", [](qe::CScene* s) { return new FieldCar(s); });
        WriteLevel();
        std::filesystem::create_directories(dir.path() / "project");
        std::filesystem::copy_file(SourceDir() / "data" / "project" / "tutorial.xml",
                                   dir.path() / "project" / "tutorial.xml",
                                   std::filesystem::copy_options::overwrite_existing);
        mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
        if (time->FindGroup("app") == nullptr) time->CreateGroup("app");
        Step(100);  // the time system's first step is short
        game::CNetworkProfile::SetLocalTimeSource([] { return 1700000000LL; });
        mwk::core::CSettingsGroupPtr root = mwk::core::CSettingsGroup::Create();
        ASSERT_TRUE(root->LoadXmlFile((SourceDir() / "data" / "project" / "config.xml").wstring()));
        game::CGameConstants::GetInstance();
        game::CGameConstants::Read(*root, game::CGameConstants::GetInstance());
        sounds.add("action_upgrade");
        sounds.add("product_take");
        sounds.add("fool_action");
        sounds.add("action_well_fish");
        sounds.add("action_well_auto");
        BuildWindow();
    }
    void TearDown() override {
        view.reset();
        qe::CLevelManager::GetInstance()->Clear();
        std::filesystem::current_path(oldCwd);
        game::CNetworkProfile::Release();
        game::CNetworkClient::Shutdown();
        delete game::CNotificationManager::GetInstance();
        game::CTutorialManager::Release();
        game::CStickersAlbum::Release();
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
        game::CGameConstants::ResetForTests();
        game::RegisterSceneObjectTypes({});  // the game's own car again
        g_NextClockStartUs = clock.nowUs() + 1000;
    }

    // Made absolute at its first use, before SetUp moves into the test's folder.
    static std::filesystem::path SourceDir() {
        static const std::filesystem::path source = std::filesystem::absolute(mwk_test::sourceDir());
        return source;
    }

    void WriteLevel() {
        const std::filesystem::path folder = dir.path() / "levels" / "GameLevel";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "level.xml") << R"(<?xml version="1.0" encoding="utf-8"?>
<level id="GameLevel"><scenes><scene id="GameScene"/></scenes></level>
)";
        std::ofstream(folder / "GameScene.xml") << FieldSceneXml();
        qe::CLevelManager::GetInstance()->LoadAllLevels(true);
        ASSERT_TRUE(qe::CLevelManager::GetInstance()->HasLevel("GameLevel"));
    }

    // The level window's children that the buildings look up.
    void BuildWindow() {
        window = mwk::misc::CRefHandle<FieldWindow>(new FieldWindow());
        depotButton = new game::CUpgradeWidgetLeft();
        wellButton = new game::CUpgradeWidgetLeft();
        for (auto [widget, name] : {std::pair<game::CUpgradeWidget*, const char*>{depotButton, "upgrade_depot_button"},
                                    {wellButton, "upgrade_well_button"}}) {
            widget->SetName(name);
            widget->AddChild(mwk::gui::CWidgetRef(new mwk::gui::CLabelWidget(nullptr, L"", "cost_upgrade")));
            window->AddChild(mwk::gui::CWidgetRef(widget));
        }
        for (const char* name : {"fly_balance_label", "well_money_label"})
            window->AddChild(mwk::gui::CWidgetRef(new mwk::gui::CLabelWidget(nullptr, L"", name)));
        window->AddChild(mwk::gui::CWidgetRef(new mwk::gui::CWidget("well_money_icon")));
    }

    // Reads the dictionaries (after the test's changes) and opens the level.
    game::CLevelView& Open(int mission = 1, int level = 1) {
        EXPECT_TRUE(game::CNetworkProfile::GetInstance()->ParseDictionaries(dicts));
        mwk::core::CRandom::GetInstance().Script({0, 20, 20, 20, 20, 20, 20});
        view = std::make_unique<game::CLevelView>(window.Get(), mission, level);
        view->Activate();
        return *view;
    }

    // A frame: the clock moves, the time system steps, the controller updates.
    void Step(std::uint32_t ms) {
        clock.advanceMs(ms);
        mwk::core::CTimeSystem::Instance()->Update();
        if (view) view->Update();
    }
    void Run(int ms, int frame = 16) {
        for (int t = 0; t < ms; t += frame) Step(static_cast<std::uint32_t>(frame));
    }

    template <class T>
    T* Group(const char* id) const {
        return dynamic_cast<T*>(view->GetScene()->FindObject(qe::CScene::Id(id)));
    }
    // Marks the tutorial steps done, so that their tips stay away.
    static void Done(std::initializer_list<const char*> steps) {
        for (const char* name : steps) game::CTutorialManager::GetInstance()->GetStep(name)->SetDone(true);
    }
    const std::wstring& LabelText(const char* name) const {
        static const std::wstring none;
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(window->FindChild(std::string_view(name), true).Get());
        return label ? label->GetText() : none;
    }

    Json::Value dicts;
    mwk_test::TempDir dir;
    std::filesystem::path oldCwd;
    compat::ManualClock clock{NextClockStartUs()};
    gui_test::SoundRecorder sounds;
    mwk::misc::CRefHandle<FieldWindow> window;
    game::CUpgradeWidget* depotButton = nullptr;  // children of the window
    game::CUpgradeWidget* wellButton = nullptr;
    std::unique_ptr<game::CLevelView> view;
};

}  // namespace field_test
