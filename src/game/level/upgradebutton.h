// The upgrade plate on the field: a scene button (the scene's prototype "upgrade_plate") that
// shows the price of its building's next level beside the level money's coin and, optionally,
// the picture of a product;
// a tap plays the upgrade sound and, in modes 1 and 2, asks the building to upgrade. A
// production house puts one on its empty place to be bought. Main thread only.
#pragma once

#include "src/game/ui/scenebutton.h"

#include "src/game/base/gameconstants.h"

#include <cstdint>
#include <string>

namespace mwk::graphics {
class CTexture;
}

namespace game {

class CUpgrade;

class CUpgradeButton : public CSceneButton {
public:
    explicit CUpgradeButton(qe::CScene* scene) : CSceneButton(scene) {}
    qe::CSceneObject* Clone() const override { return new CUpgradeButton(*this); }

    // A clone of the scene's "upgrade_plate" in the scene, initialised for `target` with the
    // picture `iconId` (empty: none), mode 1. Null without a scene or prototype (logged).
    static CUpgradeButton* Create(qe::CScene* scene, CUpgrade* target, const std::string& iconId);

    // The scene button's Init with the game description's "config" child `name`; the icon
    // rectangles from the constants' "upgrade_plate" and the picture from the graphics
    // factory when `iconId` is not empty; the label shows the target's price.
    void Init(const std::string& name, CUpgrade* target, const std::string& iconId);
    using CSceneButton::Init;
    // Mirrors the image (flip bit 0) and the icon's place.
    void SetFlipped(bool flipped);
    void SetMode(std::int32_t mode) { m_Mode = mode; }
    // Writes the target's price into the label again.
    void RefreshPrice();

    // Disabled: not taken. Else the upgrade sound and, in modes 1 and 2, the target's
    // TryUpgrade; taken.
    bool OnTap(const qe::CScenePoint& point) override;
    // The button, then the icon in white at the button's position plus the rectangle (the
    // flipped rectangle's x when flipped).
    void Render(mwk::graphics::CRenderer& renderer) override;

    CUpgrade* GetTarget() const { return m_Target; }
    bool IsFlipped() const { return m_Flipped; }
    std::int32_t GetMode() const { return m_Mode; }
    mwk::graphics::CTexture* GetIcon() const { return m_Icon; }
    // Where the icon is drawn (scene units): left, top, width, height.
    mwk::misc::CRectF GetIconRect() const;
    // The price's text as the label draws it, and the level money's coin beside it, on the side
    // away from the icon (scene units); the coin's rectangle is empty while no price shows.
    mwk::misc::CRectF GetPriceRect() const;
    mwk::misc::CRectF GetCurrencyRect() const;
    mwk::graphics::CTexture* GetCurrency() const { return m_Currency; }
    // How many taps it has taken, kept for the test checks alone (the game never reads it): they
    // tell a tap that reached the plate from one that an object standing over it served.
    int GetTapsTakenForChecks() const { return m_TapsTakenForChecks; }

private:
    CUpgrade* m_Target = nullptr;  // not owned
    bool m_Flipped = false;
    mwk::graphics::CTexture* m_Icon = nullptr;  // the graphics factory's
    mwk::graphics::CTexture* m_Currency = nullptr;  // the graphics factory's "coin"
    PlateRect m_IconRect;
    PlateRect m_FlippedIconRect;
    std::int32_t m_Mode = 0;
    int m_TapsTakenForChecks = 0;
};

}  // namespace game
