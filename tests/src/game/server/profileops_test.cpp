// The profile's special offers, offer purchases, the live features fed from the user state,
// the remaining readers, and the event operations of shops, upgrades, quests, awards, extra
// level time and the daily bonus: each queues its event first, then changes the account.
#include "src/game/server/networkprofile.h"
#include "src/game/server/stickerstate.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/server/tutorialsteps.h"

#include "GameServer.h"
#include "kosu/entry_impl.h"
#include "test_support.h"

#include "../json_fixture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <climits>
#include <fstream>
#include <thread>

namespace {

// Dynamic initialization runs the comma expression before main starts a test, so
// UsePrivateDataFolders has been called by the time a fixture builds a profile. The operator drops
// the call's result and yields true, and nothing reads the variable afterwards, hence
// maybe_unused.
[[maybe_unused]] const bool g_profileops_folders = (mwk_test::UsePrivateDataFolders(), true);

using game_test::Load;

using game_test::Parse;

// Appends a key and value row to the "constants" array. A row already there under the same key
// stays, so this adds constants and does not replace them.
void Constant(Json::Value& dicts, const char* key, const Json::Value& value) {
    Json::Value c;
    c["key"] = key;
    c["value"] = value;
    dicts["constants"].append(c);
}

// The fixture's dictionaries with offers, a quest on production 0 and offer constants.
Json::Value Dictionaries() {
    // Each call loads the fixture again and returns its own copy, so a test can change prices or
    // levels and parse the result without touching what other tests see.
    Json::Value d = Load("dicts_full.json");
    // These two lengths come back in the ShopActions test: 1000 seconds left on timer 0 for
    // mission 5, and 500 on timer 1 for the kit missions.
    Constant(d, "action_newbie_time", 1000);
    Constant(d, "action_kit_time", 500);
    // The type 0 offer has seven accelerator rows on purpose, one more than a purchase credits.
    // Three of dictionary id 2 and the next five single ones of id 1 are kept, which gives stocks
    // of 3 and 5; the seventh row is dropped.
    d["actions"] = Parse(R"([{"type":0,"id":11,"sum":1,"keys":40,"real":9,"discount":"50",
        "accelerators":[{"dict_id":2,"count":3},{"dict_id":1,"count":1},{"dict_id":1,"count":1},{"dict_id":1,"count":1},
                        {"dict_id":1,"count":1},{"dict_id":1,"count":1},{"dict_id":1,"count":1}]},
        {"type":4,"id":12,"keys":5,"real":1}])");
    // These packs are found by id through FindPack and SetCurrentOffer, separately from the
    // "actions" above. Pack 21 pays 30 real and two boosters of dictionary id 3.
    d["logic_actions"] = Parse(R"([{"id":21,"keys":7,"real":30,"accelerators":[{"dict_id":3,"count":2}]}])");
    // One service pet with one pack makes index 0 valid for both, so index 1 is the nearest bad
    // value for either argument of BuyServicePetPack.
    d["shops"]["animals"] = Parse(R"([{"id":31,"building_type":9,"packs":[{"count":2,"price":6}]}])");
    // The task data reads as building type, dictionary id and level: "2-1-1" is met by production
    // 0 reaching level 1. Both quests are appended, so the fixture's own quests stay in the list.
    d["quests"].append(Parse(R"({"id":3,"giver":2,"task_1":{"type":"gbc","data":"2-1-1"},
                                 "task_2":{"type":"oc","data":"9"},"quest_unlock":[4]})"));
    // Same production as quest 3's first task but level 2, so a finish at level 1 matches quest 3
    // alone and a finish at level 2 matches this one alone.
    d["quests"].append(Parse(R"({"id":4,"giver":2,"task_1":{"type":"gbu","data":"2-1-2"}})"));
    return d;
}

// A logged-in profile over those dictionaries with no server behind.
struct Offline {
    // Tests move time by adding to this field. The installed clock reads it through a captured
    // this, so the fixture must stay at one address; the unique_ptr member and the declared
    // destructor rule out copying and moving.
    long long now = 1700000000;
    std::unique_ptr<game::CNetworkProfile> profile;
    Offline() {
        // Installed before the profile is constructed, so that even a time read in its constructor
        // gets the fixed value and not the real clock.
        game::CNetworkProfile::SetLocalTimeSource([this] { return now; });
        profile = std::make_unique<game::CNetworkProfile>();
        // Notifications raised by the profile land in this manager, where the Upgrades test later
        // counts those of type 4.
        game::SetNotificationSink(game::CNotificationManager::GetInstance());
        // EXPECT is needed here because gtest's ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(profile->ParseDictionaries(Dictionaries()));
        // The second argument is the command being answered. The reply to command 0 brings the
        // user id and so stands in for a login.
        profile->DispatchReply(netlib::NetworkData(R"({"user_id":42})"), 0, 0);
    }
    // The profile goes first, while the client, the manager and the clock it may use still exist.
    // The clock source goes last and must not be left set, since its lambda points into this
    // object and would dangle in the next test.
    ~Offline() {
        profile.reset();
        game::CNetworkClient::Shutdown();
        delete game::CNotificationManager::GetInstance();
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
    }
    // A user state over the fresh one; `reply` sends it as the server's reply, so the clocks run.
    void State(int real, int stars, int petcoins, const char* extra = "{}", bool reply = false) {
        // Starting from the stored fresh state keeps each load complete; a test names only the
        // parts it cares about.
        Json::Value s = Load("user_fresh.json");
        s["cash"]["real_money"] = real;
        s["cash"]["stars"] = stars;
        s["cash"]["petcoins_money"] = petcoins;
        Json::Value more = Parse(extra);
        // A key in extra replaces the whole top-level member and does not merge into it. An extra
        // with "cash" therefore discards the real, stars and petcoins arguments set above, and one
        // with "flags" drops the fixture's flags.
        for (const auto& key : more.getMemberNames()) s[key] = more[key];
        if (!reply) return profile->ParseUserState(s);
        Json::StreamWriterBuilder w;
        profile->DispatchReply(netlib::NetworkData(Json::writeString(w, s)), 2, 0);
    }
    // Every queued event, in order.
    std::vector<Json::Value> Events() const {
        // A command 3 request holds its events as objects separated by commas without brackets.
        // Adding the brackets makes each request a JSON array, and appending request by request
        // keeps the order in which events were queued.
        std::vector<Json::Value> out;
        for (const auto& r : profile->GetQueue())
            if (r.command == 3)
                for (const auto& e : Parse("[" + r.data + "]")) out.push_back(e);
        return out;
    }
    // With nothing queued this is a null value, on which ["cmd"].asInt() gives 0, so a missing
    // event fails the comparison instead of crashing the test.
    Json::Value Last() const {
        auto e = Events();
        return e.empty() ? Json::Value() : e.back();
    }
    // Counts events and not requests, because one queued request can carry several events.
    std::size_t Count() const { return Events().size(); }
    // The last event's data as queued, member order kept.
    std::string LastData() const {
        // Works on the raw text because Json::Value sorts its members and would hide the order
        // that was queued. The search goes backwards to the newest command 3 request and takes the
        // last data object in it. It relies on event data having no nested "data" object and no
        // braces inside strings.
        const auto& q = profile->GetQueue();
        for (auto it = q.rbegin(); it != q.rend(); ++it) {
            if (it->command != 3) continue;
            const std::string& t = it->data;
            std::size_t start = t.rfind("\"data\":{");
            if (start == std::string::npos) return {};
            // Skips the seven characters of "data": including its quotes and colon, so start lands
            // on the opening brace and the scan begins at depth 0.
            start += 7;
            int depth = 0;
            // Nested objects are counted so the cut comes at the matching brace:
            // {"stats":{},"level":1} goes through depths 1, 2, 1 and 0, and the text up to that
            // last brace is returned.
            for (std::size_t i = start; i < t.size(); ++i)
                if (t[i] == '{') ++depth;
                else if (t[i] == '}' && --depth == 0) return t.substr(start, i - start + 1);
        }
        return {};
    }
    const game::Counters& C() const { return profile->GetCounters(); }
};

// Empty indentation puts the data on one line for comparison. Members come out in Json::Value's
// sorted order; use LastData where the queued order matters.
std::string Data(const Json::Value& event) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, event["data"]);
}

TEST(ShopActions, TimersDiscountsAndMissionOffers) {
    Offline o;
    game::CShopActions& shop = o.profile->GetShopActions();
    // ASSERT stops the test here, because the next line dereferences the pointer.
    ASSERT_NE(shop.FindActionByType(0), nullptr);
    EXPECT_EQ(shop.FindActionByType(0)->accelerator_count, 7) << "the count keeps the array's length";
    EXPECT_EQ(shop.FindActionByType(1)->id, 12) << "a type other than 0 is kind 1";
    EXPECT_EQ(shop.FindPack(21)->keys, 7);
    EXPECT_EQ(shop.FindPack(11), nullptr) << "packs are the logic actions";

    const int now = o.profile->GetServerTime();
    // Three timers cover the three cases: end_time 0 has no end, now + 30 is running and now - 5
    // is already over. Ends are given against the server time read above, so the expected seconds
    // are exact.
    Json::Value running = Parse(R"([{"type":-1,"end_time":0,"packs":[{"real_id":3,"real":80}]},
                                    {"type":1,"before_type":4,"end_time":)" + std::to_string(now + 30) +
                                R"(,"dict_id":21},{"type":2,"end_time":)" + std::to_string(now - 5) + "}]");
    // The same reply is parsed twice to show that repeating it adds no second discount.
    shop.ParseActions(running);
    shop.ParseActions(running);
    EXPECT_EQ(shop.GetDiscountCount(), 1) << "a discount named again by a later reply is kept once";
    EXPECT_EQ(shop.GetDiscount(0)->real, 80);
    EXPECT_EQ(shop.GetDiscount(1), nullptr);
    // This reply lists only the discount offer, so it also drops the other two timers. That is why
    // the full list is parsed once more before the timers are counted.
    shop.ParseActions(Parse(R"([{"type":-1,"end_time":0,"packs":[{"real_id":3,"real":70},{"real_id":4,"real":5}]}])"));
    ASSERT_EQ(shop.GetDiscountCount(), 2) << "a new pack is added";
    EXPECT_EQ(shop.GetDiscount(0)->real, 80) << "the price first named stands";
    shop.ParseActions(running);
    EXPECT_EQ(shop.GetTimers().size(), 3u) << "timers hold only the last reply";
    // The second argument is matched against an entry's before_type. Entries here that have none
    // are found with -2, while the type 1 entry has to be asked for with 4.
    EXPECT_EQ(shop.GetTimeLeft(-1, -2), -1) << "no end";
    EXPECT_EQ(shop.GetTimeLeft(1, 4), 30);
    // The value comes from the timer's dict_id, which here names pack 21 of the logic actions.
    EXPECT_EQ(shop.GetTimerValue(1, 4), 21);
    EXPECT_EQ(shop.GetTimeLeft(2, -2), 0) << "ended";
    EXPECT_EQ(shop.GetTimeLeft(7, -2), 0) << "no such timer";

    shop.StartMissionOffers(5);  // the first newbie mission
    EXPECT_EQ(shop.GetTimeLeft(0, -2), 1000);
    // 400 of the 1000 seconds pass, so 600 must be left; a restart by the second call would show
    // 1000 again.
    o.now += 400;
    shop.StartMissionOffers(5);
    EXPECT_EQ(shop.GetTimeLeft(0, -2), 600) << "a running offer keeps its end";
    // Now 1100 seconds have passed since the start, 100 beyond the end, so the next call finds no
    // running offer and gives it the full 1000.
    o.now += 700;
    shop.StartMissionOffers(5);
    EXPECT_EQ(shop.GetTimeLeft(0, -2), 1000) << "an ended offer starts again";
    shop.StartMissionOffers(7);
    shop.StartMissionOffers(12);
    EXPECT_EQ(shop.GetTimeLeft(1, -2), 500) << "kit missions";
    // A removed timer reads 0, the same as an ended one or one that never existed.
    shop.RemoveTimer(0);
    EXPECT_EQ(shop.GetTimeLeft(0, -2), 0);

    // At most one request for the running offers every 600 seconds, once the state is loaded.
    o.State(0, 0, 0);
    // Counts queued requests of command 13, the one for the running offers; the comparison adds 1
    // for each match.
    auto parts = [&] {
        int n = 0;
        for (const auto& r : o.profile->GetQueue()) n += r.command == 13;
        return n;
    };
    shop.RequestUpdate();
    EXPECT_EQ(parts(), 0) << "parsing the user state's offers counts as an update";
    // Exactly 600 seconds after the last update is already enough. The five calls then give one
    // request, so sending it must itself restart the waiting time.
    o.now += 600;
    for (int i = 0; i < 5; ++i) shop.RequestUpdate();
    EXPECT_EQ(parts(), 1);
    // The reply replaces the timers like any other offers list, with end_time 0 again read as no
    // end, and its adv_show becomes the update time.
    o.profile->DispatchReply(netlib::NetworkData(R"({"actions":[{"type":3,"end_time":0}],"adv_show":17})"), 13, 0);
    EXPECT_EQ(shop.GetTimeLeft(3, -2), -1);
    EXPECT_EQ(shop.GetUpdateTime(), 17);
}

// Three offers start out with timers, and each purchase must remove only its own: the discount
// first, then type 0, then type 2, until none is left.
TEST(Purchases, DiscountsAndOffersAreCreditedAndTheirTimersGo) {
    Offline o;
    o.State(0, 0, 0, R"({"actions":[{"type":-1,"end_time":0,"packs":[{"real_id":3,"real":80}]},
                                   {"type":0,"end_time":0},{"type":2,"end_time":0}],"flags":{"adv_show":9}})");
    game::CShopActions& shop = o.profile->GetShopActions();
    EXPECT_EQ(shop.GetUpdateTime(), 9) << "the user state's adv_show";
    // The shop item is searched by kind and dictionary id because its index depends on the
    // fixture's order. The -1 start makes the ASSERT below stop the test if nothing matches.
    int realPack = -1;
    for (int i = 0; i < o.profile->GetShopItemCount(); ++i)
        if (o.profile->GetShopItem(i)->kind == 2 && o.profile->GetShopItem(i)->dict_id == 3) realPack = i;
    ASSERT_GE(realPack, 0);
    // The return value is the real credited. The discount names real_id 3, the dictionary id of
    // this shop item, so its 80 is what gets paid out.
    EXPECT_EQ(o.profile->PurchaseReal(realPack, "k", "r", "p", true), 80) << "the discount entry's real";
    EXPECT_EQ(o.C().real, 80);
    EXPECT_EQ(shop.GetTimeLeft(-1, -2), 0) << "the discount offer's timer went";

    // Offer type 0 credits its dictionary entry: 80 + 9 = 89 real, 40 petcoins and the boosters.
    // Stock indexes are the dictionary id less one, so id 2 is read at index 1.
    EXPECT_TRUE(o.profile->PurchaseRealForOffer("k", "r", "noob_pack", 0));
    EXPECT_EQ(o.C().real, 89);
    EXPECT_EQ(o.C().petcoins, 40);
    EXPECT_EQ(o.profile->GetBoosterStock(1), 3);
    EXPECT_EQ(o.profile->GetBoosterStock(0), 5) << "six boosters kept of seven";
    EXPECT_EQ(shop.GetTimers().size(), 1u) << "the newbie offer's timer went";

    // The "pack" purchase has no pack id of its own among its arguments; it uses the offer chosen
    // here. Pack 21 brings 89 + 30 = 119 real and two boosters of dictionary id 3, read at index
    // 2.
    shop.SetCurrentOffer(21);
    EXPECT_TRUE(o.profile->PurchaseRealForOffer("k", "r", "pack", 2));
    EXPECT_EQ(o.profile->GetQueue().back().dictId, 21);
    EXPECT_NE(o.profile->GetQueue().back().data.find(R"("action":1,"actionType":2)"), std::string::npos);
    EXPECT_EQ(o.C().real, 119);
    EXPECT_EQ(o.profile->GetBoosterStock(2), 2);
    EXPECT_TRUE(shop.GetTimers().empty());

    // An id without a pack does not stop the purchase: it returns true and the request is still
    // queued, but with dictionary id 0 and no credit.
    shop.SetCurrentOffer(99);
    EXPECT_TRUE(o.profile->PurchaseRealForOffer("k", "r", "pack", 2));
    EXPECT_EQ(o.profile->GetQueue().back().dictId, 0) << "no pack: dictionary id 0";
    EXPECT_EQ(o.C().real, 119) << "and nothing credited";
}

// What the profile hands the registered tutorial, call by call.
struct TutorialCalls : game::ITutorialSteps {
    // Both kinds of call go into one list, so a single comparison also proves that the reset came
    // before the marks.
    std::vector<std::string> calls;
    // Registration lasts as long as the object. Tests declare it after Offline, so it is destroyed
    // first and the profile is never torn down with a pointer to a dead tutorial.
    TutorialCalls() { game::SetTutorialSteps(this); }
    ~TutorialCalls() override { game::SetTutorialSteps(nullptr); }
    void ResetAllSteps() override { calls.push_back("reset"); }
    void MarkStepsDone(const std::vector<int>& steps) override {
        std::string s = "mark";
        for (int n : steps) s += " " + std::to_string(n);
        calls.push_back(s);
    }
};

// Records what the profile hands the sticker album.
struct StickerCalls : game::IStickerState {
    // Copies are stored because the references passed in need not outlive the call.
    std::vector<Json::Value> states, replies;
    StickerCalls() { game::SetStickerState(this); }
    ~StickerCalls() override { game::SetStickerState(nullptr); }
    void LoadUserState(const Json::Value& state) override { states.push_back(state); }
    void OnFriendsStickers(const Json::Value& reply) override { replies.push_back(reply); }
};

TEST(UserState, PartsGoToTheLiveFeatures) {
    Offline o;
    TutorialCalls tutorial;
    StickerCalls stickers;
    // The state carries a part for each feature at once, so one load checks that every receiver
    // gets its own. The empty quest list is deliberate: both quest flags below read true even
    // without a quest in it.
    o.State(0, 0, 0, R"({"user":{"tutorial_step":"3,8"},"flags":{"tournament_promo_show":1,"stickers_promo_show":1},
                        "stickers":[{"sticker_id":4,"count":2,"changed":1},{"sticker_id":0,"count":9}],
                        "stickers_groups":[{"group_id":2,"flag":1}],"quest":[]})");
    EXPECT_EQ(tutorial.calls, (std::vector<std::string>{"reset", "mark 3 8"}));
    EXPECT_TRUE(o.profile->GetTournamentSession().GetDescription().promo_seen);
    ASSERT_EQ(stickers.states.size(), 1u) << "the album gets the whole state";
    EXPECT_EQ(stickers.states[0]["stickers"][0]["sticker_id"].asInt(), 4);
    EXPECT_EQ(stickers.states[0]["stickers_groups"][0]["group_id"].asInt(), 2);
    EXPECT_EQ(stickers.states[0]["flags"]["stickers_promo_show"].asInt(), 1);
    EXPECT_TRUE(o.profile->HasQuestProgress());
    EXPECT_TRUE(o.profile->HasQuestListChanged());

    o.State(0, 0, 0, R"({"user":{"tutorial_step":"5"}})");
    // The recorder is not cleared between loads, so the list holds the calls of both states in
    // order.
    EXPECT_EQ(tutorial.calls, (std::vector<std::string>{"reset", "mark 3 8", "reset", "mark 5"}))
        << "every step is reset before the new list";
    o.State(0, 0, 0, R"({"user":{}})");
    // The count stays at 4 while the album's rises to 3: the tutorial is called only when the
    // state has a step list, the album on each load.
    EXPECT_EQ(tutorial.calls.size(), 4u) << "a state without the list leaves the marks alone";
    EXPECT_EQ(stickers.states.size(), 3u);

    // The reply of base command 10 goes to the album; an error reply does not.
    o.profile->DispatchReply(netlib::NetworkData(R"({"list":[{"friend_fid":"a","stickers":[]}]})"), 10, 0);
    ASSERT_EQ(stickers.replies.size(), 1u);
    EXPECT_EQ(stickers.replies[0]["list"][0]["friend_fid"].asString(), "a");
    o.profile->DispatchReply(netlib::NetworkData("not json"), 10, 0);
    EXPECT_EQ(stickers.replies.size(), 1u);
    // Text that is not JSON puts the profile into its error state, which is cleared here before
    // the fixture is torn down.
    o.profile->ClearError();
}

TEST(Readers, UpgradeTimesAwardsTournamentsAndSocialAwards) {
    Offline o;
    // The created times are set against the fixture's clock of 1700000000: the production started
    // 100 seconds ago, the pet 10, and the outbuilding and transport 1000. Each thus has a known
    // time left or is past its end.
    o.State(0, 0, 0, R"({"purchased_items":{"productions":[{"dict_id":1,"level":2,"created":1699999900,"completed":0}],
                         "pets":[{"dict_id":1,"level":3,"created":1699999990,"completed":0}],
                         "outbuildings":[{"dict_id":1,"level":1,"created":1699999000,"completed":0}],
                         "transports":[{"dict_id":1,"level":1,"created":1699999000,"completed":1}]},
                         "awards":[{"award_id":100,"level":2,"count":25}],
                         "flags":{"social_award_like_group":1}})");
    EXPECT_EQ(o.profile->GetProductionUpgradeTime(0), 120);
    // 120 seconds in all less the 100 passed leaves 20; for the pet, 180 less 10 leaves 170.
    EXPECT_EQ(o.profile->GetProductionUpgradeTimeLeft(0), 20);
    EXPECT_EQ(o.profile->GetPetUpgradeTime(0), 180);
    EXPECT_EQ(o.profile->GetPetUpgradeTimeLeft(0), 170);
    EXPECT_EQ(o.profile->GetOutbuildingUpgradeTimeLeft(0), 0) << "past its end: at least 0";
    EXPECT_EQ(o.profile->GetTransportUpgradeTimeLeft(0), 0) << "completed: nothing runs";
    // Index 12 and index -1 are out of range; the readers answer 0 for them, so callers need no
    // check of their own.
    EXPECT_EQ(o.profile->GetProductionUpgradeTime(12), 0);
    EXPECT_EQ(o.profile->GetPetUpgradeTimeLeft(-1), 0);
    EXPECT_EQ(o.profile->GetShopStates().productions[0].target_level, 2);
    EXPECT_EQ(o.profile->GetShops().productions[0].level_count, 3);

    EXPECT_EQ(o.profile->CountTakenAwardLevels(), 2);
    // The state says level 2 was reached, and the sum covers both levels: 1 real for the first and
    // 2 for the second make 3.
    EXPECT_EQ(o.profile->GetTakenAwardRewards(), 3);
    EXPECT_EQ(o.profile->GetAllAwardRewards(), 6) << "award 5 (disabled) is left out";
    EXPECT_EQ(o.profile->GetSocialNetworkAward(1), 7);
    EXPECT_EQ(o.profile->GetSocialNetworkAward(2), 0);
    EXPECT_TRUE(o.profile->IsSocialNetworkAwardTaken(1));
    EXPECT_FALSE(o.profile->IsSocialNetworkAwardTaken(0));
    // The id is read from the parsed dictionaries, so the test does not depend on which
    // tournaments the fixture has.
    ASSERT_NE(o.profile->GetTournament(o.profile->GetDictionaries().tournaments[0].id), nullptr);
    EXPECT_EQ(o.profile->GetTournament(-5), nullptr);
    EXPECT_NE(o.profile->GetMissionLevelState(1, 1), nullptr);
    EXPECT_EQ(o.profile->GetMissionLevelState(1, 4), nullptr);
    std::vector<std::pair<int, int>> pending;
    o.profile->CollectPendingEntries(pending);
    EXPECT_TRUE(pending.empty());
    EXPECT_FALSE(o.profile->GetDictionaryFlag());
}

TEST(Upgrades, StartBuySpeedUpAndFinishQueueFirst) {
    Offline o;
    // Level 1 of production 0 costs 1 star and 10 petcoins and level 2 costs 2 and 20. These
    // amounts pay for the first level and leave 2 stars and 15 petcoins, just short of the second.
    o.State(10, 3, 25);
    using Kind = game::CNetworkProfile::UpgradeKind;
    EXPECT_FALSE(o.profile->StartUpgrade(Kind::Hunter, 0)) << "hunters only finish";
    EXPECT_FALSE(o.profile->BuyProductionUpgrade(12));

    // Stars and petcoins held: the level's stars and petcoins are spent.
    EXPECT_TRUE(o.profile->BuyProductionUpgrade(0));
    EXPECT_EQ(o.LastData(), R"({"building_type":2,"dict_id":1,"level":1,"for_real":0,"pack_count":0})");
    EXPECT_EQ(o.Last()["cmd"].asInt(), 105);
    EXPECT_EQ(o.C().stars, 2);
    EXPECT_EQ(o.C().petcoins, 15);
    EXPECT_EQ(o.profile->GetShopStates().productions[0].target_level, 1);
    EXPECT_TRUE(o.profile->GetShopStates().productions[0].unfinished);
    // The refusal must leave nothing behind, which the unchanged event count shows.
    EXPECT_FALSE(o.profile->BuyProductionUpgrade(0)) << "one upgrade at a time";
    EXPECT_EQ(o.Count(), 1u);

    // Speeding up: 50 seconds left cost the first "times" row's real; the wait ends.
    o.now += 10;
    EXPECT_EQ(o.profile->GetProductionUpgradeTimeLeft(0), 50);
    EXPECT_TRUE(o.profile->SpeedUpProductionUpgrade(0));
    EXPECT_EQ(o.LastData(), R"({"building_type":2,"dict_id":1})");
    EXPECT_EQ(o.C().real, 9);
    EXPECT_EQ(o.profile->GetProductionUpgradeTimeLeft(0), 0);
    EXPECT_FALSE(o.profile->SpeedUpProductionUpgrade(0)) << "nothing left to skip";

    EXPECT_TRUE(o.profile->FinishProductionUpgrade(0));
    auto events = o.Events();
    // Guards the size() - 2 index below, which would wrap around on a shorter list.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2]["cmd"].asInt(), 112);
    EXPECT_EQ(events.back()["cmd"].asInt(), 118) << "quest 3's first task (2-1-1) unlocks the unstarted quest";
    // Buying sets only target_level; level itself follows when the upgrade is finished.
    EXPECT_EQ(o.profile->GetShopStates().productions[0].level, 1);
    EXPECT_FALSE(o.profile->GetShopStates().productions[0].unfinished);
    EXPECT_FALSE(o.profile->FinishProductionUpgrade(0));

    // Without the petcoins held the buy is refused; the start (the shortage dialog's purchase)
    // pays the stars and petcoins held and the 5 petcoins missing in real, once there is
    // enough real for them.
    EXPECT_FALSE(o.profile->BuyProductionUpgrade(0)) << "2 stars held, 2 needed, 20 petcoins needed, 15 held";
    const int rate = o.profile->GetConstants().exchange_real_keys;
    // A rate of 0 would make the missing petcoins free and the "one real short" case below
    // meaningless, so the test stops here instead.
    ASSERT_GT(rate, 0);
    // The bill splits the price into what is held and what is missing: both stars and 15 of the 20
    // petcoins are held, and the other 5 are priced at the exchange rate.
    const game::CNetworkProfile::ResourceBill bill = o.profile->GetResourceBill(2, 20);
    EXPECT_EQ(bill.stars, 2);
    EXPECT_EQ(bill.petcoins, 15);
    EXPECT_EQ(bill.missingStars, 0);
    EXPECT_EQ(bill.missingPetcoins, 5);
    EXPECT_EQ(bill.real, 5 * rate);
    std::size_t before = o.Count();
    // The real is emptied first so the amount can be set to exactly one below the bill. Neither
    // this nor AddReal queues an event, or the count compared below would have moved.
    o.profile->SpendReal(o.C().real, "test", "test");
    o.profile->AddReal(5 * rate - 1);
    EXPECT_FALSE(o.profile->StartProductionUpgrade(0)) << "one real short of the missing petcoins";
    EXPECT_EQ(o.Count(), before);
    o.profile->AddReal(1);
    EXPECT_TRUE(o.profile->StartProductionUpgrade(0)) << "payable by exchanging real";
    EXPECT_EQ(o.Count(), before + 1);
    EXPECT_EQ(o.LastData(), R"({"building_type":2,"dict_id":1,"level":2,"for_real":0,"pack_count":0})");
    EXPECT_EQ(o.C().stars, 0) << "a start pays the stars held";
    EXPECT_EQ(o.C().petcoins, 0) << "and the petcoins held";
    EXPECT_EQ(o.C().real, 0) << "and the real of the petcoins missing";
    EXPECT_EQ(o.profile->GetShopStates().productions[0].target_level, 2);

    // A level priced in real only: for_real 1 and the real spent.
    Json::Value d = Dictionaries();
    // Replaces the whole level row, so no star or petcoin price is left and real becomes its only
    // price: 10 - 4 = 6 below.
    d["shops"]["transports"][0]["levels"][0] = Parse(R"({"level":1,"real":4,"create_time":60})");
    o.profile->ParseDictionaries(d);
    o.State(10, 0, 0);
    EXPECT_TRUE(o.profile->BuyTransportUpgrade(0));
    EXPECT_EQ(o.LastData(), R"({"building_type":7,"dict_id":1,"level":1,"for_real":1,"pack_count":0})");
    EXPECT_EQ(o.C().real, 6);
    EXPECT_EQ(o.profile->GetTransportUpgradeTimeLeft(0), 60);
    // A level priced in stars and petcoins takes them, never its real instead: 6 real buy
    // neither the star nor the petcoins missing.
    EXPECT_FALSE(o.profile->BuyPetUpgrade(0));
    EXPECT_FALSE(o.profile->StartPetUpgrade(0));
    EXPECT_EQ(o.C().real, 6);

    // The clock notices an ended upgrade once and leaves the level to the finish operation.
    o.State(0, 0, 0, R"({"purchased_items":{"pets":[{"dict_id":1,"level":1,"created":1,"completed":0}]}})", true);
    // The upgrade was created at time 1 and so ended long ago. The state came in as a reply, which
    // starts the clocks that UpdateTimers needs to notice this.
    o.profile->UpdateTimers();
    EXPECT_TRUE(o.profile->GetShopStates().pets[0].finished);
    // The two flags are independent: finished says the time has run out, unfinished stays set
    // until FinishPetUpgrade raises the level.
    EXPECT_TRUE(o.profile->GetShopStates().pets[0].unfinished);
    EXPECT_EQ(o.profile->GetShopStates().pets[0].level, 0);
    o.profile->UpdateTimers();
    int notified = 0;
    game::CNotificationManager* manager = game::CNotificationManager::GetInstance();
    // The manager is the sink the fixture installed. UpdateTimers ran twice, so a count of 1 shows
    // that the finished flag keeps the notice from being repeated.
    for (int i = 0; i < manager->GetCount(); ++i) notified += manager->GetAt(i)->type == 4;
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(o.profile->FinishPetUpgrade(0));
    EXPECT_EQ(o.profile->GetShopStates().pets[0].level, 1);
}

TEST(Upgrades, AFinishedProductionAdvancesQuestTasks) {
    Offline o;
    o.State(0, 0, 0, R"({"quest":[{"quest_id":3,"show_quest":1,"created":1}],
                         "purchased_items":{"productions":[{"dict_id":1,"level":1,"created":1,"completed":0}],
                                            "outbuildings":[{"dict_id":1,"level":2,"created":1,"completed":0}]}})");
    // Loading a state raises this flag, so it is cleared first; otherwise the check after the
    // finish would pass without the finish doing anything.
    o.profile->ClearQuestListChanged();
    EXPECT_TRUE(o.profile->FinishProductionUpgrade(0));
    EXPECT_TRUE(o.profile->GetQuestState(3)->tasks[0].done) << "gbc 2-1-1 on a started quest";
    EXPECT_TRUE(o.profile->HasQuestListChanged());
    // The second task is of type "oc", which a building upgrade does not touch.
    EXPECT_FALSE(o.profile->GetQuestState(3)->tasks[1].done);

    // Outbuilding 0 is building type 5: no task matches; the pet's finish does not advance tasks.
    o.State(0, 0, 0, R"({"purchased_items":{"productions":[{"dict_id":1,"level":2,"created":1,"completed":0}]}})");
    std::size_t before = o.Count();
    EXPECT_TRUE(o.profile->FinishProductionUpgrade(0));
    auto events = o.Events();
    // The exact count matters: this state starts no quest, and level 2 fits only quest 4's task,
    // so one finish event and one unlock event are all that may follow.
    ASSERT_EQ(events.size(), before + 2);
    EXPECT_EQ(events[before]["cmd"].asInt(), 112);
    EXPECT_EQ(events[before + 1]["cmd"].asInt(), 118) << "gbu 2-1-2 of an unstarted quest unlocks it";
    EXPECT_EQ(Data(events[before + 1]), R"({"quest_id":4})");
    // Unlocking is all a match does for a quest that has not started; its task is not marked done.
    EXPECT_FALSE(o.profile->GetQuestState(4)->tasks[0].done);
}

TEST(Quests, StartShowCompleteAndUnlock) {
    Offline o;
    o.State(0, 0, 0);
    EXPECT_FALSE(o.profile->StartQuest(0));
    EXPECT_FALSE(o.profile->StartQuest(99)) << "no such quest";
    EXPECT_TRUE(o.profile->StartQuest(3));
    EXPECT_EQ(o.Last()["cmd"].asInt(), 107);
    EXPECT_TRUE(o.profile->GetQuestState(3)->started);
    EXPECT_EQ(o.profile->GetQuestState(3)->created, o.profile->GetServerTime());
    EXPECT_FALSE(o.profile->GetQuestState(3)->not_shown) << "server quests are kind 2: shown at once";
    EXPECT_FALSE(o.profile->StartQuest(3)) << "started once";
    EXPECT_TRUE(o.profile->MarkQuestShown(3));
    EXPECT_FALSE(o.profile->GetQuestState(3)->not_shown);
    // Task ids count from 1, so id 2 is tasks[1]. Id 4 names no task and is refused.
    EXPECT_TRUE(o.profile->MarkQuestTaskShown(3, 2));
    EXPECT_EQ(o.LastData(), R"({"quest_id":3,"task_id":2})");
    EXPECT_TRUE(o.profile->GetQuestState(3)->tasks[1].shown);
    EXPECT_TRUE(o.profile->GetQuestState(3)->changed);
    EXPECT_FALSE(o.profile->MarkQuestTaskShown(3, 4));
    o.profile->ClearQuestChanged(3);
    EXPECT_FALSE(o.profile->GetQuestState(3)->changed);

    // Clears the flag raised by the load, so that the check after CompleteQuest shows that
    // completing raises it.
    o.profile->ClearQuestProgress();
    // No task was advanced before this, and the call still succeeds: whether the tasks are done is
    // for the caller to check.
    EXPECT_TRUE(o.profile->CompleteQuest(3));
    EXPECT_EQ(o.Last()["cmd"].asInt(), 106);
    // With started cleared, the same quest can be started again, which the next part of the test
    // relies on.
    EXPECT_FALSE(o.profile->GetQuestState(3)->started);
    EXPECT_TRUE(o.profile->IsQuestUnlocked(4)) << "the quests it unlocks";
    EXPECT_TRUE(o.profile->HasQuestProgress());

    // A won level whose record names an object advances "oc" tasks.
    EXPECT_TRUE(o.profile->StartQuest(3));
    const game::LevelRecord* level = o.profile->GetMissionLevel(1, 1);
    ASSERT_NE(level, nullptr);
    // The getter returns a const record, and the cast lets the test set the object that quest 3's
    // "oc" task names in its data, "9". The change stays in this fixture's own dictionaries.
    const_cast<game::LevelRecord*>(level)->object_id = 9;
    o.profile->CompleteMissionLevel(1, 1, true, 0);
    EXPECT_TRUE(o.profile->GetQuestState(3)->tasks[1].done);
}

TEST(ShopItems, LivesPetcoinsBoostersAndFreeReal) {
    Offline o;
    o.State(30, 0, 0);
    // A lost level takes one life, so the purchase below has room to show its effect.
    o.profile->CompleteMissionLevel(1, 1, false, 0);  // 4 lives of 5
    // -1 marks an item not found. Lives and petcoins take the first entry of their kind, and the
    // free one is the entry of kind 4 with a count of 1.
    int lives = -1, petcoins = -1, free = -1;
    for (int i = 0; i < o.profile->GetShopItemCount(); ++i) {
        const auto* e = o.profile->GetShopItem(i);
        if (e->kind == 0 && lives < 0) lives = i;
        if (e->kind == 1 && petcoins < 0) petcoins = i;
        if (e->kind == 4 && e->count == 1) free = i;
    }
    ASSERT_GE(lives, 0);
    ASSERT_EQ(o.C().lives, 4);
    EXPECT_TRUE(o.profile->BuyShopItem(lives));
    EXPECT_EQ(o.Last()["cmd"].asInt(), 111);
    EXPECT_EQ(o.C().lives, 5);
    EXPECT_EQ(o.C().real, 25);
    EXPECT_TRUE(o.profile->BuyShopItem(lives));
    EXPECT_EQ(o.C().lives, 5) << "never past life_max";
    EXPECT_TRUE(o.profile->BuyShopItem(petcoins));
    EXPECT_EQ(o.C().petcoins, 50);
    // The second lives purchase and the petcoins together bring the real from 25 to 15; the free
    // entry then adds 1, and the booster's price of 5 leaves 11.
    EXPECT_EQ(o.C().real, 15);
    std::size_t before = o.Count();
    EXPECT_TRUE(o.profile->BuyShopItem(free));
    EXPECT_EQ(o.Count(), before) << "a free entry queues nothing";
    EXPECT_EQ(o.C().real, 16);

    int booster = -1;
    for (int i = 0; i < o.profile->GetShopItemCount(); ++i)
        if (o.profile->GetShopItem(i)->kind == 3 && o.profile->GetShopItem(i)->dict_id == 2) booster = i;
    ASSERT_GE(booster, 0);
    EXPECT_TRUE(o.profile->BuyShopItem(booster));
    EXPECT_EQ(o.LastData(), R"({"building_type":8,"dict_id":2,"level":1,"for_real":1,"pack_count":0})");
    EXPECT_EQ(o.profile->GetBoosterStock(1), 1);
    EXPECT_EQ(o.C().real, 11);
    // With 3 real all three purchases fall short. Price checks must come before the event is
    // queued, so neither the event count nor the real may change.
    o.State(3, 0, 0);
    before = o.Count();
    EXPECT_FALSE(o.profile->BuySingleBooster(1)) << "3 real, 5 needed";
    EXPECT_FALSE(o.profile->BuyShopItem(lives)) << "3 real, 5 needed";
    EXPECT_FALSE(o.profile->BuyServicePetPack(0, 0)) << "3 real, 6 needed";
    EXPECT_EQ(o.Count(), before);
    EXPECT_EQ(o.C().real, 3);

    o.State(20, 4, 9);
    EXPECT_TRUE(o.profile->BuyServicePetPack(0, 0));
    // The event carries the pet's dictionary id and the pack's size, not their indexes. for_real
    // is 0 here although the price is in real: 20 - 6 leaves 14.
    EXPECT_EQ(o.LastData(), R"({"building_type":9,"dict_id":31,"level":1,"for_real":0,"pack_count":2})");
    EXPECT_EQ(o.profile->GetServicePetStock(0), 2);
    EXPECT_FALSE(o.profile->BuyServicePetPack(1, 0)) << "no such service pet";
    EXPECT_FALSE(o.profile->BuyServicePetPack(0, 1)) << "no such pack";
    // Special products spend first and report after.
    EXPECT_TRUE(o.profile->SpendRealOnSpecialProduct(4));
    EXPECT_EQ(o.LastData(), R"({"real":4})");
    EXPECT_EQ(o.C().real, 10);
    // The first argument picks the currency spent beside the real: 1 takes stars, 2 takes
    // petcoins. Here 4 - 3 leaves 1 star and 10 - 2 leaves 8 real.
    o.profile->SpendResources(1, 3, 2, "House01");
    EXPECT_EQ(o.C().stars, 1);
    EXPECT_EQ(o.C().real, 8);
    o.profile->SpendResources(2, 9, 1, "Keys");
    EXPECT_EQ(o.C().petcoins, 0);
    EXPECT_EQ(o.C().real, 7);
    // The sum is taken since the last state was loaded: 6 for the pack, 4 for the special product,
    // then 2 and 1 make 13.
    EXPECT_EQ(o.profile->GetAccount().awards[6].count, 13) << "used real counts toward award 6";
}

TEST(Awards, TakenLevelsSocialAwardsAndTheDailyBonus) {
    Offline o;
    // The stored next day lies 10000 seconds before the fixture's clock, so day 1 is over and day
    // 2's bonus is waiting.
    o.State(0, 0, 0, R"({"daily_bonus":{"last_day":1,"next_day":1699990000,"accepted":0}})");
    // The first argument is the award's index and the second the level; the event carries the
    // dictionary's award id, 100, instead of the index.
    EXPECT_TRUE(o.profile->TakeAwardLevel(0, 2));
    EXPECT_EQ(o.LastData(), R"({"award_id":100})");
    EXPECT_EQ(o.C().real, 2);
    EXPECT_EQ(o.C().real_earned, 2);
    EXPECT_FALSE(o.profile->TakeAwardLevel(0, 2)) << "taken once";
    EXPECT_FALSE(o.profile->TakeAwardLevel(0, 4));
    EXPECT_FALSE(o.profile->TakeAwardLevel(5, 1)) << "disabled";
    EXPECT_FALSE(o.profile->TakeAwardLevel(7, 1)) << "not in the dictionaries";
    EXPECT_TRUE(o.profile->TakeSocialNetworkAward(0));
    // Social award 0 adds its 5 real to the 2 from the award level.
    EXPECT_EQ(o.C().real, 7);
    EXPECT_FALSE(o.profile->TakeSocialNetworkAward(0));
    EXPECT_FALSE(o.profile->TakeSocialNetworkAward(2));

    // Day 2 (not accepted yesterday): its reward, and the day advances past the next-day time.
    const game::DailyBonusRecord* day2 = o.profile->GetDailyBonus(2);
    ASSERT_NE(day2, nullptr);
    ASSERT_EQ(o.profile->GetDailyBonusState().day, 2);
    // Kept from before the bonus, so the check below measures only what accepting it adds.
    int stock = o.profile->GetBoosterStock(0);
    EXPECT_TRUE(o.profile->AcceptDailyBonus());
    EXPECT_EQ(o.Last()["cmd"].asInt(), 124);
    EXPECT_EQ(o.profile->GetDailyBonusState().day, 3);
    // The next day is counted from the stored time and not from now, so accepting late does not
    // shift the hour at which days change.
    EXPECT_EQ(o.profile->GetDailyBonusState().next_day_time, 1699990000 + 86400);
    EXPECT_TRUE(o.profile->GetDailyBonusState().accepted);
    EXPECT_EQ(day2->type, 2);
    EXPECT_EQ(o.profile->GetBoosterStock(0), stock + day2->count) << "booster of dictionary id 1";
    EXPECT_FALSE(o.profile->AcceptDailyBonus()) << "once a day";

    o.State(0, 0, 0);
    EXPECT_FALSE(o.profile->AcceptDailyBonus()) << "day 0: the bonus does not run yet";
}

TEST(LevelTime, ContinuePricesFollowTheRowsAndTheTournamentBuff) {
    Offline o;
    // 18 petcoins pay for the prices of 5 and 10 and leave 3, too few for a third purchase at 10.
    o.State(0, 0, 18);
    EXPECT_EQ(o.profile->GetContinueLevelPrice(), 0) << "no level runs";
    EXPECT_FALSE(o.profile->BuyContinueLevel());
    // The first field says a level runs and the second that it is the tournament's. The source
    // captures this variable by reference, so assigning to it later changes what the profile sees.
    game::CNetworkProfile::RunningLevel level{true, false};
    game::CNetworkProfile::SetRunningLevelSource([&level] { return level; });
    o.profile->BeginLevel(4);
    EXPECT_EQ(o.profile->GetContinueLevelPrice(), 5);
    EXPECT_TRUE(o.profile->BuyContinueLevel());
    EXPECT_EQ(o.LastData(), R"({"keys":5})");
    EXPECT_EQ(o.C().petcoins, 13);
    EXPECT_EQ(o.profile->GetContinueLevelPrice(), 10);
    EXPECT_TRUE(o.profile->BuyContinueLevel());
    EXPECT_EQ(o.profile->GetContinueLevelPrice(), 10) << "the last row beyond the end";
    EXPECT_FALSE(o.profile->BuyContinueLevel()) << "3 petcoins left";
    // The shortage dialog's purchase: the 3 petcoins held and the 7 missing in real.
    const int rate = o.profile->GetConstants().exchange_real_keys;
    // The third purchase costs 10: the 3 petcoins held and 7 exchanged at the rate. One real less
    // is offered first to test the exact limit.
    o.profile->AddReal(7 * rate - 1);
    EXPECT_FALSE(o.profile->BuyContinueLevelWithResources(2, 3, 7 * rate)) << "one real short";
    o.profile->AddReal(1);
    EXPECT_TRUE(o.profile->BuyContinueLevelWithResources(2, 3, 7 * rate));
    // The event reports the full price of 10, however it was split between petcoins and real.
    EXPECT_EQ(o.LastData(), R"({"keys":10})");
    EXPECT_EQ(o.C().petcoins, 0);
    EXPECT_EQ(o.C().real, 0);
    o.profile->CompleteMissionLevel(4, 1, false, 0);
    level.running = false;
    EXPECT_EQ(o.profile->GetContinueLevelPrice(), 0) << "the level ended";

    // The tournament level lowers the price by buff 7's value, to at least 1.
    Json::Value d = Dictionaries();
    // Two levels of the same buff, id 8, which is index 7 in the calls below. A value of 3 leaves
    // a price above the floor and 20 takes it far below.
    d["tournaments_roulette"] = Parse(R"([{"id":8,"chance":10,"level":1,"real":1,"value":3},
                                          {"id":8,"level":2,"real":1,"value":20}])");
    o.profile->ParseDictionaries(d);
    level = {true, true};
    o.profile->BeginLevel(1000);
    EXPECT_EQ(o.profile->GetContinueLevelPrice(), 5) << "no buff held";
    o.profile->SaveRouletteStatus({7, 0}, 0);
    // Index 7 with level 0 is the first row: 5 - 3 = 2. The second row would give 5 - 20 = -15,
    // which is held at 1.
    EXPECT_EQ(o.profile->GetContinueLevelPrice(), 2);
    o.profile->SaveRouletteStatus({7, 1}, 0);
    EXPECT_EQ(o.profile->GetContinueLevelPrice(), 1);
    o.profile->ResetLevelTimePurchases();
    // The source refers to the local variable above, so it has to be removed before this function
    // returns.
    game::CNetworkProfile::SetRunningLevelSource(nullptr);
}

// A state with the server's stocks sets them; what a running level used stays used, and a
// state without the list leaves the session's stocks alone.
TEST(UserState, StocksComeFromTheServerAndALevelKeepsWhatItUsed) {
    Offline o;
    // The first argument is a stock index, so this gives boosters of dictionary id 2.
    o.profile->AddBoosters(1, 7);
    o.State(0, 0, 0);
    EXPECT_EQ(o.profile->GetBoosterStock(1), 7) << "no list: the session's own";
    // Building type 8 rows fill the booster stocks and type 9 rows those of service pets. The row
    // of type 999 must be skipped, so its count of 9 may not appear in the stock of dictionary id
    // 2.
    const char* stocks = R"({"stocks":[{"building_type":8,"dict_id":1,"count":4},{"building_type":9,"dict_id":31,"count":2},
                                      {"building_type":999,"dict_id":2,"count":9}]})";
    o.State(0, 0, 0, stocks);
    EXPECT_EQ(o.profile->GetBoosterStock(0), 4);
    EXPECT_EQ(o.profile->GetBoosterStock(1), 0) << "not kept by the server";
    EXPECT_EQ(o.profile->GetServicePetStock(0), 2);
    // From here on the profile tracks what the level uses. After the same stocks are loaded again
    // it takes the one used booster off the server's 4, giving 3.
    o.profile->BeginLevel(5);
    o.profile->UseBooster(0, 5, 1, "");
    o.State(0, 0, 0, stocks);
    EXPECT_EQ(o.profile->GetBoosterStock(0), 3) << "the level's use is not on the server yet";
    // Completing the level is what reports the used booster, by dictionary id and count, in the
    // level's event.
    o.profile->CompleteMissionLevel(5, 1, true, 0);
    EXPECT_NE(o.LastData().find(R"("accelerators":[{"dict_id":1,"count":1}])"), std::string::npos) << o.LastData();
}

TEST(LevelResult, CountsGoToTheEventAndTheAwards) {
    Offline o;
    o.State(0, 0, 0);
    // Two of the three are used below, so 1 must remain and the event must report a count of 2.
    o.profile->AddBoosters(0, 3);
    o.profile->BeginLevel(5);
    o.profile->UseBooster(0, 5, 1, "");
    o.profile->UseBooster(0, 5, 1, "");
    o.profile->UseServicePet(1, 5, 1);  // none held: nothing happens
    EXPECT_EQ(o.profile->GetBoosterStock(0), 1);
    // Counts collected during play are handed over with the result. In the event, ferrets become
    // the "catch" entry with id 1, while products and pets keep their names.
    game::LevelCounts counts;
    counts.products = 4;
    counts.ferrets = 2;
    counts.pets = 1;
    o.profile->CompleteMissionLevel(5, 1, true, 6, counts);
    EXPECT_EQ(o.LastData(), R"({"stats":{},"accelerators":[{"dict_id":1,"count":2}],"animals":[],"products":4,)"
                              R"("catch":[{"id":1,"count":2}],"pets":1,"mission_id":5,"level":1,"petcoins":6})");
    const auto& awards = o.profile->GetAccount().awards;
    EXPECT_EQ(awards[10].count, 2);
    // The 4 products are the only 4 in this level, so a count going to the wrong award would show
    // up here.
    EXPECT_EQ(awards[0].count, 4);
    EXPECT_EQ(awards[2].count, 2);
    EXPECT_EQ(awards[3].count, 0);
    EXPECT_EQ(awards[11].count, 1);
    EXPECT_EQ(awards[4].count, 0) << "won";
    EXPECT_EQ(o.profile->GetShopActions().GetTimeLeft(0, -2), 1000) << "level 1 of the newbie mission starts its offer";
}

// Server numbers at the ends of int: counters stop at INT_MAX, and state values no account
// can hold are read as 0 (each of these overflowed int before).
TEST(Overflows, CountersSaturateAndOutOfRangeStateIsRefused) {
    Offline o;
    o.State(0, 0, 0);
    // The first pass reaches INT_MAX and the second adds on top of it, the step where a plain int
    // sum would overflow.
    for (int i = 0; i < 2; ++i) {
        o.profile->AddReal(INT_MAX);
        o.profile->AddPetcoins(INT_MAX);
        o.profile->AddBoosters(0, INT_MAX);
    }
    EXPECT_EQ(o.C().real, INT_MAX);
    EXPECT_EQ(o.C().real_earned, INT_MAX);
    EXPECT_EQ(o.C().petcoins, INT_MAX);
    EXPECT_EQ(o.profile->GetBoosterStock(0), INT_MAX);

    // Game and money parts that add up past int, a bonus day at INT_MAX that the clocks step
    // on, roulette slots at INT_MIN, a life created at INT_MIN.
    o.State(INT_MAX, 0, 0, R"({"cash":{"real_game":2147483647,"real_money":2147483647,"petcoins_game":-1,
        "time_last_life_create":-2147483648},
        "daily_bonus":{"last_day":2147483647,"next_day":1,"accepted":1},
        "tournament_roulette":[{"pos":-2147483648,"dict_id":-2147483648,"level":-2147483648},
                               {"pos":1,"dict_id":2,"level":-2147483648}]})", true);
    // The "cash" in the extra part replaced the one built from the arguments. Its two real parts
    // add up to 4294967294, which does not fit in int, so the sum is refused as 0 and not cut to
    // INT_MAX.
    EXPECT_EQ(o.C().real, 0);
    EXPECT_EQ(o.C().petcoins, 0);
    EXPECT_EQ(o.C().last_life_time, 0);
    EXPECT_LE(o.profile->GetAccount().daily_bonus.day, 1);
    // The second entry has a usable position and dictionary id but a level of INT_MIN, so one bad
    // number is enough to leave slot 0 empty.
    EXPECT_EQ(o.profile->GetSlot(0).type, -1) << "no slot from numbers outside the table";
}

// A dictionary's lists are cut at what a level can hold (4 goals, 64 pets, 32 enemy times)
// and the rest at limits far above real use; a mailbox reply likewise.
TEST(Bounds, DictionaryAndReplyListsAreCut) {
    Offline o;
    Json::Value d = Dictionaries();
    Json::Value level = d["missions"][0];
    // 100 rows go past each of the three caps, the largest being 64.
    for (int i = 0; i < 100; ++i) {
        level["goals"].append(Parse(R"({"type":1,"val":5})"));
        level["pets"].append(0);
        level["enemy_times"].append(Parse(R"({"type":1,"time":2147483})"));
    }
    // 2147484 seconds would be 2147484000 ms, above INT_MAX at 2147483647, while 2147483 gives
    // 2147483000 and still fits.
    level["enemy_times"].append(Parse(R"({"type":1,"time":2147484})"));
    d["missions"][0] = level;
    const int mission = level["mission_id"].asInt(), stage = level["level"].asInt();
    // Parsing must succeed: lists that are too long are shortened and do not make the dictionaries
    // invalid.
    ASSERT_TRUE(o.profile->ParseDictionaries(d));
    const game::LevelRecord* record = o.profile->GetMissionLevel(mission, stage);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->goals.size(), 4u);
    EXPECT_EQ(record->pets.size(), 64u);
    ASSERT_EQ(record->enemy_times.size(), 32u);
    EXPECT_EQ(record->enemy_times.back().timeMs, 2147483000) << "a time that fits in ms is kept";

    std::string list = R"({"list":[)";
    for (int i = 0; i < 2000; ++i) list += (i ? "," : "") + std::string(R"({"id":1,"type":1,"text":"x"})");
    o.profile->DispatchReply(netlib::NetworkData(list + "]}"), 5, 0);
    EXPECT_LE(o.profile->GetMessages().size(), 501u);
    EXPECT_GE(o.profile->GetMessages().size(), 500u);
}

// Replies are parsed on the main thread, so each kind is read only within its byte cap: a
// reply filled to the cap is read whole, one byte more is a parser error that changes nothing.
TEST(Bounds, EachReplyIsReadOnlyWithinItsByteCap) {
    // The command selects both the parser and the byte cap, and entry is the list element repeated
    // until the reply is nearly full.
    struct Case {
        unsigned command;
        std::string entry;
    };
    const std::vector<Case> cases = {
        {5, R"({"id":1,"type":1,"text":"x"})"},                                         // mailbox
        {10, R"({"friend_fid":"a","stickers":[{"id":4,"count":2},{"id":9,"count":1}]})"},  // friends' stickers
    };
    for (const Case& c : cases) {
        const std::size_t cap = game::CNetworkProfile::ReplyByteLimit(c.command);
        std::string list = R"({"list":[)" + c.entry;
        while (list.size() + c.entry.size() + 3 < cap) list += "," + c.entry;
        list += "]}";
        // The loop leaves room for a comma, one entry and the closing "]}", which is where its 3
        // comes from, so the list never passes the cap and this subtraction cannot wrap. Trailing
        // spaces are valid JSON and fill the reply to the exact byte.
        const std::string atCap = list + std::string(cap - list.size(), ' ');
        ASSERT_EQ(atCap.size(), cap);
        for (const bool over : {false, true}) {
            SCOPED_TRACE(testing::Message() << "command " << c.command << (over ? " over" : " at") << " the cap");
            // A new fixture for each run keeps an error or stored messages from the previous one
            // out of the checks.
            Offline o;
            StickerCalls stickers;
            const std::size_t messages = o.profile->GetMessages().size();  // the offline samples
            // The extra byte is one more space, so the text is still valid JSON and only its
            // length can cause the refusal.
            o.profile->DispatchReply(netlib::NetworkData(over ? atCap + " " : atCap), c.command, 0);
            EXPECT_EQ(o.profile->HasError(), over);
            if (c.command == 5) {
                // Over the cap the message count must stay as it was, and at the cap it must
                // change; comparing the equality with over checks both in one line.
                EXPECT_EQ(o.profile->GetMessages().size() == messages, over);
            }
            if (c.command == 10) {
                EXPECT_EQ(stickers.replies.size(), over ? 0u : 1u);
            }
        }
    }
    EXPECT_GE(game::CNetworkProfile::ReplyByteLimit(10), 1000u * 64u * 22u) << "room for every friend's stickers";
}

TEST(Roulette, ResetSlotsWhileTheTournamentSessionPlays) {
    Offline o;
    // Position and dictionary id count from 1 in the state and from 0 in the profile, so this
    // entry appears as slot 0 with type 1.
    o.State(0, 0, 0, R"({"tournament_roulette":[{"pos":1,"dict_id":2,"level":1}]})");
    // Refused because the tournament session is not playing, and the slot keeps its buff.
    EXPECT_FALSE(o.profile->ResetSlots(false));
    EXPECT_EQ(o.profile->GetSlot(0).type, 1);
    o.profile->GetTournamentSession().StartPlay();
    EXPECT_TRUE(o.profile->ResetSlots(false));
    EXPECT_EQ(o.Last()["cmd"].asInt(), 132);
    EXPECT_EQ(o.profile->GetSlot(0).type, -1);
    // The score source is static and shared by all sessions, so it is set just for EndPlay and
    // removed right after.
    game::CTournamentSessionInfo::SetLevelScoreSource([] { return std::optional<int>(0); });
    o.profile->GetTournamentSession().EndPlay();
    game::CTournamentSessionInfo::SetLevelScoreSource(nullptr);
    EXPECT_FALSE(o.profile->ResetSlots(false));
}

}  // namespace
