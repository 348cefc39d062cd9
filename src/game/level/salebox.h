// One box of goods in the shipment and plane dialogs: a product's picture, a count, a price
// and a fill gauge. A press (or a double click) hands one unit back to the box's owner, and
// holding the box down goes on handing units out, the second after 500 ms and then one every
// 50 ms, until it is empty or let go. The owner decides whether a unit moves; the box only
// loses it when the owner takes it. Each box added to pulses once ("damped_sale_box").
// Modes: 0 the depot side and 1 the car side of the shipment dialog, 2 the order side and 3
// the shop side of the plane dialog (a shop box holds 1000 units and shows no count).
// Main thread only.
#pragma once

#include "src/game/level/productitem.h"
#include "src/game/ui/gamewidget.h"

#include <memory>

namespace game {

class CSaleBoxWidget;
class CTweenPulse;

class CSaleBoxWidgetCallback {
public:
    virtual ~CSaleBoxWidgetCallback() = default;
    // `item` holds one unit of the box's product; true when the owner took it.
    virtual bool OnUnitTaken(const ProductItem& item, CSaleBoxWidget* box, int mode, int countBefore) = 0;
};

class CSaleBoxWidget : public CWidget {
public:
    enum Mode : int { kDepot = 0, kCar = 1, kOrder = 2, kShop = 3 };
    static constexpr int kShopUnits = 1000;
    static constexpr float kFirstRepeatMs = 500.0f, kRepeatMs = 50.0f;
    static constexpr float kGaugeTurn = -3.1415f;

    CSaleBoxWidget(CSaleBoxWidgetCallback* owner, int mode);
    ~CSaleBoxWidget() override;

    // A new box with the layout "city_sale_box_widget" in mode 3, "sale_box_widget" otherwise.
    static mwk::misc::CRefHandle<CSaleBoxWidget> Create(CSaleBoxWidgetCallback* owner, int mode);

    bool CanAccept(const ProductItem& item) const;
    // Takes the item's units (a shop box takes 1000 more).
    void Add(const ProductItem& item);
    // Offers one unit to the owner; true when it took it (the count drops by one).
    bool TakeOne();

    // The box shows this picture in place of its product's (empty: the product's own): an
    // animal for sale travels as the product of its kind's index, but it is the animal that goes.
    void ShowAs(const ConfigId& icon);
    const ProductItem& GetItem() const { return m_Item; }
    int GetCount() const { return m_Item.GetCount(); }
    bool IsEmpty() const { return m_Empty; }
    int GetCapacity() const { return m_Capacity; }
    int GetMode() const { return m_Mode; }
    bool IsHeld() const { return m_Held; }
    float GetScale() const { return m_Scale; }
    float GetGaugeHeight() const { return m_GaugeHeight; }

    // Input: a press or double click takes one unit and holds the box; a release or the
    // pointer leaving it ("lost_over") lets go.
    bool OnMouseDown(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnDoubleClick(mwk::gui::CPoint2i p, std::uint32_t modifiers, int pass) override;
    bool OnMouseUp(mwk::gui::CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    int OnEvent(const char* name, mwk::gui::CBaseWidget* sender) override;
    // The pulse and the hold repeat, on the "app" frame time.
    void Update() override;
    // Scaled about the box's centre while it pulses.
    void Render(mwk::graphics::CRenderer& renderer) override;

private:
    void Press();
    void UpdatePicture();
    void UpdateGauge();
    void StartPulse();

    ProductItem m_Item;
    ConfigId m_Icon;
    bool m_Empty = true;
    int m_Capacity = 0;
    CSaleBoxWidgetCallback* m_Owner;  // not owned
    int m_Mode;
    float m_GaugeHeight = 0.0f;
    bool m_GaugeTurned = false;
    bool m_Held = false;
    float m_RepeatMs = kFirstRepeatMs;
    std::unique_ptr<CTweenPulse> m_Pulse;
    float m_Scale = 1.0f;
};

}  // namespace game
