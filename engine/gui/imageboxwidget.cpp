/*
 * Draws one nine-sliced picture as a frame on a widget, keeping the picture's rectangle at the
 * origin and as large as the widget. The constructor, SetSizeEx and Load therefore set that
 * rectangle whenever they deal with the size. A press goes to the parent as an event and counts as
 * handled even when there is no parent.
 */
#include "engine/gui/imageboxwidget.h"

#include "engine/graphics/surface.h"
#include "engine/gui/widgetkeys.h"

namespace mwk::gui {

CImageBoxWidget::CImageBoxWidget(const CFixedString88& frameImage, std::string_view name, std::int32_t layer,
                                 std::uint32_t inputMask)
    : CWidget(name, layer, inputMask), m_Frame(frameImage) {
    m_Frame.SetFlags(graphics::CImage::FlagNineSlice);
    const misc::CRectF& r = m_Frame.GetRect();
    CWidget::SetSizeEx(r.width, r.height, false);
    m_Frame.SetRect(misc::CRectF{0, 0, r.width, r.height});
}

// CRefCountedObj is a virtual base, so this class must initialise it; it is default-constructed
// and takes nothing over from the source.
CImageBoxWidget::CImageBoxWidget(const CImageBoxWidget& other)
    : misc::CRefCountedObj(), CWidget(other), m_Frame(other.m_Frame) {}

void CImageBoxWidget::SetSizeEx(float width, float height, bool includeAbsolute) {
    CWidget::SetSizeEx(width, height, includeAbsolute);
    m_Frame.SetRect(misc::CRectF{0, 0, width, height});
}

bool CImageBoxWidget::OnMouseDown(CPoint2i, int, std::uint32_t, int) {
    if (m_Parent) m_Parent->OnEvent("on_mouse_down", this);
    return true;
}

void CImageBoxWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    const core::CSettingsGroupPtr tmpl = FindTemplate(element, templates, "imagebox_template");
    m_Insets = ReadInsets(*tmpl);
    const std::string frame = element ? element->GetString("frame_image") : std::string();
    m_Frame.SetTexture(CFixedString88(frame.c_str()), true);
    m_Frame.SetFlags(graphics::CImage::FlagNineSlice);
    m_Frame.SetRect(misc::CRectF{0, 0, m_Size.width, m_Size.height});
    // A size of 0 takes the picture's.
    std::int32_t iw = 0, ih = 0;
    // The picture's own size has to be asked for here, because the draw rectangle was just
    // overwritten with m_Size. Each axis is filled separately: a size of (0, 50) with a 200x30
    // picture becomes 200x50.
    m_Frame.GetImageSize(iw, ih);
    const float w = m_Size.width != 0 ? m_Size.width : static_cast<float>(iw);
    const float h = m_Size.height != 0 ? m_Size.height : static_cast<float>(ih);
    SetSize(w, h);
    CWidget::Load(element, templates);
}

bool CImageBoxWidget::PrefetchResources() {
    if (graphics::CTexture* t = m_Frame.GetTexture()) {
        // The returned texture is dropped; the call is made for its effect on the surface. A frame
        // without a texture or surface still counts as success.
        if (graphics::CSurface* s = t->GetSurface()) s->GetTexture();
    }
    return true;
}

void CImageBoxWidget::Render(graphics::CRenderer& renderer) {
    CWidget::Render(renderer);
    m_Frame.Draw(&renderer);
}

// The caller's filter is ignored, and a failure in the frame ends the collection before the base
// class is asked.
res::ResultCode CImageBoxWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    const CFixedString88 empty;
    if (m_Frame.GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    return CWidget::GetAssetDependencies(ids, empty);
}

}  // namespace mwk::gui
