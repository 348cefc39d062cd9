/*
 * Builds a drop-down from a button, label, background and list, and keeps its own height in step
 * with the list. Load creates the parts from a template, fills the list and makes them children;
 * in a copied widget OnLoaded finds them again by name. Events from the button and the list arrive
 * in OnEvent, and presses in OnMouseDown; both open or close through ShowList. No separate open
 * flag exists: the list's flags are the state, and SetSizeEx reads them too.
 */
#include "engine/gui/comboboxwidget.h"

#include "engine/core/builtinnames.h"
#include "engine/core/textconv.h"
#include "engine/gui/widgetkeys.h"

#include <algorithm>
#include <cctype>

namespace mwk::gui {

namespace {

// Compares without regard to case. The casts matter because tolower is undefined for negative char
// values. The last test needs both strings to end together, so "press" does not match "pressed".
bool SameText(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

CWidgetSize Content(const CWidget* w) {
    CWidgetSize s;
    if (w) w->GetContentSize(s);
    return s;
}

}  // namespace

CComboBoxWidget::CComboBoxWidget(std::string_view name, std::int32_t layer, std::uint32_t inputMask)
    : CWidget(name, layer, inputMask | IM_MOUSE_DOWN) {
    // This list only stands in until Load replaces it; it is not added as a child here.
    m_List = CListRef(new CListWidget(graphics::CImage(), CListWidget::CScrollRef(), nullptr, g_ComboBoxListName.c_str()));
    m_List->SetNameFromXml(false);
}

CComboBoxWidget::CComboBoxWidget(const CComboBoxWidget& other)
    : misc::CRefCountedObj(), CWidget(other), m_SoundOnOpen(other.m_SoundOnOpen), m_SoundOnSelect(other.m_SoundOnSelect) {}

bool CComboBoxWidget::IsListShown() const { return m_List && !(m_List->GetFlags() & (WF_HIDDEN | WF_DISABLED)); }

// The flags change before the size, because SetSizeEx works out the height from IsListShown. With
// a button 24 high and a list 100 high, opening gives 124 with the list at y 24, and closing gives
// 24 again. "list_showed" goes out on every call with true, even if the list was already open.
void CComboBoxWidget::ShowList(bool show) {
    if (!m_List) return;
    const float buttonHeight = m_Button ? m_Button->GetActualSize().height : 0.0f;
    if (show) {
        m_List->SetFlags(m_List->GetFlags() & ~(WF_HIDDEN | WF_DISABLED));
        SetSize(GetActualSize().width, m_List->GetActualSize().height + buttonHeight);
        m_List->SetPosXY(0, buttonHeight);
        if (m_Parent) m_Parent->OnEvent("list_showed", this);
    } else {
        m_List->SetFlags(m_List->GetFlags() | WF_HIDDEN | WF_DISABLED);
        SetSize(GetActualSize().width, buttonHeight);
    }
}

void CComboBoxWidget::FireEvent() {
    if (m_Parent) m_Parent->OnEvent("line_selected", this);
}

// The requested height is ignored, so callers and anchors can change only the width.
void CComboBoxWidget::SetSizeEx(float width, float, bool includeAbsolute) {
    float height = m_Button ? m_Button->GetActualSize().height : 0.0f;
    if (IsListShown()) height += m_List->GetActualSize().height;
    CWidget::SetSizeEx(width, height, includeAbsolute);
}

// The width is the widest of label, background picture and list without its scroll bar, plus the
// button. With a label of 80, a picture of 120, a list of 150 with a 16 wide scroll bar and a
// button of 20, it is max(80, 120, 134) + 20 = 154. The height is the closed one, even while the
// list is open.
void CComboBoxWidget::GetContentSize(CWidgetSize& out) const {
    std::int32_t bw = 0, bh = 0;
    if (m_Back) m_Back->GetImage().GetImageSize(bw, bh);
    const float listWidth = m_List ? Content(m_List.Get()).width - m_List->GetScrollWidth() : 0.0f;
    const CWidgetSize button = Content(m_Button.Get());
    out.width = std::max({Content(m_Label.Get()).width, static_cast<float>(bw), listWidth}) + button.width;
    out.height = button.height;
}

int CComboBoxWidget::OnEvent(const char* name, CBaseWidget* sender) {
    const int handled = CWidget::OnEvent(name, sender);
    if (!sender) return handled;
    if (m_List && sender == m_List.Get() && SameText(name, "line_selected")) {
        // The list is closed and the label updated before the event is fired, so the parent's
        // handler sees the final state.
        ShowList(false);
        if (m_Label) m_Label->SetText(m_List->GetItemText(m_List->GetSelected()));
        FireEvent();
    } else if (m_Button && sender == m_Button.Get() && SameText(name, "pressed")) {
        ShowList(!IsListShown());
    }
    return handled;
}

bool CComboBoxWidget::Contains(const CWidget* part, CPoint2i p) { return PointStrictlyInside(part, p); }

bool CComboBoxWidget::OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    // Taken before the parts see the press, since picking a line hides the list during that call.
    // The comparison further down uses the difference to tell a pick from a press that left the
    // list open, such as one on its scroll bar.
    const std::uint32_t listFlags = m_List ? m_List->GetFlags() : 0;
    // The parts always see the press as a hit-tested one.
    bool taken = CWidget::OnMouseDown(p, button, modifiers, 0);
    const bool inLabel = Contains(m_Label.Get(), p), inButton = Contains(m_Button.Get(), p);
    const bool inList = Contains(m_List.Get(), p);
    if (pass == 0) {
        if (inLabel) {
            if (!IsListShown()) {
                PlayWidgetSound(m_SoundOnOpen);
                ShowList(true);
            } else {
                ShowList(false);
            }
            taken = true;
        }
        if (m_List && m_List->GetFlags() != listFlags && inList && !inButton && !inLabel) {
            PlayWidgetSound(m_SoundOnSelect);
        }
    }
    // Runs in every pass, so a press elsewhere closes the list. The button is excepted because its
    // "pressed" event already toggles the list in OnEvent.
    if (!inLabel && !inList && !inButton) ShowList(false);
    return taken;
}

// The template gives the look and the sounds of the parts; the element gives the row count, the
// strings and the selection.
void CComboBoxWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    const core::CSettingsGroupPtr tmplPtr = FindTemplate(element, templates, "combobox_template");
    const core::CSettingsGroup& tmpl = *tmplPtr;
    const core::CSettingsGroup& e = element ? *element : *core::CSettingsGroup::Empty();
    m_SoundOnOpen = ReadNameKey(tmpl, "sound_on_open");
    m_SoundOnSelect = ReadNameKey(tmpl, "sound_on_select");

    m_Button = CButtonRef(new CButtonWidget(g_ComboBoxButtonName.c_str()));
    // All parts load from the same template, so each keeps its built-in name, by which OnLoaded
    // looks it up later.
    m_Button->SetNameFromXml(false);
    m_Button->Load(tmplPtr, templates);

    m_Label = CLabelRef(new CLabelWidget(nullptr, std::wstring(), g_ComboBoxLabelName.c_str()));
    m_Label->SetNameFromXml(false);
    m_Label->Load(tmplPtr, templates);
    CInsets insets;
    if (const core::CSettingsGroupPtr li = tmpl.GetChild("label_insets")) {
        ReadFloatKey(*li, "left", insets.left);
        ReadFloatKey(*li, "top", insets.top);
        ReadFloatKey(*li, "right", insets.right);
        ReadFloatKey(*li, "bottom", insets.bottom);
    }
    m_Label->SetInsets(insets);

    m_Back = CImageRef(new CImageWidget(CFixedString88(tmpl.GetString("back_image").c_str()), g_ComboBoxBackName.c_str()));
    m_Back->SetNameFromXml(false);
    m_Back->GetImage().SetFlags(m_Back->GetImage().GetFlags() | graphics::CImage::FlagNineSlice |
                                graphics::CImage::FlagSnap);

    m_List = CListRef(new CListWidget(graphics::CImage(), CListWidget::CScrollRef(), nullptr,
                                      g_ComboBoxListName.c_str(), 0, IM_WHEEL));
    m_List->SetNameFromXml(false);
    m_List->Load(tmplPtr, templates);
    std::int32_t rows = 0;
    ReadIntKey(e, "list_height", rows);
    m_List->SetVisibleRows(rows);
    // The list must be marked closed before the SetSize below, or SetSizeEx would add its height
    // to the row.
    m_List->SetFlags(m_List->GetFlags() | WF_HIDDEN | WF_DISABLED);
    m_Label->SetColor(m_List->GetColor(CListWidget::COLOR_TEXT));
    if (const core::CSettingsGroupPtr strings = e.GetChild("strings")) {
        for (const core::CSettingsGroupPtr& s : strings->GetChildren()) {
            if (s->GetName() == core::CName::Intern("string")) m_List->AddItem(core::AnsiToWide(s->GetString("text")));
        }
    }

    // Measured only now, because the width depends on the contents of all the parts.
    CWidgetSize content;
    GetContentSize(content);
    SetSize(content.width, content.height);
    const CWidgetSize s = GetActualSize();
    const float bw = m_Button->GetActualSize().width;
    m_Label->SetSize(s.width - bw, s.height);
    m_Label->SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP);
    m_Back->SetSize(m_Label->GetActualSize().width, s.height);
    m_Back->SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP);
    m_Button->SetAnchors(ANCHOR_RIGHT | ANCHOR_TOP);
    m_Button->SetPosXY(m_Label->GetActualSize().width, 0);
    // The list is as wide as the label plus its scroll bar, so the bar lies below the button. For
    // a widget of 154, a button of 20 and a bar of 16 that is 150.
    m_List->SetSize(m_List->GetScrollWidth() + s.width - bw, Content(m_List.Get()).height);
    m_List->SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP);
    AddChild(CWidgetRef(m_Back));
    AddChild(CWidgetRef(m_Label));
    AddChild(CWidgetRef(m_Button));
    AddChild(CWidgetRef(m_List));

    std::int32_t selected = 0;
    ReadIntKey(e, "selected", selected);
    // Done after AddChild, since a "line_selected" from the list can reach OnEvent, which fills
    // the label, only once this widget is its parent.
    m_List->SetSelected(selected, true);
    CWidget::Load(element, templates);
}

// A child that is absent or of another type leaves its handle empty, which is why the other
// methods test the parts before use.
void CComboBoxWidget::OnLoaded(CBaseWidget* source) {
    CWidget::OnLoaded(source);
    m_Label = CLabelRef(dynamic_cast<CLabelWidget*>(FindChild(g_ComboBoxLabelName.c_str(), false).Get()));
    m_Button = CButtonRef(dynamic_cast<CButtonWidget*>(FindChild(g_ComboBoxButtonName.c_str(), false).Get()));
    m_Back = CImageRef(dynamic_cast<CImageWidget*>(FindChild(g_ComboBoxBackName.c_str(), false).Get()));
    m_List = CListRef(dynamic_cast<CListWidget*>(FindChild(g_ComboBoxListName.c_str(), false).Get()));
}

// Missing parts and empty sound names are skipped; the first part that fails ends the collection.
res::ResultCode CComboBoxWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    const CFixedString88 empty;
    for (CBaseWidget* part : {static_cast<CBaseWidget*>(m_Label.Get()), static_cast<CBaseWidget*>(m_Button.Get()),
                              static_cast<CBaseWidget*>(m_Back.Get()), static_cast<CBaseWidget*>(m_List.Get())}) {
        if (part && part->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    }
    for (const std::string* s : {&m_SoundOnOpen, &m_SoundOnSelect}) {
        if (!s->empty()) ids.emplace_back(s->c_str());
    }
    return CWidget::GetAssetDependencies(ids, empty);
}

}  // namespace mwk::gui
