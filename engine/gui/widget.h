// The concrete widget and the base of every standard widget: adds a layer (order among
// siblings, compared unsigned, higher first, so -1 is the topmost), an input mask (the
// events it wants in the broadcast pass), resize anchors and the focus flag. Focus
// requests and events climb to the parent until a window or a game widget takes them.
// A plain CWidget is also the empty container of templates. Main thread only.
#pragma once

#include "engine/gui/basewidget.h"

namespace mwk::gui {

enum EAnchors : std::uint32_t {
    ANCHOR_LEFT = 1,
    ANCHOR_RIGHT = 2,
    ANCHOR_TOP = 4,
    ANCHOR_BOTTOM = 8,
};

class CWidget : public CBaseWidget {
public:
    explicit CWidget(std::string_view name = {}, std::int32_t layer = 0, std::uint32_t inputMask = 0);
    // The base copy, layer, input mask and anchors; never focused.
    CWidget(const CWidget& other);

    void GetAbsolutePos(misc::CPoint2f& out, bool includeWindows) const override;
    void RequestFocus(CBaseWidget* widget) override;
    int OnEvent(const char* name, CBaseWidget* sender) override;
    // The base keys, then "layer" ("" gives 0).
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    CBaseWidget* Clone() const override { return new CWidget(*this); }

    virtual void OnFocus(bool focused) { m_Focused = focused ? 1 : 0; }
    // Follows the parent's resize by the anchors: a side anchored keeps its margin, both
    // sides stretch, neither scales proportionally (an axis whose previous parent length
    // was 0 is kept).
    virtual void OnParentResized(float oldParentWidth, float oldParentHeight);

    // Stores the layer; the parent re-sorts its children at its next update.
    void SetLayer(std::int32_t layer);
    std::int32_t GetLayer() const { return m_Layer; }
    std::uint32_t GetInputMask() const { return m_InputMask; }
    void SetInputMask(std::uint32_t mask) { m_InputMask = mask; }
    // Own mask ORed with every descendant's (hidden and disabled ones included).
    std::uint32_t CollectInputMask() const;
    std::uint32_t GetAnchors() const { return m_Anchors; }
    void SetAnchors(std::uint32_t anchors) { m_Anchors = anchors; }
    bool IsFocused() const { return m_Focused != 0; }

protected:
    std::int32_t m_Layer;
    std::uint32_t m_InputMask;
    std::uint32_t m_Anchors = ANCHOR_LEFT | ANCHOR_TOP;
    std::uint8_t m_Focused = 0;
};

}  // namespace mwk::gui
