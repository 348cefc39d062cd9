/*
 * Measures and draws one text and finds the scale and size at which it suits the widget's box.
 * Relayout is the centre: from the inner area and the scaling mode it has MeasureText try scales,
 * then either fits the widget to its content or calls SetScale, which puts the scale into the
 * transform. As the transform carries the scale, measuring and drawing use a text area divided by
 * it. Load gathers text, font, alignment, base keys and scales first and lays out once at the end.
 * The font is a plain pointer that the label never deletes.
 */
#include "engine/gui/labelwidget.h"

#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "engine/graphics/renderer.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/textrender.h"
#include "engine/graphics/texture.h"
#include "engine/gui/widgetkeys.h"
#include "engine/res/fonts.h"
#include "engine/res/strings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mwk::gui {

namespace {

using Key = core::CSettingsGroup::Key;

// One lookup shared by all labels, created on first use. While it is empty, FindFont goes to the
// fonts factory.
CLabelWidget::FontLookup& FontSource() {
    static CLabelWidget::FontLookup lookup;
    return lookup;
}

graphics::CFont* FindFont(const CFixedString88& id) {
    // An installed lookup replaces the factory entirely: it also receives empty ids, and its null
    // result is final.
    if (FontSource()) return FontSource()(id);
    res::CFontsFactory* fonts = res::CFontsFactory::GetInstance();
    return fonts && !id.IsEmpty() ? fonts->GetFont(id) : nullptr;
}

// Measurements happen outside drawing too (loading, new texts): one text renderer for them.
graphics::CTextRender& Measurer() {
    static graphics::CTextRender render;
    return render;
}

std::wstring Expand(const std::wstring& text) {
    res::CStringsFactory* strings = res::CStringsFactory::GetInstance();
    return strings ? strings->ExpandStringRefs(text) : text;
}

// Null means the key is missing, which callers use to keep the current setting; a key with an
// empty value gives a pointer to an empty string.
const std::string* FindValue(const core::CSettingsGroup& g, const char* key) {
    const core::CSettingsGroup::CKeyValue* kv = g.FindKeyValue(Key(key));
    return kv ? &kv->GetValue() : nullptr;
}

}  // namespace

void CLabelWidget::SetFontLookup(FontLookup lookup) { FontSource() = std::move(lookup); }

graphics::CFont* CLabelWidget::LookupFont(const CFixedString88& id) { return FindFont(id); }

CLabelWidget::CLabelWidget() { SetText(std::wstring()); }

CLabelWidget::CLabelWidget(graphics::CFont* font, const std::wstring& text, std::string_view name, std::int32_t layer,
                           std::uint32_t inputMask)
    : CWidget(name, layer, inputMask), m_Font(font) {
    SetText(text);
}

// Keeps m_HasSpace in step with the text, since IsMultiLineLayout depends on it in adaptive mode.
// Only the plain space character counts, not a tab or line break. It does not lay out, so Load can
// use it before the size is known.
void CLabelWidget::StoreText(std::wstring text) {
    m_Text = std::move(text);
    m_HasSpace = m_Text.find(L' ') != std::wstring::npos;
}

// SetFont and SetMultiLine do not lay out by themselves; after them, a call to this method or to
// Relayout brings scale and size up to date.
void CLabelWidget::SetText(const std::wstring& text) {
    StoreText(Expand(text));
    Relayout();
}

void CLabelWidget::SetJustification(int horizontal, int vertical) {
    // Starts from no flags, so both axes are always set together: (0, 1) gives 0x40 | 0x400 =
    // 0x440.
    m_Align = 0;
    if (horizontal == -1) m_Align |= ALIGN_LEFT;
    if (horizontal == 0) m_Align |= ALIGN_HCENTER;
    if (horizontal == 1) m_Align |= ALIGN_RIGHT;
    if (vertical == -1) m_Align |= ALIGN_TOP;
    if (vertical == 0) m_Align |= ALIGN_VCENTER;
    if (vertical == 1) m_Align |= ALIGN_BOTTOM;
    Relayout();
}

void CLabelWidget::SetScale(float scale) {
    // The lower bound also keeps m_Scale above zero, which the division by it on the next call
    // needs. An infinite scale from Relayout ends up as 100.
    scale = std::clamp(scale, 0.1f, 100.0f);
    misc::CMatrix3x3 t = m_Transform;
    // The transform already contains m_Scale, so the old factor is divided out before the new one
    // goes in: from 2 to 3 the net factor is 0.5 * 3 = 1.5. This holds only while m_Scale matches
    // the transform, hence its update right after.
    t.MultiplyBy(misc::CMatrix3x3::MakeScale(1.0f / m_Scale, 1.0f / m_Scale));
    t.MultiplyBy(misc::CMatrix3x3::MakeScale(scale, scale));
    SetTransform(t);
    m_Scale = scale;
}

void CLabelWidget::GetTextRectAt(float scale, std::int32_t rect[4]) const {
    const CWidgetSize& s = GetActualSize();
    const CInsets& in = GetInsets();
    auto trunc = [](float v) {
        if (!std::isfinite(v)) return 0;
        // Converting a float outside the integer's range is undefined, so the value is clamped
        // first. The upper bound is the largest float below 2^31.
        return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0f, 2147483520.0f));
    };
    rect[0] = trunc(in.left);
    rect[1] = trunc(in.top);
    // Entries 2 and 3 are a width and a height, not a right and bottom edge. A width of 200 at
    // scale 2 with side insets of 10 gives 200 / 2 - 10 - 10 = 80.
    rect[2] = trunc(s.width / scale - in.left - in.right);
    rect[3] = trunc(s.height / scale - in.top - in.bottom);
}

CWidgetSize CLabelWidget::MeasureText(float scale) const {
    if (!m_Font) return CWidgetSize();
    std::int32_t rect[4];
    GetTextRectAt(scale, rect);
    if (IsMultiLineLayout()) {
        std::int32_t ch[4] = {rect[0], rect[1], 0, 0};
        const std::int32_t last = m_Text.empty() ? 0 : static_cast<std::int32_t>(m_Text.size()) - 1;
        // A wrapped text is measured by the rectangle of its last character; for five characters
        // that is index 4. The flag 8 is the one Render adds for a multi-line layout, so both must
        // stay alike for the measurement to match the drawing. If the call fails, the height falls
        // back to the top of the text area.
        if (!Measurer().GetCharRect(m_Font, m_Text.c_str(), rect, m_Align | 8, 0, last, ch)) {
            ch[1] = rect[1];
            ch[3] = 0;
        }
        // The width is that of the whole text area, however short the lines are; the height is the
        // bottom edge of the last character.
        return CWidgetSize{static_cast<float>(rect[2]), static_cast<float>(ch[1] + ch[3])};
    }
    std::int32_t w = 0, h = 0;
    if (!Measurer().MeasureText(m_Font, m_Text.c_str(), rect, m_Align, 0, w, h)) return CWidgetSize();
    return CWidgetSize{static_cast<float>(w), static_cast<float>(h)};
}

void CLabelWidget::GetContentSize(CWidgetSize& out) const {
    const CWidgetSize t = MeasureText(m_Scale);
    const CInsets& in = GetInsets();
    // The text is scaled, the insets are not: a 50x10 text at scale 2 with insets of 5 on each
    // side needs 110x30.
    out = CWidgetSize{m_Scale * t.width + in.left + in.right, m_Scale * t.height + in.top + in.bottom};
}

void CLabelWidget::SetSizeEx(float width, float height, bool includeAbsolute) {
    CWidget::SetSizeEx(width, height, includeAbsolute);
    // Read back after the base call, so the size the base settled on is recorded. Sizes set while
    // Relayout runs are the label's own growth and must not replace the given box.
    if (!m_Fitting) m_GivenSize = GetSize();
}

void CLabelWidget::Relayout() {
    // Restores the flag on every return path. It puts back the earlier value instead of false, so
    // a nested Relayout does not end the outer one's fitting.
    struct Fitting {
        bool& flag;
        bool was;
        ~Fitting() { flag = was; }
    } fitting{m_Fitting, m_Fitting};
    m_Fitting = true;
    const CWidgetSize& s = GetActualSize();
    const CInsets& in = GetInsets();
    const float iw = s.width - in.left - in.right;
    const float ih = s.height - in.top - in.bottom;
    // With no inner area the ratios below would be zero or negative. Automatic scaling is switched
    // off here and stays off until LoadScaling sets a mode again.
    if (iw <= 0 || ih <= 0) {
        m_AutoScale = SCALE_NONE;
        FitToContent(false);
        return;
    }
    if (m_AutoScale == SCALE_NONE) {
        FitToContent(false);
        SetScale(m_Scale);
        return;
    }
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const CWidgetSize t = MeasureText(m_ReferenceScale);
    // The scale at which the measured text would just fill that axis. An axis with no extent gives
    // infinity, so it does not limit the minimum; if both are infinite, d is too.
    const float a = t.width > 0 ? iw / t.width : kInf;
    const float b = t.height > 0 ? ih / t.height : kInf;
    // With an inner area of 200x40 and a text of 100x10, a = 2 and b = 4, so d = 4. With 50x40, a
    // = 0.5 and b = 4, so d = 0.5.
    float d = (a >= 1 && b >= 1) ? std::max(a, b) : std::min(a, b);
    // Wrapping changes with the scale, so the single estimate d is refined by trying scales
    // between d and 1. A d of almost 1 leaves no range to walk, and an infinite one gives no
    // usable step.
    if (m_Advanced && IsMultiLineLayout() && std::fabs(1 - d) >= 0.00001f && std::isfinite(d)) {
        const float step = std::fabs((1 - d) / 100);
        const float area = iw * ih;
        CWidgetSize m = MeasureText(d);
        float best = d;
        float bestWaste = area - (m.width * d) * (m.height * d);
        // Above 1, an overflow at d counts as waste of the same amount, which a scale that fits
        // can beat. Where the starting value is negative, no candidate can beat it and d stays.
        if (d > 1) bestWaste = -bestWaste;
        const float end = d >= 1 ? d : 1.0f;
        // Counted, so that rounding can never make the walk endless.
        float x = std::min(d, 1.0f) + step;
        for (int i = 0; i < 200 && x < end; ++i, x += step) {
            m = MeasureText(x);
            const float waste = area - (m.width * x) * (m.height * x);
            // The text now covers more than the inner area, so larger scales are not tried.
            if (waste < 0) break;
            if (waste < bestWaste) {
                best = x;
                bestWaste = waste;
            }
        }
        d = best;
    }
    float scale = d;
    // The reference scale is a ceiling for minor and a floor for major. With a reference of 1, d =
    // 0.5 gives 0.5 for minor and 1 for major; d = 2.5 gives 1 and 2.5. Full takes d as it is.
    if (m_AutoScale == SCALE_MINOR) scale = std::min(d, m_ReferenceScale);
    if (m_AutoScale == SCALE_MAJOR) scale = std::max(d, m_ReferenceScale);
    SetScale(scale);
}

// ---- Loading ----

void CLabelWidget::ReadFixedScale(const core::CSettingsGroup& group) {
    const std::string* v = FindValue(group, "label_font_scale");
    if (!v || v->empty()) return;
    float scale = 0;
    // Values up to 0.001 are ignored. SetScale still clamps the rest, so 0.05 is accepted but
    // becomes 0.1.
    if (ReadFloatKey(group, "label_font_scale", scale) && scale > 0.001f) {
        m_AutoScale = SCALE_NONE;
        SetScale(scale);
    }
}

void CLabelWidget::LoadScaling(const core::CSettingsGroup& group) {
    struct Mode {
        const char* word;
        EAutoScale mode;
        bool advanced;
    };
    static const Mode kModes[] = {{"full", SCALE_FULL, false},          {"major", SCALE_MAJOR, false},
                                  {"minor", SCALE_MINOR, false},        {"advanced-full", SCALE_FULL, true},
                                  {"advanced-major", SCALE_MAJOR, true}, {"advanced-minor", SCALE_MINOR, true}};
    const std::string* word = FindValue(group, "auto_scale");
    // Mode and advanced flag start afresh on each call, so the element, read last by Load, decides
    // them. The adaptive flag and the reference scale keep their values when their keys are
    // missing.
    m_AutoScale = SCALE_NONE;
    m_Advanced = false;
    for (const Mode& m : kModes) {
        if (word && *word == m.word) {
            m_AutoScale = m.mode;
            m_Advanced = m.advanced;
        }
    }
    if (const std::string* v = FindValue(group, "adaptive_multi_string_flag")) m_Adaptive = *v == "true";
    float reference = m_ReferenceScale;
    if (ReadFloatKey(group, "label_font_reference_scale", reference)) {
        // GetTextRectAt divides by this scale when Relayout measures, so zero must never be
        // stored.
        if (reference > 0) {
            m_ReferenceScale = reference;
        } else {
            core::CLog::Instance()->LogMessage("gui", 3, "label_font_reference_scale %f refused: must be above 0; kept %f",
                                               reference, m_ReferenceScale);
        }
    }
}

void CLabelWidget::Load(const core::CSettingsGroupPtr& element, const core::CSettingsGroupPtr& templates) {
    if (!element) return;
    const core::CSettingsGroup& e = *element;
    // An empty group stands in when there are no templates, so the reads below need no null checks
    // for that case.
    core::CSettingsGroupPtr tpl = core::CSettingsGroup::Empty();
    if (templates) tpl = templates->GetChildWithValue(Key("label_template"), Key("id"), e.GetValue(Key("label_template")));

    const std::string& font = tpl->GetValue(Key("font"));
    m_Font = FindFont(core::ToFixedString(core::CStringRef(font.data(), static_cast<std::uint32_t>(font.size()))));
    if (const std::string* v = FindValue(*tpl, "label_underline")) m_Underline = *v == "true";
    if (const std::string* v = FindValue(e, "text")) StoreText(Expand(core::AnsiToWide(*v)));
    if (const std::string* v = FindValue(e, "multi_string_flag")) m_MultiLine = *v == "true";

    const std::string* just = FindValue(e, "justification");
    const std::string j = just ? *just : std::string();
    m_Align = 0;
    // The words are searched anywhere in the value, and "center" serves each axis that has no word
    // of its own. "left center" gives ALIGN_LEFT | ALIGN_VCENTER, "center" alone centres both
    // axes, and "top" alone sets no horizontal flag.
    if (j.find("left") != std::string::npos) {
        m_Align |= ALIGN_LEFT;
    } else if (j.find("right") != std::string::npos) {
        m_Align |= ALIGN_RIGHT;
    } else if (j.find("center") != std::string::npos) {
        m_Align |= ALIGN_HCENTER;
    }
    if (j.find("top") != std::string::npos) {
        m_Align |= ALIGN_TOP;
    } else if (j.find("bottom") != std::string::npos) {
        m_Align |= ALIGN_BOTTOM;
    } else if (j.find("center") != std::string::npos) {
        m_Align |= ALIGN_VCENTER;
    }

    CWidget::Load(element, templates);
    // The template is read before the element, so a usable scale in the element wins.
    ReadFixedScale(*tpl);
    ReadFixedScale(e);
    LoadScaling(*tpl);
    LoadScaling(e);
    Relayout();
}

// ---- Drawing and assets ----

void CLabelWidget::Render(graphics::CRenderer& renderer) {
    if (m_Font) {
        std::int32_t rect[4];
        // The area is in unscaled local units because the widget's transform applies m_Scale when
        // drawing.
        GetTextRectAt(m_Scale, rect);
        std::uint32_t flags = m_Align;
        if (m_Underline) flags |= 0x1000;
        if (IsMultiLineLayout()) flags |= 8;
        const misc::CColor white(255, 255, 255, 255);
        renderer.DrawText(m_Font, m_Text, rect, flags, 0, &white, &m_BackColor, nullptr, nullptr, -1, -1);
        if (m_FrameVisible) {
            // DrawLine takes end points, so width and height are added to the origin. The frame
            // follows the text area inside the insets, not the widget's edge.
            const float x0 = static_cast<float>(rect[0]), y0 = static_cast<float>(rect[1]);
            const float x1 = x0 + static_cast<float>(rect[2]), y1 = y0 + static_cast<float>(rect[3]);
            renderer.DrawLine(misc::CPoint2f(x0, y0), misc::CPoint2f(x1, y0), m_Color);
            renderer.DrawLine(misc::CPoint2f(x1, y0), misc::CPoint2f(x1, y1), m_Color);
            renderer.DrawLine(misc::CPoint2f(x1, y1), misc::CPoint2f(x0, y1), m_Color);
            renderer.DrawLine(misc::CPoint2f(x0, y1), misc::CPoint2f(x0, y0), m_Color);
        }
    }
    CWidget::Render(renderer);
}

res::ResultCode CLabelWidget::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    const CFixedString88 empty;
    if (m_Font) {
        // The font's own id is listed before whatever the font depends on. A font without an id
        // adds only its dependencies.
        if (!m_Font->m_Id.IsEmpty()) ids.push_back(m_Font->m_Id);
        if (m_Font->GetAssetDependencies(ids, empty) != res::kResultOk) return res::kResultFail;
    }
    return CWidget::GetAssetDependencies(ids, empty);
}

bool CLabelWidget::PrefetchResources() {
    // Only the font's texture is prepared; a label without a font, texture or surface also reports
    // success.
    if (m_Font && m_Font->m_Texture) {
        if (graphics::CSurface* s = m_Font->m_Texture->GetSurface()) s->GetTexture();
    }
    return true;
}

}  // namespace mwk::gui
