/*
 * Sizes a clip's text box to its text and draws it stretched over the object's quad. Text goes
 * from SetText to FitToText, which measures it, and on to SetBounds, which resizes the live quad
 * and the key points by the same ratio through AnchoredResize. Measuring uses the font, the text
 * flags and the current bounds, so a record's text is set after those three. Render maps the
 * bounds' units onto the quad.
 */
#include "engine/misc/anim/textobject.h"

#include "engine/core/textconv.h"
#include "engine/graphics/font.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/services.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/textrender.h"
#include "engine/graphics/texture.h"
#include "engine/misc/anim/clipblob.h"
#include "engine/res/fonts.h"
#include "engine/res/strings.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace mwk::misc::anim {

using namespace clipblob;

namespace {

// Sides at or below this count as zero, which keeps them out of the divisions in ResetQuad and
// Render.
constexpr float kTinySide = 1e-6f;

// The one text layout that measures every text object's text.
graphics::CTextRender& Layout() {
    // Built on the first call and kept until the program ends.
    static const std::unique_ptr<graphics::CTextRender> layout = std::make_unique<graphics::CTextRender>();
    return *layout;
}

CPoint2f Turn(const CPoint2f& v, float a) {
    return CMatrix3x3::Rotation(a).Transform(v);
}

// Resizes r by (sx, sy) keeping the edge or centre the flags name; the position keeps its
// relative place in the quad and the quad does not jump.
void AnchoredResize(COrientedRect& r, float sx, float sy, std::int32_t flags) {
    // Corners run top left, top right, bottom right, bottom left, as offsets from (x, y) before
    // the turn by angle.
    CPoint2f* c = r.c;
    const float w = c[2].X - c[0].X, h = c[2].Y - c[0].Y;
    // A quad without area has no inside to anchor in: its position stays.
    const bool anchored = std::fabs(w) > kTinySide && std::fabs(h) > kTinySide;
    // Taken before any corner moves: it is the position's place in the old quad, to be found again
    // in the resized one.
    const CPoint2f anchor = anchored ? r.ToLocalUV({r.x, r.y}) : CPoint2f();
    const float m = sx * w;
    // The first flag that matches wins, and with none set this axis keeps its size. For corners
    // from -50 to 50 and sx = 1.5, m is 150: keeping the left gives -50 to 100, the centre -75 to
    // 75, the right -100 to 50.
    if (flags & CTextObject::kKeepLeft) {
        c[1].X = c[2].X = c[0].X + m;
    } else if (flags & CTextObject::kKeepCentreX) {
        const float d = (m - w) / 2;
        c[1].X += d;
        c[2].X += d;
        c[0].X -= d;
        c[3].X -= d;
    } else if (flags & CTextObject::kKeepRight) {
        c[0].X = c[3].X = c[1].X - m;
    }
    const float g = sy * h;
    if (flags & CTextObject::kKeepTop) {
        c[2].Y = c[3].Y = c[0].Y + g;
    } else if (flags & CTextObject::kKeepCentreY) {
        const float d = (g - h) / 2;
        c[0].Y -= d;
        c[1].Y -= d;
        c[2].Y += d;
        c[3].Y += d;
    } else if (flags & CTextObject::kKeepBottom) {
        c[0].Y = c[1].Y = c[2].Y - g;
    }
    if (!anchored) return;
    CQuad world;
    r.GetCorners(world.q);
    CPoint2f p;
    QuadPointAt(p, world, anchor);
    // Without a finite point the resized corners stay and the position is left alone.
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return;
    // Offsets live in the unturned frame: the world move is turned back before it is added.
    const CPoint2f back = Turn({r.x - p.X, r.y - p.Y}, -r.angle);
    // The corners move back by as much as the position moves on, so their places in the world
    // hold. With no turn, position 0 and corners resized to -50 and 100, the position becomes 25
    // and the corners -75 and 75, still -50 and 100 in the world.
    for (int i = 0; i < 4; ++i) c[i] = c[i] + back;
    r.x = p.X;
    r.y = p.Y;
}

std::int16_t TintChannel(std::int32_t a, std::int32_t b) {
    // 255 leaves the other channel as it is; 128 with 128 gives 16384 / 255, cut to 64.
    return static_cast<std::int16_t>(std::clamp(a * b / 255, 0, 255));
}

std::int32_t RoundAway(float v) {
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return static_cast<std::int32_t>(std::lround(v));
}

}  // namespace

std::uint32_t CTextObject::GetRendererFlags() const {
    const auto flags = static_cast<std::uint32_t>(m_TextFlags);
    // The low six bits move to bits 5 to 10: the default flags 0x1492 hold 0x12 there, which
    // becomes 0x240, and their wrap bit adds kTextWordWrap.
    return ((flags & 0x3Fu) << 5) | ((flags & kWrap) ? graphics::kTextWordWrap : 0u);
}

res::ResultCode CTextObject::GetAssetDependencies(std::list<core::CFixedString88>& ids,
                                                  const core::CFixedString88& filter) {
    // The caller's filter goes to the base only; the font gets a default-made string instead. A
    // non-zero result from the font ends the call before the base adds its ids, and the font's id
    // already pushed is not taken out again.
    if (m_Font != nullptr) {
        if (!m_Font->m_Id.IsEmpty()) ids.push_back(m_Font->m_Id);
        if (m_Font->GetAssetDependencies(ids, core::CFixedString88()) != 0)
            return static_cast<res::ResultCode>(0x80000000u);
    }
    return CClipObject::GetAssetDependencies(ids, filter);
}

void CTextObject::SetPosition(const CPoint2f& p) {
    // The corners are offsets from the position, so the whole quad moves along without being
    // touched.
    m_Frame.x = p.X;
    m_Frame.y = p.Y;
}

void CTextObject::SetQuad(const CPoint2f corners[4]) {
    for (int i = 0; i < 4; ++i) m_Frame.c[i] = corners[i];
}

void CTextObject::GetQuad(CPoint2f corners[4]) const {
    for (int i = 0; i < 4; ++i) corners[i] = m_Frame.c[i];
}

void CTextObject::ResetQuad() {
    CPoint2f* c = m_Frame.c;
    const float w = c[2].X - c[0].X, h = c[2].Y - c[0].Y;
    // A side of 0 cannot be scaled: it takes the bounds' size about the position.
    if (std::fabs(w) <= kTinySide) {
        c[0].X = c[3].X = -m_Bounds.width / 2;
        c[1].X = c[2].X = m_Bounds.width / 2;
    }
    if (std::fabs(h) <= kTinySide) {
        c[0].Y = c[1].Y = -m_Bounds.height / 2;
        c[2].Y = c[3].Y = m_Bounds.height / 2;
    }
    // w and h still hold the sizes from before the fill above, so a side just filled in gets scale
    // 1. A side of 40 under bounds of 100 gets 2.5.
    const float sx = std::fabs(w) > kTinySide ? m_Bounds.width / w : 1.0f;
    const float sy = std::fabs(h) > kTinySide ? m_Bounds.height / h : 1.0f;
    AnchoredResize(m_Frame, sx, sy, m_TextFlags);
}

void CTextObject::SetBounds(const CRectF& rect, bool relayout) {
    // A current size near zero gives no usable ratio; the new rectangle is then stored and no quad
    // changes.
    if (relayout && m_Bounds.width > 0.001f && m_Bounds.height > 0.001f) {
        const float sx = rect.width / m_Bounds.width, sy = rect.height / m_Bounds.height;
        AnchoredResize(m_Frame, sx, sy, m_TextFlags);
        // Has to come before the writes below, which would otherwise reach key points that other
        // objects read too.
        DetachKeyPoints();
        for (std::uint32_t i = 0; i < GetKeyPointCount(); ++i) {
            unsigned char* k = GetOwnKeyPoint(i);
            if (k == nullptr) break;
            // Each key point is unpacked into a frame of its own, resized with its own position
            // and angle, and written back in place.
            COrientedRect r;
            r.x = ReadF32(k + kKpPos);
            r.y = ReadF32(k + kKpPos + 4);
            for (int j = 0; j < 4; ++j) r.c[j] = {ReadF32(k + kKpQuad + 8 * j), ReadF32(k + kKpQuad + 8 * j + 4)};
            r.angle = ReadF32(k + kKpAngle);
            AnchoredResize(r, sx, sy, m_TextFlags);
            WriteF32(k + kKpPos, r.x);
            WriteF32(k + kKpPos + 4, r.y);
            for (int j = 0; j < 4; ++j) {
                WriteF32(k + kKpQuad + 8 * j, r.c[j].X);
                WriteF32(k + kKpQuad + 8 * j + 4, r.c[j].Y);
            }
        }
    }
    // Stored last, because the ratios above need the old size.
    m_Bounds = rect;
}

void CTextObject::SetText(const std::string& text) {
    m_Text = text;
    res::CStringsFactory* strings = res::CStringsFactory::GetInstance();
    // Without a strings factory the text is converted as it stands, with no reference expanded.
    m_Displayed = strings != nullptr ? strings->ExpandStringRefsA(text) : core::AnsiToWide(text);
    FitToText();
}

void CTextObject::FitToText() {
    if (m_Font == nullptr) return;
    const std::int32_t rect[4] = {RoundAway(m_Bounds.x), RoundAway(m_Bounds.y), RoundAway(m_Bounds.width),
                                  RoundAway(m_Bounds.height)};
    const auto length = static_cast<std::int32_t>(m_Displayed.size());
    std::int32_t w = rect[2], h = rect[3];
    // Wrapped text ends where its last character ends, so the width stays and only the height can
    // grow: a last rectangle with top 50 and height 20 turns a height of 40 into 70.
    if (length > 0 && (m_TextFlags & kWrap)) {
        std::int32_t last[4] = {0, 0, 0, 0};
        if (Layout().GetCharRect(m_Font, m_Displayed.c_str(), rect, GetRendererFlags(), length, length - 1, last))
            h = std::max(last[1] + last[3], rect[3]);
    } else if (length > 0) {
        std::int32_t mw = 0, mh = 0;
        if (Layout().MeasureText(m_Font, m_Displayed.c_str(), rect, GetRendererFlags(), length, mw, mh)) {
            w = std::max(mw, rect[2]);
            h = std::max(mh, rect[3]);
        }
    }
    // Also reached with empty text or after a failed measurement; the size is then just the
    // rounded old bounds, and the origin still becomes (0, 0).
    SetBounds({0, 0, static_cast<float>(w), static_cast<float>(h)}, true);
}

void CTextObject::InitFromRecord(const unsigned char* record, LoadPathHelper* resolver) {
    if (record == nullptr) {
        CClipObject::InitFromRecord(record, resolver);
        return;
    }
    const std::string_view font = FixedText(record + kTextFont);
    // A name that finds no font leaves the one already set.
    if (!font.empty() && res::CFontsFactory::GetInstance() != nullptr) {
        if (graphics::CFont* found = res::CFontsFactory::GetInstance()->GetFont(core::CFixedString88(font)))
            m_Font = found;
    }
    // Read before the bounds, because SetBounds anchors its resize by these flags.
    m_TextFlags = static_cast<std::int32_t>(ReadU32(record + kTextFlags));
    SetBounds({ReadF32(record + kTextBounds), ReadF32(record + kTextBounds + 4), ReadF32(record + kTextBounds + 8),
               ReadF32(record + kTextBounds + 12)},
              true);
    const std::string_view background = FixedText(record + kTextBackground);
    m_Background = background.empty()
                       ? nullptr
                       : graphics::GraphicsFactoryServices()->GetImage(core::CFixedString88(background));
    const unsigned char* c = record + kTextBackgroundColor;
    m_BackgroundColor = CColor(static_cast<std::int16_t>(ReadU16(c)), static_cast<std::int16_t>(ReadU16(c + 2)),
                               static_cast<std::int16_t>(ReadU16(c + 4)), static_cast<std::int16_t>(ReadU16(c + 6)));
    for (int i = 0; i < 4; ++i) m_Insets[i] = ReadF32(record + kTextInsets + 4 * i);
    // Runs before SetText, whose resize reaches whatever key points the base holds by then.
    CClipObject::InitFromRecord(record, resolver);
    SetText(std::string(FixedText(record + kTextText)));
}

void CTextObject::Render(graphics::CRenderer& renderer) {
    // Only corners 0 and 2 count here: the box is drawn as the upright rectangle between them and
    // then turned, wherever corners 1 and 3 lie.
    const float w = m_Frame.c[2].X - m_Frame.c[0].X, h = m_Frame.c[2].Y - m_Frame.c[0].Y;
    // Empty bounds have no units to spread over the quad: nothing to draw.
    if (!IsVisible() || m_Bounds.width <= kTinySide || m_Bounds.height <= kTinySide) return;
    renderer.PushTransform();
    if (m_Additive) {
        renderer.PushBlendMode();
        renderer.SetBlendMode(graphics::BlendAdditive);
    }
    // Steps apply in the order they are multiplied. Bounds 100 wide on a quad 200 wide scale by 2;
    // a horizontal flip then sends unit 100 to -200, and the shift by w brings it to 0, so the
    // mirrored box covers the same span.
    CMatrix3x3 m = CMatrix3x3::MakeScale(w / m_Bounds.width, h / m_Bounds.height);
    if (m_Flip & 1) {
        m.MultiplyBy(CMatrix3x3::MakeScale(-1, 1));
        m.MultiplyBy(CMatrix3x3::Translation(w, 0));
    }
    if (m_Flip & 2) {
        m.MultiplyBy(CMatrix3x3::MakeScale(1, -1));
        m.MultiplyBy(CMatrix3x3::Translation(0, h));
    }
    // The corner offset goes in before the turn and the position after it, so the box turns about
    // its position and not about its corner.
    m.MultiplyBy(CMatrix3x3::Translation(m_Frame.c[0].X, m_Frame.c[0].Y));
    m.MultiplyBy(CMatrix3x3::Rotation(m_Frame.angle));
    m.MultiplyBy(CMatrix3x3::Translation(m_Frame.x, m_Frame.y));
    renderer.MultiplyTransform(m);
    if (m_Background != nullptr) {
        renderer.PushColor();
        // The background is tinted by the renderer's current colour, while the text below is given
        // m_Color. The push and pop keep this tint from reaching the text.
        const CColor current = renderer.GetColor();
        renderer.SetColor(CColor(TintChannel(current.r, m_BackgroundColor.r), TintChannel(current.g, m_BackgroundColor.g),
                                 TintChannel(current.b, m_BackgroundColor.b), TintChannel(current.a, m_BackgroundColor.a)));
        // With insets of 5, bounds of 100 at 0 give a background from -5 that is 110 wide.
        const CRectF dest{m_Bounds.x - m_Insets[0], m_Bounds.y - m_Insets[1],
                          m_Bounds.width + m_Insets[0] + m_Insets[2], m_Bounds.height + m_Insets[1] + m_Insets[3]};
        renderer.DrawTextureFrameNineSlice(m_Background, dest, 0, CColor(255, 255, 255, 255));
        renderer.PopColor();
    }
    if (m_Font != nullptr && !m_Displayed.empty()) {
        const std::int32_t rect[4] = {RoundAway(m_Bounds.x), RoundAway(m_Bounds.y), RoundAway(m_Bounds.width),
                                      RoundAway(m_Bounds.height)};
        renderer.DrawText(m_Font, m_Displayed, rect, GetRendererFlags(), static_cast<std::int32_t>(m_Displayed.size()),
                          &m_Color, nullptr, nullptr, nullptr, -1, -1);
    }
    // These pops must mirror the pushes above, blend mode before transform, or the state leaks
    // into whatever is drawn next.
    if (m_Additive) renderer.PopBlendMode();
    renderer.PopTransform();
}

bool CTextObject::PrefetchResources() {
    // The returned texture is dropped; the call is made for its effect, ahead of the first draw.
    if (m_Font != nullptr && m_Font->m_Texture != nullptr && m_Font->m_Texture->GetSurface() != nullptr)
        m_Font->m_Texture->GetSurface()->GetTexture();
    return true;
}

}  // namespace mwk::misc::anim
