// What the level controller shows on its window: the level play window implements it. Main
// thread only.
#pragma once

namespace game {

class ILevelWindow {
public:
    virtual ~ILevelWindow() = default;
    virtual void SetScore(int score) = 0;
    virtual void SetTimeLeft(int seconds) = 0;
    // Redraws the goal cells.
    virtual void RefreshAims() = 0;
    // A tutorial tip is on screen: the level clock and the enemies wait.
    virtual bool IsTipShown() const = 0;
    // The end of a level that was not won: the end-level dialog as lost, or in a tournament the
    // session end.
    virtual void ShowLevelLost(bool tournament) = 0;
    // The level's time is up.
    virtual void OnTimeUp() = 0;
    // The level is completed (won, or the tournament session is over).
    virtual void OnLevelCompleted() = 0;

    // The start of play and the HUD (the level play window); nothing by default.
    virtual void PlayGameMusic() {}
    // Binds the animal purchase buttons and shows their prices.
    virtual void SetupAnimalPrices() {}
    // The HUD bars: at once, or sliding in (the bottom bar's arrival begins play).
    virtual void ShowHud(bool atOnce) { (void)atOnce; }
    // The HUD buttons stay locked until every starting object has appeared.
    virtual void UpdateButtonsLock() {}
    // The booster and service-pet counts from the player's stock.
    virtual void RefreshSlotCounts() {}
};

}  // namespace game
