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

}  // namespace level_test
