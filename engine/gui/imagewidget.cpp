/*
 * Fits one image into the widget's rectangle and draws it beneath the children. ApplyStretch does
 * the fitting: it reads the widget's actual size and the image's draw rectangle and writes a new
 * rectangle back, so the result of one pass is the input of the next. The sizing constructors and
 * the setters for image, type and size end in it, which keeps the rectangle current for Render. A
 * change made through the non-const GetImage does not pass through it.
 */
#include "engine/gui/imagewidget.h"

#include "engine/graphics/surface.h"

#include <algorithm>

namespace mwk::gui {

CImageWidget::CImageWidget(const CFixedString88& imageId, std::string_view name, std::int32_t layer,
                           std::uint32_t inputMask)
    : CWidget(name, layer, inputMask), m_Image(imageId) {
    const misc::CRectF& r = m_Image.GetRect();
    CWidget::SetSizeEx(r.width, r.height, false);
    ApplyStretch();
}

CImageWidget::CImageWidget(const graphics::CImage& image, std::string_view name, std::int32_t layer,
                           std::uint32_t inputMask)
    : CWidget(name, layer, inputMask), m_Image(image) {
    SetFlags(m_Flags | WF_DISABLED);
    const misc::CRectF& r = m_Image.GetRect();
    CWidget::SetSizeEx(r.width, r.height, false);
    ApplyStretch();
}

// The image is copied together with its fitted rectangle, so a clone needs no new ApplyStretch.
CImageWidget::CImageWidget(const CImageWidget& other)
    : misc::CRefCountedObj(), CWidget(other), m_Image(other.m_Image), m_Stretch(other.m_Stretch) {}

void CImageWidget::SetImage(const CFixedString88& imageId) {
    m_Image.SetTexture(imageId, true);
    ApplyStretch();
}

void CImageWidget::SetImageObject(const graphics::CImage& image) {
    m_Image = image;
    ApplyStretch();
}

// The new type starts from the rectangle the old one left. A 100x50 image in a 200x200 widget is
// 200x200 after "maximum", and a switch to STRETCH_NO then centres it at 200x200.
void CImageWidget::SetStretchType(StretchType type) {
    m_Stretch = type;
    ApplyStretch();
}

void CImageWidget::SetSizeEx(float width, float height, bool includeAbsolute) {
    CWidget::SetSizeEx(width, height, includeAbsolute);
    ApplyStretch();
}

void CImageWidget::GetContentSize(CWidgetSize& out) const {
    if (m_Stretch == STRETCH_NO) {
        out = CWidgetSize{m_Image.GetRect().width, m_Image.GetRect().height};
    } else {
        out = CWidgetSize();
    }
}

void CImageWidget::ApplyStretch() {
    const CWidgetSize& s = GetActualSize();
    const float W = s.width, H = s.height;
    // Copied by value, since SetRect below replaces the rectangle these come from.
    const float iw = m_Image.GetRect().width, ih = m_Image.GetRect().height;
    auto centred = [&] { m_Image.SetRect(misc::CRectF{(W - iw) / 2, (H - ih) / 2, iw, ih}); };
    auto proportional = [&] {
        // An image without width or height would divide by zero below; it is only centred.
        if (iw == 0 || ih == 0) {
            centred();
            return;
        }
        // The smaller ratio makes both sides fit. For 100x50 in 200x200, k = min(2, 4) = 2, which
        // gives 200x100 at (0, 50).
        const float k = std::min(W / iw, H / ih);
        m_Image.SetRect(misc::CRectF{(W - k * iw) / 2, (H - k * ih) / 2, k * iw, k * ih});
    };
    switch (m_Stretch) {
        case STRETCH_MAXIMUM:
            m_Image.SetRect(misc::CRectF{0, 0, W, H});
            break;
        case STRETCH_PROPORTIONAL:
            proportional();
            break;
        case STRETCH_ONLY_DECREASE:
            // One side being too large is enough, and k is then below 1. A 300x100 image in
            // 200x200 shrinks to about 200x67, while 100x50 keeps its size and sits at (50, 75).
            if (iw > W || ih > H) {
                proportional();
            } else {
                centred();
            }
            break;
        case STRETCH_NO:
            centred();
            break;
    }
}

void CImageWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    // The base runs first because m_Size is read further down to see which axes were given a size.
    CWidget::Load(element, templates);
    if (!element) return;
    using Key = core::CSettingsGroup::Key;
    const std::string& image = element->GetValue(Key("image"));
    m_Image.SetTexture(core::ToFixedString(core::CStringRef(image.data(), static_cast<std::uint32_t>(image.size()))),
                       true);
    const misc::CRectF& r = m_Image.GetRect();
    const float w = m_Size.width != 0 ? m_Size.width : r.width;
    const float h = m_Size.height != 0 ? m_Size.height : r.height;
    SetSize(w, h);

    const std::string& type = element->GetValue(Key("stretch_type"));
    static const char* const kTypes[] = {"maximum", "proportional", "only_decrease", "no"};
    // The index is cast to the enum, so the order of kTypes must match the values of StretchType:
    // "only_decrease" is entry 2, STRETCH_ONLY_DECREASE. An unknown word matches nothing and keeps
    // the current type.
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (type == kTypes[i]) SetStretchType(static_cast<StretchType>(i));
    }
}

bool CImageWidget::PrefetchResources() {
    if (graphics::CTexture* t = m_Image.GetTexture()) {
        if (graphics::CSurface* s = t->GetSurface()) s->GetTexture();
    }
    return true;
}

void CImageWidget::Render(graphics::CRenderer& renderer) {
    m_Image.Draw(&renderer);
    CWidget::Render(renderer);
}

res::ResultCode CImageWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    const CFixedString88 empty;
    if (m_Image.GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    return CWidget::GetAssetDependencies(ids, empty);
}

}  // namespace mwk::gui
