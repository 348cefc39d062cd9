// Where a laid-out widget and a label's text lie, in design units: the text is the label's
// content size placed inside the label's box by its justification, as the label draws it. What
// a player reads is judged on these boxes: a text is cut when it does not fit its label, and
// hidden where another part of the window lies over it.
#pragma once

#include "engine/gui/basewidget.h"
#include "engine/graphics/font.h"
#include "engine/gui/labelwidget.h"

#include <algorithm>

#include <ostream>

namespace text_boxes {

struct Rect {
    float left = 0, top = 0, right = 0, bottom = 0;
    // Boxes that only touch do not overlap; a rounding of half a unit is no overlap either.
    bool Overlaps(const Rect& o) const {
        constexpr float kSlack = 0.5f;
        return left < o.right - kSlack && o.left < right - kSlack && top < o.bottom - kSlack && o.top < bottom - kSlack;
    }
    bool Within(const Rect& o) const {
        constexpr float kSlack = 0.5f;
        return left >= o.left - kSlack && top >= o.top - kSlack && right <= o.right + kSlack &&
               bottom <= o.bottom + kSlack;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "(" << r.left << "," << r.top << " - " << r.right << "," << r.bottom << ")";
}

inline Rect BoxOf(const mwk::gui::CBaseWidget* w) {
    mwk::misc::CPoint2f at;
    w->GetAbsolutePos(at, true);
    const mwk::gui::CWidgetSize& size = w->GetActualSize();
    return {at.X, at.Y, at.X + size.width, at.Y + size.height};
}

// The box the label's text takes, as the engine measures and places it (empty text: an empty
// box at the label's place). A centred line is measured from the top of its font's tallest
// glyph to the foot of its descent: the band its glyphs stand in.
inline Rect TextBoxOf(const mwk::gui::CLabelWidget* label) {
    using L = mwk::gui::CLabelWidget;
    const Rect box = BoxOf(label);
    mwk::gui::CWidgetSize content;
    label->GetContentSize(content);
    const std::uint32_t align = label->GetAlignment();
    float x = box.left, y = box.top;
    if (align & L::ALIGN_RIGHT)
        x = box.right - content.width;
    else if (align & L::ALIGN_HCENTER)
        x = (box.left + box.right - content.width) / 2;
    if (align & L::ALIGN_BOTTOM)
        y = box.bottom - content.height;
    else if (align & L::ALIGN_VCENTER)
        y = (box.top + box.bottom - content.height) / 2;
    return {x, y, x + content.width, y + content.height};
}

inline bool Shown(const mwk::gui::CBaseWidget* w) {
    for (; w; w = w->GetParent())
        if (w->GetFlags() & mwk::gui::WF_HIDDEN) return false;
    return true;
}

}  // namespace text_boxes
