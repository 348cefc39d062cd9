/*
 * Turns mouse positions into a value from 0 to 1, and that value back into the place of a thumb
 * picture. The constructor and Load build the track and thumb, PlaceParts sets their heights and
 * drawing flags, and UpdateThumb then moves the thumb along the travel that Range computes. Track
 * presses, drag moves and releases go through DragTo, which changes the value, moves the thumb and
 * reports to the parent, in that order. A copied slider has no parts until OnLoaded finds them
 * among its children by name.
 */
#include "engine/gui/sliderwidget.h"

#include "engine/core/builtinnames.h"
#include "engine/gui/widgetkeys.h"

#include <algorithm>
#include <cmath>

namespace mwk::gui {

namespace {

// NaN is tested first because std::clamp finds it neither below nor above the limits and would
// return it, and it would then reach the thumb's position. NaN gives 0, 1.7 gives 1.
float Clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Measured in picture pixels, not by the widget's present size, so the content size stays the same
// when the anchors stretch the track. A null part counts as 0.
float ImageWidth(const CImageWidget* w) {
    std::int32_t iw = 0, ih = 0;
    if (w) w->GetImage().GetImageSize(iw, ih);
    return static_cast<float>(iw);
}

float ImageHeight(const CImageWidget* w) {
    std::int32_t iw = 0, ih = 0;
    if (w) w->GetImage().GetImageSize(iw, ih);
    return static_cast<float>(ih);
}

}  // namespace

CSliderWidget::CSliderWidget(const graphics::CImage& track, const graphics::CImage& thumb, std::string_view name,
                             std::int32_t layer, std::uint32_t inputMask)
    : CWidget(name, layer, inputMask | IM_MOUSE_MOVE | IM_MOUSE_UP) {
    // Both parts need these fixed names: OnLoaded looks them up by name in a copy.
    m_Thumb = CImageRef(new CImageWidget(thumb, g_SliderThumbName.c_str()));
    m_Track = CImageRef(new CImageWidget(track, g_SliderSliderName.c_str()));
    m_Thumb->SetNameFromXml(false);
    m_Track->SetNameFromXml(false);
    m_Track->SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM);
    CWidgetSize content;
    GetContentSize(content);
    CWidget::SetSizeEx(ImageWidth(m_Track.Get()), content.height, false);
    UpdateThumb();
    PlaceParts();
    AddChild(CWidgetRef(m_Track));
    AddChild(CWidgetRef(m_Thumb));
    UpdateThumb();
}

// The drag flag is not copied, so a copy made during a drag starts without one.
CSliderWidget::CSliderWidget(const CSliderWidget& other)
    : misc::CRefCountedObj(), CWidget(other), m_Value(other.m_Value), m_Sound(other.m_Sound) {}

// Puts the thumb at x = 0, so the caller must run UpdateThumb afterwards to bring it back to the
// value. At picture size, a track 10 high and a thumb 24 high give a content height of 24, with
// the track at y = 7 and the thumb at 0.
void CSliderWidget::PlaceParts() {
    // The parts are centred on the content height, which the slider's height always is,
    // also when Load places them before the slider has its size.
    CWidgetSize content;
    GetContentSize(content);
    const float h = content.height;
    m_Thumb->SetPosXY(0, (h - m_Thumb->GetActualSize().height) / 2);
    m_Thumb->SetAnchors(ANCHOR_LEFT | ANCHOR_TOP);
    m_Track->GetImage().SetFlags(graphics::CImage::FlagNineSlice | graphics::CImage::FlagSnap);
    m_Thumb->GetImage().SetFlags(graphics::CImage::FlagSnap);
    m_Track->SetPosXY(0, (h - m_Track->GetActualSize().height) / 2);
}

// A width of 200, insets of 10 on both sides and a thumb of 20 leave 160. The result is negative
// when the slider is narrower than insets and thumb together; DragTo allows for that.
float CSliderWidget::Range() const {
    const float tw = m_Thumb ? m_Thumb->GetActualSize().width : 0.0f;
    const CInsets& in = GetInsets();
    return GetActualSize().width - in.left - in.right - tw;
}

// Only x changes; y stays where PlaceParts centred it. With a range of 160 and a left inset of 10,
// value 0.25 gives x = 50.
void CSliderWidget::UpdateThumb() {
    if (!m_Thumb) return;
    m_Thumb->SetPosXY(Range() * m_Value + GetInsets().left, m_Thumb->GetPos().Y);
}

void CSliderWidget::SetValue(float value, bool fire) {
    m_Value = Clamp01(value);
    UpdateThumb();
    if (fire) FireValueChanged();
}

// Half the thumb's width is taken off so that its centre lands under x. With a range of 160, a
// left inset of 10 and a thumb of 20, x = 110 gives p = 90 and the value 0.5625.
void CSliderWidget::DragTo(float x) {
    const float range = Range();
    // std::clamp needs its limits in order, so a negative range swaps them: a range of -20 and p =
    // -5 give 0.25.
    const float lower = range < 0 ? range : 0.0f, upper = range < 0 ? 0.0f : range;
    const float tw = m_Thumb ? m_Thumb->GetActualSize().width : 0.0f;
    const float p = std::clamp(x - GetInsets().left - tw * 0.5f, lower, upper);
    m_Value = range == 0.0f ? 0.0f : Clamp01(p / range);
    UpdateThumb();
    FireValueChanged();
}

void CSliderWidget::FireValueChanged() {
    if (m_Parent) m_Parent->OnEvent("value_changed", this);
}

void CSliderWidget::GetContentSize(CWidgetSize& out) const {
    out = CWidgetSize{ImageWidth(m_Track.Get()), std::max(ImageHeight(m_Track.Get()), ImageHeight(m_Thumb.Get()))};
}

// The height argument is ignored. A new width changes the travel but not the value, so the thumb
// must be placed again.
void CSliderWidget::SetSizeEx(float width, float, bool includeAbsolute) {
    CWidgetSize content;
    GetContentSize(content);
    CWidget::SetSizeEx(width, content.height, includeAbsolute);
    UpdateThumb();
}

// The thumb is tested before the track because the two overlap. A press on the thumb starts a drag
// and leaves the value alone; a press on the track moves the value at once but starts no drag. The
// button is not checked.
bool CSliderWidget::OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    CWidget::OnMouseDown(p, button, modifiers, pass);
    if (m_Thumb) {
        const misc::CPoint2f& tp = m_Thumb->GetPos();
        const CWidgetSize& ts = m_Thumb->GetActualSize();
        if (p.x >= tp.X && p.x < tp.X + ts.width && p.y >= tp.Y && p.y < tp.Y + ts.height) {
            m_Dragging = true;
            PlayWidgetSound(m_Sound);
            return true;
        }
    }
    if (m_Track) {
        const float ty = m_Track->GetPos().Y, th = m_Track->GetActualSize().height;
        if (p.x >= 0 && p.x < GetActualSize().width && p.y >= ty && p.y < ty + th) {
            DragTo(static_cast<float>(p.x));
            PlayWidgetSound(m_Sound);
            return true;
        }
    }
    return false;
}

bool CSliderWidget::OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass) {
    CWidget::OnMouseMove(p, modifiers, pass);
    if (!m_Dragging) return false;
    DragTo(static_cast<float>(p.x));
    return true;
}

bool CSliderWidget::OnMouseUp(CPoint2i p, int button, std::uint32_t modifiers, int pass) {
    CWidget::OnMouseUp(p, button, modifiers, pass);
    if (!m_Dragging) return false;
    // The release position still counts. The drag flag is cleared only afterwards, so a handler of
    // this last report still sees IsDragging() as true.
    DragTo(static_cast<float>(p.x));
    PlayWidgetSound(m_Sound);
    m_Dragging = false;
    return true;
}

void CSliderWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    const core::CSettingsGroupPtr tmplPtr = FindTemplate(element, templates, "slider_template");
    const core::CSettingsGroup& tmpl = *tmplPtr;
    m_Sound = ReadNameKey(tmpl, "sound");
    // The insets must be known before UpdateThumb runs, since both the range and the thumb's left
    // end depend on them.
    m_Insets = ReadInsets(tmpl);

    // Earlier parts stay children; only the references move on.
    m_Track = CImageRef(new CImageWidget(CFixedString88(tmpl.GetString("slider_image").c_str()),
                                         g_SliderSliderName.c_str()));
    m_Track->SetNameFromXml(false);
    m_Track->SetAnchors(ANCHOR_LEFT | ANCHOR_RIGHT | ANCHOR_TOP | ANCHOR_BOTTOM);
    m_Track->SetSize(ImageWidth(m_Track.Get()), ImageHeight(m_Track.Get()));
    m_Thumb = CImageRef(new CImageWidget(CFixedString88(tmpl.GetString("thumb_image").c_str()),
                                         g_SliderThumbName.c_str()));
    m_Thumb->SetNameFromXml(false);
    // The slider takes the track's size first, as a new slider does, so that the track
    // follows a later size by its anchors from a margin of 0.
    CWidgetSize content;
    GetContentSize(content);
    CWidget::SetSizeEx(content.width, content.height, false);
    PlaceParts();
    AddChild(CWidgetRef(m_Track));
    AddChild(CWidgetRef(m_Thumb));

    // Starts from 0 and not from the present value, so loading without an element resets the
    // slider.
    float value = 0.0f;
    if (element) ReadFloatKey(*element, "value", value);
    m_Value = Clamp01(value);
    UpdateThumb();
    FireValueChanged();
    UpdateThumb();
    CWidget::Load(element, templates);
}

void CSliderWidget::OnLoaded(CBaseWidget* source) {
    CWidget::OnLoaded(source);
    m_Thumb = CImageRef(FindChildWidget<CImageWidget>(g_SliderThumbName.c_str(), false));
    m_Track = CImageRef(FindChildWidget<CImageWidget>(g_SliderSliderName.c_str(), false));
}

// Stops at the first part that fails and leaves the ids gathered so far in the list.
res::ResultCode CSliderWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    const CFixedString88 empty;
    for (const CImageRef& part : {m_Thumb, m_Track}) {
        if (part && part->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    }
    if (!m_Sound.empty()) ids.emplace_back(m_Sound.c_str());
    return CWidget::GetAssetDependencies(ids, empty);
}

}  // namespace mwk::gui
