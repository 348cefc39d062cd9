// The goals of the shipped levels against the shipped config and dictionaries: every product
// and production animal counts toward the goal whose cell shows its picture, and every
// level's goals can be reached with what that level gives (its animals, houses, car,
// airplane and money).
#include "animal_fixture.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/depot.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelgoal.h"
#include "src/game/level/productionpet.h"
#include "src/game/server/networkprofile.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

constexpr int kProducts = game::CLevelData::kProducts;
constexpr int kNoGoal = game::CGameConstants::kGoals;

Json::Value ReadDicts(const std::filesystem::path& file) {
    std::ifstream in(file);
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errs)) << errs;
    return v;
}

// The shipped server data in `dir` with level (1, 1) carrying one goal of every type 0..36.
void WriteEveryGoalLevel(const std::filesystem::path& dir) {
    const std::filesystem::path source = std::filesystem::path(mwk_test::sourceDir()) / "data" / "server";
    std::filesystem::create_directories(dir / "server");
    for (const auto& entry : std::filesystem::directory_iterator(source))
        if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir / "server" / entry.path().filename());
    Json::Value dicts = ReadDicts(dir / "server" / "dicts.json");
    for (Json::Value& m : dicts["missions"]) {
        if (m["mission_id"].asInt() != 1 || m["level"].asInt() != 1) continue;
        m["goals"] = Json::Value(Json::arrayValue);
        for (int type = 0; type < kNoGoal; ++type) {
            Json::Value goal;
            goal["type"] = type;
            goal["val"] = 100;
            m["goals"].append(goal);
        }
    }
    std::ofstream(dir / "server" / "dicts.json") << dicts;
}

std::map<int, int> GoalCounts(const game::CLevelData& data) {
    std::map<int, int> counts;
    for (const game::CLevelGoal& goal : data.GetGoals()) counts[goal.GetType()] = goal.GetCount();
    return counts;
}

const game::CLevelGoal* GoalOfType(const game::CLevelData& data, int type) {
    for (const game::CLevelGoal& goal : data.GetGoals())
        if (goal.GetType() == type) return &goal;
    return nullptr;
}

// The goal types whose counts differ between two snapshots.
std::set<int> Changed(const std::map<int, int>& before, const std::map<int, int>& after) {
    std::set<int> types;
    for (const auto& [type, count] : after)
        if (before.at(type) != count) types.insert(type);
    return types;
}

class ShippedGoalsTest : public level_test::AnimalFieldTest {};

TEST_F(ShippedGoalsTest, EveryProductAndAnimalCountsTowardTheGoalThatShowsItsPicture) {
    mwk_test::TempDir data;
    WriteEveryGoalLevel(data.path());
    world.SetServerData(data.path());
    ASSERT_TRUE(Open(1, 1));
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();
    game::CLevelData& level = *view->GetLevelData();
    ASSERT_EQ(level.GetGoals().size(), static_cast<std::size_t>(kNoGoal));
    game::CDepot* depot = view->GetDepot();
    ASSERT_NE(depot, nullptr);

    // The depot's goals read back the stock through the same table the goals are counted by.
    for (int type = 5; type <= 26; ++type) {
        const int product = game::CLevelGoal::GetDepotProduct(type);
        ASSERT_TRUE(product >= 0 && product < kProducts) << type;
        EXPECT_EQ(constants.GetProductConfig(product).goal, type)
                << "goal " << type << " reads the stock of product " << product;
    }

    std::set<int> counted;
    for (int product = 0; product < kProducts; ++product) {
        const game::ProductConfig& config = constants.GetProductConfig(product);
        const auto before = GoalCounts(level);
        ASSERT_EQ(depot->AddProduct(product, 1), 1) << product;
        const auto after = GoalCounts(level);
        depot->TakeProduct(product, 1);
        if (config.goal == kNoGoal) {
            EXPECT_TRUE(Changed(before, after).empty()) << "product " << product << " counts for no goal";
            continue;
        }
        EXPECT_EQ(Changed(before, after), std::set<int>{config.goal}) << "product " << product;
        const game::CLevelGoal* goal = GoalOfType(level, config.goal);
        ASSERT_NE(goal, nullptr);
        EXPECT_EQ(goal->GetIconId().Str(), config.icon_image.Str()) << "the cell of product " << product;
        EXPECT_TRUE(counted.insert(config.goal).second) << "two products count toward goal " << config.goal;
    }

    for (int kind = 0; kind < 4; ++kind) {
        const auto* config = static_cast<const game::ProductPetConfig*>(constants.GetPetConfig(kind));
        ASSERT_NE(config, nullptr) << kind;
        ASSERT_TRUE(config->goal >= 1 && config->goal <= 4) << "animal " << kind << " counts as an animal owned";
        const auto before = GoalCounts(level);
        game::CProductionPet* pet = game::CreateProductionPet(scene, kind);
        ASSERT_NE(pet, nullptr) << kind;
        view->AddAnimal(pet);
        const auto after = GoalCounts(level);
        EXPECT_EQ(Changed(before, after),
                  (std::set<int>{config->goal, game::CLevelGoal::kPetsOnField}))
                << "animal " << kind;
        const game::CLevelGoal* goal = GoalOfType(level, config->goal);
        ASSERT_NE(goal, nullptr);
        EXPECT_EQ(goal->GetIconId().Str(), config->icon_image.Str()) << "the cell of animal " << kind;
        // What the animal makes counts too.
        ASSERT_TRUE(config->product >= 0 && config->product < kProducts) << kind;
        EXPECT_NE(constants.GetProductConfig(config->product).goal, kNoGoal) << "the product of animal " << kind;
    }
}

// What a level gives a player, from the shipped dictionaries and config: the animals its
// packages bring, the products those animals, its houses and its airplane make, and whether
// money can be earned (the car sells what is made).
struct LevelMeans {
    std::set<int> animals;
    std::set<int> products;
    bool earns = false;
};

LevelMeans MeansOf(const game::LevelRecord& record, int mission, int level) {
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();
    const game::ServerDictionaries& shops = game::CNetworkProfile::GetInstance()->GetShops();
    LevelMeans means;
    const std::set<std::string> packages = game::CLevelView::GetLevelPackageNames(mission, level);
    const char* const animals[] = {"chicken", "pig", "cow", "bee"};
    for (int kind = 0; kind < 4; ++kind) {
        if (!packages.count(animals[kind])) continue;
        means.animals.insert(kind);
        if (const auto* pet = static_cast<const game::ProductPetConfig*>(constants.GetPetConfig(kind)))
            means.products.insert(pet->product);
    }
    for (int product : record.plane_product_ids) means.products.insert(product);
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& house : record.houses) {
            if (house.type < 0 || house.type >= 12) continue;
            const game::ShopItem& shop = shops.productions[house.type];
            bool fed = !shop.input.empty();
            for (int input : shop.input) fed = fed && means.products.count(input);
            if (fed && means.products.insert(shop.output).second) grew = true;
        }
    }
    const bool car = !(mission == 1 && level == 1);
    for (int product : means.products)
        for (const auto& p : shops.products)
            if (p.id == product + 1 && p.price_sell > 0) means.earns = means.earns || car;
    return means;
}

// Why a goal cannot be reached, or empty.
std::string Unreachable(const game::LevelRecord& record, const LevelMeans& means, const game::LevelRecord::Goal& goal) {
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();
    const game::ServerDictionaries& shops = game::CNetworkProfile::GetInstance()->GetShops();
    const int type = goal.type;
    if (type == game::CLevelGoal::kMoney)
        return record.start_money >= goal.val || means.earns ? "" : "money, and nothing to sell it for";
    if (type >= 1 && type <= 4) {
        if (!means.animals.count(type - 1)) return "animals the level does not bring";
        const int price = std::max(0, shops.pets[type - 1].levels[0].price);
        const long long starting = static_cast<long long>(
                std::count(record.pets.begin(), record.pets.end(), type - 1));
        const long long cost = price * std::max(0LL, goal.val - starting);
        if (!means.earns && cost > record.start_money) return "animals the start money cannot buy";
        return "";
    }
    for (int limit : {27, 28, 33, 35, 36})
        if (type == limit) return "";
    if (type == 34) return record.houses.empty() ? "upgrades with no house" : "";
    for (int product : means.products)
        if (product >= 0 && product < kProducts && constants.GetProductConfig(product).goal == type) return "";
    return "products nothing in the level makes";
}

TEST(ShippedLevels, EveryLevelsGoalsCanBeReachedWithItsOwnObjects) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    const Json::Value dicts =
            ReadDicts(world.SourceDir() / "data" / "server" / "dicts.json");
    int levels = 0;
    std::ostringstream faults;
    for (const Json::Value& m : dicts["missions"]) {
        const int mission = m["mission_id"].asInt(), level = m["level"].asInt();
        const game::LevelRecord* record = world.Profile().GetMissionLevel(mission, level);
        ASSERT_NE(record, nullptr) << mission << "/" << level;
        ++levels;
        const LevelMeans means = MeansOf(*record, mission, level);
        for (const auto& goal : record->goals)
            if (std::string why = Unreachable(*record, means, goal); !why.empty())
                faults << "(" << mission << ", " << level << ") goal " << goal.type << " of " << goal.val << ": " << why
                       << "\n";
    }
    EXPECT_EQ(levels, 30);
    EXPECT_EQ(faults.str(), "");
    world.Stop();
}

// The check above finds what it looks for: a money goal without a car, a product no house
// makes and an animal the level does not bring.
TEST(ShippedLevels, TheReachCheckFindsPlantedFaults) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    const game::LevelRecord* first = world.Profile().GetMissionLevel(1, 1);
    ASSERT_NE(first, nullptr);
    const LevelMeans means = MeansOf(*first, 1, 1);
    EXPECT_FALSE(means.earns) << "no car in the first level";
    EXPECT_NE(Unreachable(*first, means, {game::CLevelGoal::kMoney, first->start_money + 50}), "");
    EXPECT_EQ(Unreachable(*first, means, {game::CLevelGoal::kMoney, first->start_money}), "");
    EXPECT_NE(Unreachable(*first, means, {4, 1}), "") << "bees";
    EXPECT_NE(Unreachable(*first, means, {5, 1}), "") << "a product of houses the level lacks";
    world.Stop();
}

}  // namespace
