// The map window's buttons, its special-offer buttons and the tournament entry.
#include "engine/core/log.h"
#include "engine/core/timesystem.h"
#include "src/game/base/helpers.h"
#include "src/game/level/gameplaywindow.h"
#include "src/game/map/mapactionwindow.h"
#include "src/game/live/tutorialmanager.h"
#include "src/game/map/mapwindow.h"
#include "src/game/map/mapwindowparts.h"
#include "src/game/server/networkprofile.h"
#include "src/game/server/shopactions.h"
#include "src/game/server/tournamentsession.h"
#include "src/game/ui/dialogs.h"
#include "src/game/ui/gamewidget.h"
#include "src/game/ui/mainmenuhook.h"
#include "src/game/ui/minibillingwindow.h"
#include "src/game/ui/purchasehooks.h"
#include "src/game/ui/shortagedialogs.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace game {

namespace {

// Each row ties a child button to the action and widget numbers used to ask about and open its
// offer. The last field points at a member flag of the map, so two rows can share one: both rows
// that name m_VipAutoOpen draw on the same flag, and whichever opens first uses it up for the
// other.
struct OfferButton {
    const char* name;
    int action, widget;
    bool CMapWindow::*autoOpen;
};

}  // namespace

// Returns 1 when the event was dealt with here and 0 when it was not. The options button is
// answered before the tip check, so it works even while a tip window holds the other buttons.
int CMapWindow::OnEvent(const char* name, mwk::gui::CBaseWidget* sender) {
    // A null name or sender becomes an empty string, which keeps the comparisons below valid: a
    // string_view must not be built from a null pointer.
    const std::string_view event = name ? name : "";
    const std::string from = sender ? sender->GetName().Str() : std::string();
    if (event == "pressed" && from == "options") {
        Close();
        return 1;
    }
    // A pointing tip over the map gives way to the player's buttons (it comes back when the
    // map is idle again); a tip window holds them.
    if (event != "pressed" || !LetGoOfMapTip()) {
        // A press refused by a tip window also lands in this block, matches nothing and ends in
        // the 0 below.
        if (event == "mainmenu") {
            // The profile is logged out before the menu opens; without a profile the menu still
            // opens.
            if (CNetworkProfile* profile = CNetworkProfile::GetInstance()) profile->Logout();
            OpenMainMenu();
            return 1;
        }
        return 0;
    }
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    // This raises a flag and scrolls nothing itself. Branches that leave it out keep the map where
    // the player scrolled it.
    auto centre = [this] { m_CenterPending = true; };
    if (from == "add_user_money" || from == "shop") {
        centre();
        OpenShopWindow(this, 3);
    } else if (from == "add_user_live") {
        // "Lives full" only says so: closing it leaves the map where the player scrolled it.
        if (profile && profile->GetCounters().lives == profile->GetConstants().life_max) {
            CEnoughLivesDialog::Show(this);
        } else {
            centre();
            // The billing window may not come up, so the callback is attached only to one that
            // did. Without a profile the lives test above fails and the player lands here too.
            if (CMapMiniBillingWindow* shop = CMapMiniBillingWindow::Show(this, 4))
                shop->AddCloseCallback(&CMapMiniBillingWindow::HandleResult, this);
        }
    } else if (from == "add_user_petcoins") {
        centre();
        if (CMapMiniBillingWindow* shop = CMapMiniBillingWindow::Show(this, 2))
            shop->AddCloseCallback(&CMapMiniBillingWindow::HandleResult, this);
    } else if (from == "add_user_stars" || from == "test_button") {
        // Both buttons open the same window, but test_button does not ask for the map to be
        // centred.
        if (from == "add_user_stars") centre();
        CNoMoreStarsWindow::Show(this, 0);
    } else if (from == "action_noob_button") {
        centre();
        // The number pairs in these four branches must agree with kButtons in UpdateOfferButtons,
        // or a button would open another offer than the one whose time it shows.
        OpenSpecialOfferWindow(this, 0, -2);
    } else if (from == "action_vip_button") {
        centre();
        OpenSpecialOfferWindow(this, 1, -2);
    } else if (from == "action_noob_button_logic") {
        centre();
        OpenSpecialOfferWindow(this, 2, 0);
    } else if (from == "action_vip_button_logic") {
        centre();
        OpenSpecialOfferWindow(this, 2, 1);
    } else if (from == "discount_button") {
        centre();
        OpenDiscountWindow(this);
    } else if (from == "messages_manager_button") {
        OpenMailboxWindow(this);
    } else if (from == "stickers_button") {
        // The album is looked at over the map: closing it leaves the map where it was.
        if (CWindow* stickers = OpenStickersWindow(this)) stickers->AddCloseCallback(&CMapWindow::OnStickersClosed, this);
    } else if (from == "awards_button") {
        centre();
        OpenAwardsWindow(this);
    } else if (from == "tournament_button") {
        centre();
        // A missing profile is treated like a locked tournament and gets the simple window.
        if (profile && profile->IsTournamentUnlocked())
            ShowTournamentBegin();
        else
            OpenTournamentSimpleWindow(this, 1);
    } else {
        return 0;
    }
    return 1;
}

// Walks the table and gives each offer on show the next free place, so a hidden offer leaves no
// gap: if just the second and the fifth rows have time left, they take places 0 and 1.
void CMapWindow::UpdateOfferButtons() {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    CShopActions& offers = profile->GetShopActions();
    offers.RequestUpdate();
    // Row order matters twice: it decides who gets the earlier place, and which offer is first to
    // open by itself when several flags are raised.
    static const OfferButton kButtons[] = {
        {"action_noob_button", 0, -2, &CMapWindow::m_BeginnerAutoOpen},
        {"action_vip_button", 1, -2, &CMapWindow::m_VipAutoOpen},
        {"action_vip_button_logic", 2, 1, &CMapWindow::m_VipAutoOpen},
        {"action_noob_button_logic", 2, 0, &CMapWindow::m_BeginnerAutoOpen},
        {"discount_button", -1, -2, &CMapWindow::m_DiscountAutoOpen},
    };
    std::size_t shown = 0;
    for (const OfferButton& b : kButtons) {
        mwk::gui::CWidget* button = GetChildWidget(b.name);
        if (!button) continue;
        // Zero hides the button, a positive value is shown as a clock, and a negative one keeps
        // the button with a fixed text in place of the clock.
        const int left = offers.GetTimeLeft(b.action, b.widget);
        // An offer the dictionaries do not hold is none to show: its window would be empty.
        if (left == 0 || (b.action >= 0 && !CMapActionWindow::IsOnSale(b.action, b.widget))) {
            HideChildWidget(b.name);
            continue;
        }
        ShowChildWidget(b.name);
        game::SetChildText(button, "timer", left < 0 ? std::wstring(L"$673") : FormatClock(left, false));
        // Past the three saved places the last one is shared rather than read beyond the table.
        const auto& slot = m_OfferSlots[std::min(shown, m_OfferSlots.size() - 1)];
        // The place's x is added to the map's width, so it counts from the right edge: with a
        // width of 1000, an x of -120 puts the button at 880.
        button->SetPosXY(GetActualSize().width + slot.first, slot.second);
        ++shown;
        // An offer opens by itself only over a free map: in a window's place it would end
        // the level or close the window the player is using.
        if (this->*b.autoOpen && !HasChildWindow()) {
            // Lowered before the window opens, so a later update does not open the offer again
            // once the player has closed it.
            this->*b.autoOpen = false;
            // The discount row has no action number, so -1 selects its own window; the same -1
            // skips the on-sale test above.
            if (b.action == -1)
                OpenDiscountWindow(this);
            else
                OpenSpecialOfferWindow(this, b.action, b.widget);
        }
    }
}

// First link of the tournament chain: this window's close status leads to the roulette, the
// roulette's to the wait dialog, and the delayed action behind that to the level.
void CMapWindow::ShowTournamentBegin() {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    CTournamentSessionInfo& session = profile->GetTournamentSession();
    if (session.GetSessionData().is_new) session.MarkTournamentSeen();
    session.RequestSession();
    if (CWindow* begin = OpenTournamentBeginWindow(this))
        begin->AddCloseCallback(&CMapWindow::OnTournamentBeginClosed, this);
}

// The first argument is the map handed over with AddCloseCallback, not the window that closed.
// Status 0 goes on to the roulette, 2 shows the simple window, and other values end the chain.
void CMapWindow::OnTournamentBeginClosed(void* window, int status) {
    auto* map = static_cast<CMapWindow*>(window);
    if (!map) return;
    if (status == 0) {
        if (CWindow* roulette = OpenRouletteWindow(map))
            roulette->AddCloseCallback(&CMapWindow::OnTournamentRouletteClosed, map);
    } else if (status == 2) {
        if (CWindow* none = OpenTournamentSimpleWindow(map, 2))
            none->AddCloseHandler([map](int result) {
                // The handler keeps a bare pointer to the map, so the map has to outlive this
                // window.
                if (result == 1) OpenTournamentResultsWindow(map);
            });
    }
}

void CMapWindow::OnTournamentRouletteClosed(void* window, int status) {
    auto* map = static_cast<CMapWindow*>(window);
    if (!map || status != 0) return;
    if (CNetworkProfile* profile = CNetworkProfile::GetInstance()) profile->ResetLevelTimePurchases();
    // A filled m_WaitWindow means a start is already on its way. StartLevelDelayed tests the same
    // member, so a mission and a tournament level cannot both be pending.
    if (map->m_WaitWindow) return;
    map->m_WaitWindow = mwk::gui::CBaseWindowRef(CWaitDialog::Show(map));
    // The level is started from a queued action and not from this callback, with the wait dialog
    // already put up.
    auto* delay = new qe::actions::CDelayAction(1, mwk::core::CTimeSystem::Instance()->FindGroup("app"));
    map->m_Actions.Add(
        delay, [map](std::uintptr_t, const qe::actions::ActionHandle&) { map->StartTournamentLevel(); }, 1, true);
}

void CMapWindow::StartTournamentLevel() {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile || !m_WaitWindow) return;
    mwk::gui::CBaseWindowRef wait = m_WaitWindow;
    // The member is emptied before the dialog closes, so the map no longer counts a start as
    // pending, while the local reference still reaches the dialog.
    m_WaitWindow = mwk::gui::CBaseWindowRef();
    if (auto* dialog = dynamic_cast<CWindow*>(wait.Get())) {
        dialog->Close();
        CloseChildWindow();
    }
    const int level = profile->GetTournamentSession().GetSessionData().tournament_id;
    // 1000 takes the place of the mission number and marks a tournament level; OnLevelResult tests
    // for it to skip the steps that need a marker on the map.
    ShowChildWindow(mwk::gui::CBaseWindowRef(new CGameWindow(1000, level)));
}

// Opens at most one result window per call, and looks at the front entry of the history alone. The
// results are updated even when a window covers the map; just the showing waits.
void CMapWindow::CheckTournamentResults() {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    if (!profile) return;
    CTournamentSessionInfo& session = profile->GetTournamentSession();
    session.UpdateResults();
    const std::vector<TournamentResult>& history = session.GetResults();
    if (history.empty() || HasChildWindow()) return;
    const TournamentResult& entry = history.front();
    // The best result comes first and needs at least one position, the total needs exactly two.
    // With two positions and both results pending, this call opens window 1, and the total gets
    // its turn in a later call.
    if (session.IsBestResultPending() && !entry.positions.empty() && !entry.best_shown) {
        OpenTournamentEndWindow(this, 1);
        session.MarkBestShown();
    } else if (session.IsTotalResultPending() && entry.positions.size() == 2 && !entry.total_shown) {
        OpenTournamentEndWindow(this, 2);
        session.MarkTotalShown();
    }
}

void CMapWindow::OnStickersClosed(void* window, int) {
    auto* map = static_cast<CMapWindow*>(window);
    // The album closed by the map's own end shows nothing more.
    if (!map || map->IsDestroying()) return;
    // With the album idle the collection opens at once; otherwise the same step is handed to
    // WaitWhile together with the busy test.
    if (!IsStickerAlbumBusy()) {
        map->ShowRarestCollection();
        return;
    }
    map->WaitWhile([] { return IsStickerAlbumBusy(); }, [map] { map->ShowRarestCollection(); });
}

void CMapWindow::ShowRarestCollection() {
    const int rarest = GetRarestCollectionId();
    // Collection ids count from 1 and the window's index from 0, so id 5 opens index 4. An id of 0
    // or less falls back to the first collection.
    OpenCollectionsWindow(this, rarest > 0 ? rarest - 1 : 0);
    m_WaitFollowUp = nullptr;
}

// Status -3 is the one that leads to the shop; a house window closed with another status has no
// follow-up here.
void CMapWindow::OnHouseWindowClosed(void* window, int status) {
    if (auto* map = static_cast<CMapWindow*>(window); map && status == -3) OpenShopWindow(map, 3);
}

}  // namespace game
