/*
 * Brackets a widget's drawing with a render control: the begin hook starts the control on the
 * renderer and the end hook finishes it. Each effect owns its control through a raw pointer, so
 * copying clones it and no two effects delete the same one. A null control turns both hooks into
 * no-ops.
 */
#include "engine/graphics/rendereffects.h"
#include "engine/graphics/renderpipeline.h"
#include "engine/gui/maskeffect.h"
#include "engine/gui/shadereffect.h"

namespace mwk::gui {

CShaderEffect::CShaderEffect(const res::CFixedString88& shaderId) : m_Control(new graphics::CRenderPipelineControl()) {
    m_Control->SetShader(shaderId);
}

CShaderEffect::CShaderEffect(const CShaderEffect& other)
    : CEffect(other), m_Control(other.m_Control ? other.m_Control->Clone() : nullptr) {}

CShaderEffect::~CShaderEffect() { delete m_Control; }

void CShaderEffect::OnBeginRender(CBaseWidget*, graphics::CRenderer& renderer) {
    if (m_Control) m_Control->BeginRender(renderer);
}

void CShaderEffect::OnEndRender(CBaseWidget*, graphics::CRenderer& renderer) {
    if (m_Control) m_Control->EndRender(renderer);
}

CMaskEffect::CMaskEffect(const res::CFixedString88& maskId) : m_Control(new graphics::CRenderMaskEffect(maskId)) {}

// The cast is unchecked: it relies on Clone of a mask control giving another mask control, which
// the destructor then owns.
CMaskEffect::CMaskEffect(const CMaskEffect& other)
    : CEffect(other),
      m_Control(other.m_Control ? static_cast<graphics::CRenderMaskEffect*>(other.m_Control->Clone()) : nullptr) {}

CMaskEffect::~CMaskEffect() { delete m_Control; }

void CMaskEffect::OnBeginRender(CBaseWidget*, graphics::CRenderer& renderer) {
    if (m_Control) m_Control->BeginRender(renderer);
}

void CMaskEffect::OnEndRender(CBaseWidget*, graphics::CRenderer& renderer) {
    if (m_Control) m_Control->EndRender(renderer);
}

}  // namespace mwk::gui
