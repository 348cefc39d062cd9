// The offer of extra time when a level's time runs out ("level_continue_dialog"): the price in
// keys, a hint with the seconds one purchase adds and a bar running down over 6000 ms of the
// "app" timer group (restarted while a child window is open over it). "continue_button" buys
// the extra time (with too few keys through the resource shortage dialog); "skip_button",
// Escape and the bar running out decline it, and the level controller ends the level as lost
// at its next update. Main thread only.
#pragma once

#include "src/game/ui/gamewindow.h"

#include "engine/gui/progressbarwidget.h"

#include <cstdint>

namespace game {

class CContinueLevelDialog : public CWindow {
public:
    static constexpr std::uint32_t kCountdownMs = 6000;

    CContinueLevelDialog();

    // Over the game window of the level being played. Without one nothing is shown and the
    // level ends as lost; null comes back.
    static CContinueLevelDialog* Show();
    // The price, the hint and the first countdown step; nothing without the profile or the
    // current level data.
    void Fill();
    void Update() override;
    void UpdateCountdown();
    // Marks it for removal and asks the level controller for the lost end (once).
    void Close() override;
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;

    // Null when the layout lacks it.
    mwk::gui::CProgressBarWidget* GetProgress() const { return m_Progress.Get(); }

private:
    // The shortage dialog's buy handler: keys from stock and crystals for the rest.
    bool BuyWithResources(int& kind, int& fromStock, int& crystals);
    void Continue();

    mwk::misc::CRefHandle<mwk::gui::CProgressBarWidget> m_Progress;
    std::uint32_t m_StartTime = 0;
    bool m_Declined = false;
};

}  // namespace game
