// The level window's displays on the shipped sample level in a running application: the clock
// and its pulse, the money counter, the goal table built from the level's goals, the renewal
// of a tournament goal, the quest item's effect, and the clock of a 60 s level counting down.
#include "level_fixture.h"
#include "level_owner.h"
#include "src/game/level/endleveldialog.h"

#include "src/game/level/aim.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/listboxwidget.h"
#include "src/game/level/questitem.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/dynamiccounterwidget.h"

#include "engine/core/gamedescription.h"
#include "engine/core/settings.h"
#include "engine/graphics/image.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Returns the text held by the label itself, so the tests compare what the player reads and not
// the seconds behind it. The layout has to hold "game_time_label" as a label widget.
std::wstring ClockText(game::CGameWindow& w) {
    return dynamic_cast<mwk::gui::CLabelWidget*>(w.GetChildWidget("game_time_label"))->GetText();
}

class GamePlayDisplaysTest : public ::testing::Test {
protected:
    // The server, profile and application have to run before a root widget can be made for them. A
    // failed start ends the set-up here with owner still null, and the framework then skips the
    // test's body.
    void SetUp() override {
        ASSERT_TRUE(world.Start()) << world.Error();
        owner = level_test::RecordingOwner::MakeRoot(world);
    }
    void TearDown() override { world.Stop(); }
    // The shipped dictionaries with a change, parsed into the signed-in profile.
    void ChangeDictionaries(const std::function<void(Json::Value&)>& change) {
        // The tree is edited in memory and handed to the profile, while the file on disk stays as
        // shipped for the other tests. Call this before opening the level window, as the window
        // takes its level from these dictionaries.
        Json::Value dicts;
        std::ifstream in(world.SourceDir() / "data/server/dicts.json");
        Json::CharReaderBuilder b;
        std::string errs;
        // A failed assertion leaves this helper but not the test that called it, so the test goes
        // on with the unchanged dictionaries and reports its own failures too.
        ASSERT_TRUE(Json::parseFromStream(b, in, &dicts, &errs)) << errs;
        change(dicts);
        ASSERT_TRUE(world.Profile().ParseDictionaries(dicts));
    }

    level_test::LevelWorld world;
    level_test::RecordingOwner* owner = nullptr;
};

TEST_F(GamePlayDisplaysTest, TheClockShowsMinutesAndSecondsAndPulsesInItsLastTenSeconds) {
    // This window serves the money and pulse-value checks further down; the clock cases use
    // windows of their own.
    game::CWindowRef ref(new game::CGameWindow(1, 1));
    auto& w = static_cast<game::CGameWindow&>(*ref);
    // 65 s splits into 1 minute and 5 seconds. 11 and 10 stand on both sides of the pulse's limit,
    // which includes 10, and 0 still pulses.
    const struct {
        int seconds;
        const wchar_t* text;
        bool pulse;
    } cases[] = {{65, L"01:05", false}, {11, L"00:11", false}, {10, L"00:10", true}, {0, L"00:00", true}};
    for (const auto& c : cases) {
        // A new window for each case keeps a pulse begun by one value from showing in the next.
        game::CWindowRef fresh(new game::CGameWindow(1, 1));
        auto& clock = static_cast<game::CGameWindow&>(*fresh);
        clock.SetTimeLeft(c.seconds);
        EXPECT_EQ(ClockText(clock), c.text);
        EXPECT_EQ(clock.IsTimePulsing(), c.pulse) << c.seconds;
    }
    // The well's money: hidden from the start, shown with its number.
    EXPECT_TRUE(w.GetChildWidget("well_money_label")->GetFlags() & mwk::gui::WF_HIDDEN);
    w.ShowWellMoney(true);
    // Thousands are set apart by a space, so 1250 reads "1 250".
    w.SetWellMoney(1250);
    EXPECT_EQ(w.GetChildWidget("well_money_icon")->GetFlags() & mwk::gui::WF_HIDDEN, 0u);
    EXPECT_EQ(dynamic_cast<mwk::gui::CLabelWidget*>(w.GetChildWidget("well_money_label"))->GetText(), L"1 250");

    // The shipped "damped_timer": 0.4 s to 1.2 times, held as long.
    w.SetTimeLeft(5);
    // 5 s is inside the last ten, so setting it starts the pulse, and the effect's values can be
    // read from then on.
    ASSERT_NE(w.GetTimePulseValues(), nullptr);
    EXPECT_FLOAT_EQ(w.GetTimePulseValues()->time, 0.4f);
    EXPECT_FLOAT_EQ(w.GetTimePulseValues()->scaleHigh, 1.2f);
    // One frame of 16 ms is far short of the 0.4 s rise, so the pulse has to outlive this step.
    world.Frame(16);
    w.UpdateTimePulse();
    EXPECT_TRUE(w.IsTimePulsing());

    // Without the effect every value is 0 and the pulse ends at its first step.
    using Key = mwk::core::CSettingsGroup::Key;
    // The effect is looked up in the game description shared by the whole process, so the change
    // below reaches the window without passing anything to it.
    mwk::core::CSettingsGroupPtr effect = mwk::core::CGameDescription::GetInstance()
                                                  ->m_Root->FindChild(Key("config"))
                                                  ->FindChild(Key("tween_effects"))
                                                  ->FindChildWithValue(Key("effect"), Key("id"), "damped_timer");
    ASSERT_TRUE(effect);
    // Renaming the entry makes the lookup by id miss. The time is set while the name is wrong,
    // because that is when the values are read, and the name is put back at once so that later
    // users of the description find it.
    effect->SetValue(Key("id"), "damped_timer_gone");
    w.SetTimeLeft(3);
    effect->SetValue(Key("id"), "damped_timer");
    const game::CGameWindow::PulseValues* v = w.GetTimePulseValues();
    // One sum covers the four values: a delay, time or scale left over from the pulse at 5 s would
    // make it differ from 0.
    EXPECT_EQ(v->delay + v->time + v->scaleLow + v->scaleHigh, 0.0f);
    w.UpdateTimePulse();
    EXPECT_FALSE(w.IsTimePulsing());
}

TEST_F(GamePlayDisplaysTest, MoneyCountsTowardsItsValueAndTheTableHoldsOneCellPerGoal) {
    game::CGameWindow* w = owner->Open(1, 1);
    // The goal table is filled when play begins, so the level has to be running before the cells
    // are counted.
    ASSERT_TRUE(level_test::PlayIn(world, *w));
    auto* table = dynamic_cast<game::CListBoxWidget*>(w->GetAimTable());
    ASSERT_NE(table, nullptr) << "the goal table is the list box";
    const game::CLevelData& data = *w->GetLevelView().GetLevelData();
    ASSERT_EQ(table->GetItems().size(), data.GetGoals().size()) << "play began with the table built";
    ASSERT_EQ(data.GetGoals().size(), 2u);
    // Walks the goals in step with the cells. Comparing addresses shows that a cell points at the
    // level's own goal, in the same order, and not at a copy whose progress would stand still.
    auto goal = data.GetGoals().begin();
    for (const mwk::gui::CWidgetRef& item : table->GetItems()) {
        auto* aim = dynamic_cast<game::CAim*>(item.Get());
        ASSERT_NE(aim, nullptr);
        EXPECT_EQ(aim->GetGoal(), &*goal++);
        EXPECT_FALSE(aim->FindChild(std::string_view("button"), false)) << "simple cells";
    }
    // True asks for tournament cells, which carry a "button" child for renewing. The goals stay
    // the same, so there are still two cells.
    w->RebuildAimTable(true);
    ASSERT_EQ(table->GetItems().size(), 2u);
    EXPECT_TRUE(table->GetItems().front()->FindChild(std::string_view("button"), false)) << "tournament cells";
    // The refusal has to leave the table alone as well, hence the second count after it.
    EXPECT_FALSE(w->RenewTournamentAim(table->GetItems().front().Get())) << "an open goal is not renewed";
    EXPECT_EQ(table->GetItems().size(), 2u);

    auto* balance = dynamic_cast<game::CDynamicCounterWidget*>(w->GetChildWidget("balance_label"));
    ASSERT_NE(balance, nullptr);
    // Lets the counter finish any counting begun with the level. Read while still moving, the
    // shown number would not be a steady base for the comparisons below.
    world.Frames(200);
    const int shown = balance->GetShownValue();
    w->SetBalance(shown + 5000);
    // The target changes at once, while the shown number waits for the next frames. Eight frames
    // later it has merely to be higher, so the test does not fix the counting speed.
    EXPECT_EQ(balance->GetTargetValue(), shown + 5000);
    EXPECT_EQ(balance->GetShownValue(), shown) << "it counts, it does not jump";
    world.Frames(8);
    EXPECT_GT(balance->GetShownValue(), shown);
}

TEST_F(GamePlayDisplaysTest, AReachedTournamentGoalShowsTheRenewTipOnceAndIsRenewedFromItsCell) {
    game::CGameWindow* w = owner->Open(game::CLevelData::kTournamentMission, 1);
    ASSERT_TRUE(level_test::PlayIn(world, *w));
    // The tournament mission uses a table widget of its own, so code that needs the table has to
    // ask GetAimTable and not assume one name.
    ASSERT_EQ(w->GetAimTable(), w->GetChildWidget("aim_table_tournament"));
    auto* table = dynamic_cast<game::CListBoxWidget*>(w->GetAimTable());
    ASSERT_NE(table, nullptr);
    game::CLevelData& data = *w->GetLevelView().GetLevelData();
    ASSERT_FALSE(data.GetGoals().empty());
    ASSERT_EQ(table->GetItems().size(), data.GetGoals().size());
    const game::CLevelGoal& first = data.GetGoals().front();
    // The id is copied now because first refers into the level's goals, and renewing replaces that
    // goal.
    const int firstId = first.GetId();
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    // A tip already on show, or a step already done, could keep the renew tip away. The manager is
    // freed and the last tip's step reset before the goal is reached.
    tutorial->ReleaseTip();
    w->GetTip(game::CGameWindow::kTips - 1)->GetStep()->Reset();
    // Adding the whole target reaches the goal whatever progress it had before.
    data.AddGoalProgress(first.GetType(), first.GetTarget());
    ASSERT_TRUE(first.IsReached());
    w->RefreshAims();
    EXPECT_TRUE(tutorial->IsTipShown("tournament_renew_aim")) << "the first reached cell gets the tip";
    tutorial->ReleaseTip();

    // A press of the cell's button travels up to the window, which renews the goal.
    mwk::gui::CWidgetRef cell = table->GetItems().front();
    mwk::gui::CWidgetRef button = cell->FindChild(std::string_view("button"), false);
    ASSERT_TRUE(button);
    cell->OnEvent("pressed", button.Get());
    EXPECT_TRUE(cell->GetFlags() & mwk::gui::WF_REMOVE) << "the table is built anew";
    for (const game::CLevelGoal& goal : data.GetGoals()) EXPECT_NE(goal.GetId(), firstId) << "the goal is renewed";
    EXPECT_EQ(table->GetItems().size(), data.GetGoals().size());
    // The counter's target has to follow the level's money after the renewal, whatever the renewal
    // did to it.
    EXPECT_EQ(dynamic_cast<game::CDynamicCounterWidget*>(w->GetChildWidget("balance_label"))->GetTargetValue(),
              data.GetMoney());
}

TEST_F(GamePlayDisplaysTest, TheQuestItemEffectEndsTheLevelOnlyWithARecord) {
    // (50, 1) has no record on the server: nothing happens.
    game::CGameWindow* lone = owner->Open(50, 1);
    lone->PlayQuestItemEffect();
    world.Frames(3);
    EXPECT_TRUE(lone->GetChildWidget("quest_item_ef")->GetFlags() & mwk::gui::WF_HIDDEN);
    EXPECT_EQ(owner->GetChild(), lone);
    // The first window has to leave, and two frames pass, before the owner opens the next one.
    lone->ExitToMap(50, 1);
    world.Frames(2);

    game::CGameWindow* w = owner->Open(1, 1);
    ASSERT_TRUE(level_test::PlayIn(world, *w));
    // A quest item picked up on the field plays the window's effect.
    game::CQuestItem* item = game::CQuestItem::Drop(w->GetLevelView().GetScene(), {1000, 850});
    ASSERT_NE(item, nullptr);
    world.Frame();
    item->OnTap({1000, 850});
    EXPECT_EQ(w->GetChildWidget("quest_item_ef")->GetFlags() & mwk::gui::WF_HIDDEN, 0u);
    world.Frames(3);
    auto* end = dynamic_cast<game::CEndLevelDialog*>(w->GetChild());
    ASSERT_NE(end, nullptr) << "the clip's end opens the end-level dialog";
    // The event is sent to the dialog directly, with the button as its sender. The result reaches
    // the owner some frames later, so the last recorded call is read after them.
    end->OnEvent("pressed", end->GetChildWidget("map_button"));
    world.Frames(3);
    EXPECT_EQ(owner->calls.back(), "OnLevelResult (1, 1)") << "the clip's end ends the level as won";
}

TEST_F(GamePlayDisplaysTest, TheSampleLevelShowsItsGoalCellsAndItsClockCountsDown) {
    // The level's time is changed before the window opens, so the clock starts from 60 s and reads
    // "01:00".
    ChangeDictionaries([](Json::Value& dicts) {
        for (Json::Value& m : dicts["missions"])
            if (m["mission_id"].asInt() == 1 && m["level"].asInt() == 1) m["time"] = 60;
    });
    game::CGameWindow* w = owner->Open(1, 1);
    EXPECT_EQ(ClockText(*w), L"01:00");
    ASSERT_TRUE(level_test::PlayIn(world, *w));
    game::CLevelView& view = w->GetLevelView();
    // The clock starts two seconds after the field is populated.
    for (int i = 0; i < 600 && view.GetElapsedSeconds() == 0; ++i) world.Frame(16);
    EXPECT_EQ(view.GetElapsedSeconds(), 1);
    EXPECT_EQ(ClockText(*w), L"00:59");
    auto* table = dynamic_cast<game::CListBoxWidget*>(w->GetAimTable());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetItems().size(), 2u);
    EXPECT_EQ(table->GetFlags() & mwk::gui::WF_HIDDEN, 0u);
    // The first level's goals: chickens owned, then eggs stored (no money goal: it has no car).
    const auto& chickens = dynamic_cast<const mwk::gui::CLabelWidget&>(
            *table->GetItems().front()->FindChild(std::string_view("value"), true));
    // The number of chickens owned comes from the level data, since the level may begin with some;
    // the target of 3 is fixed. No egg is stored yet, so that cell starts at 0.
    EXPECT_EQ(chickens.GetText(), std::to_wstring(view.GetLevelData()->GetGoalDisplayValue(1)) + L"/3");
    const auto& eggs = dynamic_cast<const mwk::gui::CLabelWidget&>(
            *table->GetItems().back()->FindChild(std::string_view("value"), true));
    EXPECT_EQ(eggs.GetText(), L"0/5");
    // Each cell shows the picture of what it counts, loaded with the level.
    const std::pair<std::size_t, const char*> icons[] = {{0, "pet_icon_chicken"}, {1, "product_icon_egg"}};
    for (const auto& [index, id] : icons) {
        auto* image = dynamic_cast<mwk::gui::CImageWidget*>(
                table->GetItems()[index]->FindChild(std::string_view("image"), true).Get());
        ASSERT_NE(image, nullptr) << id;
        // The expected picture is found by its id and compared by texture. It is checked for null
        // first, as two missing textures would otherwise count as equal.
        const mwk::graphics::CImage wanted{mwk::res::CFixedString88(id)};
        ASSERT_NE(wanted.GetTexture(), nullptr) << id << " is in a loaded package";
        EXPECT_EQ(image->GetImage().GetTexture(), wanted.GetTexture()) << id;
    }
}

}  // namespace
