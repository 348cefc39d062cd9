// Panels with a tab button each, in a row along the top or (with "alignment_left") a
// column along the left. Pressing a tab shows its panel and reports "panel_selected"; the
// selected tab's button is disabled and drawn over the others. Layers: background 1,
// panels 2, tab k of n n + 2 - k, the selected tab -1. A second Load appends tabs. A tab
// widget cannot be copied (Clone gives null). Main thread only.
#pragma once

#include "engine/gui/buttonwidget.h"
#include "engine/gui/imagewidget.h"

#include <vector>

namespace mwk::gui {

class CTabWidget : public CWidget {
public:
    using CButtonRef = misc::CRefHandle<CButtonWidget>;
    struct CTab {
        CButtonRef button;
        CWidgetRef panel;
    };

    explicit CTabWidget(std::string_view name = {}, std::int32_t layer = 0, std::uint32_t inputMask = 0);
    ~CTabWidget() override;

    // Shows the tab's panel; nothing for an index out of range or already selected.
    void Select(std::int32_t index);
    std::int32_t GetSelected() const { return m_Selected; }
    const std::vector<CTab>& GetTabs() const { return m_Tabs; }
    CImageWidget* GetBack() const { return m_Back.Get(); }
    bool IsAlignedLeft() const { return m_AlignLeft != 0; }
    virtual void FireEvent();

    // From the last tab: its panel plus its button above (or beside) it.
    void GetContentSize(CWidgetSize& out) const override;
    // A tab button's "pressed" selects its tab (after passing the event up).
    int OnEvent(const char* name, CBaseWidget* sender) override;
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    CBaseWidget* Clone() const override { return nullptr; }
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

private:
    void FitPanels();

    misc::CRefHandle<CImageWidget> m_Back;
    std::vector<CTab> m_Tabs;
    std::int32_t m_Selected = -1;
    float m_TabOffsetLeft = 0.0f;
    float m_TabOffsetRight = 0.0f;
    float m_TabOffsetBottom = 0.0f;
    std::uint8_t m_AlignLeft = 0;
};

}  // namespace mwk::gui
