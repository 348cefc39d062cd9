// The text of a button that lives in a level scene: a small layout of its own (offset and box
// from the button's top-left corner, scale, font, justification) and the place its text is
// drawn at, kept up to date when the text or the box changes. The font belongs to the fonts
// factory. Main thread only.
#pragma once

#include "engine/core/math.h"
#include "engine/core/settings.h"

#include <cstdint>
#include <string>

namespace mwk::graphics {
class CFont;
class CRenderer;
}  // namespace mwk::graphics

namespace game {

class CSceneButtonLabel {
public:
    // Justification flags: one horizontal and one vertical.
    enum Justification : std::uint32_t {
        kLeft = 1,
        kCenterX = 2,
        kRight = 8,
        kTop = 16,
        kCenterY = 4,
        kBottom = 32,
    };

    // "x", "y", "width", "height", "scale" (those present), "text", "font" (an id of the fonts
    // factory) and "justification" (words: "center_x" or "right", "center_y" or "bottom"; left
    // and top otherwise); then the layout.
    void Load(const mwk::core::CSettingsGroup& node);
    void SetText(const std::wstring& text);
    void SetBox(float width, float height);
    void SetScale(float scale);
    // Measures the text with the font (nothing without one), then places it.
    void Relayout();
    // Places a text of that measured size (unscaled) in the box: centred and right text start
    // from the offset, so the offset counts again when drawn.
    void Layout(float measuredWidth, float measuredHeight);
    // The text at (draw x, draw y), scaled about that point and moved by the offset and
    // `origin` (the button's top-left corner); nothing without a font.
    void Draw(mwk::graphics::CRenderer& renderer, mwk::misc::CPoint2f origin) const;

    void SetFont(const mwk::graphics::CFont* font) { m_Font = font; }
    void SetColor(const mwk::misc::CColor& color) { m_Color = color; }

    const std::wstring& GetText() const { return m_Text; }
    mwk::misc::CPoint2f GetOffset() const { return {m_X, m_Y}; }
    mwk::misc::CPoint2f GetBox() const { return {m_Width, m_Height}; }
    mwk::misc::CPoint2f GetDrawPosition() const { return {m_DrawX, m_DrawY}; }
    mwk::misc::CPoint2f GetTextSize() const { return {m_TextWidth, m_TextHeight}; }
    std::uint32_t GetJustification() const { return m_Justification; }
    float GetScale() const { return m_Scale; }
    const mwk::graphics::CFont* GetFont() const { return m_Font; }

private:
    std::wstring m_Text;
    float m_X = 0, m_Y = 0;
    float m_Width = 0, m_Height = 0;
    float m_DrawX = 0, m_DrawY = 0;
    float m_TextWidth = 0, m_TextHeight = 0;
    std::uint32_t m_Justification = kLeft | kTop;
    float m_Scale = 1.0f;
    const mwk::graphics::CFont* m_Font = nullptr;  // the fonts factory's
    mwk::misc::CColor m_Color{255, 255, 255, 255};
};

}  // namespace game
