// Small helpers the tournament and roulette windows share. Main thread only.
#pragma once

#include "engine/gui/widget.h"

#include <string>
#include <string_view>

namespace mwk::gui {
class CImageWidget;
}  // namespace mwk::gui

namespace game {

// The child name of a numbered row: prefix followed by the index.
std::string Indexed(const char* prefix, int index);
// The text with its first "%d" replaced by the number (the text is data: never a format).
std::wstring ReplaceFirstNumber(std::wstring text, int value);
// The external string of the id, empty when it or the strings table is missing.
std::wstring ExternalString(int id);
// Whether the image widget shows that image id (an empty id: no picture).
bool ShowsImage(const mwk::gui::CImageWidget& image, const mwk::gui::CFixedString88& id);
// The image widget gets the id unless it already shows it.
void SetImageOnce(mwk::gui::CImageWidget* image, const mwk::gui::CFixedString88& id);
// The named image below the widget shows nothing. Reads nothing of the picture it showed, so a
// widget destroyed after the pictures were released (at shutdown) can still call it.
void ClearImage(mwk::gui::CBaseWidget* widget, std::string_view name);

}  // namespace game
