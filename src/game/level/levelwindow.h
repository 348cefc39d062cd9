// What the level controller shows on its window: the level play window implements it. Main
// thread only.
#pragma once

#include "engine/core/math.h"

namespace game {

class CWindow;

class ILevelWindow {
public:
    virtual ~ILevelWindow() = default;
    // The window itself, as the game window its dialogs, veils and tips open over.
    virtual CWindow* GetWindow() = 0;
    virtual void SetScore(int score) = 0;
    virtual void SetTimeLeft(int seconds) = 0;
    virtual void SetBalance(int money) = 0;
    // Redraws the goal cells.
    virtual void RefreshAims() = 0;
    // Builds the goal cells anew from the current level data's goals.
    virtual void RebuildAimTable(bool tournament) = 0;
    // A tutorial tip is on screen: the level clock and the enemies wait.
    virtual bool IsTipShown() const = 0;
    // The start of play, in the order the controller calls them. Once the HUD is in place
    // (at once or after its slide), the window calls CLevelView::BeginPlay.
    virtual void PlayGameMusic() = 0;
    virtual void SetupAnimalPrices() = 0;
    virtual void ShowHud(bool atOnce) = 0;
    virtual void RefreshSlotCounts() = 0;
    // The HUD buttons stay locked while the starting objects are still appearing.
    virtual void UpdateButtonsLock() = 0;
    // Shows the "not_money" tip at the balance; the tip's point in view coordinates.
    virtual mwk::misc::CPoint2f ShowNotMoneyTip() = 0;
    // The end of a level that was not won: the end-level dialog as lost, or in a tournament the
    // session end.
    virtual void ShowLevelLost(bool tournament) = 0;
    // The level is completed (won, or the tournament session is over).
    virtual void OnLevelCompleted() = 0;
};

}  // namespace game
