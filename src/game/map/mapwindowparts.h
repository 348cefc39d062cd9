// What the world map window asks of the map's other parts: the pinch zoom, the badges, the
// tournament record as the map reads it, and the windows the map opens by itself (daily bonus,
// notifications, purchase confirmations, tournament promo). Where a part is not in the game
// yet its entry does the least that keeps the map sound: nothing opens, and what would open
// every frame is settled at once. Main thread only.
#pragma once

#include "engine/gui/widget.h"

namespace mwk::gui {
class CClipWidget;
}

namespace game {

class CMapView;
class CMapWindow;
class CNetworkProfile;
struct NotificationInfo;

// Pinch zoom about the fingers' point, between the map's smallest and largest zoom.
class CMapZoomGesture {
public:
    explicit CMapZoomGesture(CMapView* view) : m_View(view) {}
    void Begin(mwk::gui::CPoint2i point, float scale);
    void Change(mwk::gui::CPoint2i point, float scale);
    void End(mwk::gui::CPoint2i point, float scale);
    bool IsActive() const { return m_Active; }

private:
    CMapView* m_View;
    float m_StartZoom = 1.0f;
    bool m_Active = false;
};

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

void CheckTournamentResults(CMapWindow* map);
void UpdateOfferButtons(CMapWindow* map);
// The quest giver opens a quest window for a pending (key, key2) entry; false when none opens.
bool OpenQuestEntry(CMapWindow* map, int key, int key2);
void ShowCongratulationWindow(CMapWindow* map, int quest);

// The level choice of a mission (players started with a user id above 1).
void OpenLevelSelect(CMapWindow* map, int mission);
// The level needs a building of a higher level than the player owns.
bool IsLevelLocked(int mission, int level);
void OpenLevelRequirements(CMapWindow* map, int mission, int level);
// The house window of a building kind (index -1: the kind's own choice), and the window of a
// house not yet unlocked.
void OpenHouseWindow(CMapWindow* map, int kind, int index);
void OpenHouseWillBeWindow(CMapWindow* map, int house);
void ShowTournamentBeginWindow(CMapWindow* map);

void ShowDailyBonusWindow(CMapWindow* map);
void ShowNotificationWindow(CMapWindow* map, NotificationInfo* notification);
void ShowTournamentPromo(CMapWindow* map);
// The purchase confirmation of shop entry `entry`; `offer` for a special offer's pack.
void ShowBuyComplete(CMapWindow* map, int entry, bool offer);

}  // namespace game
