/*
 * Converts text between the ANSI code page, UTF-8 and UTF-16 through two helpers that call the
 * platform twice, first to measure and then to fill a string of that size. The public functions
 * only choose the code page, and UTF-8 to ANSI goes through wide text. The UTF-32 decoder stands
 * apart: it works byte by byte into a buffer the caller owns.
 */
#include "engine/core/textconv.h"

#include "win32/text.h"

#include <cstring>
#include <cwchar>
#include <vector>

namespace mwk::core {

namespace {

// Conversions run through the platform calls with the whole text (no fixed buffer limit:
// cutting a path would point it elsewhere). A failed conversion gives an empty result.
std::wstring toWide(unsigned codePage, const std::string& text) {
    // The platform call rejects a zero length, so empty text is answered here.
    if (text.empty()) return {};
    int n = MultiByteToWideChar(codePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    if (MultiByteToWideChar(codePage, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n) != n) return {};
    // The result is the text up to its terminator, as with a zero-terminated source.
    out.resize(std::wcslen(out.c_str()));
    return out;
}

std::string fromWide(unsigned codePage, const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr,
                            nullptr) != n)
        return {};
    out.resize(std::strlen(out.c_str()));
    return out;
}

}  // namespace

std::wstring AnsiToWide(const std::string& text) { return toWide(CP_ACP, text); }
std::wstring Utf8ToWide(const std::string& text) { return toWide(CP_UTF8, text); }
std::string WideToAnsi(const std::wstring& text) { return fromWide(CP_ACP, text); }
std::string WideToUtf8(const std::wstring& text) { return fromWide(CP_UTF8, text); }
// A failure in the first step gives empty wide text, which the second step passes on as an empty
// result.
std::string Utf8ToAnsi(const std::string& text) { return WideToAnsi(Utf8ToWide(text)); }

void AssignAnsiToWide(std::wstring& target, const std::string& source) {
    std::wstring converted = AnsiToWide(source);
    if (&converted != &target) target = std::move(converted);
}

std::string WideToUtf8String(const std::wstring& text) { return WideToUtf8(text); }

void Utf8ToUtf32(const char* text, std::uint32_t* out) {
    if (!out) return;
    if (!text) {
        *out = 0;
        return;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0, o = 0;
    while (s[i]) {
        unsigned b = s[i];
        // The high bits of the lead byte give the length: 0xE2 & 0xF0 is 0xE0, so three bytes. A
        // stray 0x82 matches no pattern and counts as one.
        int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        bool cut = false;
        for (int k = 1; k < len; ++k)
            if (s[i + static_cast<std::size_t>(k)] == 0) {
                cut = true;
                break;
            }
        // Only one byte is consumed here, so E2 82 before the terminator comes out as 0xE2, 0x82,
        // 0.
        if (len == 1 || cut) {
            out[o++] = b;
            ++i;
            continue;
        }
        std::uint32_t cp;
        unsigned c1 = s[i + 1] & 0x3Fu;
        if (len == 2) {
            cp = (b & 0x1Fu) << 6 | c1;
        } else if (len == 3) {
            // For E2 82 AC this joins 0x2000, 0x80 and 0x2C into 0x20AC.
            cp = (b & 0x0Fu) << 12 | c1 << 6 | (s[i + 2] & 0x3Fu);
        } else {
            cp = (b & 0x07u) << 18 | c1 << 12 | (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu);
        }
        out[o++] = cp;
        i += static_cast<std::size_t>(len);
    }
    out[o] = 0;
}

}  // namespace mwk::core
