// The pending notifications: ids in adding order, applying once through the network
// profile's finish operations (events 112 on its queue), removing without applying.
#include "src/game/live/notificationmanager.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"

#include "test_support.h"

#include "../json_fixture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <memory>
#include <vector>

namespace {

// These tests fill the notification list, apply and remove entries, and check what reaches the
// network profile. Apply() turns an upgrade notification into a finish on the profile, which the
// tests read back from the shop states and from the events waiting in its queue. The fixture logs
// a profile in from JSON files and gives it unfinished upgrades, and its teardown deletes the
// singletons so that ids start from 1 in the next test. The comma expression here switches to
// private data folders during static initialisation, before a test runs.
[[maybe_unused]] const bool g_notification_folders = (mwk_test::UsePrivateDataFolders(), true);

using game_test::Load;

using game_test::Parse;

// A fresh manager over a logged-in profile with one unfinished level-1 upgrade of the first
// item of every kind, no server behind.
struct Notes : ::testing::Test {
    long long now = 1700000000;
    std::unique_ptr<game::CNetworkProfile> profile;
    game::CNotificationManager* manager = game::CNotificationManager::GetInstance();

    void SetUp() override {
        // The clock is fixed by a function that holds this fixture's address. TearDown() has to
        // take it away again, or it would outlive the fixture.
        game::CNetworkProfile::SetLocalTimeSource([this] { return now; });
        profile = std::make_unique<game::CNetworkProfile>();
        ASSERT_TRUE(profile->ParseDictionaries(Load("dicts_full.json")));
        profile->DispatchReply(netlib::NetworkData(R"({"user_id":42})"), 0, 0);
        Upgrading(1);
    }
    // The first item of every kind upgrading to `level`.
    void Upgrading(int level) {
        Json::Value s = Load("user_fresh.json");
        // A completed value of 0 marks the upgrade as unfinished. One such list is enough for all
        // kinds, since each is given its own copy below.
        Json::Value upgrading = Parse(R"([{"dict_id":1,"created":1,"completed":0}])");
        upgrading[0]["level"] = level;
        for (const char* kind : {"productions", "outbuildings", "transports", "pets", "hunters"})
            s["purchased_items"][kind] = upgrading;
        profile->ParseUserState(s);
    }
    void TearDown() override {
        // The profile goes first, while the client, the singletons and the clock are still there.
        profile.reset();
        game::CNetworkClient::Shutdown();
        // The current instance is asked for again because a test may have deleted the manager and
        // obtained a new one.
        delete game::CNotificationManager::GetInstance();
        game::CTutorialManager::Release();
        game::CStickersAlbum::Release();
        game::CNetworkProfile::SetLocalTimeSource(nullptr);
    }

    // The building types of the queued events 112, in order.
    std::vector<int> Finished() const {
        std::vector<int> out;
        for (const auto& r : profile->GetQueue())
            if (r.command == 3)
                for (const auto& e : Parse("[" + r.data + "]"))
                    if (e["cmd"].asInt() == 112) out.push_back(e["data"]["building_type"].asInt());
        return out;
    }
    std::vector<int> Ids() const {
        std::vector<int> out;
        for (int i = 0; i < manager->GetCount(); ++i) out.push_back(manager->GetAt(i)->id);
        return out;
    }
};

TEST_F(Notes, EveryAddKeepsItsValuesAndTakesTheNextIdWhateverItsType) {
    struct Case {
        int id;
        int type, detail, target;
    };
    // A braced list is evaluated from left to right, so the entries are added in the order written
    // and get ids 1 to 8. The upgrade calls take the target first and the level second: (4, 2) is
    // stored as target 4 and detail 2.
    const Case cases[] = {
        {manager->AddType7(3), 7, 3, 0},
        {manager->AddProductionUpgrade(4, 2), 1, 2, 4},
        {manager->AddType0(9), 0, 9, 0},
        {manager->AddOutbuildingUpgrade(1, 3), 2, 3, 1},
        {manager->AddTransportUpgrade(0, 5), 3, 5, 0},
        {manager->AddPetUpgrade(3, 6), 4, 6, 3},
        {manager->AddHunterUpgrade(1, 1), 5, 1, 1},
        {manager->AddType6(), 6, 0, 0},
    };
    ASSERT_EQ(manager->GetCount(), 8);
    for (int i = 0; i < 8; ++i) {
        const game::NotificationInfo* n = manager->GetAt(i);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(cases[i].id, i + 1);
        EXPECT_EQ(n->id, i + 1);
        EXPECT_EQ(n->type, cases[i].type) << i;
        EXPECT_EQ(n->detail, cases[i].detail) << i;
        EXPECT_EQ(n->target, cases[i].target) << i;
        EXPECT_FALSE(n->done) << i;
    }
    EXPECT_EQ(manager->GetAt(-1), nullptr);
    EXPECT_EQ(manager->GetAt(8), nullptr);

    // A return value of 0 means that nothing was added, which is why real ids begin at 1.
    EXPECT_EQ(manager->AddType0(0), 0) << "building type 0 is no news";
    EXPECT_EQ(manager->GetCount(), 8);
    // This removes id 8 and leaves seven entries. The next id is 9, so ids come from a running
    // counter and not from the size of the list.
    manager->Remove(manager->GetAt(7));
    EXPECT_EQ(manager->AddType6(), 9) << "a removed id is not given again";
}

TEST_F(Notes, ApplyFinishesEachKindOfUpgradeOnce) {
    // type -> building type of its kind in the fixture's dictionaries
    const std::pair<int, int> kinds[] = {{1, 2}, {2, 5}, {3, 7}, {4, 4}, {5, 6}};
    std::vector<int> expected;
    for (auto [type, buildingType] : kinds) {
        switch (type) {
        case 1: manager->AddProductionUpgrade(0, 1); break;
        case 2: manager->AddOutbuildingUpgrade(0, 1); break;
        case 3: manager->AddTransportUpgrade(0, 1); break;
        case 4: manager->AddPetUpgrade(0, 1); break;
        case 5: manager->AddHunterUpgrade(0, 1); break;
        }
        // New entries go to the end, so the last one is the notification just added.
        game::NotificationInfo* n = manager->GetAt(manager->GetCount() - 1);
        manager->Apply(n);
        const game::AccountState& s = profile->GetShopStates();
        // In the order of the types, so that type 1 finds the productions at index 0 and type 5
        // the hunters at index 4.
        const game::ShopState* states[] = {&s.productions[0], &s.outbuildings[0], &s.transports[0], &s.pets[0], &s.hunters[0]};
        EXPECT_EQ(states[type - 1]->level, 1) << type;
        EXPECT_FALSE(states[type - 1]->unfinished) << type;
        // Loading the state again makes the item unfinished, so a second finish would be possible.
        // Only the done mark on the notification prevents it. The state is then set back to level
        // 1 for the next kind.
        Upgrading(2);  // the next level under way: applying again must not finish it
        manager->Apply(n);
        Upgrading(1);
        EXPECT_TRUE(n->done) << type;
        // The queue is kept through all the rounds, so the list grows with them: {2}, then {2, 5},
        // and at the end {2, 5, 7, 4, 6}.
        expected.push_back(buildingType);
        EXPECT_EQ(Finished(), expected) << "type " << type << ": one event 112, for its own kind";
    }

    // Types without an effect are only marked.
    for (int id : {manager->AddType0(2), manager->AddType6(), manager->AddType7(1)}) {
        // Nothing has been removed in this test, so an id is always one more than its index: ids
        // 6, 7 and 8 are at 5, 6 and 7.
        game::NotificationInfo* n = manager->GetAt(id - 1);
        manager->Apply(n);
        EXPECT_TRUE(n->done) << id;
    }
    EXPECT_EQ(Finished().size(), 5u);
}

TEST_F(Notes, NullStandsForTheFirstAndAGoneNotificationIsLeftAlone) {
    manager->Apply(nullptr);
    manager->Remove(nullptr);
    EXPECT_EQ(manager->GetCount(), 0) << "an empty list: nothing to apply or remove";

    manager->AddProductionUpgrade(0, 1);
    manager->AddType6();
    manager->AddPetUpgrade(0, 1);
    manager->Apply(nullptr);
    EXPECT_TRUE(manager->GetAt(0)->done);
    EXPECT_FALSE(manager->GetAt(2)->done);
    EXPECT_EQ(Finished(), std::vector<int>{2}) << "the production, first in the list";

    manager->Remove(manager->GetAt(1));
    EXPECT_EQ(Ids(), (std::vector<int>{1, 3})) << "the first and third, in order";

    // A copy, so its address is not that of the list's entry. That Remove() still takes out id 3
    // shows that entries are matched by content and not by pointer.
    const game::NotificationInfo gone = *manager->GetAt(1);
    manager->Remove(&gone);
    EXPECT_EQ(Ids(), std::vector<int>{1});
    // The entry is gone by now. Neither call may fall back on the first entry, as a null pointer
    // would.
    manager->Apply(&gone);
    manager->Remove(&gone);
    EXPECT_EQ(Ids(), std::vector<int>{1});
    EXPECT_EQ(Finished(), std::vector<int>{2}) << "removing the pet upgrade did not finish it";
    EXPECT_TRUE(profile->GetShopStates().pets[0].unfinished);

    manager->Remove(nullptr);
    EXPECT_EQ(manager->GetCount(), 0);
}

TEST_F(Notes, WithNoProfileAnUpgradeStaysUnapplied) {
    manager->AddProductionUpgrade(0, 1);
    profile.reset();
    manager->Apply(nullptr);
    // For an upgrade, done records that the profile took the finish, not merely that Apply() was
    // called.
    EXPECT_FALSE(manager->GetAt(0)->done) << "nothing finished it";
}

TEST_F(Notes, ANewManagerStartsOverAndTheGoneOneLeavesTheProfilesClock) {
    // The manager is registered as the sink so that the test can see its destructor withdraw it.
    // Otherwise the sink would point to a deleted object.
    game::SetNotificationSink(manager);
    manager->AddType6();
    manager->AddType6();
    delete manager;
    EXPECT_EQ(game::GetNotificationSink(), nullptr);
    manager = game::CNotificationManager::GetInstance();
    EXPECT_EQ(manager->GetCount(), 0);
    // The old manager had given out ids 1 and 2. The counter belongs to the instance and starts
    // again with the new one.
    EXPECT_EQ(manager->AddType6(), 1);
}

}  // namespace
