/*
 * Load reads the toolkit's keys and then this widget's own into fields, and Render builds one
 * matrix from them at each draw. The clip is set before that matrix, so it stays in widget units
 * and is not mirrored, scaled or turned with the image. With centring on, GetDrawMatrix leaves out
 * its closing shift, while GetAbsolutePos moves the reported position back.
 */
#include "src/game/ui/imageextwidget.h"

#include "engine/core/log.h"
#include "engine/graphics/renderer.h"
#include "engine/gui/widgetkeys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace game {

using mwk::misc::CMatrix3x3;

CImageExtWidget::CImageExtWidget() : mwk::gui::CImageWidget(mwk::gui::CFixedString88(), {}) {}

void CImageExtWidget::GetAbsolutePos(mwk::misc::CPoint2f& out, bool includeWindows) const {
    mwk::gui::CImageWidget::GetAbsolutePos(out, includeWindows);
    if (m_Center) {
        out.X -= GetActualSize().width * 0.5f;
        out.Y -= GetActualSize().height * 0.5f;
    }
}

void CImageExtWidget::Load(const mwk::core::CSettingsGroupPtr& element,
                           const mwk::core::CSettingsGroupPtr& templates) {
    mwk::gui::CImageWidget::Load(element, templates);
    if (!element) return;
    const mwk::core::CSettingsGroup& e = *element;
    if (e.HasValue("flip_h")) m_FlipH = mwk::gui::IsTrueKey(e, "flip_h");
    if (e.HasValue("flip_v")) m_FlipV = mwk::gui::IsTrueKey(e, "flip_v");
    if (e.HasValue("center")) m_Center = mwk::gui::IsTrueKey(e, "center");
    mwk::gui::ReadFloatKey(e, "scale", m_Scale);
    mwk::gui::ReadFloatKey(e, "angle", m_Angle);
    mwk::gui::ReadFloatKey(e, "max_width", m_MaxWidth);
    mwk::gui::ReadFloatKey(e, "max_height", m_MaxHeight);
    if (e.HasValue("clip_rect")) ReadClipRect(e.GetValue("clip_rect"));
}

void CImageExtWidget::ReadClipRect(const std::string& text) {
    // Each piece between ";" is read as far as it is a number ("12px" is 12, "" is 0).
    std::vector<double> numbers;
    std::size_t from = 0;
    // Empty pieces count too: "0;0;50;50" gives four numbers, but a trailing ";" adds a fifth,
    // which fails the count below.
    while (true) {
        const std::size_t to = text.find(';', from);
        const std::string piece = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
        numbers.push_back(std::strtod(piece.c_str(), nullptr));
        if (to == std::string::npos) break;
        from = to + 1;
    }
    if (numbers.size() != 4) return;
    // All four are checked as doubles before the narrowing to float, so a nan or an infinity never
    // reaches the quad and a bad entry changes none of its corners.
    for (double v : numbers) {
        if (!std::isfinite(v) || std::fabs(v) > mwk::gui::kMaxDesignUnits) {
            mwk::core::CLog::Instance()->LogMessage("gui", 3,
                                                    "clip_rect '%s' is beyond -%i to %i; the clip is unchanged", text,
                                                    mwk::gui::kMaxKeyNumber, mwk::gui::kMaxKeyNumber);
            return;
        }
    }
    const float x = static_cast<float>(numbers[0]), y = static_cast<float>(numbers[1]);
    const float w = static_cast<float>(numbers[2]), h = static_cast<float>(numbers[3]);
    m_ClipQuad[0] = {x, y};
    m_ClipQuad[1] = {x + w, y};
    m_ClipQuad[2] = {x + w, y + h};
    m_ClipQuad[3] = {x, y + h};
    m_Clip = true;
}

CMatrix3x3 CImageExtWidget::GetDrawMatrix() const {
    const float w = GetImage().GetRect().width, h = GetImage().GetRect().height;
    // The limits only ever lower the scale, and one factor serves both axes, which keeps the
    // proportions. With scale 1, max_width 100 and an image of 200 x 50 it becomes min(1, 100 /
    // 200) = 0.5.
    float s = m_Scale;
    // An image without size is fitted to nothing rather than divided by 0.
    if (m_MaxWidth != 0) s = std::min(s, w != 0 ? m_MaxWidth / w : 0.0f);
    if (m_MaxHeight != 0) s = std::min(s, h != 0 ? m_MaxHeight / h : 0.0f);
    // The image's middle goes to the origin first, so mirroring, scaling and turning happen about
    // it. Shifted back, a 200 x 50 image at 0.5 covers x 50 to 150 and y 12.5 to 37.5.
    CMatrix3x3 m = CMatrix3x3::Translation(-w / 2, -h / 2);
    m.MultiplyBy(CMatrix3x3::MakeScale(m_FlipH ? -s : s, m_FlipV ? -s : s));
    m.MultiplyBy(CMatrix3x3::Rotation(m_Angle * 3.141593f / 180.0f));
    if (!m_Center) m.MultiplyBy(CMatrix3x3::Translation(w / 2, h / 2));
    return m;
}

void CImageExtWidget::Render(mwk::graphics::CRenderer& renderer) {
    const CMatrix3x3 m = GetDrawMatrix();
    // Full stacks (logged by the renderer): not drawn, as the toolkit skips such a subtree.
    if (m_Clip) {
        // Nothing has been pushed yet when this returns, so the pops below stay matched.
        if (!renderer.PushState()) return;
        renderer.ClipToQuad(m_ClipQuad);
    }
    renderer.PushTransform();
    renderer.MultiplyTransform(m);
    mwk::gui::CImageWidget::Render(renderer);
    renderer.PopTransform();
    if (m_Clip) renderer.PopState();
}

}  // namespace game
