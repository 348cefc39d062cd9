// The tournament roulette ("roulette_window"): three reels ("roll_1".."roll_3") that each land
// on one amenity, stored in the profile's roulette slots. The first spin is free while a slot
// is empty; afterwards the player may re-spin all reels for real ("return_button", confirmed
// in "yes_no_roulette"), upgrade a landed amenity, or play. The window's result is 0 after
// "play_button" (the session is started: the opener starts the tournament level), else 1.
//
// A reel ("roll_widget") is a column of items ("roll_item") moving up: it decelerates from its
// start speed to a creep speed and stops with its target item at its top edge. Items that
// leave the top go to the bottom again. Motion follows the application clock, at most 50
// moves a second. Main thread only.
#pragma once

#include "src/game/ui/gamewidget.h"
#include "src/game/ui/gamewindow.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mwk::core {
class CSettingsGroup;
}  // namespace mwk::core

namespace game {

class CRouletteWindow;

struct RouletteRollParams {
    int velocity_min_bound = 0;
    int velocity_max_bound = 0;
    int screw = 0;      // the creep speed
    int decrement = 0;  // deceleration per second
    int count = 0;      // items placed ahead of the rest of the reel
};

// The "roll" children with ids "roll1", "roll2", ... in order; a missing one is skipped.
std::vector<RouletteRollParams> ReadRouletteRollParams(const mwk::core::CSettingsGroup& params);
// From "config"/"roulette_roll_params" of the game description; empty without one.
std::vector<RouletteRollParams> ReadRouletteRollParams();

// "amenity_icon" below the widget shows the picture of the amenity of id buff type + 1, or
// the empty image when the table has none.
void SetAmenityIcon(mwk::gui::CBaseWidget* widget, int buffType);

class CRouletteRollItemWidget : public CWidget {
public:
    CRouletteRollItemWidget() = default;
    ~CRouletteRollItemWidget() override;
    void SetItem(int buffType, int level);
    int GetBuffType() const { return m_BuffType; }
    int GetLevel() const { return m_Level; }
    void SetLevel(int level) { m_Level = level; }

private:
    int m_BuffType = -1;
    int m_Level = 0;
};

class CRouletteRollWidgetBase : public CWidget {
public:
    CRouletteRollWidgetBase() = default;
    void Load(const mwk::core::CSettingsGroupPtr& element, const mwk::core::CSettingsGroupPtr& templates) override;
    // Children are drawn clipped to the reel's rectangle.
    // Motion, after the items' own updates.
    void Update() override;

    void SetIndex(int index) { m_Index = index; }
    int GetIndex() const { return m_Index; }
    // Drops every item; `count` is the number of items the reel will hold.
    void Reset(int count);
    void AddItem(const mwk::misc::CRefHandle<CRouletteRollItemWidget>& item);
    void RemoveItem(CRouletteRollItemWidget* item);
    void Start(float speed, int deceleration, float creepSpeed, int targetBuffType, CRouletteWindow* window);
    bool IsMoving() const { return m_Speed != 0.0f; }
    float GetSpeed() const { return m_Speed; }
    int GetTarget() const { return m_Target; }
    CRouletteRollItemWidget* GetHead() const;
    const std::vector<mwk::misc::CRefHandle<CRouletteRollItemWidget>>& GetItems() const { return m_Items; }

private:
    bool AtCreepSpeed() const;
    void MoveAll(float dy);
    void Recycle();

    float m_Direction = -1.0f;
    float m_Speed = 0.0f;
    float m_CreepSpeed = 0.0f;
    int m_Target = -1;
    int m_Deceleration = 0;
    CRouletteWindow* m_Window = nullptr;
    std::vector<mwk::misc::CRefHandle<CRouletteRollItemWidget>> m_Items;
    int m_LinesLimit = 0;
    int m_ItemsPerLine = 1;
    int m_MinItems = 1;
    std::int32_t m_LastMove = 0;
    int m_Index = 0;
};

class CReturnYesNoDialog;

class CRouletteWindow : public CWindow {
public:
    static constexpr int kReels = 3;

    CRouletteWindow();
    ~CRouletteWindow() override;
    // Built, centred over the parent and shown as its child window.
    static CRouletteWindow* Show(CWindow* parent);

    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    void Update() override;
    void Close() override;

    void BuildReels();
    // A buff type among the candidates (buff types), chosen by their chances; -1 for none.
    int PickTarget(const std::vector<int>& candidates) const;
    // Every reel has a target to stop on (and the roll records and reels exist).
    bool CanSpin() const;
    // Some reel still turns: its result is not yet shown.
    bool AnyReelMoving() const;
    // Starts the reels; nothing when CanSpin is false.
    void Spin();
    void OnPlay();
    void OnReturnConfirmed(int result);
    void Upgrade(int reel);
    void UpdateControls();
    void RefreshReelInfo(int reel);

    CRouletteRollWidgetBase* GetReel(int reel) const;
    const std::vector<RouletteRollParams>& GetRollParams() const { return m_Params; }
    void SetRollParams(std::vector<RouletteRollParams> params) { m_Params = std::move(params); }
    const std::vector<int>& GetReelList(int reel) const { return m_Lists[static_cast<std::size_t>(reel)]; }
    int GetReelTarget(int reel) const { return m_Targets[static_cast<std::size_t>(reel)]; }

private:
    static void OnReturnClosed(void* window, int result);

    std::array<mwk::misc::CRefHandle<CRouletteRollWidgetBase>, kReels> m_Reels;
    std::vector<RouletteRollParams> m_Params;
    std::uint8_t m_SlotsFull = 0;
    std::array<std::vector<int>, kReels> m_Lists;  // amenity ids placed first
    std::array<int, kReels> m_Targets{-1, -1, -1};
    CReturnYesNoDialog* m_ReturnDialog = nullptr;  // our child window while open
};

}  // namespace game
