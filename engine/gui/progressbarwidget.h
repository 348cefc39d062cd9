// A fraction between 0 and 1 shown as a frame picture with a fill picture on top. The fill
// is drawn at the full size of the bar and clipped to the filled part, so a patterned fill
// or a rounded end does not stretch as the value changes. Main thread only.
#pragma once

#include "engine/gui/imagewidget.h"

namespace mwk::gui {

class CProgressBarWidget : public CWidget {
public:
    using CImageRef = misc::CRefHandle<CImageWidget>;

    // An empty frame and fill ("__mwk_progress_bar_widget_frame", "..._progress"), value 0.
    explicit CProgressBarWidget(std::string_view name = {}, std::int32_t layer = 0, std::uint32_t inputMask = 0);
    // Settings only: the subtree copy brings the parts and OnLoaded binds them.
    CProgressBarWidget(const CProgressBarWidget& other);

    // Clamped into 0..1.
    void SetProgress(float value);
    float GetProgress() const { return m_Value; }
    CImageWidget* GetFrame() const { return m_Frame.Get(); }
    CImageWidget* GetFill() const { return m_Progress.Get(); }

    void SetSizeEx(float width, float height, bool includeAbsolute) override;
    // "frame" and "progress" pictures, the base keys; without a size the fill picture's.
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    CBaseWidget* Clone() const override { return new CProgressBarWidget(*this); }
    void OnLoaded(CBaseWidget* source) override;
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

private:
    void UpdateFill();

    CImageRef m_Frame;
    CImageRef m_Progress;
    float m_Value = 0.0f;
};

}  // namespace mwk::gui
