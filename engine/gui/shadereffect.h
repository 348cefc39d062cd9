// A widget effect that draws its widget, children included, with a shader named by
// asset id, through a render pipeline control of its own (state saved and the shader
// applied before the widget draws, restored after). A shader id that names no shader
// leaves the control without one: the widget draws as without the effect.
#pragma once

#include "engine/gui/effect.h"
#include "engine/res/resourcefactory.h"

namespace mwk::graphics {
class CRenderPipelineControl;
}

namespace mwk::gui {

class CShaderEffect : public CEffect {
public:
    explicit CShaderEffect(const res::CFixedString88& shaderId);
    // The finished flag and a copy of the control.
    CShaderEffect(const CShaderEffect& other);
    CShaderEffect& operator=(const CShaderEffect&) = delete;
    ~CShaderEffect() override;

    void OnBeginRender(CBaseWidget* widget, graphics::CRenderer& renderer) override;
    void OnEndRender(CBaseWidget* widget, graphics::CRenderer& renderer) override;
    CEffect* Clone() const override { return new CShaderEffect(*this); }

    graphics::CRenderPipelineControl* GetControl() const { return m_Control; }

private:
    graphics::CRenderPipelineControl* m_Control = nullptr;  // owned
};

}  // namespace mwk::gui
