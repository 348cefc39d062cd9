// The tournament's texts that tell a player what happens and what to do, read on a 4:3 and a
// 21:9 screen: the tip over a reached goal says to tap the goal (only a press there renews it; a
// press elsewhere plants grass), and the window at the end of a session is titled for the
// session, which is over, not for the tournament, which runs on. Each text fits its own label,
// and the label's letters are drawn inside its box on the presented frame.
#include "../map/drawn_frame.h"
#include "screen_world.h"
#include "text_boxes.h"

#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/level/tournamentsessionendwindow.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/ui/gamewidget.h"

#include "engine/core/textconv.h"
#include "engine/gui/labelwidget.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mwk::gui::WF_HIDDEN;

class TournamentTextsTest : public level_test::OwnedLevelTest {
protected:
    // The label's text fits its box, and every pixel the label changes on the presented frame
    // lies inside the box (a pixel of slack for the rounding to the screen's pixels).
    void ExpectDrawnInside(mwk::gui::CLabelWidget* label, const std::string& what) {
        SCOPED_TRACE(Size() + ": " + what);
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(text_boxes::Shown(label));
        const text_boxes::Rect box = text_boxes::BoxOf(label), text = text_boxes::TextBoxOf(label);
        EXPECT_TRUE(text.Within(box)) << "the text " << text << " runs past its label " << box;

        screen_test::DrawnFrame drawn(world);
        const screen_test::Frame with = drawn.Draw(Size() + "-" + what);
        label->AddFlags(WF_HIDDEN);
        const screen_test::Frame without = drawn.Draw(Size() + "-" + what + "-hidden");
        label->SetFlags(label->GetFlags() & ~static_cast<std::uint32_t>(WF_HIDDEN));
        ASSERT_FALSE(with.pixels.empty());
        ASSERT_EQ(with.pixels.size(), without.pixels.size());
        const int left = drawn.PixelX(with, box.left) - 1, right = drawn.PixelX(with, box.right) + 1;
        const int top = drawn.PixelY(with, box.top) - 1, bottom = drawn.PixelY(with, box.bottom) + 1;
        int ink = 0, outside = 0;
        for (UINT y = 0; y < with.height; ++y)
            for (UINT x = 0; x < with.width; ++x) {
                if (with.at(x, y) == without.at(x, y)) continue;
                ++ink;
                const int px = static_cast<int>(x), py = static_cast<int>(y);
                outside += px < left || px > right || py < top || py > bottom;
            }
        EXPECT_GT(ink, 50) << "the label draws (almost) nothing";
        EXPECT_EQ(outside, 0) << outside << " of its " << ink << " pixels lie outside the label's box (" << left
                              << "," << top << " - " << right << "," << bottom << ")";
    }

    static mwk::gui::CLabelWidget* Label(mwk::gui::CBaseWidget* parent, const char* name) {
        return dynamic_cast<mwk::gui::CLabelWidget*>(game::GetChildWidget(parent, name));
    }
};

TEST_P(TournamentTextsTest, TheRenewTipSaysToTapTheGoalAndTheSessionEndIsTitledForTheSession) {
    ASSERT_NO_FATAL_FAILURE(OpenLanded(game::CLevelData::kTournamentMission, 1));
    level_test::FramesClosingTips(world, w, 30);

    // The first goal reached: its tip comes over its cell.
    game::CLevelData& data = *view->GetLevelData();
    ASSERT_FALSE(data.GetGoals().empty());
    const game::CLevelGoal& first = data.GetGoals().front();
    game::CTutorialManager* tutorial = game::CTutorialManager::GetInstance();
    w->GetTip(game::CGameWindow::kTips - 1)->GetStep()->Reset();
    data.AddGoalProgress(first.GetType(), first.GetTarget());
    w->RefreshAims();
    ASSERT_TRUE(tutorial->IsTipShown("tournament_renew_aim")) << Size();
    world.Frames(60);
    ASSERT_TRUE(tutorial->IsTipShown("tournament_renew_aim")) << Size() << ": it waits for the press";
    game::CTutorialTip* tip = tutorial->GetShownTip().Get();
    ASSERT_NE(tip, nullptr);
    auto* tipView = dynamic_cast<mwk::gui::CBaseWidget*>(tip->GetTipView());
    ASSERT_NE(tipView, nullptr);
    const bool left = std::string(tip->GetStep()->GetAlign().c_str()).find("left") != std::string::npos;
    mwk::gui::CLabelWidget* text = Label(tipView, left ? "dialog_left_text" : "dialog_right_text");
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->GetText().find(L"Tap the goal"), std::wstring::npos)
            << "the tip does not say what to press: \"" << mwk::core::WideToUtf8(text->GetText()) << "\"";
    ExpectDrawnInside(Label(tipView, left ? "title_left" : "title_right"), "renew-tip-title");
    ExpectDrawnInside(text, "renew-tip-text");
    tip->CompleteAndHide();
    world.Frame();

    // The session ends; the tournament goes on.
    data.AddSalesMoney(100);
    view->CompleteLevel();
    auto* end = dynamic_cast<game::CTournamentSessionEndWindow*>(w->GetChild());
    ASSERT_NE(end, nullptr) << Size();
    world.Frames(60);
    mwk::gui::CLabelWidget* title = Label(end, "title");
    ASSERT_NE(title, nullptr);
    const std::wstring words = title->GetText();
    EXPECT_NE(words.find(L"Session"), std::wstring::npos) << mwk::core::WideToUtf8(words);
    EXPECT_EQ(words.find(L"Tournament"), std::wstring::npos) << mwk::core::WideToUtf8(words) << ": it runs on";
    ExpectDrawnInside(title, "session-end-title");
}

INSTANTIATE_TEST_SUITE_P(Screens, TournamentTextsTest,
                         ::testing::Values(level_test::Screen{1024, 768}, level_test::Screen{2560, 1080}),
                         level_test::ScreenName);

}  // namespace
