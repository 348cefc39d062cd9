// Where the coins of the field's payments fly, on the screen shapes players have (the field's
// scene and the screen's view differ most at 4:3): a person's press on the empty well and on a
// house's upgrade button in a mission level, and on the depot's, the well's and the car's upgrade
// buttons in the tournament level (where those start below their top level: in a mission level
// each stands at the level the player's shop gives it), sends the coins from the balance onto
// what was paid for; the money the car brings flies from the car; the automatic well's price
// circles over the field's middle; no building's upgrade button stands over another building. Judged on the drawn frame: a coin's flight ends (or starts)
// inside the box of pixels that the building changes on the screen.
#include "screen_world.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/airplane.h"
#include "src/game/level/car.h"
#include "src/game/level/depot.h"
#include "src/game/level/dropitem.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/house.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/shipmentdialog.h"
#include "src/game/level/upgradebutton.h"
#include "src/game/level/well.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/tournamentsession.h"

#include "qe/imageobject.h"
#include "qe/scene.h"

#include <d3d9/testing.h>
#include <json/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <string>
#include <vector>

namespace {

using mwk::misc::CPoint2f;

using level_test::Screen;

// 4:3, 5:4, 16:9 and 21:9.
const Screen kCoinScreens[] = {{1024, 768}, {1280, 1024}, {1366, 768}, {2560, 1080}};

// In view units (the GUI's design coordinates).
struct Box {
    float left = 0, top = 0, right = -1, bottom = -1;
    bool Empty() const { return right < left; }
    bool Contains(CPoint2f p) const { return p.X >= left && p.X <= right && p.Y >= top && p.Y <= bottom; }
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "(" << b.left << "," << b.top << " - " << b.right << "," << b.bottom << ")";
}

std::string Text(CPoint2f p) { return "(" + std::to_string(p.X) + "," + std::to_string(p.Y) + ")"; }

// One coin's flight in scene units: where it was first seen and where its flight ended (when
// it was seen at the end).
struct Flight {
    CPoint2f from, to;
    bool ended = false;
};

class CoinFlightTest : public level_test::OwnedLevelTest {
protected:
    // The level window over its owner, played in until the level's buildings have landed. The
    // world's player is past most of the tutorial; the tips that still come are closed.
    void Play(int mission, int level) {
        ASSERT_NO_FATAL_FAILURE(OpenLanded(mission, level));
        ASSERT_NE(view->GetWell(), nullptr);
        ASSERT_NE(view->GetDepot(), nullptr);
        ASSERT_NE(view->GetCar(), nullptr);
        ASSERT_TRUE(Settle()) << Size() << ": the tips keep coming";
    }

    // Frames of 16 ms; a tip that shows is closed as the player would.
    void Frames(int n) { level_test::FramesClosingTips(world, w, n); }

    // Frames until no tip has shown for half a second (the player closes those that come: the
    // depot's and the animals' tips of the shipped tutorial); false when they keep coming.
    bool Settle() {
        game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
        for (int i = 0, quiet = 0; i < 2000; ++i) {
            quiet = tutorial->HasShownTip() || w->GetChild() ? 0 : quiet + 1;
            if (quiet >= 30) return true;
            Frames(1);
        }
        return false;
    }
    CPoint2f ToView(CPoint2f scene) const { return view->GetViewTransform().SceneToView(scene); }
    // A person's press on a place of the field.
    bool PressField(CPoint2f scene, int holdMs = 150) { return level_test::HoldPressAt(world, ToView(scene), holdMs); }
    bool PressButton(const char* name, int holdMs = 180) {
        return level_test::HoldPress(world, w->FindChild(std::string_view(name), true).Get(), holdMs);
    }

    // Where the object is drawn on the screen: the box of the pixels that hiding it changes.
    Box DrawnBox(qe::CSceneObject* object) {
        Box box;
        if (!object) return box;
        const compat::d3d9::testing::Image shown = level_test::ReadBackGui(world);
        const std::uint16_t flags = object->GetFlags();
        object->SetFlags(static_cast<std::uint16_t>(flags | qe::CSceneObject::FlagHidden));
        const compat::d3d9::testing::Image without = level_test::ReadBackGui(world);
        object->SetFlags(flags);
        if (shown.pixels.empty() || shown.pixels.size() != without.pixels.size()) return box;
        int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
        for (std::uint32_t y = 0; y < shown.height; ++y)
            for (std::uint32_t x = 0; x < shown.width; ++x)
                if (shown.at(x, y) != without.at(x, y)) {
                    left = std::min(left, static_cast<int>(x));
                    right = std::max(right, static_cast<int>(x));
                    top = std::min(top, static_cast<int>(y));
                    bottom = std::max(bottom, static_cast<int>(y));
                }
        if (right < 0) return box;
        // Pixels to view units: the view is as wide as the screen's shape, 1536 high.
        const float sx = w->GetActualSize().width / static_cast<float>(shown.width);
        const float sy = w->GetActualSize().height / static_cast<float>(shown.height);
        return {left * sx, top * sy, (right + 1) * sx, (bottom + 1) * sy};
    }

    // Frames until no coin flies any more (at most `frames`): every coin's flight, in the order
    // the coins appeared.
    std::vector<Flight> WatchCoins(int frames = 120) {
        std::vector<Flight> flights;
        std::map<const game::CCoinObject*, std::size_t> flying;  // a live coin and its flight
        for (int i = 0; i < frames; ++i) {
            Frames(1);
            std::map<const game::CCoinObject*, std::size_t> seen;
            for (const qe::CSceneObject* object : view->GetScene()->GetLiveObjects()) {
                const auto* coin = dynamic_cast<const game::CCoinObject*>(object);
                if (!coin || coin->HasAnyFlag(qe::CSceneObject::FlagHidden)) continue;  // the prototype
                auto it = flying.find(coin);
                const std::size_t index = it != flying.end() ? it->second : flights.size();
                if (it == flying.end()) flights.push_back({coin->GetPosition(), coin->GetPosition(), false});
                // A finished flight has put the coin on its end point; the scene takes it next frame.
                if (!coin->GetFlight()) flights[index] = {flights[index].from, coin->GetPosition(), true};
                seen[coin] = index;
            }
            flying = std::move(seen);
            if (flying.empty() && !flights.empty()) break;
        }
        return flights;
    }
    // Ten coins whose flights end (or with `atStart`, start) inside `box` (view units).
    void ExpectCoinsIn(const std::vector<Flight>& flights, const Box& box, const std::string& what,
                       bool atStart = false) {
        EXPECT_EQ(flights.size(), 10u) << Size() << ", " << what;
        int off = 0;
        std::string first;
        for (const Flight& f : flights) {
            ASSERT_TRUE(f.ended) << Size() << ", " << what << ": a coin went without ending its flight";
            const CPoint2f at = ToView(atStart ? f.from : f.to);
            if (box.Contains(at)) continue;
            if (off++ == 0) first = Text(at);
        }
        EXPECT_EQ(off, 0) << Size() << ", " << what << ": " << off << " coins " << (atStart ? "start" : "end")
                          << " off the box " << box << " on the screen, the first at " << first;
    }
};

TEST_P(CoinFlightTest, FillingTheWellAndBuildingAHouseSendTheirCoinsOntoThem) {
    ASSERT_NO_FATAL_FAILURE(Play(1, 2));
    game::CWell& well = *view->GetWell();
    game::CLevelData& data = *view->GetLevelData();
    const Box wellBox = DrawnBox(well.GetWellImage());
    ASSERT_FALSE(wellBox.Empty()) << Size();

    // The player waters the grass until the well is empty, then presses the empty well.
    const CPoint2f grass[] = {{1300, 1000}, {2400, 1100}, {1500, 700}, {2300, 650}, {1350, 1150}, {2450, 800}};
    for (int i = 0; i < 12 && well.GetWater() > 0.0f; ++i) {
        ASSERT_TRUE(PressField(grass[i % std::size(grass)]));
        Frames(1);
    }
    ASSERT_EQ(well.GetWater(), 0.0f) << Size() << ": the grass presses did not empty the well";
    ASSERT_TRUE(WatchCoins(5).empty()) << Size() << ": watering costs nothing";
    int money = data.GetMoney();
    ASSERT_GE(money, well.GetFillPrice());
    ASSERT_TRUE(PressField(well.GetWellImage()->GetPosition()));
    ASSERT_EQ(data.GetMoney(), money - well.GetFillPrice()) << Size() << ": the press did not fill the well";
    ExpectCoinsIn(WatchCoins(), wellBox, "filling the well");

    // The house's empty place shows its plate, with the level window's button bought over it.
    ASSERT_EQ(view->GetHouses().size(), 1u);
    game::CHouse& house = *view->GetHouses()[0];
    ASSERT_EQ(house.GetState(), game::CHouse::kStateEmpty) << "a new player has not built it";
    const Box plateBox = DrawnBox(house.GetBuildPlate());
    ASSERT_FALSE(plateBox.Empty()) << Size();
    const std::string button = "upgrade_house_button_" + std::to_string(house.GetGlade());
    money = data.GetMoney();
    const int price = house.GetUpgradePrice();
    ASSERT_GT(price, 0);
    ASSERT_LE(price, money) << Size() << ": the start money does not buy the house";
    ASSERT_TRUE(PressButton(button.c_str()));
    ASSERT_EQ(house.GetLevel(), 1) << Size() << ": " << button << " bought nothing";
    EXPECT_EQ(data.GetMoney(), money - price) << Size();
    ExpectCoinsIn(WatchCoins(), plateBox, "building the house");
}

TEST_P(CoinFlightTest, TheUpgradeButtonsSendTheirCoinsOntoTheDepotTheWellAndTheCar) {
    ASSERT_NO_FATAL_FAILURE(Play(game::CLevelData::kTournamentMission, 1));
    game::CWell& well = *view->GetWell();
    game::CDepot& depot = *view->GetDepot();
    game::CCar& car = *view->GetCar();
    game::CLevelData& data = *view->GetLevelData();
    const struct {
        const char* button;
        game::CUpgrade* upgrade;
        Box box;
    } upgrades[] = {{"upgrade_depot_button", &depot, DrawnBox(depot.GetDepotImage())},
                    {"upgrade_well_button", &well, DrawnBox(well.GetWellImage())},
                    {"upgrade_car_button", &car, DrawnBox(car.GetImage())}};
    for (const auto& u : upgrades) {
        ASSERT_FALSE(u.box.Empty()) << Size() << ": " << u.button;
        const int level = u.upgrade->GetLevel(), price = u.upgrade->GetUpgradePrice(), money = data.GetMoney();
        ASSERT_GT(price, 0) << Size() << ": " << u.button << " has nothing to buy";
        ASSERT_LE(price, money) << Size() << ": the start money does not buy " << u.button;
        ASSERT_TRUE(PressButton(u.button)) << Size() << ": " << u.button;
        ASSERT_EQ(u.upgrade->GetLevel(), level + 1) << Size() << ": " << u.button << " bought nothing";
        EXPECT_EQ(data.GetMoney(), money - price) << Size() << ": " << u.button;
        ExpectCoinsIn(WatchCoins(), u.box, u.button);
    }
}

TEST_P(CoinFlightTest, TheMoneyTheCarBringsFliesFromTheCar) {
    ASSERT_NO_FATAL_FAILURE(Play(1, 2));
    game::CDepot& depot = *view->GetDepot();
    game::CCar& car = *view->GetCar();
    const Box carBox = DrawnBox(car.GetImage());
    ASSERT_FALSE(carBox.Empty()) << Size();
    // Three eggs in the depot, as the player would have gathered them (the hens' laying takes
    // minutes of play that are not this test's concern).
    const int egg = game::CGameConstants::GetInstance().GetProductPetConfig(0).product;
    ASSERT_EQ(depot.AddProduct(egg, 3), 3);
    depot.AddToDisplay(egg, 3);
    ASSERT_TRUE(Settle()) << Size();

    // The player opens the depot, puts the eggs on the car and sends it.
    ASSERT_TRUE(PressField(depot.GetDepotImage()->GetPosition()));
    auto* dialog = dynamic_cast<game::CShipmentDialog*>(w->GetChild());
    ASSERT_NE(dialog, nullptr) << Size() << ": the press on the depot opened no shipment";
    Frames(2);
    ASSERT_EQ(dialog->GetDepotBoxes().size(), 1u);
    for (int i = 0; i < 3 && !dialog->GetDepotBoxes().empty(); ++i)
        ASSERT_TRUE(level_test::HoldPress(world, dialog->GetDepotBoxes()[0], 130));
    ASSERT_EQ(dialog->GetCarBoxes().size(), 1u);
    ASSERT_TRUE(level_test::HoldPress(world, dialog->GetChildWidget("button_send"), 150));
    ASSERT_EQ(car.GetState(), game::CCar::kStateTravelling) << Size();
    const int load = car.GetTripMoney(), money = view->GetLevelData()->GetMoney();
    ASSERT_GT(load, 0);

    // Its coins fly off from the car as it comes home with the money.
    for (int i = 0; i < 20000 && car.GetState() != game::CCar::kStateHome; ++i) Frames(1);
    ASSERT_EQ(car.GetState(), game::CCar::kStateHome) << Size();
    const std::vector<Flight> flights = WatchCoins();
    EXPECT_EQ(view->GetLevelData()->GetMoney(), money + load);
    ExpectCoinsIn(flights, carBox, "the car's money", true);
}

TEST_P(CoinFlightTest, TheAutomaticWellsPriceCirclesOverTheFieldsMiddle) {
    // No shipped well waters on its own: the dictionaries make the first level's do.
    mwk_test::TempDir data;
    ASSERT_NO_FATAL_FAILURE(level_test::WriteServerData(data.path(), [](Json::Value& dicts) {
        dicts["shops"]["outbuildings"][1]["levels"][0]["fill_auto"] = true;
    }));
    world.SetServerData(data.path());
    ASSERT_NO_FATAL_FAILURE(Play(1, 2));
    game::CWell& well = *view->GetWell();
    ASSERT_TRUE(well.IsAutomatic());
    mwk::gui::CBaseWidget* label = w->FindChild(std::string_view("fly_balance_label"), true).Get();
    ASSERT_NE(label, nullptr);
    ASSERT_NE(label->GetFlags() & mwk::gui::WF_HIDDEN, 0u) << "hidden until the well pays";

    // The player starts the well; its first paid watering comes a second later.
    ASSERT_TRUE(PressField(well.GetWellImage()->GetPosition()));
    for (int i = 0; i < 200 && (label->GetFlags() & mwk::gui::WF_HIDDEN); ++i) Frames(1);
    ASSERT_EQ(label->GetFlags() & mwk::gui::WF_HIDDEN, 0u) << Size() << ": the well paid nothing";
    CPoint2f start;
    label->GetAbsolutePos(start, false);
    // It sets off from the left of its circle, which is about the field's middle column, just
    // under the balance: where the field puts it on this screen.
    const auto& circle = game::CGameConstants::GetInstance().flying_balance_label_circle;
    std::int32_t width = 0, height = 0;
    view->GetScene()->GetSize(width, height);
    const CPoint2f middle = ToView({static_cast<float>(width) / 2.0f, circle.center_y});
    EXPECT_NEAR(start.X + static_cast<float>(circle.radius), middle.X, 4.0f) << Size();
    EXPECT_NEAR(start.Y, middle.Y, 4.0f) << Size();
    // It ends a little right of the well's middle, as on the field it was laid out for.
    for (int i = 0; i < 80; ++i) Frames(1);
    CPoint2f end;
    label->GetAbsolutePos(end, false);
    const CPoint2f wellAt = ToView(well.GetWellImage()->GetPosition());
    EXPECT_GT(end.X, wellAt.X) << Size() << ": the label ends left of the well";
    EXPECT_LT(end.X, wellAt.X + 300.0f) << Size() << ": the label ends far right of the well";
}

// In the tournament level every building's upgrade button shows at once: none stands over
// another building, so a press on a building's middle reaches the building itself.
TEST_P(CoinFlightTest, NoUpgradeButtonStandsOverABuilding) {
    ASSERT_NO_FATAL_FAILURE(Play(game::CLevelData::kTournamentMission, 1));
    std::vector<std::pair<std::string, qe::CSceneObject*>> buildings = {
            {"the well", view->GetWell()->GetWellImage()},
            {"the depot", view->GetDepot()->GetDepotImage()},
            {"the car", view->GetCar()->GetImage()}};
    if (view->GetAirplane()) buildings.emplace_back("the airplane", view->GetAirplane()->GetImage());
    for (game::CHouse* house : view->GetHouses())
        buildings.emplace_back("the house on glade " + std::to_string(house->GetGlade()),
                               house->GetLevel() > 0 ? static_cast<qe::CSceneObject*>(house->GetPicture())
                                                     : house->GetBuildPlate());
    std::vector<std::string> buttons = {"upgrade_well_button", "upgrade_depot_button", "upgrade_car_button",
                                        "upgrade_airplane_button"};
    for (int glade = 1; glade <= 6; ++glade) buttons.push_back("upgrade_house_button_" + std::to_string(glade));
    int shown = 0;
    for (const std::string& name : buttons) {
        const mwk::gui::CBaseWidget* button = w->FindChild(std::string_view(name), true).Get();
        ASSERT_NE(button, nullptr) << name;
        shown += (button->GetFlags() & mwk::gui::WF_HIDDEN) == 0 ? 1 : 0;
    }
    ASSERT_GE(shown, 3) << Size() << ": the tournament level shows the buildings' buttons";
    for (const auto& [what, object] : buildings) {
        if (!object) continue;
        const Box box = DrawnBox(object);
        ASSERT_FALSE(box.Empty()) << Size() << ": " << what << " is not drawn";
        const CPoint2f middle{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
        for (const std::string& name : buttons) {
            const mwk::gui::CBaseWidget* button = w->FindChild(std::string_view(name), true).Get();
            if (button->GetFlags() & mwk::gui::WF_HIDDEN) continue;
            CPoint2f at;
            button->GetAbsolutePos(at, true);
            const Box b{at.X, at.Y, at.X + button->GetActualSize().width, at.Y + button->GetActualSize().height};
            EXPECT_FALSE(b.Contains(middle)) << Size() << ": " << name << " " << b << " stands over the middle of "
                                             << what << " " << Text(middle);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, CoinFlightTest, ::testing::ValuesIn(kCoinScreens), level_test::SizeCaseName);

}  // namespace
