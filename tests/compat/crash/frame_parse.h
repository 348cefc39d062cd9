// Small readers of the dump text for the tests.
#pragma once

#include <cctype>
#include <string>
#include <vector>

namespace crash_test {

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Upper-case hexadecimal digits at `pos`: how many (within [minDigits, maxDigits]), else 0.
inline std::size_t hexRun(const std::string& s, std::size_t pos, std::size_t minDigits, std::size_t maxDigits) {
    std::size_t n = 0;
    while (pos + n < s.size() && (std::isdigit(static_cast<unsigned char>(s[pos + n])) || (s[pos + n] >= 'A' && s[pos + n] <= 'F')))
        ++n;
    return n >= minDigits && n <= maxDigits ? n : 0;
}

// "<16 hex digits> (<module>): (filename not available): <function>"
inline bool parseFrame(const std::string& line, std::string& module, std::string& function) {
    if (hexRun(line, 0, 16, 16) != 16 || line.compare(16, 2, " (") != 0) return false;
    static const std::string middle = "): (filename not available): ";
    std::size_t mid = line.find(middle, 18);
    if (mid == std::string::npos) return false;
    module = line.substr(18, mid - 18);
    function = line.substr(mid + middle.size());
    return !module.empty() && !function.empty();
}

// "<start> at address <8 to 16 hex digits> in thread <hex>\r\n\r\n" at the beginning of `text`;
// returns the length of the header, 0 when it does not match.
inline std::size_t matchHeader(const std::string& text, const std::string& start) {
    if (text.compare(0, start.size(), start) != 0) return 0;
    std::size_t pos = start.size();
    static const std::string at = " at address ";
    if (text.compare(pos, at.size(), at) != 0) return 0;
    pos += at.size();
    std::size_t n = hexRun(text, pos, 8, 16);
    if (!n) return 0;
    pos += n;
    static const std::string thread = " in thread ";
    if (text.compare(pos, thread.size(), thread) != 0) return 0;
    pos += thread.size();
    n = hexRun(text, pos, 1, 8);
    if (!n) return 0;
    pos += n;
    if (text.compare(pos, 4, "\r\n\r\n") != 0) return 0;
    return pos + 4;
}

}  // namespace crash_test
