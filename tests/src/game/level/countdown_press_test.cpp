// Presses on the continue offer as a person makes them, in a running level: "Continue for keys"
// pressed by a hand resting on it just as the offer's countdown runs out and "Level failed" takes
// its place (the press was aimed at Continue: the lost dialog's suggestion row under it opens
// nothing), and a double press on Continue (its second press is the offer's: the field that the
// first uncovered plants no grass with it).
#include "level_fixture.h"
#include "level_owner.h"
#include "person_press.h"

#include "src/game/level/continueleveldialog.h"
#include "src/game/level/areaproduce.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/levelview.h"
#include "src/game/level/startleveldialog.h"

#include "engine/gui/guiroot.h"
#include "engine_log_capture.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

class CountdownPressTest : public ::testing::Test {
protected:
    void SetUp() override {
        game::CEndLevelDialog::ResetRotation();
        ASSERT_TRUE(world.Start()) << world.Error();
        owner = level_test::RecordingOwner::MakeRoot(world);
        gui = dynamic_cast<mwk::gui::CGuiRoot*>(world.App().GetGuiRoot());
        ASSERT_NE(gui, nullptr);
        ASSERT_GT(gui->GetSettleMs(), 0) << "the game switches the guard on";
    }
    void TearDown() override {
        world.Stop();
        game::CEndLevelDialog::ResetRotation();
    }
    // The shipped dictionaries, (1, 2) of 5 s with a house suggested when it is lost; a player with
    // mission 2 reached (the continue offer open), keys for it and the house before the suggested
    // one built.
    void Prepare() {
        Json::Value dicts;
        std::ifstream in(world.SourceDir() / "data/server/dicts.json");
        Json::CharReaderBuilder b;
        std::string errs;
        ASSERT_TRUE(Json::parseFromStream(b, in, &dicts, &errs)) << errs;
        for (Json::Value& level : dicts["missions"]) {
            if (level["mission_id"].asInt() != 1 || level["level"].asInt() != 2) continue;
            level["time"] = 5;
            level["accelerators"] = Json::arrayValue;
            level["animals"] = Json::arrayValue;
            Json::Value house;
            house["type"] = 4;
            house["upgrade"] = 2;
            level["suggested_house"] = Json::arrayValue;
            level["suggested_house"].append(house);
        }
        ASSERT_TRUE(world.Profile().ParseDictionaries(dicts));
        const std::string text = R"({"cash": {"life": 5, "petcoins_game": 20, "time_last_life_create": )" +
                                 std::to_string(world.Profile().GetServerTime()) +
                                 R"(}, "missions": [{"mission_id": 1, "level": 2}, {"mission_id": 2, "level": 1}], )"
                                 // The house before type 4 in its chain built: type 4 can be built.
                                 R"("purchased_items": {"productions": [{"dict_id": 4, "level": 1, "completed": 1}]}})";
        Json::Value state;
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &state, &errs)) << errs;
        world.Profile().ParseUserState(state);
    }
    void Send(UINT message, WPARAM keys, mwk::misc::CPoint2f at) {
        gui->OnWindowMessage(nullptr, message, keys, level_test::WindowPoint(*gui, at));
    }
    // (1, 2) played until its time runs out into the continue offer; the hand comes onto
    // Continue and rests there, reading the offer until it stands. Null when it did not come.
    game::CContinueLevelDialog* ToTheOffer(game::CGameWindow* w, mwk::misc::CPoint2f& at) {
        // The level's start dialog is played away as a person does.
        for (int i = 0; i < 400 && w->GetLevelView().GetStartStage() == 0; ++i) {
            world.Frame();
            if (auto* start = dynamic_cast<game::CStartLevelDialog*>(w->GetChild()))
                level_test::HoldPress(world, start->GetChildWidget("play"), 120);
        }
        if (!level_test::PlayIn(world, *w)) return nullptr;
        game::CContinueLevelDialog* offer = nullptr;
        for (int i = 0; i < 1000 && !offer; ++i) {
            level_test::FramesClosingTips(world, w, 1);
            offer = dynamic_cast<game::CContinueLevelDialog*>(w->GetChild());
        }
        mwk::gui::CBaseWidget* button = offer ? offer->FindChild("continue_button", true).Get() : nullptr;
        if (!button) return nullptr;
        button->GetAbsolutePos(at, true);
        at = {at.X + button->GetActualSize().width / 2, at.Y + button->GetActualSize().height / 2};
        for (int step = 5; step >= 0; --step) {
            Send(WM_MOUSEMOVE, 0, {at.X - 10.0f * static_cast<float>(step), at.Y + 5.0f * static_cast<float>(step)});
            world.Frame();
        }
        level_test::WaitUntilStanding(world);
        return offer;
    }
    // The button held for `holdMs` (the hand not quite still), let go, one more frame; the down
    // is `downMessage` (a double press's second is a double-click message).
    void Hold(mwk::misc::CPoint2f at, int holdMs, UINT downMessage = WM_LBUTTONDOWN) {
        Send(downMessage, MK_LBUTTON, at);
        for (int held = 0; held < holdMs; held += 16) {
            world.Frame();
            Send(WM_MOUSEMOVE, MK_LBUTTON, {at.X + static_cast<float>((held / 16) % 2), at.Y});
        }
        Send(WM_LBUTTONUP, 0, at);
        world.Frame();
    }

    level_test::LevelWorld world;
    level_test::RecordingOwner* owner = nullptr;
    mwk::gui::CGuiRoot* gui = nullptr;
};

TEST_F(CountdownPressTest, ContinuePressedAsTheCountdownEndsOpensNothingOnLevelFailed) {
    const struct Case {
        const char* what;
        bool downBeforeTheEnd;  // true: held across the end; false: down in the lost dialog's first frame
    } cases[] = {{"the press held as Level failed comes", true}, {"the press going down as Level failed comes", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game::CEndLevelDialog::ResetRotation();
        Prepare();
        game::CGameWindow* w = owner->Open(1, 2);
        mwk::misc::CPoint2f at;
        game::CContinueLevelDialog* offer = ToTheOffer(w, at);
        ASSERT_NE(offer, nullptr) << "the time ran out with the offer open";
        // The countdown runs out under it; "Level failed" comes in the same place.
        const mwk_test::LogCapture logged;
        bool down = false;
        game::CEndLevelDialog* lost = nullptr;
        for (int i = 0; i < 1000 && !lost; ++i) {
            if (c.downBeforeTheEnd && !down && offer->GetProgress() && offer->GetProgress()->GetProgress() < 0.01f) {
                Send(WM_LBUTTONDOWN, MK_LBUTTON, at);
                down = true;
            }
            world.Frame();
            lost = dynamic_cast<game::CEndLevelDialog*>(w->GetChild());
        }
        ASSERT_NE(lost, nullptr) << "the countdown ran out into Level failed";
        ASSERT_EQ(lost->GetChoice().type, game::CEndLevelDialog::kHouse);
        mwk::gui::CBaseWidget* row = lost->FindChild("suggestion_widget", true).Get();
        ASSERT_NE(row, nullptr);
        mwk::misc::CPoint2f rowAt;
        row->GetAbsolutePos(rowAt, true);
        ASSERT_TRUE(at.X >= rowAt.X && at.Y >= rowAt.Y && at.X < rowAt.X + row->GetActualSize().width &&
                    at.Y < rowAt.Y + row->GetActualSize().height)
                << "the suggestion row lies under the hand";
        if (down) {
            for (int held = 0; held < 150; held += 16) world.Frame();
            Send(WM_LBUTTONUP, 0, at);
        } else {
            Hold(at, 150);
        }
        world.Frames(10);
        EXPECT_EQ(w->GetChild(), lost);
        EXPECT_EQ(lost->GetChild(), nullptr) << "the press aimed at Continue opened a window over Level failed";
        EXPECT_TRUE(logged.contains("press dropped")) << "the drop is logged";

        // Once it stands, a press on the row is its own: the house window comes.
        ASSERT_TRUE(level_test::HoldPress(world, row, 150));
        EXPECT_NE(lost->GetChild(), nullptr) << "a press on the standing dialog's row opens the house window";
        w->ExitToMap(1, 2);
        world.Frames(3);
    }
}

TEST_F(CountdownPressTest, TheSecondOfADoublePressOnContinuePlantsNoGrass) {
    Prepare();
    game::CGameWindow* w = owner->Open(1, 2);
    mwk::misc::CPoint2f at;
    game::CContinueLevelDialog* offer = ToTheOffer(w, at);
    ASSERT_NE(offer, nullptr) << "the time ran out with the offer open";
    game::CLevelView& view = w->GetLevelView();
    game::CAreaProduce* area = game::CAreaProduce::Get(view.GetScene());
    ASSERT_NE(area, nullptr);
    const std::size_t tufts = area->GetTufts().size();

    // The first press buys the extra time and the offer goes; the second, within the system's
    // double-click time, comes as a double-click message.
    Hold(at, 100);
    ASSERT_FALSE(view.IsPaused()) << "the extra time was bought";
    world.Frames(18);
    ASSERT_EQ(w->GetChild(), nullptr) << "the offer went";
    Hold(at, 100, WM_LBUTTONDBLCLK);
    EXPECT_EQ(area->GetTufts().size(), tufts) << "the second press of the double press planted grass";

    // The field stood under the offer: a press of its own plants there at once.
    world.Frames(10);
    Hold(at, 100);
    EXPECT_GT(area->GetTufts().size(), tufts) << "the field takes its own press";
    w->ExitToMap(1, 2);
    world.Frames(3);
}

}  // namespace
