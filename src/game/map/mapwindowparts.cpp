/*
 * Answers the map window's questions and opens its windows by forwarding to the class that owns
 * each one, so the map window depends on plain functions instead of on all these classes.
 * Tournament state is read from the network profile's session, sticker state from the album, and
 * the rest creates or shows a window over the map. Nothing is stored here: each call reads its
 * source afresh. A missing object turns into a neutral answer such as false, 0 or null, or into no
 * action.
 */
#include "src/game/map/mapwindowparts.h"

#include "engine/core/log.h"
#include "engine/graphics/texture.h"
#include "engine/gui/clipwidget.h"
#include "engine/gui/imagewidget.h"
#include "engine/res/imagedesc.h"
#include "src/game/base/helpers.h"
#include "src/game/live/notificationmanager.h"
#include "src/game/live/questsconfig.h"
#include "src/game/live/roulettewindow.h"
#include "src/game/live/tournamentbegin.h"
#include "src/game/live/tournamentwindows.h"
#include "src/game/live/stickersalbum.h"
#include "src/game/live/stickerwindows.h"
#include "src/game/map/mapactionwindow.h"
#include "src/game/map/mapawardwindow.h"
#include "src/game/map/mapbonuswindows.h"
#include "src/game/map/mapmailbox.h"
#include "src/game/map/maphousewindow.h"
#include "src/game/map/maphousewindows.h"
#include "src/game/map/mapmessagewindows.h"
#include "src/game/map/mapview.h"
#include "src/game/map/mapwindow.h"
#include "src/game/map/questwindows.h"
#include "src/game/server/networkprofile.h"
#include "src/game/server/tournamentsession.h"
#include "src/game/ui/buycompletedialog.h"

namespace game {

TournamentView ReadTournament(CNetworkProfile& profile) {
    const CTournamentSessionInfo& session = profile.GetTournamentSession();
    // Without a tournament the view goes out with its defaults: not running, 0 seconds left, no
    // pending report. The other session fields are then not read.
    TournamentView view;
    view.hasTournament = session.HasTournament();
    if (!view.hasTournament) return view;
    view.running = session.IsRunning();
    view.timeLeft = session.GetTimeLeft();
    view.pendingReport = session.GetSessionData().is_new != 0;
    return view;
}

bool IsTournamentPromoSeen(CNetworkProfile& profile) {
    return profile.GetTournamentSession().GetDescription().promo_seen != 0;
}

bool IsTournamentArrowWanted(CNetworkProfile& profile) {
    return profile.GetTournamentSession().GetDescription().button_hint != 0;
}

bool StickersHaveNews() {
    const CStickersAlbum* album = CStickersAlbum::GetExisting();
    // A null album counts as having no news.
    return album && album->HasNewStickers();
}

void LoadMapSingletons() {
    // The returned instances are dropped: the calls are made for their effect alone. The quest
    // windows and conversations ask for these same two instances.
    CQuestsConfig::GetInstance();
    CQuestDialogs::GetInstance();
}

void RewindClip(mwk::gui::CClipWidget* clip) {
    if (clip) clip->GetClip().Rewind();
}

void StartBadgeAtRandomFrame(mwk::gui::CWidget* badge) {
    auto* image = dynamic_cast<mwk::gui::CImageWidget*>(badge);
    // Each lookup passes null on to the next, so a badge that is no image, has no texture or has
    // no animation ends at the one test below.
    const mwk::graphics::CTexture* texture = image ? image->GetImage().GetTexture() : nullptr;
    const mwk::res::CAnimImageAssetDescV2* anim = texture ? texture->GetAnimDesc() : nullptr;
    // With fewer than two frames there is nothing to choose, and a count of 0 would make the upper
    // bound below -1.
    if (!anim || anim->sequence.count < 2) return;
    // Frames count from 0: a sequence of 8 frames gives the bounds 0 and 7.
    image->GetImage().SetFrame(static_cast<std::uint32_t>(RandomInRange(0, anim->sequence.count - 1)));
}

void UpdateQuestsPanel(mwk::gui::CWidget* panel) {
    // The cast gives null for a null panel and for a widget of another type, and both are left
    // alone.
    if (auto* quests = dynamic_cast<QuestsPanelWidget*>(panel)) quests->UpdateQuests();
}

// A pending entry is a level the player finished: (mission, level).
bool OpenQuestEntry(CMapWindow* map, int key, int key2) { return FindQuestToShow(map, key, key2); }

void ShowCongratulationWindow(CMapWindow* map, int quest) { CMapCongratulationWindow::Show(map, quest); }

void OpenHouseWindow(CMapWindow* map, int kind, int index) {
    // The close callback is added only when a window did open; the map goes along as its argument,
    // so the map must still exist when the house window closes.
    if (CMapHouseWindow* house = CMapHouseWindow::Open(map, kind, index))
        house->AddCloseCallback(&CMapWindow::OnHouseWindowClosed, map);
}

void OpenHouseWillBeWindow(CMapWindow* map, int house) { CMapHouseWillBeWindow::Show(map, house); }

void ShowDailyBonusWindow(CMapWindow* map) { CMapDailyBonusWindow::Show(map); }

void ShowNotificationWindow(CMapWindow* map, NotificationInfo* notification) {
    CMapNotificationWindow::Show(map, notification);
}

CWindow* OpenSpecialOfferWindow(CMapWindow* map, int action, int widget) {
    return CMapActionWindow::Show(map, action, widget);
}
CWindow* OpenDiscountWindow(CMapWindow* map) { return CMapDiscountWindow::Show(map); }
CWindow* OpenMailboxWindow(CMapWindow* map) { return CMapMessagesManagerWindow::Show(map); }
CWindow* OpenStickersWindow(CMapWindow* map) { return CStickersWindow::Show(map); }
CWindow* OpenCollectionsWindow(CMapWindow* map, int page) { return CCollectionsWindow::Show(map, page); }
CWindow* OpenAwardsWindow(CMapWindow* map) { return CMapAwardWindow::Show(map); }
CWindow* OpenTournamentBeginWindow(CMapWindow* map) { return CTournamentBeginWindow::Create(map); }
CWindow* OpenRouletteWindow(CMapWindow* map) { return CRouletteWindow::Show(map); }
CWindow* OpenTournamentSimpleWindow(CMapWindow* map, int kind) { return CTournamentSimpleWindow::Show(map, kind); }
CWindow* OpenTournamentResultsWindow(CMapWindow* map) { return CTournamentResultsWindow::Show(map); }
CWindow* OpenTournamentEndWindow(CMapWindow* map, int kind) {
    CNetworkProfile* profile = CNetworkProfile::GetInstance();
    // The results are tested first because taking the front of an empty container is undefined.
    // The caller sees null, the same as when no window opened.
    if (!profile || profile->GetTournamentSession().GetResults().empty()) return nullptr;
    return CTournamentEndWindow::Show(map, kind, profile->GetTournamentSession().GetResults().front());
}
bool IsStickerAlbumBusy() {
    const CStickersAlbum* album = CStickersAlbum::GetExisting();
    return album && album->IsFriendsRequestPending();
}
int GetRarestCollectionId() {
    const CStickersAlbum* album = CStickersAlbum::GetExisting();
    // 0 stands for no album here, so a caller should not take it for a collection without
    // checking.
    return album ? album->GetRarestCollectionId() : 0;
}

void ShowBuyComplete(CMapWindow* map, int entry, bool offer) { CBuyCompleteDialog::Show(map, entry, offer); }

}  // namespace game
