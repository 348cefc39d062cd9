/*
 * Ends a tournament play: shows its score beside the player's best and total, pays out the goals
 * it reached and leads back to the map or into the tournament again. Show creates the window,
 * whose constructor fills it at once from the level data and the standing held in the profile.
 * Fill gives each goal widget its pick, and SetGoal both draws the goal and credits its prizes.
 * Update later waits for the tournament to disappear from the profile and come back, and then
 * RefreshResults redraws the figures and reveals the places.
 */
#include "src/game/live/tournamentwindows.h"
#include "src/game/level/tournamentsessionendwindow.h"

#include "src/game/level/gameplaywindow.h"
#include "src/game/level/leveldata.h"
#include "src/game/level/levelview.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/billingdialogs.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/labelextwidget.h"

#include "engine/core/log.h"
#include "engine/gui/imagewidget.h"
#include "sound/openal/audiomanager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace game {

namespace {

// The award that moves one step forward each time Show puts the window up.
constexpr int kPlayAward = 12;
constexpr int kPlaceText = 5622;  // "Place %d"
// In the order of the session's picks: Fill gives pick 0 to the first name and pick 2 to the last.
const char* const kGoalChildren[] = {"first_prize", "second_prize", "third_prize"};

// The running level's window and data, both or neither.
std::pair<CGameWindow*, const CLevelData*> RunningLevel() {
    CLevelView* view = CLevelView::GetCurrent();
    const CLevelData* data = view ? view->GetLevelData() : nullptr;
    auto* window = view ? dynamic_cast<CGameWindow*>(view->GetGameWindow()) : nullptr;
    // Callers test only the window before they use the data, so one without the other must come
    // back as two nulls.
    if (!window || !data) return {nullptr, nullptr};
    return {window, data};
}

// For type 0, data is the booster kind and value the number of boosters; types 3 and 4 use the
// value alone. Other types are drawn on the card but credit nothing here.
void CreditPrize(CNetworkProfile& profile, const TournamentPrizeItem& prize) {
    switch (prize.type) {
    case 0: profile.AddBoosters(prize.data, prize.value); break;
    case 3: profile.AddPetcoins(prize.value); break;
    case 4: profile.AddReal(prize.value); break;
    default: break;
    }
}

}  // namespace

// A short list is normal input: two entries give the best session only, and the totals need a
// third. Places come back as stored, counted from 0; RefreshResults adds the one for display.
TournamentStanding GetTournamentStanding(const CTournamentSessionInfo& session) {
    TournamentStanding s;
    const std::vector<TournamentPosition>& positions = session.GetSession().positions;
    // Entry 1 is the best session, entry 2 all sessions together.
    if (positions.size() > 1) s = {positions[1].score, positions[1].position, 0, 0};
    if (positions.size() > 2) {
        s.totalScore = positions[2].score;
        s.totalPlace = positions[2].position;
    }
    return s;
}

// The widget.

CTournamentSessionEndWidget::~CTournamentSessionEndWidget() {
    SetChildImage("prize_icon_complete", mwk::gui::CFixedString88());
    SetChildImage("prize_icon_uncomplete", mwk::gui::CFixedString88());
}

// This pays as well as draws: each call with a reached goal credits its prizes again, so it must
// run once for a finished play. RefreshResults therefore leaves the goals alone.
void CTournamentSessionEndWidget::SetGoal(const TournamentPrizePick& goal) {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const CLevelData* data = CLevelData::GetCurrent();
    if (!profile || !data) return;
    const TournamentPrizeRow target =
            profile->GetTournamentSession().GetPrizeRow(goal.tournament_id, goal.kind, goal.row);
    // Only the first prize has a picture, although all prizes of the row are credited.
    if (!target.prizes.empty()) SetPrizeIcons(target.prizes.front().type, target.prizes.front().data);
    // Meeting the target exactly is enough: 1500 points reach a goal of 1500.
    const bool reached = data->GetScore() >= target.score;
    if (reached)
        for (const TournamentPrizeItem& prize : target.prizes) CreditPrize(*profile, prize);
    auto shown = [this](const char* name, bool on) {
        if (on)
            ShowChildWidget(name);
        else
            HideChildWidget(name);
    };
    shown("goal_completed", reached);
    shown("goal_uncompleted", !reached);
    shown("prize_icon_complete", reached);
    shown("prize_icon_uncomplete", !reached);
    shown("tick", reached);
    shown("cross", !reached);

    // Every card with one prize says how many it gives, one included: a card without a count
    // beside cards with one reads as a count missing.
    auto* multiplier = dynamic_cast<mwk::gui::CLabelWidget*>(GetChildWidget("multiplier_label"));
    // A single count makes sense only for a single prize, so a row with several prizes, or with
    // none, hides the label.
    if (target.prizes.size() == 1 && target.prizes.front().value > 0) {
        if (!multiplier) return;
        // Replaced as text: the label's text is never used as a format.
        std::wstring text = multiplier->GetText();
        const std::size_t at = text.find(L"%d");
        // A label "x%d" and a value of 3 give "x3". The placeholder is gone after that, so the
        // number can be put in only once.
        if (at != std::wstring::npos) text.replace(at, 2, std::to_wstring(target.prizes.front().value));
        multiplier->SetText(text);
        ShowChildWidget("multiplier_label");
    } else {
        HideChildWidget("multiplier_label");
    }
}

void CTournamentSessionEndWidget::SetPrizeIcons(int type, int data) {
    const mwk::gui::CFixedString88 id = GetTournamentPrizeImage(type, data);
    mwk::graphics::CImage wanted;
    // A throwaway image resolves the wanted texture, so that it can be compared with what each
    // icon already holds.
    wanted.SetTexture(id, true);
    for (const char* name : {"prize_icon_complete", "prize_icon_uncomplete"}) {
        auto* icon = dynamic_cast<mwk::gui::CImageWidget*>(GetChildWidget(name));
        if (!icon) return;
        // An icon that already has the texture is left untouched. When no texture could be
        // resolved the id is set anyway, since two missing textures would otherwise compare as
        // equal.
        if (icon->GetImage().GetTexture() != wanted.GetTexture() || !wanted.GetTexture()) icon->SetImage(id);
    }
}

// The window.

CTournamentSessionEndWindow* CTournamentSessionEndWindow::Show(CWindow* parent) {
    if (!parent) return nullptr;
    mwk::misc::CRefHandle<CTournamentSessionEndWindow> window(new CTournamentSessionEndWindow());
    window->UpdateLayout();
    CenterOver(window.Get(), parent);
    parent->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    if (CNetworkProfile* profile = CNetworkProfile::GetExisting()) profile->AddAwardProgress(kPlayAward, 1);
    return window.Get();
}

CTournamentSessionEndWindow::CTournamentSessionEndWindow() {
    if (!LoadTemplate(mwk::gui::CFixedString88("end_tournament_window")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "dialog layout '%s' is missing", "end_tournament_window");
    Fill();
}

// Shows the standing as the profile holds it, with this play's score in a line of its own. The
// places stay hidden until RefreshResults has newer ones.
void CTournamentSessionEndWindow::Fill() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const CLevelData* data = CLevelData::GetCurrent();
    if (!profile || !data) return;
    const CTournamentSessionInfo& session = profile->GetTournamentSession();
    const TournamentStanding standing = GetTournamentStanding(session);
    SetChildNumber("best_scores", standing.bestScore);
    SetChildNumber("total_scores", standing.totalScore);
    SetChildNumber("scores", data->GetScore());
    HideChildWidget("best_place");
    HideChildWidget("total_place");
    // Comes after the numbers are set, because the length of each dotted line depends on the width
    // of its number.
    FormatDots("scores_label", "dot_1", "scores");
    FormatDots("best_label", "dot_2", "best_scores");
    FormatDots("total_label", "dot_3", "total_scores");
    // The session's three goals: the simple kind's picks, places 0 to 2.
    const TournamentSessionData& goals = session.GetSessionData();
    for (int i = 0; i < 3; ++i)
        if (auto* goal = dynamic_cast<CTournamentSessionEndWidget*>(FindChild(kGoalChildren[i], false).Get()))
            goal->SetGoal(goals.picks[static_cast<std::size_t>(i)]);
}

// Waits for a reload of the tournament in two steps: a frame without one arms the flag, and the
// first later frame that has one again refreshes and disarms. A tournament that stays present
// never triggers a refresh.
void CTournamentSessionEndWindow::Update() {
    CWindow::Update();
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    if (profile && !profile->GetTournamentSession().HasTournament()) {
        m_RefreshArmed = true;
    } else if (m_RefreshArmed) {
        m_RefreshArmed = false;
        RefreshResults();
    }
}

void CTournamentSessionEndWindow::RefreshResults() {
    CNetworkProfile* profile = CNetworkProfile::GetExisting();
    const CLevelData* data = CLevelData::GetCurrent();
    if (!profile || !data) return;
    const TournamentStanding standing = GetTournamentStanding(profile->GetTournamentSession());
    const int play = data->GetScore();
    // The play is merged in here: a stored best of 900 and a play of 1200 show 1200, and a stored
    // total of 5000 becomes 6200.
    SetChildNumber("best_scores", std::max(standing.bestScore, play));
    // Added in 64 bits, since two int scores can exceed an int; the sum is then cut to the int
    // range, so 2147483000 plus 1000 shows as 2147483647.
    const long long total = static_cast<long long>(standing.totalScore) + play;
    SetChildNumber("total_scores", static_cast<int>(std::clamp(total, -2147483647LL, 2147483647LL)));
    FormatDots("best_label", "dot_2", "best_scores");
    FormatDots("total_label", "dot_3", "total_scores");
    ShowChildWidget("best_place");
    ShowChildWidget("total_place");
    // Each oval says what its number is: "Place %d".
    SetChildText("best_place_text",
                 FormatNumberText(kPlaceText, standing.bestPlace < 2147483647 ? standing.bestPlace + 1 : standing.bestPlace, 32));
    // Both places are raised by one for display, so a stored 0 reads as place 1. The largest int
    // is shown as it is, because adding one would overflow.
    SetChildText("total_place_text",
                 FormatNumberText(kPlaceText, standing.totalPlace < 2147483647 ? standing.totalPlace + 1 : standing.totalPlace, 32));
}

// Fills the space between a caption and its number with dots. It can be repeated after the number
// changes, since it first cuts the old dots back to one. If one of the three labels is missing,
// nothing is changed.
void CTournamentSessionEndWindow::FormatDots(std::string_view caption, std::string_view dots, std::string_view number) {
    auto* c = dynamic_cast<CLabelExtWidget*>(GetChildWidget(caption));
    auto* d = dynamic_cast<CLabelExtWidget*>(GetChildWidget(dots));
    auto* n = dynamic_cast<CLabelExtWidget*>(GetChildWidget(number));
    if (!c || !d || !n) return;
    std::wstring cut = d->GetText();
    if (const std::size_t dot = cut.find(L'.'); dot != std::wstring::npos) cut.erase(dot + 1);
    // The single dot must be in the label before measuring: its content width is the unit for the
    // count below.
    d->SetText(cut);
    mwk::gui::CWidgetSize captionText, numberText, dotText;
    c->GetContentSize(captionText);
    n->GetContentSize(numberText);
    d->GetContentSize(dotText);
    const float captionEnd = c->GetPos().X + captionText.width;
    d->SetPosXY(captionEnd, d->GetPos().Y);
    // The number's text is taken to end at its label's right edge. With the label at 300, 100 wide
    // and its text 40 wide, the digits begin at 360; a caption ending at 120 leaves a gap of 240.
    // At 6 a dot, that gives 39 more dots, 40 in all.
    const float gap = (n->GetPos().X + n->GetActualSize().width - numberText.width) - captionEnd;
    // ceil(gap / width) - 1 more dots, at least one; bounded, since the widths are layout data.
    double more = dotText.width > 0.0f ? std::ceil(static_cast<double>(gap) / dotText.width) - 1.0 : 1.0;
    // Written as a negated test so that it also catches a NaN, along with a gap too small or
    // negative.
    if (!(more >= 1.0)) more = 1.0;
    // The cap comes before the cast below, so a huge quotient never becomes a string length.
    more = std::min(more, static_cast<double>(kMaxDots));
    d->SetText(cut + std::wstring(static_cast<std::size_t>(more), L'.'));
}

int CTournamentSessionEndWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!name || std::strcmp(name, "pressed") != 0 || !sender) return 0;
    const std::string from = sender->GetName().Str();
    if (from == "button_close") {
        ExitToMap();
    } else if (from == "show_result_button") {
        // The results open over this window, which stays; the other two buttons leave it.
        CTournamentResultsWindow::Show(this);
    } else if (from == "replay_button") {
        Replay();
    } else {
        return 0;
    }
    return 1;
}

// Closing the window by other means ends the same way as its close button.
void CTournamentSessionEndWindow::Close() { ExitToMap(); }

void CTournamentSessionEndWindow::ExitToMap() {
    if (mwk::sound::CBaseAudioManager* audio = mwk::sound::CAudioManager::GetInstance()) audio->PauseAll(true);
    // The level window takes this window with it: held until the end of the call.
    mwk::misc::CRefHandle<CTournamentSessionEndWindow> keep(this);
    // With no running level there is nothing to leave, and only this window is removed.
    if (auto [window, data] = RunningLevel(); window) window->ExitToMap(data->GetMission(), data->GetLevel());
    AddFlags(mwk::gui::WF_REMOVE);
}

void CTournamentSessionEndWindow::Replay() {
    // Held for the same reason as in ExitToMap: the flag below is set on this object after the
    // level window has been told to leave.
    mwk::misc::CRefHandle<CTournamentSessionEndWindow> keep(this);
    if (auto [window, data] = RunningLevel(); window) window->ExitToTournament();
    AddFlags(mwk::gui::WF_REMOVE);
}

}  // namespace game
