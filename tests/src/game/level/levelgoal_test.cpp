// One goal's counting: collect goals reach and stay reached, limit goals break and stay
// broken unless a re-evaluating subtraction brings them back, and what the HUD shows.
#include "src/game/level/levelgoal.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

[[maybe_unused]] const bool g_levelgoal_folders = (mwk_test::UsePrivateDataFolders(), true);

TEST(LevelGoal, LimitTypesStartReachedAndEveryOtherTypeCountsUp) {
    for (int type = 0; type < game::CLevelGoal::kTypeCount; ++type) {
        bool limit = type == 27 || type == 28 || type == 33 || type == 35 || type == 36;
        game::CLevelGoal goal(1, type, 5, -1);
        EXPECT_EQ(goal.CountsUp(), !limit) << type;
        EXPECT_EQ(goal.IsReached(), limit) << type;
        EXPECT_EQ(goal.GetCount(), 0) << type;
        EXPECT_FALSE(goal.IsChanged()) << type;
    }
}

TEST(LevelGoal, DepotProductsByGoalType) {
    const int products[] = {8, 9, 10, 11, 13, 14, 15, 16, 18, 19, 20, 21, 23, 24, 25, 26, 12, 17, 22, 27, 6, 7};
    for (int type = 5; type <= 26; ++type) EXPECT_EQ(game::CLevelGoal::GetDepotProduct(type), products[type - 5]) << type;
    for (int type : {-1, 0, 4, 27, 37}) EXPECT_EQ(game::CLevelGoal::GetDepotProduct(type), -1) << type;
}

// Steps: "a5" Add(5), "s5" Subtract(5) as it stands, "r5" Subtract(5) re-evaluating,
// "c5" SetCount(5), "x" ClearChanged.
TEST(LevelGoal, CountingSequences) {
    struct Row {
        int type, target;
        const char* steps;
        int count;
        bool reached, changed;
        int shown;
    };
    const Row rows[] = {
        {0, 100, "a120 r50", 70, false, true, 70},
        {0, 100, "a120 s50", 70, true, true, 100},
        {0, 100, "a120 x r10", 110, true, true, 100},
        {27, 3, "a1 a1 a1", 3, true, true, 3},
        {27, 3, "a1 a1 a1 a1", 4, false, true, 3},
        {27, 3, "a4 s1", 3, false, true, 3},
        {27, 3, "a4 r1", 3, true, true, 3},
        {27, 3, "a4 x a1", 5, false, false, 3},
        {27, 3, "a4 c0", 0, false, false, 3},
        {36, 2, "c3", 3, false, false, 2},
        {5, 2, "c2", 2, true, false, 2},
        {5, 2, "a2 c0", 0, true, false, 2},
        {5, 2, "a3 x a1", 4, true, false, 2},
        // A collect goal counts no lower than 0: what is taken away it never counted.
        {5, 2, "r1", 0, false, false, 0},
        {5, 2, "s1", 0, false, true, 0},
        {30, 3, "a1 r3 a2", 2, false, true, 2},
        {0, 100, "a30 r50", 0, false, true, 0},
        // A limit goal's count follows every step.
        {36, 2, "a1 r2", -1, true, true, -1},
    };
    for (const Row& r : rows) {
        game::CLevelGoal goal(7, r.type, r.target, -1);
        std::istringstream steps(r.steps);
        for (std::string step; steps >> step;) {
            int n = step.size() > 1 ? std::stoi(step.substr(1)) : 0;
            switch (step[0]) {
            case 'a': goal.Add(n); break;
            case 's': goal.Subtract(n, false); break;
            case 'r': goal.Subtract(n, true); break;
            case 'c': goal.SetCount(n); break;
            default: goal.ClearChanged(); break;
            }
        }
        SCOPED_TRACE(std::to_string(r.type) + " / " + std::to_string(r.target) + ": " + r.steps);
        EXPECT_EQ(goal.GetCount(), r.count);
        EXPECT_EQ(goal.IsReached(), r.reached);
        EXPECT_EQ(goal.IsChanged(), r.changed);
        EXPECT_EQ(goal.GetDisplayValue(), r.shown);
    }
}

}  // namespace
