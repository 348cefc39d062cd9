// The depot: the scene group "depot", the field's store. Collected products and delivered
// animals go in as units packed into boxes (one ProductItem per box, up to the product's box
// capacity); the number of boxes is the depot level's "count". What does not fit is refused
// and the depot shows that it is full. It draws up to nine boxes, each a clone of its child
// "box_<n>" with the product's picture and a gauge, from a display list that counts units as
// they arrive (a unit taken out while still flying makes its count negative for a while).
// A tap opens the shipment dialog. Main thread only.
#pragma once

#include "src/game/level/gameobject.h"
#include "src/game/level/productitem.h"
#include "src/game/level/upgrade.h"
#include "src/game/live/tutorialtip.h"

#include <array>
#include <vector>

namespace mwk::gui {
class CBaseWidget;
}

namespace qe {
class CImageObject;
}

namespace game {

class ILevelWindow;
class CUpgradeWidget;

class CDepot : public CGameObject, public CUpgrade {
public:
    static constexpr int kGridRows = 3, kGridColumns = 3, kDrawnBoxes = kGridRows * kGridColumns;
    static constexpr float kLandingAcceleration = 0.005f;

    explicit CDepot(qe::CScene* scene);
    // The scene group's copy; the depot's own values start over.
    CDepot(const CDepot& other);
    ~CDepot() override;
    qe::CSceneObject* Clone() const override { return new CDepot(*this); }

    // The scene group "depot" when it is a depot; null otherwise.
    static CDepot* Find(qe::CScene* scene);

    // Once at level start: falling speed, upgrade button ("upgrade_depot_button" of the level
    // window, which may be null), levels, arrow, gauge size and box places; the depot image and
    // the button stay hidden until the depot has landed.
    virtual void Init(ILevelWindow* window, int level, int maxLevel);
    // Shows the level's picture "<id>_0<level>", takes its box count and lays out the boxes.
    void SetLevel(int level);

    // Product arguments are kinds 0 to 28.
    bool CanStore(int product, int n) const;
    // n, or 0 when it does not fit (then the depot shows it is full). The display changes
    // only when the unit arrives (ShowArrived).
    int AddProduct(int product, int n);
    void ShowArrived(int product) { AddToDisplay(product, 1); }
    void AddToDisplay(int product, int n);
    int CountOf(int product) const;
    // Units taken: min(n, CountOf); 0 for n <= 0.
    int TakeProduct(int product, int n);

    const std::vector<ProductItem>& GetBoxes() const { return m_Boxes; }
    const std::vector<ProductItem>& GetDisplayList() const { return m_Display; }
    // What the last layout put into the scene: box, picture and gauge per drawn box.
    const std::vector<qe::CSceneObject*>& GetBoxObjects() const { return m_BoxObjects; }
    int GetBoxSlots() const { return m_BoxSlots; }
    // The number of boxes; the level sets it, tests too.
    void SetBoxSlots(int slots) { m_BoxSlots = slots; }
    qe::CImageObject* GetDepotImage() const { return m_DepotImage; }
    qe::CImageObject* GetArrow() const { return m_Arrow; }

    // Scene object.
    bool OnTap(const qe::CScenePoint& point) override;
    void Update() override;
    void StartDrop() override;
    void OnLanded() override;
    // Shown where it stands, not yet tappable: its StartDrop then lands it where the drop would
    // end, with no fall (the welcome tip showed it standing).
    void StandUntilItsDrop();
    // Landed where its drop would end, with no fall: the welcome tip showed it there already.
    void LandInPlace();

    // CUpgrade: the depot is outbuilding 1 of the shop.
    bool TryUpgrade() override;
    void Upgrade() override;
    int GetUpgradePrice() const override;
    int GetLevel() const override { return m_Level; }
    int GetMaxLevel() const override { return m_MaxLevel; }

private:
    // Where the drop ends: the first level's picture.
    mwk::misc::CPoint2f DropEnd() const;
    // Shown with its picture, not yet tappable: as the drop starts.
    void ShowForDrop();
    bool m_Standing = false;  // StandUntilItsDrop: the drop lands it in place
    void InitTips();
    void Pack(int product, int n);
    void Remove(int product, int n);
    void LayoutBoxes();
    void ClearLayout();
    void ShowFull();
    void ShowUpgradeButton(bool shown);
    // The car counts as free when it is neither hidden, untappable nor on a trip.
    bool IsCarFree() const;
    mwk::misc::CPoint2f ToWindow(mwk::misc::CPoint2f scene) const;

    qe::CImageObject* m_DepotImage = nullptr;  // a child, not owned
    int m_Level = 0;
    int m_MaxLevel = 0;
    std::vector<ProductItem> m_Boxes;
    std::vector<ProductItem> m_Display;
    std::vector<qe::CSceneObject*> m_BoxObjects;  // owned by the scene
    qe::CImageObject* m_Arrow = nullptr;          // a child, not owned
    CUpgradeWidget* m_UpgradeButton = nullptr;    // a widget of the level window, not owned
    int m_BoxSlots = kDrawnBoxes;
    std::array<mwk::misc::CPoint2f, kDrawnBoxes> m_BoxPositions{};
    mwk::misc::CPoint2f m_GaugeSize;
    // "depot1", "depot2", "depot_sell_product_button", "depot_sell_two_eggs_out",
    // "depot_sell_two_eggs_in", "depot_sell_chicken_out", "depot_sell_chicken_in".
    std::array<CTutorialTip::Handle, 7> m_Tips;
};

}  // namespace game
