// A widget effect that keeps its widget's colours and multiplies their alpha by the alpha
// of a mask image laid over the widget's local space from its origin (one mask pixel per
// local unit), through a mask render effect of its own. A mask id that names no image
// leaves the effect without mask and shader: the widget draws as without it.
#pragma once

#include "engine/gui/effect.h"
#include "engine/res/resourcefactory.h"

namespace mwk::graphics {
class CRenderMaskEffect;
}

namespace mwk::gui {

class CMaskEffect : public CEffect {
public:
    explicit CMaskEffect(const res::CFixedString88& maskId);
    CMaskEffect(const CMaskEffect& other);
    CMaskEffect& operator=(const CMaskEffect&) = delete;
    ~CMaskEffect() override;

    void OnBeginRender(CBaseWidget* widget, graphics::CRenderer& renderer) override;
    void OnEndRender(CBaseWidget* widget, graphics::CRenderer& renderer) override;
    CEffect* Clone() const override { return new CMaskEffect(*this); }

    graphics::CRenderMaskEffect* GetControl() const { return m_Control; }

private:
    graphics::CRenderMaskEffect* m_Control = nullptr;  // owned
};

}  // namespace mwk::gui
