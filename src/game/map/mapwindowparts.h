// What the world map window asks of the map's other parts: the pinch zoom, the badges, the
// tournament record as the map reads it, and the windows the map opens by itself (daily bonus,
// notifications, purchase confirmations, tournament promo). Where a part is not in the game
// yet its entry does the least that keeps the map sound: nothing opens, and what would open
// every frame is settled at once. Main thread only.
#pragma once

#include "engine/gui/widget.h"

#include <functional>

namespace mwk::gui {
class CClipWidget;
}

namespace game {

class CMapView;
class CMapWindow;
class CNetworkProfile;
class CWindow;
struct NotificationInfo;

// The tournament as the map window reads it.
struct TournamentView {
    bool hasTournament = false;
    bool running = false;
    int timeLeft = 0;  // seconds
    bool pendingReport = false;
};
TournamentView ReadTournament(CNetworkProfile& profile);
// The player has seen the tournament promo.
bool IsTournamentPromoSeen(CNetworkProfile& profile);
// The promo was reported: the map points its arrow at the tournament button once.
bool IsTournamentArrowWanted(CNetworkProfile& profile);
bool StickersHaveNews();

// The dialog configuration, the quest list and the roulette amenities, loaded once.
void LoadMapSingletons();
// Stops the clip on its first pose.
void RewindClip(mwk::gui::CClipWidget* clip);
// A badge's image animation starts at a random frame when it comes into view.
void StartBadgeAtRandomFrame(mwk::gui::CWidget* badge);
void UpdateQuestsPanel(mwk::gui::CWidget* panel);

// The quest giver opens a quest window for a pending (key, key2) entry; false when none opens.
bool OpenQuestEntry(CMapWindow* map, int key, int key2);
void ShowCongratulationWindow(CMapWindow* map, int quest);

// The house window of a building kind (index -1: the kind's own choice), and the window of a
// house not yet unlocked.
void OpenHouseWindow(CMapWindow* map, int kind, int index);
void OpenHouseWillBeWindow(CMapWindow* map, int house);
// The windows behind the map's buttons. Each returns the window it opened (null: none), so
// the map can hear when it closes.
CWindow* OpenSpecialOfferWindow(CMapWindow* map, int action, int widget);
CWindow* OpenDiscountWindow(CMapWindow* map);
CWindow* OpenMailboxWindow(CMapWindow* map);
CWindow* OpenStickersWindow(CMapWindow* map);
CWindow* OpenCollectionsWindow(CMapWindow* map, int index);
CWindow* OpenAwardsWindow(CMapWindow* map);
// The tournament chain: begin (close status 0 roulette, 2 none), roulette (0: play), the
// simple window of a kind (0 promo, 1 locked, 2 none), results and the end screens.
CWindow* OpenTournamentBeginWindow(CMapWindow* map);
CWindow* OpenRouletteWindow(CMapWindow* map);
CWindow* OpenTournamentSimpleWindow(CMapWindow* map, int kind);
CWindow* OpenTournamentResultsWindow(CMapWindow* map);
// The end screen of the newest finished tournament (kind 1 best, 2 total); null when its data
// cannot be prepared.
CWindow* OpenTournamentEndWindow(CMapWindow* map, int kind);
// The sticker album is waiting for the server.
bool IsStickerAlbumBusy();
int GetRarestCollectionId();

void ShowDailyBonusWindow(CMapWindow* map);
void ShowNotificationWindow(CMapWindow* map, NotificationInfo* notification);
// The purchase confirmation of shop entry `entry`; `offer` for a special offer's pack.
void ShowBuyComplete(CMapWindow* map, int entry, bool offer);

}  // namespace game
