// The well's water bar: a progress bar that fills from the bottom, with two pictures drawn
// under it, the money plate "money_back" (the level money's coin) and the water icon
// "gamescreen_icons_water", which the well shows while it waits to be refilled, the refill's
// price written beside the coin (the game description's "config"/"well_price" label, in scene
// units from the coin's top-left corner). Main thread only.
#pragma once

#include "src/game/ui/progressbar.h"
#include "src/game/ui/scenebuttonlabel.h"

#include <string>

namespace game {

class CWellProgressBar : public CProgressBar {
public:
    // The scene's prototype: no parts.
    explicit CWellProgressBar(qe::CScene* scene);
    // The progress bar's copy, then the two pictures found among the cloned children.
    CWellProgressBar(const CWellProgressBar& other);

    qe::CSceneObject* Clone() const override { return new CWellProgressBar(*this); }
    // Each picture unless hidden (the price with the coin), then the bar over them.
    void Render(mwk::graphics::CRenderer& renderer) override;
    // Shows or hides both pictures and the price.
    void SetPartsShown(bool shown);
    // The refill's price, in level money.
    void SetPrice(int price);
    // The price as written ("" until set).
    const std::wstring& GetPriceText() const { return m_Price.GetText(); }
    const CSceneButtonLabel& GetPriceLabel() const { return m_Price; }
    // Where the price is drawn (scene units): left, top, width, height; empty without the coin.
    mwk::misc::CRectF GetPriceRect() const;

    qe::CImageObject* GetMoneyBack() const { return m_MoneyBack; }
    qe::CImageObject* GetWaterIcon() const { return m_WaterIcon; }

private:
    qe::CImageObject* m_MoneyBack = nullptr;  // children, not owned
    qe::CImageObject* m_WaterIcon = nullptr;
    CSceneButtonLabel m_Price;
};

}  // namespace game
