/*
 * Shows rows of text labels over a background image, with an optional scroll bar, and reports the
 * picked row to the parent. The labels live in m_Items and are not added as child widgets, so this
 * code positions, hit-tests, draws and copies them itself. The bar counts in rows: its
 * "value_changed" event becomes m_ScrollOffset, and PositionItems moves the labels. Relayout fits
 * the background and bar to the present size and item count. Background and bar are children with
 * fixed names, by which OnLoaded finds them again in a copied list.
 */
#include "engine/gui/listwidget.h"

#include "engine/core/builtinnames.h"
#include "engine/core/textconv.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/surface.h"
#include "engine/gui/widgetkeys.h"

#include <algorithm>
#include <cmath>

namespace mwk::gui {

namespace {

// The loop stops at the first terminator, and the final comparison is true only if both strings
// end there, so "abc" does not equal "abcd". Neither pointer may be null.
bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        // The casts are needed because tolower is undefined for negative values, which a plain
        // char may hold.
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

}  // namespace

CListWidget::CListWidget(const graphics::CImage& back, const CScrollRef& scroll, graphics::CFont* font,
                         std::string_view name, std::int32_t layer, std::uint32_t inputMask)
    : CWidget(name, layer, inputMask | IM_MOUSE_MOVE | IM_MOUSE_UP), m_Scroll(scroll), m_Font(font) {
    // The fixed name is what OnLoaded searches for, so it has to stay the same as in Load.
    m_Back = CImageRef(new CImageWidget(back, g_ListBackName.c_str()));
    m_Back->SetNameFromXml(false);
    const CWidgetSize bs = m_Back->GetActualSize();
    const CWidgetSize ss = m_Scroll ? m_Scroll->GetActualSize() : CWidgetSize();
    // The bar stands beside the background, so widths add up and the larger height counts: a 16 by
    // 100 bar and a 200 by 80 image give 216 by 100.
    CWidget::SetSizeEx(ss.width + bs.width, std::max(ss.height, bs.height), false);
    PositionItems();
    Relayout();
    m_Back->GetImage().SetFlags(graphics::CImage::FlagNineSlice | graphics::CImage::FlagSnap);
    m_Back->SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM);
    m_Back->SetSize(bs.width, GetActualSize().height);
    AddChild(CWidgetRef(m_Back));
}

// m_Scroll and m_Back are left empty on purpose of the lookup in OnLoaded: taking the source's
// references would tie the copy to the other list's widgets. The reference-count base is
// default-constructed, not copied.
CListWidget::CListWidget(const CListWidget& other)
    : misc::CRefCountedObj(),
      CWidget(other),
      m_Font(other.m_Font),
      m_Colors(other.m_Colors),
      m_VisibleRows(other.m_VisibleRows),
      m_JustifyH(other.m_JustifyH),
      m_JustifyV(other.m_JustifyV),
      m_Selected(other.m_Selected),
      m_Over(other.m_Over),
      m_ScrollOffset(other.m_ScrollOffset),
      m_SelectSound(other.m_SelectSound),
      m_LabelInsets(other.m_LabelInsets) {
    // The labels must be copied by hand, as they are not in the child list that the layout copy
    // walks. Their own children are cloned with them.
    for (const CLabelRef& item : other.m_Items) {
        CLabelRef copy(static_cast<CLabelWidget*>(item->Clone()));
        for (const CWidgetRef& c : item->GetChildren()) {
            CWidgetRef child(static_cast<CWidget*>(c->Clone()));
            if (!child) continue;
            child->OnLoaded(c.Get());
            copy->AddChild(child);
        }
        // Runs once the label's children are in place, the same order that CLayoutBox::CopyWidget
        // keeps.
        copy->OnLoaded(item.Get());
        m_Items.push_back(copy);
    }
}

CListWidget::~CListWidget() {
    m_Colors.clear();
    m_Items.clear();
}

// Font height plus the label's vertical insets: 16 + 2 + 2 gives rows of 20. Without a font the
// height is 0, so code that divides by it has to check.
float CListWidget::GetRowHeight() const {
    if (!m_Font) return 0.0f;
    return static_cast<float>(m_Font->m_PixelHeight) + m_LabelInsets.top + m_LabelInsets.bottom;
}

// Does nothing without a font. Relayout follows each addition because the item count decides
// whether the bar shows and how far it scrolls.
void CListWidget::AddItem(const std::wstring& text) {
    if (!m_Font) return;
    CLabelRef item(new CLabelWidget(m_Font, std::wstring()));
    item->SetText(text);
    item->SetJustification(m_JustifyH, m_JustifyV);
    m_Items.push_back(item);
    Relayout();
}

// An index out of range, including a negative one, gives null; Render and GetItemText rely on this
// for "no such row".
CLabelWidget* CListWidget::GetItem(std::int32_t index) const {
    return (index >= 0 && index < GetItemCount()) ? m_Items[static_cast<std::size_t>(index)].Get() : nullptr;
}

std::wstring CListWidget::GetItemText(std::int32_t index) const {
    const CLabelWidget* item = GetItem(index);
    return item ? item->GetText() : std::wstring();
}

// An index past the end is ignored, event included. A negative index is accepted and leaves no row
// selected, since GetItem then finds nothing. With `fire`, the event is sent even if the selection
// stays the same.
void CListWidget::SetSelected(std::int32_t index, bool fire) {
    if (index >= GetItemCount()) return;
    m_Selected = index;
    UpdateItemColors();
    if (fire) FireLineSelected();
}

misc::CColor CListWidget::GetColor(std::int32_t key) const {
    auto it = m_Colors.find(key);
    // A key without an entry gives opaque white, so a list built without Load still has readable
    // defaults.
    return it == m_Colors.end() ? misc::CColor(255, 255, 255, 255) : it->second;
}

float CListWidget::GetScrollWidth() const { return m_Scroll ? m_Scroll->GetActualSize().width : 0.0f; }

void CListWidget::FireLineSelected() {
    if (m_Parent) m_Parent->OnEvent("line_selected", this);
}

void CListWidget::PositionItems() {
    if (!m_Font) return;
    const float row = GetRowHeight();
    const CInsets& in = GetInsets();
    const float backWidth = m_Back ? m_Back->GetActualSize().width : 0.0f;
    for (std::size_t i = 0; i < m_Items.size(); ++i) {
        CLabelWidget* item = m_Items[i].Get();
        // The list's side insets are folded into the label's, because the label itself starts at x
        // 0 and spans the whole background. The list's top inset goes into the position instead.
        item->SetInsets(CInsets{in.left + m_LabelInsets.left, in.right + m_LabelInsets.right, m_LabelInsets.top,
                                m_LabelInsets.bottom});
        item->SetSize(backWidth, row);
        // With rows of 20, a top inset of 4 and an offset of 40, row 2 lands at 40 + 4 - 40 = 4,
        // the first visible place.
        item->SetPosXY(0, static_cast<float>(i) * row + in.top - m_ScrollOffset);
    }
}

void CListWidget::Relayout() {
    if (!m_Scroll || !m_Font) return;
    const CInsets& in = GetInsets();
    const CWidgetSize s = GetActualSize();
    const float row = GetRowHeight();
    // A fractional count of rows that fit: a height of 108 with insets of 4 and 4 and rows of 20
    // gives 5.
    const float rows = row > 0 ? (s.height - in.top - in.bottom) / row : 0.0f;
    if (m_Items.empty()) {
        m_ScrollOffset = 0;
        m_Scroll->SetValue(0);
        m_Scroll->SetMaxValue(0);
    }
    const float backHeight = m_Back ? m_Back->GetActualSize().height : 0.0f;
    // The bar is hidden only when there is room to spare: with space for 5 rows, 4 items hide it
    // and 5 items show it. When hidden, the background takes over its width.
    if (rows > static_cast<float>(m_Items.size())) {
        m_Scroll->AddFlags(WF_HIDDEN | WF_DISABLED);
        if (m_Back) m_Back->SetSize(s.width, backHeight);
    } else {
        if (m_Back) m_Back->SetSize(s.width - GetScrollWidth(), backHeight);
        m_Scroll->SetFlags(m_Scroll->GetFlags() & ~(WF_HIDDEN | WF_DISABLED));
        // Range and page are in rows, not pixels; OnEvent multiplies by the row height. A partly
        // visible row does not count towards the page, so 5.6 becomes 5.
        m_Scroll->SetMaxValue(static_cast<float>(m_Items.size()));
        m_Scroll->SetPageSize(std::trunc(rows));
    }
    // Has to come last, since the labels take the background width that was just set.
    PositionItems();
}

void CListWidget::UpdateItemColors() {
    for (std::size_t i = 0; i < m_Items.size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        // The row under the pointer takes the hover colour even when it is also the selected one.
        const std::int32_t key = index == m_Over ? COLOR_OVER : IsSelectedItem(index) ? COLOR_SELECTED : COLOR_TEXT;
        m_Items[i]->SetColor(GetColor(key));
    }
}

void CListWidget::SetSizeEx(float width, float height, bool includeAbsolute) {
    CWidget::SetSizeEx(width, height, includeAbsolute);
    // Called separately because Relayout returns early without a scroll bar, and the labels must
    // follow the new size in that case too. The base call comes first, as both read the resulting
    // size.
    PositionItems();
    Relayout();
}

void CListWidget::GetContentSize(CWidgetSize& out) const {
    const CInsets& in = GetInsets();
    float width = 0.0f;
    for (const CLabelRef& item : m_Items) {
        CWidgetSize c;
        item->GetContentSize(c);
        width = std::max(width, c.width);
    }
    CWidgetSize scroll;
    if (m_Scroll) m_Scroll->GetContentSize(scroll);
    std::int32_t bw = 0, bh = 0;
    if (m_Back) m_Back->GetImage().GetImageSize(bw, bh);
    // The bar's width is counted even while it is hidden, so the wanted width does not change when
    // it appears.
    out.width = std::max(width + scroll.width + in.left + in.right, static_cast<float>(bw));
    out.height = std::max(static_cast<float>(bh), scroll.height);
    if (m_Font) {
        // The height depends on the configured row count, not on the number of items: 5 rows of 20
        // with insets of 4 and 4 ask for 108.
        out.height = std::max(out.height, GetRowHeight() * static_cast<float>(m_VisibleRows) + in.top + in.bottom);
    }
}

int CListWidget::OnEvent(const char* name, CBaseWidget* sender) {
    const int handled = CWidget::OnEvent(name, sender);
    // The sender is checked so that a value change from some other widget does not scroll the
    // list.
    if (EqualsIgnoringCase(name, "value_changed") && m_Scroll && sender == m_Scroll.Get() && m_Font) {
        // The bar's value is in rows: 2 with rows of 20 gives an offset of 40. Negative values are
        // held at 0.
        m_ScrollOffset = GetRowHeight() * std::max(0.0f, m_Scroll->GetValue());
        PositionItems();
    }
    return handled;
}

// Returns the first row whose transformed corners contain the point, or -1. OnMouseMove stores
// that -1 in m_Over, which ends the hover.
std::int32_t CListWidget::ItemAt(CPoint2i p) const {
    const CInsets& in = GetInsets();
    const float x = static_cast<float>(p.x) - in.left, y = static_cast<float>(p.y) - in.top;
    for (std::size_t i = 0; i < m_Items.size(); ++i) {
        misc::CPoint2f quad[4];
        m_Items[i]->GetTransformedCorners(quad);
        if (PointInQuad(quad, x, y)) return static_cast<std::int32_t>(i);
    }
    return -1;
}

bool CListWidget::OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    if (CWidget::OnMouseDown(p, button, modifiers, pass)) return true;
    const float backWidth = m_Back ? m_Back->GetActualSize().width : 0.0f;
    // While the bar is visible, points right of the background belong to it and must not select a
    // row.
    if (m_Scroll && !(m_Scroll->GetFlags() & WF_HIDDEN) && static_cast<float>(p.x) >= backWidth) return false;
    const std::int32_t index = ItemAt(p);
    if (index >= 0) {
        PlayWidgetSound(m_SelectSound);
        if (index < GetItemCount()) {
            m_Selected = index;
            UpdateItemColors();
            FireLineSelected();
        }
    }
    UpdateItemColors();
    // A press inside the list is consumed even where there is no row; the selection then stays as
    // it is.
    return true;
}

bool CListWidget::OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass) {
    const bool taken = CWidget::OnMouseMove(p, modifiers, pass);
    m_Over = ItemAt(p);
    UpdateItemColors();
    // False only when `pass` is not 0 and the base class did not take the move; the hover has been
    // updated in either case.
    return !(pass != 0 && !taken);
}

bool CListWidget::OnMouseWheel(CPoint2i p, int lines, std::uint32_t modifiers, int pass) {
    if (CWidget::OnMouseWheel(p, lines, modifiers, pass)) return true;
    if (!m_Scroll) return false;
    // Forwarded so that the wheel also works over the rows. The event counts as handled whatever
    // the bar returns.
    m_Scroll->OnMouseWheel(p, lines, modifiers, pass);
    return true;
}

bool CListWidget::PrefetchResources() {
    if (m_Font && m_Font->m_Texture) {
        if (graphics::CSurface* s = m_Font->m_Texture->GetSurface()) s->GetTexture();
    }
    return true;
}

void CListWidget::Render(graphics::CRenderer& renderer) {
    // The base draws first, so the selection and labels come out on top of what it draws.
    CWidget::Render(renderer);
    const CInsets& in = GetInsets();
    const CWidgetSize s = GetActualSize();
    float right = s.width - in.right;
    if (m_Scroll && !(m_Scroll->GetFlags() & WF_HIDDEN)) {
        CWidgetSize sc;
        m_Scroll->GetContentSize(sc);
        // Rows must not run under a visible bar: a width of 216 with a right inset of 4 and a bar
        // of 16 puts the clip edge at 196.
        right -= sc.width;
    }
    const float bottom = s.height - in.bottom;
    const misc::CPoint2f clip[4] = {{in.left, in.top}, {right, in.top}, {right, bottom}, {in.left, bottom}};
    renderer.ClipToQuad(clip);
    if (CLabelWidget* selected = GetItem(m_Selected)) {
        misc::CPoint2f q[4];
        selected->GetTransformedCorners(q);
        for (misc::CPoint2f& c : q) c.X += in.left;
        renderer.FillQuad(q[0], q[1], q[2], q[3], GetColor(COLOR_SELECTION));
    }
    // Drawn here because the labels are not children; the selection quad is filled before them so
    // that it stays behind the text.
    for (const CLabelRef& item : m_Items) item->RenderWidget(renderer);
}

void CListWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    const core::CSettingsGroupPtr tmplPtr = FindTemplate(element, templates, "list_template");
    const core::CSettingsGroup& tmpl = *tmplPtr;
    const core::CSettingsGroup& e = element ? *element : *core::CSettingsGroup::Empty();
    m_SelectSound = ReadNameKey(tmpl, "sound_on_select");
    m_Insets = ReadInsets(tmpl);
    if (const core::CSettingsGroupPtr li = tmpl.GetChild("label_insets")) {
        ReadFloatKey(*li, "left", m_LabelInsets.left);
        ReadFloatKey(*li, "top", m_LabelInsets.top);
        ReadFloatKey(*li, "right", m_LabelInsets.right);
        ReadFloatKey(*li, "bottom", m_LabelInsets.bottom);
    }
    static const char* const kColorKeys[4] = {"color_text_normal", "color_text_selected", "color_text_over",
                                              "color_selection"};
    // The loop index is the key GetColor looks up, so the order of kColorKeys must match the
    // COLOR_ constants.
    for (std::int32_t key = 0; key < 4; ++key) m_Colors[key] = misc::CColor::Parse(tmpl.GetString(kColorKeys[key]));
    m_Font = CLabelWidget::LookupFont(CFixedString88(tmpl.GetString("font").c_str()));
    std::int32_t rows = 5;
    ReadIntKey(e, "list_height", rows);
    // A "list_height" below 1 falls back to 5 rows.
    m_VisibleRows = rows < 1 ? 5 : rows;

    if (!tmpl.GetString("scroll_template").empty()) {
        CScrollRef scroll(new CScrollWidget(graphics::CImage(), graphics::CImage(), graphics::CImage(),
                                            graphics::CImage(), true, g_ListScrollName.c_str()));
        scroll->SetNameFromXml(false);
        scroll->Load(tmplPtr, templates);
        // Starts hidden; Relayout shows it once the items fill the available rows.
        scroll->AddFlags(WF_HIDDEN | WF_DISABLED);
        scroll->SetWheelFactor(1.0f);
        // One step is one row, because the bar's value counts rows.
        if (m_Font) scroll->SetButtonStep(1.0f);
        m_Scroll = scroll;
    }

    if (const core::CSettingsGroupPtr strings = e.GetChild("strings")) {
        for (const core::CSettingsGroupPtr& s : strings->GetChildren()) {
            if (s->GetName() == core::CName::Intern("string")) AddItem(core::AnsiToWide(s->GetString("text")));
        }
    }

    m_Back = CImageRef(new CImageWidget(CFixedString88(tmpl.GetString("background").c_str()), g_ListBackName.c_str()));
    m_Back->SetNameFromXml(false);
    CWidgetSize content;
    // The content size depends on the font, items, bar and background, so they have to exist by
    // now.
    GetContentSize(content);
    SetSize(content.width, content.height);
    const CWidgetSize s = GetActualSize();
    m_Back->GetImage().SetFlags(graphics::CImage::FlagNineSlice | graphics::CImage::FlagSnap);
    m_Back->SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM);
    m_Back->SetSize(s.width - GetScrollWidth(), s.height);
    AddChild(CWidgetRef(m_Back));
    if (m_Scroll) {
        m_Scroll->SetValue(0);
        m_Scroll->SetAnchors(ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM);
        m_Scroll->SetPosXY(m_Back->GetActualSize().width, 0);
        m_Scroll->SetSize(0, s.height);
        AddChild(CWidgetRef(m_Scroll));
    }

    const std::string j = tmpl.GetString("justification");
    // These are substring tests, one chain per axis: "left center" gives left and vertically
    // centred, and "center" alone centres both. Without a match the axis keeps its value.
    if (j.find("left") != std::string::npos) m_JustifyH = -1;
    else if (j.find("right") != std::string::npos) m_JustifyH = 1;
    else if (j.find("center") != std::string::npos) m_JustifyH = 0;
    if (j.find("top") != std::string::npos) m_JustifyV = -1;
    else if (j.find("bottom") != std::string::npos) m_JustifyV = 1;
    else if (j.find("center") != std::string::npos) m_JustifyV = 0;

    std::int32_t selected = -1;
    // Checked after the strings are added, since the index is compared with the item count.
    if (ReadIntKey(e, "selected", selected) && selected < GetItemCount()) {
        m_Selected = selected;
        UpdateItemColors();
        FireLineSelected();
    }
    CWidget::Load(element, templates);
}

void CListWidget::OnLoaded(CBaseWidget* source) {
    CWidget::OnLoaded(source);
    // A missing child or one of another type leaves the reference empty, which the other methods
    // allow for.
    m_Scroll = CScrollRef(dynamic_cast<CScrollWidget*>(FindChild(g_ListScrollName.c_str(), false).Get()));
    m_Back = CImageRef(dynamic_cast<CImageWidget*>(FindChild(g_ListBackName.c_str(), false).Get()));
}

res::ResultCode CListWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    const CFixedString88 empty;
    for (CBaseWidget* part : {static_cast<CBaseWidget*>(m_Scroll.Get()), static_cast<CBaseWidget*>(m_Back.Get())}) {
        // A failing bar or background ends the collection, while results from the font and labels
        // are ignored. Ids are appended without a check for duplicates.
        if (part && part->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    }
    if (m_Font) {
        if (!m_Font->m_Id.IsEmpty()) ids.push_back(m_Font->m_Id);
        m_Font->GetAssetDependencies(ids, empty);
    }
    for (const CLabelRef& item : m_Items) item->GetAssetDependencies(ids, empty);
    if (!m_SelectSound.empty()) ids.emplace_back(m_SelectSound.c_str());
    return CWidget::GetAssetDependencies(ids, empty);
}

}  // namespace mwk::gui
