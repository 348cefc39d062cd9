// The dialog over the level window right after the dark-in ("start_level_dialog"): the
// mission's stars, the level's goals and the boosters and service pets the level offers with
// the player's stock of each. A slot opens the pack dialog; "play" starts the level; "exit"
// and Escape leave it without a result. While a first-purchase tip is up, only its own slot
// acts. The counts follow the player's stock every frame. Main thread only.
//
//   CStartLevelDialog::Show(levelWindow);  // the level controller, after the dark-in
#pragma once

#include "src/game/live/tutorialtip.h"
#include "src/game/ui/gamewindow.h"

#include "engine/gui/widget.h"

#include <array>

namespace game {

class CLevelData;
class CLevelGoal;
class ILevelWindow;
struct MissionRecord;
struct MissionState;

class CStartLevelDialog : public CWindow {
public:
    static constexpr int kNoBooster = 6, kNoServicePet = 3;
    static constexpr const char* kBoosterTip = "buy_first_pack_bufs_step1";
    static constexpr const char* kServicePetTip = "buy_first_pack_service_pets_step1";

    struct Slot {
        int kind = 0;
        mwk::gui::CWidget* button = nullptr;  // not counted: a child of the dialog
        int count = 0;
        bool available = false;
    };

    // The dialog's goal cell ("start_end_level_dialog_cell").
    class CGoalCellStartLevel : public mwk::gui::CWidget {
    public:
        CGoalCellStartLevel() = default;
        ~CGoalCellStartLevel() override = default;
    };

    CStartLevelDialog();
    ~CStartLevelDialog() override;

    // Builds the dialog over the level window (its game window), shows, centres and fills it.
    // Without a game window or without the layout, play starts at once and null comes back.
    static CStartLevelDialog* Show(ILevelWindow* window);

    void Fill();
    // Null record or state: the stars stay as the layout has them.
    void ShowStars(const MissionRecord* mission, const MissionState* state);
    static CGoalCellStartLevel* CreateGoalCell(const CLevelGoal& goal);
    void SetupBoosterSlots();
    void SetupServicePetSlots();
    void UpdateBoosterSlot(int slot);
    void UpdateServicePetSlot(int slot);

    // The window's update; then, with no tip on screen, the counts follow the stock.
    void Update() override;
    // "pressed" only: the slots, "exit" and "play".
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // Also Escape: unless a tip is shown, the same as "exit".
    void Close() override;

    const std::array<Slot, 2>& GetBoosterSlots() const { return m_Boosters; }
    const std::array<Slot, 2>& GetServicePetSlots() const { return m_ServicePets; }
    const CTutorialTip::Handle& GetBoosterTip() const { return m_BoosterTip; }
    const CTutorialTip::Handle& GetServicePetTip() const { return m_ServicePetTip; }

private:
    // Boosters or service pets: the button and lock names, the kinds and the stock differ.
    void SetupSlots(bool boosters);
    void UpdateSlot(bool boosters, int slot);
    void Exit();
    void Play();

    CLevelData* m_LevelData;  // not owned
    std::array<Slot, 2> m_Boosters;
    std::array<Slot, 2> m_ServicePets;
    CTutorialTip::Handle m_BoosterTip;
    CTutorialTip::Handle m_ServicePetTip;
    bool m_Left = false;
};

}  // namespace game
