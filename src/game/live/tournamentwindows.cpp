/*
 * Implements the tournament's message screens, its leaderboard and the prize window shown at the
 * end. Each window loads its layout in its constructor, is centred over its parent by a static
 * Show, and reports back to its opener through the window result, which is set after the base
 * Close. The windows hold little data of their own: they read the network profile's session and
 * results objects, and the leaderboard and countdown read them again on each update. In the
 * leaderboard, choosing a tab requests a table, Update waits for the reply and passes the row
 * count to the list, and the list calls FillCell, which may request a further page.
 */
#include "src/game/live/tournamentwindows.h"

#include "engine/core/log.h"
#include "engine/gui/checkboxwidget.h"
#include "engine/gui/clipwidget.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"
#include "engine/misc/anim/clip.h"
#include "engine/misc/anim/imageobject.h"
#include "src/game/base/helpers.h"
#include "src/game/live/liveformat.h"
#include "src/game/server/networkprofile.h"
#include "src/game/server/tournamentresults.h"
#include "src/game/store/socialprofile.h"
#include "src/game/ui/cliphelpers.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/tableinfinitewidget.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace game {

namespace {

bool isPressed(const char* name) { return name && std::strcmp(name, "pressed") == 0; }

// A null sender gives an empty name, which matches none of the widget names compared here, so the
// event counts as not handled.
std::string nameOf(const mwk::gui::CBaseWidget* w) { return w ? w->GetName().Str() : std::string(); }

// The label's own text (from the layout) with its first "%d" replaced.
void FormatOwnText(mwk::gui::CBaseWidget* parent, std::string_view label, int value) {
    auto* widget = dynamic_cast<mwk::gui::CLabelWidget*>(GetChildWidget(parent, label));
    // The widget's current text serves as the format, so each call uses up one placeholder. A
    // later call on the same label no longer finds the number it replaced.
    if (widget) widget->SetText(ReplaceFirstNumber(widget->GetText(), value));
}

}  // namespace

// ---- simple ----

CTournamentSimpleWindow::CTournamentSimpleWindow(int kind) : m_Kind(kind) {
    static const char* const kLayouts[] = {"tournament_promo_window", "tournament_locked_window",
                                           "no_tournament_window", "ask_keys_window"};
    // The table's order must follow enum Kind. A kind outside 0 to 3 loads no layout, but the
    // window is still created and keeps that kind.
    if (kind >= 0 && kind <= 3) LoadLayoutOrLog(this, kLayouts[kind]);
    SetResult(0);
}

CTournamentSimpleWindow* CTournamentSimpleWindow::Show(CWindow* parent, int kind) {
    return ShowCentredOver(parent, new CTournamentSimpleWindow(kind));
}

void CTournamentSimpleWindow::CloseFromButton(int result) {
    // The promotion is marked seen here rather than in Close, so a call to Close alone does not
    // mark it.
    if (m_Kind == kPromo)
        if (CNetworkProfile* profile = CNetworkProfile::GetInstance()) profile->GetTournamentSession().MarkPromoSeen();
    CWindow::Close();
    // Set after the base Close so that the passed value is the last one written. The caller's
    // GetResult() was already evaluated before the close.
    SetResult(result);
}

int CTournamentSimpleWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isPressed(name)) return 0;
    const std::string from = nameOf(sender);
    if (from == "close_button" || from == "ok_button")
        CloseFromButton(GetResult());
    else if (from == "results_button")
        CloseFromButton(m_Kind == kNone ? 1 : 0);
    else
        return 0;
    return 1;
}

void CTournamentSimpleWindow::Update() {
    CWindow::Update();
    // Only the "no tournament" screen counts down. The flag test stops a window already due for
    // removal from closing and requesting the session again.
    if (m_Kind != kNone || (GetFlags() & mwk::gui::WF_REMOVE)) return;
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    CTournamentSessionInfo& session = profile->GetTournamentSession();
    const TournamentSessionData& data = session.GetSessionData();
    // Time left until the session, its replay delay and 20 more have passed. With start 1000,
    // duration 600, delay 100 and server time 1500 it is 1720 - 1500 = 220. The first operand is
    // widened so that the sum is made in 64 bits, and the clamp turns a moment already past into
    // 0.
    const long long left = static_cast<long long>(data.start_time) + data.duration + data.replay_delay + 20 -
                           profile->GetServerTime();
    const int time = static_cast<int>(std::clamp<long long>(left, 0, 0x7FFFFFFF));
    SetChildText("time", FormatClock(time, false));
    if (time == 0) {
        const int result = GetResult();
        CWindow::Close();
        SetResult(result);
        // At zero the window closes with the result it had and asks for a fresh session record. If
        // the end has already passed when the window opens, this happens on its first update.
        session.RequestSession();
    }
}

// ---- results row ----

CTournamentResultsRow::CTournamentResultsRow() {
    // A missing layout is only logged: the row object stays alive without the template's labels.
    if (!LoadTemplate(mwk::gui::CFixedString88("tournament_position_item")))
        mwk::core::CLog::Instance()->LogMessage("game", 3, "tournament: layout 'tournament_position_item' is missing");
}

void CTournamentResultsRow::Fill(const TournamentRankEntry& row, bool isPlayer) {
    m_IsPlayer = isPlayer ? 1 : 0;
    // Positions count from 0 and are shown from 1, so position 0 reads "1". Widening first keeps
    // the addition from overflowing.
    SetChildText(this, "current_pos", std::to_wstring(static_cast<long long>(row.position) + 1));
    SetChildText(this, "score", FormatNumber(row.score));
    // A cell can be filled again for another row. Clearing both strings drops the former row's
    // name and makes Update look up the new one.
    m_SocialName.clear();
    m_FriendId.clear();
    CSocialProfile* social = CSocialProfile::PeekInstance();
    const bool loggedIn = social && social->IsLoggedIn();
    if (!isPlayer && loggedIn) m_FriendId = row.friend_id;
    // A social name is looked up only when logged in, and then for the player or for a row with a
    // friend id. Such a row shows "--" until Update finds the name; the others show the user id
    // for good.
    m_NeedsSocialData = loggedIn && (isPlayer || !m_FriendId.empty()) ? 1 : 0;
    // An id is a name, not a quantity: its digits stand ungrouped.
    SetChildText(this, "nickname", m_NeedsSocialData ? std::wstring(L"--") : std::to_wstring(row.user_id));
    if (isPlayer) {
        ShowChildWidget("back_player");
        HideChildWidget("back_friend");
    } else {
        HideChildWidget("back_player");
        ShowChildWidget("back_friend");
    }
}

void CTournamentResultsRow::Update() {
    CWidget::Update();
    CSocialProfile* social = CSocialProfile::PeekInstance();
    // A non-empty m_SocialName means the name has been placed, which ends the polling. Until then
    // each update asks again, since the name may arrive late.
    if (!social || !social->IsLoggedIn() || !m_NeedsSocialData || !m_SocialName.empty()) return;
    const std::string name = m_IsPlayer ? social->GetUserInfo().nickName : social->GetNameById(m_FriendId);
    if (name.empty()) return;
    // Only whether this copy is empty is ever read. The label gets the UTF-8 name itself on the
    // next line.
    m_SocialName = std::wstring(name.begin(), name.end());
    SetChildTextUtf8(this, "nickname", name);
}

// ---- results ----

CTournamentResultsWindow::CTournamentResultsWindow() {
    LoadLayoutOrLog(this, "tournament_results_window");
    m_Table = dynamic_cast<CTableInfiniteWidget*>(GetChildWidget("results_ad"));
    // The callback captures this window, so the table must not call it after the window is gone.
    // Without the table widget, Update returns early and no rows are shown.
    if (m_Table) m_Table->SetFillCallback([this](mwk::gui::CWidget* cell, std::int32_t i) { FillCell(cell, i); });
    SetResult(1);
}

// Detaches the close callback as well, so the dialog cannot call into a destroyed window.
CTournamentResultsWindow::~CTournamentResultsWindow() { CloseWait(); }

CTournamentResultsWindow* CTournamentResultsWindow::Show(CWindow* parent) {
    CTournamentResultsWindow* window = ShowCentredOver(parent, new CTournamentResultsWindow());
    // After it is shown: the tab's wait dialog goes over it.
    window->SelectTab(false);
    for (const char* gone : {"bottom_back", "friends_only", "friends_only_label", "invite"})
        RemoveChildWidget(window, gone, true);
    return window;
}

void CTournamentResultsWindow::OpenWait() {
    if (m_Wait) return;
    m_Wait = CWaitDialog::Show(this);
    if (m_Wait) m_Wait->AddCloseCallback(&CTournamentResultsWindow::OnWaitClosed, this);
}

void CTournamentResultsWindow::CloseWait() {
    if (!m_Wait) return;
    CWaitDialog* wait = m_Wait;
    // The member is cleared and the callback removed before Close, so closing the dialog from here
    // does not come back through OnWaitClosed.
    m_Wait = nullptr;
    wait->RemoveCloseCallback(&CTournamentResultsWindow::OnWaitClosed, this);
    wait->Close();
}

void CTournamentResultsWindow::OnWaitClosed(void* window, int) {
    // Reached when the dialog closes other than through CloseWait. The pointer is only dropped,
    // and OpenWait can then show a new dialog.
    static_cast<CTournamentResultsWindow*>(window)->m_Wait = nullptr;
}

void CTournamentResultsWindow::SelectTab(bool total) {
    // Must be set before SelectTable, which derives the table index from it: with friends only
    // off, best is table 0 and total is table 1.
    m_TotalTab = total ? 1 : 0;
    if (total) {
        HideChildWidget("best_button_selected");
        ShowChildWidget("total_button_selected");
        ShowChildWidget("best_button");
        HideChildWidget("total_button");
    } else {
        ShowChildWidget("best_button_selected");
        HideChildWidget("total_button_selected");
        HideChildWidget("best_button");
        ShowChildWidget("total_button");
    }
    SelectTable();
}

void CTournamentResultsWindow::SelectTable() {
    // Forgetting the count makes Update hand the next non-empty table to the list as new, even if
    // it has as many rows as the former one.
    m_KnownCount = 0;
    if (m_Wait) return;
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    OpenWait();
    // When the call returns true, Update holds back the rows until the table is loaded. When it
    // returns false, the rows already held may be shown at once.
    m_AwaitingTable = profile->GetTournamentResults().RequestResults(GetTableIndex(), -1);
}

int CTournamentResultsWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    const std::string from = nameOf(sender);
    // Tested before the "pressed" filter, because the checkbox reports its change under a
    // different event name.
    if (name && std::strcmp(name, "check_changed") == 0 && from == "checkbox_friends") {
        auto* box = dynamic_cast<mwk::gui::CCheckboxWidget*>(sender);
        m_FriendsOnly = box && box->IsChecked() ? 1 : 0;
        SelectTable();
        return 1;
    }
    if (!isPressed(name)) return 0;
    if (from == "best_button") {
        SelectTab(false);
    } else if (from == "total_button") {
        SelectTab(true);
    } else if (from == "close_button") {
        Close();
    } else if (from == "invite") {
        if (CSocialProfile* social = CSocialProfile::PeekInstance()) social->InviteFriends();
    } else {
        return 0;
    }
    return 1;
}

void CTournamentResultsWindow::Update() {
    CWindow::Update();
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile || !m_Table) return;
    const TournamentResultsTable* table = profile->GetTournamentResults().GetTable(GetTableIndex());
    if (!table) return;
    // Comes before the check for an awaited table, so the dialog also closes after a page request
    // from FillCell, which does not set m_AwaitingTable.
    if (m_Wait && table->loaded) CloseWait();
    if (m_AwaitingTable) {
        if (!table->loaded) return;
        m_AwaitingTable = false;
    }
    if (table->count == m_KnownCount) {
        // With an unchanged count the cells are still refilled, which is how rows of a newly
        // arrived page get into view.
        m_Table->RefreshCells();
    } else {
        // The last argument is true only for the first count handed over. Later tables and changed
        // counts pass false, so the list is not moved to the player's row again.
        m_Table->SetItemCount(table->count, table->player_row, !m_ScrolledToPlayer);
        m_ScrolledToPlayer = true;
        m_KnownCount = table->count;
    }
}

void CTournamentResultsWindow::Close() {
    CWindow::Close();
    SetResult(1);
}

void CTournamentResultsWindow::FillCell(mwk::gui::CWidget* cell, std::int32_t i) {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    CTournamentResultsRepository& repository = profile->GetTournamentResults();
    const int index = GetTableIndex();
    const TournamentResultsTable* table = repository.GetTable(index);
    if (!table || i < 0 || i >= table->count) return;
    // The repository holds one stretch of the table, starting at offset. With offset 100 and 100
    // rows, list index 130 is row 30 of the stretch, while index 90 gives -10 and is not held.
    const long long d = static_cast<long long>(i) - table->offset;
    const long long rows = static_cast<long long>(table->rows.size());
    // A requested page starts 50 places above the wanted row, leaving room to scroll either way:
    // index 130 asks from 80, index 20 from 0.
    const int pageFrom = std::max(0, i - 50);
    if (d < 0 || d >= rows) {
        // The player's own row, pinned at an edge while the list shows another part, comes from
        // the table's player standing: asking for its page would take away the part in view,
        // whose cells would ask back, one page after the other.
        if (i == table->player_position) {
            TournamentRankEntry own;
            own.index = i;
            own.position = table->player_position;
            own.score = table->player_score;
            own.user_id = profile->GetUserId();
            if (auto* widget = dynamic_cast<CTournamentResultsRow*>(cell)) widget->Fill(own, true);
            return;
        }
        // Many cells can lack their row in the same pass. The first one opens the dialog and sends
        // the request; the others see the dialog and send none.
        if (!m_Wait) {
            OpenWait();
            repository.RequestResults(index, pageFrom);
        }
        return;
    }
    const TournamentRankEntry& row = table->rows[static_cast<std::size_t>(d)];
    if (auto* widget = dynamic_cast<CTournamentResultsRow*>(cell)) widget->Fill(row, row.user_id == profile->GetUserId());
    // Fetches ahead within 10 rows of an edge, unless that edge is the end of the whole table.
    // With offset 100, 100 rows and a count of 500, index 105 asks from 55 and index 195 from 145.
    const bool nearTop = d < 10 && table->offset > 0;
    const bool nearBottom = rows + table->offset < table->count && rows + table->offset - i < 10;
    // The request clears the loaded flag: one request until its reply.
    if (table->loaded && (nearTop || nearBottom)) repository.RequestResults(index, pageFrom);
}

// ---- end ----

namespace {

// The prize picture of the cell's icon clip; null when the layout or the clip lacks it.
mwk::misc::anim::CImageObject* PrizePicture(const CWidget& cell) {
    auto* icon = dynamic_cast<mwk::gui::CClipWidget*>(cell.GetChildWidget("prize_icon"));
    return icon ? FindNestedClipImage(icon->GetClip(), "object", "object copy 1") : nullptr;
}

}  // namespace

CTournamentEndWidget::~CTournamentEndWidget() {
    // Reads nothing of the picture it showed: at shutdown the pictures may be gone first.
    if (mwk::misc::anim::CImageObject* picture = PrizePicture(*this)) picture->SetImage(mwk::gui::CFixedString88());
}

void CTournamentEndWidget::Fill(const mwk::gui::CFixedString88& imageId) {
    auto* icon = dynamic_cast<mwk::gui::CClipWidget*>(GetChildWidget("prize_icon"));
    if (!icon) return;
    mwk::misc::anim::CClip& clip = icon->GetClip();
    // The cell's width in the row of prizes is that of the clip's measuring quad.
    if (const mwk::misc::anim::CClipObject* measure = clip.FindObject("image for_need_more 1 copy 1")) {
        const mwk::misc::CPoint2f size = ClipQuadSize(*measure);
        m_Width = size.X;
        m_Height = size.Y;
    }
    mwk::misc::anim::CImageObject* picture = FindNestedClipImage(clip, "object", "object copy 1");
    // A cell already showing this image skips both the loading and the fitting.
    if (picture && picture->GetResourceId() != imageId) {
        picture->SetImage(imageId);
        const mwk::misc::CPoint2f size = ClipPictureSize(*picture);
        const mwk::gui::CWidget* rect = GetChildWidget("icon_rect");
        // The size test avoids dividing by zero. The smaller ratio makes the picture fit both
        // ways: a 160 by 100 picture in an 80 by 60 box has ratios 0.5 and 0.6 and is scaled by
        // 0.5.
        if (rect && size.X > 0 && size.Y > 0) {
            const auto& box = rect->GetActualSize();
            ShowClipPicture(picture, imageId, std::min(box.height / size.Y, box.width / size.X));
        }
    }
    clip.RefreshResources();
}

void CTournamentEndWidget::Update() {
    CWidget::Update();
    // The icon clip is made to follow the cell's own hidden flag on each update, so showing or
    // hiding the cell is enough for callers.
    if (GetFlags() & mwk::gui::WF_HIDDEN)
        HideChildWidget("prize_icon");
    else
        ShowChildWidget("prize_icon");
}

CTournamentEndWindow::CTournamentEndWindow(int kind, const TournamentResult& entry)
    : m_Kind(kind), m_TournamentId(entry.tournament_id) {
    LoadLayoutOrLog(this, "endscreen_tournament_window");
    // Has to come before Fill, which reads the actual sizes of the window and of the icon boxes.
    UpdateLayout();
    Fill(entry);
}

CTournamentEndWindow* CTournamentEndWindow::Show(CWindow* parent, int kind, const TournamentResult& entry) {
    return ShowCentredOver(parent, new CTournamentEndWindow(kind, entry));
}

void CTournamentEndWindow::Fill(const TournamentResult& shown) {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    CTournamentSessionInfo& session = profile->GetTournamentSession();
    // Prizes are granted once per shown result: the opener marks it shown right after.
    const std::vector<TournamentResult>& results = session.GetResults();
    // Prizes are collected only if the shown result is the newest in the list, matched by history
    // id, and is not yet marked shown for this kind.
    const bool first = !results.empty() && results.front().history_id == shown.history_id &&
                       !(m_Kind == 1 ? results.front().best_shown : results.front().total_shown);
    if (first) {
        if (m_Kind == 1) session.CollectBestPrizes();
        if (m_Kind == 2) session.CollectTotalPrizes();
    }
    // Copied after the collect calls, so that it includes the sticker ids they handed back. The
    // passed result serves only when the list is empty.
    const TournamentResult entry = results.empty() ? shown : results.front();
    HideChildWidget("reached_top_best");
    HideChildWidget("reached_top_total");
    for (int i = 0; i < 3; ++i) HideChildWidget(Indexed("prize_", i));
    TournamentPrizeRow row;
    if (!session.FindWonPrizeRow(entry, m_Kind, row)) {
        // A place past every prize: the window says that the tournament is over and which place
        // the player took, and its button no longer offers to collect.
        const TournamentResult listed = session.FindResult(entry.tournament_id);
        const auto index = static_cast<std::size_t>(m_Kind - 1);
        // Kind 1 reads position 0 and kind 2 position 1. The kind is tested first because a kind
        // of 0 would wrap the index to a huge value.
        if (m_Kind >= 1 && listed.positions.size() > index) {
            const char* over = m_Kind == 1 ? "over_best" : "over_total";
            FormatOwnText(this, over, listed.positions[index].position + 1);
            ShowChildWidget(over);
        } else {
            ShowChildWidget("over_without_place");
        }
        SetChildText("accept_button_label", L"$5720");
        return;
    }
    const char* own = m_Kind == 1 ? "reached_top_best" : "reached_top_total";
    // The label gets the prize row's position_to unchanged, not the player's own place, and
    // without the plus one used for places above.
    FormatOwnText(this, own, row.position_to);
    ShowChildWidget(own);

    std::vector<mwk::gui::CFixedString88> icons;
    bool stickersAdded = false;
    const std::vector<std::string>& stickers = m_Kind == 1 ? entry.best_stickers : entry.total_stickers;
    for (const TournamentPrizeItem& item : row.prizes) {
        if (item.type == 2) {
            // The first sticker item adds the whole sticker list, so further ones are skipped. Two
            // such items with two stickers give two icons, not four.
            if (stickersAdded) continue;
            stickersAdded = true;
            for (const std::string& sticker : stickers) icons.emplace_back(sticker.c_str());  // the image ids the grant handed back
        } else if (item.type != 1) {
            // Items of type 1 get no icon, and an item without prize info is left out.
            if (const TournamentPrizeInfo* info = session.GetPrizeInfo(item.type, item.data))
                icons.emplace_back(info->image.c_str());
        }
    }
    const int n = static_cast<int>(icons.size());
    m_Icons = n;
    const float windowWidth = GetActualSize().width;
    for (int i = 0; i < n; ++i) {
        auto* cell = dynamic_cast<CTournamentEndWidget*>(GetChildWidget(Indexed("prize_", i)));
        if (!cell) continue;
        // Must run before the width is read, since Fill is what measures the cell.
        cell->Fill(icons[static_cast<std::size_t>(i)]);
        const float w = cell->GetMeasuredWidth();
        // Centres the row with gaps of 50, assuming equally wide cells. For a window 800 wide and
        // three cells of 100, the row takes 400 and the cells start at 200, 350 and 500.
        const float x = static_cast<float>(i) * w +
                        (windowWidth * 0.5f - (static_cast<float>(n - 1) * 50.0f + static_cast<float>(n) * w) * 0.5f) +
                        static_cast<float>(i) * 50.0f;
        cell->SetPosXY(x, cell->GetPos().Y);
        ShowChildWidget(Indexed("prize_", i));
    }
}

int CTournamentEndWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    if (!isPressed(name)) return 0;
    const std::string from = nameOf(sender);
    // Both buttons merely close the window. Any prizes were already collected by Fill when the
    // window was built.
    if (from != "close_button" && from != "accept_button") return 0;
    Close();
    return 1;
}

void CTournamentEndWindow::Close() {
    const int result = GetResult();
    CWindow::Close();
    SetResult(result);
}

}  // namespace game
