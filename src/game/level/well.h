// The well: the scene group "well", which waters the grass. Each planting on the grass area
// uses one portion of water (100 / the level's "count" percent); an empty well is refilled
// for the level's "fill_price" by a tap, in four pump cycles of 25 %. On levels with
// "fill_auto" the well is automatic instead: a tap switches it on or off, and while on it
// pays its price and plants grass once a second by itself. The water is a percentage kept
// in floating point; the water bar shows it truncated. Main thread only.
#pragma once

#include "src/game/level/gameobject.h"
#include "src/game/level/upgrade.h"
#include "src/game/live/tutorialtip.h"

#include <cstdint>

namespace mwk::gui {
class CBaseWidget;
class CWidget;
}  // namespace mwk::gui

namespace qe {
class CImageObject;
}

namespace game {

class ILevelWindow;
class CUpgradeWidget;
class CWellProgressBar;

class CWell : public CGameObject, public CUpgrade {
public:
    enum AutoState : std::int32_t { kAutoOff = 0, kAutoRunning = 1, kAutoStopRequested = 2, kAutoStartRequested = 3 };
    static constexpr float kFull = 100.0f, kRefillStep = 25.0f;
    static constexpr float kLandingAcceleration = 0.005f;
    static constexpr std::int32_t kStepIntervalMs = 1000;

    explicit CWell(qe::CScene* scene);
    // The scene group's copy; the well's own values start over.
    CWell(const CWell& other);
    ~CWell() override;
    qe::CSceneObject* Clone() const override { return new CWell(*this); }

    // The scene group "well" when it is a well; null otherwise.
    static CWell* Find(qe::CScene* scene);

    // Once at level start: falling speed, upgrade button ("upgrade_well_button" of the level
    // window, which may be null), the water bar (a clone of the scene's "progress_well"), the arrow
    // "well_arrow", the flying label ("fly_balance_label"), the levels. The well image and the
    // button stay hidden until the well has landed.
    virtual void Init(ILevelWindow* window, int level, int maxLevel);
    // The level's portion, fill price and automatic mode, and its picture "<id>_0<level>".
    void SetLevel(int level);

    // One portion for a planting: true when the caller may plant. False for an automatic
    // well, while refilling, before landing, and when empty (then the well says so).
    bool UseWater();
    float GetWater() const { return m_Water; }
    float GetWaterPerUse() const { return m_WaterPerUse; }
    int GetFillPrice() const { return m_FillPrice; }
    bool IsAutomatic() const { return m_Automatic; }
    AutoState GetAutoState() const { return static_cast<AutoState>(m_AutoState); }
    bool IsRefilling() const { return static_cast<bool>(m_RefillAction); }
    CWellProgressBar* GetWaterBar() const { return m_WaterBar; }
    qe::CImageObject* GetWellImage() const { return m_WellImage; }
    qe::CImageObject* GetArrow() const { return m_Arrow; }

    // Scene object.
    bool OnTap(const qe::CScenePoint& point) override;
    void Update() override;
    void StartDrop() override;
    void OnLanded() override;
    // Shown where it stands, not yet tappable: its StartDrop then lands it there with no fall
    // (the welcome tip showed it standing).
    void StandUntilItsDrop();
    // Landed where it stands, with no fall: the welcome tip showed it there already.
    void LandInPlace();

    // CUpgrade: the well is outbuilding 2 of the shop.
    bool TryUpgrade() override;
    void Upgrade() override;
    int GetUpgradePrice() const override;
    int GetLevel() const override { return m_Level; }
    int GetMaxLevel() const override { return m_MaxLevel; }

private:
    // Shown with its picture, the arrow in front: as the drop starts.
    void ShowForDrop();
    bool m_Standing = false;  // StandUntilItsDrop: the drop lands it in place
    void StartRefill();
    void OnRefillCycleDone();
    void AutoWaterStep();
    void PlantAtRandom();
    void ShowRefillPrice(bool shown);
    void ShowUpgradeButton(bool shown);
    std::int32_t Now() const;

    int m_Level = 1;
    int m_MaxLevel = 1;
    float m_WaterPerUse = 20.0f;
    int m_FillPrice = 19;
    qe::CImageObject* m_WellImage = nullptr;  // a child, not owned
    float m_Water = kFull;
    qe::CImageObject* m_Arrow = nullptr;  // a scene object, not owned
    qe::actions::ActionHandle m_RefillAction;
    CUpgradeWidget* m_UpgradeButton = nullptr;  // widgets of the level window, not owned
    mwk::gui::CBaseWidget* m_Window = nullptr;  // the level window as a widget
    CTutorialTip::Handle m_EmptyTip;
    bool m_Automatic = false;
    std::int32_t m_AutoState = kAutoOff;
    std::int32_t m_LastStepTime = 0;
    std::int32_t m_StepInterval = 0;
    mwk::gui::CWidget* m_FlyingLabel = nullptr;
    CWellProgressBar* m_WaterBar = nullptr;  // owned by the scene
};

}  // namespace game
