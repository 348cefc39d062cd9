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

}  // namespace
