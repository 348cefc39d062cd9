// A production house of the field (kinds 0 to 11) on one of the six glades. A place starts
// empty, with a build plate (an upgrade plate on the field) on which the player buys the
// house for level money, or with a house of some level. Tapped, an idle house takes its
// inputs out of the depot (they fly in), works for its production time while its bar fills,
// then throws its output products onto the field. It is upgraded through CUpgrade from the
// level window's button "upgrade_house_button_<glade>". Each kind is a clone of the scene
// prototype named by its record's "game_name", whose children "level_0<n>" are the looks of
// the levels. Main thread only.
//
// States: 1 empty place (plate shown), 2 falling in, 3 idle, 4 taking its inputs in,
// 5 producing. The production clock is the level timer; it stands still while a tutorial tip
// is on screen or the level has ended.
#pragma once

#include "src/game/level/gameobject.h"
#include "src/game/level/startingobject.h"
#include "src/game/level/upgrade.h"
#include "src/game/live/tutorialtip.h"
#include "src/game/ui/scenebuttonlabel.h"

#include <cstdint>
#include <vector>

namespace mwk::gui {
class CBaseWidget;
}

namespace qe {
class CClipObject;
class CImageObject;
}  // namespace qe

namespace game {

struct HouseConfig;
struct ShopItem;
class CHouseProgressBar;
class CUpgradeButton;
class CUpgradeWidget;

class CHouse : public CGameObject, public CUpgrade {
public:
    enum State : int { kStateNone = 0, kStateEmpty = 1, kStateFalling = 2, kStateIdle = 3, kStateTakingInputs = 4,
                       kStateProducing = 5 };
    static constexpr float kFallSpeed = 1.5f, kLandingAcceleration = 0.005f;
    // Product kinds that only the airplane brings.
    static constexpr int kAirplaneProducts[] = {12, 17, 22, 27};

    CHouse(qe::CScene* scene, int type);
    // The scene prototype's copy: the house's own values start over.
    CHouse(const CHouse& other);
    ~CHouse() override;
    qe::CSceneObject* Clone() const override { return new CHouse(*this); }

    // A house of the kind (0 to 11) on its glade (1 to 6), cloned from the scene's prototype
    // named by the house record, added to the scene and configured; null (logged) for a kind
    // or glade outside the tables. Without a prototype the house is a bare group.
    static CHouse* Create(qe::CScene* scene, ILevelWindow* window, int kind, int glade, int level, int maxLevel);

    // The record, window and glade; the bar (a clone of "progress_house"); then SetLevel with
    // the smaller of level and maximum (traced when the maximum is below). A maximum below 1
    // counts as 1: the base level can always be built on the place.
    void LoadConfig(const HouseConfig& record, ILevelWindow* window, int glade, int level, int maxLevel);
    // 0: the empty place with its plate. Otherwise the level's look at the glade, the bar at
    // its place, the upgrade button's price; a just-bought house drops in.
    void SetLevel(int level);
    // Takes the batch's inputs out of the depot and starts their flights; false, taking
    // nothing, unless idle with every input in the depot (missing ones pop up at the house).
    bool StartProduction();
    // "product_time" of the level in ms, by the level's time factor.
    std::int32_t GetProductTime() const;
    // The battery: the current cycle completes at the next update.
    virtual void FinishNow();
    // Binds the level window's button of the glade to this house and shows it.
    virtual void AttachUpgradeButton();

    int GetHouseType() const { return m_Type; }
    int GetGlade() const { return m_Glade; }
    virtual int GetState() const { return m_State; }
    int GetBatch() const { return m_Batch; }
    std::int32_t GetProgress() const { return m_Progress; }
    // The house's shop item with its inputs and output; null without a profile.
    const ShopItem* GetShopItem() const;
    // The inputs (product kinds 0 to 28) and the output (-1 when out of the table).
    std::vector<int> GetInputs() const;
    int GetOutput() const;
    qe::CImageObject* GetPicture() const { return m_Picture; }
    CUpgradeButton* GetBuildPlate() const { return m_BuildPlate; }
    CUpgradeWidget* GetUpgradeButton() const { return m_UpgradeButton; }
    // The record's name, laid out by the game description's "config" "house_name" "label"
    // and made smaller for a long name; without that node it has no font and draws nothing.
    const CSceneButtonLabel& GetNameLabel() const { return m_NameLabel; }
    CHouseProgressBar* GetProgressBar() const { return m_ProgressBar; }

    // Scene object.
    void Update() override;
    bool OnTap(const qe::CScenePoint& point) override;
    // The group, then once more additively; then the house's name over its shown picture,
    // never mirrored with it (a glade may mirror the picture).
    void Render(mwk::graphics::CRenderer& renderer) override;
    void StartDrop() override;
    void OnLanded() override;

    // CUpgrade: the build plate buys level 1, the level window's button the next level.
    bool TryUpgrade() override;
    void Upgrade() override;
    int GetUpgradePrice() const override;
    int GetLevel() const override { return m_Level; }
    int GetMaxLevel() const override { return m_MaxLevel; }

protected:
    int m_Type;
    int m_Glade = 0, m_Level = 0, m_MaxLevel = 0;
    int m_State = kStateNone;

private:
    void StartProducing();
    void FinishCycle();
    void ThrowProducts();
    void GoIdle();
    void ShowMissingInput(int product, int index, int inputs);
    void HintAirplane();
    void ShowTips();
    void OnPlateLanded();
    void EndLandingEffect();
    void ShowUpgradeButton(bool shown);
    // The next level is for sale: below the top, and building the house or reaching a level
    // that makes more units or makes them at another speed.
    bool SellsUpgrade() const;
    mwk::misc::CPoint2f PlacePoint() const;
    mwk::misc::CPoint2f GladePosition() const;
    mwk::misc::CPoint2f ViewPoint(mwk::misc::CPoint2f scene) const;
    std::int32_t Now() const;
    // The name label in `box` (scene units) at its configured scale, smaller when the name
    // would run past the walls.
    void FitName(mwk::misc::CPoint2f box);

    const HouseConfig* m_Record = nullptr;  // the game constants', not owned
    int m_Batch = 0;
    std::int32_t m_LastUpdate = 0;
    qe::CImageObject* m_Picture = nullptr;         // a child, not owned
    CUpgradeButton* m_BuildPlate = nullptr;        // owned by the scene
    CUpgradeWidget* m_UpgradeButton = nullptr;     // a widget of the level window, not owned
    mwk::gui::CBaseWidget* m_Window = nullptr;     // the level window as a widget
    CTutorialTip::Handle m_HouseTip, m_PlaceTip, m_ProductionTip, m_UpgradeTip;
    std::int32_t m_Progress = 0;                   // ms worked in this cycle
    CHouseProgressBar* m_ProgressBar = nullptr;    // owned by the scene
    qe::CClipObject* m_LandingEffect = nullptr;    // owned by the scene while it plays
    CSceneButtonLabel m_NameLabel;
    float m_NameScale = 1.0f;  // the configured scale
};

}  // namespace game
