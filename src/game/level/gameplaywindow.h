// The window one level is played in: the heads-up display over the field. It owns the level
// controller (built with the window, the mission and the level), draws the field below its
// widgets, forwards the frame update and the presses on the field to it, and holds the HUD:
// the top and bottom bars, the goal table, the two side panels (animal purchase on the
// right, boosters and service pets on the left), the effect clips, the level's tutorial tips
// and the debug cheats (only with the game description's "debug" set).
//
// Its owner window (ILevelOwner, found among the windows it is shown over) opens it as its
// child and hears back when it goes: the level result, a replay or the tournament window.
// An exit marks the window for removal; the owner's next update lets it go.
//
// Destruction releases, in order: the time pulse, the effect actions, the panels and their
// slides, the slots and buttons, the tutorial tips (last made first), the level controller,
// the window's own actions, then the window base (which runs the close callbacks).
//
// Main thread only: everything runs inside the engine's frame.
//
//   game::CWindowRef level(new game::CGameWindow(1, 1));
//   owner->ShowChildWindow(level);  // OnShow activates the level
#pragma once

#include "src/game/base/screenmode.h"
#include "src/game/level/levelview.h"
#include "src/game/level/levelwindow.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/ui/gamewindow.h"
#include "src/game/ui/spanninglayers.h"

#include "qe/action.h"

#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace game {

class CTweenPulse;
class ILevelOwner;

class CGameWindow : public CWindow, public ILevelWindow {
public:
    static constexpr int kTips = 20;
    static constexpr int kAnimalKinds = 4;  // 0 chicken, 1 pig, 2 cow, 3 bee
    static constexpr int kNoBooster = 6, kNoServicePet = 3;
    static constexpr std::uint32_t kSlideMs = 200;
    static constexpr int kGoalReminderSeconds = 30;
    static constexpr int kGoalReminderHoldMs = 3000;

    struct AnimalButton {
        mwk::gui::CWidget* button = nullptr;  // not counted; null until bound
        int price = 0;                        // level money
    };
    struct BoosterSlot {
        int kind = kNoBooster;
        mwk::gui::CWidget* button = nullptr;  // not counted
        int count = 0;                        // the player's stock of the kind
        bool running = false;                 // used; cleared once its booster flag is found clear
        bool available = false;               // false: a locked slot
    };
    struct ServicePetSlot {
        int kind = kNoServicePet;
        mwk::gui::CWidget* button = nullptr;  // not counted
        int count = 0;
        bool available = false;
    };
    // The "damped_timer" effect: seconds and scale factors.
    struct PulseValues {
        float delay = 0.0f, time = 0.0f, scaleLow = 0.0f, scaleHigh = 0.0f;
    };

    // Builds the HUD ("main_game_window") and the level controller of (mission, level), and
    // shows the level's time limit.
    CGameWindow(int mission, int level);
    ~CGameWindow() override;

    // The window: the layout, the design size, the HUD hidden until ShowHud, the panels off
    // screen, the cheats hidden and disabled unless debug is set.
    void Init() override;
    // A new screen shape during play: the window, its bars and the field take the new design
    // size; the edge-anchored widgets and a shut animals panel follow the edges.
    void Relayout() override;
    // The window base's showing, then the level becomes current and starts.
    void OnShow() override;
    // The field, then the widgets.
    void Render(mwk::graphics::CRenderer& renderer) override;
    // In this order: the controller, the window base, the own actions, the clock pulse, the
    // animal buttons, the slot buttons, the tutorial tips, the goal reminder.
    void Update() override;
    // The pause menu over the paused level; nothing while a tip is shown or already paused.
    // The window itself does not close.
    void Close() override;
    // "pressed" only, and nothing once the level has ended.
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Button 0 in pass 0 is a press on the field (the next tap is then swallowed once).
    bool OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnDoubleClick(mwk::gui::CPoint2i p, std::uint32_t modifiers, int pass) override;
    bool OnTap(mwk::gui::CPoint2i p, int pass) override;
    bool ShowsWaitDialog() override { return false; }
    bool ShowsErrorDialog() override { return false; }
    // A press while a tutorial tip is shown: true when the tip took it (the press it asks for,
    // or one its HUD tip holds); false lets it do what its control says.
    virtual bool OnTutorialButtonPressed(mwk::gui::CBaseWidget* sender);

    // (x, y) in window coordinates; true when the press was taken (by a panel or the field).
    bool HandleFieldPress(int x, int y);
    void OpenAnimalsPanel();
    void CloseAnimalsPanel();
    void OpenBoostersPanel();
    void CloseBoostersPanel();
    void ToggleAnimalsPanel(bool keepClosed);
    void ToggleBoostersPanel(bool keepClosed);

    // Gives the level up as lost (the pause menu's "exit").
    void QuitLevel();
    // Each marks the window for removal and tells the owner (with none the window only closes).
    void ExitToMap(int mission, int level);
    void ExitToTournament();
    void RestartLevel();

    // ILevelWindow: the HUD that the level controller drives.
    CWindow* GetWindow() override { return this; }
    void PlayGameMusic() override;
    // Binds the four animal buttons and writes their prices (a negative price counts as 0);
    // nothing without a profile or a running level.
    void SetupAnimalPrices() override;
    // The bottom and top bars; unless at once they slide in, and the bottom bar's arrival
    // begins play.
    void ShowHud(bool atOnce) override;
    // Disables the HUD buttons until every starting object has appeared.
    void UpdateButtonsLock() override;
    void RefreshSlotCounts() override;
    void SetTimeLeft(int seconds) override;
    void SetScore(int score) override;
    // The money counter counts towards the new value.
    void SetBalance(int money) override;
    void RefreshAims() override;
    void RebuildAimTable(bool tournament) override;
    // The "not_money" tip right of the money counter; that point.
    mwk::misc::CPoint2f ShowNotMoneyTip() override;
    bool IsTipShown() const override;
    void ShowLevelLost(bool tournament) override;
    void OnLevelCompleted() override;

    // The parts of the frame update after the window base and the own actions, in their order.
    virtual void UpdateTimePulse();
    virtual void UpdateAnimalButtons();
    // Whether a press on the animal button of `kind` can buy now as far as the tutorial goes:
    // always without a tip, else only the animal the shown tip asks for.
    bool TipLetsBuyAnimal(int kind) const;
    virtual void UpdateSlotButtons();
    virtual void UpdateTutorialTips();
    virtual void UpdateGoalReminder();

    // The booster and service-pet slots (set up by Init; refreshed as play starts).
    void SetupBoosterSlots();
    void SetupServicePetSlots();
    // The helpers panel as wide as what it shows (a slot's back stands out past the slots'
    // spacing) and, closed, its whole width off the screen's left edge.
    void FitBoostersPanel();
    // With none in stock, the slot offers its packs instead (OfferPacks).
    void UseBooster(int slot);
    void UseServicePet(int slot);
    // The pack dialog of the booster (pack kind 0) or service pet (1) over the paused level;
    // the slots' counts follow what it bought once it closes.
    void OfferPacks(int packKind, int item);
    // The slot button's "count" label: string 958 with the count, "$220" when locked.
    void UpdateBoosterCount(int slot);
    void UpdateServicePetCount(int slot);
    // The item's picture flies from `start` (window coordinates) to the window's centre over
    // the paused level; `done` runs when the clip is over (the booster's before the clip
    // is hidden, the service pet's before "pet_ef" is hidden), then the level resumes.
    void PlayBoosterEffect(int kind, mwk::misc::CPoint2f start, std::function<void()> done);
    void PlayServicePetEffect(int kind, mwk::misc::CPoint2f start, std::function<void()> done);
    bool IsEffectPlaying() const { return m_BoosterEffect || m_ServicePetEffect; }
    // The well's money display.
    void ShowWellMoney(bool shown);
    void SetWellMoney(int number);
    // The clock's pulse anew, from the "damped_timer" effect (all 0 without it).
    void StartTimePulse();
    // The quest item's clip flies over the window; when it ends the level ends as won.
    void PlayQuestItemEffect();
    bool IsTimePulsing() const { return static_cast<bool>(m_TimePulse); }
    const PulseValues* GetTimePulseValues() const { return m_TimePulseValues.get(); }
    // A reached tournament goal renewed from its goal cell; false when it is still open.
    bool RenewTournamentAim(mwk::gui::CBaseWidget* cell);

    CLevelView& GetLevelView() { return m_View; }
    int GetMission() const { return m_Mission; }
    int GetLevelNumber() const { return m_LevelNumber; }
    bool IsAnimalsPanelOpen() const { return m_AnimalsPanelOpen; }
    bool IsBoostersPanelOpen() const { return m_BoostersPanelOpen; }
    bool IsTapSwallowed() const { return m_SwallowTap; }
    mwk::gui::CWidget* GetAnimalsPanel() const { return m_AnimalsPanel.Get(); }
    mwk::gui::CWidget* GetBoostersPanel() const { return m_BoostersPanel.Get(); }
    mwk::gui::CWidget* GetAimTable() const { return m_AimTable; }
    const std::vector<AnimalButton>& GetAnimalButtons() const { return m_AnimalButtons; }
    const std::vector<BoosterSlot>& GetBoosterSlots() const { return m_BoosterSlots; }
    const std::vector<ServicePetSlot>& GetServicePetSlots() const { return m_ServicePetSlots; }
    const CTutorialTip::Handle& GetTip(int i) const { return m_Tips[static_cast<std::size_t>(i)]; }
    const qe::actions::ActionHandle& GetAnimalsPanelAction() const { return m_AnimalsPanelAction; }
    const qe::actions::ActionHandle& GetBoostersPanelAction() const { return m_BoostersPanelAction; }

    // The step names of the level window's tips, in their order.
    static const std::array<const char*, kTips>& TipNames();
    // The window's size: the design size of the current screen mode. The application's
    // renderer follows the resolution switcher; without one, the base mode's design size.
    static ScreenSize GetDesignSize();

private:
    // What an effect clip's end needs; owned by the window, so a window destroyed during the
    // clip takes it along (its action list goes with it and no completion runs).
    struct EffectRecord {
        CGameWindow* window = nullptr;
        std::function<void()> callback;
    };
    static void FinishBoosterEffect(std::uintptr_t record, const qe::actions::ActionHandle& action);
    static void FinishServicePetEffect(std::uintptr_t record, const qe::actions::ActionHandle& action);
    // Shows the clip widget with the picture flying from `start` to the centre, and holds a
    // delay of its length in `held`; false without the widget.
    bool StartEffectClip(const char* widget, const mwk::core::CFixedString88& picture, mwk::misc::CPoint2f start,
                         qe::actions::ActionHandle& held, std::unique_ptr<EffectRecord>& record,
                         std::function<void()> done, qe::actions::CAction::Callback finish);

    // The owner among the windows this one is shown over; null when none is a level owner.
    ILevelOwner* FindOwner() const;
    void BuyAnimal(int kind);
    // The level window's tips that keep presses off the field while shown.
    bool IsHudTipShown() const;
    bool TestCheats(mwk::gui::CPoint2i p);
    // A press (pass 0) inside an open side panel: the parts of the window over the panel are
    // asked first, then the panel; what lies under it (the buildings' upgrade buttons on the
    // field) never gets it. True when the press was inside an open panel.
    bool PressOnOpenPanel(mwk::gui::CPoint2i p,
                          const std::function<bool(mwk::gui::CWidget&, mwk::gui::CPoint2i)>& press);
    // "pressed" by the window's own buttons; false for any other sender.
    bool HandleHudButton(mwk::gui::CBaseWidget* sender);
    // A slide of 200 ms on the level controller's action client; replaces `held`.
    void SlidePanel(mwk::gui::CWidget* panel, float fromX, float toX, qe::actions::ActionHandle& held);
    float Width() const { return GetActualSize().width; }
    // Gives each layer laid out across the whole window its parent's width (and height).
    void FitSpanningLayers();

    int m_Mission, m_LevelNumber;
    // Members go in reverse order: the level controller after the slots and panels, the own
    // actions after the level controller.
    qe::actions::CActionList m_Actions;
    CLevelView m_View;
    std::vector<CTutorialTip::Handle> m_Tips;
    std::vector<AnimalButton> m_AnimalButtons;
    std::vector<BoosterSlot> m_BoosterSlots;
    std::vector<mwk::gui::CWidget*> m_BoosterBackgrounds;
    std::vector<ServicePetSlot> m_ServicePetSlots;
    std::vector<mwk::gui::CWidget*> m_ServicePetBackgrounds;
    bool m_AnimalsPanelOpen = false;
    bool m_BoostersPanelOpen = false;
    qe::actions::ActionHandle m_AnimalsPanelAction;
    qe::actions::ActionHandle m_BoostersPanelAction;
    mwk::gui::CWidgetRef m_AnimalsPanel;
    mwk::gui::CWidgetRef m_BoostersPanel;
    CSpanningLayers m_SpanningLayers;
    mwk::gui::CWidget* m_AimTable = nullptr;  // not counted: a child of the window
    qe::actions::ActionHandle m_BoosterEffect;
    qe::actions::ActionHandle m_ServicePetEffect;
    std::unique_ptr<EffectRecord> m_BoosterRecord;
    std::unique_ptr<EffectRecord> m_ServicePetRecord;
    std::unique_ptr<CTweenPulse> m_TimePulse;
    std::unique_ptr<PulseValues> m_TimePulseValues;
    int m_BoosterSlotCount = 0;
    int m_ServicePetSlotCount = 0;
    bool m_SwallowTap = false;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);  // for handlers that may outlive us
};

}  // namespace game
