// Production houses and their build plate on a compiled field scene with the sample game
// constants and the local game server's dictionaries: the level clamp and its trace, the empty
// place and its plate, buying, the batch from the depot, the missing input, the input
// flights and the production on the test clock, the output throw by the scripted draws,
// the tip that holds the clock, the battery, and the plate's label and taps.
#include "engine_log_capture.h"
#include "field_fixture.h"

#include "src/game/level/depot.h"
#include "src/game/level/house.h"
#include "src/game/level/levelgoal.h"
#include "src/game/level/product.h"
#include "src/game/level/upgradebutton.h"
#include "src/game/ui/houseprogressbar.h"
#include "src/game/ui/scenebuttonlabel.h"

#include "engine/core/gamedescription.h"
#include "engine/core/random.h"
#include "qe/imageobject.h"

#include <win32/debug.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The egg by the shipped config's numbers: its kind and its id in the shop values.
constexpr int kMillEgg = 8, kMillEggId = kMillEgg + 1;

// The field scene with the mill (house kind 0, three looks), the house bar, the plate.
std::string HouseSceneXml() {
    std::string scene = field_test::FieldSceneXml();
    const std::string extra = R"(
<group id="mill" ctype="house" object_flags="2">
<image id="level_01" object_flags="2" image_id="house" offset="0 0" size="100 100"/>
<image id="level_02" object_flags="2" image_id="house" offset="0 0" size="100 100"/>
<image id="level_03" object_flags="2" image_id="house" offset="0 0" size="100 100"/></group>
<group id="progress_house" ctype="house_progress_bar" object_flags="2">
<image id="background" image_id="back" offset="0 0" size="80 10"/>
<image id="bar" image_id="fill" offset="0 0" size="80 10"/>
<image id="gloss" image_id="gloss" offset="0 0" size="80 10"/></group>
<group id="upgrade_plate" ctype="upgrade_button" object_flags="2">
<image id="upgrade_plate_image" image_id="plate" offset="0 0" size="200 80"/></group>
)";
    scene.insert(scene.find("</objects>"), extra);
    return scene;
}

class HouseTest : public field_test::FieldTest {
protected:
    void SetUp() override {
        FieldTest::SetUp();
        std::ofstream(dir.path() / "levels" / "GameLevel" / "GameScene.xml") << HouseSceneXml();
        qe::CLevelManager::GetInstance()->LoadAllLevels(true);
        // The plate reads its label from the game description's "config".
        mwk::core::CGameDescription* description = mwk::core::CGameDescription::GetInstance();
        savedRoot = description->m_Root;
        description->m_Root = mwk::core::CSettingsGroup::Create();
        ASSERT_TRUE(description->m_Root->LoadXmlFile((SourceDir() / "data" / "project" / "config.xml").wstring()));
        sounds.add("house_click");
        sounds.add("house_board_landing");
        sounds.add("house_landing");
        compat::SetDebugOutputHook([this](const char* text) { traces.emplace_back(text); });
    }
    void TearDown() override {
        compat::SetDebugOutputHook(nullptr);
        FieldTest::TearDown();
        mwk::core::CGameDescription::GetInstance()->m_Root = savedRoot;
    }

    // The product kind the shipped mill makes.
    int MillMade() const { return dicts["shops"]["productions"][0]["output"].asInt() - 1; }
    // The mill's shop values: inputs (product ids), then per level 1 and 2 time (s), count, price.
    void Mill(const std::vector<int>& inputs, int seconds, int count, int price1 = 1, int price2 = 4) {
        Json::Value& mill = dicts["shops"]["productions"][0];
        mill["input"] = Json::Value(Json::arrayValue);
        for (int id : inputs) mill["input"].append(id);
        mill["levels"][0]["product_time"] = seconds;
        mill["levels"][0]["count"] = count;
        mill["levels"][0]["price"] = price1;
        mill["levels"][1]["price"] = price2;
    }
    // A landed mill on glade 1 with the field's clock past its first second, the mill's tip not
    // yet seen. The field alone has no start sequence (the level start tests cover it): its
    // clock is started as the sequence's end starts it.
    game::CTutorialManager* MillWithItsTipToCome() {
        Mill({kMillEggId}, 2, 1);
        House(1, 1, 1);
        game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
        tutorial->GetStep("mill")->SetDone(true);
        view->StartLevelClock(view->GetLevelTimer()->m_Time + 1);
        RunUntil([&] { return view->GetElapsedSeconds() > 1; }, 5000);
        tutorial->GetStep("mill")->SetDone(false);
        return tutorial;
    }
    // Opens the level with the depot in place and a house of the kind 0 on the glade.
    game::CHouse& House(int glade, int level, int maxLevel, bool land = true) {
        Open();
        sceneProduct = view->GetScene()->FindObject(qe::CScene::Id("product"));
        Done({"houseplace", "production", "upgrade_button", "product", "depot1", "depot2"});
        view->GetDepot()->Init(window.Get(), 1, 1);
        game::CHouse* house = game::CHouse::Create(view->GetScene(), window.Get(), 0, glade, level, maxLevel);
        EXPECT_NE(house, nullptr);
        Step(16);  // the house joins the scene
        if (land) {
            house->StartDrop();
            Run(1000);
        }
        return *house;
    }
    int Money() const { return view->GetLevelData()->GetMoney(); }
    void SetMoney(int money) { view->GetLevelData()->AddMoney(money - Money()); }
    // The scene's products of a kind (visible or not), in scene order.
    // Queued inserts join first (a frame of no time); the scene's own "product" is not one.
    std::vector<game::CProduct*> Products(int kind) {
        Step(0);
        std::vector<game::CProduct*> out;
        for (qe::CSceneObject* object : view->GetScene()->GetLiveObjects())
            if (auto* product = dynamic_cast<game::CProduct*>(object);
                product && product != sceneProduct && product->GetKind() == kind)
                out.push_back(product);
        return out;
    }
    int Shown(const std::vector<game::CProduct*>& products) const {
        return static_cast<int>(std::count_if(products.begin(), products.end(), [](const game::CProduct* p) {
            return !p->HasAnyFlag(qe::CSceneObject::FlagHidden);
        }));
    }
    bool Traced(const std::string& text) const {
        return std::any_of(traces.begin(), traces.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    // Runs frames until `done`, at most `limit` ms; the time it took.
    int RunUntil(const std::function<bool()>& done, int limit) {
        int t = 0;
        while (!done() && t < limit) {
            Step(8);
            t += 8;
        }
        return t;
    }

    mwk::core::CSettingsGroupPtr savedRoot;
    std::vector<std::string> traces;
    const qe::CSceneObject* sceneProduct = nullptr;  // the scene's own, not a field product
};

TEST_F(HouseTest, AHouseAboveItsMaximumIsBuiltAtTheMaximumAndKindsOutsideTheTableAreSkipped) {
    Mill({kMillEggId}, 2, 1);
    game::CHouse& house = House(2, 3, 2);
    EXPECT_TRUE(Traced("CHouse::LoadConfig _level > _maxLevel"));
    EXPECT_EQ(house.GetLevel(), 2);
    EXPECT_EQ(house.GetMaxLevel(), 2);
    ASSERT_NE(house.GetPicture(), nullptr);
    EXPECT_EQ(house.GetPicture()->GetId(), qe::CScene::Id("level_02"));
    EXPECT_EQ(house.GetState(), game::CHouse::kStateIdle);
    EXPECT_TRUE(house.IsLanded());
    const auto& glade = game::CGameConstants::GetInstance().GetHouseConfig(0).glades[1];
    EXPECT_EQ(house.GetPosition().X, static_cast<float>(glade.x));
    EXPECT_EQ(house.GetPosition().Y, static_cast<float>(glade.y));
    EXPECT_EQ(house.GetPicture()->GetFlip() & qe::CImageObject::FlipHorizontal, qe::CImageObject::FlipHorizontal)
            << "glades 1 to 3 mirror the look";
    EXPECT_EQ(house.GetUpgradePrice(), 0) << "at the top";

    traces.clear();
    EXPECT_EQ(game::CHouse::Create(view->GetScene(), window.Get(), 12, 1, 1, 1), nullptr);
    EXPECT_EQ(game::CHouse::Create(view->GetScene(), window.Get(), 0, 7, 1, 1), nullptr);
    EXPECT_TRUE(Traced("house type 12 skipped"));
    EXPECT_TRUE(Traced("glade 7 skipped"));
}

TEST_F(HouseTest, AnEmptyPlaceShowsItsPlateAndBuyingPaysCountsTheUpgradeAndDropsTheHouseIn) {
    Mill({kMillEggId}, 2, 1, 3);
    dicts["missions"][0]["goals"].append(Json::Value(Json::objectValue));
    dicts["missions"][0]["goals"][dicts["missions"][0]["goals"].size() - 1]["type"] = game::CLevelGoal::kUpgrades;
    dicts["missions"][0]["goals"][dicts["missions"][0]["goals"].size() - 1]["val"] = 5;
    // The level window's button of glade 1, as the shipped layout has it.
    auto* button = new game::CUpgradeWidgetRight();
    button->SetName("upgrade_house_button_1");
    button->AddChild(mwk::gui::CWidgetRef(new mwk::gui::CLabelWidget(nullptr, L"", "cost_upgrade")));
    window->AddChild(mwk::gui::CWidgetRef(button));
    const auto buttonShown = [&] { return !(button->GetFlags() & (mwk::gui::WF_HIDDEN | mwk::gui::WF_DISABLED)); };
    game::CHouse& house = House(1, 0, 0, false);
    EXPECT_EQ(house.GetMaxLevel(), 1) << "the base level can always be built";
    EXPECT_EQ(house.GetUpgradeButton(), button);
    EXPECT_EQ(button->GetUpgrade(), &house);
    EXPECT_FALSE(buttonShown()) << "until the plate has landed";
    EXPECT_EQ(house.GetState(), game::CHouse::kStateEmpty);
    game::CUpgradeButton* plate = house.GetBuildPlate();
    ASSERT_NE(plate, nullptr);
    const auto& place = game::CGameConstants::GetInstance().house_places[0];
    EXPECT_EQ(plate->GetPosition().X, place.x);
    EXPECT_EQ(plate->GetPosition().Y, place.y);
    EXPECT_TRUE(plate->IsFlipped()) << "glades below 4";
    EXPECT_EQ(plate->GetLabel().GetText(), L"3") << "the price of level 1";
    EXPECT_EQ(plate->GetMode(), 1);
    EXPECT_TRUE(plate->HasAnyFlag(qe::CSceneObject::FlagHidden)) << "it falls in first";

    house.StartDrop();
    Run(1000);
    EXPECT_FALSE(plate->HasAnyFlag(qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagNoTap));
    EXPECT_EQ(plate->GetPosition().Y, place.y) << "landed on its place";
    EXPECT_EQ(sounds.plays("house_board_landing"), 1);
    EXPECT_EQ(view->GetShownStartingObjects(), 1);
    EXPECT_TRUE(buttonShown());
    EXPECT_EQ(LabelText("cost_upgrade"), L"3");

    SetMoney(2);
    EXPECT_TRUE(plate->OnTap({0, 0}));
    EXPECT_EQ(house.GetLevel(), 0) << "two coins do not buy it";
    SetMoney(10);
    EXPECT_TRUE(plate->OnTap({0, 0}));
    EXPECT_EQ(sounds.plays("action_upgrade"), 2);
    EXPECT_EQ(Money(), 7);
    EXPECT_EQ(house.GetLevel(), 1);
    EXPECT_EQ(view->GetLevelData()->GetGoalDisplayValue(game::CLevelGoal::kUpgrades), 1);
    EXPECT_EQ(house.GetBuildPlate(), nullptr);
    EXPECT_EQ(house.GetState(), game::CHouse::kStateFalling);
    EXPECT_FALSE(buttonShown()) << "level 1 is the top here";
    Run(1000);
    EXPECT_EQ(house.GetState(), game::CHouse::kStateIdle);
    EXPECT_EQ(sounds.plays("house_landing"), 1);
    EXPECT_EQ(view->GetShownStartingObjects(), 2);
    EXPECT_FALSE(house.GetPicture()->HasAnyFlag(qe::CSceneObject::FlagHidden | qe::CSceneObject::FlagNoTap));

    // A plate on glade 5 is not mirrored.
    game::CHouse* other = game::CHouse::Create(view->GetScene(), window.Get(), 0, 5, 0, 1);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->GetBuildPlate()->IsFlipped());
}

TEST_F(HouseTest, TheBatchIsWhatTheScarcestInputAllowsAndTheInputsFlyInOnTheLevelClock) {
    Mill({kMillEggId}, 4, 5);
    game::CHouse& house = House(1, 1, 1);
    ASSERT_EQ(view->GetDepot()->AddProduct(kMillEgg, 3), 3);
    EXPECT_TRUE(house.OnTap({0, 0}));
    EXPECT_EQ(sounds.plays("house_click"), 1);
    EXPECT_EQ(house.GetBatch(), 3);
    EXPECT_EQ(view->GetDepot()->CountOf(kMillEgg), 0) << "three eggs taken";
    EXPECT_EQ(house.GetState(), game::CHouse::kStateTakingInputs);
    EXPECT_FALSE(house.OnTap({0, 0})) << "one batch at a time";

    // The eggs leave the depot 180, 240 and 300 ms after the tap and fly for 750 ms; with
    // one input production starts 750 ms after the tap (each within a frame or two).
    const std::vector<game::CProduct*> eggs = Products(kMillEgg);
    ASSERT_EQ(eggs.size(), 3u);
    const int first = RunUntil([&] { return Shown(eggs) >= 1; }, 1000);
    const int second = first + RunUntil([&] { return Shown(eggs) >= 2; }, 1000);
    const int third = second + RunUntil([&] { return Shown(eggs) >= 3; }, 1000);
    EXPECT_GE(first, 180);
    EXPECT_LE(first, 180 + 40);
    EXPECT_NEAR(second - first, 60, 16);
    EXPECT_NEAR(third - second, 60, 16);
    const int producing = third + RunUntil([&] { return house.GetState() == game::CHouse::kStateProducing; }, 1000);
    EXPECT_GE(producing, 750);
    EXPECT_LE(producing, 750 + 40);
    EXPECT_FALSE(house.GetProgressBar()->HasAnyFlag(qe::CSceneObject::FlagHidden));
    const std::int32_t total = house.GetProductTime();
    EXPECT_EQ(total, 4000 * view->GetLevelData()->GetTimeFactor() / 100);
    EXPECT_EQ(house.GetProgressBar()->GetMaximum(), static_cast<std::uint32_t>(total));
    Run(total / 2);
    EXPECT_NEAR(static_cast<double>(house.GetProgress()), total / 2.0, 40.0);
    EXPECT_EQ(house.GetProgressBar()->GetValue(), static_cast<std::uint32_t>(house.GetProgress()));
    EXPECT_EQ(Products(kMillEgg).size(), 0u) << "the eggs have arrived and left the scene";
    const int finished = RunUntil([&] { return house.GetState() == game::CHouse::kStateIdle; }, total);
    EXPECT_NEAR(finished, total / 2.0, 40.0);
    EXPECT_TRUE(house.GetProgressBar()->HasAnyFlag(qe::CSceneObject::FlagHidden));
    EXPECT_EQ(Products(MillMade()).size(), 3u) << "three units of the mill's product thrown";
    Run(700);
    EXPECT_EQ(view->GetGroundProducts().size(), 3u) << "on the ground after 600 ms";
}

TEST_F(HouseTest, TwoInputsFlySideBySideAndProductionWaitsForTheLongerFlight) {
    Mill({kMillEggId, 2}, 2, 4);
    game::CHouse& house = House(1, 1, 1);
    ASSERT_EQ(view->GetDepot()->AddProduct(kMillEgg, 2), 2);
    ASSERT_EQ(view->GetDepot()->AddProduct(1, 5), 5);
    ASSERT_TRUE(house.OnTap({0, 0}));
    EXPECT_EQ(house.GetBatch(), 2) << "the eggs are scarcer";
    EXPECT_EQ(view->GetDepot()->CountOf(kMillEgg), 0);
    EXPECT_EQ(view->GetDepot()->CountOf(1), 3);
    // Eggs start left of the depot, milk at it: x + (i - 2 / 2) * 40.
    const float depotX = view->GetDepot()->GetPosition().X;
    for (game::CProduct* egg : Products(kMillEgg)) EXPECT_EQ(egg->GetPosition().X, depotX - 40.0f);
    for (game::CProduct* milk : Products(1)) EXPECT_EQ(milk->GetPosition().X, depotX);
    EXPECT_EQ(Products(1).size(), 2u);
    // (2 - 1) x (2 + 120) + 750 ms.
    const int producing = RunUntil([&] { return house.GetState() == game::CHouse::kStateProducing; }, 2000);
    EXPECT_GE(producing, 872);
    EXPECT_LE(producing, 872 + 40);
}

TEST_F(HouseTest, AnUpgradeWhileTheInputsFlyInKeepsTheBatchAndTheNextCycleTakesTheNewTime) {
    Mill({kMillEggId}, 2, 5);
    dicts["shops"]["productions"][0]["levels"][1]["product_time"] = 1;
    game::CHouse& house = House(1, 1, 2);
    ASSERT_EQ(view->GetDepot()->AddProduct(kMillEgg, 4), 4);
    ASSERT_TRUE(house.OnTap({0, 0}));
    ASSERT_EQ(house.GetBatch(), 4);
    SetMoney(20);
    ASSERT_TRUE(house.TryUpgrade());
    EXPECT_EQ(house.GetLevel(), 2);
    EXPECT_EQ(house.GetState(), game::CHouse::kStateTakingInputs);
    EXPECT_FALSE(house.GetPicture()->HasAnyFlag(qe::CSceneObject::FlagHidden)) << "the new look shows";
    ASSERT_EQ(view->GetDepot()->AddProduct(kMillEgg, 4), 4);
    EXPECT_FALSE(house.OnTap({0, 0})) << "no second batch";
    EXPECT_EQ(view->GetDepot()->CountOf(kMillEgg), 4);
    EXPECT_LT(RunUntil([&] { return house.GetState() == game::CHouse::kStateProducing; }, 2000), 2000);
    EXPECT_EQ(house.GetProductTime(), 1000 * view->GetLevelData()->GetTimeFactor() / 100) << "the new level's time";
    EXPECT_LT(RunUntil([&] { return house.GetState() == game::CHouse::kStateIdle; }, 3000), 3000)
            << "progress " << house.GetProgress();
    EXPECT_EQ(Products(MillMade()).size(), 4u) << "the whole first batch comes out";
}

TEST_F(HouseTest, TheEmptyPlaceAsksToBeBuiltUntilItIs) {
    Mill({kMillEggId}, 2, 1, 3);
    game::CHouse& house = House(1, 0, 1, false);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    tutorial->GetStep("houseplace")->SetDone(false);
    Step(16);
    EXPECT_FALSE(tutorial->IsTipShown("houseplace")) << "not while the plate falls in";
    house.StartDrop();
    Run(1000);
    EXPECT_TRUE(tutorial->IsTipShown("houseplace"));
    SetMoney(10);
    ASSERT_TRUE(house.GetBuildPlate()->OnTap({0, 0}));
    EXPECT_TRUE(tutorial->GetStep("houseplace")->IsDone()) << "buying completes it";
    EXPECT_FALSE(tutorial->HasShownTip());
}

TEST_F(HouseTest, AMissingInputPopsUpAtTheHouseAndNothingIsTaken) {
    Mill({kMillEggId, 2}, 2, 2);
    game::CHouse& house = House(1, 1, 1);
    ASSERT_EQ(view->GetDepot()->AddProduct(1, 4), 4);  // milk, no eggs
    EXPECT_FALSE(house.OnTap({0, 0}));
    EXPECT_EQ(view->GetDepot()->CountOf(1), 4) << "the milk stays";
    EXPECT_EQ(house.GetState(), game::CHouse::kStateIdle);
    const std::vector<game::CProduct*> popped = Products(kMillEgg);
    ASSERT_EQ(popped.size(), 1u);
    EXPECT_TRUE(popped[0]->HasAnyFlag(qe::CSceneObject::FlagNoTap));
    // The first of two inputs pops up 50 left of and 50 above the house.
    EXPECT_EQ(popped[0]->GetPosition().X, house.GetPosition().X - 50.0f);
    EXPECT_EQ(popped[0]->GetPosition().Y, house.GetPosition().Y - 50.0f);
    Run(100);
    ASSERT_NE(popped[0]->GetPicture(), nullptr);
    EXPECT_GT(popped[0]->GetPicture()->GetSize().X, 40.0f) << "growing";
    Run(200);
    EXPECT_EQ(Products(kMillEgg).size(), 0u) << "gone after 200 ms";
    EXPECT_TRUE(Products(1).empty());
}

TEST_F(HouseTest, AMissingAirplaneProductShowsTheAirplaneTipUntilItsStepIsDone) {
    Mill({13}, 2, 1);  // product kind 12 comes by airplane
    game::CHouse& house = House(1, 1, 1);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    tutorial->GetStep("airplane_buy_sause_out")->SetDone(false);
    EXPECT_FALSE(house.OnTap({0, 0}));
    EXPECT_TRUE(tutorial->IsTipShown("airplane_buy_sause_out"));
    tutorial->GetShownTip()->Hide();
    tutorial->GetStep("airplane_buy_sause_out")->SetDone(true);
    EXPECT_FALSE(house.OnTap({0, 0}));
    EXPECT_FALSE(tutorial->HasShownTip()) << "the airplane's arrow instead";
}

TEST_F(HouseTest, ProductsAreThrownByTheFormulaWithTheScriptedDraws) {
    Mill({kMillEggId}, 1, 2);
    game::CHouse& house = House(4, 1, 1);
    ASSERT_EQ(view->GetDepot()->AddProduct(kMillEgg, 2), 2);
    ASSERT_TRUE(house.OnTap({0, 0}));
    Run(800);
    ASSERT_EQ(house.GetState(), game::CHouse::kStateProducing);
    const game::CGameConstants& c = game::CGameConstants::GetInstance();
    const mwk::misc::CPoint2f h = house.GetPosition();
    std::int32_t width = 0, height = 0;
    view->GetScene()->GetSize(width, height);
    // Draws: e = from + 7 for both units, r = low + 11, then low + 3.
    const int e = c.product_dist_range.from + 7;
    const float dx = width / 2.0f - h.X, dy = e + height / 2.0f - h.Y;
    const float length = std::abs(dx) + std::abs(dy);
    const int low = static_cast<int>(c.product_dist_koeff.from * length);
    mwk::core::CRandom::GetInstance().Script({7, 11, 7, 3});
    house.FinishNow();
    Step(16);
    EXPECT_EQ(house.GetState(), game::CHouse::kStateIdle) << "the battery ends the cycle at the next update";
    Run(700);
    const std::vector<game::CProduct*> made = Products(MillMade());
    ASSERT_EQ(made.size(), 2u);
    const float half = house.GetPicture()->GetSize().X / 2.0f;
    for (int i = 0; i < 2; ++i) {
        const int r = low + (i == 0 ? 11 : 3);
        const float distance = static_cast<float>(15 * i + static_cast<int>(half + static_cast<float>(r)));
        EXPECT_NEAR(made[static_cast<std::size_t>(i)]->GetPosition().X, h.X + distance * dx / length, 0.5f) << i;
        EXPECT_NEAR(made[static_cast<std::size_t>(i)]->GetPosition().Y, h.Y + distance * dy / length, 0.5f) << i;
    }
}

TEST_F(HouseTest, TheProductionClockStandsStillWhileATipIsOnScreen) {
    Mill({kMillEggId}, 2, 1);
    game::CHouse& house = House(1, 1, 1);
    ASSERT_EQ(view->GetDepot()->AddProduct(kMillEgg, 1), 1);
    ASSERT_TRUE(house.OnTap({0, 0}));
    Run(800);
    ASSERT_EQ(house.GetState(), game::CHouse::kStateProducing);
    Run(500);
    const std::int32_t before = house.GetProgress();
    EXPECT_GT(before, 400);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    tutorial->GetStep("well_empty")->SetDone(false);
    ASSERT_TRUE(game::CTutorialTip::Create("well_empty")->ShowWindow(window.Get(), 10, 10, true, false));
    Run(1000);
    EXPECT_EQ(house.GetProgress(), before);
    tutorial->GetShownTip()->Hide();
    Run(320);
    EXPECT_NEAR(static_cast<double>(house.GetProgress()), before + 320.0, 40.0) << "the tip's time is not made up";
}

// Two tips that each show themselves every frame (two houses' first tips in level (3, 1))
// pushed each other aside for good: a house's tip waits until no other tip is on screen.
TEST_F(HouseTest, AHousesTipWaitsWhileAnotherTipIsOnScreen) {
    game::CTutorialManager* tutorial = MillWithItsTipToCome();
    ASSERT_GT(view->GetElapsedSeconds(), 1);
    tutorial->GetStep("well_empty")->SetDone(false);
    const game::CTutorialTip::Handle well = game::CTutorialTip::Create("well_empty");
    ASSERT_TRUE(well->ShowWindow(window.Get(), 10, 10, true, false));
    game::CTutorialTipView* shown = well->GetTipView();
    Run(500);
    EXPECT_TRUE(tutorial->IsTipShown("well_empty"));
    EXPECT_EQ(well->GetTipView(), shown) << "the other tip stays as it was";
    well->Hide();
    Run(100);
    EXPECT_TRUE(tutorial->IsTipShown("mill")) << "the house's tip once the screen is free";
}

// A house asks for its tip every frame; while a window other than a tip stands over the level
// the tip has no parent, and the log says so once for each such wait, not once a frame.
TEST_F(HouseTest, AHousesTipUnderAWindowLogsItsWaitOnce) {
    game::CTutorialManager* tutorial = MillWithItsTipToCome();
    ASSERT_GT(view->GetElapsedSeconds(), 1);

    const std::string waits = "tip 'mill' has no parent window";
    mwk_test::LogCapture log;
    game::CWindowRef over(new game::CWindow());
    window->ShowChildWindow(mwk::gui::CBaseWindowRef(over.Get()));
    Run(1600);
    EXPECT_FALSE(tutorial->HasShownTip());
    EXPECT_EQ(log.count(waits), 1u) << "a hundred frames under the window";
    window->CloseChildWindow();
    Run(100);
    ASSERT_TRUE(tutorial->IsTipShown("mill")) << "the tip takes its window once it is free";
    EXPECT_EQ(log.count(waits), 1u);

    // A window that comes up over the tip puts it aside: a new wait, told once again.
    window->ShowChildWindow(mwk::gui::CBaseWindowRef(over.Get()));
    Run(1600);
    EXPECT_FALSE(tutorial->HasShownTip());
    EXPECT_EQ(log.count(waits), 2u);
    window->CloseChildWindow();
}

TEST_F(HouseTest, ThePlateShowsItsTargetsPriceAndTakesTapsByItsModeUnlessDisabled) {
    Mill({kMillEggId}, 2, 1, 3, 4);
    game::CHouse& house = House(1, 1, 2);
    game::CUpgradeButton* plate = game::CUpgradeButton::Create(view->GetScene(), &house, "product_icon_milk");
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->GetLabel().GetText(), L"4");
    plate->SetMode(0);
    SetMoney(10);
    EXPECT_TRUE(plate->OnTap({0, 0}));
    EXPECT_EQ(sounds.plays("action_upgrade"), 1);
    EXPECT_EQ(house.GetLevel(), 1) << "mode 0 only sounds";
    plate->SetDisabled(true);
    plate->SetMode(2);
    EXPECT_FALSE(plate->OnTap({0, 0}));
    EXPECT_EQ(sounds.plays("action_upgrade"), 1);
    plate->SetDisabled(false);
    EXPECT_TRUE(plate->OnTap({0, 0}));
    EXPECT_EQ(house.GetLevel(), 2);
    EXPECT_EQ(Money(), 6);
    plate->Init("upgrade_plate", &house, "product_icon_milk");
    EXPECT_EQ(plate->GetLabel().GetText(), L"0") << "the target is at its top level";
    EXPECT_TRUE(plate->OnTap({0, 0}));
    EXPECT_EQ(house.GetLevel(), 2) << "nothing is bought past the top";
    EXPECT_EQ(Money(), 6);
    // The label's layout comes from the config: centred both ways over the plate image.
    EXPECT_EQ(plate->GetLabel().GetJustification(),
              game::CSceneButtonLabel::kCenterX | game::CSceneButtonLabel::kCenterY);
    EXPECT_EQ(plate->GetLabel().GetBox().X, 200.0f);
    // Flipped, the icon takes the flipped rectangle's x only.
    plate->SetFlipped(true);
    const auto& layout = game::CGameConstants::GetInstance().GetUpgradePlateLayout();
    const mwk::misc::CRectF rect = plate->GetIconRect();
    EXPECT_EQ(rect.x, plate->GetPosition().X + layout.product_icon_flip.x);
    EXPECT_EQ(rect.y, plate->GetPosition().Y + layout.product_icon.y);
    EXPECT_EQ(plate->GetImage()->GetFlip() & qe::CImageObject::FlipHorizontal, qe::CImageObject::FlipHorizontal);
    plate->SetFlipped(false);
    EXPECT_EQ(plate->GetImage()->GetFlip() & qe::CImageObject::FlipHorizontal, 0);
}

// The label's justification words and its layout.
TEST(SceneButtonLabel, JustificationWordsGiveTheFlagsAndCentredTextCountsTheOffsetTwice) {
    struct Case {
        const char* words;
        std::uint32_t flags;
    };
    using L = game::CSceneButtonLabel;
    for (const Case& c : {Case{"center_x bottom", L::kCenterX | L::kBottom}, Case{"", L::kLeft | L::kTop},
                          Case{"right center_y", L::kRight | L::kCenterY}, Case{"bottom right", L::kRight | L::kBottom},
                          Case{"center_x right", L::kCenterX | L::kTop}}) {
        mwk::core::CSettingsGroupPtr node = mwk::core::CSettingsGroup::Create();
        node->SetValue("justification", c.words);
        L label;
        label.Load(*node);
        EXPECT_EQ(label.GetJustification(), c.flags) << c.words;
    }
    const auto node = [](const char* scale, const char* words) {
        mwk::core::CSettingsGroupPtr n = mwk::core::CSettingsGroup::Create();
        n->SetValue("x", "10");
        n->SetValue("y", "4");
        n->SetValue("width", "100");
        n->SetValue("height", "30");
        n->SetValue("scale", scale);
        n->SetValue("justification", words);
        return n;
    };
    L label;
    label.Load(*node("oops", "center_x bottom"));
    EXPECT_EQ(label.GetScale(), 0.0f) << "not a number";
    label.Load(*node("1", "center_x bottom"));
    label.Layout(40, 12);
    // Centred: draw x = (100 - 40) / 2 + 10 = 40; drawn at draw x + x = 50 from the corner.
    EXPECT_EQ(label.GetDrawPosition().X, 40.0f);
    EXPECT_EQ(label.GetDrawPosition().X + label.GetOffset().X, 50.0f);
    EXPECT_EQ(label.GetDrawPosition().Y, 4.0f + 30.0f - 12.0f);
    // Left and top keep what was there.
    label.Load(*node("1", ""));
    label.Layout(40, 12);
    EXPECT_EQ(label.GetDrawPosition().X, 40.0f);
    // A scale of 2 doubles the measured text.
    label.Load(*node("2", "right"));
    label.Layout(20, 12);
    EXPECT_EQ(label.GetTextSize().X, 40.0f);
    EXPECT_EQ(label.GetDrawPosition().X, 10.0f + 100.0f - 40.0f);
}

}  // namespace
