// The upgrade buttons of the level window: loaded from the shipped "ingame_level_windows"
// templates (and without them), the price in white or red against the level money, presses
// heard by the audio manager, and the action-sound table; the product items and the
// upgrade prices on the local game server's dictionaries.
#include "src/game/level/airplane.h"
#include "src/game/level/car.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/productitem.h"
#include "src/game/level/upgrade.h"
#include "src/game/level/upgradewidget.h"
#include "src/game/server/networkclient.h"
#include "src/game/server/networkprofile.h"

#include "engine/core/log.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/gui/widgetfactory.h"
#include "engine/res/guifactory.h"
#include "engine/res/resourcemanager.h"
#include "engine_log_capture.h"
#include "gui_test_kit.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

using mwk::misc::CColor;

// A building that counts what the button asks of it and pays nothing.
struct UpgradeBuilding : game::CUpgrade {
    // The price is a plain field read back by GetUpgradePrice(), so a test can change it between
    // two updates and see whether the widget notices.
    int price = 0, tries = 0;
    // Refusing every time lets a test tell the attempt apart from its success: tries rises
    // although nothing is upgraded.
    bool TryUpgrade() override {
        ++tries;
        return false;
    }
    void Upgrade() override {}
    // Level 1 of 2 with a freely set price keeps this building below its maximum, so only the
    // money decides how the price is shown.
    int GetUpgradePrice() const override { return price; }
    int GetLevel() const override { return 1; }
    int GetMaxLevel() const override { return 2; }
};

// Records the events a parent receives.
struct EventParent : mwk::gui::CWidget {
    std::vector<std::string> events;
    // Names are kept in arrival order with repeats, so a comparison with a vector checks both how
    // many events came up and their sequence.
    int OnEvent(const char* name, mwk::gui::CBaseWidget*) override {
        events.emplace_back(name);
        return 0;
    }
};

// A missing or malformed file fails the running test with the parser's message but does not stop
// it, because EXPECT is not fatal; the caller still gets a value back.
Json::Value ShopDictsJson(const std::filesystem::path& path) {
    std::ifstream in(path);
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errs)) << errs;
    return v;
}

std::filesystem::path UpgradeSourceDir() { return std::filesystem::absolute(mwk_test::sourceDir()); }

class UpgradeWidgetTest : public ::testing::Test {
protected:
    // The resource manager is created before the GUI factory and TearDown destroys them in
    // reverse. Widget types are registered here so that they are known before a test loads a
    // layout.
    void SetUp() override {
        mwk::res::CResourceManager::CreateInstance();
        factory = mwk::res::CGuiFactory::CreateInstance();
        mwk::gui::RegisterWidgetTypes();
        sounds.add("action_upgrade");
        game::CLevelData::SetCurrent(&level);
    }
    // The current level is cleared first because it points at the fixture's own member, which is
    // destroyed after TearDown returns.
    void TearDown() override {
        game::CLevelData::SetCurrent(nullptr);
        mwk::res::CGuiFactory::DestroyInstance();
        mwk::res::CResourceManager::DestroyInstance();
    }
    // Call this before loading a widget that needs its template. It returns void because the fatal
    // ASSERT macros can only be used in such functions.
    void Ship() {
        const std::string layouts = mwk_test::readFile(UpgradeSourceDir() / "content/assets/ui.col/ingame_level_windows.gui");
        const std::string templates = mwk_test::readFile(UpgradeSourceDir() / "content/assets/ui.col/templates.gui");
        ASSERT_FALSE(layouts.empty());
        ASSERT_EQ(gui_test::AddGuiAsset(*factory, "ingame_level_windows", layouts, templates), mwk::res::kResultOk);
    }
    // Gives null when the label is absent, so callers test the result before using it. The cast is
    // unchecked; a test that needs a real label adds its own dynamic_cast.
    mwk::gui::CWidget* Cost(game::CUpgradeWidget& widget) {
        return static_cast<mwk::gui::CWidget*>(widget.FindChild(std::string_view("cost_upgrade"), true).Get());
    }

    // Not owned through this pointer: TearDown destroys the instance.
    mwk::res::CGuiFactory* factory = nullptr;
    gui_test::SoundRecorder sounds;
    game::CLevelData level{1, 1};  // no profile: money 0 until the test adds some
};

TEST_F(UpgradeWidgetTest, TheShippedTemplatesGiveThePriceLabelAndTheLayoutKeysApplyOverThem) {
    Ship();
    // The handles keep both widgets alive for the whole loop, and each is paired with the template
    // name it must report.
    const struct {
        mwk::misc::CRefHandle<game::CUpgradeWidget> widget;
        const char* templateName;
    } cases[] = {{mwk::misc::CRefHandle<game::CUpgradeWidget>(new game::CUpgradeWidgetLeft()), "game_upgrade_left"},
                 {mwk::misc::CRefHandle<game::CUpgradeWidget>(new game::CUpgradeWidgetRight()),
                  "game_house_upgrade_right"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.widget->GetTemplateName(), c.templateName);
        // The same element is loaded into the left and the right widget, so its tag does not pick
        // the template. Its id and width are the values expected to win over the template's.
        c.widget->Load(gui_test::Element(R"(<game_upgrade_left_button_widget id="upgrade_well_button" width="321"/>)"),
                       mwk::core::CSettingsGroupPtr());
        // A dynamic_cast of null is null, so this one check covers a missing child as well as a
        // child of another type.
        EXPECT_NE(dynamic_cast<mwk::gui::CLabelWidget*>(Cost(*c.widget)), nullptr) << c.templateName;
        // The price is in the level money: its coin stands beside the price, inside the button.
        const mwk::gui::CBaseWidget* coin = c.widget->FindChild(std::string_view("cost_currency"), true).Get();
        ASSERT_NE(dynamic_cast<const mwk::gui::CImageWidget*>(coin), nullptr) << c.templateName;
        const mwk::gui::CBaseWidget* cost = Cost(*c.widget);
        // Both items are reduced to horizontal spans, left edge to left edge plus width. Spans
        // that only touch pass: a coin over 10 to 30 beside a price starting at 30 is no overlap.
        const float coinLeft = coin->GetPos().X, coinRight = coinLeft + coin->GetSize().width;
        const float costLeft = cost->GetPos().X, costRight = costLeft + cost->GetSize().width;
        EXPECT_TRUE(coinRight <= costLeft || coinLeft >= costRight) << c.templateName << ": the coin lies on the price";
        EXPECT_TRUE(coinLeft >= 0.0f && coinRight <= cost->GetParent()->GetSize().width) << c.templateName;
        EXPECT_EQ(c.widget->GetName().Str(), "upgrade_well_button");
        EXPECT_EQ(c.widget->GetSize().width, 321.0f) << "the layout's width over the template's";
    }
}

TEST_F(UpgradeWidgetTest, AMissingTemplateLoadsTheLayoutNodeAloneAndSaysSo) {
    // The asset itself exists but holds no templates, so the lookup fails on the template name and
    // not on the asset.
    ASSERT_EQ(gui_test::AddGuiAsset(*factory, "ingame_level_windows", "<?xml version=\"1.0\"?>\n<GUI/>"),
              mwk::res::kResultOk);
    // The capture has to exist before Load(), which is where the message is written.
    mwk_test::LogCapture log;
    mwk::misc::CRefHandle<game::CUpgradeWidget> widget(new game::CUpgradeWidgetLeft());
    // With no template to draw on, the width of 50 and the price label can only come from this
    // node.
    widget->Load(gui_test::Element(R"(<w id="b" width="50"><label_widget id="cost_upgrade"/></w>)"),
                 mwk::core::CSettingsGroupPtr());
    EXPECT_EQ(widget->GetSize().width, 50.0f);
    EXPECT_NE(Cost(*widget), nullptr);
    EXPECT_TRUE(log.contains("no template 'game_upgrade_left'")) << log.text();
}

TEST_F(UpgradeWidgetTest, ThePriceIsWhiteWhileTheMoneyCoversItAndRedWhenOneShort) {
    Ship();
    mwk::misc::CRefHandle<game::CUpgradeWidget> widget(new game::CUpgradeWidgetLeft());
    widget->Load(gui_test::Element(R"(<w id="b"/>)"), mwk::core::CSettingsGroupPtr());
    auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(Cost(*widget));
    ASSERT_NE(label, nullptr);
    UpgradeBuilding building;
    building.price = 40;
    // The building exists but has not been handed over yet, so this update must not show its price
    // of 40.
    widget->Update();
    EXPECT_EQ(label->GetText(), L"0") << "unbound: the label is left as loaded";
    // The text is checked straight after binding with no Update() between, so SetUpgrade() has to
    // refresh the label itself.
    widget->SetUpgrade(&building);
    EXPECT_EQ(label->GetText(), L"40");
    const CColor white(255, 255, 255, 255), red(255, 0, 0, 255);
    // The edge is inclusive: with a price of 40, money of 40 is still white and 39 is the first
    // red.
    const struct {
        int money;
        CColor color;
    } cases[] = {{40, white}, {41, white}, {39, red}, {0, red}};
    for (const auto& c : cases) {
        // AddMoney() takes a difference, so the current amount is subtracted to land on an exact
        // one: going from 41 to 39 adds -2.
        level.AddMoney(c.money - level.GetMoney());
        widget->Update();
        EXPECT_EQ(label->GetColor(), c.color) << c.money;
    }
    building.price = 100;  // the price is read again each frame
    // Money of 60 would cover the old price of 40 and turn the label white; red therefore proves
    // that the new price of 100 was used.
    level.AddMoney(60 - level.GetMoney());
    widget->Update();
    EXPECT_EQ(label->GetColor(), red);
}

TEST_F(UpgradeWidgetTest, APressPlaysTheUpgradeSoundAndAsksTheBuildingEvenWhenItRefuses) {
    Ship();
    mwk::misc::CRefHandle<EventParent> parent(new EventParent());
    mwk::misc::CRefHandle<game::CUpgradeWidget> widget(new game::CUpgradeWidgetLeft());
    widget->Load(gui_test::Element(R"(<w id="b"/>)"), mwk::core::CSettingsGroupPtr());
    parent->AddChild(mwk::gui::CWidgetRef(widget.Get()));
    widget->SetParent(parent.Get());
    auto* button = widget->FindChildWidget<mwk::gui::CWidget>("upgrade_button", true);
    ASSERT_NE(button, nullptr);

    // The event is handed straight to the widget with the inner button as its sender, so no mouse
    // input or layout position is involved.
    widget->OnEvent("pressed", button);
    EXPECT_EQ(parent->events, (std::vector<std::string>{"pressed"})) << "unbound: only passed up";
    EXPECT_EQ(sounds.plays("action_upgrade"), 0);

    UpgradeBuilding building;
    building.price = 5;
    widget->SetUpgrade(&building);
    widget->OnEvent("pressed", button);
    // Only "pressed" starts an attempt. "clicked" travels up to the parent but leaves both the
    // attempt count and the sound count at 1.
    widget->OnEvent("clicked", button);
    EXPECT_EQ(building.tries, 1);
    EXPECT_EQ(sounds.plays("action_upgrade"), 1) << "played though the building refused";
    EXPECT_EQ(parent->events, (std::vector<std::string>{"pressed", "pressed", "clicked"}));
}

// Entries are compared by position, so reordering the table fails here even if the same names
// remain.
TEST(UpgradeWidget, TheActionSoundsInTheirOrder) {
    const game::CUpgradeWidget::ActionSounds& sounds = game::CUpgradeWidget::GetActionSounds();
    const std::vector<std::string> expected = {"helicopter_flyin", "car_came",         "house_click",
                                               "house_landing",    "house_board_landing", "pet_landing",
                                               "action_well_fish", "fool_action",      "action_well_auto",
                                               "action_upgrade"};
    // Fatal on purpose: the loop below indexes both tables by the expected size.
    ASSERT_EQ(sounds.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(sounds[i], expected[i]) << i;
    EXPECT_EQ(&game::CUpgradeWidget::GetActionSounds(), &sounds) << "one table for the process";
}

// The local game server's dictionaries, read by the profile's real parser.
class ShopValuesTest : public ::testing::Test {
protected:
    // The dictionaries are only read here, not parsed, so a test can edit prices in its own copy
    // before calling Parse().
    void SetUp() override { dicts = ShopDictsJson(UpgradeSourceDir() / "data/server/dicts.json"); }
    // The profile, the client and the constants are shared by the process; resetting them keeps
    // one test's edited prices out of the next.
    void TearDown() override {
        game::CNetworkProfile::Release();
        game::CNetworkClient::Shutdown();
        game::CGameConstants::ResetForTests();
    }
    void Parse() { ASSERT_TRUE(game::CNetworkProfile::GetInstance()->ParseDictionaries(dicts)); }
    Json::Value dicts;
};

TEST_F(ShopValuesTest, AProductItemTakesThePricesOfIdIndexPlusOneAndKeepsItsCount) {
    Parse();
    game::ProductItem none;
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_EQ(none.GetProductIndex(), -1);
    game::ProductItem item(7);
    // Indices count from 0 and ids from 1, so index 12 takes its prices and box capacity from the
    // product with id 13.
    item.SetProduct(12);
    EXPECT_EQ(item.GetProductIndex(), 12);
    EXPECT_EQ(item.GetCount(), 7) << "the count stays";
    EXPECT_EQ(item.GetBuyPrice(), 26) << "the product of id 13";
    EXPECT_EQ(item.GetSellPrice(), 13);
    EXPECT_EQ(item.GetBoxCapacity(), 5);
    item.SubtractCount(10);
    EXPECT_EQ(item.GetCount(), -3) << "no bounds";
    game::ProductItem wild(2);
    wild.SetProduct(29);
    EXPECT_EQ(wild.GetProductIndex(), -1) << "an index outside the table is no product";
    EXPECT_EQ(wild.GetBoxCapacity(), 0);

    std::set<int> special;
    // Collecting every index that answers yes catches a product wrongly marked special as well as
    // one that lost the mark.
    for (int i = 0; i < game::CGameConstants::kProducts; ++i) {
        game::ProductItem p;
        p.SetProduct(i);
        if (p.IsSpecialProduct()) special.insert(i);
    }
    EXPECT_EQ(special, (std::set<int>{11, 16, 21, 26}));
    // Both counts stay at their default of 0, so the ordering can only come from the products, 3
    // before 8.
    game::ProductItem a, b;
    a.SetProduct(3);
    b.SetProduct(8);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
}

TEST_F(ShopValuesTest, TheUpgradePriceIsThatOfTheNextLevelAndZeroAtTheTop) {
    // Levels are stored from 0, so entry 1 holds the price of reaching level 2 and entry 2 that of
    // level 3. The edit must come before Parse().
    dicts["shops"]["outbuildings"][1]["levels"][1]["price"] = 70;
    dicts["shops"]["outbuildings"][1]["levels"][2]["price"] = 90;
    Parse();
    const game::ShopItem* well = game::CUpgrade::FindOutbuilding(1);
    ASSERT_NE(well, nullptr);
    const struct {
        // From level 1 of 3 the price is entry 1, 70; from level 2 it is entry 2, 90. The top
        // level, level 0 and a level above the maximum give 0. So does 6 of 9, which shows that
        // being below the maximum does not guarantee a price.
        int level, max, price;
    } cases[] = {{1, 3, 70}, {2, 3, 90}, {3, 3, 0}, {0, 3, 0}, {4, 3, 0}, {6, 9, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(game::CUpgrade::ShopUpgradePrice(*well, c.level, c.max), c.price) << c.level << "/" << c.max;
    // An unknown id gives null, so callers have to check before using the entry.
    EXPECT_EQ(game::CUpgrade::FindOutbuilding(2), nullptr);
    EXPECT_NE(game::CUpgrade::FindTransport(1), nullptr);
}

// A car and an airplane in a state the test sets (their trips come with their own work).
template <class Vehicle>
struct StandingVehicle : Vehicle {
    StandingVehicle() : Vehicle(nullptr) {}
    // The base depends on the template parameter, so the member is found only through this->.
    void SetState(int state) { this->m_State = state; }
};

// The transport number is the position in the dictionary's transports list and must match the
// vehicle type. The dictionaries are edited in place and parsed here, so the caller must not parse
// them first.
template <class Vehicle>
void CheckVehicleUpgrade(Json::Value& dicts, int transport, const char* what) {
    dicts["shops"]["transports"][transport]["levels"][1]["price"] = 20;
    ASSERT_TRUE(game::CNetworkProfile::GetInstance()->ParseDictionaries(dicts));
    // Built after parsing, since the start money of 100 checked below depends on the dictionaries;
    // the widget fixture's level, made without a profile, starts at 0.
    game::CLevelData level(1, 1);
    game::CLevelData::SetCurrent(&level);
    ASSERT_EQ(level.GetMoney(), 100) << "the start money of (1, 1)";
    StandingVehicle<Vehicle> vehicle;
    vehicle.SetLevels(1, 2);
    EXPECT_EQ(vehicle.GetUpgradePrice(), 20) << what;
    // Any state other than home would do for being away. Both ways in are tried: Upgrade() must
    // leave the level alone, and TryUpgrade() must also refuse and take no money.
    vehicle.SetState(3);
    vehicle.Upgrade();
    EXPECT_EQ(vehicle.GetLevel(), 1) << what << " away: no upgrade";
    EXPECT_FALSE(vehicle.TryUpgrade()) << what;
    EXPECT_EQ(level.GetMoney(), 100) << what << " away: nothing paid";
    vehicle.SetState(Vehicle::kStateHome);
    // One success pays once and climbs once: 100 less 20 leaves 80, and level 1 becomes 2.
    EXPECT_TRUE(vehicle.TryUpgrade()) << what;
    EXPECT_EQ(vehicle.GetLevel(), 2) << what;
    EXPECT_EQ(level.GetMoney(), 80) << what;
    EXPECT_EQ(vehicle.GetUpgradePrice(), 0) << what << " at the top";
    // A price of 0 at the top does not mean a free upgrade; the attempt is refused.
    EXPECT_FALSE(vehicle.TryUpgrade()) << what;
    // The level is a local of this function, so the global pointer to it is cleared before it goes
    // out of scope.
    game::CLevelData::SetCurrent(nullptr);
}

TEST_F(ShopValuesTest, TheCarUpgradesOnlyAtHome) { CheckVehicleUpgrade<game::CCar>(dicts, 0, "car"); }

TEST_F(ShopValuesTest, TheAirplaneUpgradesOnlyAtHome) { CheckVehicleUpgrade<game::CAirplane>(dicts, 1, "airplane"); }

}  // namespace
