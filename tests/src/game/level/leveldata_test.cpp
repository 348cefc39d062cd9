// The level data built by the real dictionaries parser and user-state reader: defaults, the
// ordinary level's record, difficulty draws, the tournament's start with roulette buffs,
// scoring, and tournament targets completed one after the other.
#include "src/game/level/leveldata.h"
#include "src/game/level/levelfield.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"

#include "../json_fixture.h"

#include "engine/core/random.h"
#include "engine_log_capture.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <windows.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The initializer runs the call while the program's globals are set up, before the first test
// starts. The comma expression merely gives the variable a value, which is not read again.
[[maybe_unused]] const bool g_leveldata_folders = (mwk_test::UsePrivateDataFolders(), true);

Json::Value LevelDataFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return game_test::Parse(text.str());
}

// A field whose production pets and depot stock the test sets; it records what the depot gave up.
struct LevelDataField : game::ILevelField {
    // A kind or product that is not in the map counts as zero, so a test sets just the entries it
    // needs.
    std::map<int, int> pets, stock, taken;
    int CountProductionPets(int kind) const override { return pets.count(kind) ? pets.at(kind) : 0; }
    int GetDepotStock(int product) const override { return stock.count(product) ? stock.at(product) : 0; }
    // Lowers the stock as well as noting the amount, so a later resync sees what is left: with
    // stock[8] = 2, taking 2 leaves 0 and taken[8] = 2.
    void TakeFromDepot(int product, int count) override {
        taken[product] += count;
        stock[product] -= count;
    }
};

// The process-wide profile on a dictionaries file and a user state, with a scripted clock.
class LevelDataTest : public ::testing::Test {
protected:
    // The profile's time source reads this member through `this` at every call, so a test moves
    // the time by assigning to it.
    long long now = 1700000000;

    void SetUp() override { game::CNetworkProfile::SetLocalTimeSource([this] { return now; }); }
    // The time source captures the fixture, so it has to be removed before the fixture is
    // destroyed. The current level is cleared first, while the profile still exists.
    void TearDown() override {
        game::CLevelData::SetCurrent(nullptr);
        game::CNetworkProfile::Release();
        game::CNetworkClient::Shutdown();
        game::CTutorialManager::Release();
        game::CStickersAlbum::Release();
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
    }

    // `roulette` the user state's slots, "dict_id" being the buff + 1.
    game::CNetworkProfile& Profile(const std::filesystem::path& dicts = mwk_test::fixture("game/dicts_level.json"),
                                   const std::string& roulette = "[]", int failed = 0, int elapsed = 100) {
        // GetInstance gives the same profile until Release, which is why tests that loop over rows
        // release it after each row.
        game::CNetworkProfile* profile = game::CNetworkProfile::GetInstance();
        EXPECT_TRUE(profile->ParseDictionaries(LevelDataFile(dicts)));
        // `elapsed` becomes a last profile time that many seconds before `now`. An item's dict_id
        // is one more than its index in the level data: production dict_id 3 at level 2 is house
        // type 2, and outbuilding dict_id 1 at level 3 is depot index 0.
        profile->ParseUserState(game_test::Parse(R"({"counts": {"failed_levels_count": )" + std::to_string(failed) +
                                              R"(}, "user": {"last_get_profile_time": )" +
                                              std::to_string(now - elapsed) + R"(},
            "purchased_items": {
              "productions": [{"dict_id": 3, "level": 2, "completed": 1}, {"dict_id": 4, "level": 1, "completed": 1}],
              "transports": [{"dict_id": 1, "level": 2, "completed": 1}, {"dict_id": 2, "level": 1, "completed": 1}],
              "outbuildings": [{"dict_id": 1, "level": 3, "completed": 1}, {"dict_id": 2, "level": 2, "completed": 1}]},
            "tournament_roulette": )" + roulette + "}"));
        return *profile;
    }

    // Keeps the order of the level's own list, so a comparison checks the sorting of the goals
    // along with their presence.
    static std::vector<int> GoalIds(const game::CLevelData& data) {
        std::vector<int> ids;
        for (const auto& g : data.GetGoals()) ids.push_back(g.GetId());
        return ids;
    }
    // The result points into the level's goals, or is null if the id is not among them. A pointer
    // to a goal must not be used once that goal has been completed and removed.
    static const game::CLevelGoal* Goal(const game::CLevelData& data, int id) {
        for (const auto& g : data.GetGoals())
            if (g.GetId() == id) return &g;
        return nullptr;
    }
};

// The order of the three numbers in each upgrade check below: index, level, highest level.
std::vector<int> UpgradeOf(const game::CLevelData::Upgrade& u) { return {u.index, u.level, u.max_level}; }

// No profile is made here, so each value must come from the constructor itself. The defaults are
// not all zero: a product or coin scores 1, the time factor is 100 percent, and the upgrades have
// index 2.
TEST_F(LevelDataTest, WithoutAProfileTheLevelRunsOnDefaults) {
    std::vector<std::string> traces;
    compat::SetDebugOutputHook([&traces](const char* text) { traces.emplace_back(text); });
    // Held by pointer so that the test can delete the level in the middle and look at what the
    // destructor does.
    auto made = std::make_unique<game::CLevelData>(3, 1);
    const game::CLevelData& data = *made;
    game::CLevelData::SetCurrent(made.get());
    EXPECT_EQ(data.GetDifficultyVariant(), 1);
    EXPECT_EQ(data.GetTimeFactor(), 100);
    EXPECT_EQ(data.GetMoney(), 0);
    EXPECT_EQ(data.GetTimeLimit(), 0);
    EXPECT_TRUE(data.GetGoals().empty());
    for (int p = 0; p < game::CLevelData::kProducts; ++p) EXPECT_EQ(data.GetProductScore(p), 1) << p;
    // The default target scores fall from 4 to 1 over kinds 0 to 3; a tournament without scores of
    // its own relies on them.
    EXPECT_EQ((std::vector<int>{data.GetTargetScore(0), data.GetTargetScore(1), data.GetTargetScore(2), data.GetTargetScore(3)}),
              (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(data.GetCoinScore(), 1);
    for (const auto* u : {&data.GetAirplaneUpgrade(), &data.GetCarUpgrade(), &data.GetWellUpgrade(), &data.GetDepotUpgrade()})
        EXPECT_EQ(UpgradeOf(*u), (std::vector<int>{2, 0, 0}));
    EXPECT_TRUE(data.AreAllGoalsReached()) << "no goals";
    EXPECT_EQ(game::CLevelData::GetCurrent(), &data);
    made.reset();
    EXPECT_EQ(game::CLevelData::GetCurrent(), nullptr) << "the deleted level is no longer current";
    // The hook refers to the local `traces`, so it is removed before the ASSERT below, which could
    // leave the function early.
    compat::SetDebugOutputHook(nullptr);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_NE(traces[0].find(" CLevelData::CLevelData() Init\n"), std::string::npos) << traces[0];
    EXPECT_NE(traces[1].find(" CLevelData::~CLevelData() Delete\n"), std::string::npos) << traces[1];
}

// The profile has dictionaries, but neither mission 50 nor tournament 99 is in them. Both kinds of
// level must fall back to empty values instead of failing, and each leaves its own log line.
TEST_F(LevelDataTest, AMissingRecordLeavesDefaultsAndSaysSo) {
    Profile();
    // Has to exist before the levels, because the messages are logged by their constructors.
    mwk_test::LogCapture log;
    game::CLevelData level(50, 1);
    game::CLevelData tournament(game::CLevelData::kTournamentMission, 99);
    for (const game::CLevelData* d : {&level, &tournament}) {
        EXPECT_EQ(d->GetMoney(), 0);
        EXPECT_EQ(d->GetTimeLimit(), 0);
        EXPECT_TRUE(d->GetGoals().empty());
        EXPECT_EQ(d->GetLevelRecord(), nullptr);
    }
    EXPECT_TRUE(log.contains("no record of mission 50 level 1"));
    EXPECT_TRUE(log.contains("no tournament 99"));
}

// Follows one record of the dictionaries through the constructor. The record also holds entries
// out of range (animal 12, enemy 4, house 14, product 39), which must be skipped without
// disturbing their neighbours.
TEST_F(LevelDataTest, TheLevelRecordGivesGoalsAnimalsHousesAndUpgrades) {
    Profile();
    mwk_test::LogCapture log;
    game::CLevelData data(3, 1);
    ASSERT_NE(data.GetLevelRecord(), nullptr);
    EXPECT_NE(data.GetLevelState(), nullptr);
    EXPECT_EQ(data.GetMoney(), 80);
    EXPECT_EQ(data.GetTimeLimit(), 240);
    // Goals 27, 0, 27, 1 in record order: each goes before the first goal of a type not smaller.
    EXPECT_EQ(GoalIds(data), (std::vector<int>{2, 4, 3, 1}));
    // Filled in goal order. Ids 1 to 4 arrive with types 27, 0, 27, 1, and the list grows as 1;
    // then 2, 1; then 2, 3, 1; then 2, 4, 3, 1. Of two goals with the same type the later one
    // therefore stands first.
    std::vector<int> types, reached;
    for (const auto& g : data.GetGoals()) {
        types.push_back(g.GetType());
        reached.push_back(g.IsReached());
        // An ordinary goal has no tournament kind, and -1 marks that.
        EXPECT_EQ(g.GetTargetKind(), -1);
    }
    EXPECT_EQ(types, (std::vector<int>{0, 1, 27, 27}));
    EXPECT_EQ(reached, (std::vector<int>{0, 0, 1, 1})) << "limit goals start reached";
    EXPECT_EQ(data.GetLevelRecord()->goals.size(), 4u) << "a fifth goal of the dictionary is dropped: a level has four";
    // Duplicates stay in this list, since each entry is one animal on the field; the plane's
    // products below are a set and drop them.
    EXPECT_EQ(data.GetAnimalList(), (std::vector<int>{0, 0, 2})) << "kind 12 skipped";
    ASSERT_EQ(data.GetEnemySchedule().size(), 2u) << "kind 4 skipped";
    EXPECT_EQ(data.GetEnemySchedule()[0].kind, 0);
    // The time is already in milliseconds when the level data gets it; a second conversion would
    // show up here.
    EXPECT_EQ(data.GetEnemySchedule()[0].time_ms, 30000) << "converted once, by the parser";
    EXPECT_EQ(data.GetEnemySchedule()[1].kind, 1);
    EXPECT_EQ(data.GetEnemySchedule()[1].time_ms, 45000);
    // The player owns production 2 at level 2 and 3 at level 1; upgrade 0 keeps the house at 0.
    ASSERT_EQ(data.GetHouses().size(), 2u) << "type 14 skipped";
    const auto& h = data.GetHouses();
    EXPECT_EQ((std::vector<int>{h[0].type, h[0].level, h[0].max_level, h[0].position}), (std::vector<int>{2, 2, 2, 1}));
    // The level starts from the upgrade in the record, here 0, while the highest level comes from
    // what the player owns, here 1.
    EXPECT_EQ((std::vector<int>{h[1].type, h[1].level, h[1].max_level, h[1].position}), (std::vector<int>{3, 0, 1, 4}));
    EXPECT_EQ(UpgradeOf(data.GetAirplaneUpgrade()), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(UpgradeOf(data.GetCarUpgrade()), (std::vector<int>{0, 2, 2}));
    EXPECT_EQ(UpgradeOf(data.GetWellUpgrade()), (std::vector<int>{1, 2, 2}));
    // Follows from the purchases in Profile: outbuilding dict_id 1 at level 3 gives index 0 and
    // level 3. Well, car and airplane are derived in the same way from their own entries.
    EXPECT_EQ(UpgradeOf(data.GetDepotUpgrade()), (std::vector<int>{0, 3, 3}));
    EXPECT_EQ(data.GetPlaneProducts(), (std::set<int>{4, 12})) << "duplicates collapse, 39 skipped";
    EXPECT_TRUE(data.HasPlaneProducts());
    EXPECT_TRUE(data.HasCar());
    EXPECT_FALSE(game::CLevelData(1, 1).HasCar());
    EXPECT_FALSE(game::CLevelData(1, 1).HasPlaneProducts());
    // Mission 1 has no car at level 1 but has one at level 2, so the answer depends on the level's
    // own record and not just on the mission.
    EXPECT_TRUE(game::CLevelData(1, 2).HasCar());
}

// The variant depends on the level's row, the failed levels and the time since the last profile; a
// random draw comes in for some rows only. Each row builds a fresh profile and a fresh level.
TEST_F(LevelDataTest, DifficultyVariants) {
    struct Row {
        int level, failed, elapsed;
        int draw;  // -1: no draw expected
        int variant, factor;
    };
    // For level 1, 3600 s away gives variant -1 and factor 40, and 1800 s or three failed levels
    // give 0 and 70. Otherwise the draw decides: 49 gives variant 1, 50 and 79 give 2, and 99
    // gives 3. A draw of 179 acts like 79, as just its remainder by 100 counts.
    const Row rows[] = {
        {1, 0, 3600, -1, -1, 40},  {1, 5, 4000, -1, -1, 40}, {1, 0, 1800, -1, 0, 70}, {1, 3, 100, -1, 0, 70},
        {1, 0, 100, 79, 2, 120},   {1, 0, 100, 49, 1, 100},  {1, 0, 100, 50, 2, 120}, {1, 0, 100, 99, 3, 140},
        {1, 0, 100, 179, 2, 120},  {3, 0, 100, -1, 1, 100},  {2, 0, 0, -1, -1, 100},  {2, 7, 100, -1, -1, 100},
        {3, 3, 100, -1, 0, 100},  // the row's light factor 0 is not taken
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("level " + std::to_string(r.level) + " failed " + std::to_string(r.failed) + " elapsed " +
                     std::to_string(r.elapsed) + " draw " + std::to_string(r.draw));
        Profile(mwk_test::fixture("game/dicts_level.json"), "[]", r.failed, r.elapsed);
        // Scripted just before the level is built, so the constructor is the first to draw it.
        if (r.draw >= 0) mwk::core::CRandom::GetInstance().Script({static_cast<std::uint32_t>(r.draw)});
        game::CLevelData data(3, r.level);
        if (r.draw >= 0) {
            // If the constructor had not used the scripted value, it would still be next in line
            // and come out here.
            EXPECT_NE(mwk::core::CRandom::GetInstance().Rand(), static_cast<std::uint32_t>(r.draw)) << "drawn once";
        }
        EXPECT_EQ(data.GetDifficultyVariant(), r.variant);
        EXPECT_EQ(data.GetTimeFactor(), r.factor);
        // The counts carry the variant shifted by one, so -1 is sent as 0 and 3 as 4.
        EXPECT_EQ(data.GetLevelCounts().difficulty, r.variant + 1);
        // The next row needs a profile without this row's failed count and profile time.
        game::CNetworkProfile::Release();
    }
}

// Goals come in two sorts here: the money goal is reached by collecting, while the two goals of
// type 27 are limits that start reached and are lost when the count goes over the target.
TEST_F(LevelDataTest, GoalProgressInAnOrdinaryLevel) {
    Profile();
    game::CLevelData data(3, 1);
    const game::CLevelGoal* money = Goal(data, 2);
    const game::CLevelGoal* lostFew = Goal(data, 1);
    const game::CLevelGoal* lostMany = Goal(data, 3);
    // The 120 reaches the goal of 100. From then on an ordinary level ignores the 50 taken away,
    // so the goal still shows 100 and not 70.
    data.AddGoalProgress(0, 120);
    data.SubtractGoalProgress(0, 50);
    EXPECT_TRUE(money->IsReached()) << "a reached collect goal is left alone";
    EXPECT_EQ(data.GetGoalDisplayValue(0), 100);
    // One call feeds both goals of type 27. A count of 4 is over the limit of the first goal but
    // within that of the second, so they end up in different states.
    data.AddGoalProgress(27, 4);
    EXPECT_EQ(lostFew->GetCount(), 4) << "both goals of the type count";
    EXPECT_EQ(lostMany->GetCount(), 4);
    EXPECT_FALSE(lostFew->IsReached());
    EXPECT_TRUE(lostMany->IsReached());
    EXPECT_EQ(data.GetGoalDisplayValue(27), 4) << "the first goal of the type in goal order (id 3), still whole";
    EXPECT_EQ(data.GetGoalDisplayValue(34), 0) << "no such goal";
    // The count goes down again, but a limit once broken stays broken.
    data.SubtractGoalProgress(27, 2);
    EXPECT_FALSE(lostFew->IsReached()) << "no re-evaluation outside money goals";
    EXPECT_TRUE(lostFew->IsChanged());
    data.ClearGoalChanges();
    for (const auto& g : data.GetGoals()) EXPECT_FALSE(g.IsChanged());
    // The broken limit alone is enough to keep the level from being complete.
    EXPECT_FALSE(data.AreAllGoalsReached());
}

// Resync overwrites the counts that can be read from the present state (money, pets, depot stock)
// and leaves alone those that only events can build up.
TEST_F(LevelDataTest, ResyncTakesMoneyPetsAndDepotFromTheField) {
    Profile();
    game::CLevelData data(3, 1);
    // Called without a field on purpose: it must do nothing, not even copy the money that the
    // level itself knows.
    data.ResyncGoals();
    EXPECT_EQ(Goal(data, 2)->GetCount(), 0) << "no field, nothing synced";
    LevelDataField field;
    field.pets[0] = 2;
    data.SetField(&field);
    // Two events for a goal type the field knows nothing about; the count must still be 2 after
    // the resync.
    data.AddGoalProgress(27, 2);
    data.ResyncGoals();
    EXPECT_EQ(Goal(data, 2)->GetCount(), 80) << "money";
    EXPECT_EQ(Goal(data, 4)->GetCount(), 2) << "chickens on the field";
    EXPECT_TRUE(Goal(data, 4)->IsReached());
    EXPECT_EQ(Goal(data, 1)->GetCount(), 2) << "other types keep their count";
    EXPECT_EQ(data.CountProductionPetsOfKind(0), 2);
}

// The tournament record gives 600 s and 300 money, and the roulette adds to them. A slot's dict_id
// is the buff plus one, so dict_id 2 is buff 1 and brings 20 s: 600 + 20 = 620. In the same way
// the money is 300 + 40 = 340 and the score 0 + 7.
TEST_F(LevelDataTest, TheTournamentStartsFromItsRecordAndTheRoulette) {
    // Buffs 0 (score 7), 1 (time 20), 3 (money 40).
    Profile(mwk_test::fixture("game/dicts_level.json"),
            R"([{"pos": 1, "dict_id": 1, "level": 1}, {"pos": 2, "dict_id": 2, "level": 1}, {"pos": 3, "dict_id": 4, "level": 1}])");
    mwk_test::LogCapture log;
    game::CLevelData data(game::CLevelData::kTournamentMission, 7);
    EXPECT_TRUE(data.IsTournamentLevel());
    EXPECT_EQ(data.GetLevelRecord(), nullptr);
    EXPECT_EQ(data.GetScore(), 7);
    EXPECT_EQ(data.GetTimeLimit(), 620);
    EXPECT_EQ(data.GetMoney(), 340);
    EXPECT_EQ(data.GetCoinScore(), 2);
    // The record scores products 0 and 1; product 2 keeps the default of 1.
    EXPECT_EQ((std::vector<int>{data.GetProductScore(0), data.GetProductScore(1), data.GetProductScore(2)}),
              (std::vector<int>{5, 2, 1}));
    EXPECT_EQ(data.GetTargetScore(3), 40);
    // Targets without prerequisites; kind 8 and goal type 50 are skipped.
    EXPECT_EQ(GoalIds(data), (std::vector<int>{1, 2}));
    // Activated targets are remembered apart from the goals: this list goes on growing while
    // completed goals leave the other one.
    EXPECT_EQ(data.GetActivatedTargetIds(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Goal(data, 2)->GetTargetKind(), 1);
    EXPECT_TRUE(log.contains("tournament target 5 of kind 8 skipped"));
    EXPECT_TRUE(log.contains("tournament target 6 with goal type 50 skipped"));
    EXPECT_EQ(data.GetAnimalList(), (std::vector<int>{0, 1}));
    const auto& h = data.GetHouses();
    ASSERT_EQ(h.size(), 2u);
    // The highest level does not come from the player's purchases here: the player owns this
    // production at level 2, yet the limit is 3. The same goes for the depot, with limit 4 against
    // an owned level 3.
    EXPECT_EQ((std::vector<int>{h[0].type, h[0].level, h[0].max_level, h[0].position}), (std::vector<int>{2, 2, 3, 1}));
    EXPECT_EQ((std::vector<int>{h[1].type, h[1].level, h[1].max_level, h[1].position}), (std::vector<int>{3, 1, 2, 3}));
    EXPECT_EQ(UpgradeOf(data.GetAirplaneUpgrade()), (std::vector<int>{1, 1, 3}));
    EXPECT_EQ(UpgradeOf(data.GetCarUpgrade()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(UpgradeOf(data.GetWellUpgrade()), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(UpgradeOf(data.GetDepotUpgrade()), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(data.GetPlaneProducts(), (std::set<int>{8, 9}));
    ASSERT_EQ(data.GetEnemySchedule().size(), 1u);
    EXPECT_EQ(data.GetEnemySchedule()[0].kind, 1);
    EXPECT_EQ(data.GetEnemySchedule()[0].time_ms, 5000);
}

// dict_id 12 adds two animals of kind 4 and dict_id 13 one of kind 5, after the animals of the
// record. In the last row the slots are listed the other way round, and kind 4 still comes first.
TEST_F(LevelDataTest, RouletteCatsAndDogsJoinTheTournamentAnimals) {
    struct Row {
        const char* roulette;
        std::vector<int> animals;
    };
    const Row rows[] = {
        {"[]", {0, 1}},
        {R"([{"pos": 1, "dict_id": 12, "level": 1}])", {0, 1, 4, 4}},
        {R"([{"pos": 2, "dict_id": 13, "level": 1}, {"pos": 1, "dict_id": 12, "level": 1}])", {0, 1, 4, 4, 5}},
    };
    for (const Row& r : rows) {
        Profile(mwk_test::fixture("game/dicts_level.json"), r.roulette);
        EXPECT_EQ(game::CLevelData(game::CLevelData::kTournamentMission, 7).GetAnimalList(), r.animals) << r.roulette;
        // Without this the next row would work on the profile that already holds this row's slots.
        game::CNetworkProfile::Release();
    }
}

// A tournament and an ordinary level live side by side on one profile, so each bonus is seen to
// reach the tournament and to leave the ordinary level alone.
TEST_F(LevelDataTest, ScoringAndPerMinuteBonuses) {
    // Buffs 2 (product multiplier 3), 8, 9 (time 5, money 6 a minute).
    const std::string roulette =
        R"([{"pos": 1, "dict_id": 3, "level": 1}, {"pos": 2, "dict_id": 9, "level": 1}, {"pos": 3, "dict_id": 10, "level": 1}])";
    Profile(mwk_test::fixture("game/dicts_level.json"), roulette);
    game::CLevelData tournament(game::CLevelData::kTournamentMission, 7);
    game::CLevelData level(3, 1);

    // Collecting is scored only while some level is current, so this first product brings nothing.
    tournament.CountCollectedProduct(0);
    EXPECT_EQ(tournament.GetScore(), 0) << "no current level";
    game::CLevelData::SetCurrent(&tournament);
    tournament.CountCollectedProduct(0);
    EXPECT_EQ(tournament.GetScore(), 15) << "score 5 times buff 3";
    // The tournament is still the current level, but the call uses the ordinary level's own
    // values: the default product score of 1, without the multiplier.
    level.CountCollectedProduct(0);
    EXPECT_EQ(level.GetScore(), 1) << "no buff outside tournaments";
    // Each coin of a sale scores 2, so 10 money adds 20 to the 15 from the product.
    tournament.AddSalesMoney(10);
    EXPECT_EQ(tournament.GetSalesMoney(), 10);
    EXPECT_EQ(tournament.GetScore(), 35) << "coin score 2";

    // One minute's bonuses for both levels. The tournament goes from 600 to 605 s and from 300 to
    // 306 money; its score stays, because the score buff is not among the three slots.
    for (auto* d : {&tournament, &level}) {
        d->AddMinuteTime();
        d->AddMinuteMoney();
        d->AddMinuteScore();
    }
    EXPECT_EQ(tournament.GetTimeLimit(), 605);
    EXPECT_EQ(tournament.GetMoney(), 306);
    EXPECT_EQ(tournament.GetScore(), 35) << "no score buff in the slots";
    EXPECT_EQ(level.GetTimeLimit(), 240);
    EXPECT_EQ(level.GetMoney(), 80);
    EXPECT_EQ(level.GetScore(), 1);

    level.IncStatCounter(game::CLevelData::kStatBears);
    level.IncStatCounter(game::CLevelData::kStatFerrets);
    level.IncStatCounter(game::CLevelData::kStatFerrets);
    level.IncPetsBought(0);
    level.IncPetsBought(3);
    // This level has now collected three products, counting product 0 further up, yet the count
    // below is 2: not every product kind enters it.
    level.CountCollectedProduct(28);
    level.CountCollectedProduct(29);
    const game::LevelCounts counts = level.GetLevelCounts();
    EXPECT_EQ((std::vector<int>{counts.products, counts.bears, counts.ferrets, counts.pets}), (std::vector<int>{2, 1, 2, 2}));
    // Both levels are locals, so the current level is cleared before they go out of scope.
    game::CLevelData::SetCurrent(nullptr);
}

// There is no profile, so the money starts at 0 and the figures come from the four calls alone:
// 100 - 40 + 22 - 30 = 52 in hand and 40 + 30 = 70 paid out. Income must not be set off against
// the payments.
TEST_F(LevelDataTest, MoneyPaidOutIsCountedWhateverCameIn) {
    game::CLevelData data(3, 1);
    data.AddMoney(100);
    data.AddMoney(-40);
    data.AddMoney(22);
    data.AddMoney(-30);
    EXPECT_EQ(data.GetMoney(), 52);
    EXPECT_EQ(data.GetMoneyPaidForChecks(), 70) << "the sale between the two payments hides none of them";
}

// Walks one tournament from its first two targets to its last. Each completion pays its price,
// adds score and time, removes the goal and activates at most one new target, so the numbers build
// on those of the step before.
TEST_F(LevelDataTest, TournamentTargetsCompleteOneAfterTheOther) {
    // Buffs 5 (time 9 a target) and 6 (score 4 a target).
    Profile(mwk_test::fixture("game/dicts_level.json"),
            R"([{"pos": 1, "dict_id": 6, "level": 1}, {"pos": 2, "dict_id": 7, "level": 1}])");
    game::CLevelData data(game::CLevelData::kTournamentMission, 7);
    LevelDataField field;
    data.SetField(&field);
    // Kept over the completion of target 1, to check below that the goal does not move in memory
    // when others are removed and added around it.
    const game::CLevelGoal* limit = Goal(data, 2);
    ASSERT_NE(limit, nullptr);

    // What a reached goal's tap promises: 1 brings 4; 2 alone would bring 7 (1 not completed).
    EXPECT_TRUE(data.HasTargetAfter(1));
    EXPECT_TRUE(data.HasTargetAfter(2));
    // The goal's count is still 0, since nothing has been synced from the level's money yet; the
    // call must change nothing.
    data.CompleteTournamentTarget(1);
    EXPECT_EQ(GoalIds(data), (std::vector<int>{1, 2})) << "an unreached goal is not completed";
    data.ResyncGoals();
    ASSERT_TRUE(Goal(data, 1)->IsReached()) << "money 300 against 50";

    // From here the totals are 300 - 50 = 250 money, 0 + 10 + 4 = 14 score and 600 + 30 + 9 = 639
    // s.
    data.CompleteTournamentTarget(1);
    EXPECT_EQ(data.GetMoney(), 250) << "a money target costs its value";
    EXPECT_EQ(data.GetMoneyPaidForChecks(), 50) << "a money target handed in is paid out";
    EXPECT_EQ(data.GetScore(), 14) << "target score 10 + buff 4";
    EXPECT_EQ(data.GetTimeLimit(), 639) << "inc_time[0] 30 + buff 9";
    EXPECT_EQ(data.GetCompletedTargets(0), 1);
    // Targets 4 and 8 need only 1: only the first is activated; 3 needs 2 as well.
    EXPECT_EQ(data.GetActivatedTargetIds(), (std::vector<int>{1, 2, 4}));
    // The new goal 4 is put in by its type and so lands before the older goal 2.
    EXPECT_EQ(GoalIds(data), (std::vector<int>{4, 2}));
    EXPECT_EQ(Goal(data, 2), limit) << "the remaining goal kept its place in memory";

    // A limit goal starts reached, so it can be handed in without a resync. The time becomes 639 +
    // 45 + 9 = 693 and the score 14 + 20 + 4 = 38.
    data.CompleteTournamentTarget(2);
    EXPECT_EQ(data.GetTimeLimit(), 693) << "inc_time[1] 45 + buff 9";
    EXPECT_EQ(data.GetScore(), 38);
    EXPECT_EQ(data.GetActivatedTargetIds(), (std::vector<int>{1, 2, 4, 3})) << "3 after both its prerequisites";
    EXPECT_EQ(data.GetCompletedTargetIds(), (std::vector<int>{1, 2}));

    // The stock is set on the field but reaches the goal only through the resync that follows.
    field.stock[8] = 2;
    data.ResyncGoals();
    ASSERT_TRUE(Goal(data, 3)->IsReached()) << "two eggs' worth of product 8 in the depot";
    data.CompleteTournamentTarget(3);
    EXPECT_EQ(field.taken[8], 2) << "the depot pays the target";
    // 693 + 30 + 9 = 732.
    EXPECT_EQ(data.GetTimeLimit(), 732) << "kind 2 takes inc_time[0]";
    EXPECT_EQ(data.GetCompletedTargets(2), 1);
    // Target 8 was left waiting when target 1 opened target 4; it gets its turn with this
    // completion.
    EXPECT_EQ(data.GetActivatedTargetIds(), (std::vector<int>{1, 2, 4, 3, 8})) << "7 is barred by 1";

    // One pet on the field is enough for target 4. After it just target 8 remains, as no further
    // target can be activated.
    field.pets[0] = 1;
    data.ResyncGoals();
    data.CompleteTournamentTarget(4);
    EXPECT_EQ(GoalIds(data), (std::vector<int>{8}));
    EXPECT_EQ(data.GetCompletedTargets(3), 1);
    // The last goal: 7 is barred by 1, 5 and 6 cannot be goals. Its tap brings none.
    EXPECT_FALSE(data.HasTargetAfter(8));
}

// Tournament 8 has no time entries and no target scores of its own, so a completion falls back to
// the defaults, and the roulette gives just the time buff.
TEST_F(LevelDataTest, TournamentMoneyGoalsAreReEvaluatedAndWithoutTimeEntriesOnlyTheBuffCounts) {
    Profile(mwk_test::fixture("game/dicts_level.json"), R"([{"pos": 1, "dict_id": 6, "level": 1}])");
    game::CLevelData data(game::CLevelData::kTournamentMission, 8);
    data.AddGoalProgress(0, 120);
    // Unlike in an ordinary level, a reached money goal is judged again when money goes: 120 - 50
    // = 70 is too little, and the 30 added below brings it back to 100.
    data.SubtractGoalProgress(0, 50);
    ASSERT_EQ(GoalIds(data), (std::vector<int>{1})) << "target ids are taken back as sent";
    EXPECT_FALSE(Goal(data, 1)->IsReached()) << "unreached at 70";
    EXPECT_EQ(data.GetGoalDisplayValue(0), 70);
    data.AddGoalProgress(0, 30);
    data.CompleteTournamentTarget(1);
    EXPECT_TRUE(data.GetGoals().empty());
    // The 9 s of the buff on top of the 300 of the record; the missing time entry adds nothing.
    EXPECT_EQ(data.GetTimeLimit(), 309);
    EXPECT_EQ(data.GetMoney(), 50);
    EXPECT_EQ(data.GetScore(), 3) << "kind 1's default score";
}

// The tournament's clock ends the level's play; the score the level made is what the play
// session reports at its end.
TEST_F(LevelDataTest, TheTournamentClockAndTheScoreTheSessionReports) {
    {
        // In a scope of its own, so that this level is gone before the profile is made.
        game::CLevelData alone(game::CLevelData::kTournamentMission, 1);
        EXPECT_TRUE(alone.HasTournamentTimeLeft()) << "no profile";
    }
    game::CNetworkProfile& profile = Profile(mwk_test::sourceDir() / "data/server/dicts.json");
    game::CLevelData data(game::CLevelData::kTournamentMission, 1);
    EXPECT_FALSE(data.HasTournamentTimeLeft()) << "no tournament known";
    // Puts the start 3590 s in the past, so the tournament is still running when the reply arrives
    // and has 10 s left.
    const long long start = now - 3590;  // the shipped tournament lasts 3600 s
    profile.DispatchReply(netlib::NetworkData(R"({"have_tournament":1,"tournament_id":1,"start_time":)" +
                                              std::to_string(start) + "}"),
                          7, 0);
    const struct {
        long long at;
        bool left;
    } clock[] = {{start + 3599, true}, {start + 3600, false}, {start + 4000, false}};
    for (const auto& c : clock) {
        // The time source reads `now`, so this assignment is what moves the tournament's clock.
        // The end is exclusive: at 3599 s there is time left, at exactly 3600 s there is none.
        now = c.at;
        EXPECT_EQ(data.HasTournamentTimeLeft(), c.left) << c.at - start;
    }

    // The session calls below are not given a level, so the one whose score they report has to be
    // made current first.
    game::CLevelData::SetCurrent(&data);
    game::CTournamentSessionInfo& session = profile.GetTournamentSession();
    session.StartPlay();
    data.AddSalesMoney(7);
    ASSERT_GT(data.GetScore(), 0);
    session.EndPlay();
    // The queue may hold several requests; the last one with command 3 is the one kept, and with
    // none the text stays empty and the check fails.
    std::string reported;
    for (const auto& r : profile.GetQueue())
        if (r.command == 3) reported = r.data;
    // The closing brace is part of the searched text, so a longer number that merely begins with
    // the score does not match.
    EXPECT_NE(reported.find(R"("score":)" + std::to_string(data.GetScore()) + "}"), std::string::npos) << reported;
    EXPECT_FALSE(session.IsPlaying());
}

// Compares the level data with the shipped dictionaries, read a second time as plain JSON. The
// expected values come from the file, so a change of its balance does not break the test, while an
// entry the constructor skips or alters does.
TEST_F(LevelDataTest, TheGameServersMissionsOneAndTwo) {
    Profile(mwk_test::sourceDir() / "data" / "server" / "dicts.json");
    const Json::Value dicts = LevelDataFile(mwk_test::sourceDir() / "data" / "server" / "dicts.json");
    for (const auto& [mission, level] : {std::pair{1, 1}, std::pair{2, 1}}) {
        // Points into `dicts`, which lives to the end of the test. It stays null if the file lacks
        // the mission, and the ASSERT after the search then stops the test.
        const Json::Value* record = nullptr;
        for (const auto& m : dicts["missions"])
            if (m["mission_id"].asInt() == mission && m["level"].asInt() == level) record = &m;
        ASSERT_NE(record, nullptr) << mission << "/" << level;
        game::CLevelData data(mission, level);
        SCOPED_TRACE(std::to_string(mission) + "/" + std::to_string(level));
        EXPECT_EQ(data.GetMoney(), (*record)["start_money"].asInt());
        EXPECT_EQ(data.GetTimeLimit(), (*record)["time"].asInt());
        // Multisets, because the level sorts its goals by type while the file keeps its own order,
        // and because two equal goals must count as two.
        std::multiset<std::pair<int, int>> want, have;
        for (const auto& g : (*record)["goals"]) want.insert({g["type"].asInt(), g["val"].asInt()});
        for (const auto& g : data.GetGoals()) have.insert({g.GetType(), g.GetTarget()});
        EXPECT_EQ(have, want);
        // Two empty sets would be equal as well, so this makes sure that there was something to
        // compare.
        ASSERT_FALSE(want.empty());
        // A vector this time: animals keep the order of the record.
        std::vector<int> animals;
        for (const auto& p : (*record)["pets"]) animals.push_back(p.asInt());
        EXPECT_EQ(data.GetAnimalList(), animals);
        EXPECT_EQ(data.HasCar(), mission != 1);
    }
}

}  // namespace
