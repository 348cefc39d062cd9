// Number texts as the updater's peer reads them.
#pragma once

#include <string>

namespace updrift {

// A double in a text stream's default form (six significant digits, "%g" rules) with the
// exponent written with its sign and at least three digits: 1048576 -> "1.04858e+006".
std::string FormatStreamDouble(double value);

}  // namespace updrift
