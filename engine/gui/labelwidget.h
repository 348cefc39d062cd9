// A widget that shows one wide text in one font inside its rectangle, aligned by the
// text renderer's flags, on one line or wrapped. Automatic scaling scales the widget's
// own transform (not the font) so that the text fills the inner area: full (any scale),
// minor (only below the reference scale), major (only above it); the advanced search
// looks for the wrapped layout that wastes the least area. Without automatic scaling the
// label only grows to fit its text. Texts from templates expand string references ("$12",
// "$$"). Main thread only.
#pragma once

#include "engine/graphics/font.h"
#include "engine/gui/widget.h"

#include <functional>
#include <string>

namespace mwk::gui {

class CLabelWidget : public CWidget {
public:
    enum EAutoScale : std::uint32_t { SCALE_NONE = 0, SCALE_FULL = 1, SCALE_MINOR = 2, SCALE_MAJOR = 3 };
    enum EAlign : std::uint32_t {
        ALIGN_LEFT = 0x20,
        ALIGN_HCENTER = 0x40,
        ALIGN_RIGHT = 0x80,
        ALIGN_TOP = 0x100,
        ALIGN_VCENTER = 0x200,
        ALIGN_BOTTOM = 0x400,
    };
    // Where Load finds a font by asset id; null goes back to the fonts factory (tests).
    using FontLookup = std::function<graphics::CFont*(const CFixedString88&)>;
    static void SetFontLookup(FontLookup lookup);
    // The font of an asset id as Load finds it; null for an empty or unknown id.
    static graphics::CFont* LookupFont(const CFixedString88& id);

    CLabelWidget();
    CLabelWidget(graphics::CFont* font, const std::wstring& text, std::string_view name = {}, std::int32_t layer = 0,
                 std::uint32_t inputMask = 0);
    CLabelWidget(const CLabelWidget& other) = default;

    // Expands string references, then lays the label out again.
    void SetText(const std::wstring& text);
    const std::wstring& GetText() const { return m_Text; }
    // -1 left/top, 0 centre, 1 right/bottom, anything else no flag on that axis.
    void SetJustification(int horizontal, int vertical);
    void SetMultiLine(bool multiLine) { m_MultiLine = multiLine; }
    void SetFrameVisible(bool visible) { m_FrameVisible = visible; }
    void SetBackgroundColor(const misc::CColor& color) { m_BackColor = color; }
    void SetFont(graphics::CFont* font) { m_Font = font; }
    graphics::CFont* GetFont() const { return m_Font; }
    // Clamped to 0.1 .. 100; the transform is rescaled from the old scale to the new one.
    void SetScale(float scale);
    float GetScale() const { return m_Scale; }
    float GetReferenceScale() const { return m_ReferenceScale; }
    EAutoScale GetAutoScale() const { return m_AutoScale; }
    bool IsAdvanced() const { return m_Advanced; }
    std::uint32_t GetAlignment() const { return m_Align; }
    bool IsUnderlined() const { return m_Underline; }
    // Wrapped when the multi-line flag is set and, with the adaptive flag, the text has a space.
    bool IsMultiLineLayout() const { return m_MultiLine && (!m_Adaptive || m_HasSpace); }

    // The text area in the label's scaled local units: {left, top, width / scale - left -
    // right, height / scale - top - bottom}, each truncated.
    void GetTextRectAt(float scale, std::int32_t rect[4]) const;
    void GetTextRect(std::int32_t rect[4]) const { GetTextRectAt(m_Scale, rect); }
    // The laid-out text's size at the scale, in the label's scaled units; (0, 0) without a font.
    CWidgetSize MeasureText(float scale) const;
    void Relayout();

    void GetContentSize(CWidgetSize& out) const override;
    // Keeps the size as the label's given box unless the label is growing to its own text.
    void SetSizeEx(float width, float height, bool includeAbsolute) override;
    // The box the label was given (by its layout or its owner), before it grew to fit its
    // text; (0, 0) on an axis where it was given none and takes its text's size.
    const CWidgetSize& GetGivenSize() const { return m_GivenSize; }
    void Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) override;
    bool PrefetchResources() override;
    void Render(graphics::CRenderer& renderer) override;
    CBaseWidget* Clone() const override { return new CLabelWidget(*this); }
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter) override;

private:
    void StoreText(std::wstring text);
    void LoadScaling(const core::CSettingsGroup& group);
    void ReadFixedScale(const core::CSettingsGroup& group);

    std::wstring m_Text;
    graphics::CFont* m_Font = nullptr;
    misc::CColor m_BackColor{0, 0, 0, 0};
    std::uint32_t m_Align = 0;
    float m_Scale = 1.0f;
    float m_ReferenceScale = 1.0f;
    bool m_MultiLine = false;
    bool m_FrameVisible = false;
    bool m_Underline = false;
    EAutoScale m_AutoScale = SCALE_NONE;
    bool m_Advanced = false;
    bool m_Adaptive = false;
    bool m_HasSpace = false;
    CWidgetSize m_GivenSize;
    bool m_Fitting = false;
};

}  // namespace mwk::gui
