// The goals of the shipped levels against the shipped config and dictionaries: every product
// and production animal counts toward the goal whose cell shows its picture, and every
// level's goals can be reached with what that level gives (its animals, houses, car,
// airplane and money).
#include "animal_fixture.h"

#include "engine/core/textconv.h"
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

// A level holds at most four goals, so the goal types 0..36 are spread over the first levels
// in order: level i (missions 1, 2, ... three levels each) carries types 4i..4i+3.
constexpr int kGoalsPerLevel = 4;
constexpr int kGoalLevels = (kNoGoal + kGoalsPerLevel - 1) / kGoalsPerLevel;

std::pair<int, int> GoalLevel(int index) { return {1 + index / 3, 1 + index % 3}; }

// The shipped server data in `dir` with the goals of every type 0..36 spread as above.
void WriteEveryGoalLevels(const std::filesystem::path& dir) {
    const std::filesystem::path source = std::filesystem::path(mwk_test::sourceDir()) / "data" / "server";
    std::filesystem::create_directories(dir / "server");
    for (const auto& entry : std::filesystem::directory_iterator(source))
        if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir / "server" / entry.path().filename());
    Json::Value dicts = ReadDicts(dir / "server" / "dicts.json");
    for (Json::Value& m : dicts["missions"]) {
        for (int index = 0; index < kGoalLevels; ++index) {
            if (GoalLevel(index) != std::pair{m["mission_id"].asInt(), m["level"].asInt()}) continue;
            m["goals"] = Json::Value(Json::arrayValue);
            for (int type = index * kGoalsPerLevel; type < std::min(kNoGoal, (index + 1) * kGoalsPerLevel); ++type) {
                Json::Value goal;
                goal["type"] = type;
                goal["val"] = 100;
                m["goals"].append(goal);
            }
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

class ShippedGoalsTest : public level_test::AnimalFieldTest {
protected:
    // Opens the next level of goals in place of the one open.
    bool Reopen(int mission, int level) {
        if (view && scene) Frames(1);
        view.reset();
        packages.reset();
        return Open(mission, level);
    }
};

TEST_F(ShippedGoalsTest, EveryProductAndAnimalCountsTowardTheGoalThatShowsItsPicture) {
    mwk_test::TempDir data;
    WriteEveryGoalLevels(data.path());
    world.SetServerData(data.path());
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();

    // Per product and animal kind: the goals its arrival moved, over every level of goals; and
    // the icon of the cell of the goal it should count toward.
    std::map<int, std::set<int>> productMoved, animalMoved;
    std::map<int, std::string> productCell, animalCell;
    for (int index = 0; index < kGoalLevels; ++index) {
        const auto [mission, levelNo] = GoalLevel(index);
        ASSERT_TRUE(Reopen(mission, levelNo)) << mission << ", " << levelNo;
        game::CLevelData& level = *view->GetLevelData();
        ASSERT_EQ(level.GetGoals().size(),
                  static_cast<std::size_t>(std::min(kGoalsPerLevel, kNoGoal - index * kGoalsPerLevel)));
        game::CDepot* depot = view->GetDepot();
        ASSERT_NE(depot, nullptr);
        if (index == 0) {
            // The depot's goals read back the stock through the same table the goals are counted by.
            for (int type = 5; type <= 26; ++type) {
                const int product = game::CLevelGoal::GetDepotProduct(type);
                ASSERT_TRUE(product >= 0 && product < kProducts) << type;
                EXPECT_EQ(constants.GetProductConfig(product).goal, type)
                        << "goal " << type << " reads the stock of product " << product;
            }
        }
        for (int product = 0; product < kProducts; ++product) {
            const game::ProductConfig& config = constants.GetProductConfig(product);
            const auto before = GoalCounts(level);
            ASSERT_EQ(depot->AddProduct(product, 1), 1) << product;
            const auto after = GoalCounts(level);
            depot->TakeProduct(product, 1);
            productMoved[product].merge(Changed(before, after));
            if (const game::CLevelGoal* goal = GoalOfType(level, config.goal)) productCell[product] = goal->GetIconId().Str();
        }
        for (int kind = 0; kind < 4; ++kind) {
            const auto* config = static_cast<const game::ProductPetConfig*>(constants.GetPetConfig(kind));
            ASSERT_NE(config, nullptr) << kind;
            const auto before = GoalCounts(level);
            game::CProductionPet* pet = game::CreateProductionPet(scene, kind);
            ASSERT_NE(pet, nullptr) << kind;
            view->AddAnimal(pet);
            const auto after = GoalCounts(level);
            animalMoved[kind].merge(Changed(before, after));
            if (const game::CLevelGoal* goal = GoalOfType(level, config->goal)) animalCell[kind] = goal->GetIconId().Str();
        }
    }

    std::set<int> counted;
    for (int product = 0; product < kProducts; ++product) {
        const game::ProductConfig& config = constants.GetProductConfig(product);
        if (config.goal == kNoGoal) {
            EXPECT_TRUE(productMoved[product].empty()) << "product " << product << " counts for no goal";
            continue;
        }
        EXPECT_EQ(productMoved[product], std::set<int>{config.goal}) << "product " << product;
        EXPECT_EQ(productCell[product], config.icon_image.Str()) << "the cell of product " << product;
        EXPECT_TRUE(counted.insert(config.goal).second) << "two products count toward goal " << config.goal;
    }
    for (int kind = 0; kind < 4; ++kind) {
        const auto* config = static_cast<const game::ProductPetConfig*>(constants.GetPetConfig(kind));
        ASSERT_TRUE(config->goal >= 1 && config->goal <= 4) << "animal " << kind << " counts as an animal owned";
        EXPECT_EQ(animalMoved[kind], (std::set<int>{config->goal, game::CLevelGoal::kPetsOnField})) << "animal " << kind;
        EXPECT_EQ(animalCell[kind], config->icon_image.Str()) << "the cell of animal " << kind;
        // What the animal makes counts too.
        ASSERT_TRUE(config->product >= 0 && config->product < kProducts) << kind;
        EXPECT_NE(constants.GetProductConfig(config->product).goal, kNoGoal) << "the product of animal " << kind;
    }
    // The animal buttons, in kind order, are labelled chicken, pig, cow and bee: each kind is
    // that animal and makes what a player expects of it (a cow once made wool, a pig milk).
    const std::pair<const char*, const char*> kAnimalProducts[4] = {
            {"chicken", "egg"}, {"pig", "meat"}, {"cow", "milk"}, {"bee", "honey"}};
    for (int kind = 0; kind < 4; ++kind) {
        const auto* config = static_cast<const game::ProductPetConfig*>(constants.GetPetConfig(kind));
        EXPECT_EQ(std::string(config->game_name.c_str()), kAnimalProducts[kind].first) << kind;
        EXPECT_EQ(std::string(constants.GetProductConfig(config->product).game_name.Str()), kAnimalProducts[kind].second)
                << "the product of the " << kAnimalProducts[kind].first;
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

// What a house's window shows it makes is what an animal of the farm cannot give: a house
// that made milk would stand beside the cow that gives it ("the Mill makes MILK").
TEST(ShippedLevels, NoHouseMakesWhatAnAnimalGivesOrWhatItTakes) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();
    std::map<int, std::string> given;
    for (int kind = 0; kind < 4; ++kind)
        if (const auto* pet = static_cast<const game::ProductPetConfig*>(constants.GetPetConfig(kind)))
            given[pet->product] = mwk::core::WideToUtf8(constants.GetPetConfig(kind)->name);
    ASSERT_EQ(given.size(), 4u) << "four production animals, each with a product of its own";
    std::ostringstream faults;
    const auto& productions = world.Profile().GetShops().productions;
    for (int house = 0; house < 12; ++house) {
        const game::ShopItem& shop = productions[house];
        const std::string name = mwk::core::WideToUtf8(constants.GetHouseConfig(house).name);
        if (shop.output < 0 || shop.output >= kProducts) {
            faults << name << " makes no product\n";
            continue;
        }
        const std::string made = mwk::core::WideToUtf8(constants.GetProductConfig(shop.output).name);
        if (given.count(shop.output)) faults << name << " makes " << made << ", which the " << given[shop.output] << " gives\n";
        if (std::find(shop.input.begin(), shop.input.end(), shop.output) != shop.input.end())
            faults << name << " makes " << made << " from itself\n";
    }
    EXPECT_EQ(faults.str(), "");
    world.Stop();
}

// The check above finds what it looks for: a money goal without a car, a product no house
// makes and more animals than the start money buys.
TEST(ShippedLevels, TheReachCheckFindsPlantedFaults) {
    level_test::LevelWorld world;
    ASSERT_TRUE(world.Start()) << world.Error();
    const game::LevelRecord* first = world.Profile().GetMissionLevel(1, 1);
    ASSERT_NE(first, nullptr);
    const LevelMeans means = MeansOf(*first, 1, 1);
    EXPECT_FALSE(means.earns) << "no car in the first level";
    EXPECT_NE(Unreachable(*first, means, {game::CLevelGoal::kMoney, first->start_money + 50}), "");
    EXPECT_EQ(Unreachable(*first, means, {game::CLevelGoal::kMoney, first->start_money}), "");
    const int bee = std::max(0, world.Profile().GetShops().pets[3].levels[0].price);
    ASSERT_GT(bee, 0);
    EXPECT_NE(Unreachable(*first, means, {4, first->start_money / bee + 1}), "") << "more bees than the money buys";
    EXPECT_EQ(Unreachable(*first, means, {4, first->start_money / bee}), "") << "the bees the money buys";
    EXPECT_NE(Unreachable(*first, means, {29, 1}), "") << "a product of houses the level lacks";
    world.Stop();
}

}  // namespace
