/*
 * Takes a shader id and a mask id from a template and the element, then turns one of them into an
 * effect on the widget itself. Load settles the ids; the dependency and prefetch calls read them,
 * so before loading they have none of their own to report or prepare.
 */
#include "engine/gui/rendercontrolwidget.h"

#include "engine/graphics/services.h"
#include "engine/graphics/shader.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"
#include "engine/gui/maskeffect.h"
#include "engine/gui/shadereffect.h"

namespace mwk::gui {

namespace {

using Key = core::CSettingsGroup::Key;

CFixedString88 Id(const std::string& text) {
    return core::ToFixedString(core::CStringRef(text.data(), static_cast<std::uint32_t>(text.size())));
}

}  // namespace

void CRenderControlWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    if (!element) return;
    core::CSettingsGroupPtr tpl = core::CSettingsGroup::Empty();
    if (templates) {
        tpl = templates->GetChildWithValue(Key("render_control_template"), Key("id"),
                                           element->GetValue(Key("render_control_template")));
    }
    m_ShaderId = Id(tpl->GetValue(Key("shader")));
    m_MaskId = Id(tpl->GetValue(Key("mask")));
    // Read after the template, so that a key present on the element replaces the template's value.
    if (element->HasValue(Key("shader"))) m_ShaderId = Id(element->GetValue(Key("shader")));
    if (element->HasValue(Key("mask"))) m_MaskId = Id(element->GetValue(Key("mask")));

    CWidget::Load(element, templates);

    if (!m_MaskId.IsEmpty()) {
        AddEffect(CEffectRef(new CMaskEffect(m_MaskId)));
    } else if (!m_ShaderId.IsEmpty()) {
        AddEffect(CEffectRef(new CShaderEffect(m_ShaderId)));
    }
}

res::ResultCode CRenderControlWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    // Both ids are reported, though only the mask's effect is attached when both are set.
    if (!m_ShaderId.IsEmpty()) ids.push_back(m_ShaderId);
    if (!m_MaskId.IsEmpty()) ids.push_back(m_MaskId);
    return CWidget::GetAssetDependencies(ids, CFixedString88());
}

bool CRenderControlWidget::PrefetchResources() {
    if (!m_ShaderId.IsEmpty()) {
        // The factory hands out a weak pointer; one that no longer locks is skipped and the result
        // is still true.
        if (std::shared_ptr<graphics::CShader> shader = graphics::ShadersFactoryServices()->GetShader(m_ShaderId).lock()) {
            shader->Restore();
        }
    }
    if (!m_MaskId.IsEmpty()) {
        if (graphics::CTexture* mask = graphics::GraphicsFactoryServices()->GetImage(m_MaskId)) {
            // The returned texture is dropped: the call is made only to have it created.
            if (graphics::CSurface* s = mask->GetSurface()) s->GetTexture();
        }
    }
    return true;
}

}  // namespace mwk::gui
