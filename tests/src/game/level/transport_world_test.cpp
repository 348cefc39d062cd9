// The car, the airplane, the sale boxes and the shipment and plane dialogs in a running
// application on the shipped content, signed in to the local game server: a level window of
// (2, 1) whose car and airplane have landed, the dialogs opened by taps on the field, presses
// through the GUI root as the player's, trips and flights on the test clock.
#include "level_fixture.h"
#include "level_owner.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/airplane.h"
#include "src/game/level/car.h"
#include "src/game/level/depot.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/planedialog.h"
#include "src/game/level/product.h"
#include "src/game/level/salebox.h"
#include "src/game/level/shipmentdialog.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/gamewidget.h"

#include "engine/graphics/appservices.h"
#include "engine/graphics/services.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/strings.h"
#include "qe/scene.h"

#include <d3d9/testing.h>
#include <json/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;

// Products by index: 8 the goods the tests sell; 11 and 16 special; 8, 2 and 4 on the plane; 12 the sauce.
constexpr int kGoods = 8, kSpecialUnit = 11, kOtherSpecial = 16, kSauce = 12;

// Each test edits the parsed dictionaries in `dicts` and then calls Play, which hands them to the
// profile and opens the level. An edit made after Play does not reach the running level, so price,
// capacity and slot changes come first in a test. SetUp's own edits give known values that single
// tests build on or overwrite.
class TransportWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, so
        // TearDown has to cope with a world that is only partly set up.
        ASSERT_TRUE(world.Start()) << world.Error();
        owner = level_test::RecordingOwner::MakeRoot(world);
        std::ifstream in(world.SourceDir() / "data/server/dicts.json");
        Json::CharReaderBuilder b;
        std::string errs;
        ASSERT_TRUE(Json::parseFromStream(b, in, &dicts, &errs)) << errs;
        // Every level runs long enough; (2, 1) has a chicken and the airplane brings products 8, 2, 4
        // and 11.
        for (Json::Value& level : dicts["missions"]) {
            level["time"] = 900;
            // Levels are picked by their two fields and not by their place in the array, so the
            // order of the shipped list does not matter.
            if (level["mission_id"].asInt() == 2 && level["level"].asInt() == 1) {
                level["animals"] = Json::arrayValue;
                level["animals"].append(1);  // a chicken
                level["plane_product_id"] = Json::arrayValue;
                // The dictionary's product ids are one above the product indices the code uses: 9,
                // 3, 5 and 12 here become products 8, 2, 4 and 11. The order matters too, because
                // the plane dialog's shop lists them in this order.
                for (int id : {9, 3, 5, 12}) level["plane_product_id"].append(id);
            }
        }
        // A fixed price lets the tests write sums as plain numbers: three goods sold bring 3 * 7 =
        // 21.
        Product(kGoods)["price_sell"] = 7;
        dicts["shops"]["outbuildings"][0]["levels"][0]["count"] = 10;
    }
    void TearDown() override {
        // GetExisting may return null, which is checked, so nothing is released when no manager is
        // there. The tip is let go before the world stops, while the application it is shown in
        // still runs.
        if (game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting()) tutorial->ReleaseTip();
        world.Stop();
    }
    // The index is the place in the array counted from 0, one below the product's id. The
    // reference points into `dicts`, so an assignment through it is an edit of the dictionaries;
    // in JsonCpp an index past the end would grow the array with nulls and not fail.
    Json::Value& Product(int index) { return dicts["products"][index]; }
    // Transport 0 is the car and 1 the airplane; the entry is the transport's first level, whose
    // `count` gives the number of different products it can carry.
    Json::Value& TransportLevel(int transport) { return dicts["shops"]["transports"][transport]["levels"][0]; }

    // The level window of (2, 1) with the edited dictionaries, played in until every starting
    // object (the car and the airplane among them) has landed.
    game::CLevelView& Play(int mission = 2, int level = 1) {
        // Parsing comes before Open, so the level is built from the edited values. This function
        // returns a reference, so gtest's ASSERT macros, which return void, cannot be used in it;
        // failures are recorded with EXPECT and the function goes on.
        EXPECT_TRUE(world.Profile().ParseDictionaries(dicts));
        w = owner->Open(mission, level);
        EXPECT_TRUE(level_test::PlayIn(world, *w));
        game::CLevelView& view = w->GetLevelView();
        // At most 600 frames of 16 ms, about 9.6 s of test time; a level that does not get there
        // fails on the next line and does not hang the run.
        for (int i = 0; i < 600 && !(view.GetStartStage() == 2 && view.AreStartingObjectsShown()); ++i) Frames(1);
        EXPECT_TRUE(view.AreStartingObjectsShown()) << "stage " << view.GetStartStage() << " shown "
                                                    << view.GetShownStartingObjects() << " of "
                                                    << view.GetStartingObjects() << " paused " << view.IsPaused()
                                                    << " child " << (w->GetChild() ? w->GetChild()->GetName().Str() : std::string("none"));
        EXPECT_NE(view.GetCar(), nullptr);
        EXPECT_NE(view.GetAirplane(), nullptr);
        // The null check stands in for an ASSERT: a level without a car is reported above and does
        // not crash here.
        if (view.GetCar()) {
            EXPECT_EQ(view.GetCar()->GetState(), game::CCar::kStateHome);
        }
        if (view.GetAirplane()) {
            EXPECT_EQ(view.GetAirplane()->GetState(), game::CAirplane::kStateHome);
        }
        // Tips are another part's concern here: every step of the shipped tutorial is done (a tip
        // shown over the level window would take the dialog's place).
        const std::string tutorial = mwk_test::readFile(world.SourceDir() / "data/project/tutorial.xml");
        // Matches the name after an opening "<" when it starts with a lower-case letter. Closing
        // tags have a "/" there and do not match. Tags that are not steps match as well, so the
        // loop skips names for which GetStep returns null.
        const std::regex step(R"re(<([a-z][a-z0-9_]*))re");
        // The iterators keep references to the text and to the expression, which is why both are
        // named locals and not temporaries.
        for (auto it = std::sregex_iterator(tutorial.begin(), tutorial.end(), step); it != std::sregex_iterator(); ++it)
            if (game::TutorialStep* found = game::CTutorialManager::GetInstance()->GetStep((*it)[1].str().c_str()))
                found->SetDone(true);
        // From here on a test that wants to see a tip has to put its step back with
        // SetDone(false); doing so before Play would be undone by the loop above.
        return view;
    }
    // Frames of 16 ms; a tip that shows is closed as the player would.
    void Frames(int n) { level_test::FramesClosingTips(world, w, n); }
    // A press on the widget's centre through the GUI root.
    void Press(mwk::gui::CBaseWidget* widget) {
        // The ASSERT leaves this helper and not the calling test, so after a failed press the test
        // carries on and may report follow-up failures.
        ASSERT_TRUE(level_test::PressCentre(world, widget));
    }
    // A tap on the field at a scene point, as the level window hands it on.
    bool TapField(game::CLevelView& view, mwk::misc::CPoint2f scene) {
        // Callers know places in scene coordinates, while the field takes view coordinates in
        // whole pixels; the fraction is cut off.
        const mwk::misc::CPoint2f at = view.GetViewTransform().SceneToView(scene);
        return view.HandleFieldPress(static_cast<int>(at.X), static_cast<int>(at.Y), "tap");
    }
    // A missing child counts as a failure of its own and then reads as not hidden. Without the
    // EXPECT_NE a check such as EXPECT_FALSE(Hidden(...)) would pass for a widget that does not
    // exist.
    static bool Hidden(mwk::gui::CBaseWidget* parent, const char* name) {
        mwk::gui::CWidget* child = game::GetChildWidget(parent, name);
        EXPECT_NE(child, nullptr) << name;
        return child && (child->GetFlags() & WF_HIDDEN);
    }
    static std::wstring Text(mwk::gui::CBaseWidget* parent, const char* name) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(game::GetChildWidget(parent, name));
        return label ? label->GetText() : L"<none>";
    }
    static std::wstring String(int id) { return mwk::res::CStringsFactory::GetInstance()->GetString(id); }
    // -1 stands for a missing child; it lies outside the range of an alpha, so it cannot match 127
    // or 255.
    static int Alpha(mwk::gui::CBaseWidget* parent, const char* name) {
        mwk::gui::CWidget* child = game::GetChildWidget(parent, name);
        return child ? child->GetColor().a : -1;
    }
    // The constructor takes the count, and the product is set afterwards by index. The tests also
    // use such items to ask for the current buy and sell prices, which keeps their expectations
    // tied to the dictionaries.
    static game::ProductItem Item(int product, int count) {
        game::ProductItem item(count);
        item.SetProduct(product);
        return item;
    }
    // Reads the current level's data, so it needs an open level: call it after Play.
    int Money() const { return game::CLevelData::GetCurrent()->GetMoney(); }
    // The level takes changes and not totals, so the difference is added: with 200 held,
    // SetMoney(500) adds 300 and SetMoney(100) adds -100.
    void SetMoney(int money) { game::CLevelData::GetCurrent()->AddMoney(money - Money()); }
    // The depot holding `count` units of each product, drawn as arrived.
    static void Store(game::CDepot& depot, std::initializer_list<int> products, int count) {
        for (int product : products) {
            // The return value has to equal the units given. If it does not, the helper ends there
            // and the products later in the list are not stored.
            ASSERT_EQ(depot.AddProduct(product, count), count) << product;
            depot.AddToDisplay(product, count);
        }
    }
    // For tests that do not look at tips: Frames closes a tip that shows. A test about a tip calls
    // CShipmentDialog::Open itself and steps with world.Frame(16), so that the tip stays on
    // screen.
    game::CShipmentDialog* OpenShipment(game::CLevelView& view) {
        game::CShipmentDialog* dialog = game::CShipmentDialog::Open(view.GetDepot(), view.GetCar());
        Frames(1);
        return dialog;
    }

    level_test::LevelWorld world;
    // Set by SetUp. It opens the level windows, and the sale box test also uses it as the parent
    // of loose boxes.
    level_test::RecordingOwner* owner = nullptr;
    // Null until Play opens a level. Frames passes it on to close tips, so a test without a level
    // steps the world directly.
    game::CGameWindow* w = nullptr;
    // The working copy of the dictionaries. The game sees it when ParseDictionaries is called with
    // it, either by Play or by the test itself.
    Json::Value dicts;
};

// An owner that takes units while it is told to and records each offer.
struct BoxOwner : game::CSaleBoxWidgetCallback {
    // The answer OnUnitTaken gives; false plays an owner that has no room or money for the unit.
    bool take = true;
    std::vector<std::pair<int, int>> offers;  // (units offered, count before)
    // The box asks its owner before it gives up a unit, and the returned value decides whether its
    // count drops.
    bool OnUnitTaken(const game::ProductItem& item, game::CSaleBoxWidget*, int, int countBefore) override {
        // Recorded before the answer is given, so a refused offer is in the list as well.
        offers.emplace_back(item.GetCount(), countBefore);
        return take;
    }
};

// Works on loose boxes without a level, so the dictionaries are parsed here and not by Play. The
// first box lives through most of the test and each part starts from the count the one before
// left: filled to 4, one unit taken, three held down to 0, then filled again for the release
// checks.
TEST_F(TransportWorldTest, SaleBoxesAcceptHandOutAndHoldAsTheirModesSay) {
    // A capacity of 4 lets 3 + 1 fill the box exactly, and makes one unit less a gauge of three
    // quarters.
    Product(kGoods)["box_capacity"] = 4;
    // Product 0 gets the capacity that would divide by zero in the gauge.
    Product(0)["box_capacity"] = 0;
    ASSERT_TRUE(world.Profile().ParseDictionaries(dicts));
    BoxOwner boxOwner;
    using Box = game::CSaleBoxWidget;

    // Acceptance in mode 0 with a capacity of 4.
    mwk::misc::CRefHandle<Box> box = Box::Create(&boxOwner, Box::kDepot);
    EXPECT_TRUE(box->CanAccept(Item(kSpecialUnit, 1))) << "an empty box takes anything";
    EXPECT_FALSE(box->CanAccept(Item(kGoods, 5))) << "an item above its capacity";
    box->Add(Item(kGoods, 3));
    // 3 held and 1 offered make 4, exactly the capacity: the limit itself is still allowed.
    EXPECT_TRUE(box->CanAccept(Item(kGoods, 1)));
    EXPECT_FALSE(box->CanAccept(Item(kSpecialUnit, 1))) << "another product";
    box->Add(Item(kGoods, 1));
    EXPECT_FALSE(box->CanAccept(Item(kGoods, 1))) << "full";
    EXPECT_EQ(Text(box.Get(), "count"), L"x4") << "a count beside the price, not a second bare number";
    EXPECT_EQ(Text(box.Get(), "price"), L"7") << "the sell price on the depot side";

    // Mode 3: 1000 more units, no count, the buy price; only its own product.
    mwk::misc::CRefHandle<Box> shop = Box::Create(&boxOwner, Box::kShop);
    shop->Add(Item(kGoods, 1000));
    EXPECT_EQ(shop->GetCount(), 2000);
    EXPECT_EQ(game::GetChildWidget(shop.Get(), "count"), nullptr) << "a shop box shows no count";
    EXPECT_EQ(Text(shop.Get(), "price"), std::to_wstring(Item(kGoods, 1).GetBuyPrice()));
    // 5000 is far above the capacity of 4 set for this product: in this mode the capacity does not
    // limit what is accepted.
    EXPECT_TRUE(shop->CanAccept(Item(kGoods, 5000)));
    EXPECT_FALSE(shop->CanAccept(Item(kSpecialUnit, 1)));

    // Mode 2: the buy price and the currency picture: crystals for a special product, coins otherwise.
    std::vector<const void*> pictures;
    // A new box for each product, since a box that holds one product refuses another. The textures
    // land in the list in this order: goods at 0, the special product at 1.
    for (int product : {kGoods, kSpecialUnit}) {
        mwk::misc::CRefHandle<Box> order = Box::Create(&boxOwner, Box::kOrder);
        order->Add(Item(product, 1));
        EXPECT_EQ(Text(order.Get(), "price"), std::to_wstring(Item(product, 1).GetBuyPrice()));
        auto* type = dynamic_cast<mwk::gui::CImageWidget*>(game::GetChildWidget(order.Get(), "price_type"));
        ASSERT_NE(type, nullptr);
        pictures.push_back(type->GetImage().GetTexture());
    }
    // Looks up a packed picture by its name. Texture pointers are compared, so equality means the
    // very same picture and not just one that looks like it.
    const auto picture = [](const char* id) {
        return static_cast<const void*>(mwk::graphics::GraphicsFactoryServices()->GetImage(mwk::gui::CFixedString88(id)));
    };
    // Without this check a missing picture could give null on both sides of the comparison below
    // and let it pass.
    ASSERT_NE(picture("dimond"), nullptr) << "the game packs the currency pictures";
    EXPECT_EQ(pictures[0], picture("interface_items_big_coin"));
    EXPECT_EQ(pictures[1], picture("dimond"));

    // The gauge: turned and moved once, then count / capacity of its full height; capacity 0 fills nothing.
    mwk::gui::CWidget* gauge = game::GetChildWidget(box.Get(), "progress");
    ASSERT_NE(gauge, nullptr);
    EXPECT_FLOAT_EQ(gauge->GetSize().height, box->GetGaugeHeight()) << "4 of 4";
    // Taken while the gauge is full, after two Adds. Had the gauge been moved on each Add, this
    // place would be off by a second width and height.
    const mwk::misc::CPoint2f turnedAt = gauge->GetPos();
    // A box to which nothing was added still has its gauge as laid out, which gives the starting
    // place and full size to compare with.
    mwk::misc::CRefHandle<Box> empty = Box::Create(&boxOwner, Box::kCar);
    mwk::gui::CWidget* fresh = game::GetChildWidget(empty.Get(), "progress");
    const mwk::misc::CPoint2f unturned = fresh->GetPos();
    const mwk::gui::CWidgetSize full = fresh->GetSize();
    // A half turn about the top left corner swings the picture up and to the left by its own size.
    // Moving it by its width and height brings it back over the place it had.
    EXPECT_EQ(turnedAt, mwk::misc::CPoint2f(unturned.X + full.width, unturned.Y + full.height));
    EXPECT_NE(gauge->GetTransform().m[0], 1.0f) << "turned half round";
    mwk::misc::CRefHandle<Box> nothing = Box::Create(&boxOwner, Box::kCar);
    // No units and no capacity: the share to draw would be 0 / 0.
    game::ProductItem zero = Item(0, 0);
    nothing->Add(zero);
    EXPECT_EQ(game::GetChildWidget(nothing.Get(), "progress")->GetSize().height, 0.0f) << "no division by 0";

    // TakeOne: one unit with the count before; the count drops only when the owner takes it.
    boxOwner.take = false;
    EXPECT_FALSE(box->TakeOne());
    // The refused unit stays in the box, so the next offer names 4 as its count before again.
    EXPECT_EQ(box->GetCount(), 4);
    boxOwner.take = true;
    EXPECT_TRUE(box->TakeOne());
    // The refused offer was recorded as (1, 4) too; back() is the accepted one.
    EXPECT_EQ(boxOwner.offers.back(), std::make_pair(1, 4));
    EXPECT_EQ(box->GetCount(), 3);
    EXPECT_NEAR(gauge->GetSize().height, box->GetGaugeHeight() * 0.75f, 1e-3);

    // Held down on 3 units: one at once, the second after 500 ms, then one every 50 ms.
    owner->AddChild(mwk::gui::CWidgetRef(box.Get()));
    // The box has been put into the owner's widget tree, so that frames reach it and its hold
    // timer runs. This frame settles it there before the press.
    world.Frame(16);
    // Called on the box directly, with no release after it, so the button counts as held. The
    // first unit goes at once: 3 becomes 2.
    box->OnMouseDown({1, 1}, 0, 0, 0);
    EXPECT_EQ(box->GetCount(), 2);
    EXPECT_TRUE(box->IsHeld());
    world.Frames(31);  // 496 ms
    EXPECT_EQ(box->GetCount(), 2);
    // The 32nd frame brings the hold to 512 ms, the first frame past 500.
    world.Frame(16);
    EXPECT_EQ(box->GetCount(), 1) << "the second after 500 ms";
    // The 50 ms count from the frame that took the second unit: 512 + 48 = 560 ms is still short
    // of 562. Counted from the 500 ms mark, the last unit would already be gone here.
    world.Frames(3);  // 48 ms
    EXPECT_EQ(box->GetCount(), 1);
    world.Frame(16);
    EXPECT_EQ(box->GetCount(), 0) << "then every 50 ms";
    EXPECT_TRUE(box->IsEmpty());
    EXPECT_TRUE(Hidden(box.Get(), "image")) << "an empty box hides its picture";
    // The same box takes goods again after running empty.
    box->Add(Item(kGoods, 2));
    box->OnMouseDown({1, 1}, 0, 0, 0);
    // The press took one of the two units; this event says the pointer has left the box, which
    // ends the hold without a mouse up.
    box->OnEvent("lost_over", nullptr);
    // 640 ms, longer than the 500 ms delay, so a hold that was still running would have taken the
    // second unit.
    world.Frames(40);
    EXPECT_EQ(box->GetCount(), 1) << "leaving the box lets it go";
    box->OnMouseDown({1, 1}, 0, 0, 0);
    box->OnMouseUp({1, 1}, 0, 0, 0);
    world.Frames(40);
    EXPECT_EQ(box->GetCount(), 0) << "one unit for a press";
    // Undoes the AddChild; the handle still holds the box.
    owner->RemoveChild(mwk::gui::CWidgetRef(box.Get()));

    // Units added make the box pulse ("damped_sale_box": up to 1.1 within 0.6 s).
    mwk::misc::CRefHandle<Box> pulsing = Box::Create(&boxOwner, Box::kCar);
    owner->AddChild(mwk::gui::CWidgetRef(pulsing.Get()));
    pulsing->Add(Item(kGoods, 1));
    float highest = pulsing->GetScale();
    // 60 frames are 960 ms, past the 0.6 s in which the scale peaks. The highest value is kept
    // because the scale differs from frame to frame.
    for (int i = 0; i < 60; ++i) {
        world.Frame(16);
        highest = std::max(highest, pulsing->GetScale());
    }
    // The limit lies below the peak of 1.1, since frames sample the curve and need not hit its
    // top.
    EXPECT_GT(highest, 1.05f);
    const float last = pulsing->GetScale();
    world.Frames(10);
    // Compared exactly: once the pulse is over nothing should write the scale, so not even a small
    // drift is allowed.
    EXPECT_EQ(pulsing->GetScale(), last) << "the pulse is over; the scale keeps its last value";
    owner->RemoveChild(mwk::gui::CWidgetRef(pulsing.Get()));
}

// Opens the dialog twice on the same level. The first time units move between depot and car and
// the dialog is closed unsent, which must leave the level unchanged. The second time an empty car
// is refused and then a real load is sent. The load lives in the dialog until the send button
// commits it to depot, field and car.
TEST_F(TransportWorldTest, TheShipmentDialogLaysOutMovesAndSendsTheCarsLoad) {
    TransportLevel(0)["count"] = 2;  // two kinds on the car
    for (int product : {4, 5, 6, 9, 10, 12}) Product(product)["box_capacity"] = 10;
    game::CLevelView& view = Play();
    game::CDepot& depot = *view.GetDepot();
    game::CCar& car = *view.GetCar();
    // The chicken comes onto the field separately from the starting objects Play waits for, so it
    // gets its own wait of up to 600 frames.
    for (int i = 0; i < 600 && view.CountProductionPets(0) == 0; ++i) Frames(1);  // the chicken arrives
    // One unit of each of six products, in this order. A single press therefore empties a box, and
    // the box's index tells its product at first: index 2 is product 6.
    Store(depot, {4, 5, 6, 9, 10, 12}, 1);
    game::CShipmentDialog* dialog = OpenShipment(view);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(w->GetChild(), dialog);
    EXPECT_TRUE(view.IsPaused());
    // Centred across the window; the height is not centred but comes from the layout.
    EXPECT_FLOAT_EQ(dialog->GetPos().X, (w->GetActualSize().width - dialog->GetActualSize().width) / 2.0f);
    EXPECT_FLOAT_EQ(dialog->GetPos().Y, 168.0f) << "y as laid out";

    // Six boxes: five on the first row, one on the second.
    const auto& boxes = dialog->GetDepotBoxes();
    ASSERT_EQ(boxes.size(), 6u);
    const game::ShipmentBox& first = game::CGameConstants::GetInstance().GetShipmentDialogLayout().first_box_depot;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(boxes[i]->GetPos(), game::sale_box_places::GridPlace(i)) << i;
        EXPECT_FLOAT_EQ(boxes[i]->GetActualSize().width, first.width);
    }
    // The sixth box opens the second row, one row step below the first.
    EXPECT_EQ(boxes[5]->GetPos().Y, first.y + first.to_next_box_y);
    auto* picture = dynamic_cast<mwk::gui::CImageWidget*>(game::GetChildWidget(boxes[0], "image"));
    ASSERT_NE(picture, nullptr);
    EXPECT_NE(picture->GetImage().GetTexture(), nullptr) << "the product's icon is shipped";
    const int slots = dialog->GetDepotSlots();
    ASSERT_GE(slots, 6);
    // A slot mark is hidden where a box stands and shown where a slot is free. With six boxes,
    // marks 1 to 6 are hidden and 7 onwards are shown, as far as there are slots and at most up to
    // 10.
    for (int i = 1; i <= std::min(slots, 10); ++i)
        EXPECT_EQ(Hidden(dialog, ("slot_" + std::to_string(i)).c_str()), i <= 6) << "slot mark " << i;

    // The third box's one unit goes onto the car: the fourth and fifth move left, the sixth up.
    game::CSaleBoxWidget* fourth = boxes[3];
    // Both pointers are taken before the press. The press removes the third box, and after it the
    // same indices name other boxes.
    game::CSaleBoxWidget* sixth = boxes[5];
    Press(boxes[2]);
    Frames(1);
    ASSERT_EQ(dialog->GetDepotBoxes().size(), 5u);
    // Places count from 0: the fourth box goes from place 3 to place 2.
    EXPECT_EQ(fourth->GetPos(), game::sale_box_places::GridPlace(2));
    EXPECT_EQ(sixth->GetPos(), game::sale_box_places::GridPlace(4)) << "up to the first row's fifth place";
    ASSERT_EQ(dialog->GetCarBoxes().size(), 1u);
    EXPECT_EQ(dialog->GetCarBoxes()[0]->GetPos(), game::sale_box_places::RowPlace(0));
    EXPECT_FALSE(Hidden(dialog, "slot_6")) << "the marks follow the boxes";

    // Two car slots: a third kind is refused, a loaded kind goes on until its box is full.
    Press(dialog->GetDepotBoxes()[0]);
    // The depot now starts with product 4, so the car holds products 6 and 4 and both of its slots
    // are in use.
    EXPECT_EQ(dialog->GetCarBoxes().size(), 2u);
    const int total = dialog->GetSaleTotal();
    EXPECT_EQ(total, Item(6, 1).GetSellPrice() + Item(4, 1).GetSellPrice());
    // Product 5, which is not on the car yet and would need a slot of its own.
    game::CSaleBoxWidget* third = dialog->GetDepotBoxes()[0];
    EXPECT_FALSE(third->TakeOne()) << "no slot for a third kind";
    EXPECT_EQ(dialog->GetCarBoxes().size(), 2u);
    // Back and forth: the total is as before.
    game::CSaleBoxWidget* loaded = dialog->GetCarBoxes()[1];
    // Read before TakeOne, because the last unit takes the box with it and the pointer is no use
    // afterwards.
    const int productBack = loaded->GetItem().GetProductIndex();
    EXPECT_TRUE(loaded->TakeOne());
    EXPECT_EQ(dialog->GetCarBoxes().size(), 1u) << "its last unit went: the box goes";
    EXPECT_EQ(dialog->GetSaleTotal(), total - Item(productBack, 1).GetSellPrice());
    // The test does not assume which product stands last in the depot; it reads it off the car's
    // last box and builds the expected total from that.
    dialog->GetDepotBoxes().back()->TakeOne();
    EXPECT_EQ(dialog->GetSaleTotal(), total - Item(productBack, 1).GetSellPrice() +
                                              Item(dialog->GetCarBoxes().back()->GetItem().GetProductIndex(), 1)
                                                      .GetSellPrice());
    Frames(1);
    // The money shown is a forecast, the level's money plus the load's sale value. The crystals
    // are the plain balance, since a sale brings none.
    EXPECT_EQ(Text(dialog, "balance_money"), std::to_wstring(Money() + dialog->GetSaleTotal()));
    EXPECT_EQ(Text(dialog, "balance_crystalls"), std::to_wstring(world.Profile().GetCounters().real));
    // The money shown is not the balance while the car holds a load: its caption says it is the
    // money after the sale, never the balance's bare "Money:".
    ASSERT_GT(dialog->GetSaleTotal(), 0);
    EXPECT_NE(Text(dialog, "balance_money_title"), String(5304));
    EXPECT_EQ(Text(dialog, "balance_money_title"), String(5314));
    EXPECT_EQ(Text(dialog, "cost_label"), std::to_wstring(dialog->GetSaleTotal()));

    // Animals: the field's pets by kind, the sell price of the product of that index; none: disabled.
    const int chickens = view.CountProductionPets(0);
    ASSERT_GT(chickens, 0) << "(2, 1) starts with a chicken";
    EXPECT_EQ(dialog->GetAnimal(0).count, chickens);
    EXPECT_EQ(dialog->GetAnimal(0).price, Item(0, 1).GetSellPrice());
    EXPECT_EQ(dialog->GetAnimal(2).count, view.CountProductionPets(2));
    // Each tile's two numbers say what they are in words: how many the field holds, and what one
    // sells for, beside its coin.
    for (int kind = 0; kind < 4; ++kind) {
        mwk::gui::CWidget* tile = dialog->GetAnimal(kind).button;
        ASSERT_NE(tile, nullptr) << kind;
        const std::wstring count = std::to_wstring(dialog->GetAnimal(kind).count);
        const std::wstring price = std::to_wstring(dialog->GetAnimal(kind).price);
        EXPECT_EQ(Text(tile, "count"), count + L" on the field") << kind;
        EXPECT_FALSE(Hidden(tile, "price_type")) << kind << ": the price without its coin";
        EXPECT_EQ(Text(tile, "price"), price + L" each") << kind;
    }
    // The rows of level marks beside "Depot" and "Car" are named as levels.
    EXPECT_EQ(Text(dialog, "depot_title"), L"Depot level:");
    EXPECT_EQ(Text(dialog, "car_title"), L"Car level:");
    mwk::gui::CWidget* cows = dialog->GetChildWidget("button_sell_cow");
    // Checked when the field has no pets of kind 2; otherwise the button is enabled and there is
    // nothing to test here.
    if (dialog->GetAnimal(2).count == 0) {
        EXPECT_TRUE(cows->GetFlags() & WF_DISABLED);
        EXPECT_EQ(Alpha(cows, "icon"), 127);
    }

    // Closing without sending leaves the depot, the field and the car as they were.
    dialog->Close();
    // Closing takes effect over the next frames, after which the window has no child. The old
    // `dialog` pointer is not used again until it is given a new dialog.
    Frames(2);
    EXPECT_EQ(w->GetChild(), nullptr);
    EXPECT_FALSE(view.IsPaused());
    // Two products were on the car when the dialog closed, yet each count is still 1: loading does
    // not touch the depot before the send.
    for (int product : {4, 5, 6, 9, 10, 12}) EXPECT_EQ(depot.CountOf(product), 1) << product;
    EXPECT_EQ(view.CountProductionPets(0), chickens);
    EXPECT_EQ(car.GetState(), game::CCar::kStateHome);

    // An empty car: the sign shows at full alpha, fades and goes.
    dialog = OpenShipment(view);
    ASSERT_NE(dialog, nullptr);
    Press(dialog->GetChildWidget("button_send"));
    EXPECT_FALSE(Hidden(dialog, "no_items_to_send"));
    EXPECT_EQ(Alpha(dialog, "no_items_to_send"), 255);
    EXPECT_TRUE(dialog->IsFading());
    // 20 frames are 320 ms, less than the half second before the fade begins.
    Frames(20);
    EXPECT_FALSE(Hidden(dialog, "no_items_to_send")) << "the sample's ramp waits half a second";
    EXPECT_TRUE(dialog->IsFading());
    // 60 frames in all, 960 ms after the press, by which time the fade has run out.
    Frames(40);
    EXPECT_TRUE(Hidden(dialog, "no_items_to_send")) << "hidden when the ramp ends";
    EXPECT_FALSE(dialog->IsFading());
    EXPECT_EQ(car.GetState(), game::CCar::kStateHome);

    // A chicken and goods sent: the chicken leaves the field, the goods the depot.
    dialog->SellAnimal(0);
    Press(dialog->GetDepotBoxes()[0]);
    // Read before the send, because the dialog goes away with it.
    const int load = dialog->GetSaleTotal();
    EXPECT_EQ(load, Item(0, 1).GetSellPrice() + Item(4, 1).GetSellPrice());
    Press(dialog->GetChildWidget("button_send"));
    Frames(2);
    EXPECT_EQ(w->GetChild(), nullptr);
    EXPECT_FALSE(view.IsPaused());
    // The chicken leaves the field with the send; in the round that was closed unsent the count
    // had stayed the same.
    EXPECT_EQ(view.CountProductionPets(0), chickens - 1);
    EXPECT_EQ(depot.CountOf(4), 0);
    EXPECT_EQ(car.GetState(), game::CCar::kStateTravelling);
    EXPECT_EQ(car.GetTripMoney(), load);
}

// The box a widget is drawn in, in the coordinates of `top`: its corners through every
// transform and position up to it.
struct DrawnBox {
    float left = 0, top = 0, right = 0, bottom = 0;
    // Strict comparisons: boxes that just touch, such as 0 to 10 and 10 to 20, do not overlap, so
    // neighbours laid edge to edge are no failure.
    bool Overlaps(const DrawnBox& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
};
// Gives the upright box around a widget that may be turned or scaled. A widget of 100 by 20 at (5,
// 5) in a parent at (30, 10), neither of them turned, comes out as 35, 15 to 135, 35.
DrawnBox BoxIn(const mwk::gui::CBaseWidget* widget, const mwk::gui::CBaseWidget* top) {
    const mwk::gui::CWidgetSize size = widget->GetActualSize();
    mwk::misc::CPoint2f corners[4] = {{0, 0}, {size.width, 0}, {size.width, size.height}, {0, size.height}};
    // Goes upwards and stops before `top`, whose own place is left out, so the result is relative
    // to it. At each step the transform is applied before the position, which takes a point from
    // the widget's space into its parent's.
    for (const mwk::gui::CBaseWidget* w = widget; w && w != top; w = w->GetParent())
        for (mwk::misc::CPoint2f& c : corners) c = w->GetTransform().Transform(c) + w->GetPos();
    // Starts from the first corner and not from zeros; with zeros the box would stretch to the
    // origin of `top`.
    DrawnBox box{corners[0].X, corners[0].Y, corners[0].X, corners[0].Y};
    for (const mwk::misc::CPoint2f& c : corners) {
        box.left = std::min(box.left, c.X);
        box.right = std::max(box.right, c.X);
        box.top = std::min(box.top, c.Y);
        box.bottom = std::max(box.bottom, c.Y);
    }
    return box;
}

// What a window shows, in drawing order: its shown buttons, and the texts and pictures that
// are not part of a button.
struct ShownPart {
    std::string name;
    // Borrowed from the live window, so the list has to be used before the window changes.
    const mwk::gui::CBaseWidget* widget;
    bool button, text;
};
// Walks the tree with a parent before its children and the children in their order, so a part's
// index in `out` is its rank in drawing: a higher index is drawn later and lies on top.
void CollectShown(const mwk::gui::CBaseWidget* widget, const std::string& path, bool inButton,
                  std::vector<ShownPart>& out) {
    // Ends the walk for this branch: the children of a hidden widget do not show, whatever their
    // own flags say.
    if (widget->GetFlags() & WF_HIDDEN) return;
    const std::string name = path + "/" + widget->GetName().Str();
    const bool button = dynamic_cast<const mwk::gui::CButtonWidget*>(widget) != nullptr;
    // A button is listed as one part. Its caption and pictures are left out below, as they would
    // otherwise be reported for covering their own button.
    if (button) out.push_back({name, widget, true, false});
    if (!inButton && !button) {
        // A label with no text draws nothing, so it can neither cover nor be covered.
        if (auto* label = dynamic_cast<const mwk::gui::CLabelWidget*>(widget); label && !label->GetText().empty())
            out.push_back({name, widget, false, true});
        if (auto* image = dynamic_cast<const mwk::gui::CImageWidget*>(widget); image && image->GetImage().GetTexture())
            out.push_back({name, widget, false, false});
    }
    // The flag stays set all the way down, so parts nested deeper inside a button are left out as
    // well.
    for (const auto& child : widget->GetChildren()) CollectShown(child.Get(), name, inButton || button, out);
}

// The widget itself counts as within, so the tip's own root belongs to the tip.
bool Within(const mwk::gui::CBaseWidget* widget, const mwk::gui::CBaseWidget* ancestor) {
    for (const mwk::gui::CBaseWidget* up = widget; up; up = up->GetParent())
        if (up == ancestor) return true;
    return false;
}

TEST_F(TransportWorldTest, TheSellTipInTheDepotWindowStaysInsideItAndCoversNoButtonOrText) {
    game::CLevelView& view = Play();
    // The sell tip is what is looked at: its step is put back (Play marks every step done).
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    // Ends the test if the step is missing, before the pointer is used on the next line.
    ASSERT_NE(tutorial->GetStep("depot_sell_product_button"), nullptr);
    tutorial->GetStep("depot_sell_product_button")->SetDone(false);
    Store(*view.GetDepot(), {kGoods}, 1);
    // Opened directly and stepped with world.Frame: the fixture's Frames would close the tip this
    // test measures.
    game::CShipmentDialog* dialog = game::CShipmentDialog::Open(view.GetDepot(), view.GetCar());
    ASSERT_NE(dialog, nullptr);
    world.Frame(16);
    ASSERT_TRUE(tutorial->IsTipShown("depot_sell_product_button"));
    game::CTipWidget* tip = nullptr;
    // The tip is hung in the dialog as a direct child, so one level of children is searched.
    for (const auto& child : dialog->GetChildren())
        if (auto* found = dynamic_cast<game::CTipWidget*>(child.Get())) tip = found;
    ASSERT_NE(tip, nullptr);

    std::vector<ShownPart> shown;
    CollectShown(dialog, "", false, shown);
    const mwk::gui::CWidgetSize size = dialog->GetActualSize();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const ShownPart& part = shown[i];
        const bool ofTip = Within(part.widget, tip);
        // The tip's parts, and the window's texts (its pictures are its frame and marks).
        if (part.button || !(ofTip || part.text)) continue;
        if (ofTip && std::string(part.widget->GetName().Str()) == "arrow") continue;  // it points at its box
        // Everything is measured in the dialog's own coordinates, so its edges are 0, 0 and its
        // size.
        const DrawnBox at = BoxIn(part.widget, dialog);
        if (ofTip) {
            EXPECT_TRUE(at.left >= 0 && at.top >= 0 && at.right <= size.width && at.bottom <= size.height)
                    << part.name << " hangs out of the window";
        }
        // Compares with the whole list and not just the later parts, because the two rules differ.
        // Covering a button depends on drawing order, so j < i is required; a tip part over a text
        // counts in either order.
        for (std::size_t j = 0; j < shown.size(); ++j) {
            const ShownPart& under = shown[j];
            if (j == i || !at.Overlaps(BoxIn(under.widget, dialog))) continue;
            // What is drawn later covers a button drawn before it; the tip's parts cover no text.
            if (under.button && j < i) ADD_FAILURE() << part.name << " covers the button " << under.name;
            if (ofTip && under.text && !Within(under.widget, tip)) ADD_FAILURE() << part.name << " covers " << under.name;
        }
    }
}

TEST_F(TransportWorldTest, ThreeOfFiveGoodsTappedOntoTheCarAreSoldAtTheEndOfTheTrip) {
    game::CLevelView& view = Play();
    game::CDepot& depot = *view.GetDepot();
    game::CCar& car = *view.GetCar();
    Store(depot, {kGoods}, 5);
    // Read before the sale, so the expected sum does not depend on the money the level starts
    // with.
    const int money = Money();
    ASSERT_TRUE(TapField(view, depot.GetDepotImage()->GetPosition()));
    auto* dialog = dynamic_cast<game::CShipmentDialog*>(w->GetChild());
    ASSERT_NE(dialog, nullptr) << "a tap on the depot opens the dialog";
    // Holds a reference of its own, so the pointer stays good when the send makes the window let
    // go of the dialog.
    mwk::misc::CRefHandle<game::CShipmentDialog> keep(dialog);
    Frames(1);
    ASSERT_EQ(dialog->GetDepotBoxes().size(), 1u);
    // With 5 units in stock the box keeps 2 after three presses, so it stays at index 0
    // throughout.
    for (int i = 0; i < 3; ++i) Press(dialog->GetDepotBoxes()[0]);
    ASSERT_EQ(dialog->GetCarBoxes().size(), 1u);
    EXPECT_EQ(dialog->GetCarBoxes()[0]->GetCount(), 3);
    Press(dialog->GetChildWidget("button_send"));
    Frames(1);
    EXPECT_EQ(w->GetChild(), nullptr);
    EXPECT_EQ(depot.CountOf(kGoods), 2);
    EXPECT_EQ(car.GetState(), game::CCar::kStateTravelling);
    const int trip = car.GetTripTime();
    ASSERT_GT(trip, 0);
    const std::int32_t start = car.GetTripStart();
    // The trip is measured on the level's own timer and not by counting frames, because that timer
    // stands still while a dialog pauses the level.
    const auto levelNow = [&] { return view.GetLevelTimer()->m_Time; };
    while (levelNow() - start < trip - 100) Frames(1);
    // The loop stops at the first frame within 100 ms of the end. A frame is 16 ms, so it cannot
    // jump past the arrival.
    EXPECT_EQ(Money(), money) << "nothing before the trip's end";
    while (levelNow() - start < trip + 100) Frames(1);
    // Up to 100 ms past the end, enough for the frame that handles the arrival.
    EXPECT_EQ(car.GetState(), game::CCar::kStateHome);
    EXPECT_EQ(Money(), money + 3 * 7);
    EXPECT_EQ(game::CLevelData::GetCurrent()->GetSalesMoney(), 3 * 7);
}

// OnTap returns true in each of these cases, even when nothing opens. What the tap did is read
// from the window's child.
TEST_F(TransportWorldTest, TheCarAndTheAirplaneTakeTapsAtHomeOnly) {
    game::CLevelView& view = Play();
    game::CCar& car = *view.GetCar();
    game::CAirplane& airplane = *view.GetAirplane();
    EXPECT_TRUE(car.OnTap({}));
    ASSERT_NE(dynamic_cast<game::CShipmentDialog*>(w->GetChild()), nullptr) << "the car at home opens the dialog";
    static_cast<game::CWindow*>(w->GetChild())->Close();
    Frames(2);
    // Sent off directly, without a dialog or a load, just to have the car away from home.
    car.StartTrip(5);
    EXPECT_TRUE(car.OnTap({}));
    EXPECT_EQ(w->GetChild(), nullptr) << "not while away";
    // Brings the car home at once, so that the next refusal comes from the tip and not from the
    // trip.
    car.FinishTrip();

    game::CTutorialTip::Handle tip = game::CTutorialTip::Create("well_empty");
    // Play marked this step done; it is put back so that the tip can show.
    game::CTutorialManager::GetInstance()->GetStep("well_empty")->SetDone(false);
    ASSERT_TRUE(tip->ShowWindow(w, 0, 0, false, false));
    EXPECT_TRUE(airplane.OnTap({}));
    EXPECT_EQ(w->GetChild(), nullptr) << "another tip holds the airplane";
    EXPECT_TRUE(car.OnTap({}));
    EXPECT_EQ(w->GetChild(), nullptr) << "and the car";
    // The first tip has to be gone before the second is shown, or it would go on holding the
    // airplane.
    tip->Hide();
    game::CTutorialTip::Handle sauce = game::CTutorialTip::Create("airplane_buy_sause_out");
    game::CTutorialManager::GetInstance()->GetStep("airplane_buy_sause_out")->SetDone(false);
    ASSERT_TRUE(sauce->ShowWindow(w, 0, 0, false, false));
    EXPECT_TRUE(airplane.OnTap({}));
    auto* plane = dynamic_cast<game::CPlaneDialog*>(w->GetChild());
    ASSERT_NE(plane, nullptr) << "its own tip lets the tap through";
    EXPECT_TRUE(view.IsPaused());
    EXPECT_TRUE(game::CTutorialManager::GetInstance()->GetStep("airplane_buy_sause_out")->IsDone())
            << "the dialog hands over to the next tip";
    plane->Close();
    Frames(2);
    EXPECT_FALSE(view.IsPaused());
}

// Follows one order through its limits: first money, then crystals, then slots. After that every
// unit is handed back until the costs are 0 again, and closing must leave money and crystals as
// they were.
TEST_F(TransportWorldTest, ThePlaneDialogOrdersWithinMoneySlotsAndCrystalsAndChargesNothingUntilItsGo) {
    Product(kGoods)["price_buy"] = 30;
    // A price over 1000 makes the cost label show how it groups thousands.
    Product(2)["price_buy"] = 1234;
    TransportLevel(1)["count"] = 3;
    game::CLevelView& view = Play();
    game::CAirplane& airplane = *view.GetAirplane();
    const int special = Item(kSpecialUnit, 1).GetBuyPrice();
    // The test leaves 5 crystals after one special unit and needs a second one to be too dear, so
    // the price has to be above 5.
    ASSERT_GT(special, 5);
    // Adds the difference, as SetMoney does, so the balance becomes the price plus 5 whatever it
    // was before.
    world.Profile().AddReal(special + 5 - world.Profile().GetCounters().real);  // crystals for one unit
    SetMoney(100);
    EXPECT_TRUE(airplane.OnTap({}));
    auto* dialog = dynamic_cast<game::CPlaneDialog*>(w->GetChild());
    ASSERT_NE(dialog, nullptr);
    Frames(1);
    EXPECT_TRUE(view.IsPaused());
    EXPECT_FLOAT_EQ(dialog->GetPos().X, (w->GetActualSize().width - dialog->GetActualSize().width) / 2.0f);

    // The shop: the allowed city products that are not special (8, 2, 4), in list order.
    const auto& shop = dialog->GetShopBoxes();
    // Four products are allowed on the plane; product 11 is special and is sold through its own
    // button, which leaves three boxes.
    ASSERT_EQ(shop.size(), 3u);
    EXPECT_EQ(shop[0]->GetItem().GetProductIndex(), kGoods);
    EXPECT_EQ(shop[1]->GetItem().GetProductIndex(), 2);
    EXPECT_EQ(shop[2]->GetItem().GetProductIndex(), 4);
    EXPECT_EQ(shop[0]->GetCount(), 2000);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(Hidden(dialog, ("slot_" + std::to_string(i)).c_str()), i <= 3) << i;
    // There is nothing to fetch yet; the button wakes with the first unit and sleeps again when
    // the order is empty.
    EXPECT_TRUE(dialog->GetChildWidget("button_get")->GetFlags() & WF_DISABLED);
    EXPECT_EQ(Text(dialog, "cost_label"), L"0");
    // Stars and locks of airplane level 1 with three order slots.
    EXPECT_FALSE(Hidden(dialog, "transport_star_1"));
    EXPECT_TRUE(Hidden(dialog, "transport_star_2"));
    EXPECT_TRUE(Hidden(dialog, "transport_star_white_1"));
    EXPECT_FALSE(Hidden(dialog, "transport_star_white_2"));
    EXPECT_EQ(dialog->GetOrderSlots(), 3);
    EXPECT_TRUE(Hidden(dialog, "car_lock_3"));
    EXPECT_FALSE(Hidden(dialog, "car_lock_4"));
    // Special buttons: 11 is allowed, 16 is not.
    EXPECT_EQ(dialog->GetSpecial(0).product, kSpecialUnit);
    EXPECT_FALSE(dialog->GetChildWidget("button_buy_special_product_1")->GetFlags() & WF_DISABLED);
    mwk::gui::CWidget* notAllowed = dialog->GetChildWidget("button_buy_special_product_2");
    EXPECT_EQ(dialog->GetSpecial(1).product, kOtherSpecial);
    EXPECT_TRUE(notAllowed->GetFlags() & WF_DISABLED);
    EXPECT_EQ(Text(notAllowed, "price"), std::to_wstring(Item(kOtherSpecial, 1).GetBuyPrice()));
    // The picture's alpha is checked after another frame has run.
    Frames(1);
    EXPECT_EQ(Alpha(notAllowed, "image"), 127);

    // 100 money, 30 a unit: three units, the fourth flashes "no_money".
    for (int i = 0; i < 3; ++i) Press(shop[0]);
    // Three units at 30 cost 90 of the 100 money. The 10 left do not cover a fourth.
    EXPECT_EQ(dialog->GetMoneyCost(), 90);
    Frames(1);
    EXPECT_EQ(Text(dialog, "balance_money"), L"10");
    EXPECT_EQ(Text(dialog, "balance_money_title"), String(5315)) << "the money after the order, not the balance";
    EXPECT_EQ(Alpha(shop[0], "image"), 127) << "a unit would not be covered";
    Press(shop[0]);
    EXPECT_EQ(dialog->GetMoneyCost(), 90);
    EXPECT_EQ(dialog->GetFlashingSign(), dialog->GetChildWidget("no_money"));
    EXPECT_FALSE(Hidden(dialog, "no_money"));
    EXPECT_FALSE(dialog->GetChildWidget("button_get")->GetFlags() & WF_DISABLED);
    // 320 ms, and with the next 40 frames 960 ms, on either side of the sign's fade.
    Frames(20);
    EXPECT_FALSE(Hidden(dialog, "no_money")) << "the sample's ramp waits half a second";
    Frames(40);
    EXPECT_TRUE(Hidden(dialog, "no_money")) << "hidden when the ramp ends";
    EXPECT_EQ(dialog->GetFlashingSign(), nullptr);

    // A special unit: crystals, not money; two order boxes put the sign before the second.
    dialog->BuySpecial(kSpecialUnit);
    // Crystals are counted apart from money: the money cost stays 90.
    EXPECT_EQ(dialog->GetRealCost(), special);
    EXPECT_EQ(Text(dialog, "cost_label"), L"90") << "the cost label is money only";
    Frames(1);
    EXPECT_EQ(Text(dialog, "balance_crystal"), L"5");
    // A fourth unit of goods is refused again for lack of money, which puts the sign back into the
    // dialog now that there are two order boxes.
    Press(shop[0]);
    const auto& children = dialog->GetChildren();
    const auto sign = std::find(children.begin(), children.end(), mwk::gui::CWidgetRef(dialog->GetChildWidget("no_money")));
    // Both iterator checks come before the dereference below; a sign that is missing or last in
    // the list would otherwise be read past the end.
    ASSERT_NE(sign, children.end());
    ASSERT_NE(std::next(sign), children.end());
    EXPECT_EQ(std::next(sign)->Get(), dialog->GetOrderBoxes()[1]) << "just before the second order box";
    dialog->BuySpecial(kSpecialUnit);  // 5 crystals left
    EXPECT_EQ(dialog->GetRealCost(), special);
    EXPECT_FALSE(Hidden(dialog, "no_crystals"));

    // Three slots: a fourth kind is refused while a known kind still goes in.
    SetMoney(5000);
    // 90 + 1234 = 1324, covered by the 5000. Goods, the special product and product 2 now fill the
    // three slots.
    Press(shop[1]);
    EXPECT_EQ(Text(dialog, "cost_label"), L"1 324");
    ASSERT_EQ(dialog->GetOrderBoxes().size(), 3u);
    Press(shop[2]);
    EXPECT_EQ(dialog->GetOrderBoxes().size(), 3u);
    EXPECT_EQ(dialog->GetMoneyCost(), 1324);
    // The goods already have a box, so no slot is needed: the fourth unit brings the cost to 120 +
    // 1234 = 1354.
    Press(shop[0]);
    EXPECT_EQ(dialog->GetOrderBoxes()[0]->GetCount(), 4);

    // Returning: the special unit's box goes and the later box moves left.
    game::CSaleBoxWidget* last = dialog->GetOrderBoxes()[2];
    // TakeOne on an order box hands the unit back. It was the only special unit, so its box goes
    // and its crystals are no longer counted.
    dialog->GetOrderBoxes()[1]->TakeOne();
    EXPECT_EQ(dialog->GetRealCost(), 0);
    ASSERT_EQ(dialog->GetOrderBoxes().size(), 2u);
    EXPECT_EQ(last->GetPos(), game::sale_box_places::RowPlace(1));
    last->TakeOne();
    // 1354 - 1234 = 120, the four units of goods.
    EXPECT_EQ(dialog->GetMoneyCost(), 120);
    while (!dialog->GetOrderBoxes().empty()) dialog->GetOrderBoxes()[0]->TakeOne();
    // The loop ends because a box leaves the list with its last unit: four steps of 30 bring the
    // cost from 120 to 0.
    EXPECT_EQ(dialog->GetMoneyCost(), 0);
    EXPECT_TRUE(dialog->GetChildWidget("button_get")->GetFlags() & WF_DISABLED);

    // Closing without the go changes nothing.
    const int real = world.Profile().GetCounters().real;
    // The crystal balance was read while the dialog was still open and is compared after it has
    // gone.
    dialog->Close();
    Frames(2);
    EXPECT_EQ(Money(), 5000);
    EXPECT_EQ(world.Profile().GetCounters().real, real);
    EXPECT_EQ(airplane.GetState(), game::CAirplane::kStateHome);
    EXPECT_FALSE(view.IsPaused());
}

TEST_F(TransportWorldTest, TwoOrderedUnitsArePaidAtDepartureAndLandOnTheField) {
    game::CLevelView& view = Play();
    game::CAirplane& airplane = *view.GetAirplane();
    SetMoney(500);
    // Taken from the dictionaries, so the expected charge follows the shipped price.
    const int price = Item(2, 1).GetBuyPrice();
    ASSERT_TRUE(TapField(view, airplane.GetImage()->GetPosition()));
    auto* dialog = dynamic_cast<game::CPlaneDialog*>(w->GetChild());
    ASSERT_NE(dialog, nullptr) << "a tap on the airplane opens the dialog";
    Frames(1);
    game::CSaleBoxWidget* box = dialog->GetShopBoxes()[1];
    // Makes sure that index 1 is product 2, as the landed units are counted by that kind further
    // down.
    ASSERT_EQ(box->GetItem().GetProductIndex(), 2);
    Press(box);
    Press(box);
    EXPECT_EQ(Money(), 500) << "nothing charged in the dialog";
    Press(dialog->GetChildWidget("button_get"));
    Frames(1);
    EXPECT_EQ(w->GetChild(), nullptr);
    EXPECT_FALSE(view.IsPaused());
    EXPECT_EQ(Money(), 500 - 2 * price) << "paid at departure";
    EXPECT_EQ(airplane.GetState(), game::CAirplane::kStateFlying);
    const int flight = airplane.GetFlightTime();
    const std::int32_t start = airplane.GetTripStart();
    while (view.GetLevelTimer()->m_Time - start < flight + 100) Frames(1);
    // The airplane is home before its load is: the units drop from it and take more frames to come
    // down.
    EXPECT_EQ(airplane.GetState(), game::CAirplane::kStateHome);
    const auto landed = [&] {
        int n = 0;
        // Adds the result of the comparison, 1 for a matching product and 0 for the rest, so other
        // things lying on the field do not count.
        for (const game::CProduct* product : view.GetGroundProducts()) n += product->GetKind() == 2;
        return n;
    };
    for (int i = 0; i < 600 && landed() < 2; ++i) Frames(1);
    EXPECT_EQ(landed(), 2) << "both units came down on the field";
}

// Has two halves: the order's event has to arrive in the server's record, and the falling unit's
// parachute has to change pixels on screen. The second half draws the same moment with and without
// the parachute and compares the two pictures.
TEST_F(TransportWorldTest, ASpecialUnitIsRecordedByTheServerAndHangsUnderItsParachuteOnScreen) {
    game::CLevelView& view = Play();
    game::CAirplane& airplane = *view.GetAirplane();
    world.Profile().AddReal(100);
    const int price = Item(kSpecialUnit, 1).GetBuyPrice();
    ASSERT_GT(price, 0);
    // Starts the flight without the dialog, since what is tested happens after the order is given.
    airplane.StartFlight({Item(kSpecialUnit, 1)});
    // Keeps the world running until the condition holds, as the event reaches the server some time
    // after the flight starts. Each command carries a list of events, so both levels are searched.
    EXPECT_TRUE(world.PumpUntil([&] {
        for (const Json::Value& command : world.Server().Commands())
            for (const Json::Value& event : command["data"]["list"])
                if (event["cmd"].asInt() == 114 && event["data"]["real"].asInt() == price) return true;
        return false;
    })) << "event 114 with the buy price";
    const std::int32_t start = airplane.GetTripStart();
    while (view.GetLevelTimer()->m_Time - start < airplane.GetFlightTime() + 50) Frames(1);
    ASSERT_EQ(airplane.GetState(), game::CAirplane::kStateHome);
    game::CProduct* dropped = nullptr;
    // A unit that is still coming down is among the appearing products and not yet among those on
    // the ground.
    for (game::CProduct* product : view.GetAppearingProducts())
        if (product->GetKind() == kSpecialUnit) dropped = product;
    ASSERT_NE(dropped, nullptr);
    ASSERT_NE(dropped->GetParachute(), nullptr);
    // Scene Y grows downwards, so this lets the unit sink into view, for at most 600 frames.
    for (int i = 0; i < 600 && dropped->GetPosition().Y < 300.0f; ++i) Frames(1);
    // Fetched anew after those frames, because the product may have let go of its parachute in the
    // meantime.
    qe::CSceneObject* parachute = dropped->GetParachute();
    ASSERT_NE(parachute, nullptr) << "still hanging";

    auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(world.App().GetRenderer());
    ASSERT_NE(app, nullptr);
    mwk::graphics::CRenderer& renderer = app->GetRenderer();
    // Fits the view to the renderer's source size, so the view coordinates computed below are in
    // the same units as the drawn picture.
    view.FitToWindow({static_cast<std::int32_t>(renderer.GetSourceWidth()),
                      static_cast<std::int32_t>(renderer.GetSourceHeight())});
    // Draws one complete frame and returns what was presented. No game time passes between its two
    // calls, so the scene stands still.
    const auto draw = [&] {
        EXPECT_TRUE(renderer.BeginFrame());
        renderer.Clear(mwk::misc::CColor(0, 0, 0, 255));
        view.Render(renderer);
        renderer.Flush();
        // Present comes before the read, because the picture that is read back is the last one
        // presented.
        renderer.GetBackend()->Present();
        return compat::d3d9::testing::LastPresented(mwk::graphics::CD3D9Device::Instance()->GetDevice());
    };
    const compat::d3d9::testing::Image shown = draw();
    // The flags are kept whole and put back after the second drawing, so the parachute's other
    // flags survive.
    const std::uint16_t flags = parachute->GetFlags();
    parachute->SetFlags(static_cast<std::uint16_t>(flags | qe::CSceneObject::FlagHidden));
    const compat::d3d9::testing::Image without = draw();
    parachute->SetFlags(flags);
    // The parachute's picture lies above the product: count the pixels that change around it.
    qe::CSceneObject* picture = static_cast<qe::CGroupObject*>(parachute)->GetChildren().front();
    const mwk::misc::CPoint2f at = view.GetViewTransform().SceneToView(picture->GetPosition());
    // From the source size to the size of the presented picture: with a source 800 wide and a
    // picture 1600 wide, x = 100 becomes 200.
    const int x = static_cast<int>(at.X * static_cast<float>(shown.width) / static_cast<float>(renderer.GetSourceWidth()));
    const int y = static_cast<int>(at.Y * static_cast<float>(shown.height) / static_cast<float>(renderer.GetSourceHeight()));
    int changed = 0;
    // A square of 9 by 9, that is 81 pixels. More than 40 changed means that about half of them
    // belong to the parachute.
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            const int px = x + dx, py = y + dy;
            // Points outside the picture are skipped; their index would read another row or beyond
            // the pixels.
            if (px < 0 || py < 0 || px >= static_cast<int>(shown.width) || py >= static_cast<int>(shown.height)) continue;
            const std::size_t i = static_cast<std::size_t>(py) * shown.width + static_cast<std::size_t>(px);
            changed += shown.pixels[i] != without.pixels[i];
        }
    EXPECT_GT(changed, 40) << "the parachute is drawn above its product";
    // The smaller Y is the higher place, since Y grows downwards.
    EXPECT_LT(picture->GetPosition().Y, dropped->GetPosition().Y) << "above the product";
}

// Takes the units through TakeOne and not through presses, so a refusal can be read from the
// return value. Each unit moved drives the tutorial on: one keeps the first tip, the second brings
// the next.
TEST_F(TransportWorldTest, InMissionFourOnlyProductEightMovesUnderItsTipWhichHandsOverToTheSendButton) {
    Product(kGoods)["box_capacity"] = 10;
    game::CLevelView& view = Play(4, 1);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    // Stored in this order, so product 8 is the depot's first box and product 4 the second. Three
    // units leave one over after the two the tip waits for.
    Store(*view.GetDepot(), {kGoods, 4}, 3);
    for (const char* step : {"depot_sell_two_eggs_in", "depot_sell_two_eggs_car"}) tutorial->GetStep(step)->SetDone(false);
    game::CShipmentDialog* dialog = game::CShipmentDialog::Open(view.GetDepot(), view.GetCar());
    ASSERT_NE(dialog, nullptr);
    // Steps the world directly, as Frames would close the tip that is under test.
    world.Frame(16);
    ASSERT_TRUE(tutorial->IsTipShown("depot_sell_two_eggs_in")) << "mission 4 with 3 units of product 8";
    ASSERT_EQ(dialog->GetDepotBoxes().size(), 2u);
    game::CSaleBoxWidget* eggs = dialog->GetDepotBoxes()[0];
    game::CSaleBoxWidget* other = dialog->GetDepotBoxes()[1];
    ASSERT_EQ(eggs->GetItem().GetProductIndex(), kGoods);
    EXPECT_FALSE(other->TakeOne()) << "only product 8 moves under the tip";
    EXPECT_TRUE(eggs->TakeOne());
    EXPECT_TRUE(tutorial->IsTipShown("depot_sell_two_eggs_in")) << "one unit on the car: the tip stays";
    EXPECT_TRUE(eggs->TakeOne());
    EXPECT_TRUE(tutorial->GetStep("depot_sell_two_eggs_in")->IsDone());
    EXPECT_TRUE(tutorial->IsTipShown("depot_sell_two_eggs_car")) << "two units: the send button's tip";
    EXPECT_FALSE(dialog->GetCarBoxes()[0]->TakeOne()) << "nothing goes back under the send tip";
    dialog->Close();
    EXPECT_TRUE(tutorial->GetStep("depot_sell_two_eggs_car")->IsDone()) << "closing completes the tip on screen";
    EXPECT_FALSE(tutorial->HasShownTip());
    Frames(2);
    EXPECT_EQ(w->GetChild(), nullptr);
    EXPECT_FALSE(view.IsPaused());
    // The two units on the car were still the depot's, as nothing was sent.
    EXPECT_EQ(view.GetDepot()->CountOf(kGoods), 3) << "closed without sending";
}

TEST_F(TransportWorldTest, InMissionFiveTheChickenTipLetsOnlyTheChickenButtonAct) {
    // A level whose goals count no chickens: selling one takes back nothing.
    for (Json::Value& level : dicts["missions"])
        if (level["mission_id"].asInt() == 5 && level["level"].asInt() == 1) {
            level["animals"] = Json::arrayValue;
            level["animals"].append(1);
            level["goals"] = Json::arrayValue;
            Json::Value goal;
            goal["type"] = 4;
            goal["val"] = 10;
            level["goals"].append(goal);
        }
    // The level entry was changed above, before Play hands the dictionaries over.
    game::CLevelView& view = Play(5, 1);
    for (int i = 0; i < 600 && view.CountProductionPets(0) == 0; ++i) Frames(1);
    ASSERT_GT(view.CountProductionPets(0), 0);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    Store(*view.GetDepot(), {4}, 2);
    for (const char* step : {"depot_sell_chicken_in", "depot_sell_chicken_car"}) tutorial->GetStep(step)->SetDone(false);
    game::CShipmentDialog* dialog = game::CShipmentDialog::Open(view.GetDepot(), view.GetCar());
    ASSERT_NE(dialog, nullptr);
    world.Frame(16);
    ASSERT_TRUE(tutorial->IsTipShown("depot_sell_chicken_in"));
    EXPECT_FALSE(dialog->GetDepotBoxes()[0]->TakeOne()) << "no box moves under the chicken tip";
    // Given to the dialog's own handler and not pressed on screen, so the refusal is the dialog's
    // and not that of something lying over the button.
    dialog->OnEvent("pressed", dialog->GetChildWidget("button_close"));
    // A dialog that had closed would carry the remove flag.
    EXPECT_FALSE(dialog->GetFlags() & mwk::gui::WF_REMOVE) << "nor does the close button";
    dialog->OnEvent("pressed", dialog->GetChildWidget("button_sell_chicken"));
    ASSERT_EQ(dialog->GetCarBoxes().size(), 1u) << "the chicken button acts";
    EXPECT_TRUE(tutorial->GetStep("depot_sell_chicken_in")->IsDone());
    EXPECT_TRUE(tutorial->IsTipShown("depot_sell_chicken_car"));
    // The next tip is up now and lets the send button through.
    dialog->OnEvent("pressed", dialog->GetChildWidget("button_send"));
    Frames(2);
    EXPECT_EQ(view.GetCar()->GetState(), game::CCar::kStateTravelling);
    EXPECT_TRUE(tutorial->GetStep("depot_sell_chicken_car")->IsDone());
}

// Level (5, 1) as shipped: the goals ask for ten hens and the field holds one. The tips never
// lead the player to sell it (neither at the depot nor in the dialog), and a hen the player sells
// by hand shows on the car as a hen.
TEST_F(TransportWorldTest, InLevelFiveOneNoTipLeadsToSellingTheHenTheGoalsCountAndASoldHenShowsAsAHen) {
    game::CLevelView& view = Play(5, 1);
    for (int i = 0; i < 600 && view.CountProductionPets(0) == 0; ++i) Frames(1);
    ASSERT_EQ(view.CountProductionPets(0), 1) << "the level gives one hen";
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    game::CLevelData* data = game::CLevelData::GetCurrent();
    // Kept to compare with at the end: loading the hen must not change what the goal counts.
    const int hens = data->GetGoalDisplayValue(1);
    ASSERT_EQ(hens, 1);
    for (const char* step : {"depot_sell_chicken_out", "depot_sell_chicken_in", "depot_sell_chicken_car"})
        tutorial->GetStep(step)->SetDone(false);
    // 30 frames are 480 ms. The check is made after each one, so a tip that shows briefly is
    // caught too.
    for (int i = 0; i < 30; ++i) {
        world.Frame(16);
        EXPECT_FALSE(tutorial->IsTipShown("depot_sell_chicken_out")) << "the depot's tip would sell the hen";
    }
    game::CShipmentDialog* dialog = game::CShipmentDialog::Open(view.GetDepot(), view.GetCar());
    ASSERT_NE(dialog, nullptr);
    world.Frame(16);
    EXPECT_FALSE(tutorial->IsTipShown("depot_sell_chicken_in")) << "the dialog's tip would sell the hen";
    dialog->OnEvent("pressed", dialog->GetChildWidget("button_sell_chicken"));
    ASSERT_EQ(dialog->GetCarBoxes().size(), 1u) << "the player may still sell it";
    auto* picture = dynamic_cast<mwk::gui::CImageWidget*>(game::GetChildWidget(dialog->GetCarBoxes()[0], "image"));
    ASSERT_NE(picture, nullptr);
    const mwk::graphics::CImage hen{mwk::res::CFixedString88("pet_icon_chicken")};
    // Rules out that a missing picture equals a missing picture in the next comparison.
    ASSERT_NE(hen.GetTexture(), nullptr) << "the hen's picture is in a loaded package";
    EXPECT_EQ(picture->GetImage().GetTexture(), hen.GetTexture()) << "the car shows the hen as a hen";
    // Puts the hen back, so the goal is checked with the car unloaded and nothing sent.
    EXPECT_TRUE(dialog->GetCarBoxes()[0]->TakeOne()) << "and takes it back with no tip to hold it";
    EXPECT_EQ(data->GetGoalDisplayValue(1), hens) << "nothing was sent";
}

TEST_F(TransportWorldTest, ThePlaneDialogsTipsComeOnOpeningAndGoWithThePlayersFirstPress) {
    for (Json::Value& level : dicts["missions"])
        if (level["mission_id"].asInt() == 3 && level["level"].asInt() == 1) {
            level["plane_product_id"] = Json::arrayValue;
            // Ids 9 and 13 are products 8 and 12, so the sauce is the shop's second box.
            for (int id : {9, 13}) level["plane_product_id"].append(id);
        }
    game::CLevelView& view = Play(3, 1);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    tutorial->GetStep("airplan_inside")->SetDone(false);
    game::CPlaneDialog* dialog = game::CPlaneDialog::Open(view.GetAirplane());
    ASSERT_NE(dialog, nullptr);
    // Checked without a frame in between: the tip is shown by the opening itself.
    EXPECT_TRUE(tutorial->IsTipShown("airplan_inside")) << "outside the tournament";
    // Completed here, so that the first tip does not stand in the way of the sauce tips below.
    tutorial->GetShownTip()->CompleteAndHide();
    dialog->Close();
    Frames(2);

    // The sauce tip on the field hands over to the one inside, which the first box tap completes.
    for (const char* step : {"airplane_buy_sause_out", "airplane_buy_sause_in"}) tutorial->GetStep(step)->SetDone(false);
    game::CTutorialTip::Handle out = game::CTutorialTip::Create("airplane_buy_sause_out");
    // The field's tip has to be on screen when the dialog opens, because the opening completes it
    // and shows the one inside.
    ASSERT_TRUE(out->ShowWindow(w, 0, 0, false, false));
    dialog = game::CPlaneDialog::Open(view.GetAirplane());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(tutorial->IsTipShown("airplane_buy_sause_in"));
    const auto& shop = dialog->GetShopBoxes();
    ASSERT_EQ(shop.size(), 2u);
    game::CSaleBoxWidget* sauce = shop[1];
    ASSERT_EQ(sauce->GetItem().GetProductIndex(), kSauce);
    EXPECT_TRUE(sauce->TakeOne());
    EXPECT_TRUE(tutorial->GetStep("airplane_buy_sause_in")->IsDone()) << "completed by the box tap";
    // Opening the dialog may already have completed this step. It is put back, so a done step
    // below can come only from the button.
    tutorial->GetStep("airplane_buy_sause_out")->SetDone(false);
    dialog->OnEvent("pressed", dialog->GetChildWidget("button_get"));
    EXPECT_TRUE(tutorial->GetStep("airplane_buy_sause_out")->IsDone()) << "the sauce is on its way";
    Frames(2);
    EXPECT_EQ(view.GetAirplane()->GetState(), game::CAirplane::kStateFlying);
    // The order holds the one unit taken from the sauce box: the airplane carries what the dialog
    // collected.
    ASSERT_EQ(view.GetAirplane()->GetOrder().size(), 1u);
    EXPECT_EQ(view.GetAirplane()->GetOrder()[0].GetProductIndex(), kSauce);
    EXPECT_EQ(view.GetAirplane()->GetOrder()[0].GetCount(), 1);
}

// The dialog pauses the level. When another window takes its place without a Close, the pause has
// to end with it; both dialogs are put through the same steps.
TEST_F(TransportWorldTest, ADialogPutAsideByAnotherWindowLetsTheLevelRunOn) {
    game::CLevelView& view = Play();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "shipment dialog" : "plane dialog");
        if (round == 0)
            ASSERT_NE(OpenShipment(view), nullptr);
        else
            ASSERT_NE(game::CPlaneDialog::Open(view.GetAirplane()), nullptr);
        EXPECT_TRUE(view.IsPaused());
        game::CWindowRef other = game::CreateTemplateWindow(mwk::gui::CFixedString88("wait_dialog"));
        ASSERT_TRUE(other);
        // Takes the dialog's place as the level window's child, without the dialog's Close being
        // called.
        w->ShowChildWindow(mwk::gui::CBaseWindowRef(other.Get()));
        world.Frames(2);
        EXPECT_FALSE(view.IsPaused()) << "the level is not left waiting for a dialog that is gone";
        // Clears the child, so the second round opens its dialog on a level window with nothing
        // over it.
        w->CloseChildWindow();
        world.Frames(2);
    }
}

}  // namespace
