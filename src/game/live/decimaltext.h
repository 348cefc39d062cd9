// Decimal numbers in the live features' data texts: leading blanks, an optional sign, then
// the leading digits; a text without digits reads as 0 (and so does null). Values past the
// range of int are held at its ends.
#pragma once

namespace game {

int ReadDecimal(const char* text);

}  // namespace game
