// The tournament's screens besides the begin window:
//
//   simple   one message screen: kind 0 promotion ("tournament_promo_window"), 1 locked
//            ("tournament_locked_window"), 2 no tournament running ("no_tournament_window",
//            with a countdown to the next one), 3 ask for keys ("ask_keys_window").
//            "results_button" gives result 1 for kind 2 (the opener shows the results), else
//            0; closing the promotion marks it seen.
//   results  the leaderboards ("tournament_results_window"): best or total tab, all players
//            or friends only, paged by 100 places as the player scrolls ("results_ad"), each
//            row a CTournamentResultsRow ("tournament_position_item").
//   end      the prizes won in a finished tournament ("endscreen_tournament_window"): the
//            won stickers and prize pictures in cells "prize_0".."prize_2".
//
// Everything shown comes from the profile's tournament record and leaderboards. Main thread
// only.
#pragma once

#include "src/game/server/tournamentsession.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewindow.h"

#include <cstdint>
#include <string>

namespace game {

class CTableInfiniteWidget;
class CWaitDialog;
struct TournamentRankEntry;

class CTournamentSimpleWindow : public CWindow {
public:
    enum Kind { kPromo = 0, kLocked = 1, kNone = 2, kAskKeys = 3 };

    explicit CTournamentSimpleWindow(int kind);
    static CTournamentSimpleWindow* Show(CWindow* parent, int kind);
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    void Update() override;
    int GetKind() const { return m_Kind; }

private:
    void CloseFromButton(int result);

    int m_Kind;
};

class CTournamentResultsRow : public CWidget {
public:
    CTournamentResultsRow();
    ~CTournamentResultsRow() override = default;
    void Fill(const TournamentRankEntry& row, bool isPlayer);
    void Update() override;
    bool IsPlayer() const { return m_IsPlayer != 0; }

private:
    std::uint8_t m_IsPlayer = 0;
    std::uint8_t m_NeedsSocialData = 0;
    std::string m_FriendId;
    std::wstring m_SocialName;
};

class CTournamentResultsWindow : public CWindow {
public:
    CTournamentResultsWindow();
    ~CTournamentResultsWindow() override;
    static CTournamentResultsWindow* Show(CWindow* parent);

    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    void Update() override;
    void Close() override;

    // The table widget's fill callback.
    void FillCell(mwk::gui::CWidget* cell, std::int32_t index);
    // 2 x friends only + total tab.
    int GetTableIndex() const { return 2 * m_FriendsOnly + m_TotalTab; }
    CWaitDialog* GetOwnWaitDialog() const { return m_Wait; }
    CTableInfiniteWidget* GetTable() const { return m_Table; }

private:
    void SelectTab(bool total);
    void SelectTable();
    void OpenWait();
    void CloseWait();
    static void OnWaitClosed(void* window, int result);

    CTableInfiniteWidget* m_Table = nullptr;  // a child of the layout
    CWaitDialog* m_Wait = nullptr;            // our child window while open
    int m_TotalTab = 0;
    int m_FriendsOnly = 0;
    int m_KnownCount = 0;
    bool m_ScrolledToPlayer = false;
    // The selected table was asked for and its reply has not come: the rows the repository
    // still holds are an older reply's (the player's row elsewhere), not given to the list.
    bool m_AwaitingTable = false;
};

// A prize cell: "prize_icon" is a clip whose view object "object" holds the picture clip
// (image object "object copy 1"), fitted into "icon_rect"; the clip's measuring object
// "image for_need_more 1 copy 1" gives the cell's width in the row of prizes.
class CTournamentEndWidget : public CWidget {
public:
    CTournamentEndWidget() = default;
    ~CTournamentEndWidget() override;
    void Fill(const mwk::gui::CFixedString88& imageId);
    void Update() override;
    float GetMeasuredWidth() const { return m_Width; }
    float GetMeasuredHeight() const { return m_Height; }

private:
    float m_Width = 0, m_Height = 0;
};

class CTournamentEndWindow : public CWindow {
public:
    // Kind 1 best, 2 total.
    CTournamentEndWindow(int kind, const TournamentResult& entry);
    static CTournamentEndWindow* Show(CWindow* parent, int kind, const TournamentResult& entry);
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Closes; the result stays.
    void Close() override;
    int GetIconCount() const { return m_Icons; }

private:
    void Fill(const TournamentResult& entry);

    int m_Kind;
    int m_TournamentId;
    int m_Icons = 0;
};

}  // namespace game
