// The tournament's begin window ("begin_tournament_window"): its description rows, the three
// conditions (simple, best, total) that open their prizes in the condition window, the time
// left, and either "play_button" or, while the wait after the last session runs, an offer to
// play at once for real. It stays hidden behind its own wait dialog until the session reply
// is there. Results: 0 play, 1 closed, 2 no tournament running.
//
// The condition window ("tournament_condition_window") shows the three prize rows of one
// condition kind, each in a CTournamentConditionWidget ("condition_widget"). Main thread only.
#pragma once

#include "src/game/server/tournamentsession.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewindow.h"

#include <array>
#include <cstdint>

namespace game {

class CWaitDialog;

class CTournamentBeginWindow : public CWindow {
public:
    CTournamentBeginWindow();
    ~CTournamentBeginWindow() override;
    static CTournamentBeginWindow* Create(CWindow* parent);

    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    void Update() override;
    void Close() override;
    // The profile's wait dialog stays away while our own is open.
    bool ShowsWaitDialog() override { return m_Wait == nullptr; }

    void FillContent();
    void OnPlayNowClicked();
    CWaitDialog* GetOwnWaitDialog() const { return m_Wait; }

private:
    void OnConditionClicked(const char* tag, int firstPick);
    void ShowOrLeave();
    static void OnWaitDialogClosed(void* window, int result);

    CWaitDialog* m_Wait = nullptr;  // our child window while open
    std::uint8_t m_Filled = 0;
    bool m_LayoutKnown = false;
    std::array<mwk::misc::CPoint2f, 3> m_ButtonPos{};  // condition buttons as laid out
};

class CTournamentConditionWidget : public CWidget {
public:
    CTournamentConditionWidget() = default;
    ~CTournamentConditionWidget() override;
    void Fill(const TournamentPrizePick& pick, int place, int stickerKey);
    int GetRowIndex() const { return m_Row; }
    // The prize picture its icon was given (empty: none).
    const mwk::gui::CFixedString88& GetPrizeIconId() const { return m_IconId; }

private:
    int m_Row = 0;
    mwk::gui::CFixedString88 m_IconId;
};

class CTournamentConditionWindow : public CWindow {
public:
    explicit CTournamentConditionWindow(const std::array<TournamentPrizePick, 3>& picks);
    static CTournamentConditionWindow* Show(CWindow* parent, const std::array<TournamentPrizePick, 3>& picks);
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;

private:
    std::array<TournamentPrizePick, 3> m_Picks;
};

}  // namespace game
