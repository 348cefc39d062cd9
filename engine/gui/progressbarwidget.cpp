/*
 * Shows a fraction by narrowing a clipping fill widget while its picture keeps the full size of
 * the bar. Changes of value or size end in UpdateFill, which derives the fill from both. A copy
 * carries only the value and empty part handles, so OnLoaded has to bind the parts by name before
 * they can follow it.
 */
#include "engine/gui/progressbarwidget.h"

#include "engine/core/builtinnames.h"

#include <algorithm>
#include <cmath>

namespace mwk::gui {

CProgressBarWidget::CProgressBarWidget(std::string_view name, std::int32_t layer, std::uint32_t inputMask)
    : CWidget(name, layer, inputMask) {
    m_Frame = CImageRef(new CImageWidget(CFixedString88(), g_ProgressBarFrameName.c_str()));
    m_Progress = CImageRef(new CImageWidget(CFixedString88(), g_ProgressBarProgressName.c_str()));
    m_Frame->SetNameFromXml(false);
    m_Progress->SetNameFromXml(false);
    m_Progress->AddFlags(WF_CLIP);
    // The frame is added first so that the fill lies over it.
    AddChild(CWidgetRef(m_Frame));
    AddChild(CWidgetRef(m_Progress));
}

CProgressBarWidget::CProgressBarWidget(const CProgressBarWidget& other)
    : misc::CRefCountedObj(), CWidget(other), m_Value(other.m_Value) {}

void CProgressBarWidget::SetProgress(float value) {
    m_Value = std::clamp(value, 0.0f, 1.0f);
    // NaN passes through std::clamp, since its comparisons are false, so it is turned into 0 here.
    if (std::isnan(value)) m_Value = 0.0f;
    UpdateFill();
}

void CProgressBarWidget::UpdateFill() {
    if (!m_Progress) return;
    const CWidgetSize s = GetActualSize();
    // At 0.25 a 200 by 20 bar gets a fill widget of 50 by 20, while the picture's rectangle stays
    // 200 by 20 and is cut off at 50.
    m_Progress->SetSize(m_Value * s.width, s.height);
    // Set after the size: the image widget's stretch would put it back to the fill's size.
    m_Progress->GetImage().SetRect(misc::CRectF{0, 0, s.width, s.height});
}

void CProgressBarWidget::SetSizeEx(float width, float height, bool includeAbsolute) {
    CWidget::SetSizeEx(width, height, includeAbsolute);
    const CWidgetSize s = GetActualSize();
    if (m_Frame) m_Frame->SetSize(s.width, s.height);
    UpdateFill();
}

void CProgressBarWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    const core::CSettingsGroup& e = element ? *element : *core::CSettingsGroup::Empty();
    if (m_Frame) {
        m_Frame->SetImage(CFixedString88(e.GetString("frame").c_str()));
        m_Frame->GetImage().SetFlags(graphics::CImage::FlagNineSlice);
    }
    if (m_Progress) {
        m_Progress->SetImage(CFixedString88(e.GetString("progress").c_str()));
        m_Progress->GetImage().SetFlags(graphics::CImage::FlagNineSlice);
    }
    UpdateFill();
    CWidget::Load(element, templates);
    CWidgetSize s = GetActualSize();
    std::int32_t iw = 0, ih = 0;
    if (m_Progress) m_Progress->GetImage().GetImageSize(iw, ih);
    // Each axis falls back on its own: a size of 200 by 0 with a 64 by 16 fill picture becomes 200
    // by 16.
    if (std::fabs(s.width) < 0.001f) s.width = static_cast<float>(iw);
    if (std::fabs(s.height) < 0.001f) s.height = static_cast<float>(ih);
    SetSize(s.width, s.height);
}

void CProgressBarWidget::OnLoaded(CBaseWidget* source) {
    CWidget::OnLoaded(source);
    // The cast gives null when the child found is not an image widget; the other methods test for
    // that.
    m_Frame = CImageRef(dynamic_cast<CImageWidget*>(FindChild(g_ProgressBarFrameName.c_str(), false).Get()));
    m_Progress = CImageRef(dynamic_cast<CImageWidget*>(FindChild(g_ProgressBarProgressName.c_str(), false).Get()));
}

res::ResultCode CProgressBarWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    const CFixedString88 empty;
    for (const CImageRef& part : {m_Frame, m_Progress}) {
        if (part && part->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    }
    return CWidget::GetAssetDependencies(ids, empty);
}

}  // namespace mwk::gui
