// Decimal numbers in the game's data texts (the live features' files, the tournament
// descriptions): leading blanks, an optional sign, then the leading digits; a text without
// digits reads as 0 (and so does null). Values past the range of int are held at its ends.
#pragma once

namespace game {

int ReadDecimal(const char* text);

}  // namespace game
