// A two-state control: a box picture, a check picture over it and a label beside it
// (left or right, with an indent). A press toggles the state, reports "check_changed" to
// the parent and plays the click sound, then the checked or unchecked sound. The check
// can fade in and out over "check_time"; while the widget is disabled (WF_DISABLED) the
// gray pictures are shown. Hovering is reported as "overed" and "lost_over". Main thread
// only.
#pragma once

#include "engine/core/timesystem.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"

#include <string>

namespace mwk::gui {

class CCheckboxWidget : public CWidget {
public:
    using CImageRef = misc::CRefHandle<CImageWidget>;
    using CLabelRef = misc::CRefHandle<CLabelWidget>;
    enum ETextLocation : std::int32_t { TEXT_LEFT = 0, TEXT_RIGHT = 1 };

    explicit CCheckboxWidget(const graphics::CImage& box = graphics::CImage(),
                             const graphics::CImage& check = graphics::CImage(), graphics::CFont* font = nullptr,
                             const std::wstring& text = std::wstring(), std::string_view name = {},
                             std::int32_t layer = 0, std::uint32_t inputMask = 0);
    // Settings only: the subtree copy brings the parts and OnLoaded binds them.
    CCheckboxWidget(const CCheckboxWidget& other);
    ~CCheckboxWidget() override;

    // Shows the mark (faded by the timer when there is a fade time); with fire, reports
    // "check_changed".
    void SetChecked(bool checked, bool fire);
    bool IsChecked() const { return m_State == 1; }
    virtual void FireCheckChanged();
    // Places label, box and check by the text location and the indent and sizes the widget.
    void Arrange();
    // Shows the gray picture of the state's pair while disabled, the normal one otherwise.
    void UpdateDisabledImages();

    CImageWidget* GetBox() const { return m_Box.Get(); }
    CImageWidget* GetCheck() const { return m_Check.Get(); }
    CImageWidget* GetGrayBox() const { return m_GrayBox.Get(); }
    CImageWidget* GetGrayCheck() const { return m_GrayCheck.Get(); }
    CLabelWidget* GetLabel() const { return m_Label.Get(); }
    core::CTimeSystem::CTimer* GetFadeTimer() const { return m_FadeTimer; }
    std::int32_t GetFadeTime() const { return m_FadeTime; }
    bool IsHovered() const { return m_Hovered != 0; }

    // (box picture width + label width, box picture height); (0, 0) without a box.
    void GetContentSize(CWidgetSize& out) const override;
    bool OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass) override;
    bool OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    void Render(graphics::CRenderer& renderer) override;
    // Runs the check's fade.
    void Update() override;
    CBaseWidget* Clone() const override { return new CCheckboxWidget(*this); }
    void OnLoaded(CBaseWidget* source) override;
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

private:
    void Send(const char* event);

    std::int32_t m_Hovered = 0;
    std::int32_t m_State = 0;
    CImageRef m_Box;
    CImageRef m_Check;
    CImageRef m_GrayBox;
    CImageRef m_GrayCheck;
    CLabelRef m_Label;
    std::int32_t m_TextLocation = TEXT_RIGHT;
    float m_Indent = 0.0f;
    std::string m_ClickSound;      // at most 87 characters
    std::string m_CheckedSound;    // at most 87 characters
    std::string m_UncheckedSound;  // at most 87 characters
    core::CTimeSystem::CTimer* m_FadeTimer = nullptr;
    std::int32_t m_FadeTime = 0;  // milliseconds; 0: no fading
};

}  // namespace mwk::gui
