// The end of a tournament level ("end_tournament_window", over the level window): this play's
// score, the session's best and total with their places, and the session's three goals, each
// an "end_widget" with a tick or a cross and its prize. Building the window credits the prizes
// of the goals this play reached (once per window). The places are known only once the next
// session arrives: while the record has no tournament the window waits, then writes the new
// best and total and shows the places, once. From it the player goes to the map, opens the
// tournament results or plays again. Main thread only.
//
//   game::CTournamentSessionEndWindow::Show(levelWindow);
#pragma once

#include "src/game/server/tournamentsession.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewindow.h"

#include <functional>
#include <string_view>

namespace game {

// The session's best and total of the player, places counted from 0.
struct TournamentStanding {
    int bestScore = 0, bestPlace = 0;
    int totalScore = 0, totalPlace = 0;
};
TournamentStanding GetTournamentStanding(const CTournamentSessionInfo& session);

// One goal of the session ("end_widget"): the prize icon, tick or cross, and the prize count.
class CTournamentSessionEndWidget : public CWidget {
public:
    CTournamentSessionEndWidget() = default;
    // Both prize icons emptied first.
    ~CTournamentSessionEndWidget() override;
    // The goal's prize row (the session's pick): reached when this play's tournament score is
    // at least the row's score; then every prize is credited (type 0 boosters, 3 keys, 4
    // crystals). Nothing without the profile or a running level.
    void SetGoal(const TournamentPrizePick& goal);
    // Both icons show the prize's picture (type 0 to 4 with a picture), else the empty id; an
    // icon that already shows it is left alone.
    void SetPrizeIcons(int type, int data);
};

class CTournamentSessionEndWindow : public CWindow {
public:
    // Laid out, centred over the parent and shown as its child; then award 12 advances by 1.
    static CTournamentSessionEndWindow* Show(CWindow* parent);

    CTournamentSessionEndWindow();
    // The numbers, the hidden places, the dot leaders and the three goals. Needs the profile
    // and the running level's data.
    void Fill();
    // The window base's update; while the record has no tournament the refresh is armed, and
    // the first frame it has one again runs RefreshResults once.
    void Update() override;
    // The best (the larger of the session's and this play's) and the total with this play, the
    // dot leaders, and the places shown counted from 1.
    void RefreshResults();
    // The dots label cut after its first ".", moved to the end of the caption's text and
    // filled with dots to the number's text. All three must be extended labels.
    void FormatDots(std::string_view caption, std::string_view dots, std::string_view number);
    // "pressed": "button_close" to the map, "show_result_button" the results over this window,
    // "replay_button" the tournament begin window.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Escape too: to the map.
    void Close() override;
    // Sounds paused, the level window exits to the map with the level's mission and level,
    // and the window goes.
    virtual void ExitToMap();
    // The level window exits to the tournament begin window, and the window goes.
    void Replay();

    bool IsRefreshArmed() const { return m_RefreshArmed; }

    // The most dots a leader gets, whatever the layout's widths.
    static constexpr int kMaxDots = 512;

private:
    bool m_RefreshArmed = false;
};

}  // namespace game
