#include "updrift/NumberFormat.h"

#include <charconv>
#include <cmath>

namespace updrift {

std::string FormatStreamDouble(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // to_chars with general format and precision 6 follows the "%g" rules (trailing zeros
    // dropped); only the exponent's width differs from what the peer expects.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    std::string text(buf, res.ptr);
    std::size_t e = text.find('e');
    if (e == std::string::npos) return text;

    std::string mantissa = text.substr(0, e);
    char sign = text[e + 1];
    std::string digits = text.substr(e + 2);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    return mantissa + "e" + sign + digits;
}

}  // namespace updrift
