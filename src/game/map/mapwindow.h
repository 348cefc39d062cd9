// The world map window ("bigmap_window"): the root window of the meta game. It draws the map
// scene under its widgets, turns drags, flicks, pinches and taps into scrolling, zooming and
// taps on map objects, and keeps the map screen's bookkeeping current once a frame: lives,
// badges, the tournament button, the mailbox count, notifications, the daily bonus, content
// download and update prompts and purchase confirmations. A new player never sees the map:
// level 1 starts right after construction. Levels run as its child window.
//
// Main thread only.
#pragma once

#include "qe/actions.h"
#include "src/game/level/levelowner.h"
#include "src/game/level/levelpackageloader.h"
#include "src/game/ui/gamewindow.h"

#include <array>
#include <functional>
#include <memory>

namespace game {

class CMapView;
class CMapZoomGesture;
class CTutorialTip;
class CDownloadContentDialog;
class CUpdateDialog;
struct NotificationInfo;

// The map's shared package list: true replaces it with a new one and loads the map packs into
// it, in their fixed order; false releases it.
void LoadMapPackages(bool load);
const ILevelPackageLoader::PackageList& GetMapPackages();
// The map packs, in load order.
const std::array<const char*, 10>& MapPackageNames();

class CMapWindow : public CWindow, public ILevelOwner {
public:
    using Callable = std::function<void()>;

    CMapWindow();
    ~CMapWindow() override;

    // The running map window, null when none.
    static CMapWindow* GetCurrent();

    void Init() override;
    void Render(mwk::graphics::CRenderer& renderer) override;
    void Update() override;
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    bool OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnMouseUp(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnTap(mwk::gui::CPoint2i p, int pass) override;
    bool OnDrag(mwk::gui::CPoint2i p, float speed, int phase, int pass) override;
    // The pinch: point, scale, recogniser, phase 1 begin, 2 change, 3 end.
    bool OnGestureD(mwk::gui::CPoint2i p, float value, void* recogniser, int phase, int pass) override;
    void OnShow() override;
    void Relayout() override;
    // The map stays: the options dialog opens, and the map centres once it is gone.
    void Close() override;
    bool ShowsFaderWithoutFade() override { return static_cast<bool>(m_WaitWindow); }

    // Opens the map scene again (after a level) when none is shown.
    void EnsureSceneOpen();
    // Runs `callable` once, `delayMs` later on the window's timer group.
    void RunDelayed(int delayMs, Callable callable);
    void CenterOnMission(int mission);
    mwk::gui::CWidget* GetQuestPanel() const { return m_QuestPanel.Get(); }
    void UpdateQuestPanel();
    void ShowArrowAt(float x, float y);
    // The bottom edge of the bar along the top of the screen (the counters with their add
    // buttons, and the options button), in window coordinates; 0 without them.
    float GetTopBarBottom() const;
    // The part of the screen clear of the map's counters and buttons, with room above for the
    // arrow that points down at a place: where a tip's place must lie to be seen and tapped.
    mwk::misc::CRectF GetFreeArea() const;
    // Scrolls the map the least so that the map's screen point lies in the free area, and
    // answers where it lies now (a person cannot drag the map while a tip holds it).
    mwk::misc::CPoint2f BringIntoView(const mwk::misc::CPoint2f& point);
    void HideArrow();
    bool IsArrowShown() const;
    void ShowOptionsDialog();

    // The map's taps, and the level launch and result.
    virtual void OnMissionTap(int mission);
    virtual void OnHouseTap(int house);
    // The last mission and house the map handed over (0: none yet).
    int GetLastMissionTap() const { return m_LastMissionTap; }
    int GetLastHouseTap() const { return m_LastHouseTap; }
    // Nothing is open over the map: the window is the innermost of the application's chain.
    bool IsOnTop() const;
    // Tutorial and quest guards of a tap on a mission.
    bool CanOpenMission(int mission);
    // The map's pointing tips (overlays over the map) show the way but do not hold the player:
    // a shown one is hidden, undone, and comes back on the next idle frame. False while a tip
    // window is up (it takes the player's taps itself).
    bool LetGoOfMapTip();
    // Behind a wait dialog, one frame later.
    void StartLevelDelayed(int mission, int level);
    void StartFirstLevel();
    // The level window owner's calls.
    void StartLevel(int mission, int level) override;
    void OnLevelResult(int mission, int level) override;
    void ShowTournamentBegin() override;

    // The guided first steps on the map, each idle frame.
    void UpdateTutorial();
    // Points at the first mission below the highest open one that lacks a star.
    void ShowStarsTip();
    // Finished quests are congratulated and completed once the quest list changed.
    void CheckQuestCompletion();
    // True while a quest check holds the map (a quest window opened).
    bool CheckQuestProgress();
    bool OpenPendingQuestEntry();

    // The map's buttons and special offers, and the tournament entry.
    void UpdateOfferButtons();
    void CheckTournamentResults();
    void StartTournamentLevel();
    void ShowRarestCollection();
    static void OnTournamentBeginClosed(void* window, int status);
    static void OnTournamentRouletteClosed(void* window, int status);
    static void OnStickersClosed(void* window, int status);
    static void OnHouseWindowClosed(void* window, int status);

    // Holds a wait dialog over the map until `poll` answers false, then runs `followUp`.
    void WaitWhile(std::function<bool()> poll, Callable followUp);

    CMapView* GetMapView() const { return m_MapView.get(); }
    qe::actions::CActionList& GetActionList() { return m_Actions; }
    bool IsDragging() const { return m_Dragging; }
    float GetFlickSpeed() const { return m_FlickSpeed; }
    bool IsPressOnWidget() const { return m_PressOnWidget; }
    bool IsCenterPending() const { return m_CenterPending; }
    CDownloadContentDialog* GetContentDialog() const { return m_ContentDialog; }
    CUpdateDialog* GetUpdateDialog() const { return m_UpdateDialog; }
    bool IsLivesFullShown() const { return m_LivesFullShown; }

    // Close callbacks of the dialogs it opens; the context is the window.
    static void OnContentDialogClosed(void* window, int result);
    static void OnUpdateDialogClosed(void* window, int result);

private:
    bool HasChildWindow() const;
    bool IsNewPlayer() const;
    // A level window is open over the map: its scene stays closed meanwhile.
    bool IsLevelRunning() const;
    bool IsTipShown() const;
    bool IsIdle() const;
    void UpdateLives();
    void UpdateBadge(const char* button, bool shown);
    void UpdateTournament();
    void UpdateMailbox();
    void UpdateDownloads();
    void UpdatePurchaseResult();
    void CheckWaitDialog();
    void ScrollBy(float dx, float dy);

    qe::actions::CActionList m_Actions;
    std::unique_ptr<CMapView> m_MapView;
    mwk::gui::CPoint2i m_DragLast{0, 0};
    bool m_Dragging = false;
    bool m_DragStarted = false;
    bool m_CenterPending = false;
    bool m_FirstFrameDrawn = false;  // logged once, for the start-up timing
    mwk::gui::CPoint2i m_FlickSample{0, 0};
    float m_FlickDirX = 0.0f, m_FlickDirY = 0.0f;
    float m_FlickSpeed = 0.0f;
    int m_LastFrameTime = 0;
    int m_FlickSampleTime = 0;
    mwk::gui::CWidgetRef m_QuestPanel;
    std::array<mwk::misc::CRefHandle<CTutorialTip>, 10> m_Tips;
    CDownloadContentDialog* m_ContentDialog = nullptr;  // our child window while open
    CUpdateDialog* m_UpdateDialog = nullptr;            // set once, never cleared
    bool m_UpdateShown = false;
    bool m_WiFiPending = true;
    bool m_DiscountAutoOpen = true;
    bool m_BeginnerAutoOpen = true;
    bool m_VipAutoOpen = true;
    bool m_TournamentAutoOpen = true;
    bool m_TournamentArrow = true;
    bool m_TournamentRunning = false;
    int m_TournamentTimeLeft = 0;
    bool m_TournamentReport = false;
    bool m_LivesFullShown = false;
    int m_DailyBonusShownDay = 0;
    std::array<std::pair<float, float>, 3> m_OfferSlots{};
    std::unique_ptr<CMapZoomGesture> m_ZoomGesture;
    bool m_PressOnWidget = true;
    mwk::gui::CBaseWindowRef m_WaitWindow;  // the wait dialog we hold, if any
    std::function<bool()> m_WaitPoll;
    Callable m_WaitFollowUp;
    int m_PendingMission = -1, m_PendingLevel = -1;
    bool m_ArrowByRequest = false;
    bool m_ArrowShown = false;
    int m_LastMissionTap = 0;
    int m_LastHouseTap = 0;
};

}  // namespace game
