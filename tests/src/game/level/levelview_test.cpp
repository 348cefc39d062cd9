// The level controller on a small "GameLevel" compiled from level XML by the real level
// manager, the real time system on a manual clock, the profile on the level dictionaries and
// a recording level window: construction, the frame update's steps, field presses, the
// booster check and the registers of the level objects.
#include "level_fixture.h"
#include "src/game/base/gameconstants.h"
#include "src/game/level/bear.h"
#include "src/game/level/boosterflags.h"
#include "src/game/level/cat.h"
#include "src/game/level/dog.h"
#include "src/game/level/ferret.h"
#include "src/game/level/house.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "level_window_fakes.h"
#include "tests/src/game/ui/manual_clock_start.h"
#include "src/game/level/levelwindow.h"
#include "src/game/level/product.h"
#include "src/game/level/productionpet.h"
#include "src/game/level/questitem.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/live/tutorialmanager.h"

#include "engine/core/random.h"
#include "engine/core/timesystem.h"
#include "engine/res/package.h"
#include "engine_log_capture.h"
#include "qe/imageobject.h"
#include "qe/level.h"
#include "qe/levelmanager.h"
#include "qe/levelscript.h"
#include "qe/scene.h"
#include "test_support.h"

#include "qe/scenescript.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mwk::core::CTimeSystem;

// The comma expression makes the call to UsePrivateDataFolders() part of initialising a global, so
// the private folders are set before a test body runs. The bool itself is not read.
[[maybe_unused]] const bool g_levelview_folders = (mwk_test::UsePrivateDataFolders(), true);

// Each test's clock starts after the previous test's end (in any file): the time system
// never goes back.
using ui_test::NextClockStartUs;

// Records what the controller shows, in call order.
using RecordingWindow = level_test::RecordingLevelWindow;

// Level objects that count what the controller asks of them.
struct Pet : game::CProductionPet {
    int produced = 0;
    // m_Attackable is set directly because the immunity booster protects attackable pets and
    // passes over the rest; passing false gives a pet that must stay unprotected.
    Pet(qe::CScene* scene, int kind, bool attackable = true) : CProductionPet(scene, kind) { m_Attackable = attackable; }
    void ProduceNow() override { ++produced; }
    // These live on the test's stack: leaving the field unregisters them, the scene never deletes them.
    void RemoveFromScene() override {
        // GetCurrent() is null until a view is activated, and again after it is destroyed, so a
        // pet leaving then has no register to be taken from.
        if (game::CLevelView* view = game::CLevelView::GetCurrent()) view->RemoveAnimal(this);
    }
};
struct Enemy : game::CEnemy {
    // The state is set from outside, so a test can start with an enemy already caught or still
    // loose without playing up to that point.
    Enemy(qe::CScene* scene, int kind, int state) : CEnemy(scene, kind) { m_State = state; }
};
struct House : game::CHouse {
    int finished = 0;
    // The house starts in the given state. FinishNow is replaced by a count, so a test can tell a
    // producing house that was finished from an idle one that was passed over.
    House(qe::CScene* scene, int state) : CHouse(scene, 0) { m_State = state; }
    void FinishNow() override { ++finished; }
};
// Hit everywhere or nowhere; counts its taps.
template <typename Base>
struct Tappable : Base {
    bool hit;
    int taps = 0;
    Tappable(qe::CScene* scene, bool h) : Base(scene), hit(h) {}
    // The point is ignored, so which object takes a press depends on the controller's order of
    // asking and not on where the objects stand.
    bool HitTest(const qe::CScenePoint&) override { return hit; }
    bool OnTap(const qe::CScenePoint&) override {
        ++taps;
        return true;
    }
};
// A cat, ferret and dog already after a target.
struct Cat : game::CCat {
    // The target is set at construction, so the cat need not search for one and a test can watch
    // who clears it.
    Cat(qe::CScene* scene, game::CProduct* target) : CCat(scene) { m_Target = target; }
};
struct Ferret : game::CFerret {
    Ferret(qe::CScene* scene, game::CProduct* target) : CFerret(scene) { m_Target = target; }
};
struct Dog : game::CDog {
    Dog(qe::CScene* scene, game::CEnemy* target) : CDog(scene) { m_Target = target; }
};
struct Product : game::CProduct {
    // Kind 5 matters later: collecting such a product must raise the counter at kStatProducts + 5.
    explicit Product(qe::CScene* scene) : CProduct(scene) { Init(5, {0, 0}); }
};

// A parse failure is reported with EXPECT because gtest's ASSERT macros can't be used in a
// function that returns a value; the caller goes on with whatever was read.
Json::Value ReadJson(const std::filesystem::path& path) {
    std::ifstream in(path);
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errs)) << errs;
    return v;
}

// Builds one small world per test: a temporary folder with the level, a manual clock and a freshly
// filled profile. Tests create the view themselves through Make(), since the random draws have to
// be chosen first.
class LevelViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Json::Value dicts = ReadJson(mwk_test::fixture("game/dicts_level.json"));
        oldCwd = std::filesystem::current_path();
        // LoadAllLevels is given no folder, so the level written under the temporary folder is
        // found through the working directory. The old directory is kept for TearDown.
        std::filesystem::current_path(dir.path());
        writeLevel();
        CTimeSystem* time = CTimeSystem::Instance();
        // The time system is one object for the whole process, so the group may remain from an
        // earlier test and is created only when absent.
        if (time->FindGroup("app") == nullptr) time->CreateGroup("app");
        Step(100);  // the time system's first step is short
        // A fixed wall clock keeps everything derived from server time the same on each run.
        game::CNetworkProfile::SetLocalTimeSource([] { return 1700000000LL; });
        game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
        // (2, 1): no time, goals of 3 chickens and at most 5 pets on the field.
        Json::Value extra;
        extra["mission_id"] = 2;
        extra["level"] = 1;
        extra["start_money"] = 10;
        extra["time"] = 0;
        Json::Value chickens, onField;
        chickens["type"] = 1;
        chickens["val"] = 3;
        onField["type"] = 36;
        onField["val"] = 5;
        extra["goals"].append(chickens);
        extra["goals"].append(onField);
        dicts["missions"].append(extra);
        // The extra mission has to be appended before this parse, because the view reads its level
        // from what the profile holds.
        ASSERT_TRUE(profile->ParseDictionaries(dicts));
        for (int k = 0; k <= game::kBoosterImmunity; ++k) game::SetBoosterActive(k, false);
    }
    void TearDown() override {
        // The view goes first, while the level manager and the profile still exist: its
        // destruction withdraws the running level from the profile and clears the current-level
        // pointers.
        view.reset();
        // The flags are process-wide: a booster left raised would refuse the next test's use.
        for (int k = 0; k <= game::kBoosterImmunity; ++k) game::SetBoosterActive(k, false);
        // The loaded level belongs to this test's folder; the next test writes and loads its own
        // GameLevel.
        qe::CLevelManager::GetInstance()->Clear();
        // The process must leave the temporary folder before dir is destroyed, since Windows won't
        // delete a directory that is in use as the current one.
        std::filesystem::current_path(oldCwd);
        game::CNetworkProfile::Release();
        game::CNetworkClient::Shutdown();
        delete game::CNotificationManager::GetInstance();
        game::CTutorialManager::Release();
        game::CStickersAlbum::Release();
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
        // Read here without the game's description: the next user reads them anew.
        game::CGameConstants::ResetForTests();
        // Hands the final time on, so that the next fixture's clock starts after it.
        ui_test::ClockStoppedAt(clock.nowUs());
    }

    void writeLevel() {
        const std::filesystem::path folder = dir.path() / "levels" / "GameLevel";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "level.xml") << R"(<?xml version="1.0" encoding="utf-8"?>
<level id="GameLevel"><scenes><scene id="GameScene"/></scenes></level>
)";
        // Clouds 1 to 5 stand at X 100 to 500 and cloud 6 at 1040, already past the 1000 wide
        // scene, so a short drift is enough to make it re-enter. The Y values are 10 to 60.
        std::ostringstream clouds;
        for (int n = 1; n <= 6; ++n)
            clouds << "<image id=\"cloud_" << n << "\" offset=\"" << (n == 6 ? 1040 : n * 100) << " " << n * 10
                   << "\" size=\"100 50\"/>";
        // The object ids are the ones the tests look up or the view hides and moves. The bear and
        // ferret groups are hidden prototypes, from which the enemy timers make clones.
        std::ofstream(folder / "GameScene.xml") << R"(<?xml version="1.0" encoding="utf-8"?>
<scene id="GameScene" guid="game" size="1000 600" work_area="0 0 1000 600"><objects>
<image id="back" offset="500 300" size="1000 600"/>
<image id="tournament_map_back" offset="500 300" size="1000 600"/>
<group id="background" guid="bg">)" << clouds.str()
                                                << R"(<image id="water2" offset="10 10" size="10 10"/><image id="water_fall" offset="20 20" size="10 10"/></group>
<group id="airplane" guid="ap"/><group id="car" guid="car"/><group id="well" guid="well"/><group id="depot" guid="dp"/><group id="balance" guid="bl"/>
<group id="bear" ctype="bear" object_flags="2"><image id="bear_pic" size="10 10"/></group>
<group id="ferret" ctype="ferret" object_flags="2"><image id="ferret_pic" size="10 10"/></group>
</objects><scripts/></scene>
)";
        qe::CLevelManager::GetInstance()->LoadAllLevels(true);
        ASSERT_TRUE(qe::CLevelManager::GetInstance()->HasLevel("GameLevel"));
    }

    // A frame: the clock moves, the time system steps, the controller updates.
    void Step(std::uint32_t ms) {
        // The order matters: the time system reads the clock, and the view must update on the time
        // just stepped. In SetUp there is no view yet, so only the time moves.
        clock.advanceMs(ms);
        CTimeSystem::Instance()->Update();
        if (view) view->Update();
    }

    game::CLevelView& Make(int mission, int level, std::initializer_list<std::uint32_t> draws = {0, 20, 20, 20, 20, 20, 20}) {
        // The draws are scripted before construction because the constructor uses them: the first
        // gives the shift of the clouds, the next six their speeds. The defaults mean shift 0 and
        // speed 0.8 for all six.
        mwk::core::CRandom::GetInstance().Script(draws);
        // The new view is constructed before the assignment destroys an old one. Tests that make
        // several views therefore call view.reset() in between, so that two never exist together.
        view = std::make_unique<game::CLevelView>(&window, mission, level);
        return *view;
    }
    qe::CSceneObject* Object(const char* id) const { return view->GetScene()->FindObject(qe::CScene::Id(id)); }
    qe::CSceneObject* Background(const char* id) const {
        // Clouds and water are children of the background group, so they are looked up through the
        // group and not through the scene.
        return view->GetScene()->GetGroup(qe::CScene::Id("background"))->FindChild(qe::CScene::Id(id));
    }

    // Members are destroyed in reverse order. The window is declared before the view, which holds
    // a pointer to it, and the folder outlives them all.
    mwk_test::TempDir dir;
    std::filesystem::path oldCwd;
    compat::ManualClock clock{NextClockStartUs()};
    RecordingWindow window;
    std::unique_ptr<game::CLevelView> view;
};

TEST_F(LevelViewTest, ConstructionOpensTheSceneAndIsCurrentOnlyOnceActivated) {
    std::vector<std::string> traces;
    // The hook captures the local vector by reference, so it must be taken off before the test
    // returns; that happens right after construction, which also keeps later traces out.
    compat::SetDebugOutputHook([&traces](const char* text) { traces.emplace_back(text); });
    // r = 1234 mod 1000; the speeds draw 0, 39, 20, 59, 100 and 5.
    game::CLevelView& v = Make(2, 1, {1234, 0, 39, 20, 59, 100, 5});
    compat::SetDebugOutputHook(nullptr);
    ASSERT_GE(traces.size(), 2u);
    EXPECT_NE(traces.front().find(" CLevelView::CLevelView() Init mission:2, level:1\n"), std::string::npos);
    EXPECT_NE(traces.back().find(" CLevelView::CLevelView() Done\n"), std::string::npos) << traces.back();

    ASSERT_NE(v.GetScene(), nullptr);
    EXPECT_TRUE(v.GetScene()->IsOpen()) << "the view shows the scene";
    EXPECT_EQ(v.GetSceneView().GetScene(), v.GetScene());
    // The results fit 0.6 + (draw mod 40) / 100: 39 gives 0.99, 59 leaves 19 and gives 0.79, and
    // 100 leaves 20 and gives 0.8.
    const float speeds[] = {0.6f, 0.99f, 0.8f, 0.79f, 0.8f, 0.65f};
    for (int i = 0; i < game::CLevelView::kClouds; ++i) {
        ASSERT_NE(v.GetCloud(i), nullptr);
        // The shift of 234 is added without wrapping: cloud 6 starts at 1040 + 234 = 1274, beyond
        // the right edge, and re-entering is left to the frame update.
        EXPECT_EQ(v.GetCloud(i)->GetPosition().X, (i == 5 ? 1040 : (i + 1) * 100) + 234.0f) << i;
        EXPECT_FLOAT_EQ(v.GetCloudSpeed(i), speeds[i]) << i;
    }
    EXPECT_EQ(v.GetLevelTimer(), v.GetLevel()->GetTimerGroup());

    // Construction alone publishes nothing. A view can be built and inspected while the rest of
    // the game still sees no level.
    EXPECT_EQ(game::CLevelView::GetCurrent(), nullptr);
    EXPECT_EQ(game::IActionHost::GetCurrent(), nullptr);
    v.Activate();
    EXPECT_EQ(game::CLevelView::GetCurrent(), &v);
    EXPECT_EQ(game::IActionHost::GetCurrent(), &v) << "the game's actions run on the level";
    EXPECT_EQ(game::CLevelData::GetCurrent(), v.GetLevelData());
    EXPECT_TRUE(game::CNetworkProfile::GetRunningLevel().running) << "the profile sees the level";
    EXPECT_FALSE(game::CNetworkProfile::GetRunningLevel().tournament);
    // Destroying the view must undo all that Activate() published; otherwise the profile and the
    // actions would keep pointers to a level that is gone.
    view.reset();
    EXPECT_FALSE(game::CNetworkProfile::GetRunningLevel().running);
    EXPECT_EQ(game::CLevelView::GetCurrent(), nullptr);
    EXPECT_EQ(game::IActionHost::GetCurrent(), nullptr);
    EXPECT_EQ(game::CLevelData::GetCurrent(), nullptr);
    EXPECT_EQ(game::CNetworkProfile::GetInstance()->GetContinueLevelPrice(), 0) << "no level runs";
    EXPECT_FALSE(game::CNetworkProfile::GetInstance()->BuyContinueLevel());
}

TEST_F(LevelViewTest, TheTournamentShowsItsOwnBackground) {
    const struct {
        int mission, level;
        bool backHidden, tournamentBackHidden;
    } cases[] = {{2, 1, false, true}, {1000, 7, true, false}};
    // The two water pictures belong to the ordinary map, so they share the expected value of
    // "back", while the tournament picture must be the opposite.
    for (const auto& c : cases) {
        Make(c.mission, c.level);
        const auto hidden = [](const qe::CSceneObject* o) { return (o->GetFlags() & qe::CSceneObject::FlagHidden) != 0; };
        EXPECT_EQ(hidden(Object("back")), c.backHidden) << c.mission;
        EXPECT_EQ(hidden(Background("water2")), c.backHidden) << c.mission;
        EXPECT_EQ(hidden(Background("water_fall")), c.backHidden) << c.mission;
        EXPECT_EQ(hidden(Object("tournament_map_back")), c.tournamentBackHidden) << c.mission;
        view.reset();
    }
}

// A loader that acquires nothing but a package the resource system has already dropped.
struct DeadPackageLoader : game::ILevelPackageLoader {
    std::vector<std::string> names;
    void LoadResourcePack(const PackId& id, PackageList list) override {
        // The name is stored before the size is tested, so the second call, and no other, adds the
        // dead entry. A default-constructed weak_ptr is already expired and stands for a package
        // that was dropped.
        names.emplace_back(id.c_str());
        if (names.size() == 2) list->m_Packages.push_back(std::weak_ptr<mwk::res::CPackage>());
    }
};

TEST_F(LevelViewTest, PackagesLoadInNameOrderAndADeadOneIsLoggedAndSkipped) {
    DeadPackageLoader loader;
    // The loader is registered globally but lives on this test's stack, so it is unset again as
    // soon as the loading is done.
    game::ILevelPackageLoader::Set(&loader);
    mwk_test::LogCapture log;
    game::ILevelPackageLoader::PackageList list;
    game::CLevelView::LoadLevelPackages({"pig", "common", "Well", "cow"}, list);
    game::ILevelPackageLoader::Set(nullptr);
    // The order is by character code, where capitals come before small letters: "Well" precedes
    // "common", although it was passed third.
    EXPECT_EQ(loader.names, (std::vector<std::string>{"Well", "common", "cow", "pig"}));
    EXPECT_EQ(log.count("Abnormal usage of resources subsystem. One of your objects has link to the package which "
                        "had been deleted"),
              1u);
}

TEST_F(LevelViewTest, CloudsDriftRightAndReenterFromTheLeft) {
    // The view is neither activated nor is its clock started: the clouds drift regardless of both.
    game::CLevelView& v = Make(2, 1);  // offset 0, every speed 0.8
    const float before = v.GetCloud(0)->GetPosition().X;
    Step(18000);  // a tenth of a crossing: 100 scene units at speed 1
    EXPECT_FLOAT_EQ(v.GetCloud(0)->GetPosition().X, before + 80.0f);
    EXPECT_FLOAT_EQ(v.GetCloud(0)->GetPosition().Y, 10.0f);
    // 1040 + 80 = 1120 puts the left half past the edge (1070 > 1000): back by 100 + 1000.
    EXPECT_FLOAT_EQ(v.GetCloud(5)->GetPosition().X, 20.0f);
}

TEST_F(LevelViewTest, ALevelWithoutTimeEndsAtTheFirstCountedSecond) {
    game::CLevelView& v = Make(2, 1);
    v.Activate();
    Step(100);
    EXPECT_EQ(window.count("lost"), 0) << "the clock has not started";
    // The argument is the level time at which the first second falls due. Passing the current time
    // makes the following 100 ms step enough to count it.
    v.StartLevelClock(v.GetLevelTimer()->m_Time);
    // The hammer works as a probe. A complete update would use it up and lower the flag, so a flag
    // still raised shows that the update returned as soon as the level was lost.
    game::SetBoosterActive(game::kBoosterHammer, true);
    Step(100);
    EXPECT_EQ(v.GetElapsedSeconds(), 1);
    ASSERT_GE(window.calls.size(), 2u);
    // With a limit of 0 and one second counted the difference would be -1, but the window is told
    // 0.
    EXPECT_EQ(window.calls[window.calls.size() - 2], "time 0");
    EXPECT_EQ(window.calls.back(), "lost");
    EXPECT_TRUE(game::IsBoosterActive(game::kBoosterHammer)) << "the update stopped before the enemies";
}

TEST_F(LevelViewTest, TheClockCountsSecondsOnlyWhileTheLevelRuns) {
    game::CLevelView& v = Make(1, 1);  // 120 s
    v.Activate();
    v.StartLevelClock(v.GetLevelTimer()->m_Time + 1);
    // Drops what was recorded before the clock began, so the list below holds just the two counted
    // seconds, each reported as score and then time.
    window.calls.clear();
    // A second counts once the level time has passed the next second (1001 ms frames).
    Step(1001);
    Step(1001);
    EXPECT_EQ(v.GetElapsedSeconds(), 2);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"score 0", "time 119", "score 0", "time 118"}));
    v.SetPaused(true);
    Step(1001);
    EXPECT_EQ(v.GetElapsedSeconds(), 2) << "the level timer stands still";
    v.SetPaused(false);
    // Unlike the pause above, a tip is reported by the window: the view asks it and doesn't count
    // the frame.
    window.tip = true;
    Step(1001);
    EXPECT_EQ(v.GetElapsedSeconds(), 2) << "a tip is on screen";
    window.tip = false;
    Step(1001);
    // The second due under the tip isn't made up for: five frames have passed since the start,
    // three counted, giving 3 × 1001 = 3003 ms.
    EXPECT_EQ(v.GetElapsedSeconds(), 3);
    EXPECT_EQ(v.GetPlayedMilliseconds(), 3003) << "paused and tip frames do not count";
}

TEST_F(LevelViewTest, EnemyTimersExpiringTogetherGiveOneEnemyPerFrame) {
    level_test::StandInCreators creators;  // the enemies are clones of their prototypes
    game::CLevelView& v = Make(1, 1);
    v.Activate();
    // The first second is due after 5000 ms, while the steps below add up to 701 ms, so no counted
    // second mixes with the enemy timers.
    v.StartLevelClock(v.GetLevelTimer()->m_Time + 5000);
    // The enemies' records name their prototypes and where they fall.
    game::CGameConstants& constants = game::CGameConstants::GetInstance();
    constants.bear.game_name = game::ConfigId("bear");
    constants.ferret.game_name = game::ConfigId("ferret");
    constants.bear.fall_positions = constants.ferret.fall_positions = {{500, 300}};
    v.AddEnemyTimer(0, 300);
    v.AddEnemyTimer(1, 300);
    v.AddEnemyTimer(0, 5000);
    v.AddEnemyTimer(2, 1);  // not an enemy kind: never scheduled
    v.AddEnemyTimer(-1, 1);
    ASSERT_EQ(v.GetEnemyTimers().size(), 3u);
    // Timers name enemies by index, 0 for the bear and 1 for the ferret, while the scene objects
    // have kinds 6 and 7. Any kind other than 6 is counted as a ferret here.
    const auto count = [&v](int kind) {
        int n = 0;
        for (const qe::CSceneObject* o : v.GetScene()->GetLiveObjects())
            if (!o->HasAnyFlag(qe::CSceneObject::FlagHidden))  // not the prototypes
                n += kind == 6 ? dynamic_cast<const game::CBear*>(o) != nullptr : dynamic_cast<const game::CFerret*>(o) != nullptr;
        return n;
    };
    Step(400);
    // The first bear timer ran out and was erased, and the loop stopped there. The ferret timer
    // still has its full 300 ms, although 400 ms have passed.
    ASSERT_EQ(v.GetEnemyTimers().size(), 2u);
    EXPECT_EQ(v.GetEnemyTimers().front().remaining_ms, 300) << "the timers behind it wait for the next frame";
    Step(1);  // the scene takes in what was added
    EXPECT_EQ(count(6), 1);
    EXPECT_EQ(count(7), 0);
    // The 1 ms step left the ferret timer at 299, so this step brings it to exactly 0, which is
    // enough to fire. The next step lets the scene take the ferret in.
    Step(299);
    Step(1);
    EXPECT_EQ(count(7), 1);
    ASSERT_EQ(v.GetEnemyTimers().size(), 1u);
    // The last timer was reached in the two 1 ms frames; in the 400 and 299 ms frames a timer
    // before it fired first. That leaves 4998.
    EXPECT_EQ(v.GetEnemyTimers().front().remaining_ms, 5000 - 1 - 1) << "only the frames that reached it";
}

TEST_F(LevelViewTest, BoostersAreAppliedAndLowered) {
    game::CLevelView& v = Make(1, 1);
    v.Activate();
    qe::CScene* s = v.GetScene();
    Pet hen(s, 0), shy(s, 1, false);
    Enemy bear(s, 6, 2);
    House busy(s, game::CHouse::kStateProducing), idle(s, 0);
    v.AddAnimal(&hen);
    v.AddAnimal(&shy);
    v.AddAnimal(&bear);
    v.AddHouse(&busy);
    v.AddHouse(&idle);
    for (int k : {game::kBoosterBattery, game::kBoosterJerrycan, game::kBoosterCandy, game::kBoosterHammer,
                  game::kBoosterImmunity, game::kBoosterTambourine})
        game::SetBoosterActive(k, true);
    Step(100);
    // Six flags were raised, which is 0x3F; clearing the hammer's bit gives the five that must
    // wait for the clock.
    EXPECT_EQ(game::GetBoosterFlags(), 0x3Fu & ~(1u << game::kBoosterHammer))
            << "the clock is not running: only the hammer is used and lowered";
    EXPECT_TRUE(bear.IsCaught()) << "the hammer catches without the clock";
    // The first second is still 5000 ms away, yet the next update applies the waiting boosters: a
    // started clock is what they need, not a counted second.
    v.StartLevelClock(v.GetLevelTimer()->m_Time + 5000);
    Step(100);
    // The update leaves the tambourine's flag raised, while it lowers the others once they are
    // applied.
    EXPECT_EQ(game::GetBoosterFlags(), 1u << game::kBoosterTambourine);
    EXPECT_EQ(hen.produced, 1);
    EXPECT_EQ(shy.produced, 1);
    EXPECT_TRUE(hen.IsProtected());
    EXPECT_FALSE(shy.IsProtected()) << "not attackable";
    EXPECT_EQ(busy.finished, 1);
    EXPECT_EQ(idle.finished, 0);
    // The pets are locals, but the view lives until TearDown, so they are taken out of its
    // registers before they go out of scope.
    v.RemoveAnimal(&hen);
    v.RemoveAnimal(&shy);
    v.RemoveAnimal(&bear);
}

TEST_F(LevelViewTest, BoosterUseDependsOnTheField) {
    game::CLevelView& v = Make(1, 1);
    qe::CScene* s = v.GetScene();
    Pet hen(s, 0);
    Enemy caught(s, 7, game::CEnemy::kStateCaught), loose(s, 6, 1);
    House busy(s, game::CHouse::kStateProducing);
    // Kinds 0 to 6 on an empty field, then with a producing house, a pet and a caught ferret,
    // then with a loose bear and the pet protected.
    const bool expected[3][7] = {{false, false, false, true, false, false, false},
                                 {true, false, true, true, false, true, false},
                                 {true, false, true, true, true, false, false}};
    // The stages build on each other. Kind 4 becomes usable with the loose bear, as a caught
    // ferret is not enough, and kind 5 stops being usable once the single pet is protected.
    for (int stage = 0; stage < 3; ++stage) {
        if (stage == 1) {
            v.AddHouse(&busy);
            v.AddAnimal(&hen);
            v.AddAnimal(&caught);
        } else if (stage == 2) {
            v.AddAnimal(&loose);
            hen.Protect();
        }
        for (int kind = 0; kind <= 6; ++kind) EXPECT_EQ(v.CanUseBooster(kind), expected[stage][kind]) << stage << " " << kind;
    }
    EXPECT_FALSE(v.CanUseBooster(-1));
    for (game::CPet* p : std::vector<game::CPet*>{&hen, &caught, &loose}) v.RemoveAnimal(p);
}

TEST_F(LevelViewTest, AFieldPressGoesToAQuestItemThenAProductThenTheScene) {
    game::CLevelView& v = Make(1, 1);
    qe::CScene* s = v.GetScene();
    // The missed item is registered first, which shows that the search goes on past an item that
    // isn't hit.
    Tappable<game::CQuestItem> missedItem(s, false), item(s, true);
    Tappable<Product> product(s, true);
    v.AddAppearingProduct(&product);
    EXPECT_FALSE(v.HandleFieldPress(10, 10, "tap")) << "a product not yet on the ground takes nothing";
    v.PlaceProductOnGround(&product);
    EXPECT_TRUE(v.GetAppearingProducts().empty());
    v.AddQuestItem(&missedItem);
    v.AddQuestItem(&item);
    // A command of the level's script runs: nothing takes the press, not even a quest item.
    qe::scripts::CLevelScript* script = v.GetLevel()->GetScript();
    ASSERT_NE(script, nullptr);
    script->OnCommandStarted();
    EXPECT_FALSE(v.HandleFieldPress(10, 10, "tap"));
    EXPECT_EQ(item.taps, 0);
    // Finishing the command opens the field again; without it the presses below would be refused
    // as well.
    script->OnCommandFinished();
    // A tap zone of the scene's script under the press takes it before the quest item.
    struct TapZones : qe::scripts::CSceneScript {
        bool HitTestCheats(const qe::CScenePoint&) override { return true; }
    } zones;
    qe::scripts::CSceneScript* own = s->GetScript();
    s->SetScript(&zones);
    EXPECT_TRUE(v.HandleFieldPress(10, 10, "tap"));
    EXPECT_EQ(item.taps, 0);
    s->SetScript(own);
    EXPECT_TRUE(v.HandleFieldPress(10, 10, "tap"));
    EXPECT_EQ(item.taps, 1);
    EXPECT_EQ(product.taps, 0);
    // With the hit item gone, the same press reaches the product beneath. The missed item is still
    // registered and doesn't block it.
    v.RemoveQuestItem(&item);
    EXPECT_TRUE(v.HandleFieldPress(10, 10, "tap"));
    EXPECT_EQ(product.taps, 1);
    v.RemoveProduct(&product);
    v.RemoveQuestItem(&missedItem);
    EXPECT_FALSE(v.HandleFieldPress(10, 10, "tap")) << "the scene has nothing to tap";
}

// A quest item hit everywhere that keeps the scene point it was asked about.
struct PointItem : game::CQuestItem {
    // The starting point is one that none of the cases expects, so a press that never reached the
    // item would be noticed.
    qe::CScenePoint at{-9, -9};
    using CQuestItem::CQuestItem;
    bool HitTest(const qe::CScenePoint& p) override {
        at = p;
        return true;
    }
    bool OnTap(const qe::CScenePoint&) override { return true; }
};

TEST_F(LevelViewTest, AFieldPressIsConvertedThroughTheFittedView) {
    game::CLevelView& v = Make(1, 1);
    PointItem item(v.GetScene());
    v.AddQuestItem(&item);
    struct Case {
        game::ScreenSize design;
        int viewX, viewY;
        int sceneX, sceneY;
    };
    // The 1000 x 600 scene is scaled by 1.28 to 1280 wide: centred on 1024 (offset -128)
    // and on 1366 (offset 43).
    const Case cases[] = {
        {{1024, 768}, 192, 64, 250, 50},
        {{1024, 768}, 0, 0, 100, 0},
        {{1366, 768}, 107, 128, 50, 100},
    };
    for (const Case& c : cases) {
        // Each call fits the scene anew; the transform of the previous case must leave no trace.
        v.FitToWindow(c.design);
        EXPECT_TRUE(v.HandleFieldPress(c.viewX, c.viewY, "tap"));
        // Scene X is (view X - offset) / 1.28: (192 + 128) / 1.28 = 250 in the first case and (107
        // - 43) / 1.28 = 50 in the third. Y has no offset: 64 / 1.28 = 50.
        EXPECT_EQ(item.at.x, c.sceneX) << c.design.width;
        EXPECT_EQ(item.at.y, c.sceneY) << c.design.width;
        const mwk::misc::CPoint2f back = v.GetViewTransform().SceneToView(
            {static_cast<float>(c.sceneX), static_cast<float>(c.sceneY)});
        EXPECT_FLOAT_EQ(back.X, static_cast<float>(c.viewX));
        EXPECT_FLOAT_EQ(back.Y, static_cast<float>(c.viewY));
    }
    v.RemoveQuestItem(&item);
}

TEST_F(LevelViewTest, TheRegistersCountAnimalsAndPayTheirGoals) {
    game::CLevelView& v = Make(2, 1);
    v.Activate();
    qe::CScene* s = v.GetScene();
    Pet a(s, 0), b(s, 0), c(s, 0), pig(s, 1), falling(s, 1);
    game::CCat cat(s);
    game::CDog dog(s);
    Enemy bear(s, 6, 1);
    const auto goal = [&v](int type) {
        for (const game::CLevelGoal& g : v.GetLevelData()->GetGoals())
            if (g.GetType() == type) return g.GetCount();
        // -1 can't be mistaken for a count, so a goal missing from the level fails the comparison
        // instead of passing as 0.
        return -1;
    };
    v.AddArrivingAnimal(&falling);
    v.AddAnimal(&a);
    v.AddAnimal(&pig);
    v.AddAnimal(&cat);
    v.AddAnimal(&dog);
    v.AddAnimal(&bear);
    EXPECT_EQ(v.CountAnimalsOfKind(1), 2) << "the falling pig counts";
    EXPECT_EQ(v.CountAnimalsOfKind(0), 1);
    EXPECT_EQ(v.GetProductionPets().size(), 2u);
    EXPECT_EQ(v.GetCats().size(), 1u);
    EXPECT_EQ(v.GetDogs().size(), 1u);
    EXPECT_EQ(v.GetEnemies().size(), 1u);
    // The falling pig is counted by kind but isn't on the field yet: the five are the hen, the
    // landed pig, the cat, the dog and the bear.
    EXPECT_EQ(v.GetAnimals().size(), 5u);
    // Goal 36 counts production pets on the field, here the hen and the landed pig; the cat, the
    // dog, the bear and the falling pig add nothing.
    EXPECT_EQ(goal(36), 2);
    EXPECT_EQ(goal(1), 1);
    EXPECT_EQ(v.CountProductionPets(0), 1) << "what the level data syncs with";

    v.RemoveAnimal(&a);
    v.RemoveAnimal(&a);
    EXPECT_EQ(goal(36), 1) << "removed twice, counted down once";
    EXPECT_EQ(goal(1), 0);
    EXPECT_FALSE(a.IsProducing());

    v.RemoveAnimal(&bear);
    // Being caught is reported separately from leaving the field, and this call alone raises the
    // statistic.
    v.CountCaughtEnemy(&bear);
    EXPECT_EQ(v.GetLevelData()->GetStatCounter(game::CLevelData::kStatBears), 1);
    EXPECT_TRUE(v.GetEnemies().empty());

    std::vector<game::CLevelView::PetGroup> groups;
    Pet extra[6] = {{s, 0}, {s, 0}, {s, 0}, {s, 0}, {s, 0}, {s, 0}};
    // The hen's goal is back at 0, so the third of these reaches 3, with four production pets on
    // the field and the limit of five still kept. The other three must not report completion
    // again.
    for (Pet& p : extra) v.AddAnimal(&p);
    v.GetProductionPetGroups(groups);
    std::vector<std::pair<int, int>> got;
    for (const auto& g : groups) got.emplace_back(g.kind, g.count);
    // Sorted because the order of the groups isn't part of what is checked. Six pets of kind 0
    // split into 5 and 1, and the pig forms its own group.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 1}, {0, 5}, {1, 1}})) << "at most five a group";
    EXPECT_TRUE(window.count("completed") == 1 && v.IsLevelEnded()) << "three chickens reached the goal";

    // Ten are asked for and six are there: the request is cut to what exists and touches no other
    // kind.
    v.SendAwayProductionPets(0, 10);
    EXPECT_EQ(v.CountAnimalsOfKind(0), 0) << "as many as there are";
    EXPECT_EQ(v.CountAnimalsOfKind(1), 2);
    for (game::CPet* p : std::vector<game::CPet*>{&pig, &cat, &dog}) v.RemoveAnimal(p);
    v.RemoveArrivingAnimal(&falling);
    EXPECT_TRUE(v.GetAnimals().empty());
    EXPECT_EQ(v.CountAnimalsOfKind(1), 0);
    (void)b;
    (void)c;
}

TEST_F(LevelViewTest, ARequestedEndOpensTheLostEndAtTheNextUpdate) {
    const struct {
        int mission, level;
        const char* shown;
    } cases[] = {{1, 1, "lost"}, {1000, 7, "lost tournament"}};
    for (const auto& c : cases) {
        game::CLevelView& v = Make(c.mission, c.level);
        // The request is only noted here; the window hears of it in the next update. Neither
        // activation nor a running clock is needed.
        v.RequestLevelEnd();
        EXPECT_EQ(window.count(c.shown), 0);
        Step(10);
        Step(10);
        EXPECT_EQ(window.count(c.shown), 1) << "once: the request is consumed";
        view.reset();
        // Both cases share one window, so its record is emptied before the next one counts.
        window.calls.clear();
    }
}

TEST_F(LevelViewTest, ObjectsLeavingTheFieldAreForgottenByThoseAfterThem) {
    game::CLevelView& v = Make(1, 1);
    v.Activate();
    qe::CScene* s = v.GetScene();
    Product egg(s), milk(s);
    Enemy bear(s, 6, 1);
    Cat cat(s, &egg);
    Ferret ferret(s, &egg);
    Dog dog(s, &bear);
    for (game::CPet* p : std::vector<game::CPet*>{&cat, &ferret, &dog, &bear}) v.AddAnimal(p);
    v.AddAppearingProduct(&egg);
    v.PlaceProductOnGround(&egg);
    v.PlaceProductOnGround(&milk);
    v.RemoveProduct(&milk);
    EXPECT_EQ(cat.GetTargetProduct(), &egg) << "another product";
    // Collecting takes the product off the ground, clears it as the target of the cat and the
    // ferret, and adds to the statistic of its kind.
    v.OnProductCollected(&egg);
    EXPECT_EQ(cat.GetTargetProduct(), nullptr);
    EXPECT_EQ(ferret.GetTargetProduct(), nullptr);
    EXPECT_TRUE(v.GetGroundProducts().empty());
    EXPECT_EQ(v.GetLevelData()->GetStatCounter(game::CLevelData::kStatProducts + 5), 1) << "the collected kind";
    v.RemoveAnimal(&bear);
    EXPECT_EQ(dog.GetTargetEnemy(), nullptr) << "the chased enemy left";
    EXPECT_EQ(v.GetLevelData()->GetStatCounter(game::CLevelData::kStatBears), 0) << "leaving is not being caught";
    for (game::CPet* p : std::vector<game::CPet*>{&cat, &ferret, &dog}) v.RemoveAnimal(p);
}

TEST_F(LevelViewTest, TournamentMinutesBringTheirBonusesAtEachFullMinute) {
    // Buffs 8 and 9: 5 s and 6 money a minute.
    Json::Value state;
    Json::CharReaderBuilder b;
    std::string errs;
    std::istringstream in(R"({"counts": {"failed_levels_count": 0}, "user": {"last_get_profile_time": 1699999900},
        "tournament_roulette": [{"pos": 1, "dict_id": 9, "level": 1}, {"pos": 2, "dict_id": 10, "level": 1}]})");
    ASSERT_TRUE(Json::parseFromStream(b, in, &state, &errs)) << errs;
    game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
    // A tournament session of an hour that starts now: the level is not cut short.
    Json::Value dicts = ReadJson(mwk_test::fixture("game/dicts_level.json"));
    Json::Value hour;
    hour["key"] = "tournament_time";
    hour["value"] = 3600;
    dicts["constants"].append(hour);
    // This replaces the dictionaries from SetUp with a fresh copy that adds the session length.
    // The extra mission (2, 1) is not in it and isn't needed here.
    ASSERT_TRUE(profile->ParseDictionaries(dicts));
    profile->ParseUserState(state);
    Json::Value session;
    session["have_tournament"] = 1;
    session["tournament_id"] = 7;
    session["start_time"] = profile->GetServerTime();
    profile->GetTournamentSession().ParseSessionReply(session);
    game::CLevelView& v = Make(game::CLevelData::kTournamentMission, 7);
    v.Activate();
    // Taken before the clock starts, so both are the values without any minute bonus.
    const int limit = v.GetLevelData()->GetTimeLimit(), money = v.GetLevelData()->GetMoney();
    v.StartLevelClock(v.GetLevelTimer()->m_Time + 1);
    // Each 1001 ms step counts one second, so the loop passes the full minutes at 60 and 120 and
    // goes one second beyond. Checking every second also shows that a bonus comes neither early
    // nor twice.
    for (int second = 1; second <= 121; ++second) {
        Step(1001);
        const int minutes = v.GetElapsedSeconds() / 60;
        ASSERT_EQ(v.GetLevelData()->GetTimeLimit(), limit + 5 * minutes) << v.GetElapsedSeconds();
        ASSERT_EQ(v.GetLevelData()->GetMoney(), money + 6 * minutes) << v.GetElapsedSeconds();
    }
    EXPECT_EQ(v.GetElapsedSeconds(), 121);
    // Two full minutes added 2 × 5 = 10 s to the limit, and 121 s have been played.
    EXPECT_EQ(window.calls.back(), "time " + std::to_string(limit + 10 - 121)) << "the clock shows the longer limit";
}

}  // namespace
