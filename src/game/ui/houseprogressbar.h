// The production house's bar: a progress bar that fills from the bottom, with a gloss picture
// (child "gloss") drawn over it at its own angle while the value is above 0. Main thread only.
#pragma once

#include "src/game/ui/progressbar.h"

namespace game {

class CHouseProgressBar : public CProgressBar {
public:
    // The scene's prototype: no parts, no gloss.
    explicit CHouseProgressBar(qe::CScene* scene);
    // The progress bar's copy, then the gloss found among the cloned children.
    CHouseProgressBar(const CHouseProgressBar& other);

    qe::CSceneObject* Clone() const override { return new CHouseProgressBar(*this); }
    // The bar, then the gloss; a value of 0 shows no gloss.
    void Render(mwk::graphics::CRenderer& renderer) override;

    qe::CImageObject* GetGloss() const { return m_Gloss; }

private:
    qe::CImageObject* m_Gloss = nullptr;  // a child, not owned
};

}  // namespace game
