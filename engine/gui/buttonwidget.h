// The push button. Its picture holds up to four state frames side by side ("states_mask":
// n normal, o over, p pressed, d disabled); the button cuts it into four image widgets and
// cross-fades from one to another with a timer that runs backward (fading the "from"
// picture out) or forward (fading it back in). An optional label lies on top and takes
// the state's colour. The button follows the pointer in both input passes, asks for the
// hand cursor, plays its hover, press and disabled-press sounds and reports "overed",
// "lost_over" and "pressed" to its parent. A press counts only when the button did not
// move on screen between button-down and button-up (a scrolled box does not fire it).
// Main thread only.
//
//   CWidgetRef button(new CButtonWidget());
//   button->Load(element, templates);  // <button button_template="ok" text="OK"/>
#pragma once

#include "engine/core/timesystem.h"
#include "engine/graphics/image.h"
#include "engine/gui/imagewidget.h"
#include "engine/gui/labelwidget.h"

#include <array>
#include <string>

namespace mwk::gui {

class CButtonWidget : public CWidget {
public:
    enum EState : std::int32_t { STATE_NORMAL = 0, STATE_OVER = 1, STATE_PRESSED = 2, STATE_DISABLED = 3 };
    using CLabelRef = misc::CRefHandle<CLabelWidget>;
    using CImageRef = misc::CRefHandle<CImageWidget>;

    // The label (may be null) becomes a child; the button is sized to the label and to a
    // quarter of the picture's width. An image without texture makes no state pictures.
    // The input mask gets mouse move, mouse up, gesture B and drag.
    explicit CButtonWidget(std::string_view name = {}, const graphics::CImage& image = graphics::CImage(),
                           const CLabelRef& label = CLabelRef(), std::int32_t layer = 0, std::uint32_t inputMask = 0);
    // Settings only: the subtree copy brings the children and OnLoaded binds them.
    CButtonWidget(const CButtonWidget& other);
    ~CButtonWidget() override;

    // Disabled shows only the disabled picture; WF_DISABLED is not touched. A call that
    // does not change whether the button is usable changes nothing (a press or hover stays).
    void SetDisabled(bool disabled);
    bool IsButtonDisabled() const { return m_State == STATE_DISABLED; }
    // Nothing without a label.
    void SetText(const std::wstring& text);
    // Cuts the picture into the four state images (children, hidden until a fade shows
    // them); false, changing nothing, when the image has no texture.
    bool CreateStateImages(const graphics::CImage& image);
    // Shows `from` over `to`, starts the timer backward (from fades out).
    void SetFadeStates(std::int32_t from, std::int32_t to);
    // Plays the press sound and reports "pressed" to the parent.
    virtual void FireEvent();

    // With tile steps: the stretched middle (size minus two thirds of the picture) is
    // rounded up to whole steps.
    void SetSizeEx(float width, float height, bool includeAbsolute) override;
    // The label's content size, raised to the picture's height and its width divided by
    // the number of characters of the states mask.
    void GetContentSize(CWidgetSize& out) const override;
    bool OnMouseMove(CPoint2i p, std::uint32_t modifiers, int pass) override;
    bool OnMouseDown(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    bool OnMouseUp(CPoint2i p, int button, std::uint32_t modifiers, int pass) override;
    // A second button-down (button 0).
    bool OnDoubleClick(CPoint2i p, std::uint32_t modifiers, int pass) override;
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    // The rectangle, and with "use_alpha" the picture: the alpha mask's answer, else the
    // texture's pixel alpha at the point.
    bool HitTest(CPoint2i p) const override;
    // Runs the cross-fade.
    void Update() override;
    CBaseWidget* Clone() const override { return new CButtonWidget(*this); }
    // Binds the label and the state images by their names.
    void OnLoaded(CBaseWidget* source) override;
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

    EState GetState() const { return m_State; }
    CImageWidget* GetStateImage(EState state) const { return m_StateImages[state].Get(); }
    CLabelWidget* GetLabel() const { return m_Label.Get(); }
    const misc::CColor& GetStateColor(EState state) const { return m_StateColors[state]; }
    void SetStateColor(EState state, const misc::CColor& color) { m_StateColors[state] = color; }
    core::CTimeSystem::CTimer* GetFadeTimer() const { return m_FadeTimer; }
    float GetFadeTime() const { return m_FadeTime; }
    void SetFadeTime(float ms) { m_FadeTime = ms; }
    std::int32_t GetFadeFrom() const { return m_FadeFrom; }
    std::int32_t GetFadeTo() const { return m_FadeTo; }
    const std::string& GetStatesMask() const { return m_StatesMask; }
    // At most 23 characters; a longer mask is cut and logged.
    void SetStatesMask(const std::string& mask);
    void SetTileSteps(std::int32_t x, std::int32_t y) {
        m_TileStepX = x;
        m_TileStepY = y;
    }
    bool UsesAlpha() const { return m_UseAlpha != 0; }
    void SetUseAlpha(bool use) { m_UseAlpha = use ? 1 : 0; }
    const std::string& GetSoundOnPress() const { return m_SoundOnPress; }
    const std::string& GetSoundOnOver() const { return m_SoundOnOver; }
    const std::string& GetSoundOnDisabledPress() const { return m_SoundOnDisabledPress; }

    // The part names the button gives its children and binds them by.
    static const char* StateImageName(EState state);
    static const char* LabelName();

private:
    void Send(const char* event);
    void Play(const std::string& sound) const;

    EState m_State = STATE_NORMAL;
    std::array<CImageRef, 4> m_StateImages;
    CLabelRef m_Label;
    std::array<misc::CColor, 4> m_StateColors;
    float m_FadeTime = 0.0f;  // milliseconds
    core::CTimeSystem::CTimer* m_FadeTimer = nullptr;
    std::int32_t m_FadeFrom = STATE_NORMAL;
    std::int32_t m_FadeTo = STATE_OVER;
    std::string m_SoundOnPress;          // at most 87 characters
    std::string m_SoundOnOver;           // at most 87 characters
    std::string m_SoundOnDisabledPress;  // at most 87 characters
    std::string m_StatesMask = "nopd";   // at most 23 characters
    std::int32_t m_TileStepX = 0;
    std::int32_t m_TileStepY = 0;
    std::uint8_t m_UseAlpha = 0;
    misc::CPoint2f m_PressPos;  // absolute, windows included, at the last button-down
};

using CButtonWidgetRef = misc::CRefHandle<CButtonWidget>;

}  // namespace mwk::gui
