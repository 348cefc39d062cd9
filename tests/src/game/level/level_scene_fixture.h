// A level controller on a small "GameLevel" compiled from level XML by the real level manager,
// with the game's class keys (the well, depot, car and airplane replaced by ones that record
// their start), the profile on the level dictionaries (edited per test) and a user state, the
// real time system on a manual clock, a tutorial file with the steps the tests look at, and a
// recording level window that lends a real game window (from test layouts) for the dialogs.
#pragma once

#include "level_window_fakes.h"
#include "src/game/base/gameconstants.h"
#include "src/game/level/airplane.h"
#include "src/game/level/car.h"
#include "src/game/level/depot.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/sceneobjecttypes.h"
#include "src/game/level/well.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/gamewindow.h"
#include "tests/src/game/ui/manual_clock_start.h"

#include "engine/core/random.h"
#include "engine/core/timesystem.h"
#include "engine/gui/basewindow.h"
#include "engine/gui/widgetfactory.h"
#include "engine/res/guifactory.h"
#include "engine/res/resourcemanager.h"
#include "gui_test_kit.h"
#include "qe/levelmanager.h"
#include "qe/objecttyperegistry.h"
#include "qe/scene.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <win32/time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace level_test {

// What the recording fixed objects were asked, in order: "depot drop at 1500" (ms of the level
// timer since g_FixedObjectTimeBase).
inline std::vector<std::string> g_FixedObjectLog;
// Taken off the level timer in each log line, so a test can count from a moment of its own. With a
// base of 2000 and the timer at 3500 the line ends in "drop at 1500". SetUp puts it back to 0.
inline int g_FixedObjectTimeBase = 0;

// Keeps the whole behaviour of the real object class but replaces the start of its drop: StartDrop
// writes to g_FixedObjectLog and does not call Base::StartDrop, so the object does not begin to
// fall by itself.
template <typename Base>
class RecordingFixedObject : public Base {
public:
    RecordingFixedObject(qe::CScene* scene, const char* name) : Base(scene), m_Name(name) {}
    // Copies through the copy constructor, which carries m_Name along. Without this override a
    // clone would come from Base::Clone and would not be of the recording type, so its drop would
    // be missing from the log.
    qe::CSceneObject* Clone() const override { return new RecordingFixedObject(*this); }
    // Lands only when the test says so (game::ReportStartingObjectShown).
    void StartDrop() override {
        game::CLevelView* view = game::CLevelView::GetCurrent();
        // Without a current level view, or before it has a timer, the time counts as 0 and the
        // object's start is still logged.
        const int now = view && view->GetLevelTimer() ? view->GetLevelTimer()->m_Time : 0;
        g_FixedObjectLog.push_back(m_Name + " drop at " + std::to_string(now - g_FixedObjectTimeBase));
    }

private:
    std::string m_Name;
};

// SetUp builds level_window from these layouts and lends it to the controller. The other windows
// are found by their ids when a dialog opens, so an id changed here must match the one the dialog
// code asks for.
inline const char* const kLevelSceneGui = R"(<?xml version="1.0"?>
<GUI>
  <window id="level_window" width="1000" height="600">
    <label_widget abs_pos="true" id="balance_label" x="100" y="20" width="200" height="40"/>
  </window>
  <window id="start_level_dialog" width="400" height="200"><button_widget id="play" width="100" height="50"/></window>
  <window id="level_continue_dialog" width="400" height="300">
    <progress_bar_widget id="progress" width="300" height="20"/>
    <label_widget id="hint" text="Add %d seconds"/>
    <label_widget id="label_continue_button"/>
    <button_widget id="skip_button" width="100" height="50"/>
    <button_widget id="continue_button" width="100" height="50"/>
  </window>
  <window id="no_more_resources_window" width="300" height="200">
    <image_widget id="icon_live"/><image_widget id="icon_petcoin"/><image_widget id="icon_crystal"/><image_widget id="icon_star"/>
    <button_widget id="buy"/><button_widget id="buy2"/>
    <button_widget id="buy3" width="100" height="50">
      <image_widget id="keys3_icon"/><label_widget id="keys3"/><image_widget id="stars3_icon"/><label_widget id="stars3"/>
      <image_widget id="currency3"/><label_widget id="count3"/>
    </button_widget>
    <button_widget id="buy4" width="100" height="50">
      <image_widget id="keys4_icon"/><label_widget id="keys4"/><image_widget id="stars4_icon"/><label_widget id="stars4"/>
      <image_widget id="currency4"/><label_widget id="count4"/>
    </button_widget>
    <button_widget id="ask"/><button_widget id="search"/>
    <label_widget id="multiplier"/><label_widget id="resource_type"/><label_widget id="info"/>
  </window>
</GUI>)";

// A test fills the profile with Profile, writes and loads the level with Scene, builds the
// controller with Make, and then moves time with Step or Steps. Most of what it touches is
// process-wide (time system, profile, type registry, factories), so SetUp and TearDown bring these
// to a known state around each test.
class LevelSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_FixedObjectLog.clear();
        g_FixedObjectTimeBase = 0;
        oldCwd = std::filesystem::current_path();
        // The test works inside its own temporary folder, because the tutorial file below is
        // written under a relative path. The old folder is remembered first so that TearDown can
        // return to it.
        std::filesystem::current_path(dir.path());
        std::filesystem::create_directories("project");
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // on disk before anything reads it.
        std::ofstream("project/tutorial.xml") << R"(<?xml version="1.0" encoding="utf-8"?>
<tutorial><tips><dummy/><first_start_level/><second_chicken_info/><second_chicken_buy/>
<user_buy_third_chicken_second_level/><new_animal_in_goals/><select_pig/><not_money/></tips></tutorial>
)";
        mwk::core::CTimeSystem* time = mwk::core::CTimeSystem::Instance();
        // The time system is not destroyed in TearDown, so the group may be left from an earlier
        // test; it is created only when missing.
        if (time->FindGroup("app") == nullptr) time->CreateGroup("app");
        // Neither the controller nor the window exists yet, so this step moves just the clock and
        // the time system.
        Step(100);  // the time system's first step is short
        game::CNetworkProfile::SetLocalTimeSource([] { return 1700000000LL; });

        // The order matters: the game's own types go in first and the four recording ones then
        // take over their keys. The other way round, the real well, depot, car and airplane would
        // win.
        game::RegisterSceneObjectTypes({});
        qe::ObjectTypeRegistry& registry = qe::ObjectTypeRegistry::GetInstance();
        registry.Register("well", [](qe::CScene* s) { return new RecordingFixedObject<game::CWell>(s, "well"); });
        registry.Register("depot", [](qe::CScene* s) { return new RecordingFixedObject<game::CDepot>(s, "depot"); });
        registry.Register("car", [](qe::CScene* s) { return new RecordingFixedObject<game::CCar>(s, "car"); });
        registry.Register("airplane",
                          [](qe::CScene* s) { return new RecordingFixedObject<game::CAirplane>(s, "airplane"); });

        mwk::res::CResourceManager::CreateInstance();
        guiFactory = mwk::res::CGuiFactory::CreateInstance();
        mwk::gui::RegisterWidgetTypes();
        // A failed ASSERT here skips the test body, but gtest still runs TearDown, which therefore
        // has to cope with a fixture that is only half built.
        ASSERT_EQ(gui_test::AddGuiAsset(*guiFactory, "level_scene", kLevelSceneGui), mwk::res::kResultOk);
        gameWindow = game::CreateTemplateWindow(mwk::gui::CFixedString88("level_window"));
        ASSERT_TRUE(gameWindow);
        // A plain pointer without ownership; it stays good as long as gameWindow holds its
        // reference.
        window.window = gameWindow.Get();
    }

    // Takes things down from the user to the used: the controller goes first, since it works with
    // the window and the scene, then the window, then the loaded levels and the factories.
    void TearDown() override {
        view.reset();
        gameWindow = game::CWindowRef();
        qe::CLevelManager::GetInstance()->Clear();
        // Registers the game's own types again, so the recording objects do not reach the next
        // user of the registry.
        game::RegisterSceneObjectTypes({});
        mwk::res::CGuiFactory::DestroyInstance();
        mwk::res::CGuiFactory::SetWindowMaker(nullptr);
        mwk::res::CResourceManager::DestroyInstance();
        std::filesystem::current_path(oldCwd);
        game::CNetworkProfile::Release();
        game::CNetworkClient::Shutdown();
        // Deleting a null pointer does nothing, so this line also holds when there is no manager.
        delete game::CNotificationManager::GetInstance();
        game::CTutorialManager::Release();
        game::CStickersAlbum::Release();
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
        // Read or changed here without the game's description: the next user reads them anew.
        game::CGameConstants::ResetForTests();
        // Hands over the time at which this test's clock stopped. The time system lives on into
        // the next test, whose clock gets its start from ui_test::NextClockStartUs.
        ui_test::ClockStoppedAt(clock.nowUs());
    }

    // The level dictionaries after `edit`, and the user state (JSON text).
    void Profile(const std::function<void(Json::Value&)>& edit = {}, const std::string& userState = "{}") {
        // The dictionaries are read from disk on each call, so changes made by `edit` do not leak
        // into another call. They are parsed before the user state. A failed ASSERT leaves this
        // helper but not the test that called it.
        Json::Value dicts = ReadJson(mwk_test::fixture("game/dicts_level.json"));
        if (edit) edit(dicts);
        game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
        ASSERT_TRUE(profile->ParseDictionaries(dicts));
        std::istringstream in(userState);
        Json::Value state;
        Json::CharReaderBuilder b;
        std::string errs;
        ASSERT_TRUE(Json::parseFromStream(b, in, &state, &errs)) << errs;
        profile->ParseUserState(state);
    }

public:
    // A mission-level record for the dictionaries, from JSON text.
    static Json::Value Level(const std::string& json) {
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. On bad
        // JSON the failure is recorded and the caller still gets whatever was parsed.
        std::istringstream in(json);
        Json::Value v;
        Json::CharReaderBuilder b;
        std::string errs;
        EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errs)) << errs;
        return v;
    }
    // Appends a record and does not look for an older one: if the dictionaries already hold the
    // key, both records stay in the array, this one last.
    static void SetConstant(Json::Value& dicts, const char* key, int value) {
        Json::Value c;
        c["key"] = key;
        c["value"] = value;
        dicts["constants"].append(c);
    }

protected:

    // The scene: background, glades, the fixed objects, the balance with its arrow, the produce
    // area, the quest item and coin prototypes, and `extra`.
    void Scene(const std::string& extra = "") {
        // The folder lies under the current directory set by SetUp. Both XML files must be written
        // before LoadAllLevels, which compiles the level from them.
        const std::filesystem::path folder = dir.path() / "levels" / "GameLevel";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "level.xml") << R"(<?xml version="1.0" encoding="utf-8"?>
<level id="GameLevel"><scenes><scene id="GameScene"/></scenes></level>
)";
        std::ostringstream s;
        s << R"(<?xml version="1.0" encoding="utf-8"?>
<scene id="GameScene" guid="game" size="1000 600" work_area="0 0 1000 600"><objects>
<image id="back" offset="500 300" size="1000 600"/>
<image id="tournament_map_back" offset="500 300" size="1000 600"/>
<group id="background" guid="bg">)";
        // Six clouds in a row, 100 apart: n = 3 gives cloud_3 at "300 10". Their number matches
        // the speeds that Make scripts.
        for (int n = 1; n <= 6; ++n) s << "<image id=\"cloud_" << n << "\" offset=\"" << n * 100 << " 10\" size=\"100 50\"/>";
        s << R"(<image id="water2" offset="10 10" size="10 10"/><image id="water_fall" offset="20 20" size="10 10"/></group>
<group id="glade" guid="gl">)";
        for (int n = 1; n <= 6; ++n) s << "<image id=\"glade_0" << n << "\" offset=\"" << n * 100 << " 300\" size=\"80 60\"/>";
        s << R"(</group><group id="glade_tourn" guid="gt">)";
        // The tournament glades use the same x positions as the ordinary ones but stand at y 400
        // instead of 300, so a test can tell the two sets apart by position.
        for (int n = 1; n <= 6; ++n)
            s << "<image id=\"tournament_map_glade_" << n << "\" offset=\"" << n * 100 << " 400\" size=\"80 60\"/>";
        s << R"(</group>
<group id="airplane" guid="ap" ctype="airplane"><image id="airplane_01" offset="800 100" size="100 50"/></group>
<group id="car" guid="car" ctype="car"><image id="car_01" offset="100 500" size="100 50"/></group>
<group id="well" guid="well" ctype="well"><image id="well_01" offset="500 200" size="100 100"/></group>
<group id="depot" guid="dp" ctype="depot"><image id="depot_01" offset="500 500" size="120 100"/></group>
<group id="balance" guid="bl" ctype="balance"><image id="balance_arrow" ctype="arrow_pointer" object_flags="2" offset="0 0" size="64 32"/></group>
<area id="area_produce" ctype="area_produce" offset="0 0" size="1000 600"><point offset="100 200"/><point offset="900 200"/><point offset="900 400"/><point offset="100 400"/></area>
<group id="quest_item" guid="qi" ctype="quest_item" object_flags="2"><image id="quest_item_image" offset="0 0" size="32 32"/></group>
<group id="coin_fx" guid="cf" ctype="coin_object" object_flags="2"><image id="coin" offset="0 0" size="40 40"/></group>
)" << extra << R"(
</objects><scripts/></scene>
)";
        // `extra` was placed just before the closing objects tag, so it has to consist of complete
        // object elements, or the scene is no longer well-formed XML.
        std::ofstream(folder / "GameScene.xml") << s.str();
        qe::CLevelManager::GetInstance()->LoadAllLevels(true);
        ASSERT_TRUE(qe::CLevelManager::GetInstance()->HasLevel("GameLevel"));
    }

    // A frame: the clock moves, the time system steps, the controller, the window and the
    // windows over it update.
    void Step(std::uint32_t ms) {
        // The clock has to move before the time system updates, or the frame would pass with no
        // time in it. The controller and the windows follow, and so see the new time.
        clock.advanceMs(ms);
        mwk::core::CTimeSystem::Instance()->Update();
        if (view) view->Update();
        if (!gameWindow) return;
        gameWindow->UpdateTree();
        // Follows the chain of windows, each the child of the one before. The next link is read
        // after the update, so a child opened or closed during that update is taken into account.
        for (mwk::gui::CBaseWindow* w = gameWindow->GetChild(); w; w = w->GetChild()) w->UpdateTree();
    }
    // Steps(10, 16) gives ten updates of 16 ms, while Step(160) covers the same time in a single
    // one; code that advances once per frame sees the difference.
    void Steps(int count, std::uint32_t ms) {
        for (int i = 0; i < count; ++i) Step(ms);
    }

    // The controller; the draws place the clouds (offset 0, every speed 0.8).
    game::CLevelView& Make(int mission, int level) {
        // The draws must be scripted before the controller is built, since its constructor uses
        // them up: one 0 for the offset, then six values of 20, one speed for each cloud of the
        // scene.
        mwk::core::CRandom::GetInstance().Script({0, 20, 20, 20, 20, 20, 20});
        view = std::make_unique<game::CLevelView>(&window, mission, level);
        return *view;
    }
    // Make must have run before this and before LevelTime: both go through `view` without a check.
    qe::CSceneObject* Object(const char* id) const { return view->GetScene()->FindObject(qe::CScene::Id(id)); }
    // Tests the one bit, so other flags set on the object do not matter.
    static bool Hidden(const qe::CSceneObject* o) { return (o->GetFlags() & qe::CSceneObject::FlagHidden) != 0; }
    int LevelTime() const { return view->GetLevelTimer()->m_Time; }

    // A file that cannot be opened reads as empty text, which fails to parse and is recorded as a
    // test failure.
    static Json::Value ReadJson(const std::filesystem::path& path) {
        std::ifstream in(path);
        Json::Value v;
        Json::CharReaderBuilder b;
        std::string errs;
        EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errs)) << errs;
        return v;
    }

    mwk_test::TempDir dir;
    std::filesystem::path oldCwd;
    // Starts where ui_test says the next clock should, not at zero, because the time system has
    // already seen the times of earlier tests.
    compat::ManualClock clock{ui_test::NextClockStartUs()};
    mwk::res::CGuiFactory* guiFactory = nullptr;
    game::CWindowRef gameWindow;
    // Make gives the controller the address of this member. It is declared before `view`, so it is
    // destroyed after it.
    RecordingLevelWindow window;
    std::unique_ptr<game::CLevelView> view;
};

}  // namespace level_test
