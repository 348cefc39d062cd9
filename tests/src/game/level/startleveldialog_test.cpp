// The start-level dialog over the level window in a running application, signed in to the
// local game server: the dark-in opening it, "play" starting the level, its slots and their
// stock, the requirement texts, the stars, the first-purchase tip and the exit.
#include "level_fixture.h"
#include "level_owner.h"
#include "src/game/base/gameconstants.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/startleveldialog.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/ui/buypackdialog.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/tableextwidget.h"

#include "engine/core/format.h"
#include "engine/graphics/image.h"
#include "engine/gui/guiroot.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/strings.h"

#include <json/json.h>
#include <win32/debug.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using mwk::gui::WF_DISABLED;
using mwk::gui::WF_HIDDEN;
using mwk::gui::WF_REMOVE;

// Runs the start-level dialog inside a live test world and checks it through its widgets' flags,
// texts and positions. A test first rewrites the level dictionaries if it needs other offers, then
// sets the player's progress, then opens the dialog, because it is built from the profile as it
// stands at that moment. Dictionary and progress changes go through the profile's own parsers, so
// derived values such as the booster mission follow the edited data. The last window opened is
// kept in the fixture, and leaving a dialog takes a few frames before the next one is opened.
// Presses are mostly sent straight to the dialog as events; the first test sends one through the
// GUI root.
class StartLevelDialogTest : public ::testing::Test {
protected:
    // A failed start ends the set-up here, and gtest then skips the test body, so no test runs
    // with a null owner.
    void SetUp() override {
        ASSERT_TRUE(world.Start()) << world.Error();
        owner = level_test::RecordingOwner::MakeRoot(world);
    }
    // Runs even when a test stopped on a failed assertion. The hook goes first because it may
    // refer to a vector local to the test, which is gone by now, and a trace from stopping the
    // world would write into it. The tip is released while the world still runs.
    void TearDown() override {
        compat::SetDebugOutputHook(nullptr);
        if (game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting()) tutorial->ReleaseTip();
        world.Stop();
    }
    // Reads the dictionaries from disk on each call, so edits of an earlier call are not kept.
    // Each entry of "missions" is one level, holding its mission_id and level number, and the
    // callback sees them all before the profile parses the result.
    void ChangeLevels(const std::function<void(Json::Value& level)>& change) {
        Json::Value dicts;
        std::ifstream in(world.SourceDir() / "data/server/dicts.json");
        Json::CharReaderBuilder b;
        std::string errs;
        ASSERT_TRUE(Json::parseFromStream(b, in, &dicts, &errs)) << errs;
        for (Json::Value& level : dicts["missions"]) change(level);
        ASSERT_TRUE(world.Profile().ParseDictionaries(dicts));
    }
    // The player's state: the last level reached in each listed mission, and crystals.
    void SetPlayer(const std::vector<std::pair<int, int>>& reached, int crystals = 0) {
        std::string text = R"({"cash": {"life": 5, "real_game": )" + std::to_string(crystals) +
                           R"(, "time_last_life_create": )" + std::to_string(world.Profile().GetServerTime()) +
                           R"(}, "missions": [)";
        // Writes one object per pair, with a comma before each but the first: {{1, 3}, {2, 1}}
        // gives missions 1 and 2 with levels 3 and 1. An empty list gives an empty array, a player
        // who has reached nothing.
        for (std::size_t i = 0; i < reached.size(); ++i)
            text += (i ? "," : "") + std::string(R"({"mission_id": )") + std::to_string(reached[i].first) +
                    R"(, "level": )" + std::to_string(reached[i].second) + "}";
        text += "]}";
        Json::Value state;
        Json::CharReaderBuilder b;
        std::string errs;
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &state, &errs)) << errs;
        world.Profile().ParseUserState(state);
    }
    // The dialog over a level window of (mission, level) whose level data is current.
    game::CStartLevelDialog* OpenDialog(int mission, int level) {
        // Each call replaces the fixture's window, so a test that opens several dialogs must
        // finish with one before opening the next.
        w = owner->Open(mission, level);
        world.Frame();
        return game::CStartLevelDialog::Show(w);
    }
    // Reads the child's own flag only, so a child under a hidden parent can still count as shown.
    // A missing child records a failure and returns false, which keeps a misspelt name from
    // passing EXPECT_FALSE unnoticed.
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

    level_test::LevelWorld world;
    level_test::RecordingOwner* owner = nullptr;
    game::CGameWindow* w = nullptr;
};

// Follows the whole path: the window opens, the dark-in ends in the dialog, a mouse press on
// "play" closes it, the clock starts, and the tutorial step reaches the server.
TEST_F(StartLevelDialogTest, AReturningPlayerGetsTheDialogAfterTheDarkInAndPlayStartsTheLevel) {
    SetPlayer({{1, 1}});
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    game::TutorialStep* step = tutorial->GetStep("user_press_play_in_start_dialog_second_level");
    ASSERT_NE(step, nullptr);
    // The step has to be open before the press, otherwise the later IsDone check would pass
    // without it.
    step->Reset();
    std::vector<std::string> traces;
    // Set before the window opens, since the dialog's constructor traces while the frames below
    // run. It holds a reference to the local vector, so TearDown has to take it out.
    compat::SetDebugOutputHook([&traces](const char* text) { traces.emplace_back(text); });

    w = owner->Open(2, 1);
    game::CStartLevelDialog* d = nullptr;
    // Stops at the first frame that shows the dialog and gives up after 400 frames of 16 ms, 6.4 s
    // on the test clock.
    for (int i = 0; i < 400 && !d; ++i) {
        world.Frame(16);
        d = dynamic_cast<game::CStartLevelDialog*>(w->GetChild());
    }
    ASSERT_NE(d, nullptr) << "the dark-in ends in the start dialog";
    EXPECT_EQ(w->GetLevelView().GetStartStage(), 0) << "play waits for the dialog";
    const auto traced = [&](const char* what) {
        return std::any_of(traces.begin(), traces.end(), [&](const std::string& t) {
            return t.find(std::string("CStartLevelDialog::CStartLevelDialog ") + what) != std::string::npos;
        });
    };
    EXPECT_TRUE(traced("constructor"));
    auto* background = dynamic_cast<mwk::gui::CImageWidget*>(d->FindChild("__mwk_window_background", false).Get());
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->GetImage().GetFlags() & mwk::graphics::CImage::FlagNineSlice, 0u);
    EXPECT_FLOAT_EQ(d->GetPos().X, (w->GetActualSize().width - d->GetActualSize().width) / 2.0f) << "centred";

    // The press goes through the GUI root, as the player's would.
    mwk::gui::CWidget* play = d->GetChildWidget("play");
    mwk::misc::CPoint2f at;
    play->GetAbsolutePos(at, true);
    // The middle of the button: its absolute corner plus half its actual size, cut to whole pixels
    // for the GUI root.
    const mwk::gui::CPoint2i p{static_cast<int>(at.X + play->GetActualSize().width / 2),
                               static_cast<int>(at.Y + play->GetActualSize().height / 2)};
    auto* gui = dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
    ASSERT_NE(gui, nullptr);
    // The player reads the dialog that came with the dark-in's end before pressing it.
    level_test::WaitUntilStanding(world);
    gui->MouseDown(p, 0, 0);
    gui->MouseUp(p, 0, 0);
    world.Frames(2);
    EXPECT_EQ(w->GetChild(), nullptr) << "play closes the dialog";
    EXPECT_TRUE(traced("destructor"));
    EXPECT_TRUE(step->IsDone());
    game::CLevelView& view = w->GetLevelView();
    EXPECT_FALSE(view.IsPaused());
    // Leaves the loop as soon as one whole second has elapsed, with a limit of 800 frames of 16
    // ms, 12.8 s.
    for (int i = 0; i < 800 && view.GetElapsedSeconds() == 0; ++i) world.Frame(16);
    EXPECT_GE(view.GetElapsedSeconds(), 1) << "the level clock runs on the test clock";

    const int number = step->GetStepNumber();
    // JsonCpp reads a missing number as 0, so a step numbered 0 would also match events that carry
    // no tutorial_step.
    EXPECT_GT(number, 0);
    EXPECT_TRUE(world.PumpUntil([&] {
        // Commands without a list are passed over, because JsonCpp gives a null value for a
        // missing key and iterating it yields nothing.
        for (const Json::Value& command : world.Server().Commands())
            for (const Json::Value& event : command["data"]["list"])
                if (event["cmd"].asInt() == 113 && event["data"]["tutorial_step"].asInt() == number) return true;
        return false;
    })) << "the server records the step";
}

// Each level offers the single accelerator 2 and no animals, which leaves one filled slot beside
// locked ones.
TEST_F(StartLevelDialogTest, OneOfferedBoosterTakesSlotZeroAndTheOtherSlotsAreLockedWithoutCounts) {
    ChangeLevels([](Json::Value& level) {
        level["accelerators"] = Json::arrayValue;
        level["accelerators"].append(2);  // kind 1
        level["animals"] = Json::arrayValue;
    });
    SetPlayer({{1, 3}, {2, 1}}, 100);
    game::CStartLevelDialog* d = OpenDialog(2, 2);
    ASSERT_NE(d, nullptr);
    const auto& boosters = d->GetBoosterSlots();
    EXPECT_EQ(boosters[0].kind, 1);
    EXPECT_TRUE(boosters[0].available);
    // Button names follow the kind, not the slot: kind 1 has button_buf_2, one above its kind,
    // even though it fills slot 0.
    EXPECT_EQ(boosters[0].button, d->GetChildWidget("button_buf_2"));
    EXPECT_EQ(boosters[1].kind, game::CStartLevelDialog::kNoBooster);
    EXPECT_FALSE(boosters[1].available);
    EXPECT_EQ(boosters[1].button, d->GetChildWidget("button_buf_1")) << "slot 0 shows kind 1: the lock takes button 1";
    EXPECT_TRUE(boosters[1].button->GetFlags() & WF_DISABLED);
    EXPECT_FALSE(Hidden(d, "lock_buf_1"));
    EXPECT_TRUE(Hidden(d, "lock_buf_2"));
    {
        // The lock stands on the locked button in slot 1, not on slot 0's offered booster.
        mwk::gui::CWidget* lock = d->GetChildWidget("lock_buf_1");
        // The lock has to lie wholly within the button's width, from its left edge to its right
        // edge.
        const float lockX = lock->GetPos().X, buttonX = boosters[1].button->GetPos().X;
        EXPECT_TRUE(lockX >= buttonX && lockX + lock->GetSize().width <= buttonX + boosters[1].button->GetSize().width)
            << "lock at x " << lockX << ", its button at x " << buttonX;
    }
    for (const char* n : {"button_buf_3", "button_buf_6"}) EXPECT_TRUE(Hidden(d, n)) << n;
    for (const char* child : {"count", "plus", "count_back"}) EXPECT_TRUE(Hidden(boosters[1].button, child)) << child;
    EXPECT_TRUE(Hidden(boosters[0].button, "count")) << "no stock: no count";
    EXPECT_EQ(Text(d, "required_text"), String(747));
    EXPECT_EQ(Text(d, "required_desc"), String(748));
    EXPECT_TRUE(Hidden(d, "arrow"));
    for (const auto& slot : d->GetServicePetSlots()) EXPECT_FALSE(slot.available);
    EXPECT_FALSE(Hidden(d, "lock_service_pet_1"));

    // Goal cells: one per goal, marks hidden, the goal text with its target.
    const game::CLevelData* data = game::CLevelData::GetCurrent();
    auto* table = dynamic_cast<game::CTableExtWidget*>(d->GetChildWidget("table"));
    ASSERT_TRUE(data && table);
    ASSERT_EQ(table->GetCellCount(), static_cast<int>(data->GetGoals().size()));
    // Cells run in the reverse order of the goals, so the first cell is compared with the last
    // goal.
    const game::CLevelGoal& last = data->GetGoals().back();
    mwk::gui::CBaseWidget* first = table->GetCells().front().Get();
    EXPECT_TRUE(Hidden(first, "tick") && Hidden(first, "cross"));
    EXPECT_EQ(Text(first, "value"), game::CGameConstants::GetInstance().FormatGoalText(last.GetType(), last.GetTarget()))
            << "the last goal first";

    // A pack bought in the pack dialog shows its count from the next frame on.
    d->OnEvent("pressed", boosters[0].button);
    EXPECT_NE(dynamic_cast<game::CBuyBufServicePetDialogNew*>(d->GetChild()), nullptr) << "the slot opens the pack dialog";
    // The purchase is made on the profile directly, not in the pack dialog, so the count can
    // appear only if the slot reads the stock again during the next frame.
    ASSERT_TRUE(world.Profile().BuyBoosterPack(1, 0));
    world.Frame();
    EXPECT_FALSE(Hidden(boosters[0].button, "count"));
    wchar_t expected[16];
    // The expected text is built from the same format string and the profile's actual stock, so
    // the size of the pack does not matter here.
    mwk::core::FormatStringW(expected, 16, String(958).c_str(), world.Profile().GetBoosterStock(1));
    EXPECT_EQ(Text(boosters[0].button, "count"), expected);
}

// After level (1, 1) mission 2 opens, the first mission to list the Time booster (kind 1), in
// its level 2. The next start dialogs offer it in no slot yet; their locked slots show a lock
// and no booster's picture, so no booster reads as both ready and locked.
TEST_F(StartLevelDialogTest, ALockedSlotShowsNoBoostersPictureSoNoReadyBoosterReadsLocked) {
    SetPlayer({{1, 1}});
    const int time = 1;
    const int unlockMission = world.Profile().GetShops().boosters[time].unlock_mission;
    ASSERT_EQ(unlockMission, 2);
    // Mission 2 must already be open, or level (2, 1) in the loop below would not be one this
    // player can reach.
    ASSERT_TRUE(world.Profile().GetMissionState(unlockMission)->levels[0].open);
    for (const auto& [mission, level] : {std::pair{1, 2}, std::pair{2, 1}}) {
        SCOPED_TRACE(std::to_string(mission) + "-" + std::to_string(level));
        game::CStartLevelDialog* d = OpenDialog(mission, level);
        ASSERT_NE(d, nullptr);
        int locked = 0;
        for (const auto& slot : d->GetBoosterSlots()) {
            ASSERT_NE(slot.button, nullptr);
            // Compares both ways: an offered slot must show its icon and a locked one must hide
            // it.
            EXPECT_EQ(Hidden(slot.button, "icon"), !slot.available)
                    << slot.button->GetName().Str() << (slot.available ? " offered" : " locked");
            locked += !slot.available;
        }
        // Without a locked slot the icon check above would never have tested a lock.
        EXPECT_GT(locked, 0);
        // Goes through the buttons by name, so it also covers those that no slot uses. Kind 1 is
        // button 2, hence the test for time + 1.
        for (int n = 1; n <= 6; ++n) {
            mwk::gui::CWidget* button = d->GetChildWidget("button_buf_" + std::to_string(n));
            const bool pictured = !Hidden(d, ("button_buf_" + std::to_string(n)).c_str()) && !Hidden(button, "icon");
            if (n == time + 1) EXPECT_FALSE(pictured && (button->GetFlags() & WF_DISABLED)) << "Time shown locked";
        }
        d->OnEvent("pressed", d->GetChildWidget("exit"));
        // Lets the closed dialog and its window go before the next pair is opened.
        world.Frames(3);
    }
}

// In the shipped levels boosters open in level 3 of mission 1: levels 1 and 2 of mission 1
// say there are none yet, never that they open in the mission being played.
TEST_F(StartLevelDialogTest, TheFirstLevelsOfTheBoosterMissionDoNotPromiseThatMission) {
    ASSERT_EQ(world.Profile().GetShops().booster_start_mission, 1);
    for (const int level : {1, 2}) {
        SCOPED_TRACE(level);
        game::CStartLevelDialog* d = OpenDialog(1, level);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(Text(d, "required_text"), String(211));
        EXPECT_EQ(Text(d, "required_desc"), String(5013));
        // The comparison above only ties the label to the string table; this one checks the
        // wording of the table's text itself.
        EXPECT_EQ(Text(d, "required_desc").find(L"mission"), std::wstring::npos);
        d->OnEvent("pressed", d->GetChildWidget("exit"));
        world.Frames(3);
    }
}

TEST_F(StartLevelDialogTest, ALevelWithoutOfferFormatsTheRequirementWithTheBoosterMissionAndStarsFollowTheMission) {
    // Boosters and helpers first offered in mission 3: mission 2 tells where they open.
    ChangeLevels([](Json::Value& level) {
        // Missions 1 and 2 lose their offers while later ones keep theirs, so the parser's first
        // booster mission moves from 1 to 3, as the assertion below confirms.
        if (level["mission_id"].asInt() >= 3) return;
        level["accelerators"] = Json::arrayValue;
        level["animals"] = Json::arrayValue;
    });
    ASSERT_EQ(world.Profile().GetShops().booster_start_mission, 3);
    const struct Case {
        int reachedInMission2, level;
        std::vector<const char*> shown, hidden;
        // True when the opened level was already reached: level 2 with 1 reached is not earned,
        // level 3 with 3 reached is.
        bool earned;
    } cases[] = {
        {1, 2, {"star_fx_2", "star_pointer_2", "star_current_2", "star_1"}, {"star_2", "star_3", "star_pointer_1"}, false},
        {3, 3, {"star_current_3", "star_3", "star_fx_3"}, {"star_pointer_3", "level2_star_1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reachedInMission2);
        SetPlayer({{1, 3}, {2, c.reachedInMission2}});
        game::CStartLevelDialog* d = OpenDialog(2, c.level);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(Text(d, "required_text"), String(211));
        // The text must contain this number, 3 here, and no leftover "%d", which together show
        // that the format was filled in.
        const std::wstring mission = std::to_wstring(world.Profile().GetShops().booster_start_mission);
        EXPECT_NE(Text(d, "required_desc").find(mission), std::wstring::npos) << "formatted with the booster mission";
        EXPECT_EQ(Text(d, "required_desc").find(L"%d"), std::wstring::npos);
        for (const auto& slot : d->GetBoosterSlots()) EXPECT_FALSE(slot.available);
        for (const char* name : c.shown) EXPECT_FALSE(Hidden(d, name)) << name;
        for (const char* name : c.hidden) EXPECT_TRUE(Hidden(d, name)) << name;
        EXPECT_EQ(Text(d, "title_earn_star") == String(208), c.earned);
        d->OnEvent("pressed", d->GetChildWidget("exit"));
        // Both flags are set by the press itself and are read before the frames below, after which
        // the dialog and the window may no longer exist.
        EXPECT_TRUE(d->GetFlags() & WF_REMOVE);
        EXPECT_TRUE(w->GetFlags() & WF_REMOVE) << "exit closes the level window";
        world.Frames(3);
    }
    // Counts recorded calls that begin with "OnLevelResult", over both cases of the loop.
    EXPECT_EQ(std::count_if(owner->calls.begin(), owner->calls.end(),
                            [](const std::string& call) { return call.rfind("OnLevelResult", 0) == 0; }),
              0)
            << "exit leaves without a level result";
}

// The tip needs an offered booster with no stock, in the booster mission, with none of its levels
// completed. Everything but the tip's own slot is then pressed before that slot, since its press
// opens a child dialog.
TEST_F(StartLevelDialogTest, TheFirstPurchaseTipPointsAtSlotZeroAndHoldsEveryOtherButton) {
    // Mission 1 is the booster mission; its third level offers booster kind 0; no level of
    // the mission is completed yet.
    ASSERT_EQ(world.Profile().GetShops().booster_start_mission, 1);
    ChangeLevels([](Json::Value& level) {
        if (level["mission_id"].asInt() == 1 && level["level"].asInt() == 3) {
            // Gives the level a service pet too, so that there is an available pet button for the
            // tip to hold.
            level["animals"] = Json::arrayValue;
            level["animals"].append(1);
        }
    });
    SetPlayer({});
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    ASSERT_NE(tutorial->GetStep(game::CStartLevelDialog::kBoosterTip), nullptr);
    tutorial->GetStep(game::CStartLevelDialog::kBoosterTip)->Reset();
    // The service pet's own first-purchase tip is done: only the booster tip comes up.
    tutorial->GetStep(game::CStartLevelDialog::kServicePetTip)->SetDone(true);
    game::CStartLevelDialog* d = OpenDialog(1, 3);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(tutorial->IsTipShown(game::CStartLevelDialog::kBoosterTip));
    const auto& slot = d->GetBoosterSlots()[0];
    EXPECT_TRUE(slot.available);
    EXPECT_EQ(slot.count, 0);
    EXPECT_TRUE(Hidden(slot.button, "count"));

    const auto& pet = d->GetServicePetSlots()[0];
    // An unavailable pet would do nothing anyway, and the press below would then prove nothing
    // about the tip.
    ASSERT_TRUE(pet.available);
    d->OnEvent("pressed", pet.button);
    EXPECT_EQ(d->GetChild(), nullptr) << "the service-pet buttons do nothing under the booster tip";
    d->OnEvent("pressed", d->GetChildWidget("exit"));
    // One check after both attempts is enough, as either of them would have set the removal flag.
    d->Close();
    EXPECT_EQ(d->GetFlags() & WF_REMOVE, 0u) << "neither exit nor Escape while a tip is shown";
    d->OnEvent("pressed", slot.button);
    EXPECT_NE(dynamic_cast<game::CBuyBufServicePetDialogNew*>(d->GetChild()), nullptr) << "its own slot acts";
}

// The set of star widgets depends on the mission's length: a one-level mission uses only the star
// names ending in 2, a two-level one the names starting with level2.
TEST_F(StartLevelDialogTest, TheStarsOfOneAndTwoLevelMissions) {
    // Mission 3 keeps one level, mission 4 two.
    Json::Value dicts;
    std::ifstream in(world.SourceDir() / "data/server/dicts.json");
    Json::CharReaderBuilder b;
    std::string errs;
    ASSERT_TRUE(Json::parseFromStream(b, in, &dicts, &errs)) << errs;
    // Levels have to be dropped here, which ChangeLevels cannot do as it only edits entries, so
    // the kept ones are copied to a new array. Mission 3 keeps level 1, mission 4 levels 1 and 2,
    // and the others stay whole.
    Json::Value kept = Json::arrayValue;
    for (const Json::Value& level : dicts["missions"]) {
        const int mission = level["mission_id"].asInt(), number = level["level"].asInt();
        if ((mission == 3 && number > 1) || (mission == 4 && number > 2)) continue;
        kept.append(level);
    }
    dicts["missions"] = kept;
    ASSERT_TRUE(world.Profile().ParseDictionaries(dicts));

    const struct Case {
        int mission, reached;
        std::vector<const char*> shown, hidden;
        bool earned;
    } cases[] = {
        {3, 0, {"star_fx_2"}, {"star_2", "star_1", "star_3", "level2_star_1"}, false},
        {3, 1, {"star_2", "star_fx_2"}, {"star_pointer_2", "star_1", "star_3"}, true},
        {4, 0, {"level2_star_fx_1", "level2_star_pointer_1"},
         {"level2_star_1", "level2_star_2", "level2_star_pointer_2", "level2_star_current_2", "star_2"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mission) + " " + std::to_string(c.reached));
        std::vector<std::pair<int, int>> reached = {{1, 3}, {2, 3}, {3, 1}};
        if (c.mission == 4 && c.reached) reached.emplace_back(4, c.reached);
        // For {3, 0} the last pair, {3, 1}, is removed, so mission 3 is open with nothing reached.
        // For {4, 0} it stays, and mission 3 counts as finished with its only level.
        if (c.mission == 3 && !c.reached) reached.pop_back();
        SetPlayer(reached);
        game::CStartLevelDialog* d = OpenDialog(c.mission, 1);
        ASSERT_NE(d, nullptr);
        for (const char* name : c.shown) EXPECT_FALSE(Hidden(d, name)) << name;
        for (const char* name : c.hidden) EXPECT_TRUE(Hidden(d, name)) << name;
        // Level 1 is the one opened in every case, so only {3, 1}, where it was already reached,
        // expects the earned title.
        EXPECT_EQ(Text(d, "title_earn_star") == String(208), c.earned);
        d->OnEvent("pressed", d->GetChildWidget("exit"));
        world.Frames(3);
    }
}

}  // namespace
