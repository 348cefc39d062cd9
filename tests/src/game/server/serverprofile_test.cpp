// The server's replies as the game's records: dictionaries, user states and their readers,
// the clocks on parsed states, replies with errors, the builders' data, and the name tables.
#include "src/game/server/nametables.h"
#include "src/game/server/networkprofile.h"
#include "src/game/live/notificationmanager.h"

#include "GameServer.h"
#include "engine/core/random.h"
#include "kosu/entry_impl.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <thread>

namespace {

// Checks how JSON from the server becomes game records, mostly by handing fixture files and
// literal replies straight to the parsers and reading the results back. User state tests go
// through Offline, which fixes the clock and parses the dictionaries first, because states are
// read against them. One test instead runs a local GameServer and pumps the real client until its
// requests are answered. The clock, network client and notification manager are shared by the
// whole process, so tests that use them must also tear them down. This constant exists for its
// initializer, which sets up private data folders before a test body runs.
[[maybe_unused]] const bool g_serverprofile_folders = (mwk_test::UsePrivateDataFolders(), true);

// A missing or malformed file fails the parse and is reported under its name, but the caller still
// runs on with whatever value is left. EXPECT is needed here because gtest's ASSERT macros return
// without a value and do not compile in a function that returns one.
Json::Value ServerprofileLoad(const std::string& name) {
    std::ifstream in(mwk_test::fixture("game/" + name));
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errs)) << name;
    return v;
}

TEST(ServerDictionaries, AFullReplyFillsTheRecordsAndSkipsBadIds) {
    game::ServerDictionaries d;
    // ASSERT stops the test here on failure, since the checks below index into records that a
    // refused reply would not have filled.
    ASSERT_TRUE(d.Parse(ServerprofileLoad("dicts_full.json")));
    EXPECT_EQ(d.constants.life_max, 5);
    EXPECT_EQ(d.constants.action_newbie_mission_id, 5) << "[5, 7] keeps 5";
    EXPECT_EQ(d.constants.action_kit_mission_ids, (std::vector<int>{8, 12}));
    EXPECT_EQ(d.constants.last_ios_version.build, 10);
    EXPECT_EQ(d.constants.start_discount_accelerators, "15");
    EXPECT_EQ(d.mission_count, 3) << "ids 0, 200 and level 9 are skipped";
    EXPECT_EQ(d.missions[0].levels[0].need_building_id, 12) << "0 means none";
    EXPECT_EQ(d.missions[1].levels[0].need_building_id, 2);
    ASSERT_EQ(d.missions[0].levels[0].enemy_times.size(), 1u);
    EXPECT_EQ(d.missions[0].levels[0].enemy_times[0].type, 0);
    EXPECT_EQ(d.missions[0].levels[0].enemy_times[0].timeMs, 30000);
    EXPECT_EQ(d.missions[0].levels[0].plane_product_ids, (std::vector<int>{3}));
    // The array index is the mission id minus one, while parent holds an id: missions[1] is
    // mission 2, and its parent 1 is the mission at missions[0].
    EXPECT_EQ(d.missions[1].parent, 1);
    EXPECT_EQ(d.highest_building_type, 4);
    const auto& l1 = d.missions[0].levels[0];
    EXPECT_EQ((std::vector<int>{l1.hit_normal, l1.hit_hard_1, l1.hit_hard_2, l1.hit_hard_3}), (std::vector<int>{25, 25, 25, 25}));
    const auto& l2 = d.missions[0].levels[1];
    EXPECT_EQ(l2.hit_normal + l2.hit_hard_3, 0) << "zeros stay 0";
    EXPECT_EQ(d.missions[0].levels[2].factor_light, 100) << "a level without a difficulty row keeps its times";
    EXPECT_EQ(d.boosters[1].unlock_mission, 2);
    EXPECT_EQ(d.booster_start_mission, 2);
    EXPECT_EQ(d.animal_start_mission, 3);
    EXPECT_EQ(d.quest_count, 2);
    EXPECT_EQ(d.quests[0].giver, 50) << "150 folds to 50";
    EXPECT_EQ(d.quests[0].tasks[0].kind, 0);
    EXPECT_EQ(d.quests[0].tasks[1].kind, 1);
    EXPECT_EQ(d.quests[0].tasks[2].kind, 2);
    EXPECT_EQ(d.quests[0].tasks[0].count, 1) << "\"2-5\" has count 1";
    EXPECT_EQ(d.quests[0].tasks[1].count, 3);
    EXPECT_EQ(d.quests[1].tasks[0].kind, 0) << "gbu";
    EXPECT_EQ(d.awards[21].levels[2].target, 30);
    EXPECT_EQ(d.disabled_awards, (std::set<int>{5, 8, 21}));
    EXPECT_FLOAT_EQ(d.productions[0].levels[0].hungry_speed, 1.5f);
    EXPECT_EQ(d.productions[0].level_count, 3);
    EXPECT_EQ(d.productions[0].output, 1);
    EXPECT_TRUE(d.outbuildings[1].levels[0].fill_auto);
    EXPECT_EQ(d.boosters[5].real, 9);
    // Comparing the whole sequence pins the order as well as the number of entries: one each of
    // kinds 0 and 1, six of kind 2, six of kind 3 and two of kind 4, 16 in all.
    std::vector<int> kinds;
    for (const auto& e : d.shop_list) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<int>{0, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4})) << "reals id 7 left out";
    EXPECT_EQ(d.shop_list.back().count, 1);
    ASSERT_EQ(d.tournaments.size(), 1u);
    EXPECT_EQ(d.tournaments[0].enemy_times[0].timeMs, 5000);
    ASSERT_EQ(d.tournaments[0].targets.size(), 1u);
    EXPECT_EQ(d.tournaments[0].targets[0].type, 2);
    // Refusing a non-object comes last because it reuses d: no check above depends on what a
    // refused reply leaves in the records.
    EXPECT_FALSE(d.Parse(Json::Value("not an object")));
}

TEST(ServerDictionaries, TournamentTargetsKeepTheirGoalAndTimeBonusesTheirTime) {
    game::ServerDictionaries d;
    ASSERT_TRUE(d.Parse(ServerprofileLoad("dicts_level.json")));
    ASSERT_EQ(d.tournaments.size(), 2u);
    const game::TournamentRecord& t = d.tournaments[0];
    EXPECT_EQ(t.inc_time, (std::vector<int>{30, 45})) << "an entry's \"time\", a plain number as its time, a text skipped";
    EXPECT_TRUE(d.tournaments[1].inc_time.empty());
    ASSERT_EQ(t.houses.size(), 2u);
    EXPECT_EQ((std::vector<int>{t.houses[0].type, t.houses[0].position, t.houses[0].upgrade}), (std::vector<int>{2, 1, 2}));
    ASSERT_EQ(t.targets.size(), 8u);
    // One expected target. The index is its place in the targets list and the id is compared
    // separately, so a reordered list shows up even where the two numbers are equal, as they are
    // in these rows.
    struct Row {
        int index, id, type, goalType, goalValue;
        std::vector<int> need, needNot;
    };
    // Reading the second row: targets[2] has id 2 and type 2, one goal of type 5 with value 2,
    // needs {1, 2} and has an empty need_not. The three rows sample the eight targets; the others
    // are covered by the size check alone.
    const Row rows[] = {
        {0, 0, 0, 0, 50, {}, {}},
        {2, 2, 2, 5, 2, {1, 2}, {}},
        {6, 6, 0, 1, 1, {2}, {1}},
    };
    for (const Row& r : rows) {
        const auto& target = t.targets[r.index];
        EXPECT_EQ(target.id, r.id) << r.index;
        EXPECT_EQ(target.type, r.type) << r.index;
        // The goal count is asserted because goals[0] is read next; a wrong count ends the whole
        // test, not just this row.
        ASSERT_EQ(target.goals.size(), 1u) << r.index;
        EXPECT_EQ(target.goals[0].type, r.goalType) << r.index;
        EXPECT_EQ(target.goals[0].val, r.goalValue) << r.index;
        EXPECT_EQ(target.need, r.need) << r.index << ": prerequisites stay as sent";
        EXPECT_EQ(target.need_not, r.needNot) << r.index;
    }
    // Levels 2 and 1 of the same mission are set side by side: without a difficulty row the time
    // is 0 and the factor 100, with one the time is the 3600 that was sent.
    const game::LevelRecord& plain = d.missions[2].levels[1];
    EXPECT_EQ(plain.time_out_too_light, 0) << "without a difficulty row the level is played too light";
    EXPECT_EQ(plain.factor_too_light, 100);
    EXPECT_EQ(d.missions[2].levels[0].time_out_too_light, 3600);
}

// A profile whose dictionaries and user state come from the fixtures, with no server behind.
struct Offline {
    // The clock in seconds that the profile sees. The time source reads it on each call, so a test
    // can move time by changing it.
    long long now = 1700000000;
    std::unique_ptr<game::CNetworkProfile> profile;
    Offline() {
        // Set before the profile is built, so that any time read during construction already comes
        // from now. The lambda keeps a pointer to this object, so an Offline must stay where it
        // was created.
        game::CNetworkProfile::SetLocalTimeSource([this] { return now; });
        profile = std::make_unique<game::CNetworkProfile>();
        // Sends the profile's notifications to the manager, where the clocks test later counts
        // them.
        game::SetNotificationSink(game::CNotificationManager::GetInstance());
        // Takes the fixture in either layout: a missing "dicts" key reads as null, and then the
        // whole file is used as the dictionaries.
        EXPECT_TRUE(profile->ParseDictionaries(ServerprofileLoad("dicts_full.json")["dicts"].isNull()
                                                   ? ServerprofileLoad("dicts_full.json")
                                                   : ServerprofileLoad("dicts_full.json")["dicts"]));
    }
    // The profile goes first, while the client, the manager and the clock it may use still exist.
    // The time source is reset before the object ends, because its lambda points into it.
    ~Offline() {
        profile.reset();
        game::CNetworkClient::Shutdown();
        delete game::CNotificationManager::GetInstance();
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
    }
};

TEST(AccountState, UserStatesBecomeCountersMissionsAndShopStates) {
    Offline o;
    o.profile->SetLogin("unknown", "win_auto_1");
    o.profile->ParseUserState(ServerprofileLoad("user_advanced.json"));
    const auto& c = o.profile->GetCounters();
    EXPECT_EQ(c.petcoins, 15);
    EXPECT_EQ(c.petcoins_earned, 10);
    EXPECT_EQ(c.real, 7);
    const auto& account = o.profile->GetAccount();
    EXPECT_EQ(account.productions[0].level, 2) << "level 3 not completed: at 2, upgrading to 3";
    EXPECT_TRUE(account.productions[0].unfinished);
    EXPECT_EQ(account.productions[1].level, 3);
    EXPECT_FALSE(account.productions[1].unfinished);
    EXPECT_EQ(account.tutorial_steps, (std::vector<int>{1, 5, 7}));
    EXPECT_EQ(account.daily_bonus.day, 4) << "not accepted: the next day";
    EXPECT_EQ(account.awards[0].count, 17);
    EXPECT_TRUE(account.awards[0].taken[1]);
    EXPECT_FALSE(account.awards[0].taken[2]);
    EXPECT_TRUE(o.profile->IsQuestUnlocked(2));
    EXPECT_EQ(o.profile->GetMissionState(1)->stars, 3);
    EXPECT_TRUE(o.profile->GetMissionState(2)->levels[0].open) << "mission 1 has stars";
    // Fails in one case only: the level is open without having been reached. A closed level
    // passes, and so does an open one that the state lists as reached.
    EXPECT_FALSE(o.profile->GetMissionState(3)->levels[0].open && !o.profile->GetMissionState(3)->levels[0].reached)
        << "reached levels count even with a closed parent";
    EXPECT_EQ(o.profile->GetFirstUnfinishedMission(), 2);
    EXPECT_TRUE(o.profile->IsBuildingTypeUnlocked(2));
    EXPECT_TRUE(o.profile->IsProfileLoaded());
    // Logging out has to drop the loaded state and empty the queue together, so that nothing
    // queued for this account is left behind for the next one.
    o.profile->Logout();
    EXPECT_FALSE(o.profile->IsProfileLoaded());
    EXPECT_TRUE(o.profile->GetQueue().empty());
}

TEST(AccountState, AMissionWhoseParentHasNoStarStaysClosed) {
    Offline o;
    Json::Value state = ServerprofileLoad("user_fresh.json");
    o.profile->ParseUserState(state);
    EXPECT_TRUE(o.profile->GetMissionState(1)->levels[0].open);
    EXPECT_FALSE(o.profile->GetMissionState(2)->levels[0].open);
    EXPECT_EQ(o.profile->GetCounters().highest_open_mission, 1);
    // Adds a result for level 3 to each of the three missions in the dictionaries. Parsing the
    // state again on the same profile then leaves no unfinished mission, which is reported as -1,
    // not as an id.
    for (int m = 1; m <= 3; ++m) {
        Json::Value done;
        done["mission_id"] = m;
        done["level"] = 3;
        state["missions"].append(done);
    }
    o.profile->ParseUserState(state);
    EXPECT_EQ(o.profile->GetFirstUnfinishedMission(), -1);
}

// Ids outside the tables must give nullptr, or 0 for a price, so callers can pass an id without
// checking its range first. Mission and quest ids start at 1, so quest 0 is out of range, while
// awards and shop items count from 0.
TEST(AccountState, ReadersGuardTheirTables) {
    Offline o;
    o.profile->ParseUserState(ServerprofileLoad("user_fresh.json"));
    EXPECT_EQ(o.profile->GetDailyBonus(13)->count, 13);
    // Past day 13 the last three records repeat: 14 gives 11, 15 gives 12, 16 gives 13 and 17
    // starts over at 11. In numbers, 11 + (day - 11) % 3, so 16 is 11 + 5 % 3 = 13.
    EXPECT_EQ(o.profile->GetDailyBonus(14)->day, 11) << "past the last record the days repeat from 11";
    EXPECT_EQ(o.profile->GetDailyBonus(16)->day, 13);
    EXPECT_EQ(o.profile->GetDailyBonus(17)->day, 11);
    EXPECT_EQ(o.profile->GetDailyBonus(0), nullptr);
    EXPECT_EQ(o.profile->GetContinueLevelPrice(), 0) << "no level runs";
    EXPECT_EQ(o.profile->GetMission(4), nullptr);
    EXPECT_EQ(o.profile->GetMissionLevel(1, 4), nullptr);
    EXPECT_EQ(o.profile->GetQuest(0), nullptr);
    EXPECT_EQ(o.profile->GetShopItem(99), nullptr);
    // Award 5 is among the ids this fixture disables (5, 8 and 21); award 0 is not.
    EXPECT_FALSE(o.profile->IsAwardAvailable(5));
    EXPECT_TRUE(o.profile->IsAwardAvailable(0));
    EXPECT_EQ(o.profile->GetExchangePrice(1, 3), 30);
    EXPECT_EQ(o.profile->GetSkipTimePrice(0), 0);
    EXPECT_EQ(o.profile->GetSkipTimePrice(120), 2);
    EXPECT_FALSE(o.profile->IsTournamentUnlocked());
    game::ServerDictionaries few;
    Json::Value d = ServerprofileLoad("dicts_full.json");
    // The repeating days need records 11 to 13. With the list cut to five, day 6 has nothing to
    // fall back on and must give nullptr instead of reading past the end.
    d["daily_bonuses"].resize(5);
    o.profile->ParseDictionaries(d);
    EXPECT_EQ(o.profile->GetDailyBonus(6), nullptr) << "fewer than 11 records: nothing past the last";
}

TEST(AccountState, ClocksGiveLivesBonusesAndUpgradesTheirDue) {
    Offline o;
    o.profile->SetLogin("unknown", "x");
    Json::Value state = ServerprofileLoad("user_advanced.json");
    // Both times lie in the past: the last life 10000 seconds ago, and the next bonus day 200000
    // seconds ago, which is over two days. The casts to int pick one Json::Value constructor, and
    // the values still fit in 32 bits.
    state["cash"]["time_last_life_create"] = static_cast<int>(o.now - 10000);
    state["daily_bonus"]["next_day"] = static_cast<int>(o.now - 200000);
    state["daily_bonus"]["last_day"] = 3;
    // The user id reply comes first and marks the profile as due. The state then follows as reply
    // kind 2, written back to text because DispatchReply takes raw data.
    o.profile->DispatchReply(netlib::NetworkData("{\"user_id\":5}"), 0, 0);
    Json::StreamWriterBuilder w;
    o.profile->DispatchReply(netlib::NetworkData(Json::writeString(w, state)), 2, 0);
    EXPECT_EQ(o.profile->GetAccount().daily_bonus.day, 4) << "the clocks wait while the profile is due";
    o.profile->UpdateTimers();
    EXPECT_EQ(o.profile->GetCounters().lives, 3) << "one life per tick";
    EXPECT_EQ(o.profile->GetAccount().daily_bonus.day, 1) << "missed by more than a day: day 1";
    // Lives stand at 3 after the first tick, so two of these five ticks fill them to life_max, 5.
    // The remaining three show that the count stops there and that no notification is sent twice.
    for (int i = 0; i < 5; ++i) o.profile->UpdateTimers();
    EXPECT_EQ(o.profile->GetCounters().lives, 5);
    std::vector<std::array<int, 3>> notes;  // type, target, detail
    game::CNotificationManager* manager = game::CNotificationManager::GetInstance();
    for (int i = 0; i < manager->GetCount(); ++i)
        notes.push_back({manager->GetAt(i)->type, manager->GetAt(i)->target, manager->GetAt(i)->detail});
    // Sorted so that the comparison does not depend on the order in which the notifications were
    // raised. {1, 0, 3} is production 0 finished at level 3, and {6, 0, 0} is the full lives.
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<std::array<int, 3>>{{1, 0, 3}, {6, 0, 0}}))
        << "lives full once; production 0 finished at level 3 once";
    EXPECT_TRUE(o.profile->GetAccount().productions[0].finished);
}

// The number after the data selects how a reply is read: here 0 carries the user id, 5 the news
// and 6 the friends' missions. Errors are cleared between steps so that each text checked comes
// from the reply just sent.
TEST(ServerReplies, ErrorsNewsAndFriendsAreDispatched) {
    Offline o;
    o.profile->DispatchReply(netlib::NetworkData(R"({"user_id":42})"), 0, 0);
    EXPECT_EQ(o.profile->GetUserId(), 42);
    // Knowing the user id raises these three flags, marking what has to be fetched next for that
    // user.
    for (auto f : {game::CNetworkProfile::FlagProfile, game::CNetworkProfile::FlagNews,
                   game::CNetworkProfile::FlagFriendMissions})
        EXPECT_TRUE(o.profile->GetFlag(f));
    o.profile->DispatchReply(netlib::NetworkData(R"({"error":1,"message":"nope","code":7})"), 5, 0);
    EXPECT_EQ(o.profile->GetErrorText(), L"Server error (7).");
    o.profile->ClearError();
    // No social record to log in with: the error stands and no login waits.
    o.profile->DispatchReply(netlib::NetworkData(R"({"error":1,"message":"social: this pair exists","code":409})"), 0, 0);
    EXPECT_EQ(o.profile->GetErrorText(), L"Server error (409).");
    EXPECT_FALSE(o.profile->GetFlag(game::CNetworkProfile::FlagLogin));
    o.profile->ClearError();
    o.profile->DispatchReply(netlib::NetworkData("not json"), 5, 0);
    EXPECT_EQ(o.profile->GetErrorText(), L"Parser error.");
    o.profile->ClearError();

    EXPECT_EQ(o.profile->GetMessages().size(), 22u) << "sample messages until news arrive";
    EXPECT_EQ(o.profile->GetMessages()[0].id, 20);
    EXPECT_EQ(o.profile->GetMessages()[2].id, 0);
    o.profile->DispatchReply(
        netlib::NetworkData(R"({"list":[{"id":9,"type":3,"content_type":1,"from_fid":"u","text":"NEWS2","created":5}]})"), 5, 0);
    ASSERT_EQ(o.profile->GetMessages().size(), 2u);
    EXPECT_EQ(o.profile->GetMessages()[0].id, -2) << "the built-in message first";
    EXPECT_EQ(o.profile->GetMessages()[1].text, "$563");
    EXPECT_EQ(o.profile->GetMessages()[1].senderId, "fake_7");
    EXPECT_TRUE(o.profile->GetMessages()[1].fake);
    // The second entry has no mission_id and is still kept, so both count.
    o.profile->DispatchReply(netlib::NetworkData(R"({"list":[{"fid":"a","mission_id":1,"type":0},{"fid":"b","type":1}]})"),
                             6, 0);
    EXPECT_EQ(o.profile->GetFriendMissions().size(), 2u);
}

TEST(ServerReplies, BuildersEscapeTheirTextsAndTheServerAcceptsThem) {
    mwk_test::TempDir dir;
    game_server::Options so;
    so.dataDir = mwk_test::sourceDir() / "data";
    so.signingValue = "00000000000000000000000000000001";
    so.logEventToken = "t";
    game_server::GameServer server(so);
    ASSERT_TRUE(server.Start());
    // The server has to be started first, because its port goes into the settings file. The file
    // must be written and its folder made current before the engine is created. Server and client
    // get the same signing value.
    dir.write("game.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><settings company=\"c\" product=\"p\" network_profile_url_ad=\"127.0.0.1:" +
                              std::to_string(server.Port()) + "\" network_profile_sig_key=\"" + so.signingValue + "\"/>");
    std::filesystem::current_path(dir.path());
    kosu::detail::CreateKosu();
    {
        auto* profile = game::CNetworkProfile::GetInstance();
        // Runs the client and then the profile every 5 ms until done() holds. 12000 rounds make
        // about 60 seconds of waiting before it gives up, and the final done() call tells success
        // from running out of rounds.
        auto pump = [&](auto done) {
            for (int i = 0; i < 12000 && !done(); ++i) {  // a guard against a hang
                game::CNetworkClient::GetInstance()->Update();
                profile->Update();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return done();
        };
        // The steps depend on each other: dictionaries first, then the login, then the requests
        // that need the user id it brings, such as the statistics checked below.
        ASSERT_TRUE(pump([&] { return profile->IsReady(); }));
        EXPECT_GT(profile->GetDictionaries().mission_count, 0) << "the local server's dictionaries parse";
        profile->SetLogin("unknown", "we \"quote\" and \\ back");
        ASSERT_TRUE(pump([&] { return profile->HasUserId() && !profile->HasPendingRequests(); }));
        profile->SendLevelStatistics(3);
        int credited = profile->PurchaseReal(0, "k\"1", "receipt", "gems", false);
        EXPECT_EQ(credited, profile->GetShopItem(0)->count);
        ASSERT_TRUE(pump([&] { return !profile->HasPendingRequests(); }));
        EXPECT_FALSE(profile->HasError());
        auto commands = server.Commands();
        // Quotes and backslashes must arrive exactly as they were passed in, which shows that the
        // text was escaped in the request and read back whole by the server.
        EXPECT_EQ(commands[0]["data"]["value"].asString(), "we \"quote\" and \\ back");
        bool stats = false, purchase = false;
        // Commands are found by their number, 12 for the statistics and 4 for the purchase, so
        // others in between do not matter. If a number occurs more than once, the last one
        // decides.
        for (const auto& c : commands) {
            if (c["cmd"] == 12)
                stats = c["data"]["type"] == "lvl" && c["data"]["archon"] == 3 && c["data"]["user_id"] == profile->GetUserId();
            if (c["cmd"] == 4)
                purchase = c["data"]["key"] == "k\"1" && c["data"]["purchase"]["signature"] == "k\"1";
        }
        EXPECT_TRUE(stats);
        EXPECT_TRUE(purchase) << "the key goes twice";
        EXPECT_FALSE(profile->GetLastStatisticsId().empty());
    }
    // Same order as in Offline: the profile before the network client. The engine, created before
    // both were used, goes last.
    game::CNetworkProfile::Release();
    game::CNetworkClient::Shutdown();
    kosu::DestroyKosu();
}

// Ids outside a table give a readable "InvalidName" text rather than a null pointer, so the result
// can be used as a string at once.
TEST(NameTables, NamesWordsAndSampleMessages) {
    EXPECT_STREQ(game::GetPrizeName(2), "Prize_Bronze");
    EXPECT_STREQ(game::GetServicePetName(3), "Pet_InvalidName");
    EXPECT_STREQ(game::GetHouseName(11), "House_Honey_Cake");
    EXPECT_STREQ(game::GetAwardName(-1), "Award_InvalidName");
    EXPECT_EQ(game::GetQuestObjectWords(2, 1, 3), std::make_pair(std::string("drill_3"), std::string("Egg")));
    EXPECT_EQ(game::GetQuestObjectWords(7, 2, 1), std::make_pair(std::string("airplane_1"), std::string("Farm")));
    EXPECT_EQ(game::GetQuestObjectWords(9, 1, 1).first, "InvalidName");
    // A fixed seed makes the random picks the same on each run, while the checks below accept any
    // allowed pick and do not rely on the seed's results.
    mwk::core::CRandom::GetInstance().Seed(3);
    auto list = game::MakeSampleMessages();
    ASSERT_EQ(list.size(), 22u);
    EXPECT_EQ(list[1].text, "$563");
    // The first two entries are special, so numbering starts at the third: i = 2 has id 0 and i =
    // 21 has id 19.
    for (int i = 2; i < 22; ++i) {
        EXPECT_EQ(list[i].id, i - 2);
        EXPECT_NE(list[i].type, 2);
        EXPECT_EQ(list[i].senderId, "fake_7");
        EXPECT_TRUE(list[i].text == "$562" || list[i].text == "$563" || list[i].text == "$564");
    }
}

}  // namespace
