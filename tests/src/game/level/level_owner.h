// The level window's owner in level tests: a game window that opens level windows as its
// child and records, in order, what it opened and what the level window told it.
//
//   level_test::RecordingOwner* owner = level_test::RecordingOwner::MakeRoot(world);
//   game::CGameWindow* level = owner->Open(1, 1);
#pragma once

#include "level_fixture.h"

#include "src/game/app/screens.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/level/levelowner.h"
#include "src/game/live/tipviews.h"
#include "src/game/live/tutorialmanager.h"

#include <string>
#include <vector>

namespace level_test {

class RecordingOwner : public game::CWindow, public game::ILevelOwner {
public:
    // A new owner made the root window of the running world.
    static RecordingOwner* MakeRoot(LevelWorld& world) {
        game::CWindowRef owner(new RecordingOwner());
        game::CScreens::GetInstance().SwitchTo(owner);
        world.Frame();
        return static_cast<RecordingOwner*>(owner.Get());
    }

    game::CGameWindow* Open(int mission, int level) {
        Record("open level", mission, level);
        // A replay asks from inside the old level window: it stays alive until the owner goes.
        if (GetChild()) m_Retired.push_back(mwk::gui::CBaseWindowRef(GetChild()));
        auto* window = new game::CGameWindow(mission, level);
        ShowChildWindow(mwk::gui::CBaseWindowRef(window));
        return window;
    }
    void OnLevelResult(int mission, int level) override { Record("OnLevelResult", mission, level); }
    void ShowTournamentBegin() override { calls.push_back("ShowTournamentBegin"); }
    void StartLevel(int mission, int level) override { Open(mission, level); }

    std::vector<std::string> calls;

private:
    std::vector<mwk::gui::CBaseWindowRef> m_Retired;

    void Record(const char* what, int mission, int level) {
        calls.push_back(std::string(what) + " (" + std::to_string(mission) + ", " + std::to_string(level) + ")");
    }
};

// The tip on screen, done and closed as the player would close it; false when none was shown.
inline bool CloseShownTip() {
    game::CTutorialManager* tutorial = game::CTutorialManager::GetExisting();
    game::CTutorialTip* tip = tutorial ? tutorial->GetShownTip().Get() : nullptr;
    if (!tip) return false;
    tip->GetStep()->SetDone(true);
    tip->Hide();
    return true;
}

// `n` frames of 16 ms; a tip window over the level is tapped away once its guard is over and an
// overlay tip closed, as the player does.
inline void FramesClosingTips(LevelWorld& world, game::CGameWindow* w, int n) {
    for (int i = 0; i < n; ++i) {
        world.Frame(16);
        if (auto* tipWindow = w ? dynamic_cast<game::CTipWindow*>(w->GetChild()) : nullptr) tipWindow->OnTap({0, 0}, 0);
        CloseShownTip();
    }
}

// Frames until the dark-in has ended, the HUD has slid in and play began; a new player's
// first-start tip is closed as the player would. False when play does not begin.
inline bool PlayIn(LevelWorld& world, game::CGameWindow& w) {
    for (int i = 0; i < 400 && w.GetLevelView().GetStartStage() == 0; ++i) world.Frame(16);
    CloseShownTip();
    return w.GetLevelView().GetStartStage() >= 1;
}

}  // namespace level_test
