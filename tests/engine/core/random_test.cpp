#include "engine/core/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using mwk::core::CRandom;

std::vector<std::uint32_t> Draws(CRandom& random, int count) {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < count; ++i) out.push_back(random.Rand());
    return out;
}

TEST(RandomTest, ScriptedDrawsComeFirstInOrderCutToTheRange) {
    CRandom random(3), unscripted(3);
    random.Script({5, 0xFFFFFFFFu, 0});
    EXPECT_EQ(Draws(random, 3), (std::vector<std::uint32_t>{5, CRandom::RandMax, 0}));
    EXPECT_EQ(Draws(random, 4), Draws(unscripted, 4)) << "then the seeded sequence, from its start";
}

// One user's scripted draws left untaken must not answer the next user's seeded draws (a test
// that seeds at its start got the draws an earlier test of its process left over).
TEST(RandomTest, SeedingDropsTheScriptedDrawsNotYetTaken) {
    CRandom fresh(7);
    const std::vector<std::uint32_t> seeded = Draws(fresh, 3);
    ASSERT_NE(seeded[0], 11u);

    CRandom random(1);
    random.Script({11, 12});
    EXPECT_EQ(random.Rand(), 11u);
    random.Seed(7);
    EXPECT_EQ(Draws(random, 3), seeded);
}

TEST(RandomTest, OneSeedGivesOneSequenceAndDrawsStayInRange) {
    CRandom a(42), b(42), c(43);
    const std::vector<std::uint32_t> first = Draws(a, 1000);
    EXPECT_EQ(first, Draws(b, 1000));
    EXPECT_NE(first, Draws(c, 1000));
    for (std::uint32_t v : first) EXPECT_LE(v, CRandom::RandMax);
}

}  // namespace
