/*
 * Times how long the pointer stays over the helper and turns that into one tool tip request per
 * hover. OnMouseMove writes m_HoverStart and m_HoverPos and Update reads them; once Update sets
 * m_Shown, nothing more is asked until OnMouseMove sees the pointer outside and clears it.
 */
#include "engine/gui/tooltiphelperwidget.h"

#include "engine/gui/basewindow.h"
#include "engine/gui/guienvironment.h"
#include "engine/gui/window.h"
#include "engine/res/strings.h"

#include <cmath>

namespace mwk::gui {

namespace {

constexpr std::uint32_t kShowDelayMs = 500;
constexpr std::int32_t kBelowPointer = 30;

}  // namespace

CToolTipHelperWidget::CToolTipHelperWidget() : CWidget("ToolTipHelperWidget", 0, IM_MOUSE_MOVE) {
    SetFlags(WF_HIDDEN);
}

void CToolTipHelperWidget::SetText(const std::wstring& text) {
    res::CStringsFactory* strings = res::CStringsFactory::GetInstance();
    m_Text = strings ? strings->ExpandStringRefs(text) : text;
}

bool CToolTipHelperWidget::OnMouseMove(CPoint2i p, std::uint32_t, int pass) {
    const CWidgetSize& s = GetActualSize();
    const bool inside = p.x >= 0 && p.y >= 0 && p.x < s.width && p.y < s.height;
    if (pass == 0) {
        if (inside) {
            // Later moves keep the entry time, so a pointer that keeps moving still gets its tool
            // tip.
            if (m_HoverStart == 0) m_HoverStart = CGuiEnvironment::Get().GetApplicationTime();
            m_HoverPos = p;
        }
    } else if (!inside) {
        if (m_Shown) {
            core::CAppWindowRef top = CGuiEnvironment::Get().GetTopWindow();
            if (CWindow* w = dynamic_cast<CWindow*>(top.Get())) w->HideToolTip();
            m_Shown = 0;
        }
        m_HoverStart = 0;
    }
    return false;
}

void CToolTipHelperWidget::SetParent(CBaseWidget* parent) {
    CWidget::SetParent(parent);
    SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM);
}

void CToolTipHelperWidget::Update() {
    if (m_HoverStart == 0 || m_Shown) return;
    // Entry at 1000 ms gives nothing at 1500 and a request at the first update after that.
    if (CGuiEnvironment::Get().GetApplicationTime() - m_HoverStart <= kShowDelayMs) return;
    misc::CPoint2f abs;
    GetAbsolutePos(abs, false);
    CBaseWidget* owner = GetParent();
    while (owner && !dynamic_cast<CBaseWindow*>(owner)) owner = owner->GetParent();
    core::CAppWindowRef top = CGuiEnvironment::Get().GetTopWindow();
    CWindow* window = dynamic_cast<CWindow*>(owner);
    if (window && top.Get() == static_cast<core::IAppWindow*>(window)) {
        // With the helper at (12.7, 40.2) and the pointer at (5, 3) inside it, the point is (17,
        // 73).
        const CPoint2i at{static_cast<std::int32_t>(std::trunc(abs.X)) + m_HoverPos.x,
                          static_cast<std::int32_t>(std::trunc(abs.Y)) + m_HoverPos.y + kBelowPointer};
        window->ShowToolTip(at, m_Text);
    }
    m_HoverStart = 0;
    // Set even when the window was not the top one, so the same hover is not tried again.
    m_Shown = 1;
}

}  // namespace mwk::gui
