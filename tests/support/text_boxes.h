// Where a laid-out widget and a label's text lie, in design units: the text is the label's
// content size placed inside the label's box by its justification, as the label draws it. What
// a player reads is judged on these boxes: a text is cut when it does not fit its label, and
// hidden where another part of the window lies over it.
#pragma once

#include "screen_reading.h"

#include "engine/gui/basewidget.h"
#include "engine/graphics/font.h"
#include "engine/gui/labelwidget.h"

#include <algorithm>
#include <cstdint>

namespace text_boxes {

// A box in design units, read as every check reads one (screen_reading.h).
using Rect = screen_reading::Box;
using screen_reading::BoxOf;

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

// Drawn: neither it nor a widget it lies in hidden or on its way out.
inline bool Shown(const mwk::gui::CBaseWidget* w) { return screen_reading::Drawn(w); }

}  // namespace text_boxes
