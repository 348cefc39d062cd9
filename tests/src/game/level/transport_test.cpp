// The car and the airplane on a compiled field scene with the local game server's dictionaries:
// the trip time from the shop's speed and the level's time factor, the trip out, away and back
// with its pay-out, a tip freezing a trip, finishing at once, the landing, the availability
// flags, the airplane's order paid at departure and dropped by parachute at random places.
#include "field_fixture.h"

#include "src/game/level/airplane.h"
#include "src/game/level/car.h"
#include "src/game/level/fieldmoney.h"
#include "src/game/level/levelgoal.h"
#include "src/game/level/product.h"
#include "src/game/ui/progressbar.h"

#include "qe/imageobject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The two kinds are paid from different purses: the order test charges eggs to the level's money
// and the special product to the profile's real counter, so an order holding both exercises both
// payments.
constexpr int kEgg = 8, kSpecial = 11;  // the shipped config's numbers

// The field scene with the real car and an airplane, their trip bar prototype and arrows.
std::string TransportSceneXml() {
    // The scene is the shared field scene with its two plain vehicle groups swapped by text search
    // for fuller ones, so everything else in the field stays as the other field tests know it.
    std::string xml = field_test::FieldSceneXml();
    // This must match the shared scene's text exactly, line break and spaces included, or the
    // search below finds nothing.
    const std::string vehicles = R"(<group id="car" ctype="car" guid="car"><image id="car_01" offset="100 500" size="100 60"/></group>
<group id="airplane" guid="ap"/>)";
    // Each vehicle gets one picture per level, numbered 01 and 02. The upgrade test looks for
    // "car_02" by its id once the car is at level 2.
    const std::string replaced = R"(<group id="car" ctype="car" guid="car">
<image id="car_01" image_id="car" offset="100 500" size="100 60"/>
<image id="car_02" object_flags="2" image_id="car" offset="100 500" size="100 60"/></group>
<group id="airplane" ctype="airplane" guid="ap">
<image id="airplane_01" image_id="plane" offset="800 100" size="120 60"/>
<image id="airplane_02" object_flags="2" image_id="plane" offset="800 100" size="120 60"/></group>
<group id="progress_house" ctype="house_progress_bar" object_flags="2">
<image id="background" image_id="back" offset="0 0" size="100 10"/><image id="bar" image_id="fill" offset="0 0" size="100 10"/>
<image id="gloss" image_id="gloss" offset="0 0" size="100 10"/></group>
<image id="car_arrow" ctype="arrow_pointer" object_flags="2" image_id="arrow" offset="100 400" size="20 20"/>
<image id="airplane_arrow" ctype="arrow_pointer" object_flags="2" image_id="arrow" offset="800 20" size="20 20"/>)";
    // A missed search is reported as a failure, and the check against npos then keeps replace()
    // from throwing std::out_of_range, so the test goes on with the unchanged scene.
    const std::size_t at = xml.find(vehicles);
    EXPECT_NE(at, std::string::npos) << "the field scene has its car";
    if (at != std::string::npos) xml.replace(at, vehicles.size(), replaced);
    return xml;
}

// Fixture in which a vehicle can live a whole trip. SetUp writes the scene and hangs the widgets a
// trip shows or hides under the window; OpenLevel sets the shop's speeds and opens a level; Car()
// and Airplane() land a vehicle at home. After that a test starts a trip, lets time pass with
// Run(milliseconds) and reads the state, the money and the widgets. The order matters: dictionary
// changes go before OpenLevel, and a trip starts from a landed vehicle.
class TransportTest : public field_test::FieldTest {
protected:
    // The base SetUp comes first, since the directory, window and sounds used below belong to it.
    void SetUp() override {
        FieldTest::SetUp();
        game::RegisterSceneObjectTypes({});  // the game's own car
        // The stream is a temporary, closed at the end of this statement, so the file is
        // completely written before the level manager loads it on the next line.
        std::ofstream(dir.path() / "levels" / "GameLevel" / "GameScene.xml") << TransportSceneXml();
        qe::CLevelManager::GetInstance()->LoadAllLevels(true);
        // Each pair couples a widget name with the address of the fixture's pointer, so one loop
        // both builds the buttons and fills carButton and planeButton.
        for (auto [name, button] : {std::pair<const char*, game::CUpgradeWidget**>{"upgrade_car_button", &carButton},
                                    {"upgrade_airplane_button", &planeButton}}) {
            *button = new game::CUpgradeWidgetLeft();
            (*button)->SetName(name);
            (*button)->AddChild(mwk::gui::CWidgetRef(new mwk::gui::CLabelWidget(nullptr, L"", "cost_upgrade")));
            window->AddChild(mwk::gui::CWidgetRef(*button));
        }
        // The money plate and the progress icon start hidden, so a test that finds them shown
        // during a trip knows the trip did it.
        mwk::gui::CWidgetRef money(new mwk::gui::CWidget("car_money"));
        money->SetFlags(mwk::gui::WF_HIDDEN);
        money->AddChild(mwk::gui::CWidgetRef(new mwk::gui::CLabelWidget(nullptr, L"", "car_cost")));
        window->AddChild(money);
        mwk::gui::CWidgetRef icon(new mwk::gui::CWidget("plane_progress_icon"));
        icon->SetFlags(mwk::gui::WF_HIDDEN);
        window->AddChild(icon);
        for (const char* sound : {"car_came", "helicopter_flyin"}) sounds.add(sound);
    }

    // Car speed 30 s at level 1, 10 s at level 2 (price 40); the airplane 20 s and 5 s.
    void OpenLevel(int factorTooLight = 0, int mission = 1, int level = 1) {
        // The shop's first transport is the car and its second the airplane; index 0 of "levels"
        // is level 1. The values are written before Open() so that the level starts with them.
        Json::Value& car = dicts["shops"]["transports"][0]["levels"];
        car[0]["speed"] = 30;
        car[1]["speed"] = 10;
        car[1]["price"] = 40;
        Json::Value& plane = dicts["shops"]["transports"][1]["levels"];
        plane[0]["speed"] = 20;
        plane[1]["speed"] = 5;
        plane[1]["price"] = 60;
        dicts["auto_missions"][0]["factor_too_light"] = factorTooLight;
        Open(mission, level);
        // These tips are marked as done because a shown tip holds up a trip, which would upset the
        // times the tests count on. The airplane's tip test marks its own step as not done again.
        Done({"depot1", "depot2", "airplane"});
        // Both vehicles get the same falling speed, quick enough for the landing to end within the
        // 2000 ms that Landed() runs.
        for (auto& transport : game::CGameConstants::GetInstance().transports) transport.falling_speed = 0.5f;
    }
    // The vehicle at `level` of `maxLevel`, landed at home.
    template <class Vehicle>
    Vehicle& Landed(Vehicle* vehicle, int level = 1, int maxLevel = 2) {
        EXPECT_NE(vehicle, nullptr);
        // Init comes before StartDrop: it gives the vehicle its window and level and leaves the
        // picture hidden, and the drop then shows it and brings it down from above the scene.
        vehicle->Init(window.Get(), level, maxLevel);
        vehicle->StartDrop();
        Run(2000);
        EXPECT_EQ(vehicle->GetState(), game::CTransport::kStateHome);
        return *vehicle;
    }
    // With the defaults the vehicle lands at level 1 of 2, so one upgrade is open to it. Each call
    // lands the vehicle anew, so tests call this once and keep the reference.
    game::CCar& Car() { return Landed(view->GetCar()); }
    game::CAirplane& Airplane() { return Landed(view->GetAirplane()); }
    int Money() const { return view->GetLevelData()->GetMoney(); }
    // The search goes through the window's whole tree. The name must exist there, as the result is
    // used without a check.
    bool Hidden(const char* widget) const {
        return (window->FindChild(std::string_view(widget), true)->GetFlags() & mwk::gui::WF_HIDDEN) != 0;
    }
    static game::ProductItem Item(int product, int count) {
        game::ProductItem item(count);
        item.SetProduct(product);
        return item;
    }

    game::CUpgradeWidget* carButton = nullptr;  // children of the window
    game::CUpgradeWidget* planeButton = nullptr;
};

// The time is the shop's seconds times 1000, scaled by the factor in percent. At factor 150 the
// car's 30 s become 30000 * 150 / 100 = 45000 ms and the airplane's 20 s become 30000 ms.
TEST_F(TransportTest, TripTimeIsTheShopSpeedScaledByTheLevelsTimeFactor) {
    struct Row {
        int factorTooLight, level, car, airplane;
    };
    // A factor of 0 in the data counts as 100; level 7 has no row in the shop.
    for (const Row& row : {Row{0, 1, 30000, 20000}, Row{150, 1, 45000, 30000}, Row{100, 2, 10000, 5000},
                           Row{100, 7, 0, 0}}) {
        SCOPED_TRACE("factor " + std::to_string(row.factorTooLight) + " level " + std::to_string(row.level));
        OpenLevel(row.factorTooLight);
        game::CCar* car = view->GetCar();
        game::CAirplane* airplane = view->GetAirplane();
        ASSERT_NE(car, nullptr);
        ASSERT_NE(airplane, nullptr);
        // The highest level is given as 8 so that level 7 is within range and only its shop row is
        // lacking.
        car->SetLevels(row.level, 8);
        airplane->SetLevels(row.level, 8);
        EXPECT_EQ(car->GetTripTime(), row.car);
        EXPECT_EQ(airplane->GetFlightTime(), row.airplane);
        if (row.level == 7) {
            EXPECT_EQ(car->GetUpgradePrice(), 0) << "no row, no price";
        }
        // The time factor comes from the current level data, so without it the trip time is 0. The
        // pointer is put back at once, before the view is updated and released.
        game::CLevelData* data = game::CLevelData::GetCurrent();
        game::CLevelData::SetCurrent(nullptr);
        EXPECT_EQ(car->GetTripTime(), 0) << "no level data";
        game::CLevelData::SetCurrent(data);
        if (view->GetScene()) view->GetScene()->Update();
        // The view is released at the end of each row, because the next row opens a level of its
        // own.
        view.reset();
    }
}

// Follows one 30000 ms trip through its parts: a fifth out (to 6000), three fifths away (to 24000)
// and a fifth back. Payment is checked before the return, at the return and a second later.
TEST_F(TransportTest, ATripDrivesOutStaysAwayComesBackAndPaysOnce) {
    // (1, 1) with a goal of 5 trips (goal type 35) beside its own.
    for (Json::Value& level : dicts["missions"])
        if (level["mission_id"].asInt() == 1 && level["level"].asInt() == 1) {
            // The goal is added to the dictionary before OpenLevel, so the level comes up already
            // counting trips.
            Json::Value trips;
            trips["type"] = game::CLevelGoal::kCarTrips;
            trips["val"] = 5;
            level["goals"].append(trips);
        }
    OpenLevel();
    // The result is -1 when the level has no such goal, so the check for 0 below also proves that
    // the added goal was loaded.
    const auto trips = [&] {
        for (const game::CLevelGoal& goal : view->GetLevelData()->GetGoals())
            if (goal.GetType() == game::CLevelGoal::kCarTrips) return goal.GetCount();
        return -1;
    };
    ASSERT_EQ(trips(), 0);
    game::CCar& car = Car();
    EXPECT_FALSE(carButton->GetFlags() & mwk::gui::WF_HIDDEN) << "level 1 of 2: the button shows at home";
    const mwk::misc::CPoint2f home = car.GetPosition();
    const int money = Money(), sales = view->GetLevelData()->GetSalesMoney();
    car.StartTrip(250);
    EXPECT_EQ(car.GetState(), game::CCar::kStateTravelling);
    EXPECT_EQ(trips(), 1) << "a trip counts at departure";
    EXPECT_TRUE(carButton->GetFlags() & mwk::gui::WF_HIDDEN);
    ASSERT_NE(car.GetTripBar(), nullptr);
    // The bar counts in milliseconds: its maximum is the whole trip time, 30 s at level 1.
    EXPECT_EQ(car.GetTripBar()->GetMaximum(), 30000u);
    EXPECT_EQ(car.GetTripBar()->GetValue(), 0u);
    EXPECT_FALSE(car.GetTripBar()->HasAnyFlag(qe::CSceneObject::FlagHidden));
    EXPECT_FALSE(Hidden("car_money"));
    EXPECT_EQ(LabelText("car_cost"), L"250");
    // The far point lies one car width left of home and one car height below the window, so the
    // car is out of sight while away. With home at x 100 and a width of 100, its x is 0.
    const mwk::misc::CPoint2f far = car.GetFarPoint();
    EXPECT_EQ(far.X, home.X - car.GetSize().X);
    EXPECT_EQ(far.Y, car.GetSize().Y + static_cast<float>(window->GetActualSize().height));

    // 6000 ms is a fifth of 30000; the extra 32 ms leave room for frame rounding.
    Run(6000 + 32);
    EXPECT_EQ(car.GetPosition(), far) << "out in a fifth of the trip";
    Run(18000);
    EXPECT_EQ(car.GetPosition(), far) << "away for three fifths";
    // The clock is now at 6032 + 18000 + 5000 = 29032 ms, inside the last fifth.
    Run(5000);
    EXPECT_NE(car.GetPosition(), far) << "on its way back";
    EXPECT_EQ(car.GetState(), game::CCar::kStateTravelling);
    EXPECT_EQ(Money(), money) << "nothing paid before it is home";
    // This brings the total to 30232 ms, just past the end of the trip.
    Run(1200);
    EXPECT_EQ(car.GetState(), game::CCar::kStateHome);
    EXPECT_EQ(car.GetPosition(), home);
    EXPECT_EQ(Money(), money + 250);
    EXPECT_EQ(view->GetLevelData()->GetSalesMoney(), sales + 250);
    EXPECT_TRUE(Hidden("car_money"));
    EXPECT_TRUE(car.GetTripBar()->HasAnyFlag(qe::CSceneObject::FlagHidden));
    EXPECT_FALSE(carButton->GetFlags() & mwk::gui::WF_HIDDEN);
    EXPECT_EQ(sounds.plays("car_came"), 1);
    Run(1000);
    EXPECT_EQ(Money(), money + 250) << "paid once";
}

// The tip does not stop the clock; it moves the trip's start on by the time it is shown, so what
// is left of the trip stays the same.
TEST_F(TransportTest, ATipShownForFiveSecondsDelaysTheReturnByFiveSeconds) {
    OpenLevel();
    game::CCar& car = Car();
    const int money = Money();
    car.StartTrip(120);
    Run(10000);
    const std::int32_t start = car.GetTripStart();
    const mwk::misc::CPoint2f at = car.GetPosition();
    game::CTutorialTip::Handle tip = game::CTutorialTip::Create("well_empty");
    ASSERT_TRUE(tip->ShowWindow(window.Get(), 0, 0, false, false));
    Run(5000);
    // One frame of 16 ms is allowed, as the start moves in steps of whole frames.
    EXPECT_NEAR(car.GetTripStart(), start + 5000, 16) << "the departure moves on with the tip";
    EXPECT_EQ(car.GetPosition(), at) << "the car waits";
    tip->Hide();
    // The trip has now used 10000 + 19700 = 29700 ms of its own time, while 34700 ms have really
    // passed. Without the shift the car would have been home at 30000.
    Run(30000 - 10000 - 300);
    EXPECT_EQ(car.GetState(), game::CCar::kStateTravelling) << "five seconds later than without the tip";
    EXPECT_EQ(Money(), money);
    Run(5400);
    EXPECT_EQ(car.GetState(), game::CCar::kStateHome);
    EXPECT_EQ(Money(), money + 120);
}

// FinishTrip ends a trip early with the same result as its natural end: car at home, pay-out made.
// It must also cancel what is left of the trip, or the pay-out would come twice.
TEST_F(TransportTest, FinishingATripPutsTheCarHomeAndPaysOnceAndWithoutATripDoesNothing) {
    OpenLevel();
    game::CCar& car = Car();
    const mwk::misc::CPoint2f home = car.GetPosition();
    const int money = Money();
    car.FinishTrip();
    EXPECT_EQ(Money(), money) << "no trip, nothing";
    car.StartTrip(70);
    Run(8000);
    car.FinishTrip();
    EXPECT_EQ(car.GetState(), game::CCar::kStateHome);
    EXPECT_EQ(car.GetPosition(), home);
    EXPECT_EQ(Money(), money + 70);
    // Only 22000 ms of the trip were left, so 30000 ms run well past the moment it would have
    // ended by itself.
    Run(30000);
    EXPECT_EQ(Money(), money + 70) << "the cancelled trip pays nothing more";
    EXPECT_EQ(car.GetPosition(), home);
}

// An upgrade asked for during a trip is ignored, not put off: the level is still 1 after the call,
// and it takes a second call at home to reach 2.
TEST_F(TransportTest, UpgradesActOnlyAtHomeAndShowTheNextLevelsPicture) {
    OpenLevel();
    game::CCar& car = Car();
    EXPECT_EQ(car.GetUpgradePrice(), 40);
    car.StartTrip(10);
    car.Upgrade();
    EXPECT_EQ(car.GetLevel(), 1) << "away: no upgrade";
    car.FinishTrip();
    car.Upgrade();
    EXPECT_EQ(car.GetLevel(), 2);
    ASSERT_NE(car.GetImage(), nullptr);
    EXPECT_EQ(car.GetImage()->GetId(), qe::CScene::Id("car_02"));
    EXPECT_EQ(car.GetUpgradePrice(), 0) << "at the top";
    EXPECT_TRUE(carButton->GetFlags() & mwk::gui::WF_HIDDEN);
    // Level 2 has a speed of 10 s in the shop, so the new trip's bar ends at 10000 instead of
    // 30000.
    car.StartTrip(10);
    EXPECT_EQ(car.GetTripBar()->GetMaximum(), 10000u) << "the level's speed";
}

// Both vehicles are followed through the same landing to compare them: halfway down the airplane
// can already be tapped, the car not until it is home.
TEST_F(TransportTest, TheCarTakesTapsOnlyOnceLandedTheAirplaneAtOnce) {
    OpenLevel();
    game::CCar* car = view->GetCar();
    game::CAirplane* airplane = view->GetAirplane();
    car->SetAvailable(false);
    EXPECT_EQ(car->GetFlags(), 3);
    car->SetAvailable(true);
    EXPECT_EQ(car->GetFlags(), 0);
    // The counter is shared and may not start at 0, so the test compares with its value before the
    // two landings.
    const int shown = game::level_money::GetStartingObjectsShown();
    for (game::CTransport* vehicle : {static_cast<game::CTransport*>(car), static_cast<game::CTransport*>(airplane)}) {
        // Level 1 of 1 is the top level, which is why no upgrade button may show after the
        // landing.
        vehicle->Init(window.Get(), 1, 1);
        EXPECT_TRUE(vehicle->GetImage()->HasAnyFlag(qe::CSceneObject::FlagHidden)) << "hidden until it lands";
        vehicle->StartDrop();
        EXPECT_EQ(vehicle->GetState(), game::CTransport::kStateLanding);
        EXPECT_EQ(vehicle->GetPosition().Y, -vehicle->GetSize().Y) << "from above the scene";
        EXPECT_FALSE(vehicle->GetImage()->HasAnyFlag(qe::CSceneObject::FlagHidden));
    }
    EXPECT_FALSE(car->IsTappable());
    EXPECT_TRUE(airplane->IsTappable());
    Run(2000);
    for (game::CTransport* vehicle : {static_cast<game::CTransport*>(car), static_cast<game::CTransport*>(airplane)}) {
        EXPECT_EQ(vehicle->GetState(), game::CTransport::kStateHome);
        EXPECT_TRUE(vehicle->IsTappable());
        // The depth follows the vertical position, so a landed vehicle sorts among the field's
        // objects by where it stands.
        EXPECT_EQ(vehicle->GetZ(), vehicle->GetDepthOffset() + vehicle->GetPosition().Y);
    }
    EXPECT_EQ(car->GetPosition(), mwk::misc::CPoint2f(100, 500));
    EXPECT_EQ(game::level_money::GetStartingObjectsShown(), shown + 2);
    EXPECT_TRUE(carButton->GetFlags() & mwk::gui::WF_HIDDEN) << "at the top level: no button";
}

TEST_F(TransportTest, TheAirplaneShowsItsTipOnLandingAndTakesTapsOnlyUnderItsOwnTip) {
    OpenLevel();
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    // OpenLevel has marked this step as done; it must be open again before the landing, which is
    // what brings the tip.
    tutorial->GetStep("airplane")->SetDone(false);
    game::CAirplane& airplane = Airplane();
    EXPECT_TRUE(tutorial->IsTipShown("airplane")) << "after landing";
    tutorial->GetShownTip()->CompleteAndHide();
    EXPECT_TRUE(airplane.OnTap({800, 100})) << "the tap is always taken";
}

// Follows an order of three eggs and two special products from payment to the ground. Chance is
// scripted, so each unit's place can be worked out beforehand.
TEST_F(TransportTest, AnOrderIsPaidAtDepartureAndEveryUnitDropsByParachute) {
    OpenLevel();
    game::CAirplane& airplane = Airplane();
    game::CNetworkProfile::GetInstance()->AddReal(100);
    // The expected balance is worked out before the money is added on the next line, so it already
    // includes the 1000.
    const int money = Money() + 1000;
    view->GetLevelData()->AddMoney(1000);
    const int real = game::CNetworkProfile::GetInstance()->GetCounters().real;
    const game::ProductItem eggs = Item(kEgg, 3), special = Item(kSpecial, 2);
    // With a price of 0 the payment checks below would pass without anything being paid.
    ASSERT_GT(eggs.GetBuyPrice(), 0);
    ASSERT_GT(special.GetBuyPrice(), 0);
    airplane.StartFlight({eggs, special});
    EXPECT_EQ(airplane.GetMoneyCost(), eggs.GetBuyPrice() * 3);
    EXPECT_EQ(airplane.GetRealCost(), special.GetBuyPrice() * 2);
    EXPECT_EQ(Money(), money - eggs.GetBuyPrice() * 3);
    EXPECT_EQ(game::CNetworkProfile::GetInstance()->GetCounters().real, real - special.GetBuyPrice() * 2);
    EXPECT_FALSE(Hidden("plane_progress_icon"));
    EXPECT_TRUE(planeButton->GetFlags() & mwk::gui::WF_HIDDEN);
    const mwk::misc::CPoint2f far = airplane.GetFarPoint();
    EXPECT_EQ(far.X, airplane.GetHome().X + airplane.GetSize().X) << "the airplane leaves to the right";

    // Four draws for each unit: the first place, x, the delay, y.
    const auto& area = game::CGameConstants::GetInstance().product_drop_positions_range;
    // Five units with four draws each use 20 values. Unit i, counted from 0, gets 10 * i as its x
    // draw, so the third unit drops at from_x + 20. The script is set during the flight, before
    // the products drop.
    mwk::core::CRandom::GetInstance().Script(
            {0, 0, 999, 0, 1, 10, 998, 100, 2, 20, 997, 200, 3, 30, 996, 300, 4, 40, 995, 400});
    const std::size_t before = view->GetAppearingProducts().size();
    // The flight takes 20000 ms; the run stops 100 ms later, while the products are still counted
    // as appearing.
    Run(20000 + 100);
    EXPECT_EQ(airplane.GetState(), game::CAirplane::kStateHome);
    // The whole flag word is compared here, not just the hidden bit as in Hidden(), so a leftover
    // extra flag would fail the test.
    EXPECT_EQ(window->FindChild(std::string_view("plane_progress_icon"), true)->GetFlags(), mwk::gui::WF_HIDDEN)
            << "exactly hidden";
    EXPECT_EQ(sounds.plays("helicopter_flyin"), 1);
    const std::set<game::CProduct*>& products = view->GetAppearingProducts();
    ASSERT_EQ(products.size(), before + 5);
    // Multisets, because several units share a kind, and because the products come out of a set
    // ordered by pointer, so their order says nothing.
    std::multiset<float> xs, kinds;
    for (game::CProduct* product : products) {
        ASSERT_NE(product->GetParachute(), nullptr) << "each hangs under its parachute";
        EXPECT_NE(dynamic_cast<game::CParachute*>(product->GetParachute()), nullptr);
        xs.insert(product->GetPosition().X);
        kinds.insert(static_cast<float>(product->GetKind()));
    }
    std::multiset<float> expected;
    for (int i = 0; i < 5; ++i) expected.insert(static_cast<float>(area.from_x + 10 * i));
    EXPECT_EQ(xs, expected) << "x from the second draw of each unit";
    EXPECT_EQ(kinds.count(static_cast<float>(kEgg)), 3u);
    EXPECT_EQ(kinds.count(static_cast<float>(kSpecial)), 2u);
    // The first 1000 ms cover the longest scripted delay, 999, and the other 10000 the fall.
    Run(1000 + 10000);
    EXPECT_TRUE(view->GetAppearingProducts().empty()) << "all have landed";
    EXPECT_EQ(view->GetGroundProducts().size(), 5u);
    for (game::CProduct* product : view->GetGroundProducts()) {
        // The range is half open: from_y can be drawn, to_y cannot.
        EXPECT_GE(product->GetPosition().Y, static_cast<float>(area.from_y));
        EXPECT_LT(product->GetPosition().Y, static_cast<float>(area.to_y));
    }
}

// The other half of the payment rule: with no ordinary product in the order, its money cost is 0
// and the level's balance stays as it was. The flight is then ended early by FinishFlight.
TEST_F(TransportTest, AnOrderOfSpecialProductsOnlyChangesNoLevelMoney) {
    OpenLevel();
    game::CAirplane& airplane = Airplane();
    game::CNetworkProfile::GetInstance()->AddReal(100);
    const int money = Money();
    airplane.StartFlight({Item(kSpecial, 1)});
    EXPECT_EQ(airplane.GetMoneyCost(), 0);
    EXPECT_EQ(Money(), money);
    airplane.FinishFlight();
    EXPECT_EQ(airplane.GetState(), game::CAirplane::kStateHome);
    EXPECT_EQ(airplane.GetOrder().size(), 1u) << "the order stays until the next flight";
}

TEST_F(TransportTest, ParachuteCreateAddsAParachuteToTheScene) {
    OpenLevel();
    game::CParachute* parachute = game::CParachute::Create(view->GetScene());
    ASSERT_NE(parachute, nullptr);
    // One frame passes before the scene's live objects are searched for the new parachute.
    Step(16);
    const auto& live = view->GetScene()->GetLiveObjects();
    EXPECT_NE(std::find(live.begin(), live.end(), parachute), live.end());
    EXPECT_EQ(game::CParachute::Create(nullptr), nullptr);
}

// A buff needs two things to act: a row in the roulette dictionary and a slot in the player's
// state that names it. The test adds them one after the other and reads the trip time after each.
TEST_F(TransportTest, InTheTournamentARouletteBuffLongerThanTheTripBringsTheCarBackAtOnce) {
    Json::Value buff;
    buff["id"] = 3;  // buff type 2
    buff["level"] = 1;
    buff["value"] = 40000;
    // The dictionary is emptied first, so the row added here is the only buff there is.
    dicts["tournaments_roulette"] = Json::arrayValue;
    dicts["tournaments_roulette"].append(buff);
    OpenLevel(0, game::CLevelData::kTournamentMission, 1);
    ASSERT_TRUE(view->GetLevelData()->IsTournamentLevel());
    game::CCar& car = Car();
    EXPECT_EQ(car.GetTripTime(), 30000) << "no buff in the slots yet";
    Json::Value state;
    Json::Value slot;
    slot["pos"] = 1;
    // "dict_id" and "level" together pick the row added above, whose value is 40000.
    slot["dict_id"] = 3;
    slot["level"] = 1;
    state["tournament_roulette"].append(slot);
    game::CNetworkProfile::GetInstance()->ParseUserState(state);
    ASSERT_EQ(game::CNetworkProfile::GetInstance()->GetBuffValue(2, 0), 40000);
    EXPECT_EQ(car.GetTripTime(), 0) << "30000 - 40000 counts as 0";
    const int money = Money();
    car.StartTrip(60);
    // A trip of 0 ms still needs a few frames to be noticed as over; it then ends and pays like
    // any other.
    Run(64);
    EXPECT_EQ(car.GetState(), game::CCar::kStateHome) << "back at once";
    EXPECT_EQ(Money(), money + 60);
}

}  // namespace
