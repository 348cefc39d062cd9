// The level window on the shipped sample level in a running application, signed in to the
// local game server: its HUD as built and as shown, the animal buttons and side panels, the
// presses on the field, the pause, the goal reminder, the exits to its owner, and the level
// played from the owner to its result with the cheats and the CPU device's read-back.
#include "level_fixture.h"
#include "level_owner.h"
#include "person_press.h"
#include "src/game/level/endleveldialog.h"

#include "src/game/level/aim.h"
#include "src/game/level/gamemenudialog.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/product.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"

#include "engine/core/gamedescription.h"
#include "engine/graphics/appservices.h"
#include "engine/graphics/d3d9device.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/buttonwidget.h"
#include "engine/gui/labelwidget.h"
#include "qe/scene.h"

#include <d3d9/testing.h>
#include <json/json.h>

#include <gtest/gtest.h>

#include <numeric>

#include <fstream>

namespace {

using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

// The game description's debug value for one test.
struct ScopedDebug {
    int old = mwk::core::CGameDescription::GetInstance()->m_Debug;
    explicit ScopedDebug(int value) { mwk::core::CGameDescription::GetInstance()->m_Debug = value; }
    ~ScopedDebug() { mwk::core::CGameDescription::GetInstance()->m_Debug = old; }
};

// A product lying on the field that every press hits; counts its taps.
struct FieldProbe : game::CProduct {
    int taps = 0;
    explicit FieldProbe(qe::CScene* scene) : CProduct(scene) {}
    bool HitTest(const qe::CScenePoint&) override { return true; }
    bool OnTap(const qe::CScenePoint&) override {
        ++taps;
        return true;
    }
};

std::uint32_t Flags(game::CGameWindow& w, const char* name) {
    mwk::gui::CWidget* child = w.GetChildWidget(name);
    EXPECT_NE(child, nullptr) << name;
    return child ? child->GetFlags() : 0;
}

mwk::gui::CButtonWidget* Button(game::CGameWindow& w, const char* name) {
    return dynamic_cast<mwk::gui::CButtonWidget*>(w.GetChildWidget(name));
}

bool IsDisabledButton(game::CGameWindow& w, const char* name) {
    mwk::gui::CButtonWidget* b = Button(w, name);
    return b && b->GetState() == mwk::gui::CButtonWidget::STATE_DISABLED;
}

class GamePlayWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Start()) << world.Error();
        owner = level_test::RecordingOwner::MakeRoot(world);
    }
    void TearDown() override {
        if (game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting()) tutorial->ReleaseTip();
        world.Stop();
    }
    // Play begun, and the tip windows shown over the level closed as the player closes them
    // (hiding a tip leaves its window on screen until the player or the owner closes it).
    void PlayIn(game::CGameWindow& w) {
        ASSERT_TRUE(level_test::PlayIn(world, w));
        for (int i = 0; i < 10; ++i) {
            auto* tip = dynamic_cast<game::CTipWindow*>(w.GetChild());
            if (!tip) break;
            static_cast<game::CWindow*>(tip)->Close();
            world.Frame();
        }
        ASSERT_EQ(dynamic_cast<game::CTipWindow*>(w.GetChild()), nullptr);
    }

    // Level (1, 1) with money enough, its animals panel open: every button checked and the
    // enabled ones pressed.
    void PlayAnimalButtons(bool tutorial) {
        const char* const buttons[] = {"buy_chicken_button", "buy_pig_button", "buy_cow_button", "buy_bee_button"};
        game::CGameWindow* w = owner->Open(1, 1);
        PlayIn(*w);
        game::CLevelView& view = w->GetLevelView();
        game::CLevelData& data = *view.GetLevelData();
        data.AddMoney(1000);
        w->ToggleAnimalsPanel(false);
        world.Frame();
        if (!view.AreStartingObjectsShown()) {
            for (const char* name : buttons) EXPECT_TRUE(IsDisabledButton(*w, name)) << name << " before the start";
        }
        ASSERT_TRUE(world.PumpUntil([&] { return view.AreStartingObjectsShown(); }));
        world.Frames(20);
        int bought = 0;
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(std::string(buttons[kind]) + (tutorial ? " with the tutorial" : " without tips"));
            const int price = world.Profile().GetShops().pets[kind].levels[0].price;
            EXPECT_GT(price, 0) << "the shipped shop prices every animal";
            auto* cost = dynamic_cast<mwk::gui::CLabelWidget*>(
                    w->GetChildWidget(buttons[kind])->FindChild(std::string_view("cost"), false).Get());
            ASSERT_NE(cost, nullptr);
            EXPECT_EQ(cost->GetText(), std::to_wstring(price));
            if (IsDisabledButton(*w, buttons[kind])) {
                EXPECT_TRUE(tutorial && w->IsTipShown()) << "disabled with nothing to say why";
                continue;
            }
            const int before = view.CountAnimalsOfKind(kind), money = data.GetMoney();
            ASSERT_TRUE(level_test::PressCentre(world, w->GetChildWidget(buttons[kind])));
            EXPECT_TRUE(world.PumpUntil([&] { return view.CountAnimalsOfKind(kind) == before + 1; }))
                    << "the press brought no animal";
            EXPECT_EQ(data.GetMoney(), money - price);
            ++bought;
        }
        EXPECT_EQ(bought == 4, !tutorial || !w->IsTipShown());
    }

    level_test::LevelWorld world;
    level_test::RecordingOwner* owner = nullptr;
};

TEST_F(GamePlayWindowTest, InitBuildsTheHudHiddenWithThePanelsOffScreenAndTheCheatsOnlyWithDebug) {
    for (int debug : {0, 1}) {
        ScopedDebug scoped(debug);
        game::CWindowRef ref(new game::CGameWindow(1, 1));
        auto& w = static_cast<game::CGameWindow&>(*ref);
        const game::ScreenSize design = game::CGameWindow::GetDesignSize();
        ASSERT_GT(design.width, 0);
        EXPECT_EQ(w.GetActualSize().width, static_cast<float>(design.width));
        EXPECT_EQ(w.GetActualSize().height, static_cast<float>(design.height));
        EXPECT_EQ(w.GetChildWidget("top_gui")->GetActualSize().width, static_cast<float>(design.width));
        for (const char* name : {"top_gui", "bottom_gui", "stars_clip", "aim_table_tournament", "score_block",
                                 "fly_balance_label", "car_money", "plane_progress_icon", "goals_tutor_fx", "fader",
                                 "booster_ef", "pet_ef", "quest_item_ef", "well_money_icon", "well_money_label",
                                 "upgrade_house_button_1", "upgrade_house_button_6", "upgrade_well_button",
                                 "upgrade_airplane_button", "panel_animals", "panel_bufs"})
            EXPECT_TRUE(Flags(w, name) & WF_HIDDEN) << name;
        EXPECT_EQ(w.GetAimTable(), w.GetChildWidget("aim_table"));
        EXPECT_EQ(Flags(w, "aim_table") & (WF_HIDDEN | WF_DISABLED), 0u) << "the table of an ordinary level";
        EXPECT_EQ(w.GetAnimalsPanel()->GetPos().X, w.GetActualSize().width);
        // Slot spacing 150 from x 20, two booster and two service-pet slots: the last slot's
        // 170-wide background ends at 150 x 3 + 20 + 170, and the closed panel lies wholly left
        // of the screen.
        EXPECT_EQ(w.GetBoostersPanel()->GetActualSize().width, 640.0f);
        EXPECT_EQ(w.GetBoostersPanel()->GetPos().X, -640.0f);
        EXPECT_EQ(w.GetBoosterSlots().size(), 2u);
        EXPECT_EQ(w.GetServicePetSlots().size(), 2u);
        EXPECT_EQ(w.GetAnimalButtons().size(), 4u);
        for (const char* cheat : {"add_money_cheat", "complete_level_cheat"})
            EXPECT_EQ(Flags(w, cheat) & (WF_HIDDEN | WF_DISABLED), debug ? 0u : WF_HIDDEN | WF_DISABLED) << debug;
        EXPECT_FALSE(w.ShowsWaitDialog());
        EXPECT_FALSE(w.ShowsErrorDialog());
        EXPECT_EQ(w.GetChildWidget("game_time_label") ? dynamic_cast<mwk::gui::CLabelWidget*>(
                                                                w.GetChildWidget("game_time_label"))
                                                                ->GetText()
                                                      : L"",
                  L"03:00")
                << "the level's 180 s";
        EXPECT_EQ(game::CLevelView::GetCurrent(), nullptr) << "current only once shown";
        for (int i = 0; i < game::CGameWindow::kTips; ++i) ASSERT_TRUE(w.GetTip(i)) << i;
    }
}

TEST_F(GamePlayWindowTest, ShowingStartsTheLevelAndSlidesTheHudIn) {
    game::CGameWindow* w = owner->Open(1, 1);
    EXPECT_EQ(game::CLevelView::GetCurrent(), &w->GetLevelView());
    mwk::gui::CWidget* bottom = w->GetChildWidget("bottom_gui");
    mwk::gui::CWidget* top = w->GetChildWidget("top_gui");
    EXPECT_TRUE(bottom->GetFlags() & WF_HIDDEN) << "hidden through the dark-in";
    for (int i = 0; i < 400 && (bottom->GetFlags() & WF_HIDDEN); ++i) world.Frame(16);
    EXPECT_EQ(bottom->GetFlags() & (WF_HIDDEN | WF_DISABLED), 0u) << "shown, and taking presses";
    EXPECT_EQ(bottom->GetLayer(), 2);
    EXPECT_GT(bottom->GetPos().Y, 1366.0f + 150.0f) << "from one own height lower";
    EXPECT_LT(top->GetPos().Y, -150.0f);
    EXPECT_EQ(w->GetMusicId().Str(), std::string("game"));
    EXPECT_EQ(w->GetLevelView().GetStartStage(), 0);
    PlayIn(*w);
    EXPECT_EQ(bottom->GetPos().Y, 1366.0f);
    EXPECT_EQ(top->GetPos().Y, 0.0f);
    // The HUD buttons wait for the starting objects (the well and the depot) to land.
    game::CLevelView& view = w->GetLevelView();
    world.Frame();
    ASSERT_FALSE(view.AreStartingObjectsShown());
    EXPECT_TRUE(IsDisabledButton(*w, "button_animals"));
    EXPECT_TRUE(IsDisabledButton(*w, "button_bafs"));
    // The field's upgrades too: the level's money is not spent before then, so a press on the
    // well's plate, shown as soon as the well has landed, would otherwise buy nothing.
    const auto upgradeDisabled = [&](const char* name) {
        auto* b = dynamic_cast<mwk::gui::CButtonWidget*>(game::GetChildWidget(w->GetChildWidget(name), "upgrade_button"));
        return b && b->GetState() == mwk::gui::CButtonWidget::STATE_DISABLED;
    };
    for (const char* name : {"upgrade_well_button", "upgrade_depot_button"})
        EXPECT_TRUE(upgradeDisabled(name)) << name << " before the starting objects landed";

    for (int i = 0; i < 400 && !view.AreStartingObjectsShown(); ++i) world.Frame(16);
    ASSERT_TRUE(view.AreStartingObjectsShown());
    EXPECT_FALSE(IsDisabledButton(*w, "button_animals"));
    EXPECT_FALSE(IsDisabledButton(*w, "button_bafs"));
    for (const char* name : {"upgrade_well_button", "upgrade_depot_button"})
        EXPECT_FALSE(upgradeDisabled(name)) << name << " once they landed";
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"open level (1, 1)"}));
}

// Records the parts of its frame update; the controller's part shows as its score call.
struct StepWindow : game::CGameWindow {
    std::vector<std::string> steps;
    StepWindow() : CGameWindow(1, 1) {}
    void SetScore(int score) override {
        steps.emplace_back("controller");
        CGameWindow::SetScore(score);
    }
    void UpdateTimePulse() override {
        steps.emplace_back("time pulse");
        CGameWindow::UpdateTimePulse();
    }
    void UpdateAnimalButtons() override {
        steps.emplace_back("animal buttons");
        CGameWindow::UpdateAnimalButtons();
    }
    void UpdateSlotButtons() override {
        steps.emplace_back("slot buttons");
        CGameWindow::UpdateSlotButtons();
    }
    void UpdateTutorialTips() override {
        steps.emplace_back("tips");
        CGameWindow::UpdateTutorialTips();
    }
    void UpdateGoalReminder() override {
        steps.emplace_back("goal reminder");
        CGameWindow::UpdateGoalReminder();
    }
};

TEST_F(GamePlayWindowTest, TheFrameUpdateRunsItsPartsInOrderAndAHudShownAtOnceBeginsPlay) {
    auto* w = new StepWindow();
    owner->ShowChildWindow(mwk::gui::CBaseWindowRef(w));
    w->steps.clear();
    world.Frame();
    EXPECT_EQ(w->steps, (std::vector<std::string>{"controller", "time pulse", "animal buttons", "slot buttons", "tips",
                                                 "goal reminder"}));
    w->ExitToMap(1, 1);
    world.Frames(2);

    game::CWindowRef ref(new game::CGameWindow(1, 1));
    auto& atOnce = static_cast<game::CGameWindow&>(*ref);
    atOnce.ShowHud(true);
    EXPECT_EQ(atOnce.GetChildWidget("bottom_gui")->GetPos().Y, 1366.0f) << "no slide";
    EXPECT_EQ(atOnce.GetChildWidget("top_gui")->GetPos().Y, 0.0f);
    EXPECT_EQ(atOnce.GetChildWidget("bottom_gui")->GetFlags() & (WF_HIDDEN | WF_DISABLED), 0u);
    EXPECT_EQ(atOnce.GetLevelView().GetStartStage(), 1);
}

TEST_F(GamePlayWindowTest, AnimalButtonsFollowMoneyWhileThePanelIsOpen) {
    // The shipped shop with a negative chicken price and a pig at 30.
    Json::Value dicts;
    {
        std::ifstream in(world.SourceDir() / "data/server/dicts.json");
        Json::CharReaderBuilder b;
        std::string errs;
        ASSERT_TRUE(Json::parseFromStream(b, in, &dicts, &errs)) << errs;
    }
    for (Json::Value& pet : dicts["shops"]["pets"])
        for (Json::Value& level : pet["levels"]) level["price"] = pet["id"].asInt() == 1 ? -5 : 30 * pet["id"].asInt() / 2;
    ASSERT_TRUE(world.Profile().ParseDictionaries(dicts));
    // About money only: no tip holds the buttons (the tutorial's hold is tested below).
    std::vector<int> steps;
    for (int step = 0; step <= 200; ++step) steps.push_back(step);
    game::CTutorialManager::GetInstance()->MarkStepsDone(steps);

    game::CGameWindow* w = owner->Open(1, 1);
    PlayIn(*w);
    ASSERT_TRUE(world.PumpUntil([&] { return w->GetLevelView().AreStartingObjectsShown(); }));
    ASSERT_EQ(w->GetAnimalButtons()[0].button, w->GetChildWidget("buy_chicken_button"));
    EXPECT_EQ(w->GetAnimalButtons()[0].price, 0) << "a negative price costs 0";
    EXPECT_EQ(w->GetAnimalButtons()[1].price, 30);
    EXPECT_EQ(dynamic_cast<mwk::gui::CLabelWidget*>(w->GetChildWidget("buy_pig_button")->FindChild(std::string_view("cost"), false).Get())->GetText(), L"30");
    game::CLevelData& data = *w->GetLevelView().GetLevelData();
    data.AddMoney(29 - data.GetMoney());
    world.Frame();
    EXPECT_TRUE(IsDisabledButton(*w, "buy_chicken_button")) << "the panel is closed";
    w->ToggleAnimalsPanel(false);
    world.Frame();
    EXPECT_FALSE(IsDisabledButton(*w, "buy_chicken_button"));
    EXPECT_TRUE(IsDisabledButton(*w, "buy_pig_button"));
    mwk::gui::CWidgetRef icon = w->GetChildWidget("buy_pig_button")->FindChild(std::string_view("icon"), false);
    EXPECT_EQ(icon->GetColor().a, 127);
    data.AddMoney(1);
    world.Frame();
    EXPECT_FALSE(IsDisabledButton(*w, "buy_pig_button")) << "in the frame the money reaches the price";
    EXPECT_EQ(icon->GetColor().a, 255);
    w->ToggleAnimalsPanel(false);
    world.Frame();
    EXPECT_TRUE(IsDisabledButton(*w, "buy_pig_button")) << "closing disables at once";
    EXPECT_TRUE(IsDisabledButton(*w, "buy_chicken_button"));
}

// The shipped shop in level (1, 1): each animal button shows its price; a button is enabled
// only when a press on it buys (not before the starting objects are there, not while a tip
// asks for another press), and a player's press on an enabled one (through the GUI root)
// brings that animal for that money. Here a new player with the tutorial; in the next test a
// player who has done every step, so that no tip stands between the presses and the animals.
TEST_F(GamePlayWindowTest, EachAnimalButtonOfTheShippedShopShowsItsPriceAndBringsItsAnimal) {
    PlayAnimalButtons(true);
}

TEST_F(GamePlayWindowTest, WithEveryTutorialStepDoneEachAnimalButtonBringsItsAnimal) {
    // Every step done: the tutorial's road is the test above.
    std::vector<int> steps;
    for (int step = 0; step <= 200; ++step) steps.push_back(step);
    game::CTutorialManager::GetInstance()->MarkStepsDone(steps);
    PlayAnimalButtons(false);
}

// The shipped field fills the window's height and stands in its middle: it is as wide as the
// widest screen, so it reaches past both sides of the window by the same length.
TEST_F(GamePlayWindowTest, TheShippedFieldIsCentredInTheWindow) {
    game::CGameWindow* w = owner->Open(1, 1);
    world.Frame();
    const game::CSceneViewTransform& t = w->GetLevelView().GetViewTransform();
    ASSERT_NE(t.GetScene(), nullptr);
    std::int32_t width = 0, height = 0;
    t.GetScene()->GetSize(width, height);
    const mwk::misc::CPoint2f left = t.SceneToView({0.0f, 0.0f});
    const mwk::misc::CPoint2f right = t.SceneToView({static_cast<float>(width), static_cast<float>(height)});
    const float windowWidth = w->GetActualSize().width;
    EXPECT_FLOAT_EQ(right.Y, w->GetActualSize().height);
    EXPECT_FLOAT_EQ(left.Y, 0.0f);
    EXPECT_LE(left.X, 0.0f) << "a band at the left";
    EXPECT_GE(right.X, windowWidth) << "a band at the right";
    EXPECT_NEAR(left.X, windowWidth - right.X, 1.0f) << "cut equally at both sides";
}

TEST_F(GamePlayWindowTest, PressesOnPanelsAndTheFieldAndTheSwallowedTap) {
    game::CGameWindow* w = owner->Open(1, 1);
    PlayIn(*w);
    game::CLevelView& view = w->GetLevelView();
    FieldProbe probe(view.GetScene());
    view.AddAppearingProduct(&probe);
    view.PlaceProductOnGround(&probe);

    // Not field presses: the right button and the broadcast pass.
    EXPECT_FALSE(w->OnMouseDown({1000, 700}, 1, 0, 0));
    EXPECT_FALSE(w->OnMouseDown({1000, 700}, 0, 0, 1));
    EXPECT_FALSE(w->IsTapSwallowed());
    EXPECT_EQ(probe.taps, 0);
    EXPECT_TRUE(w->OnMouseDown({1000, 700}, 0, 0, 0));
    EXPECT_EQ(probe.taps, 1);
    EXPECT_TRUE(w->IsTapSwallowed());
    EXPECT_TRUE(w->OnTap({1000, 700}, 0)) << "swallowed once";
    EXPECT_FALSE(w->IsTapSwallowed());
    EXPECT_FALSE(w->OnTap({1000, 700}, 0)) << "the next reaches the window base, which takes nothing here";

    w->ToggleAnimalsPanel(false);
    world.Frames(20);
    mwk::gui::CWidget* panel = w->GetAnimalsPanel();
    const float width = w->GetActualSize().width, panelWidth = panel->GetActualSize().width;
    ASSERT_EQ(panel->GetPos().X, width - panelWidth);
    const int panelY = static_cast<int>(panel->GetPos().Y);
    // On the panel (buttons there take their own presses; this point lies between them).
    EXPECT_TRUE(w->HandleFieldPress(static_cast<int>(width - 5), panelY + 5));
    EXPECT_TRUE(w->IsAnimalsPanelOpen());
    EXPECT_EQ(probe.taps, 1) << "the field did not get it";
    // Above the panel: it closes and the field gets the press.
    EXPECT_TRUE(w->HandleFieldPress(static_cast<int>(width - 5), panelY - 5));
    EXPECT_FALSE(w->IsAnimalsPanelOpen());
    EXPECT_EQ(probe.taps, 2);
    world.Frames(20);
    EXPECT_EQ(panel->GetPos().X, width) << "slid out, still visible";
    EXPECT_EQ(panel->GetFlags() & WF_HIDDEN, 0u);
    // The booster panel opens over the animal panel and closes on a press right of it.
    w->ToggleAnimalsPanel(false);
    w->ToggleBoostersPanel(false);
    EXPECT_TRUE(w->IsBoostersPanelOpen());
    EXPECT_FALSE(w->IsAnimalsPanelOpen());
    world.Frames(20);
    EXPECT_EQ(w->GetBoostersPanel()->GetPos().X, 0.0f);
    EXPECT_TRUE(w->HandleFieldPress(1500, 1100));
    EXPECT_FALSE(w->IsBoostersPanelOpen());
    EXPECT_EQ(probe.taps, 3);
    view.RemoveProduct(&probe);
}

// Whatever lands in the middle of play (a house built, a well) reports itself as the starting
// objects do, and the HUD's buttons are unlocked once more: a press the player holds on a panel
// button across it opens the panel all the same.
TEST_F(GamePlayWindowTest, APanelButtonHeldWhileSomethingLandsOpensItsPanel) {
    game::CGameWindow* w = owner->Open(1, 1);
    PlayIn(*w);
    // The panels' own tips are their tests': no tip stands over the HUD here.
    std::vector<int> every(300);
    std::iota(every.begin(), every.end(), 0);
    game::CTutorialManager::GetInstance()->MarkStepsDone(every);
    if (game::CTutorialTip* tip = game::CTutorialManager::GetInstance()->GetShownTip().Get()) tip->Hide();
    game::CLevelView& view = w->GetLevelView();
    ASSERT_TRUE(world.PumpUntil([&] { return view.AreStartingObjectsShown(); }));
    world.Frames(20);
    ASSERT_FALSE(IsDisabledButton(*w, "button_animals"));
    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("button_animals"), 200,
                                      [&] { view.OnStartingObjectShown(); }));
    EXPECT_TRUE(w->IsAnimalsPanelOpen());
    world.Frames(20);
    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("button_bafs"), 250,
                                      [&] { view.OnStartingObjectShown(); }));
    EXPECT_TRUE(w->IsBoostersPanelOpen());
}

TEST_F(GamePlayWindowTest, ClosePausesIntoOneMenuAndPressesAfterTheEndAreIgnored) {
    game::CGameWindow* w = owner->Open(1, 1);
    PlayIn(*w);
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    // A tip that teaches a HUD control (the pig's button) holds the others.
    ASSERT_TRUE(tutorial->SetShownTip(game::CTutorialTip::Create("select_pig")));
    w->Close();
    EXPECT_FALSE(w->GetLevelView().IsPaused()) << "not while a HUD tip is shown";
    EXPECT_EQ(w->GetChild(), nullptr);
    w->OnEvent("pressed", w->GetChildWidget("button_animals"));
    EXPECT_FALSE(w->IsAnimalsPanelOpen()) << "a press while a HUD tip is shown goes to the tip";
    tutorial->ReleaseTip();

    w->Close();
    EXPECT_TRUE(w->GetLevelView().IsPaused());
    auto* menu = dynamic_cast<game::CGameMenuDialog*>(w->GetChild());
    ASSERT_NE(menu, nullptr);
    w->Close();
    EXPECT_EQ(w->GetChild(), menu) << "no second pause menu";
    menu->OnEvent("pressed", menu->GetChildWidget("continue"));
    world.Frames(2);
    EXPECT_EQ(w->GetChild(), nullptr);
    EXPECT_FALSE(w->GetLevelView().IsPaused()) << "the menu resumes the level";

    w->OnEvent("pressed", w->GetChildWidget("button_animals"));
    EXPECT_TRUE(w->IsAnimalsPanelOpen());
    w->OnEvent("pressed", w->GetChildWidget("button_animals"));
    EXPECT_FALSE(w->IsAnimalsPanelOpen());
    w->OnEvent("released", w->GetChildWidget("button_animals"));
    EXPECT_FALSE(w->IsAnimalsPanelOpen()) << "only \"pressed\"";

    w->GetLevelView().CompleteLevel();
    ASSERT_TRUE(w->GetLevelView().IsLevelEnded());
    w->OnEvent("pressed", w->GetChildWidget("button_animals"));
    w->OnEvent("pressed", w->GetChildWidget("menu_button"));
    EXPECT_FALSE(w->IsAnimalsPanelOpen());
    EXPECT_EQ(dynamic_cast<game::CGameMenuDialog*>(w->GetChild()), nullptr) << "no pause menu";
}

TEST_F(GamePlayWindowTest, GoalCellsPulseEveryThirtySecondsOnlyInTheFirstLevelsOfMissionsOneToThree) {
    const struct {
        int mission, level;
        bool pulses;
    } cases[] = {{1, 1, true}, {3, 1, true}, {1, 2, false}, {4, 1, false}};
    for (const auto& c : cases) {
        game::CGameWindow* w = owner->Open(c.mission, c.level);
        PlayIn(*w);
        auto* aim = new game::CAim(nullptr, nullptr);
        aim->AddChild(mwk::gui::CWidgetRef(new mwk::gui::CWidget("image")));
        aim->GetChildren().front()->SetSize(40, 40);
        w->GetAimTable()->AddChild(mwk::gui::CWidgetRef(aim));
        game::CLevelView& view = w->GetLevelView();
        view.StartLevelClock(view.GetLevelTimer()->m_Time + 1);
        // The fresh account has done no step: the animals' tips would hold the clock.
        std::vector<int> every(300);
        std::iota(every.begin(), every.end(), 0);
        game::CTutorialManager::GetInstance()->MarkStepsDone(every);
        if (game::CTutorialManager::GetInstance()->HasShownTip()) game::CTutorialManager::GetInstance()->GetShownTip()->Hide();
        std::vector<int> pulsedAt;
        int last = 0;
        for (int frame = 0; frame < 400 && view.GetElapsedSeconds() < 61; ++frame) {
            // The animals' tips hold the clock until the player closes them.
            level_test::CloseShownTip();
            world.Frame(250);
            // The animals' tips hold the clock: the player closes them.
            if (game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting())
                if (game::CTutorialTip* tip = tutorial->GetShownTip().Get()) {
                    tip->GetStep()->SetDone(true);
                    tip->Hide();
                }
            if (aim->GetPulseCount() != last) {
                last = aim->GetPulseCount();
                pulsedAt.push_back(view.GetElapsedSeconds());
            }
        }
        const std::vector<int> expected = c.pulses ? std::vector<int>{30, 60} : std::vector<int>{};
        EXPECT_EQ(view.GetElapsedSeconds(), 61) << c.mission << ", " << c.level;
        EXPECT_EQ(pulsedAt, expected) << c.mission << ", " << c.level;
        w->ExitToMap(c.mission, c.level);
        world.Frames(2);
    }
}

TEST_F(GamePlayWindowTest, ExitsReachTheOwnerOnceAndTheLevelGoesWithTheWindow) {
    game::CGameWindow* w = owner->Open(1, 1);
    PlayIn(*w);
    w->RestartLevel();
    EXPECT_TRUE(w->GetFlags() & WF_REMOVE);
    w->ExitToMap(1, 1);
    ASSERT_EQ(owner->calls.size(), 2u);
    EXPECT_EQ(owner->calls[1], "open level (1, 1)") << "the owner's replay opens a new window";
    auto* again = dynamic_cast<game::CGameWindow*>(owner->GetChild());
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again, w);
    world.Frames(2);
    EXPECT_EQ(game::CLevelView::GetCurrent(), &again->GetLevelView());
    again->ExitToTournament();
    world.Frames(2);
    EXPECT_EQ(owner->calls.back(), "ShowTournamentBegin");
    EXPECT_EQ(owner->GetChild(), nullptr);
    EXPECT_EQ(game::CLevelView::GetCurrent(), nullptr);
    EXPECT_EQ(game::CLevelData::GetCurrent(), nullptr);

    // With no level owner above it the window only closes.
    game::CWindowRef lone(new game::CGameWindow(1, 1));
    world.Root().ShowChildWindow(mwk::gui::CBaseWindowRef(lone.Get()));
    static_cast<game::CGameWindow&>(*lone).ExitToMap(1, 1);
    EXPECT_TRUE(lone->GetFlags() & WF_REMOVE);
    EXPECT_EQ(owner->calls.back(), "ShowTournamentBegin");
}

TEST_F(GamePlayWindowTest, TheCompleteCheatEndsTheSampleLevelAndTheOwnerHearsTheResult) {
    ScopedDebug debug(1);
    auto* app = dynamic_cast<mwk::graphics::CApplicationRenderer*>(world.App().GetRenderer());
    ASSERT_NE(app, nullptr);
    mwk::graphics::CRenderer& renderer = app->GetRenderer();
    game::CGameWindow* w = owner->Open(1, 1);
    const auto draw = [&](bool hud) {
        EXPECT_TRUE(renderer.BeginFrame());
        renderer.Clear(mwk::misc::CColor(0, 0, 0, 255));
        if (hud)
            w->Render(renderer);
        else
            w->GetLevelView().Render(renderer);
        renderer.Flush();
        renderer.GetBackend()->Present();
        return compat::d3d9::testing::LastPresented(mwk::graphics::CD3D9Device::Instance()->GetDevice());
    };
    PlayIn(*w);
    const compat::d3d9::testing::Image field = draw(false);
    const compat::d3d9::testing::Image withHud = draw(true);
    ASSERT_FALSE(field.pixels.empty());
    ASSERT_EQ(field.pixels.size(), withHud.pixels.size());
    // The bottom bar covers the last ninth of the picture.
    std::size_t changed = 0;
    const std::size_t from = field.pixels.size() / 9 * 8;
    for (std::size_t i = from; i < field.pixels.size(); ++i) changed += field.pixels[i] != withHud.pixels[i];
    EXPECT_GT(changed, (field.pixels.size() - from) / 2) << "the HUD's bottom bar is drawn over the field";

    mwk::gui::CWidget* cheat = w->GetChildWidget("complete_level_cheat");
    ASSERT_EQ(cheat->GetFlags() & (WF_HIDDEN | WF_DISABLED), 0u);
    mwk::misc::CPoint2f at;
    cheat->GetAbsolutePos(at, false);
    const mwk::gui::CPoint2i p{static_cast<int>(at.X) + 5, static_cast<int>(at.Y) + 5};
    EXPECT_TRUE(owner->OnMouseDown(p, 0, 0, 0)) << "through the owner to its child";
    EXPECT_TRUE(owner->OnTap(p, 0));
    world.Frames(3);
    auto* end = dynamic_cast<game::CEndLevelDialog*>(w->GetChild());
    ASSERT_NE(end, nullptr) << "the level ends with the end-level dialog";
    end->OnEvent("pressed", end->GetChildWidget("map_button"));
    world.Frames(3);
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"open level (1, 1)", "OnLevelResult (1, 1)"}));
    EXPECT_EQ(owner->GetChild(), nullptr);
    EXPECT_EQ(game::CLevelView::GetCurrent(), nullptr);
}

}  // namespace
