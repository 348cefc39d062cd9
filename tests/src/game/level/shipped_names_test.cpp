// One name for one thing in the shipped content: what a player reads on a picture, in a tip or
// in an award is the name the game gives the thing elsewhere. Read through the real parts: the
// fixture's world (the game constants, the profile with the shipped dictionaries, the string
// tables) and the shipped files beside them (the picture list, the level scene, the tips).
#include "level_fixture.h"

#include "engine/core/settings.h"
#include "engine/core/textconv.h"
#include "engine/res/strings.h"
#include "src/game/base/gameconstants.h"
#include "src/game/server/networkprofile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The words drawn in each picture of the picture list ("text:x,y,scale,colour,WORDS" pieces,
// joined by a space), by picture id.
std::map<std::string, std::string> PictureWords(const std::filesystem::path& list) {
    std::map<std::string, std::string> out;
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string collection, id, piece;
        if (!(fields >> collection >> id) || collection.empty() || collection[0] == '#') continue;
        std::string& words = out[id];
        while (fields >> piece) {
            if (piece.rfind("text:", 0) != 0) continue;
            const std::size_t comma = piece.rfind(',');
            if (comma == std::string::npos) continue;
            if (!words.empty()) words += ' ';
            words += piece.substr(comma + 1);
        }
    }
    return out;
}

std::string Upper(const std::wstring& text) {
    std::string out = mwk::core::WideToUtf8(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// The marks of each picture of the picture list after its size, by picture id: two pictures
// with the same marks look alike.
std::map<std::string, std::string> PictureMarks(const std::filesystem::path& list) {
    std::map<std::string, std::string> out;
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string collection, id, size;
        if (!(fields >> collection >> id >> size) || collection.empty() || collection[0] == '#') continue;
        std::string rest;
        std::getline(fields, rest);
        out[id] = rest;
    }
    return out;
}

class ShippedNames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Start()) << world.Error();
        words = PictureWords(world.SourceDir() / "content/pictures.list");
        ASSERT_FALSE(words.empty());
    }
    void TearDown() override { world.Stop(); }
    std::string WordsOf(const mwk::gui::CFixedString88& picture) {
        auto it = words.find(picture.c_str());
        EXPECT_NE(it, words.end()) << picture.c_str() << " is not in the picture list";
        return it == words.end() ? std::string() : it->second;
    }

    level_test::LevelWorld world;
    std::map<std::string, std::string> words;
};

// The shop's booster packs: the tile's picture, which the "Buy this pack?" question shows too,
// names the booster the pack holds, as the booster's own picture does.
TEST_F(ShippedNames, EachBoosterPackIsNamedByItsBooster) {
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();
    int packs = 0;
    for (int index = 0; index < game::CGameConstants::kPurchases; ++index) {
        const game::ShopListEntry* entry = world.Profile().GetShopItem(index);
        if (!entry || entry->kind != 3) continue;
        SCOPED_TRACE("shop index " + std::to_string(index));
        ++packs;
        const game::BuffConfig& booster = constants.GetBuff(entry->dict_id - 1);
        EXPECT_EQ(WordsOf(constants.purchases[index]), Upper(booster.name));
        EXPECT_EQ(WordsOf(booster.icon_image), Upper(booster.name));
    }
    EXPECT_EQ(packs, game::CGameConstants::kBuffs);
}

// A caught bear stands caged on the field and goes to the depot as its product: both read alike,
// or the depot's icon reads nothing.
TEST_F(ShippedNames, ACaughtBearReadsTheSameOnTheFieldAndInTheDepot) {
    mwk::core::CSettingsGroup scene;
    ASSERT_TRUE(scene.LoadXmlFile(
            mwk::core::Utf8ToWide((world.SourceDir() / "content/levels/GameLevel/GameScene.xml").string())));
    mwk::core::CSettingsGroupPtr caged = scene.FindChildWithValue("image", "id", "bear_caged", true);
    ASSERT_TRUE(caged);
    const std::string field = WordsOf(mwk::gui::CFixedString88(caged->GetValue("image_id").c_str()));
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();
    const game::EnemyConfig* bear = constants.GetEnemyConfig(0);
    ASSERT_NE(bear, nullptr);
    const game::ProductConfig& product = constants.GetProductConfig(bear->product);
    // The depot's small icon may carry no word at all; a word it carries is the field's.
    const std::string depot = WordsOf(product.icon_image);
    EXPECT_TRUE(depot.empty() || depot == field) << "depot icon " << product.icon_image.c_str() << " reads " << depot;
    EXPECT_NE(Upper(product.name).find(field), std::string::npos) << mwk::core::WideToUtf8(product.name);
}

// The booster tips of a level call each booster by the name the shop and the level window give it.
TEST_F(ShippedNames, TheBoosterTipsCallEachBoosterByItsName) {
    mwk::core::CSettingsGroup tutorial;
    ASSERT_TRUE(tutorial.LoadXmlFile(mwk::core::Utf8ToWide((world.SourceDir() / "data/project/tutorial.xml").string())));
    mwk::core::CSettingsGroupPtr tips = tutorial.FindChild("tutorial")->FindChild("tips");
    ASSERT_TRUE(tips);
    const char* const kTips[] = {"use_buf_battery", "use_buf_jerrycan", "use_buf_candy",
                                 "use_buf_tambourine", "use_buf_hammer", "use_buf_immunity"};
    for (int kind = 0; kind < game::CGameConstants::kBuffs; ++kind) {
        mwk::core::CSettingsGroupPtr tip = tips->FindChild(kTips[kind]);
        ASSERT_TRUE(tip) << kTips[kind];
        EXPECT_EQ(tip->GetValue("title"), mwk::core::WideToUtf8(game::CGameConstants::GetInstance().GetBuff(kind).name))
                << kTips[kind];
    }
}

// The catch awards count the bears and ferrets of the missions' levels only: a level's end
// reports its catch, a tournament session's end reports its score alone. Their texts say so.
TEST_F(ShippedNames, TheCatchAwardsSayTheyCountTheMissionsCatches) {
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    ASSERT_NE(strings, nullptr);
    for (int award : {2, 3}) {  // ferrets, bears
        const std::wstring& desc = constants.GetAward(award).desc;
        ASSERT_EQ(desc.rfind(L"$", 0), 0u) << award;
        const wchar_t* text = strings->GetString(std::stoi(desc.substr(1)));
        ASSERT_NE(text, nullptr) << award;
        EXPECT_NE(std::wstring(text).find(L"mission"), std::wstring::npos) << mwk::core::WideToUtf8(text);
    }
}

// Every thing a player meets, each with the pictures, strings and tips that show it: all of them
// call it by the one name the game's dictionaries give it (the config's animals, products,
// houses, world-map houses, buildings and boosters). A picture's words are the name in capitals.
TEST_F(ShippedNames, EachThingReadsOneNameInItsPicturesStringsAndTips) {
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();
    mwk::res::CStringsFactory* strings = mwk::res::CStringsFactory::GetInstance();
    ASSERT_NE(strings, nullptr);
    mwk::core::CSettingsGroup scene;
    ASSERT_TRUE(scene.LoadXmlFile(
            mwk::core::Utf8ToWide((world.SourceDir() / "content/levels/GameLevel/GameScene.xml").string())));
    auto sceneImage = [&](const std::string& id) {
        mwk::core::CSettingsGroupPtr image = scene.FindChildWithValue("image", "id", id, true);
        EXPECT_TRUE(image) << id << " is not in the level scene";
        return image ? image->GetValue("image_id") : std::string();
    };
    auto levels = [](const mwk::gui::CFixedString88& icon) {
        std::vector<std::string> out{icon.c_str()};
        for (int level = 0; level < 4; ++level) out.push_back(std::string(icon.c_str()) + std::to_string(level));
        return out;
    };

    struct Thing {
        std::string what;
        std::wstring name;
        std::vector<std::string> pictures;  // each reads the name
        std::vector<int> strings;           // each is the name
        std::vector<std::string> small;     // pictures shown too small for a word: the name or none
    };
    std::vector<Thing> things;
    for (int pet = 0; pet < game::CGameConstants::kProductPets; ++pet) {
        const game::ProductPetConfig& config = constants.GetProductPetConfig(pet);
        const std::string game = config.game_name.c_str();
        // The field and the level's buy button; the icon, which the goal cells show too.
        things.push_back({"animal " + game, config.name,
                          {"animal_" + game, "sale_animal_" + game},
                          {4104 + pet},
                          {config.icon_image.c_str(), constants.GetGoalConfig(config.goal).icon_image.c_str()}});
    }
    for (const game::AnimalConfig* helper :
         {static_cast<const game::AnimalConfig*>(&constants.cat), static_cast<const game::AnimalConfig*>(&constants.dog),
          static_cast<const game::AnimalConfig*>(&constants.butterfly)})
        things.push_back({"animal " + helper->game_name.Str(), helper->name, {"animal_" + helper->game_name.Str()}, {}, {}});
    things.back().pictures.push_back(constants.butterfly.icon_image.c_str());
    for (int enemy = 0; enemy < 2; ++enemy) {
        const game::EnemyConfig* config = constants.GetEnemyConfig(enemy);
        ASSERT_NE(config, nullptr);
        const std::string game = config->game_name.c_str();
        // The catch award of the kind (ferrets 2, bears 3) shows the animal it counts.
        things.push_back({"animal " + game, config->name,
                          {"animal_" + game, constants.GetAward(enemy == 0 ? 3 : 2).image.c_str()}, {}, {}});
        const game::CageConfig& cage = constants.GetCageConfig(enemy);
        things.push_back({"cage " + game, cage.name, {cage.icon_image.c_str()}, {}, {}});
    }
    for (int product = 0; product < game::CGameConstants::kProducts; ++product) {
        const game::ProductConfig& config = constants.GetProductConfig(product);
        const std::string game = config.game_name.c_str();
        // The icon goes into the depot's small boxes and the goals: a word it carries is the name.
        Thing thing{"product " + game, config.name, {"product_" + game}, {}, {config.icon_image.c_str()}};
        if (config.goal >= 0 && config.goal < game::CGameConstants::kGoals)
            thing.small.push_back(constants.GetGoalConfig(config.goal).icon_image.c_str());
        things.push_back(thing);
    }
    // A caught animal stands on the field as the product it becomes.
    things.push_back({"caught bear", constants.GetProductConfig(constants.bear.product).name,
                      {sceneImage("bear_caged")}, {}, {}});
    things.push_back({"caught ferret", L"Caged " + constants.ferret.name, {sceneImage("ferret_caged")}, {}, {}});
    for (int house = 0; house < game::CGameConstants::kHouses; ++house) {
        const game::HouseConfig& config = constants.GetHouseConfig(house);
        things.push_back({"house " + std::to_string(house), config.name, levels(config.icon_image), {}, {}});
    }
    for (int house = 0; house < game::CGameConstants::kMapHouses; ++house) {
        const game::MapHouseConfig& config = constants.GetMapHouseConfig(house);
        things.push_back({"world-map house " + std::to_string(house + 1), config.name, {config.icon_image.c_str()}, {}, {}});
    }
    for (int storage = 0; storage < 2; ++storage) {
        const game::StorageConfig& config = constants.GetStorageConfig(storage);
        things.push_back({"storage " + std::to_string(storage), config.name, levels(config.icon_image), {}, {}});
    }
    for (int transport = 0; transport < 2; ++transport) {
        const game::TransportConfig& config = constants.GetTransportConfig(transport);
        Thing thing{"transport " + std::to_string(transport), config.name, levels(config.icon_image), {}, {}};
        thing.pictures.push_back(transport == 0 ? "car" : "airplane");
        things.push_back(thing);
    }
    for (int buff = 0; buff < game::CGameConstants::kBuffs; ++buff) {
        const game::BuffConfig& config = constants.GetBuff(buff);
        things.push_back({"booster " + std::to_string(buff), config.name, {config.icon_image.c_str()}, {}, {}});
    }

    // A name broken over two lines of a picture ("BUTTER" "FLY") reads as one.
    const auto joined = [](std::string text) {
        std::erase(text, ' ');
        return text;
    };
    for (const Thing& thing : things) {
        SCOPED_TRACE(thing.what + " \"" + mwk::core::WideToUtf8(thing.name) + "\"");
        const std::string name = joined(Upper(thing.name));
        for (const std::string& picture : thing.pictures)
            EXPECT_EQ(joined(WordsOf(mwk::gui::CFixedString88(picture.c_str()))), name) << "picture " << picture;
        for (const std::string& picture : thing.small) {
            const std::string words = joined(WordsOf(mwk::gui::CFixedString88(picture.c_str())));
            EXPECT_TRUE(words.empty() || words == name) << "picture " << picture << " reads " << words;
        }
        for (int id : thing.strings) {
            const wchar_t* text = strings->GetString(id);
            ASSERT_NE(text, nullptr) << id;
            EXPECT_EQ(std::wstring(text), thing.name) << "string " << id;
        }
    }
}

// The tips about a production house carry its name: the Mill's tips (the field's and the map's,
// from its powder) and the Bakery's; a tip's "<product> house" names no house but a shipped one.
TEST_F(ShippedNames, TheHouseTipsCallEachHouseByItsName) {
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();
    mwk::core::CSettingsGroup tutorial;
    ASSERT_TRUE(tutorial.LoadXmlFile(mwk::core::Utf8ToWide((world.SourceDir() / "data/project/tutorial.xml").string())));
    mwk::core::CSettingsGroupPtr tips = tutorial.FindChild("tutorial")->FindChild("tips");
    ASSERT_TRUE(tips);
    int named = 0;
    for (const mwk::core::CSettingsGroupPtr& tip : tips->GetChildren()) {
        const std::string id = tip->GetName().Str();
        // The tips of the chain's first two houses are named by what the houses make.
        int house = -1;
        if (id.find("powder") != std::string::npos || id.find("egg_drill") != std::string::npos) house = 0;
        if (id.find("pasta") != std::string::npos) house = 1;
        for (int h = 0; h < game::CGameConstants::kHouses; ++h)
            if (id == constants.GetHouseConfig(h).game_name.Str()) house = h;
        const std::string title = tip->GetValue("title"), text = tip->GetValue("text");
        if (house >= 0 && title != "Houses" && title != "Upgrade") {
            ++named;
            EXPECT_EQ(title, mwk::core::WideToUtf8(constants.GetHouseConfig(house).name)) << id;
        }
        for (int product = 0; product < game::CGameConstants::kProducts; ++product) {
            std::string called = Upper(constants.GetProductConfig(product).name) + " HOUSE";
            std::string said = Upper(mwk::core::Utf8ToWide(title + " " + text));
            if (said.find(called) == std::string::npos) continue;
            bool shipped = false;
            for (int h = 0; h < game::CGameConstants::kHouses; ++h) shipped |= Upper(constants.GetHouseConfig(h).name) == called;
            EXPECT_TRUE(shipped) << id << " calls a house \"" << called << "\": " << text;
        }
    }
    EXPECT_GE(named, 12);
}

// A pack's picture counts what the pack holds: one life or key reads LIFE or KEY, more LIVES
// or KEYS; a booster pack looks as its booster does in the level and the start window.
TEST_F(ShippedNames, APackPictureTakesTheNumberOfItsCount) {
    const game::CGameConstants& constants = game::CGameConstants::GetInstance();
    const std::map<std::string, std::string> marks = PictureMarks(world.SourceDir() / "content/pictures.list");
    int packs = 0;
    for (int index = 0; index < game::CGameConstants::kPurchases; ++index) {
        const game::ShopListEntry* entry = world.Profile().GetShopItem(index);
        if (!entry) continue;
        SCOPED_TRACE("shop index " + std::to_string(index) + ", count " + std::to_string(entry->count));
        const std::string picture = constants.purchases[index].c_str();
        if (entry->kind == 0 || entry->kind == 1) {
            ++packs;
            const bool one = entry->count == 1;
            const char* expected = entry->kind == 0 ? (one ? "LIFE" : "LIVES") : (one ? "KEY" : "KEYS");
            EXPECT_EQ(WordsOf(constants.purchases[index]), expected);
        } else if (entry->kind == 3) {
            ++packs;
            const std::string icon = constants.GetBuff(entry->dict_id - 1).icon_image.c_str();
            ASSERT_TRUE(marks.count(picture) && marks.count(icon));
            EXPECT_EQ(marks.at(picture), marks.at(icon)) << picture << " beside " << icon;
        }
    }
    EXPECT_GE(packs, 6 + game::CGameConstants::kBuffs);
}

// A star is not a coin: the counters' and the markers' star pictures are drawn otherwise than the
// level's coin, whose yellow disc they once were.
TEST_F(ShippedNames, AStarLooksOtherThanACoin) {
    const std::map<std::string, std::string> marks = PictureMarks(world.SourceDir() / "content/pictures.list");
    for (const char* coin : {"interface_items_big_coin", "coin"})
        for (const char* star : {"map_star", "resource_star"}) {
            ASSERT_TRUE(marks.count(coin) && marks.count(star)) << coin << ", " << star;
            // After the background colour, the first mark is the shape: a disc reads as the coin,
            // whatever its colour.
            std::istringstream fields(marks.at(star));
            std::string background, shape;
            fields >> background >> shape;
            EXPECT_NE(shape.rfind("ellipse:", 0), 0u) << star << " is a disc like " << coin << ": " << shape;
            EXPECT_NE(marks.at(star), marks.at(coin)) << star << " is drawn as " << coin;
        }
}

}  // namespace
