// The tournament's field as a player meets it, at 16:9 and 21:9, from the local game server's
// sample tournament: every house the tournament lists stands built on a plate of its own with
// an upgrade button of its own, and the tournament's score is drawn on a dark plate of its own,
// so neither the sky nor a passing cloud shows behind its figures (judged on the drawn frame).
// The tournament's goals are won by play: none is met by what the level starts with, nor by
// what the field holds when it comes up after the one before it.
#include "../map/drawn_frame.h"
#include "screen_world.h"
#include "text_boxes.h"

#include "src/game/base/gameconstants.h"
#include "src/game/level/aim.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/depot.h"
#include "src/game/level/house.h"
#include "src/game/level/levelgoal.h"
#include "src/game/level/listboxwidget.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/server/tournamentsession.h"

#include "engine/core/textconv.h"
#include "engine/gui/labelwidget.h"
#include "engine/res/strings.h"
#include "qe/groupobject.h"
#include "qe/scene.h"

#include <gtest/gtest.h>
#include <win32/window.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace {

using mwk::misc::CPoint2f;

class TournamentFieldTest : public level_test::OwnedLevelTest {
protected:
    // The tournament level played in until every house and building has landed. The map's road
    // to it (the tournament button, the begin window, the roulette) is the map's tests' and the
    // scripted player's; this player, who has won ten missions, is past the tutorial (the world's
    // default), and a tip that still comes is closed as the player would.
    void Play() {
        ASSERT_NO_FATAL_FAILURE(OpenLanded(game::CLevelData::kTournamentMission, 1));
        level_test::FramesClosingTips(world, w, 30);
    }
};

TEST_P(TournamentFieldTest, EachHouseStandsOnAPlateOfItsOwnAndTheScoreOnItsDarkPlate) {
    ASSERT_NO_FATAL_FAILURE(Play());

    // The sample tournament lists the first house of each chain: egg, meat, milk and honey.
    const std::vector<game::CHouse*>& houses = view->GetHouses();
    ASSERT_EQ(houses.size(), 4u) << Size();
    std::set<int> types, glades;
    std::set<const void*> buttons;
    auto* plates = dynamic_cast<qe::CGroupObject*>(view->GetScene()->FindObject(qe::CScene::Id("glade_tourn")));
    ASSERT_NE(plates, nullptr);
    for (const game::CHouse* house : houses) {
        const std::string which = Size() + ": the house of kind " + std::to_string(house->GetHouseType()) +
                                  " on plate " + std::to_string(house->GetGlade());
        types.insert(house->GetHouseType());
        glades.insert(house->GetGlade());
        buttons.insert(house->GetUpgradeButton());
        EXPECT_GE(house->GetLevel(), 1) << which << " is not built";
        EXPECT_NE(house->GetPicture(), nullptr) << which;
        if (!house->GetPicture()) continue;
        EXPECT_FALSE(house->GetPicture()->HasAnyFlag(qe::CSceneObject::FlagHidden)) << which << " is not drawn";
        EXPECT_NE(house->GetUpgradeButton(), nullptr) << which << " has no upgrade button";
        // Its plate is shown, and the house stands on it.
        const qe::CSceneObject* plate = nullptr;
        for (const qe::CSceneObject* p : plates->GetChildren())
            if (std::string(p->GetId().Str()) == "tournament_map_glade_" + std::to_string(house->GetGlade())) plate = p;
        ASSERT_NE(plate, nullptr) << which;
        EXPECT_FALSE(plate->HasAnyFlag(qe::CSceneObject::FlagHidden)) << which << ": the plate is not shown";
        const CPoint2f at = house->GetPicture()->GetPosition(), centre = plate->GetPosition(), size = plate->GetSize();
        EXPECT_LE(std::abs(at.X - centre.X), size.X / 2) << which << " stands beside its plate";
        EXPECT_LE(std::abs(at.Y - centre.Y), size.Y / 2) << which << " stands beside its plate";
    }
    EXPECT_EQ(types, (std::set<int>{0, 3, 6, 9})) << Size();
    EXPECT_EQ(glades.size(), 4u) << Size() << ": houses share a plate";
    EXPECT_EQ(buttons.size(), 4u) << Size() << ": houses share an upgrade button";

    // What stands behind the score's figures is dark wherever they may be drawn; the figures
    // themselves are drawn there.
    mwk::gui::CBaseWidget* score = w->FindChild(std::string_view("score_label"), true).Get();
    ASSERT_NE(score, nullptr);
    ASSERT_TRUE(text_boxes::Shown(score)) << Size() << ": the tournament shows no score";
    screen_test::DrawnFrame drawn(world);
    const screen_test::Box box = screen_test::BoxOf(score);
    const screen_test::Frame with = drawn.Draw(Size() + "-tournament-field");
    score->AddFlags(mwk::gui::WF_HIDDEN);
    const screen_test::Frame behind = drawn.Draw(Size() + "-tournament-field-behind-score");
    score->SetFlags(score->GetFlags() & ~static_cast<std::uint32_t>(mwk::gui::WF_HIDDEN));
    ASSERT_FALSE(with.pixels.empty());
    // The pixels whose centres lie inside the label's box.
    const screen_test::Box screen = drawn.Screen();
    const float sx = static_cast<float>(behind.width) / screen.right, sy = static_cast<float>(behind.height) / screen.bottom;
    const auto from = [](float edge) { return static_cast<int>(std::ceil(edge - 0.5f)); };
    int bright = 0, figures = 0, first = -1;
    for (int y = from(box.top * sy); y < from(box.bottom * sy); ++y)
        for (int x = from(box.left * sx); x < from(box.right * sx); ++x) {
            const screen_test::Rgb back = screen_test::PixelAt(behind, x, y);
            if (back.Max() >= 100 && bright++ == 0) first = x;
            figures += back.Near(screen_test::PixelAt(with, x, y), 0) ? 0 : 1;
        }
    EXPECT_EQ(bright, 0) << Size() << ": behind the score " << bright << " pixels are light, the first at x " << first;
    EXPECT_GT(figures, 20) << Size() << ": the score's figures are not drawn";
}

// The goals the session starts with are unmet by its start money, even with the roulette's
// best start-money buff, and by its empty depot. A goal that comes when one is renewed is
// unmet too, though the depot holds plenty of every product and the money is high (as when
// the roulette's dog and cat carried products in earlier): it counts what comes after it.
// Each is reached by what it counts, stored or earned.
// The tournament's clock runs while the player plays: the level's lessons (the depot, the sale,
// the car, the wild animal and its cage, a product to collect) show no tip there, even for a
// player who has not met them yet.
TEST_P(TournamentFieldTest, TheLevelsLessonsShowNoTipThere) {
    ASSERT_NO_FATAL_FAILURE(Play());
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    for (const char* step : {"depot1", "depot2", "depot_sell_product_button", "car_send_to_city", "product", "ferret",
                             "bear", "catch_enemy", "caged_enemy", "depot_enemy"})
        tutorial->GetStep(step)->SetDone(false);
    game::CDepot* depot = view->GetDepot();
    ASSERT_NE(depot, nullptr);
    ASSERT_EQ(depot->AddProduct(8, 2), 2);
    depot->AddToDisplay(8, 2);
    for (int i = 0; i < 120; ++i) {
        world.Frame();
        ASSERT_FALSE(tutorial->HasShownTip()) << Size() << ": tip \"" << tutorial->GetShownTip()->GetName()
                                              << "\" over the tournament";
    }
    EXPECT_FALSE(view->IsPaused()) << Size();
}

TEST_P(TournamentFieldTest, EveryGoalComesUnmetAndIsReachedByWhatThePlayerStores) {
    ASSERT_NO_FATAL_FAILURE(Play());
    game::CLevelData* data = view->GetLevelData();
    ASSERT_NE(data, nullptr);
    game::CDepot* depot = view->GetDepot();
    ASSERT_NE(depot, nullptr);
    constexpr int kStartMoneyBuff = 3;
    int bestStartMoney = 0;
    if (const game::CNetworkProfile::Buff* buff = world.Profile().GetBuff(kStartMoneyBuff))
        for (const auto& level : buff->levels) bestStartMoney = std::max(bestStartMoney, level.value);
    const int startMoney = data->GetMoney() - world.Profile().GetBuffValue(kStartMoneyBuff, 0);
    ASSERT_FALSE(data->GetGoals().empty()) << Size();
    for (const game::CLevelGoal& goal : data->GetGoals()) {
        const std::string which = Size() + ": goal " + std::to_string(goal.GetId()) + " (type " +
                                  std::to_string(goal.GetType()) + ", " + std::to_string(goal.GetTarget()) + ")";
        EXPECT_TRUE(goal.CountsUp()) << which << " is a limit, met until broken";
        EXPECT_FALSE(goal.IsReached()) << which << " is met as the session starts";
        if (goal.GetType() == game::CLevelGoal::kMoney)
            EXPECT_GT(goal.GetTarget(), startMoney + bestStartMoney) << which << " is met by the best start money";
    }
    std::set<int> seen;
    for (const game::CLevelGoal& goal : data->GetGoals()) seen.insert(goal.GetId());
    int promises = 0;  // goals whose cell said what the tap brings
    depot->SetBoxSlots(64);
    for (int round = 0; round < 8 && !data->GetGoals().empty(); ++round) {
        const game::CLevelGoal& goal = data->GetGoals().front();
        const int id = goal.GetId(), type = goal.GetType(), target = goal.GetTarget();
        const std::string which = Size() + ": goal " + std::to_string(id) + " (type " + std::to_string(type) + ", " +
                                  std::to_string(target) + ") with money " + std::to_string(data->GetMoney());
        // What the goal counts, stored or earned, as the field brings it.
        const int product = game::CLevelGoal::GetDepotProduct(type);
        int counted = -1;
        for (int p = 0; p < game::CLevelData::kProducts && counted < 0; ++p)
            if (game::CGameConstants::GetInstance().GetProductConfig(p).goal == type) counted = p;
        if (product >= 0) {
            ASSERT_EQ(depot->AddProduct(product, target), target) << which;
        } else if (counted >= 0) {
            ASSERT_EQ(depot->AddProduct(counted, target), target) << which;
        } else if (type == game::CLevelGoal::kMoney) {
            view->ChangeMoney(target);
        } else {
            FAIL() << which << ": the test knows no way to reach it";
        }
        ASSERT_TRUE(data->GetGoals().front().IsReached()) << which << " is not reached by what it counts";
        // Plenty of everything before the next goal comes: ten of each product and money.
        for (int p = 0; p < game::CLevelData::kProducts; ++p) depot->AddProduct(p, 10);
        view->ChangeMoney(1000);
        // What the reached goal's cell says its tap brings, when the tap takes nothing.
        w->RefreshAims();
        std::wstring said;
        auto* aims = dynamic_cast<game::CListBoxWidget*>(w->GetAimTable());
        ASSERT_NE(aims, nullptr) << which;
        // The table's items: the cells of goals that went may stand among its children until removed.
        for (const mwk::gui::CWidgetRef& child : aims->GetItems())
            if (auto* cell = dynamic_cast<game::CAim*>(child.Get()); cell && cell->GetGoal() && cell->GetGoal()->GetId() == id)
                if (auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(cell->FindChild(std::string_view("hand_in_new"), true).Get());
                    label && !(label->GetFlags() & mwk::gui::WF_HIDDEN))
                    said = label->GetText();
        std::set<int> before;
        for (const game::CLevelGoal& g : data->GetGoals()) before.insert(g.GetId());
        // As a tap on the reached goal renews it (the window's RenewTournamentAim): the goal
        // completed, and the goal cells built anew, so none keeps the goal that went.
        data->CompleteTournamentTarget(id);
        w->RebuildAimTable(true);
        if (!said.empty()) {
            ++promises;
            const bool brought = std::any_of(data->GetGoals().begin(), data->GetGoals().end(),
                                             [&](const game::CLevelGoal& g) { return !before.count(g.GetId()); });
            const std::wstring newGoal = mwk::res::CStringsFactory::GetInstance()->GetString(5751);
            EXPECT_EQ(said == newGoal, brought) << which << ": the cell said \"" << mwk::core::WideToUtf8(said)
                                                << "\" and the tap brought " << (brought ? "a new goal" : "none");
        }
        for (const game::CLevelGoal& next : data->GetGoals()) {
            if (!seen.insert(next.GetId()).second) continue;
            EXPECT_TRUE(next.CountsUp()) << Size() << ": goal " << next.GetId() << " is a limit, met until broken";
            EXPECT_FALSE(next.IsReached()) << Size() << ": goal " << next.GetId() << " (type " << next.GetType()
                                           << ", " << next.GetTarget() << ") is met as it comes after goal " << id
                                           << ", by what the field held";
        }
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(data->GetGoals().empty()) << Size();
    EXPECT_EQ(seen.size(), 3u) << Size() << ": the sample tournament's three goals";
    EXPECT_GT(promises, 0) << Size() << ": no goal said what its tap brings";
}

INSTANTIATE_TEST_SUITE_P(Screens, TournamentFieldTest,
                         ::testing::Values(level_test::Screen{1366, 768}, level_test::Screen{2560, 1080}),
                         level_test::ScreenName);

}  // namespace
