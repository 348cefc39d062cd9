// The world map's awards ("map_award_window"): the enabled awards three to a page, in the
// pages "window_1", "window_2" ... (each with its cell table "table"). A cell
// ("award_cell") shows the award's picture, name and description, its taken levels
// ("state_ready_1".."3") and the next one ("state_current_1".."3"), and either the progress
// to the next level, the button that takes its reward, or the completed mark; the last
// page's empty places hold "award_unknown". The header counts the taken levels
// ("count_awards") and the crystals they paid ("count_cristals"). The window opens on the
// first page with a reward to take, else on the page viewed last (kept for the run).
// Main thread only.
//
//   CMapAwardWindow::Show(mapWindow);
#pragma once

#include "src/game/ui/dragboxwindow.h"
#include "src/game/ui/gamewidget.h"

#include <string>
#include <vector>

namespace game {

class CMapAwardCell : public CWidget {
public:
    CMapAwardCell() = default;
    // A cell filled for the award and laid out; `listener` hears "update" after a take.
    static mwk::misc::CRefHandle<CMapAwardCell> Create(int award, mwk::gui::CBaseWidget* listener = nullptr);
    void SetAward(int award);
    // "info_desc": the description used as a format with the number.
    void SetDescriptionNumber(int number);
    // "pressed" from "take_button": the current level's reward, then "update" to the listener.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;

    int GetAward() const { return m_Award; }
    int GetCurrentLevel() const { return m_CurrentLevel; }

private:
    int m_ShownAward = -1;
    int m_Award = 0;
    int m_CurrentLevel = 2;  // 0..2
    std::wstring m_CountFormat;  // "count_process"'s own text, taken at first use
    mwk::gui::CBaseWidget* m_Listener = nullptr;
};

class CMapAwardCellLocked : public CWidget {
public:
    static mwk::misc::CRefHandle<CMapAwardCellLocked> Create();
};

class CMapAwardWindow : public CDragBoxWidget {
public:
    static constexpr int kAwards = 22;
    static constexpr int kPerPage = 3;

    CMapAwardWindow();
    // Null without a parent.
    static CMapAwardWindow* Show(CWindow* map);

    void FillPage(int number, mwk::gui::CWidget* page) override;
    // The pages, then the header counters.
    void BuildPages() override;
    // The drag box's events; "update" from a cell refreshes the counters.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;

    const std::vector<int>& GetAwards() const { return m_Awards; }
    // The page kept between openings (index from 0).
    static int GetRememberedPage();
    static void SetRememberedPage(int page);
    // A level reached and not yet taken.
    static bool HasRewardToTake(int award);

private:
    std::vector<int> m_Awards;
    bool m_Built = false;
};

}  // namespace game
