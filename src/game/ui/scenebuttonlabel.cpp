/*
 * Reads a label's box, text, font and justification from a settings node, measures the text and
 * works out where it is drawn. Load and the setters of text, box and scale store their values and
 * end in Relayout, which measures unscaled and hands the size to Layout; Draw then uses the stored
 * result. SetFont only stores the font, so a new font needs a Relayout after it before the placing
 * fits.
 */
#include "src/game/ui/scenebuttonlabel.h"

#include "engine/core/fixedstring.h"
#include "engine/core/log.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/textrender.h"
#include "engine/res/fonts.h"

#include <cmath>
#include <cstdlib>

namespace game {

namespace {

// A layout value: a float, or 0 (logged) for a value that is not a finite number (it becomes
// a position or a size).
float Number(const mwk::core::CSettingsGroup& node, const char* key) {
    const std::string& text = node.GetValue(key);
    char* end = nullptr;
    const float v = text.empty() ? 0.0f : std::strtof(text.c_str(), &end);
    // The whole text must be a number: "12px" stops strtof at the p and gives 0, not 12. An empty
    // value gives 0 without a log line.
    if (!text.empty() && (end == text.c_str() || *end != '\0' || !std::isfinite(v))) {
        mwk::core::CLog::Instance()->LogMessage("game", 3, "scene button label: '%s' is not a number: '%s'; 0 used",
                                                key, text.c_str());
        return 0.0f;
    }
    return v;
}

// Each axis gets exactly one flag, and centring wins when both words are there: "right center_y"
// gives 8 | 4 = 12.
std::uint32_t ParseJustification(const std::string& text) {
    std::uint32_t flags = 0;
    if (text.find("center_x") != std::string::npos)
        flags |= CSceneButtonLabel::kCenterX;
    else if (text.find("right") != std::string::npos)
        flags |= CSceneButtonLabel::kRight;
    else
        flags |= CSceneButtonLabel::kLeft;
    if (text.find("center_y") != std::string::npos)
        flags |= CSceneButtonLabel::kCenterY;
    else if (text.find("bottom") != std::string::npos)
        flags |= CSceneButtonLabel::kBottom;
    else
        flags |= CSceneButtonLabel::kTop;
    return flags;
}

mwk::graphics::CTextRender& Measurer() {
    static mwk::graphics::CTextRender render;
    return render;
}

}  // namespace

void CSceneButtonLabel::Load(const mwk::core::CSettingsGroup& node) {
    // A key that is absent leaves its field alone, so defaults or earlier values stay.
    for (auto [key, field] : {std::pair<const char*, float*>{"x", &m_X}, {"y", &m_Y}, {"width", &m_Width},
                              {"height", &m_Height}, {"scale", &m_Scale}})
        if (node.HasValue(key)) *field = Number(node, key);
    m_Text = node.GetWideString("text");
    if (node.HasValue("font")) {
        mwk::res::CFontsFactory* fonts = mwk::res::CFontsFactory::GetInstance();
        const std::string& id = node.GetValue("font");
        // A "font" key with an empty id, or no factory, clears the font, and the label is then
        // neither laid out nor drawn.
        m_Font = fonts && !id.empty() ? fonts->GetFont(mwk::core::CFixedString88(id.c_str())) : nullptr;
    }
    m_Justification = ParseJustification(node.GetValue("justification"));
    Relayout();
}

void CSceneButtonLabel::SetText(const std::wstring& text) {
    m_Text = text;
    Relayout();
}

void CSceneButtonLabel::SetBox(float width, float height) {
    m_Width = width;
    m_Height = height;
    Relayout();
}

void CSceneButtonLabel::SetScale(float scale) {
    m_Scale = scale;
    Relayout();
}

void CSceneButtonLabel::Relayout() {
    if (!m_Font) return;
    std::int32_t width = 0, height = 0;
    const std::int32_t box[4] = {0, 0, 100000, 100000};
    // Measured as left and top text because Layout does the justification itself; a failed
    // measurement counts as size 0.
    if (m_Text.empty() || !Measurer().MeasureText(m_Font, m_Text.c_str(), box, mwk::graphics::kTextLeft |
                                                                                   mwk::graphics::kTextTop,
                                                  0, width, height))
        width = height = 0;
    Layout(static_cast<float>(width), static_cast<float>(height));
}

void CSceneButtonLabel::Layout(float measuredWidth, float measuredHeight) {
    m_TextWidth = measuredWidth * m_Scale;
    m_TextHeight = measuredHeight * m_Scale;
    // With x 10, width 200, scale 2 and a measured width of 50, centred text is 100 wide and
    // m_DrawX is (200 - 100) / 2 + 10 = 60.
    if (m_Justification & kCenterX)
        m_DrawX = (m_Width - m_TextWidth) / 2.0f + m_X;
    else if (m_Justification & kRight)
        m_DrawX = m_X + m_Width - m_TextWidth;
    if (m_Justification & kCenterY)
        m_DrawY = (m_Height - m_TextHeight) / 2.0f + m_Y;
    else if (m_Justification & kBottom)
        m_DrawY = m_Y + m_Height - m_TextHeight;
}

void CSceneButtonLabel::Draw(mwk::graphics::CRenderer& renderer, mwk::misc::CPoint2f origin) const {
    if (!m_Font) return;
    using mwk::misc::CMatrix3x3;
    // Moving the draw point to 0 before the scale and back after it keeps that point fixed;
    // otherwise the scale would shift the text as well.
    CMatrix3x3 m = CMatrix3x3::Translation(-m_DrawX, -m_DrawY);
    m.MultiplyBy(CMatrix3x3::MakeScale(m_Scale, m_Scale));
    m.MultiplyBy(CMatrix3x3::Translation(m_DrawX, m_DrawY));
    m.MultiplyBy(CMatrix3x3::Translation(m_X + origin.X, m_Y + origin.Y));
    renderer.PushTransform();
    renderer.MultiplyTransform(m);
    // Left and top in the renderer's text box: the layout has placed the text already.
    renderer.DrawTextAt(m_Font, m_Text, m_DrawX, m_DrawY, 2, 2, &m_Color, nullptr);
    renderer.PopTransform();
}

}  // namespace game
