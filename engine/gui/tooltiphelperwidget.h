// The invisible helper that gives a widget its tool tip: a hidden child covering the
// widget (anchors on all four sides) that watches pointer moves without taking them.
// More than 500 ms after the pointer came over it, it asks its window, when that is the
// top window, to show the text 30 pixels below the last pointer point; when the pointer
// leaves, the top window hides the tool tip. Main thread only.
#pragma once

#include "engine/gui/widget.h"

#include <string>

namespace mwk::gui {

class CToolTipHelperWidget : public CWidget {
public:
    CToolTipHelperWidget();
    CToolTipHelperWidget(const CToolTipHelperWidget& other) = default;

    // Stores the text with its "$" string references expanded.
    void SetText(const std::wstring& text);
    const std::wstring& GetText() const { return m_Text; }

    // Records the hover (pass 0) or notices leaving (pass 1); always false.
    bool OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass) override;
    void SetParent(CBaseWidget* parent) override;
    void Update() override;
    CBaseWidget* Clone() const override { return new CToolTipHelperWidget(*this); }

private:
    std::uint32_t m_HoverStart = 0;  // application time of entry, ms; 0: not hovering
    std::uint8_t m_Shown = 0;
    CPoint2i m_HoverPos;  // last point over the helper, own coordinates
    std::wstring m_Text;
};

}  // namespace mwk::gui
