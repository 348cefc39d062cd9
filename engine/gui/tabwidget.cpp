/*
 * Builds a row or column of tabs and keeps one panel shown at a time. Load makes a button and a
 * panel per "tab" child, evens out the panels through FitPanels, puts the background behind them
 * and calls Select. Later a button's press climbs to OnEvent, which finds the button in m_Tabs and
 * calls Select; that swaps flags and layers between the old and the new tab, and FireEvent tells
 * the parent. m_Selected is an index into m_Tabs, where button and panel stay paired.
 */
#include "engine/gui/tabwidget.h"

#include "engine/gui/widgetkeys.h"

#include <algorithm>
#include <cctype>

namespace mwk::gui {

CTabWidget::CTabWidget(std::string_view name, std::int32_t layer, std::uint32_t inputMask)
    : CWidget(name, layer, inputMask) {}

CTabWidget::~CTabWidget() {
    m_Tabs.clear();
    m_Back = nullptr;
}

void CTabWidget::FireEvent() {
    if (m_Parent) m_Parent->OnEvent("panel_selected", this);
}

void CTabWidget::Select(std::int32_t index) {
    const auto n = static_cast<std::int32_t>(m_Tabs.size());
    if (index < 0 || index >= n || index == m_Selected) return;
    CTab& tab = m_Tabs[static_cast<std::size_t>(index)];
    tab.panel->SetFlags(tab.panel->GetFlags() & ~(WF_HIDDEN | WF_DISABLED));
    tab.button->SetDisabled(true);
    tab.button->SetLayer(-1);
    // m_Selected starts at -1, so the first selection has no old tab to hide. The old button gets
    // back the layer that a single Load gave it: with 3 tabs, tab 1 returns to 3 - 1 + 2 = 4,
    // between its neighbours at 5 and 3.
    if (m_Selected >= 0 && m_Selected < n) {
        CTab& old = m_Tabs[static_cast<std::size_t>(m_Selected)];
        old.panel->SetFlags(old.panel->GetFlags() | WF_HIDDEN | WF_DISABLED);
        old.button->SetDisabled(false);
        old.button->SetLayer(n - m_Selected + 2);
    }
    // Stored before the event goes out, so a handler that calls GetSelected already reads the new
    // index.
    m_Selected = index;
    FireEvent();
}

void CTabWidget::GetContentSize(CWidgetSize& out) const {
    out = CWidgetSize();
    if (m_Tabs.empty()) return;
    const CWidgetSize& b = m_Tabs.back().button->GetActualSize();
    const CWidgetSize& p = m_Tabs.back().panel->GetActualSize();
    out = m_AlignLeft ? CWidgetSize{p.width + b.width, p.height} : CWidgetSize{p.width, p.height + b.height};
}

int CTabWidget::OnEvent(const char* name, CBaseWidget* sender) {
    // The parent hears "pressed" before the tab changes, thus ahead of "panel_selected", and its
    // answer is returned whether or not a tab matched.
    const int handled = CWidget::OnEvent(name, sender);
    std::string lower(name ? name : "");
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "pressed" || !sender) return handled;
    // Matched by object: a button inside a panel can send "pressed" up through here as well, and
    // it must not change the tab.
    for (std::size_t i = 0; i < m_Tabs.size(); ++i) {
        if (m_Tabs[i].button.Get() == sender) {
            Select(static_cast<std::int32_t>(i));
            break;
        }
    }
    return handled;
}

// Gives the panels one common size, so switching tabs does not change the room needed. The start
// value comes from the background picture and the end of the last button, and the largest panel
// can raise it. With tabs on top, a picture of 300 by 180, a bottom offset of 4 and a last button
// ending at 310 with a right offset of 10, it starts at 320 by 176. Needs at least one tab because
// it reads m_Tabs.back(); Load returns earlier without one.
void CTabWidget::FitPanels() {
    const CWidgetSize& b = m_Tabs.back().button->GetActualSize();
    const misc::CPoint2f& bp = m_Tabs.back().button->GetPos();
    std::int32_t iw = 0, ih = 0;
    if (m_Back) m_Back->GetImage().GetImageSize(iw, ih);
    const float bw = static_cast<float>(iw), bh = static_cast<float>(ih);
    float width = m_AlignLeft ? bw - m_TabOffsetBottom : std::max(bp.X + b.width + m_TabOffsetRight, bw);
    float height = m_AlignLeft ? std::max(bp.Y + b.height + m_TabOffsetRight, bh) : bh - m_TabOffsetBottom;
    for (const CTab& tab : m_Tabs) {
        tab.panel->UpdateLayout();
        const CWidgetSize& ps = tab.panel->GetActualSize();
        width = std::max(width, ps.width);
        height = std::max(height, ps.height);
    }
    for (const CTab& tab : m_Tabs) {
        tab.panel->SetSize(width, height);
        tab.panel->ArrangeLayout();
    }
}

void CTabWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    const core::CSettingsGroupPtr tmplPtr = FindTemplate(element, templates, "tab_template");
    const core::CSettingsGroup& tmpl = *tmplPtr;
    const core::CSettingsGroup& e = element ? *element : *core::CSettingsGroup::Empty();

    CInsets insets;
    if (const core::CSettingsGroupPtr ti = tmpl.GetChild("tab_insets")) {
        ReadFloatKey(*ti, "left", insets.left);
        ReadFloatKey(*ti, "top", insets.top);
        ReadFloatKey(*ti, "right", insets.right);
        ReadFloatKey(*ti, "bottom", insets.bottom);
    }
    ReadFloatKey(tmpl, "tab_offset_left", m_TabOffsetLeft);
    ReadFloatKey(tmpl, "tab_offset_right", m_TabOffsetRight);
    ReadFloatKey(tmpl, "tab_offset_bottom", m_TabOffsetBottom);
    float space = 0.0f;
    ReadFloatKey(tmpl, "tab_space", space);
    if (tmpl.HasValue("alignment_left")) m_AlignLeft = tmpl.GetString("alignment_left") == "true" ? 1 : 0;

    std::vector<core::CSettingsGroupPtr> tabElements;
    if (const core::CSettingsGroupPtr tabs = e.GetChild("tabs")) {
        for (const core::CSettingsGroupPtr& t : tabs->GetChildren()) {
            if (t->GetName() == core::CName::Intern("tab")) tabElements.push_back(t);
        }
    }
    const auto n = static_cast<std::int32_t>(tabElements.size());
    // Layers count down from n + 2, so earlier tabs lie over later ones where they overlap; the
    // last of n gets 3, still above the panels at 2.
    std::int32_t layer = n + 2;
    const std::size_t first = m_Tabs.size();
    for (const core::CSettingsGroupPtr& t : tabElements) {
        CButtonRef button(new CButtonWidget());
        button->Load(tmplPtr, templates);
        button->SetAnchors(ANCHOR_LEFT | ANCHOR_TOP);
        button->SetText(t->GetWideString("caption"));
        CWidgetSize content;
        button->GetContentSize(content);
        button->SetSize(content.width, content.height);
        if (m_Tabs.empty()) {
            if (m_AlignLeft) button->SetPosXY(0, m_TabOffsetLeft);
            else button->SetPosXY(m_TabOffsetLeft, 0);
        } else {
            // A positive tab_space pulls a tab back over the one before it: with the first tab at
            // 10, widths of 80 and a space of 5, the tabs start at 10, 85 and 160.
            const CButtonWidget& b = *m_Tabs.back().button;
            if (m_AlignLeft) button->SetPosXY(0, b.GetPos().Y + b.GetActualSize().height - space);
            else button->SetPosXY(b.GetPos().X + b.GetActualSize().width - space, 0);
        }
        CWidgetRef panel(new CWidget());
        panel->Load(t, templates);
        panel->SetInsets(insets);
        if (m_AlignLeft) panel->SetPosXY(button->GetActualSize().width, 0);
        else panel->SetPosXY(0, button->GetActualSize().height);
        panel->SetLayer(2);
        button->SetLayer(layer--);
        m_Tabs.push_back(CTab{button, panel});
    }
    // Buttons in a column take the widest one's width so that the panels share one left edge:
    // widths of 60 and 90 both become 90, with the panels at x = 90.
    if (m_AlignLeft) {
        float widest = 0.0f;
        for (const CTab& tab : m_Tabs) widest = std::max(widest, tab.button->GetActualSize().width);
        for (const CTab& tab : m_Tabs) {
            tab.button->SetSize(widest, tab.button->GetActualSize().height);
            tab.panel->SetPosXY(widest, 0);
        }
    }
    if (m_Tabs.empty()) return;

    m_Back = misc::CRefHandle<CImageWidget>(new CImageWidget(CFixedString88(tmpl.GetString("back_image").c_str())));
    for (std::size_t i = first; i < m_Tabs.size(); ++i) {
        m_Tabs[i].panel->SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM);
        AddChild(CWidgetRef(m_Tabs[i].button));
    }
    FitPanels();
    CWidgetSize content;
    GetContentSize(content);
    // The new panels and the background become children after this call, so their four-sided
    // anchors do not stretch them from a size that was not final yet.
    SetSize(content.width, content.height);

    m_Back->SetLayer(1);
    m_Back->GetImage().SetFlags(m_Back->GetImage().GetFlags() | graphics::CImage::FlagNineSlice |
                                graphics::CImage::FlagSnap);
    m_Back->SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM);
    const misc::CPoint2f& pp = m_Tabs.back().panel->GetPos();
    const CWidgetSize s = GetActualSize();
    // The background begins m_TabOffsetBottom before the panels, reaching under the tabs, and ends
    // with the widget. With a height of 206, panels at y = 30 and an offset of 4, it lies at y =
    // 26 and is 180 high.
    if (m_AlignLeft) {
        m_Back->SetPosXY(pp.X - m_TabOffsetBottom, 0);
        m_Back->SetSize(s.width - pp.X + m_TabOffsetBottom, s.height);
    } else {
        m_Back->SetPosXY(0, pp.Y - m_TabOffsetBottom);
        m_Back->SetSize(s.width, s.height - pp.Y + m_TabOffsetBottom);
    }
    AddChild(CWidgetRef(m_Back));
    for (std::size_t i = first; i < m_Tabs.size(); ++i) {
        m_Tabs[i].panel->SetFlags(m_Tabs[i].panel->GetFlags() | WF_HIDDEN | WF_DISABLED);
        AddChild(m_Tabs[i].panel);
    }
    std::int32_t selected = 0;
    ReadIntKey(e, "selected", selected);
    // On a first Load this is what makes a panel visible; an index out of range leaves them all
    // hidden.
    Select(selected);
    CWidget::Load(element, templates);
}

res::ResultCode CTabWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    const CFixedString88 empty;
    if (m_Back && m_Back->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    for (const CTab& tab : m_Tabs) {
        if (tab.button && tab.button->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
        if (tab.panel && tab.panel->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    }
    return CWidget::GetAssetDependencies(ids, empty);
}

}  // namespace mwk::gui
