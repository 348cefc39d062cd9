// A plain widget that clips its children's drawing to a quad in its own coordinates.
// Main thread only.
#pragma once

#include "engine/gui/widget.h"

namespace game {

class CClippedWidget : public mwk::gui::CWidget {
public:
    CClippedWidget() = default;

    // The quad's corners in order; all 0 at start (nothing drawn).
    void SetClipQuad(const mwk::misc::CPoint2f quad[4]);
    const mwk::misc::CPoint2f* GetClipQuad() const { return m_Quad; }
    void Render(mwk::graphics::CRenderer& renderer) override;
    CBaseWidget* Clone() const override { return new CClippedWidget(*this); }

private:
    mwk::misc::CPoint2f m_Quad[4];
};

}  // namespace game
