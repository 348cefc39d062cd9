/*
 * Turns clicks, drags and wheel steps into a value and shows it as a thumb on a track between two
 * step buttons. User input and SetValue end in ChangeValue, which clamps, moves the thumb and
 * sends "value_changed" to the parent. Changes of size, maximum or page go through
 * UpdateThumbSize, which also places the thumb again. The parts are child widgets bound by name,
 * so a copy has empty handles until OnLoaded has run. Load replaces the parts with a set from the
 * template and then sets maximum, page and value in that order.
 */
#include "engine/gui/scrollwidget.h"

#include "engine/core/builtinnames.h"
#include "engine/gui/widgetkeys.h"

#include <algorithm>
#include <cmath>

namespace mwk::gui {

// Looks at which side of each edge the point lies. It is inside when no two edges disagree, so
// either winding works and a point on an edge counts as inside. For the square (0,0) to (10,10),
// the point (5,5) gives 50 four times; (15,5) gives 50 for the first edge and -50 for the second,
// so it is outside.
bool PointInQuad(const misc::CPoint2f quad[4], float x, float y) {
    int positive = 0, negative = 0;
    for (int i = 0; i < 4; ++i) {
        const misc::CPoint2f& a = quad[i];
        const misc::CPoint2f& b = quad[(i + 1) % 4];
        const float cross = (b.X - a.X) * (y - a.Y) - (b.Y - a.Y) * (x - a.X);
        if (cross > 0.001f) ++positive;
        else if (cross < -0.001f) ++negative;
    }
    return positive == 0 || negative == 0;
}

// Compares three edges with the side found for the fourth. A point on an edge makes a product 0
// and is outside, unlike in PointInQuad; a quad collapsed to a line or a point holds nothing.
bool PointStrictlyInside(const CBaseWidget* widget, CPoint2i p) {
    if (!widget) return false;
    misc::CPoint2f c[4];
    widget->GetTransformedCorners(c);
    const float px = static_cast<float>(p.x), py = static_cast<float>(p.y);
    auto cross = [&](int a, int b) { return (px - c[a].X) * (c[b].Y - c[a].Y) - (py - c[a].Y) * (c[b].X - c[a].X); };
    const float reference = cross(2, 3);
    return cross(3, 0) * reference >= 0.001f && cross(0, 1) * reference >= 0.001f && cross(1, 2) * reference >= 0.001f;
}

namespace {

CScrollWidget::CButtonRef StepButton(const graphics::CImage& image, const char* name) {
    CScrollWidget::CButtonRef b(new CButtonWidget(name, image));
    b->SetNameFromXml(false);
    return b;
}

CWidgetSize ContentOf(const CWidget* w) {
    CWidgetSize s;
    if (w) w->GetContentSize(s);
    return s;
}

}  // namespace

CScrollWidget::CScrollWidget(const graphics::CImage& back, const graphics::CImage& thumb,
                             const graphics::CImage& top, const graphics::CImage& bottom, bool vertical,
                             std::string_view name, std::int32_t layer, std::uint32_t inputMask)
    : CWidget(name, layer, inputMask | IM_MOUSE_MOVE | IM_MOUSE_UP), m_Vertical(vertical) {
    m_Thumb = StepButton(thumb, g_ScrollThumbName.c_str());
    m_Top = StepButton(top, g_ScrollTopName.c_str());
    m_Bottom = StepButton(bottom, g_ScrollBottomName.c_str());
    m_Back = CImageRef(new CImageWidget(back, g_ScrollBackName.c_str()));
    m_Back->SetNameFromXml(false);
    CWidgetSize content;
    // The parts must exist by now, because the content size is worked out from their pictures.
    GetContentSize(content);
    SetSize(content.width, content.height);
    PlaceParts();
    UpdateThumbSize();
}

CScrollWidget::CScrollWidget(const CScrollWidget& other)
    : misc::CRefCountedObj(),
      CWidget(other),
      m_DragOffset(other.m_DragOffset),
      m_Value(other.m_Value),
      m_MaxValue(other.m_MaxValue),
      m_PageSize(other.m_PageSize),
      m_ButtonStep(other.m_ButtonStep),
      m_WheelFactor(other.m_WheelFactor),
      m_Vertical(other.m_Vertical),
      m_DragSound(other.m_DragSound),
      m_ButtonSound(other.m_ButtonSound),
      m_SetValueSound(other.m_SetValueSound) {}

float CScrollWidget::ClampValue(float v) const {
    if (std::isnan(v)) return 0.0f;
    // With a maximum of 100 and a page of 20 the value stays within 0 to 80, where the last page
    // ends exactly at the maximum.
    return std::max(0.0f, std::min(v, m_MaxValue - m_PageSize));
}

void CScrollWidget::SetMaxValue(float max) {
    const float old = m_MaxValue;
    // The maximum is at least 1, so the divisions by it elsewhere cannot meet zero.
    m_MaxValue = (max < 1.0f || std::isnan(max)) ? 1.0f : max;
    // Keeps the relative position: 40 of 100 becomes 80 of 200. The page is not scaled, only cut
    // down to the new maximum, and no event is sent.
    m_Value = m_Value * m_MaxValue / old;
    if (m_MaxValue < m_PageSize) m_PageSize = m_MaxValue;
    UpdateThumbSize();
}

void CScrollWidget::SetPageSize(float page) {
    // The page is held between 1 and the current maximum, so a larger maximum has to be set before
    // the page that needs it.
    m_PageSize = std::min((page < 1.0f || std::isnan(page)) ? 1.0f : page, m_MaxValue);
    UpdateThumbSize();
}

void CScrollWidget::SetValue(float value) { ChangeValue(value); }

// The event goes out even when clamping leaves the value as it was, so a listener must accept
// repeats.
void CScrollWidget::ChangeValue(float value) {
    m_Value = ClampValue(value);
    PlaceThumb();
    FireValueChanged();
}

void CScrollWidget::UpdateThumbSize() {
    if (!m_Thumb || !m_Back) return;
    // The thumb takes the page's share of the track, rounded up: a page of 20 in 100 on a track of
    // 150 gives 30.
    const float length = std::ceil(m_PageSize / m_MaxValue * Length(m_Back->GetActualSize()));
    const CWidgetSize& s = m_Thumb->GetActualSize();
    if (m_Vertical) m_Thumb->SetSize(s.width, length);
    else m_Thumb->SetSize(length, s.height);
    PlaceThumb();
}

void CScrollWidget::PlaceThumb() {
    if (!m_Thumb || !m_Back) return;
    // With a value of 40 in 100 and a track of 150 starting at 16, the thumb starts at 16 + 60 =
    // 76. At the top value of 80 it starts at 136 and, being 30 long, ends with the track at 166.
    const float start = Along(m_Back->GetPos()) + m_Value / m_MaxValue * Length(m_Back->GetActualSize());
    const misc::CPoint2f& p = m_Thumb->GetPos();
    if (m_Vertical) m_Thumb->SetPosXY(p.X, start);
    else m_Thumb->SetPosXY(start, p.Y);
}

void CScrollWidget::FireValueChanged() {
    if (m_Parent) m_Parent->OnEvent("value_changed", this);
}

void CScrollWidget::SetSizeEx(float width, float height, bool includeAbsolute) {
    const CWidgetSize& s = GetActualSize();
    // Once the bar has a thickness it is kept and only the length follows the caller: a vertical
    // bar 16 wide asked for 40 by 300 becomes 16 by 300.
    if (m_Vertical && s.width != 0) width = s.width;
    if (!m_Vertical && s.height != 0) height = s.height;
    CWidget::SetSizeEx(width, height, includeAbsolute);
    UpdateThumbSize();
}

void CScrollWidget::GetContentSize(CWidgetSize& out) const {
    const CWidgetSize thumb = ContentOf(m_Thumb.Get()), top = ContentOf(m_Top.Get()), bottom = ContentOf(m_Bottom.Get());
    std::int32_t bw = 0, bh = 0;
    // The picture's own size is used, not the back widget's, which is stretched to fill the bar.
    if (m_Back) m_Back->GetImage().GetImageSize(bw, bh);
    const float backW = static_cast<float>(bw), backH = static_cast<float>(bh);
    if (m_Vertical) {
        // The thumb counts towards the length but not the thickness. A back of 16 by 64, a thumb
        // of 12 by 20 and two buttons of 16 by 16 give 16 by 96.
        out = CWidgetSize{std::max({backW, top.width, bottom.width}),
                          std::max(backH, thumb.height) + top.height + bottom.height};
    } else {
        out = CWidgetSize{std::max(backW, thumb.width) + top.width + bottom.width,
                          std::max({backH, top.height, bottom.height})};
    }
}

// Lays the parts out for the current size and adds them as children; all four must exist. A
// vertical bar 300 high with buttons 16 high gets a track of 268 starting at 16. In a horizontal
// bar m_Top is the left end and m_Bottom the right one.
void CScrollWidget::PlaceParts() {
    const CWidgetSize s = GetActualSize();
    const float W = s.width, H = s.height;
    const CWidgetSize T = m_Top->GetActualSize(), B = m_Bottom->GetActualSize(), th = m_Thumb->GetActualSize();
    m_Back->GetImage().SetFlags(graphics::CImage::FlagNineSlice | graphics::CImage::FlagSnap);
    if (m_Vertical) {
        m_Back->SetPosXY(0, T.height);
        m_Back->SetSize(W, H - T.height - B.height);
        m_Back->SetAnchors(ANCHOR_TOP | ANCHOR_BOTTOM);
        m_Thumb->SetPosXY((W - th.width) / 2, T.height);
        m_Thumb->SetAnchors(ANCHOR_TOP);
        m_Top->SetPosXY((W - T.width) / 2, 0);
        m_Top->SetAnchors(ANCHOR_TOP);
        m_Bottom->SetPosXY((W - B.width) / 2, H - B.height);
        m_Bottom->SetAnchors(ANCHOR_BOTTOM);
    } else {
        m_Back->SetPosXY(T.width, 0);
        m_Back->SetSize(W - T.width - B.width, H);
        m_Back->SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT);
        m_Thumb->SetPosXY(T.width, (H - th.height) / 2);
        m_Thumb->SetAnchors(ANCHOR_LEFT);
        m_Top->SetPosXY(0, (H - T.height) / 2);
        m_Top->SetAnchors(ANCHOR_LEFT);
        m_Bottom->SetPosXY(W - B.width, (H - B.height) / 2);
        m_Bottom->SetAnchors(ANCHOR_RIGHT);
    }
    AddChild(CWidgetRef(m_Back));
    AddChild(CWidgetRef(m_Thumb));
    AddChild(CWidgetRef(m_Top));
    AddChild(CWidgetRef(m_Bottom));
}

bool CScrollWidget::OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    // Noted before the base handles the press, so that only a press that has just taken hold of
    // the thumb starts a drag.
    const bool thumbWasPressed = m_Thumb && m_Thumb->GetState() == CButtonWidget::STATE_PRESSED;
    if (CWidget::OnMouseDown(p, button, modifiers, pass)) {
        if (m_Thumb && !thumbWasPressed && m_Thumb->GetState() == CButtonWidget::STATE_PRESSED) {
            PlayWidgetSound(m_DragSound);
            // The distance from the thumb's start to the pointer is kept, so the thumb does not
            // jump on the first move: pressed at 90 with the thumb at 76, it is 14.
            m_DragOffset = (m_Vertical ? static_cast<float>(p.y) : static_cast<float>(p.x)) - Along(m_Thumb->GetPos());
        }
        return true;
    }
    if (!m_Back) return false;
    misc::CPoint2f quad[4];
    m_Back->GetTransformedCorners(quad);
    if (!PointInQuad(quad, static_cast<float>(p.x), static_cast<float>(p.y))) return false;
    PlayWidgetSound(m_SetValueSound);
    const float pointer = m_Vertical ? static_cast<float>(p.y) : static_cast<float>(p.x);
    // No child took the press, so it fell on the bare track: the value moves one page towards the
    // pointer.
    const bool thumbAfter = m_Thumb && Along(m_Thumb->GetPos()) > pointer;
    ChangeValue(thumbAfter ? m_Value - m_PageSize : m_Value + m_PageSize);
    return true;
}

bool CScrollWidget::OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass) {
    CWidget::OnMouseMove(p, modifiers, pass);
    if (!m_Thumb || !m_Back || m_Thumb->GetState() != CButtonWidget::STATE_PRESSED) return false;
    const float back = Length(m_Back->GetActualSize()), thumb = Length(m_Thumb->GetActualSize());
    // A thumb as long as the track has no room to travel, and the division below would be by zero.
    if (std::fabs(back - thumb) < 0.01f) return false;
    const float pointer = m_Vertical ? static_cast<float>(p.y) : static_cast<float>(p.x);
    // The inverse of PlaceThumb: the free travel maps onto the range of values. With a track of
    // 150 at 16, a thumb of 30, a maximum of 100 and a page of 20, a pointer at 120 with offset 14
    // gives 90 * 80 / 120 = 60.
    ChangeValue((pointer - m_DragOffset - Along(m_Back->GetPos())) * (m_MaxValue - m_PageSize) / (back - thumb));
    return true;
}

bool CScrollWidget::OnMouseUp(CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    auto pressed = [](const CButtonRef& b) { return b && b->GetState() == CButtonWidget::STATE_PRESSED; };
    // The states are taken before the base call and compared after it; a step is made for a button
    // that was pressed and no longer is.
    const bool top = pressed(m_Top), bottom = pressed(m_Bottom), thumb = pressed(m_Thumb);
    if (!CWidget::OnMouseUp(p, button, modifiers, pass)) return false;
    if (top && !pressed(m_Top)) {
        PlayWidgetSound(m_ButtonSound);
        ChangeValue(m_Value - m_ButtonStep);
    } else if (bottom && !pressed(m_Bottom)) {
        PlayWidgetSound(m_ButtonSound);
        ChangeValue(m_Value + m_ButtonStep);
    } else if (thumb && !pressed(m_Thumb)) {
        PlayWidgetSound(m_DragSound);
    }
    return true;
}

bool CScrollWidget::OnMouseWheel(CPoint2i p, int lines, std::uint32_t modifiers, int pass) {
    if (CWidget::OnMouseWheel(p, lines, modifiers, pass)) return true;
    // Positive lines lower the value: 3 lines at a factor of 2 take off 6. The event counts as
    // handled even at either end of the range.
    ChangeValue(m_Value - static_cast<float>(lines) * m_WheelFactor);
    return true;
}

void CScrollWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    for (CBaseWidget* part : {static_cast<CBaseWidget*>(m_Back.Get()), static_cast<CBaseWidget*>(m_Thumb.Get()),
                              static_cast<CBaseWidget*>(m_Top.Get()), static_cast<CBaseWidget*>(m_Bottom.Get())}) {
        if (part) RemoveChildByPointer(part);
    }
    // The old parts must be gone before new ones with the same names are added, as OnLoaded looks
    // them up by name.
    RemoveMarkedChildren();
    const core::CSettingsGroupPtr tmplPtr = FindTemplate(element, templates, "scroll_template");
    const core::CSettingsGroup& tmpl = *tmplPtr;
    m_DragSound = ReadNameKey(tmpl, "sound_on_drag_and_drop");
    m_ButtonSound = ReadNameKey(tmpl, "sound_on_button_press");
    m_SetValueSound = ReadNameKey(tmpl, "sound_on_set_value");
    // Without the key the present direction stays; any value other than "true" makes the bar
    // horizontal. It is settled before the content size and the layout, which depend on it.
    if (tmpl.HasValue("vertical")) m_Vertical = tmpl.GetString("vertical") == "true";
    auto image = [&](const char* key) { return graphics::CImage(CFixedString88(tmpl.GetString(key).c_str())); };
    m_Thumb = StepButton(image("thumb_image"), g_ScrollThumbName.c_str());
    m_Back = CImageRef(new CImageWidget(CFixedString88(tmpl.GetString("back_image").c_str()), g_ScrollBackName.c_str()));
    m_Back->SetNameFromXml(false);
    m_Top = StepButton(image("top_image"), g_ScrollTopName.c_str());
    m_Bottom = StepButton(image("bottom_image"), g_ScrollBottomName.c_str());
    CWidgetSize content;
    GetContentSize(content);
    SetSize(content.width, content.height);
    PlaceParts();

    const core::CSettingsGroup& e = element ? *element : *core::CSettingsGroup::Empty();
    float max = 0.0f, page = 0.0f, value = 0.0f;
    ReadFloatKey(e, "max_value", max);
    // Maximum, then page, then value, as each is limited by those before it. With none of the keys
    // the maximum and the page both become 1, which leaves 0 as the only value.
    SetMaxValue(max);
    ReadFloatKey(e, "page_size", page);
    SetPageSize(page);
    ReadFloatKey(e, "value", value);
    m_Value = ClampValue(value);
    PlaceThumb();
    FireValueChanged();
    // Set back to 1 first, so that a second load without the key does not keep the earlier factor.
    m_WheelFactor = 1.0f;
    ReadFloatKey(e, "mouse_wheel_k", m_WheelFactor);
    m_ButtonStep = 1.0f;
    ReadFloatKey(e, "button_value", m_ButtonStep);
    CWidget::Load(element, templates);
}

void CScrollWidget::OnLoaded(CBaseWidget* source) {
    CWidget::OnLoaded(source);
    // A child of another class leaves the handle null, which the input and thumb methods check
    // for.
    m_Thumb = CButtonRef(dynamic_cast<CButtonWidget*>(FindChild(g_ScrollThumbName.c_str(), false).Get()));
    m_Top = CButtonRef(dynamic_cast<CButtonWidget*>(FindChild(g_ScrollTopName.c_str(), false).Get()));
    m_Bottom = CButtonRef(dynamic_cast<CButtonWidget*>(FindChild(g_ScrollBottomName.c_str(), false).Get()));
    m_Back = CImageRef(dynamic_cast<CImageWidget*>(FindChild(g_ScrollBackName.c_str(), false).Get()));
}

res::ResultCode CScrollWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    const CFixedString88 empty;
    for (CBaseWidget* part : {static_cast<CBaseWidget*>(m_Thumb.Get()), static_cast<CBaseWidget*>(m_Top.Get()),
                              static_cast<CBaseWidget*>(m_Bottom.Get()), static_cast<CBaseWidget*>(m_Back.Get())}) {
        // The first part that fails ends the call; ids added before it stay in the list.
        if (part && part->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    }
    for (const std::string* s : {&m_DragSound, &m_ButtonSound, &m_SetValueSound}) {
        if (!s->empty()) ids.emplace_back(s->c_str());
    }
    return CWidget::GetAssetDependencies(ids, empty);
}

}  // namespace mwk::gui
