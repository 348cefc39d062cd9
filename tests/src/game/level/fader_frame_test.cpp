// The level window's fader as a player sees it at 4:3, 16:9 and 21:9, on the tournament level
// (upgrade plates beside the buildings, the score box, both bars): under each dialog the level
// opens (the pause menu, the continue offer, "Level failed", "Session over") every pixel
// outside the dialog is darker than the same frame drawn without the fader, judged on the
// drawn frame (a widget standing over the fader stays as bright as it was), and a person's
// press on the level's buttons outside the dialog reaches nothing. The helpers panel, closed,
// draws no pixel on any screen from 5:4 to 21:9.
#include "../map/drawn_frame.h"
#include "screen_world.h"
#include "text_boxes.h"

#include "src/game/level/continueleveldialog.h"
#include "src/game/level/endleveldialog.h"
#include "src/game/level/gamemenudialog.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/tournamentsessionendwindow.h"
#include "src/game/level/upgrade.h"
#include "src/game/level/upgradewidget.h"

#include "engine/gui/buttonwidget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using mwk::gui::WF_HIDDEN;

const char* const kUpgradeButtons[] = {"upgrade_house_button_1", "upgrade_house_button_2", "upgrade_house_button_3",
                                       "upgrade_house_button_4", "upgrade_house_button_5", "upgrade_house_button_6",
                                       "upgrade_well_button",    "upgrade_depot_button",   "upgrade_car_button",
                                       "upgrade_airplane_button"};

bool IsPressed(const mwk::gui::CBaseWidget* widget) {
    const auto* button = dynamic_cast<const mwk::gui::CButtonWidget*>(widget);
    return button && button->GetState() == mwk::gui::CButtonWidget::STATE_PRESSED;
}

class FaderFrameTest : public level_test::OwnedLevelTest {
protected:
    // The tournament level playing with its buildings' upgrade plates shown (the money for
    // every upgrade).
    void OpenTournamentWithPlates() {
        ASSERT_NO_FATAL_FAILURE(OpenLanded(game::CLevelData::kTournamentMission, 1));
        level_test::FramesClosingTips(world, w, 30);
        ASSERT_NE(game::CLevelData::GetCurrent(), nullptr);
        game::CLevelData::GetCurrent()->AddMoney(100000);
        level_test::FramesClosingTips(world, w, 10);
        ASSERT_FALSE(ShownPlates().empty()) << Size() << ": no upgrade plate is shown";
    }
    std::vector<game::CUpgradeWidget*> ShownPlates() {
        std::vector<game::CUpgradeWidget*> out;
        for (const char* name : kUpgradeButtons)
            if (auto* plate = dynamic_cast<game::CUpgradeWidget*>(w->GetChildWidget(name));
                plate && text_boxes::Shown(plate) && plate->GetUpgrade())
                out.push_back(plate);
        return out;
    }
    // Frames until the fader under `dialog` has ended its fade.
    void SettleFader(mwk::gui::CBaseWidget* dialog) {
        mwk::gui::CWidget* fader = w->GetFader();
        ASSERT_NE(fader, nullptr);
        int last = -1;
        for (int i = 0; i < 120; ++i) {
            world.Frame(16);
            const int alpha = fader->GetColor().a;
            if (!(fader->GetFlags() & WF_HIDDEN) && alpha == last && alpha > 0 && i > 30) break;
            last = alpha;
        }
        ASSERT_FALSE(fader->GetFlags() & WF_HIDDEN) << Size() << ": no fader under " << dialog->GetName().Str();
    }
    // The smallest shown widget of the level window (the fader aside) whose box holds the
    // design point: the one drawn there, most likely.
    std::string WidgetAt(mwk::misc::CPoint2f at) {
        const mwk::gui::CBaseWidget* best = nullptr;
        float bestArea = 0;
        const std::function<void(const mwk::gui::CBaseWidget&)> visit = [&](const mwk::gui::CBaseWidget& parent) {
            for (const mwk::gui::CWidgetRef& c : parent.GetChildren()) {
                if (c.Get() == w->GetFader() || (c->GetFlags() & WF_HIDDEN)) continue;
                const screen_test::Box b = screen_test::BoxOf(c.Get());
                const float area = (b.right - b.left) * (b.bottom - b.top);
                if (b.Contains(at) && (!best || area < bestArea)) {
                    best = c.Get();
                    bestArea = area;
                }
                visit(*c);
            }
        };
        visit(*w);
        return best ? screen_test::PathOf(best) : "the field";
    }
    // Every pixel outside the dialog that is bright without the fader is darker with it.
    void CheckEverythingDimmed(mwk::gui::CBaseWidget* dialog, const std::string& what) {
        screen_test::DrawnFrame drawn(world);
        const std::string name = Size() + "-fader-" + what;
        const screen_test::Frame faded = drawn.Draw(name);
        const screen_test::Frame bright = drawn.DrawWithout({w->GetFader()}, name + "-without-fader");
        ASSERT_FALSE(faded.pixels.empty());
        const screen_test::Box d = screen_test::BoxOf(dialog);
        const int left = drawn.PixelX(faded, d.left) - 2, right = drawn.PixelX(faded, d.right) + 2;
        const int top = drawn.PixelY(faded, d.top) - 2, bottom = drawn.PixelY(faded, d.bottom) + 2;
        std::map<std::string, int> bright_by_widget;
        int judged = 0;
        for (int y = 0; y < static_cast<int>(faded.height); y += 2)
            for (int x = 0; x < static_cast<int>(faded.width); x += 2) {
                if (x >= left && x <= right && y >= top && y <= bottom) continue;
                const screen_test::Rgb before = screen_test::PixelAt(bright, x, y);
                if (before.Max() < 64) continue;
                ++judged;
                const screen_test::Rgb after = screen_test::PixelAt(faded, x, y);
                if (after.Max() * 4 > before.Max() * 3 + 8)
                    ++bright_by_widget[WidgetAt(drawn.DesignPoint(faded, {x, y, after}))];
            }
        EXPECT_GT(judged, 1000) << Size() << ": " << what << ": nothing bright outside the dialog to judge";
        for (const auto& [widget, count] : bright_by_widget)
            ADD_FAILURE() << Size() << ": " << what << ": " << count << " pixels of " << widget
                          << " stay bright over the fader (frames " << name << ")";
    }
};

TEST_P(FaderFrameTest, UnderEachDialogTheFaderDimsEverythingOfTheLevelOutsideTheDialog) {
    ASSERT_NO_FATAL_FAILURE(OpenTournamentWithPlates());
    struct Dialog {
        const char* what;
        std::function<mwk::gui::CBaseWidget*()> show;
    };
    const Dialog dialogs[] = {
        {"pause-menu", [&] { return static_cast<mwk::gui::CBaseWidget*>(game::CGameMenuDialog::Show()); }},
        {"continue-offer", [&] { return static_cast<mwk::gui::CBaseWidget*>(game::CContinueLevelDialog::Show()); }},
        {"level-failed", [&] { return static_cast<mwk::gui::CBaseWidget*>(game::CEndLevelDialog::Show(static_cast<game::CWindow*>(w), false)); }},
        {"session-over", [&] { return static_cast<mwk::gui::CBaseWidget*>(game::CTournamentSessionEndWindow::Show(w)); }},
    };
    for (const Dialog& dialog : dialogs) {
        mwk::gui::CBaseWidget* shown = dialog.show();
        ASSERT_NE(shown, nullptr) << Size() << ": " << dialog.what;
        ASSERT_EQ(w->GetChild(), shown) << Size() << ": " << dialog.what << " is not over the level";
        ASSERT_NO_FATAL_FAILURE(SettleFader(shown));
        CheckEverythingDimmed(shown, dialog.what);
        shown->AddFlags(mwk::gui::WF_REMOVE);
        world.Frames(3);
        ASSERT_EQ(w->GetChild(), nullptr) << Size() << ": " << dialog.what << " stays";
    }
}

TEST_P(FaderFrameTest, UnderThePauseMenuAPressOnTheLevelsButtonsReachesNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenTournamentWithPlates());
    game::CGameMenuDialog* menu = game::CGameMenuDialog::Show();
    ASSERT_NE(menu, nullptr);
    ASSERT_NO_FATAL_FAILURE(SettleFader(menu));
    const screen_test::Box d = screen_test::BoxOf(menu);
    std::vector<mwk::gui::CBaseWidget*> targets;
    for (game::CUpgradeWidget* plate : ShownPlates()) targets.push_back(plate);
    for (const char* name : {"button_bafs", "button_animals"}) targets.push_back(w->GetChildWidget(name));
    const int money = game::CLevelData::GetCurrent()->GetMoney();
    int pressed = 0;
    for (mwk::gui::CBaseWidget* target : targets) {
        ASSERT_NE(target, nullptr);
        const screen_test::Box b = screen_test::BoxOf(target);
        const mwk::misc::CPoint2f middle{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
        if (d.Contains(middle)) continue;  // the menu takes that press
        ++pressed;
        const std::string where = Size() + ": " + target->GetName().Str();
        auto* plate = dynamic_cast<game::CUpgradeWidget*>(target);
        const int level = plate ? plate->GetUpgrade()->GetLevel() : 0;
        bool held = false;
        ASSERT_TRUE(level_test::HoldPressAt(world, middle, 150, [&] {
            held = IsPressed(target) || (plate && IsPressed(plate->FindChild(std::string_view("upgrade_button"), true).Get()));
        }));
        EXPECT_FALSE(held) << where << " took the press under the menu";
        if (plate) {
            EXPECT_EQ(plate->GetUpgrade()->GetLevel(), level) << where << ": the building was upgraded";
        }
        EXPECT_EQ(w->GetChild(), menu) << where << ": the menu went";
        EXPECT_FALSE(w->IsBoostersPanelOpen() || w->IsAnimalsPanelOpen()) << where << ": a panel opened";
    }
    EXPECT_GT(pressed, 0) << Size() << ": nothing outside the menu was pressed";
    EXPECT_EQ(game::CLevelData::GetCurrent()->GetMoney(), money) << Size() << ": money was spent";
}

INSTANTIATE_TEST_SUITE_P(Screens, FaderFrameTest,
                         ::testing::Values(level_test::Screen{1024, 768}, level_test::Screen{1366, 768},
                                           level_test::Screen{2560, 1080}),
                         level_test::ScreenName);

// The helpers panel, opened and closed again as a person does, on the tournament level (six
// slots) and a mission's level (boosters and helpers): closed, it draws nothing on the screen.
class HelpersPanelClosedTest : public level_test::OwnedLevelTest {
protected:
    // byPress: a person's presses on "Helpers"; else the toggle that button runs (on a new
    // player's mission level the button's first presses go to the level's tips).
    void CheckClosedPanel(int mission, int number, bool byPress) {
        ASSERT_NO_FATAL_FAILURE(OpenLanded(mission, number));
        level_test::FramesClosingTips(world, w, 30);
        const std::string where = Size() + " level " + std::to_string(mission) + "-" + std::to_string(number);
        mwk::gui::CWidget* panel = w->GetBoostersPanel();
        ASSERT_NE(panel, nullptr);
        screen_test::DrawnFrame drawn(world);
        for (const char* step : {"open", "closed"}) {
            if (byPress) {
                ASSERT_TRUE(level_test::HoldPress(world, w->GetChildWidget("button_bafs"), 150)) << where;
            } else {
                w->ToggleBoostersPanel(false);
            }
            level_test::FramesClosingTips(world, w, 40);
            ASSERT_EQ(w->IsBoostersPanelOpen(), std::string(step) == "open") << where << ": " << step;
        }
        const std::string name = Size() + "-helpers-closed-" + std::to_string(mission);
        const screen_test::Frame with = drawn.Draw(name);
        const screen_test::Frame without = drawn.DrawWithout({panel}, name + "-hidden");
        ASSERT_FALSE(with.pixels.empty());
        const std::vector<screen_test::Pixel> drawnByPanel = drawn.Changed(with, without, drawn.Screen());
        EXPECT_TRUE(drawnByPanel.empty()) << where << ": the closed panel draws " << drawnByPanel.size()
                                          << " pixels, the first at " << drawnByPanel.front().x << ","
                                          << drawnByPanel.front().y << " (frames " << name << ")";
        const screen_test::Box box = screen_test::BoxOf(panel);
        EXPECT_TRUE((panel->GetFlags() & WF_HIDDEN) || box.right <= 0.0f)
                << where << ": the closed panel reaches x " << box.right;
    }
};

TEST_P(HelpersPanelClosedTest, OnTheTournamentLevelTheClosedPanelDrawsNoPixel) {
    CheckClosedPanel(game::CLevelData::kTournamentMission, 1, true);
}

TEST_P(HelpersPanelClosedTest, OnAMissionsLevelTheClosedPanelDrawsNoPixel) { CheckClosedPanel(2, 1, false); }

INSTANTIATE_TEST_SUITE_P(Screens, HelpersPanelClosedTest, ::testing::ValuesIn(level_test::kPlayerScreens),
                         level_test::ScreenName);

}  // namespace
