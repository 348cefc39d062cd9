/*
 * Joins a widget to its parent: positions add up from the root down, while focus requests and
 * events go upward and end quietly where there is no parent, an event with the result 0. When the
 * parent's size changes, OnParentResized runs FollowAxis once per axis on copies of position and
 * length, then applies what changed.
 */
#include "engine/gui/widget.h"

#include "engine/gui/widgetkeys.h"

#include <algorithm>

namespace mwk::gui {

CWidget::CWidget(std::string_view name, std::int32_t layer, std::uint32_t inputMask)
    : CBaseWidget(name), m_Layer(layer), m_InputMask(inputMask) {}

CWidget::CWidget(const CWidget& other)
    : misc::CRefCountedObj(), CBaseWidget(other), m_Layer(other.m_Layer), m_InputMask(other.m_InputMask), m_Anchors(other.m_Anchors) {}

void CWidget::GetAbsolutePos(misc::CPoint2f& out, bool includeWindows) const {
    if (!m_Parent) {
        out = m_Pos;
        return;
    }
    m_Parent->GetAbsolutePos(out, includeWindows);
    out = out + m_Pos;
}

void CWidget::RequestFocus(CBaseWidget* widget) {
    if (m_Parent) m_Parent->RequestFocus(widget);
}

int CWidget::OnEvent(const char* name, CBaseWidget* sender) {
    return m_Parent ? m_Parent->OnEvent(name, sender) : 0;
}

void CWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    CBaseWidget::Load(element, templates);
    if (element) ReadIntKey(*element, "layer", m_Layer);
}

void CWidget::SetLayer(std::int32_t layer) {
    m_Layer = layer;
    if (m_Parent) m_Parent->InvalidateOrder(this);
}

std::uint32_t CWidget::CollectInputMask() const {
    std::uint32_t mask = m_InputMask;
    for (const CWidgetRef& c : m_Children) mask |= c->CollectInputMask();
    return mask;
}

namespace {

// One axis of the anchor table: position p, length l, margins kept by the anchored sides.
void FollowAxis(bool near, bool far, float oldParent, float newParent, float& p, float& l) {
    // Anchored at the near side alone, the widget keeps both position and length.
    if (near && !far) return;
    // With the parent going from 100 to 150, a widget at 70 with length 20 has a far margin of 10.
    // Anchored far it moves to 120, anchored on both sides it grows to 70, and anchored on neither
    // it goes to 105 with length 30.
    const float farMargin = oldParent - (p + l);
    if (!near && far) {
        p = newParent - farMargin - l;
    } else if (near && far) {
        l = newParent - farMargin - p;
    } else if (oldParent != 0.0f) {
        p = p * newParent / oldParent;
        l = l * newParent / oldParent;
    }
}

}  // namespace

void CWidget::OnParentResized(float oldParentWidth, float oldParentHeight) {
    if (!m_Parent) return;
    const CWidgetSize& parent = m_Parent->GetActualSize();
    const CWidgetSize& own = GetActualSize();
    float x = m_Pos.X, y = m_Pos.Y, w = own.width, h = own.height;
    FollowAxis(m_Anchors & ANCHOR_LEFT, m_Anchors & ANCHOR_RIGHT, oldParentWidth, parent.width, x, w);
    FollowAxis(m_Anchors & ANCHOR_TOP, m_Anchors & ANCHOR_BOTTOM, oldParentHeight, parent.height, y, h);
    if (x != m_Pos.X || y != m_Pos.Y) SetPosXY(x, y);
    if (w != own.width || h != own.height) SetSize(w, h);
}

}  // namespace mwk::gui
