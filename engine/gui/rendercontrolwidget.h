// A plain widget whose template names a shader or a mask ("render_control_template",
// keys "shader" and "mask"; the element's own keys override the template's): on loading
// it attaches the matching effect to itself, so its whole subtree draws through it. A
// mask wins over a shader; with neither the subtree draws unchanged. Loading twice
// attaches two effects. Main thread only.
#pragma once

#include "engine/gui/widget.h"

namespace mwk::gui {

class CRenderControlWidget : public CWidget {
public:
    explicit CRenderControlWidget(std::string_view name = {}, std::int32_t layer = 0, std::uint32_t inputMask = 0)
        : CWidget(name, layer, inputMask) {}
    CRenderControlWidget(const CRenderControlWidget& other) = default;

    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    CBaseWidget* Clone() const override { return new CRenderControlWidget(*this); }
    // The shader id, then the mask id (each when not empty), then the base's.
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;
    // Makes the shader's device objects and the mask's device texture.
    bool PrefetchResources() override;

    const CFixedString88& GetShaderId() const { return m_ShaderId; }
    const CFixedString88& GetMaskId() const { return m_MaskId; }

private:
    CFixedString88 m_ShaderId;
    CFixedString88 m_MaskId;
};

}  // namespace mwk::gui
