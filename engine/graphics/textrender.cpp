/*
 * Lays out text line by line and reports what it finds to small modules that draw glyphs, fill
 * backgrounds, add lines, locate a character, test a point or add up the size. Each public
 * operation checks its arguments, fills m_Ctx and m_Rect, puts the modules it needs into m_Active
 * and calls walk(). The walk sends Begin, then BeginLine, LineStart and Char for the lines, and
 * End last; a module that returns false stops the lines but not End. Context, rectangle and
 * modules are members shared by all operations, so one object can run only one operation at a
 * time.
 */
#include "engine/graphics/textrender.h"

#include "engine/core/log.h"
#include "engine/graphics/renderer.h"

#include <cmath>
#include <cwchar>
#include <cwctype>

namespace mwk::graphics {

namespace {

using misc::CColor;
using misc::CPoint2f;
using misc::CRectF;

core::CLog* log() { return core::CLog::Instance(); }

bool isSpace(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

// Red, green, blue and the low byte of alpha all zero: nothing to draw.
bool isNone(const CColor* c) { return !c || (c->r == 0 && c->g == 0 && c->b == 0 && (c->a & 0xFF) == 0); }

const CColor& white() {
    static const CColor w(255, 255, 255, 255);
    return w;
}

// A colour times the font's colour, channel by channel.
CColor withFont(const CColor& c, const CColor& font) {
    // Integer arithmetic that truncates: 255 leaves the other factor unchanged, and 128 times 128
    // gives 16384 / 255 = 64.
    auto mul = [](int a, int b) { return static_cast<std::int16_t>(a * b / 255); };
    return CColor(mul(c.r, font.r), mul(c.g, font.g), mul(c.b, font.b), mul(c.a, font.a));
}

// Height taken off a line's box when Trimmed() holds for the context, otherwise 0, so callers can
// subtract it unconditionally.
float trimOf(const CTextRender::Context& c) { return c.Trimmed() ? static_cast<float>(c.font->m_Baseline) : 0.0f; }

}  // namespace

// ---- validation and measuring ----

bool CTextRender::ValidateArguments(const wchar_t* text, std::uint32_t& flags, std::int32_t& length) {
    // flags and length are rewritten in place, and the callers build their context from the
    // rewritten values. After a failure flags may already be partly changed.
    if (!text) {
        log()->LogMessage("graphics", 3, "CTextRender::RenderText - invalid string pointer");
        return false;
    }
    // Must run before measuring strips kTextVCenter below; this way centred text is measured with
    // the same first-line trim that it is drawn with.
    if (flags & kTextVCenter) flags |= kTextFirstLineTrim;
    if (flags & kTextMeasure)
        flags &= ~static_cast<std::uint32_t>(kTextLeft | kTextCenter | kTextRight | kTextTop | kTextVCenter |
                                             kTextBottom | kTextJustify);
    // Counts how many flags of a group are set, since at most one alignment per direction is
    // allowed.
    auto bits = [&](std::uint32_t mask) {
        int n = 0;
        for (std::uint32_t b = 1; b; b <<= 1) n += (flags & mask & b) ? 1 : 0;
        return n;
    };
    const std::uint32_t horizontal = kTextLeft | kTextCenter | kTextRight | kTextJustify;
    const std::uint32_t vertical = kTextTop | kTextVCenter | kTextBottom;
    if (bits(horizontal) > 1) {
        log()->LogMessage("graphics", 2, "Invalid horizontal text alignment");
        return false;
    }
    // Together with the vertical default below, this leaves exactly one horizontal and one
    // vertical alignment bit set after success.
    if (bits(horizontal) == 0) flags |= kTextLeft;
    if (bits(vertical) > 1) {
        log()->LogMessage("graphics", 2, "Invalid vertical text alignment");
        return false;
    }
    if (bits(vertical) == 0) flags |= kTextTop;
    if ((flags & kTextWordWrap) && (flags & (kTextWrapA | kTextWrapB))) {
        log()->LogMessage("graphics", 2, "Invalid text wrapping flags");
        return false;
    }
    // Measuring breaks lines at line feeds only, as word wrap is removed here. This comes after
    // the conflict check, so a contradictory wrap combination is still refused when measuring.
    if (flags & kTextMeasure) {
        flags &= ~static_cast<std::uint32_t>(kTextWordWrap);
        flags |= kTextWrapA;
    }
    // Zero or a negative length means the text is null-terminated and its length is counted. A
    // positive length is taken as given, without looking for a terminator. An empty string stays
    // at 0.
    if (length <= 0) length = static_cast<std::int32_t>(std::wcslen(text));
    return true;
}

bool CTextRender::glyphOf(wchar_t c, CGlyph& out) const {
    // Glyphs are looked up by 16-bit codes; without this test a wider wchar_t would be cut down
    // and find the glyph of another character.
    if (static_cast<std::uint32_t>(c) > 0xFFFF) return false;
    return m_Ctx.font->Geometry().FindGlyph(static_cast<std::uint16_t>(c), out);
}

// Finds where the line starting at `from` ends. The length covers every character used up,
// including a line feed or the blank at a wrap, so the next line starts at from + length. Result 1
// means the line ended at a break, 2 that it ran to the end of the text.
CTextRender::LineMeasure CTextRender::MeasureLine(std::int32_t from, bool wrap) const {
    LineMeasure m;
    const CFont& font = *m_Ctx.font;
    CFontGeometryView geo = font.Geometry();
    const std::int32_t limit = m_Ctx.rect[2];
    std::int64_t width = 0;
    std::int32_t spaces = 0;
    std::uint16_t previous = 0;
    for (std::int32_t i = from; i < m_Ctx.length; ++i) {
        const wchar_t c = m_Ctx.text[i];
        if (c == L'\n') {
            m.width = static_cast<std::int32_t>(width);
            m.length = i - from + 1;
            m.words = spaces + 1;
            m.result = 1;
            return m;
        }
        CGlyph g;
        if (glyphOf(c, g)) {
            // The first character has no left neighbour on its line and gets no kerning.
            // m_SymbolGap follows each glyph, the last one too, so it is part of the line width.
            width += (i == from ? 0 : geo.Kerning(g, previous)) + g.advance + font.m_SymbolGap;
        }
        if (isSpace(c)) ++spaces;
        previous = static_cast<std::uint32_t>(c) > 0xFFFF ? 0 : static_cast<std::uint16_t>(c);
        // A line that exactly fills the width wraps as well. The 64-bit sum keeps long unwrapped
        // lines from overflowing while they are added up.
        if (wrap && width >= limit) {
            // Searches back for the last blank, starting with the current character. A blank at
            // `from` itself is not used, as breaking there would give a line with nothing before
            // the break.
            for (std::int32_t j = i; j > from; --j) {
                if (isSpace(m_Ctx.text[j])) {
                    // The part before the blank, measured unwrapped; the blank is consumed.
                    CTextRender& self = const_cast<CTextRender&>(*this);
                    // Shortening the text to end at the blank makes the inner call take the
                    // end-of-text path and return the width without the blank. The length must be
                    // put back before returning, because walk() reads the same context.
                    const std::int32_t savedLength = self.m_Ctx.length;
                    self.m_Ctx.length = j;
                    LineMeasure part = MeasureLine(from, false);
                    self.m_Ctx.length = savedLength;
                    m.width = part.width;
                    m.length = j - from + 1;
                    // The blank at the break is among the counted spaces, so no 1 is added: "a b "
                    // has two spaces and two words.
                    m.words = spaces;
                    m.result = 1;
                    return m;
                }
            }
            // One word is wider than the line: it is cut after the current character, which may
            // stick out. At least one character is used even with a width of 0, so the walk moves
            // on.
            m.width = static_cast<std::int32_t>(width);
            m.length = i - from + 1;
            m.words = spaces;
            m.result = 1;
            return m;
        }
    }
    m.width = static_cast<std::int32_t>(width);
    m.length = m_Ctx.length - from;
    m.words = spaces + 1;
    m.result = 2;
    return m;
}

// The negated comparisons also catch NaN. When this returns false, sx and sy may still hold an
// unusable scale, so callers apply them only after true. Differences up to 0.001 from 1 count as
// unscaled.
bool CTextRender::scaled(float& sx, float& sy) const {
    sx = m_Ctx.font->m_Scale.X;
    sy = m_Ctx.font->m_Scale.Y;
    if (!(sx > 0) || !(sy > 0)) return false;  // a font without a scale draws unscaled
    return std::fabs(sx - 1.0f) > 0.001f || std::fabs(sy - 1.0f) > 0.001f;
}

// ---- the walk ----

void CTextRender::walk() {
    Context& c = m_Ctx;
    const CFont& font = *c.font;
    CFontGeometryView geo = font.Geometry();
    c.lineBoxHeight = static_cast<float>(font.m_Padding[2] + font.m_PixelHeight + font.m_Padding[3]);
    c.line = 0;
    const bool wrap = (c.flags & kTextWordWrap) != 0;
    // Lines advance by the pixel height plus the gap; the paddings belong to lineBoxHeight only,
    // so neighbouring boxes can overlap.
    const std::int32_t step = font.m_PixelHeight + font.m_LineGap;
    bool go = true;
    for (int i = 0; i < m_ActiveCount && go; ++i) go = m_Active[i]->Begin(c);

    std::int64_t y = 0;
    // Centred and bottom-aligned text needs the number of lines before the first one is placed, so
    // the text is measured once here and again while walking. It must use the same wrap setting or
    // the count would differ.
    if (go && (c.flags & (kTextVCenter | kTextBottom))) {
        std::int64_t lines = 0;
        for (std::int32_t pos = 0;;) {
            LineMeasure m = MeasureLine(pos, wrap);
            ++lines;
            pos += m.length;
            if (m.result == 2 || m.length == 0) break;
        }
        // With 3 lines, a step of 22 and a trimmed m_Baseline of 4, the total is 62. In a
        // rectangle 100 high, centred text starts at 19 and bottom-aligned text at 38.
        std::int64_t total = lines * step - ((c.flags & kTextFirstLineTrim) ? font.m_Baseline : 0);
        y = (c.flags & kTextVCenter) ? (c.rect[3] - total) / 2 : c.rect[3] - total;
        // Text taller than the rectangle starts at its top instead of above it.
        if (y < 0) y = 0;
    }

    for (std::int32_t pos = 0, line = 0; go && pos < c.length; ++line) {
        c.line = line;
        const std::int32_t ly = static_cast<std::int32_t>(y);
        for (int i = 0; i < m_ActiveCount && go; ++i) go = m_Active[i]->BeginLine(c, line, ly);
        if (!go) break;
        LineMeasure m = MeasureLine(pos, wrap);
        // A line that uses no characters would keep pos where it is and loop forever.
        if (m.length <= 0) break;
        std::int32_t extra = 0;
        // Shares the free width among the gaps, from three words on: 300 wide with 270 used and 4
        // words gives 30 / 3 = 10 per blank. The remainder of the division is dropped, and a line
        // that is too wide gets 0.
        if ((c.flags & kTextJustify) && m.words > 2) extra = std::max(0, (c.rect[2] - m.width) / (m.words - 1));
        std::int32_t x = 0;
        if (c.flags & kTextCenter) x = (c.rect[2] - m.width) / 2;
        else if (c.flags & kTextRight) x = c.rect[2] - m.width;
        // A line wider than the rectangle keeps its beginning at the left edge, also when centred
        // or right-aligned.
        if (x < 0) x = 0;
        for (int i = 0; i < m_ActiveCount && go; ++i) go = m_Active[i]->LineStart(c, line, ly, x, m.width);
        std::uint16_t previous = 0;
        for (std::int32_t k = pos; go && k < pos + m.length; ++k) {
            const wchar_t ch = m_Ctx.text[k];
            CharEvent e;
            e.index = k;
            e.y = ly;
            if (ch == L'\n') {
                // The line feed is reported as a character without moving x, so that selection,
                // character position and hit testing can refer to its index.
                e.code = 10;
                geo.FindGlyph(10, e.glyph);  // the zero glyph when the font has none
                e.x = x;
                for (int i = 0; i < m_ActiveCount && go; ++i) go = m_Active[i]->Char(c, e);
            } else if (glyphOf(ch, e.glyph)) {
                // Characters without a glyph send no event and take no glyph width. The position
                // reported lies after kerning but before the advance, so it is the left edge of
                // the character's cell.
                e.code = static_cast<std::uint16_t>(ch);
                x += geo.Kerning(e.glyph, previous);
                e.x = x;
                for (int i = 0; i < m_ActiveCount && go; ++i) go = m_Active[i]->Char(c, e);
                x += e.glyph.advance + font.m_SymbolGap;
            }
            if ((c.flags & kTextJustify) && isSpace(ch)) x += extra;
            previous = static_cast<std::uint32_t>(ch) > 0xFFFF ? 0 : static_cast<std::uint16_t>(ch);
        }
        pos += m.length;
        y += step;
        // Later lines move up by what was trimmed from the first, which matches the total used for
        // the vertical alignment above.
        if (line == 0 && (c.flags & kTextFirstLineTrim)) y -= font.m_Baseline;
    }
    // Runs even after a module stopped the walk, since modules finish pending drawing here. It
    // also reaches modules whose Begin was not called because an earlier one returned false.
    for (int i = 0; i < m_ActiveCount; ++i) m_Active[i]->End(c);
}

// ---- modules ----

bool CTextRender::WalkModuleNormalRender::Begin(Context& c) {
    m_Quads.clear();
    // A character adds at most one quad, so the list does not grow during the walk.
    m_Quads.reserve(static_cast<std::size_t>(c.length) * 1);
    const CColor& text = c.textColor ? *c.textColor : white();
    m_Normal = withFont(text, c.font->m_Color);
    // Selected text without a colour of its own falls back to the normal text colour; the font's
    // colour is multiplied in either way.
    m_Selected = withFont(c.selTextColor ? *c.selTextColor : text, c.font->m_Color);
    m_Texture = c.font->m_Texture;
    return true;
}

bool CTextRender::WalkModuleNormalRender::LineStart(Context& c, std::int32_t, std::int32_t y, std::int32_t x,
                                                    std::int32_t width) {
    if (isNone(c.lineBackColor) || !c.renderer) return true;
    // Filled at once, while the glyph quads wait for End; otherwise the background of a later line
    // could cover glyphs of the line above.
    const float left = static_cast<float>(c.rect[0] + x), top = static_cast<float>(c.rect[1] + y);
    const float right = left + static_cast<float>(width), bottom = top + c.lineBoxHeight - trimOf(c);
    c.renderer->FillQuad({left, top}, {right, top}, {right, bottom}, {left, bottom}, *c.lineBackColor);
    return true;
}

bool CTextRender::WalkModuleNormalRender::Char(Context& c, const CharEvent& e) {
    if (!m_Texture) return true;
    const CFont& f = *c.font;
    Quad q;
    // Both ends are included: equal values select one character, and selFirst greater than selLast
    // selects none.
    q.selected = e.index >= c.selFirst && e.index <= c.selLast;
    float top = static_cast<float>(c.rect[1] + e.y + e.glyph.topOffset);
    // e.y is the line's top, and a trimmed line is placed m_Baseline higher, so the glyph follows
    // it.
    if (c.Trimmed()) top += static_cast<float>(f.m_Padding[2] - f.m_Baseline);
    q.rect = CRectF{static_cast<float>(c.rect[0] + e.x - f.m_Padding[0]), top, static_cast<float>(e.glyph.width),
                    static_cast<float>(e.glyph.height)};
    q.tex = CTexRect{e.glyph.tu0, e.glyph.tv0, e.glyph.tu1, e.glyph.tv1};
    m_Quads.push_back(q);
    return true;
}

bool CTextRender::WalkModuleNormalRender::End(Context& c) {
    if (c.renderer && m_Texture) {
        // All glyphs are drawn here, after the line backgrounds and after the selection module,
        // which stands earlier in m_Active and has closed its last run by now.
        for (const Quad& q : m_Quads) c.renderer->DrawTextureRect(m_Texture, q.rect, q.tex, q.selected ? m_Selected : m_Normal);
    }
    m_Quads.clear();
    return true;
}

void CTextRender::WalkModuleSelectionRender::close(Context& c) {
    // Fills the run collected so far. The run counts as closed even if nothing could be drawn, so
    // calling this again has no effect.
    if (m_Open && c.renderer && c.selBackColor) {
        const CRectF& r = m_Run;
        c.renderer->FillQuad({r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height},
                             *c.selBackColor);
    }
    m_Open = false;
}

bool CTextRender::WalkModuleSelectionRender::Begin(Context&) {
    // The module is reused between calls, so the open state must not carry over from an earlier
    // text.
    m_Open = false;
    return true;
}

bool CTextRender::WalkModuleSelectionRender::LineStart(Context& c, std::int32_t, std::int32_t, std::int32_t,
                                                       std::int32_t) {
    // A run is one rectangle on one line; left open, it would be stretched towards characters of
    // the next line.
    close(c);
    return true;
}

bool CTextRender::WalkModuleSelectionRender::Char(Context& c, const CharEvent& e) {
    if (e.index < c.selFirst || e.index > c.selLast) {
        close(c);
        return true;
    }
    const float x = static_cast<float>(c.rect[0] + e.x);
    if (!m_Open) {
        float y = static_cast<float>(c.rect[1] + e.y);
        if (c.Trimmed()) y += static_cast<float>(c.font->m_Padding[2] - c.font->m_Baseline);
        m_Run = CRectF{x, y, static_cast<float>(e.glyph.advance), c.lineBoxHeight};
        m_Open = true;
    } else {
        // Measured from the start of the run to the right edge of this character, so kerning, gaps
        // and justified blanks in between are covered. A run from 100 with a character at 112 that
        // advances 8 becomes 20 wide.
        m_Run.width = x + static_cast<float>(e.glyph.advance) - m_Run.x;
    }
    return true;
}

bool CTextRender::WalkModuleSelectionRender::End(Context& c) {
    close(c);
    return true;
}

bool CTextRender::WalkModuleUnderlineRender::LineStart(Context& c, std::int32_t, std::int32_t y, std::int32_t x,
                                                       std::int32_t width) {
    if (!c.renderer) return true;
    const CFont& f = *c.font;
    // With m_PixelHeight 20 and m_Padding[2] 1, the line lies 25 below the top of the text line;
    // when trimmed, m_Descent takes the place of the pixel height.
    const float offset = static_cast<float>((c.Trimmed() ? f.m_Descent : f.m_PixelHeight) + f.m_Padding[2] + 4);
    const float left = static_cast<float>(c.rect[0] + x), ly = static_cast<float>(c.rect[1] + y) + offset;
    c.renderer->DrawLine({left, ly}, {left + static_cast<float>(width), ly}, c.textColor ? *c.textColor : white());
    return true;
}

bool CTextRender::WalkModuleStrikethroughRender::LineStart(Context& c, std::int32_t, std::int32_t y, std::int32_t x,
                                                           std::int32_t width) {
    if (!c.renderer) return true;
    const CFont& f = *c.font;
    // Only the paddings and m_Descent are halved; m_Baseline is added whole, and only if not
    // trimmed. Paddings of 1 and 1 with m_Descent 16 give 9, and m_Baseline 4 makes it 13.
    float offset = static_cast<float>(f.m_Padding[3] + f.m_Padding[2] + f.m_Descent) * 0.5f;
    if (!c.Trimmed()) offset += static_cast<float>(f.m_Baseline);
    const float left = static_cast<float>(c.rect[0] + x), ly = static_cast<float>(c.rect[1] + y) + offset;
    c.renderer->DrawLine({left, ly}, {left + static_cast<float>(width), ly}, c.textColor ? *c.textColor : white());
    return true;
}

bool CTextRender::WalkModuleCharPosCalculator::Char(Context& c, const CharEvent& e) {
    // Each character overwrites the result until the wanted index is reached or passed, which ends
    // the walk. If the wanted character has no glyph, the next reported one supplies the
    // rectangle, or the last one before the text ends.
    result[0] = c.rect[0] + e.x;
    result[1] = c.rect[1] + e.y;
    result[2] = e.glyph.advance;
    result[3] = c.Trimmed() ? c.font->m_Descent : c.font->m_PixelHeight;
    return e.index < wanted;
}

bool CTextRender::WalkModuleHitTester::Char(Context& c, const CharEvent& e) {
    const float x = static_cast<float>(e.x), y = static_cast<float>(e.y);
    const float advance = static_cast<float>(e.glyph.advance);
    const float h = c.lineBoxHeight - trimOf(c);
    const bool onLine = point.Y >= y && point.Y <= y + h;
    // Both edges count as inside, so a point on the border of two touching cells goes to the
    // earlier character, because the first hit ends the walk.
    if (onLine && point.X >= x && point.X <= x + advance) {
        index = e.index;
        leftHalf = point.X < x + advance / 2;
        upperHalf = y + h / 2 > point.Y;
        return false;
    }
    if (!exactOnly && onLine) {
        const float distance = std::fabs(point.X - (x + advance / 2));
        // Without an exact hit, the character on that line with the nearest centre is kept and the
        // walk goes on. A point beyond the end of the line thus gives its last reported character,
        // with leftHalf false. On a tie the earlier one stays.
        if (distance < best) {
            best = distance;
            index = e.index;
            leftHalf = point.X < x + advance / 2;
            upperHalf = y + h / 2 > point.Y;
        }
    }
    return true;
}

bool CTextRender::WalkModuleTextSizeCalculator::Begin(Context&) {
    // The module is kept between measurements, and both values are maximums, so old ones would
    // hide a smaller text.
    width = 0;
    height = 0;
    return true;
}

bool CTextRender::WalkModuleTextSizeCalculator::LineStart(Context& c, std::int32_t, std::int32_t y, std::int32_t,
                                                          std::int32_t w) {
    width = std::max(width, w);
    // The bottom edge of the lowest box, not a sum of heights: untrimmed, with a box of 22 and a
    // step of 20, two lines end at 42.
    height = std::max(height, static_cast<float>(y) + c.lineBoxHeight - trimOf(c));
    return true;
}

// ---- operations ----

bool CTextRender::RenderText(CRenderer* renderer, CRenderStateStack*, const CFont* font, const wchar_t* text,
                             const std::int32_t rect[4], std::uint32_t flags, std::int32_t length,
                             const CColor* textColor, const CColor* lineBackColor, const CColor* selTextColor,
                             const CColor* selBackColor, std::int32_t selFirst, std::int32_t selLast) {
    if (!ValidateArguments(text, flags, length)) return false;
    if (!font || !font->m_Geometry || !rect || !renderer) return false;
    m_Ctx = Context{};
    m_Ctx.font = font;
    m_Ctx.text = text;
    m_Ctx.length = length;
    m_Ctx.flags = flags;
    m_Ctx.textColor = textColor;
    m_Ctx.lineBackColor = lineBackColor;
    m_Ctx.selTextColor = selTextColor;
    m_Ctx.selBackColor = selBackColor;
    m_Ctx.selFirst = selFirst;
    m_Ctx.selLast = selLast;
    m_Ctx.renderer = renderer;
    // The layout works on this copy because scaling changes it; the context points to m_Rect, so
    // changes made below reach the walk.
    std::copy(rect, rect + 4, m_Rect);
    m_Ctx.rect = m_Rect;
    float sx = 1, sy = 1;
    const bool isScaled = scaled(sx, sy);
    // A scaled font is laid out at the origin in unscaled units, and the transform brings it to
    // size and place. With scale 2, {100, 50, 300, 40} becomes {0, 0, 150, 20}; keeping the origin
    // in m_Rect would shift the text twice.
    if (isScaled) {
        renderer->PushTransform();
        misc::CMatrix3x3 m;
        misc::CMatrix3x3::MakeScale(sx, sy).Multiply(m, misc::CMatrix3x3::Translation(static_cast<float>(rect[0]),
                                                                                     static_cast<float>(rect[1])));
        renderer->MultiplyTransform(m);
        m_Rect[0] = 0;
        m_Rect[1] = 0;
        m_Rect[2] = static_cast<std::int32_t>(static_cast<float>(rect[2]) / sx);
        m_Rect[3] = static_cast<std::int32_t>(static_cast<float>(rect[3]) / sy);
    }
    m_ActiveCount = 0;
    // The order in m_Active is the drawing order for each event: selection fills must come before
    // the glyphs. Without a visible selection colour the module is left out.
    if (!isNone(selBackColor)) m_Active[m_ActiveCount++] = &m_Selection;
    m_Active[m_ActiveCount++] = &m_Normal;
    if (flags & kTextUnderline) m_Active[m_ActiveCount++] = &m_Underline;
    if (flags & kTextStrikethrough) m_Active[m_ActiveCount++] = &m_Strike;
    walk();
    // Undoes the push above; the renderer would otherwise keep the text's scale for whatever is
    // drawn next.
    if (isScaled) renderer->PopTransform();
    m_Ctx.renderer = nullptr;
    return true;
}

bool CTextRender::GetCharRect(const CFont* font, const wchar_t* text, const std::int32_t rect[4],
                              std::uint32_t flags, std::int32_t length, std::int32_t index, std::int32_t out[4]) {
    if (!ValidateArguments(text, flags, length)) return false;
    if (!font || !font->m_Geometry || !rect || !out) return false;
    // Empty text has no character to find but still gives a place, for any index: the rectangle's
    // corner with zero size.
    if (length == 0) {
        out[0] = rect[0];
        out[1] = rect[1];
        out[2] = out[3] = 0;
        return true;
    }
    if (index < 0 || index >= length) return false;
    m_Ctx = Context{};
    m_Ctx.font = font;
    m_Ctx.text = text;
    m_Ctx.length = length;
    m_Ctx.flags = flags;
    std::copy(rect, rect + 4, m_Rect);
    m_Ctx.rect = m_Rect;
    float sx = 1, sy = 1;
    const bool isScaled = scaled(sx, sy);
    if (isScaled) {
        m_Rect[0] = m_Rect[1] = 0;
        m_Rect[2] = static_cast<std::int32_t>(static_cast<float>(rect[2]) / sx);
        m_Rect[3] = static_cast<std::int32_t>(static_cast<float>(rect[3]) / sy);
    }
    m_CharPos.wanted = index;
    // Cleared first so that a walk that reports no character can be told apart by four zeros,
    // which make the call return false.
    std::fill(m_CharPos.result, m_CharPos.result + 4, 0);
    m_Active[0] = &m_CharPos;
    m_ActiveCount = 1;
    walk();
    const std::int32_t* r = m_CharPos.result;
    if (r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0) return false;
    if (isScaled) {
        // Converts back from layout units: with scale 2 and a rectangle at 100, 50, {30, 10, 8,
        // 20} becomes {160, 70, 16, 40}. Fractions are cut off.
        out[0] = static_cast<std::int32_t>(static_cast<float>(r[0]) * sx + static_cast<float>(rect[0]));
        out[1] = static_cast<std::int32_t>(static_cast<float>(r[1]) * sy + static_cast<float>(rect[1]));
        out[2] = static_cast<std::int32_t>(static_cast<float>(r[2]) * sx);
        out[3] = static_cast<std::int32_t>(static_cast<float>(r[3]) * sy);
    } else {
        std::copy(r, r + 4, out);
    }
    return true;
}

bool CTextRender::MeasureText(const CFont* font, const wchar_t* text, const std::int32_t rect[4],
                              std::uint32_t flags, std::int32_t length, std::int32_t& width, std::int32_t& height) {
    // Set before validation so that alignment flags are dropped there and cannot make it fail.
    // With alignment and word wrap gone, the rectangle's size does not influence the result, but
    // the pointer must not be null.
    flags |= kTextMeasure;
    if (!ValidateArguments(text, flags, length)) return false;
    if (!font || !font->m_Geometry || !rect) return false;
    m_Ctx = Context{};
    m_Ctx.font = font;
    m_Ctx.text = text;
    m_Ctx.length = length;
    m_Ctx.flags = flags;
    std::copy(rect, rect + 4, m_Rect);
    m_Ctx.rect = m_Rect;
    float sx = 1, sy = 1;
    const bool isScaled = scaled(sx, sy);
    if (isScaled) {
        m_Rect[0] = m_Rect[1] = 0;
        m_Rect[2] = static_cast<std::int32_t>(static_cast<float>(rect[2]) / sx);
        m_Rect[3] = static_cast<std::int32_t>(static_cast<float>(rect[3]) / sy);
    }
    m_Active[0] = &m_Size;
    m_ActiveCount = 1;
    walk();
    // sx and sy are used only if isScaled, as a font without a valid scale leaves unusable values
    // in them. Empty text gives 0 by 0 and still returns true.
    width = static_cast<std::int32_t>(static_cast<float>(m_Size.width) * (isScaled ? sx : 1.0f));
    height = static_cast<std::int32_t>(m_Size.height * (isScaled ? sy : 1.0f));
    return true;
}

bool CTextRender::HitTest(const CFont* font, const wchar_t* text, const std::int32_t rect[4], std::uint32_t flags,
                          std::int32_t length, bool exactOnly, const CPoint2f& point, std::int32_t& index,
                          bool& leftHalf, bool& upperHalf) {
    if (!ValidateArguments(text, flags, length)) return false;
    // Set only once the arguments are valid; a failed validation leaves the caller's index as it
    // was.
    index = -1;
    if (!font || !font->m_Geometry || !rect) return false;
    m_Ctx = Context{};
    m_Ctx.font = font;
    m_Ctx.text = text;
    m_Ctx.length = length;
    m_Ctx.flags = flags;
    std::copy(rect, rect + 4, m_Rect);
    m_Ctx.rect = m_Rect;
    // A fresh module drops the index and best distance of the previous test, which would otherwise
    // compete with this one.
    m_HitTest = WalkModuleHitTester{};
    m_HitTest.point = point;
    m_HitTest.exactOnly = exactOnly;
    float sx = 1, sy = 1;
    if (scaled(sx, sy)) {
        m_Rect[0] = m_Rect[1] = 0;
        m_Rect[2] = static_cast<std::int32_t>(static_cast<float>(rect[2]) / sx);
        m_Rect[3] = static_cast<std::int32_t>(static_cast<float>(rect[3]) / sy);
        m_HitTest.point = CPoint2f((point.X - static_cast<float>(rect[0])) / sx,
                                   (point.Y - static_cast<float>(rect[1])) / sy);
    }
    m_Active[0] = &m_HitTest;
    m_ActiveCount = 1;
    walk();
    // Returning true means that the text was walked, not that a character was found; callers have
    // to look at the index.
    index = m_HitTest.index;
    leftHalf = m_HitTest.leftHalf;
    upperHalf = m_HitTest.upperHalf;
    return true;
}

}  // namespace mwk::graphics
