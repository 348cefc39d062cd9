/*
 * Shows the window that starts or replays a tournament, and the smaller window with the three
 * prizes of one condition. The begin window is created hidden, and its updates drive it: while the
 * session has no tournament a wait dialog stands over it, and that dialog's close callback either
 * reveals the window or closes it. Content is filled once the wait is over and again after each
 * pressed event, from the session held by the network profile. Its result tells the outcome: 0 to
 * play, 1 when closed, 2 when no tournament is running. A condition button passes three
 * consecutive prize picks to the condition window, whose cells look up their own prize rows.
 */
#include "src/game/live/tournamentbegin.h"

#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/gui/labelwidget.h"
#include "src/game/base/helpers.h"
#include "src/game/live/liveformat.h"
#include "src/game/live/tournamentwindows.h"
#include "src/game/server/networkprofile.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/shortagedialogs.h"

#include <cstring>
#include <string>

namespace game {

namespace {

constexpr int kRealKind = 3;
// Added to the layout y of the condition buttons when the replay controls are hidden.
constexpr float kConditionShift = 60.0f;
// The index here is also the index into m_ButtonPos, so both must keep the same order.
const char* const kConditionButtons[3] = {"simple_condition_button", "best_condition_button", "total_condition_button"};

bool isPressed(const char* name) { return name && std::strcmp(name, "pressed") == 0; }

std::wstring wide(const std::string& utf8) { return mwk::core::Utf8ToWide(utf8); }

// Gives the profile's own session, not a copy, or null when there is no profile; callers have to
// check for null.
CTournamentSessionInfo* session() {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    return profile ? &profile->GetTournamentSession() : nullptr;
}

}  // namespace

// ---- begin ----

CTournamentBeginWindow::CTournamentBeginWindow() {
    if (!LoadTemplate(mwk::gui::CFixedString88("begin_tournament_window")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "tournament: layout 'begin_tournament_window' is missing");
    if (CNetworkProfile* profile = CNetworkProfile::GetInstance()) profile->ResetSlots(false);
    // Stays hidden until ShowOrLeave finds a running tournament, so the player doesn't see
    // unfilled labels while the reply is awaited.
    AddFlags(mwk::gui::WF_HIDDEN);
    SetResult(1);
}

// A wait dialog still open holds this window's address in its close callback. The callback is
// removed before the dialog is closed; otherwise closing it would call OnWaitDialogClosed on a
// window that is being destroyed.
CTournamentBeginWindow::~CTournamentBeginWindow() {
    if (!m_Wait) return;
    CWaitDialog* wait = m_Wait;
    m_Wait = nullptr;
    wait->RemoveCloseCallback(&CTournamentBeginWindow::OnWaitDialogClosed, this);
    wait->Close();
}

// The local handle keeps the window alive while it is laid out, centred and handed to the parent.
// The pointer returned carries no reference of its own.
CTournamentBeginWindow* CTournamentBeginWindow::Create(CWindow* parent) {
    mwk::misc::CRefHandle<CTournamentBeginWindow> window(new CTournamentBeginWindow());
    window->UpdateLayout();
    CenterOver(window.Get(), parent);
    if (parent) parent->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    return window.Get();
}

// Runs however the wait dialog came to close, by Update after the reply or otherwise. m_Wait is
// cleared first, as the dialog must not be touched again, by Update or by the destructor.
void CTournamentBeginWindow::OnWaitDialogClosed(void* window, int) {
    auto* self = static_cast<CTournamentBeginWindow*>(window);
    self->m_Wait = nullptr;
    self->ShowOrLeave();
}

// Decides between the two ends of the wait. A running session only loses the hidden flag here;
// with no session, or one not running, the window closes. CWindow::Close is called directly
// because this class's own Close would set result 1 instead of 2.
void CTournamentBeginWindow::ShowOrLeave() {
    const CTournamentSessionInfo* s = session();
    if (s && s->IsRunning()) {
        SetFlags(GetFlags() & ~static_cast<std::uint32_t>(mwk::gui::WF_HIDDEN));
        return;
    }
    CWindow::Close();
    SetResult(2);
}

// Polls the session on each update. Without a tournament, and with no child window open, it hides
// the window and opens one wait dialog; once the tournament is there, it closes that dialog.
void CTournamentBeginWindow::Update() {
    CWindow::Update();
    if (GetFlags() & mwk::gui::WF_REMOVE) return;
    CTournamentSessionInfo* s = session();
    const bool hasReply = s && s->HasTournament();
    if (!hasReply && !GetChildWindow()) {
        if (!m_Wait) {
            AddFlags(mwk::gui::WF_HIDDEN);
            m_Wait = CWaitDialog::Show(this);
            if (m_Wait) m_Wait->AddCloseCallback(&CTournamentBeginWindow::OnWaitDialogClosed, this);
        }
    } else if (hasReply && m_Wait) {
        m_Wait->Close();  // its close callback shows the window or leaves
    }
    // Covers a reply that was there before any wait dialog was needed: the window is still hidden
    // from its constructor, and no close callback will come to show it.
    if (!GetChildWindow() && (GetFlags() & mwk::gui::WF_HIDDEN) && !m_Wait && hasReply) ShowOrLeave();
    // Checked a second time because ShowOrLeave, called above directly or through the callback,
    // may have closed the window.
    if (GetFlags() & mwk::gui::WF_REMOVE) return;
    // The first fill happens on the first update without a wait dialog; later ones come from
    // OnEvent.
    if (!m_Filled && !m_Wait) {
        m_Filled = 1;
        FillContent();
    }
    if (!s) return;
    SetChildText("tournament_time_label", FormatClock(s->GetTimeLeft(), true));
    SetChildText("replay_time_label", FormatClock(s->GetReplayTimeLeft(), true));
    if (CNetworkProfile* profile = CNetworkProfile::GetInstance())
        SetChildNumber("cost_value", profile->GetConstants().tournament_start_real);
}

// Can be called any number of times: each position is worked out from a fixed starting point, not
// from the result of the last call.
void CTournamentBeginWindow::FillContent() {
    const CTournamentSessionInfo* s = session();
    if (!m_LayoutKnown) {
        // The buttons' layout positions are saved before the first shift below. Later calls start
        // from these saved values; reading the current position instead would move the buttons
        // further down on each event.
        m_LayoutKnown = true;
        for (int i = 0; i < 3; ++i)
            if (const mwk::gui::CWidget* b = GetChildWidget(kConditionButtons[i])) m_ButtonPos[static_cast<std::size_t>(i)] = b->GetPos();
    }
    if (!s) return;
    const TournamentDescription& description = s->GetDescription();
    const int texts = static_cast<int>(description.descriptions.size());
    for (int i = 0; i < 5; ++i) {
        const std::string label = Indexed("description_", i);
        const std::string image = Indexed("description_image_", i);
        auto* text = dynamic_cast<mwk::gui::CLabelWidget*>(GetChildWidget(label));
        mwk::gui::CWidget* picture = GetChildWidget(image);
        // Five rows exist in the layout at most. With 3 descriptions, rows 0 to 2 are filled and
        // rows 3 and 4 are hidden; a row lacking its label or its image is hidden too.
        if (i >= texts || !text || !picture) {
            HideChildWidget(label);
            HideChildWidget(image);
            continue;
        }
        text->SetText(wide(description.descriptions[static_cast<std::size_t>(i)]));
        // Row 0 keeps its place and each later row stacks under the one before. If the previous
        // text is at y 100 with content 40 high, this text goes to 140, and an image after one at
        // 90 goes to 130. Rows must be handled in ascending order, since the height is measured
        // from the text the previous pass has just set.
        if (i > 0) {
            auto* previous = dynamic_cast<mwk::gui::CLabelWidget*>(GetChildWidget(Indexed("description_", i - 1)));
            const mwk::gui::CWidget* previousImage = GetChildWidget(Indexed("description_image_", i - 1));
            if (previous && previousImage) {
                mwk::gui::CWidgetSize content;
                previous->GetContentSize(content);
                const float y = previous->GetPos().Y + content.height;
                text->SetPosXY(previous->GetPos().X, y);
                picture->SetPosXY(previousImage->GetPos().X, previousImage->GetPos().Y + content.height);
            }
        }
        ShowChildWidget(label);
        ShowChildWidget(image);
    }
    // Any count other than three leaves the condition labels as they are.
    if (description.conditions.size() == 3) {
        SetChildText("simple_condition", wide(description.conditions[0]));
        SetChildText("best_condition", wide(description.conditions[1]));
        SetChildText("total_condition", wide(description.conditions[2]));
    }
    // The plain play button and the replay controls exclude each other: a waiting replay shows its
    // title, time and paid button, otherwise only the play button is shown.
    const bool replay = s->IsReplayWaiting();
    if (replay) {
        HideChildWidget("play_button");
        for (const char* c : {"play_now_button", "replay_title", "replay_time_label", "play_now_button_back"})
            ShowChildWidget(c);
    } else {
        ShowChildWidget("play_button");
        for (const char* c : {"play_now_button", "replay_title", "replay_time_label", "play_now_button_back"})
            HideChildWidget(c);
    }
    for (int i = 0; i < 3; ++i)
        if (mwk::gui::CWidget* b = GetChildWidget(kConditionButtons[i])) {
            const mwk::misc::CPoint2f& p = m_ButtonPos[static_cast<std::size_t>(i)];
            // A button saved at y 400 stands at 400 with the replay controls and at 460 without
            // them.
            b->SetPosXY(p.X, replay ? p.Y : p.Y + kConditionShift);
        }
}

// The picks lie in one row, three per condition, so firstPick is 0, 3 or 6 and the session must
// hold nine of them. For 3, the window gets picks 3, 4 and 5.
void CTournamentBeginWindow::OnConditionClicked(const char* tag, int firstPick) {
    mwk::core::CLog::Instance()->LogMessage("game", 1, "%s: Show window", tag);
    const CTournamentSessionInfo* s = session();
    if (!s) return;
    const auto& picks = s->GetSessionData().picks;
    const auto at = static_cast<std::size_t>(firstPick);
    CTournamentConditionWindow::Show(this, {picks[at], picks[at + 1], picks[at + 2]});
}

// The payment is tried first, and on success the slots are reset and the window closes with result
// 0. Only after a refusal is the shortage worked out: with a price of 10 and 4 in hand, the dialog
// is asked for 6.
void CTournamentBeginWindow::OnPlayNowClicked() {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    if (profile->GetTournamentSession().PayReplay()) {
        SetResult(0);
        profile->ResetSlots(true);
        CWindow::Close();
        SetResult(0);
        return;
    }
    const int price = profile->GetConstants().tournament_start_real;
    const int real = profile->GetCounters().real;
    if (real < price) CNoMoreResourcesDialog::Show(this, kRealKind, 0, price - real, nullptr);
}

// Returns 1 for a pressed button it knows, else 0.
int CTournamentBeginWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isPressed(name)) return 0;
    const std::string from = sender ? sender->GetName().Str() : std::string();
    int handled = 1;
    if (from == "close_button") {
        Close();
    } else if (from == "show_result_button") {
        CTournamentResultsWindow::Show(this);
    } else if (from == "simple_condition_button") {
        OnConditionClicked("CTournamentBeginWindow::OnSimpleConditionClicked", 0);
    } else if (from == "best_condition_button") {
        OnConditionClicked("CTournamentBeginWindow::OnBestConditionClicked", 3);
    } else if (from == "total_condition_button") {
        OnConditionClicked("CTournamentBeginWindow::OnTotalConditionClicked", 6);
    } else if (from == "play_button") {
        // Goes past this class's Close, which would report 1, the result for leaving without
        // playing.
        CWindow::Close();
        SetResult(0);
    } else if (from == "play_now_button") {
        OnPlayNowClicked();
    } else {
        handled = 0;
    }
    // Runs after every pressed event, known or not, so that the play and replay controls follow
    // the session's current state.
    FillContent();
    return handled;
}

void CTournamentBeginWindow::Close() {
    CWindow::Close();
    SetResult(1);
}

// ---- condition ----

CTournamentConditionWidget::~CTournamentConditionWidget() { ClearImage(this, "prize_icon"); }

// Fills one prize cell; place counts from 0 within the condition. Without a session the row is a
// default one and the title and description keep their texts.
void CTournamentConditionWidget::Fill(const TournamentPrizePick& pick, int place, int stickerKey) {
    m_Row = pick.row;
    const CTournamentSessionInfo* s = session();
    const TournamentPrizeRow row = s ? s->GetPrizeRow(pick.tournament_id, pick.kind, pick.row) : TournamentPrizeRow();
    // Titles are stored in threes by kind: kind 2 at place 1 reads title 7.
    const int textIndex = pick.kind * 3 + place;
    // Kind 0 shows the score of the row, the other kinds its last position; the same number goes
    // into both the title and the description.
    const int shown = pick.kind == 0 ? row.score : row.position_to;
    if (s) {
        const TournamentDescription& d = s->GetDescription();
        // The description's prizes are keyed by the row number as text, counted from 1, so row 0
        // is found under "1".
        if (auto it = d.prizes.find(std::to_string(pick.row + 1)); it != d.prizes.end())
            SetChildText(this, "description", ReplaceFirstNumber(ExternalString(it->second.text), shown));
        // Past the configured condition titles the title stays empty.
        const bool known = textIndex >= 0 && textIndex < static_cast<int>(d.condition_values.size());
        SetChildText(this, "title",
                     known ? ReplaceFirstNumber(ExternalString(d.condition_values[static_cast<std::size_t>(textIndex)]), shown)
                           : std::wstring());
    }
    if (!row.prizes.empty()) {
        const TournamentPrizeItem& item = row.prizes.front();
        // Items of type 2 take their icon key from the caller, other types from the item itself.
        // Only the first prize of a row gives the icon.
        m_IconId = SetPrizeIcon(item.type, item.type == 2 ? stickerKey : item.data);
        ShowChildWidget("prize_icon");
        ShowChildWidget("description");
    } else {
        HideChildWidget("prize_icon");
    }
    // One prize: its count, one included, as every card beside it shows its own.
    if (row.prizes.size() == 1 && row.prizes.front().value > 0) {
        auto* label = dynamic_cast<mwk::gui::CLabelWidget*>(GetChildWidget("multiplier_label"));
        // The number is replaced inside the label's present text, so the layout must supply one:
        // "x1" with a value of 5 becomes "x5". The result still holds a number, so another fill
        // works as well.
        if (label) label->SetText(ReplaceFirstNumber(label->GetText(), row.prizes.front().value));
        ShowChildWidget("multiplier_back");
        ShowChildWidget("multiplier_label");
    } else {
        HideChildWidget("multiplier_back");
        HideChildWidget("multiplier_label");
    }
}

CTournamentConditionWindow::CTournamentConditionWindow(const std::array<TournamentPrizePick, 3>& picks) : m_Picks(picks) {
    if (!LoadTemplate(mwk::gui::CFixedString88("tournament_condition_window")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "tournament: layout 'tournament_condition_window' is missing");
    static const char* const kCells[3] = {"first_prize", "second_prize", "third_prize"};
    // The sticker key is the place counted from 1, so the cells pass 1, 2 and 3. A cell that is
    // missing or of another widget class is skipped.
    for (int place = 0; place < 3; ++place)
        if (auto* cell = dynamic_cast<CTournamentConditionWidget*>(GetChildWidget(kCells[place])))
            cell->Fill(m_Picks[static_cast<std::size_t>(place)], place, place + 1);
}

CTournamentConditionWindow* CTournamentConditionWindow::Show(CWindow* parent,
                                                             const std::array<TournamentPrizePick, 3>& picks) {
    mwk::misc::CRefHandle<CTournamentConditionWindow> window(new CTournamentConditionWindow(picks));
    window->UpdateLayout();
    CenterOver(window.Get(), parent);
    if (parent) parent->ShowChildWindow(mwk::gui::CBaseWindowRef(window.Get()));
    return window.Get();
}

int CTournamentConditionWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isPressed(name) || !sender || sender->GetName().Str() != "close_button") return 0;
    Close();
    return 1;
}

}  // namespace game
