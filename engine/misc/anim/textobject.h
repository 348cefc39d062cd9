// The clip object of a "text" record: a text box inside a clip. Its narrow text (UTF-8,
// "$<id>" string references expanded by the strings factory) is measured with the record's
// font, and the box grows to fit it, anchored on the side or centre its text flags name;
// the object's quad and every key point's quad stretch with it so the text keeps its place
// in the animation. A stretched background picture may sit behind the text.
//
// Text flags: the low six bits are the text renderer's alignment bits (shifted left by 5);
// 0x40 / 0x80 / 0x100 keep the left edge / centre / right edge when the box is resized,
// 0x200 / 0x400 / 0x800 the top / centre / bottom; 0x1000 wraps the text into lines.
// Font and background belong to their factories. Main thread only.
#pragma once

#include "engine/misc/anim/clipobject.h"

#include <string>

namespace mwk::graphics {
class CFont;
class CTexture;
}  // namespace mwk::graphics

namespace mwk::misc::anim {

class CTextObject : public CClipObject {
public:
    enum ETextFlags : std::int32_t {
        kKeepLeft = 0x40,
        kKeepCentreX = 0x80,
        kKeepRight = 0x100,
        kKeepTop = 0x200,
        kKeepCentreY = 0x400,
        kKeepBottom = 0x800,
        kWrap = 0x1000,
        kDefaultFlags = 0x1492,  // wrap, centred both ways, renderer bits 0x12
    };

    CTextObject() : CClipObject(nullptr) {}
    CTextObject(const CTextObject& other) = default;

    // The font's id and its own dependencies, then the sound ids (not the background).
    res::ResultCode GetAssetDependencies(std::list<core::CFixedString88>& ids,
                                         const core::CFixedString88& filter) override;
    // The bounds' units fill the quad; the background, then the text.
    void Render(graphics::CRenderer& renderer) override;
    CPoint2f GetPosition() const override { return {m_Frame.x, m_Frame.y}; }
    void SetPosition(const CPoint2f& p) override;
    void SetQuad(const CPoint2f corners[4]) override;
    void GetQuad(CPoint2f corners[4]) const override;
    // The quad alone takes the bounds' size, anchored by the text flags.
    void ResetQuad() override;
    void SetAngle(float radians) override { m_Frame.angle = radians; }
    float GetAngle() const override { return m_Frame.angle; }
    void SetColor(const CColor& color) override { m_Color = color; }
    CColor GetColor() const override { return m_Color; }
    void SetBlend(bool additive) override { m_Additive = additive; }
    bool GetBlend() const override { return m_Additive; }
    std::int32_t GetFlags() const override { return m_Flip; }
    void SetFlags(std::int32_t flags) override { m_Flip = flags; }
    std::int32_t GetFlags2() const override { return 0; }
    void SetFlags2(std::int32_t) override {}
    COrientedRect GetOrientedRect() const override { return m_Frame; }
    void InitFromRecord(const unsigned char* record, LoadPathHelper* resolver) override;
    const char* GetTypeName() const override { return "text"; }
    CClipObject* Clone() const override { return new CTextObject(*this); }
    // Makes the font's glyph texture; true.
    bool PrefetchResources() override;

    // Stores the text, expands its string references, then FitToText.
    void SetText(const std::string& text);
    // Grows the bounds to the measured text (never shrinks them); origin (0, 0). Nothing without a font.
    void FitToText();
    // With relayout (and current bounds above 0.001 both ways) the quad and every key point's
    // quad are resized by the ratio of the sizes, anchored by the text flags; the key points
    // are copied out of the shared blob first.
    void SetBounds(const CRectF& rect, bool relayout);

    void SetFont(graphics::CFont* font) { m_Font = font; }
    void SetTextFlags(std::int32_t flags) { m_TextFlags = flags; }
    std::int32_t GetTextFlags() const { return m_TextFlags; }
    // The text renderer's format flags: alignment bits shifted by 5, plus word wrap (8).
    std::uint32_t GetRendererFlags() const;
    const CRectF& GetBounds() const { return m_Bounds; }
    const std::string& GetText() const { return m_Text; }
    const std::wstring& GetDisplayedText() const { return m_Displayed; }
    graphics::CFont* GetFont() const { return m_Font; }
    graphics::CTexture* GetBackground() const { return m_Background; }

private:
    COrientedRect m_Frame;
    CColor m_Color{255, 255, 255, 255};
    bool m_Additive = false;
    std::int32_t m_Flip = 0;  // bit 1 horizontal, bit 2 vertical
    graphics::CFont* m_Font = nullptr;
    std::string m_Text;
    std::wstring m_Displayed;
    std::int32_t m_TextFlags = kDefaultFlags;
    CRectF m_Bounds;  // the text box in the object's own units
    float m_Insets[4] = {5, 5, 5, 5};  // left, top, right, bottom: how far the background reaches out
    graphics::CTexture* m_Background = nullptr;
    CColor m_BackgroundColor{255, 255, 255, 255};
};

}  // namespace mwk::misc::anim
