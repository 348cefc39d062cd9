// The level's money on the level scene fixture: the balance and the money goals in step, the
// coin flights, spending from the field with the "not money" hint, and no animal purchase
// while the starting objects appear (the purchases themselves: levelplay_world_test.cpp).
#include "level_scene_fixture.h"

#include "src/game/level/levelgoal.h"
#include "src/game/level/productionpet.h"

namespace {

// Reads the level's state through the view, so the helpers need a view made by Make and must not
// be called after it is reset.
class LevelMoneyTest : public level_test::LevelSceneTest {
protected:
    // Gives the first goal of the type, or null if the level has none. The pointer leads into the
    // level's own list and is good only as long as that level lives.
    const game::CLevelGoal* Goal(int type) const {
        for (const game::CLevelGoal& g : view->GetLevelData()->GetGoals())
            if (g.GetType() == type) return &g;
        return nullptr;
    }
    int Money() const { return view->GetLevelData()->GetMoney(); }
    std::vector<qe::CSceneObject*> Coins() const {
        std::vector<qe::CSceneObject*> coins;
        // Hidden coins are left out, so a coin that has landed is no longer counted, whether it is
        // hidden or already gone from the scene.
        for (qe::CSceneObject* o : view->GetScene()->GetLiveObjects())
            if (std::string_view(o->GetId().c_str()) == "coin_fx" && !Hidden(o)) coins.push_back(o);
        return coins;
    }
    game::TutorialStep* StepNamed(const char* name) { return game::CTutorialManager::GetInstance()->GetStep(name); }
};

TEST_F(LevelMoneyTest, NoChangeOnlyRewritesTheBalance) {
    Profile([](Json::Value& d) { d["missions"][0]["start_money"] = 60; });
    Scene();
    game::CLevelView& v = Make(1, 1);
    v.ChangeMoney(0);
    // The exact list shows that a change of 0 still reports the balance but doesn't refresh the
    // goals: there is no "aims" in it.
    EXPECT_EQ(window.calls, std::vector<std::string>{"balance 60"});
}

TEST_F(LevelMoneyTest, SpendingCountsAgainstTheMoneyGoalAndForTheSpendingLimit) {
    const struct {
        int moneyTarget;
        int moneyCount;        // after spending 50 of 60 (a reached goal keeps its count)
        bool moneyReached;     // after spending
    } cases[] = {{100, 10, false}, {50, 60, true}};
    for (const auto& c : cases) {
        Profile([&c](Json::Value& d) {
            d["missions"][0]["start_money"] = 60;
            d["missions"][0]["goals"] = Level(R"([{"type": 0, "val": )" + std::to_string(c.moneyTarget) +
                                              R"(}, {"type": 33, "val": 40}, {"type": 1, "val": 3}])");
        });
        Scene();
        game::CLevelView& v = Make(1, 1);
        v.BeginPlay();
        ASSERT_NE(Goal(33), nullptr);
        // Read before the money is spent, since the later check is that the limit goal's state has
        // flipped.
        const bool limitKeptBefore = Goal(33)->IsReached();
        window.calls.clear();
        v.ChangeMoney(-50);
        EXPECT_EQ(Money(), 10);
        // The balance comes first, then two goal refreshes. Both come even in the second row,
        // where the money goal's count doesn't move.
        EXPECT_EQ(window.calls, (std::vector<std::string>{"balance 10", "aims", "aims"}));
        EXPECT_EQ(Goal(0)->GetCount(), c.moneyCount) << c.moneyTarget;
        EXPECT_EQ(Goal(0)->IsReached(), c.moneyReached) << c.moneyTarget << ": a reached money goal stays reached";
        EXPECT_EQ(Goal(33)->GetCount(), 50);
        EXPECT_NE(Goal(33)->IsReached(), limitKeptBefore) << "spending 50 breaks the limit of 40";
        EXPECT_FALSE(v.IsLevelEnded());
        view.reset();
        window.calls.clear();
        game::CNetworkProfile::Release();
        qe::CLevelManager::GetInstance()->Clear();
    }
}

TEST_F(LevelMoneyTest, TenCoinsFlyBetweenThePointAndTheBalance) {
    Profile([](Json::Value& d) { d["missions"][0]["start_money"] = 60; });
    Scene();
    game::CLevelView& v = Make(1, 1);
    v.Activate();
    // Per coin: its duration (750 + draw mod 250), its flight's zig-zag period and turn, then its
    // scale ((75 + draw mod 25) / 100).
    mwk::core::CRandom::GetInstance().Script({0, 0, 0, 24, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0,
                                              5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 249, 0, 0, 0});
    // The script above gives four draws to each coin. The first coin draws 0 and 24: 750 ms and
    // scale 0.99. The next eight last 751 to 758 ms and the tenth draws 249 for 999 ms, all nine
    // at scale 0.75.
    v.ChangeMoneyWithCoinsAtView(-20, {400.0f, 300.0f});
    // The money is gone at once; the coins are only for show and the balance doesn't wait for
    // them.
    EXPECT_EQ(Money(), 40);
    Step(1);
    std::vector<qe::CSceneObject*> coins = Coins();
    ASSERT_EQ(coins.size(), 10u);
    int small = 0, large = 0;
    for (const qe::CSceneObject* coin : coins) {
        // Spent money flies from the balance label's centre (200, 40) to the point.
        EXPECT_NEAR(coin->GetPosition().X, 200.0f, 1.0f);
        EXPECT_NEAR(coin->GetPosition().Y, 40.0f, 1.0f);
        small += coin->GetSize().X == 40.0f * 0.75f;
        large += coin->GetSize().X == 40.0f * 0.99f;
    }
    EXPECT_EQ(small, 9);
    EXPECT_EQ(large, 1);
    // With the single step before, exactly 750 ms have passed, and even the shortest flight is
    // still visible.
    Steps(749, 1);
    EXPECT_EQ(Coins().size(), 10u) << "none is done before 750 ms";
    // At 770 ms the nine flights of 750 to 758 ms are over. The 240 ms after that reach 1010 ms,
    // past the last coin's 999.
    Steps(20, 1);
    EXPECT_EQ(Coins().size(), 1u) << "the one of 999 ms is still flying";
    Steps(240, 1);
    EXPECT_TRUE(Coins().empty());
}

TEST_F(LevelMoneyTest, SpendingWaitsForTheStartingObjectsAndHintsWhenMoneyIsShort) {
    Profile([](Json::Value& d) { d["missions"][0]["start_money"] = 60; });
    Scene();
    StepNamed("first_start_level")->SetDone(true);
    game::CLevelView& v = Make(1, 1);
    v.Activate();
    v.BeginPlay();
    Step(1);  // populated: the depot, the well and the house
    ASSERT_EQ(v.GetStartingObjects(), 3);
    ASSERT_NE(v.GetWell(), nullptr);
    const game::CWell& well = *v.GetWell();
    window.calls.clear();
    // 60 would easily cover 10, so the refusal comes from the starting objects alone. That is why
    // no hint about missing money may appear.
    EXPECT_FALSE(v.TrySpend(10, well));
    EXPECT_EQ(Money(), 60);
    EXPECT_EQ(window.count("not money"), 0) << "nothing is shown while they appear";
    while (!v.AreStartingObjectsShown()) game::ReportStartingObjectShown();

    // Spending exactly the balance is allowed; only a price above it is refused, as the attempt
    // with 1 against 0 shows.
    EXPECT_TRUE(v.TrySpend(60, well)) << "all of it";
    EXPECT_EQ(Money(), 0);
    // The arrow is placed from this point, so a fixed value makes its position predictable: 352
    // across and 216 down.
    window.tipPoint = {300.0f, 200.0f};
    window.calls.clear();
    EXPECT_FALSE(v.TrySpend(1, well));
    EXPECT_EQ(Money(), 0) << "never below 0";
    // One refused purchase is recorded twice under this name, so the expected count is 2 for a
    // single attempt.
    EXPECT_EQ(window.count("not money"), 2);
    const qe::CSceneObject* arrow =
            view->GetScene()->GetGroup(qe::CScene::Id("balance"))->FindChild(qe::CScene::Id("balance_arrow"));
    // The tip's point plus half the arrow's 64 x 32, then 20 to the right.
    EXPECT_EQ(arrow->GetPosition().X, 300.0f + 32.0f + 20.0f);
    EXPECT_EQ(arrow->GetPosition().Y, 200.0f + 16.0f);
    EXPECT_FALSE(Hidden(arrow));
}

TEST_F(LevelMoneyTest, NoPurchaseWhileTheStartingObjectsAppear) {
    Profile([](Json::Value& d) { d["missions"][0]["start_money"] = 60; });
    Scene();
    StepNamed("first_start_level")->SetDone(true);
    game::CLevelView& v = Make(1, 1);
    v.Activate();
    v.BeginPlay();
    // The starting objects are now in the scene but none has been reported as shown, so the view
    // still counts them as appearing.
    Step(1);
    const int animals = v.CountAnimalsOfKind(0);
    // The result of the purchase isn't read from the call; the unchanged number of animals and the
    // full 60 show that nothing was bought or charged.
    v.BuyChicken();
    EXPECT_EQ(v.CountAnimalsOfKind(0), animals);
    EXPECT_EQ(Money(), 60);
}

}  // namespace
