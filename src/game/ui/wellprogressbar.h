// The well's water bar: a progress bar that fills from the bottom, with two pictures drawn
// under it, the money plate "money_back" and the water icon "gamescreen_icons_water", which
// the well shows while it waits to be refilled. Main thread only.
#pragma once

#include "src/game/ui/progressbar.h"

namespace game {

class CWellProgressBar : public CProgressBar {
public:
    // The scene's prototype: no parts.
    explicit CWellProgressBar(qe::CScene* scene);
    // The progress bar's copy, then the two pictures found among the cloned children.
    CWellProgressBar(const CWellProgressBar& other);

    qe::CSceneObject* Clone() const override { return new CWellProgressBar(*this); }
    // Each picture unless hidden, then the bar over them.
    void Render(mwk::graphics::CRenderer& renderer) override;
    // Shows or hides both pictures.
    void SetPartsShown(bool shown);

    qe::CImageObject* GetMoneyBack() const { return m_MoneyBack; }
    qe::CImageObject* GetWaterIcon() const { return m_WaterIcon; }

private:
    qe::CImageObject* m_MoneyBack = nullptr;  // children, not owned
    qe::CImageObject* m_WaterIcon = nullptr;
};

}  // namespace game
