// The level window's side panels over the field, in the tournament level (whose helpers panel
// holds six slots) at 4:3, 16:9 and 21:9: opened, the helpers panel lies over the buildings'
// upgrade buttons it slides across (they stand beside their buildings on the field), so the
// player sees the panel there, judged on the drawn frame, and a press there reaches the panel's
// slot, or nothing, and never the building's button under it, even with the money to pay.
#include "../map/drawn_frame.h"
#include "screen_world.h"
#include "text_boxes.h"

#include "src/game/level/boosterflags.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/upgrade.h"
#include "src/game/level/upgradewidget.h"
#include "src/game/server/networkprofile.h"

#include "engine/gui/buttonwidget.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using text_boxes::Rect;

const char* const kUpgradeButtons[] = {"upgrade_house_button_1", "upgrade_house_button_2", "upgrade_house_button_3",
                                       "upgrade_house_button_4", "upgrade_house_button_5", "upgrade_house_button_6",
                                       "upgrade_well_button",    "upgrade_depot_button",   "upgrade_car_button",
                                       "upgrade_airplane_button"};

// Where two boxes overlap; empty (right <= left) when they do not.
Rect Common(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
bool Empty(const Rect& r) { return r.right - r.left < 2 || r.bottom - r.top < 2; }
mwk::misc::CPoint2f Middle(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

bool IsPressed(const mwk::gui::CBaseWidget* widget) {
    const auto* button = dynamic_cast<const mwk::gui::CButtonWidget*>(widget);
    return button && button->GetState() == mwk::gui::CButtonWidget::STATE_PRESSED;
}

// The button of an upgrade plate, pressed.
bool PlatePressed(mwk::gui::CWidget* plate) {
    return IsPressed(plate->FindChild(std::string_view("upgrade_button"), true).Get());
}

class PanelsOverTheFieldTest : public level_test::OwnedLevelTest {
protected:
    // A helper used by a press raises its process-wide flag until the field applies it.
    void TearDown() override {
        for (int kind = 0; kind < 6; ++kind) game::SetBoosterActive(kind, false);
        level_test::OwnedLevelTest::TearDown();
    }
};

TEST_P(PanelsOverTheFieldTest, TheOpenHelpersPanelCoversTheUpgradeButtonsUnderItAndTakesThePressesThere) {
    ASSERT_NO_FATAL_FAILURE(OpenLanded(game::CLevelData::kTournamentMission, 1));
    level_test::FramesClosingTips(world, w, 30);
    // Every helper in stock, so that each slot's button takes presses, and the money for any
    // upgrade, so that a press that reached a building's button would upgrade it.
    Json::Value state;
    state["cash"]["real_game"] = 1000;
    world.Profile().ParseUserState(state);
    for (int kind = 0; kind < 6; ++kind) ASSERT_TRUE(world.Profile().BuyBoosterPack(kind, 0)) << kind;
    w->RefreshSlotCounts();
    ASSERT_NE(game::CLevelData::GetCurrent(), nullptr);
    game::CLevelData::GetCurrent()->AddMoney(100000);

    ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("button_bafs"), 150));
    level_test::FramesClosingTips(world, w, 20);
    ASSERT_TRUE(w->IsBoostersPanelOpen()) << Size();
    const Rect panel = text_boxes::BoxOf(w->GetBoostersPanel());
    ASSERT_EQ(panel.left, 0.0f) << Size() << ": the panel has not slid in";

    screen_test::DrawnFrame drawn(world);
    int covered = 0;
    for (const char* name : kUpgradeButtons) {
        auto* plate = dynamic_cast<game::CUpgradeWidget*>(w->GetChildWidget(name));
        ASSERT_NE(plate, nullptr) << name;
        if (!text_boxes::Shown(plate) || !plate->GetUpgrade()) continue;
        const Rect under = Common(text_boxes::BoxOf(plate), panel);
        if (Empty(under)) continue;
        ++covered;
        const std::string where = Size() + ": '" + name + "' " + "under the panel at " +
                                  std::to_string(static_cast<int>(under.left)) + "," +
                                  std::to_string(static_cast<int>(under.top));

        // Drawn: where the panel lies, the frame is the same with the plate shown or hidden.
        const screen_test::Frame with = drawn.Draw(Size() + "-helpers-panel-over-" + name);
        const screen_test::Frame without = drawn.DrawWithout({plate}, Size() + "-helpers-panel-over-" + name + "-hidden");
        ASSERT_FALSE(with.pixels.empty());
        EXPECT_TRUE(drawn.Changed(with, without, {under.left, under.top, under.right, under.bottom}).empty())
                << where << ": the plate is drawn over the panel";

        // Pressed: each slot's button over the plate takes the press; the panel between the
        // slots takes it too, and the plate under them never does.
        game::CUpgrade* building = plate->GetUpgrade();
        const int level = building->GetLevel();
        ASSERT_GE(game::CLevelData::GetCurrent()->GetMoney(), building->GetUpgradePrice()) << where;
        ASSERT_LT(level, building->GetMaxLevel()) << where;
        int slotsOver = 0;
        for (const game::CGameWindow::BoosterSlot& slot : w->GetBoosterSlots()) {
            const Rect on = Common(text_boxes::BoxOf(slot.button), under);
            if (!slot.button || Empty(on)) continue;
            ++slotsOver;
            bool slotPressed = false, platePressed = false;
            ASSERT_TRUE(level_test::HoldPressAt(world, Middle(on), 150, [&] {
                slotPressed = IsPressed(slot.button);
                platePressed = PlatePressed(plate);
            }));
            EXPECT_TRUE(slotPressed) << where << ": the slot of kind " << slot.kind << " did not take the press";
            EXPECT_FALSE(platePressed) << where << ": the plate under the slot of kind " << slot.kind << " took it";
            level_test::FramesClosingTips(world, w, 120);  // a used helper's clip plays out
        }
        // A point of the plate's part under the panel that no slot covers: the panel's own back.
        bool backPressed = false;
        for (float y = under.top + 2; y < under.bottom - 1 && !backPressed; y += 4) {
            for (float x = under.left + 2; x < under.right - 1; x += 4) {
                bool onSlot = false;
                for (const game::CGameWindow::BoosterSlot& slot : w->GetBoosterSlots()) {
                    const Rect b = text_boxes::BoxOf(slot.button);
                    onSlot = onSlot || (x >= b.left - 2 && x <= b.right + 2 && y >= b.top - 2 && y <= b.bottom + 2);
                }
                if (onSlot) continue;
                bool platePressed = false;
                ASSERT_TRUE(level_test::HoldPressAt(world, {x, y}, 150, [&] { platePressed = PlatePressed(plate); }));
                EXPECT_FALSE(platePressed) << where << ": a press on the panel at " << x << "," << y
                                           << " reached the plate";
                backPressed = true;
                break;
            }
        }
        EXPECT_EQ(building->GetLevel(), level) << where << ": a press on the panel upgraded the building";
        EXPECT_TRUE(w->IsBoostersPanelOpen()) << where << ": a press on the panel closed it";
        EXPECT_TRUE(slotsOver > 0 || backPressed) << where << ": nothing of the panel was pressed";
    }
    // The narrower screens have the car's button under the open panel, as a player met it.
    if (GetParam().width * 9 < GetParam().height * 21) {
        EXPECT_GT(covered, 0) << Size() << ": nothing was judged";
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, PanelsOverTheFieldTest,
                         ::testing::Values(level_test::Screen{1024, 768}, level_test::Screen{1366, 768},
                                           level_test::Screen{2560, 1080}),
                         level_test::ScreenName);

}  // namespace
