/*
 * Converts text between UTF-8 and wide strings, and treats ANSI text as UTF-8. The public
 * functions come down to two helpers: toWide decodes and toNarrow encodes, and both log a failed
 * check and leave an empty output on null or oversized input. Conversions between two narrow
 * encodings go through a wide string, which also replaces malformed bytes. Each wide unit holds
 * one whole code point, so surrogate pairs are neither built nor joined.
 */
#include "kosu/unicode.h"

#include <cstring>
#include <cwchar>

#include "kosu/diag/logger.h"

namespace kosu::unicode {

namespace {

// Room of the converters' result including its terminator.
constexpr std::size_t kBufferUnits = 65535;

// Decodes UTF-8 into code points; invalid sequences become U+FFFD, as the system's
// code-page conversion does without a default character. Returns the unit count
// including the terminator, or 0 when the result does not fit.
int decodeUtf8(const char* in, std::wstring& out) {
    out.clear();
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    std::size_t n = std::strlen(in);
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        // The defaults, one byte and U+FFFD, stand for bytes that cannot start a sequence: stray
        // continuation bytes, 0xC0, 0xC1 and everything from 0xF5 up.
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
        }
        if (len > 1) {
            // A sequence cut off by the end of the input fails here, before the loop could read
            // past it.
            bool ok = i + len <= n;
            // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three,
            // 0x07 for four. For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
            char32_t v = c & (0xFF >> (len + 1));
            for (std::size_t k = 1; ok && k < len; ++k) {
                if ((s[i + k] & 0xC0) != 0x80) ok = false;
                v = (v << 6) | (s[i + k] & 0x3F);
            }
            if (ok) {
                // Reject overlong forms, surrogates and values past the Unicode range.
                if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
                    (v >= 0xD800 && v <= 0xDFFF))
                    ok = false;
            }
            if (ok) {
                cp = v;
            } else {
                // Skip the lead byte and any continuation bytes that belong to it.
                std::size_t k = 1;
                while (k < len && i + k < n && (s[i + k] & 0xC0) == 0x80) ++k;
                // Only the bytes of the broken sequence are used up, so E2 82 41 gives one U+FFFD
                // and then "A".
                len = k;
            }
        }
        // One unit stays free for the terminator, so the 65,535th character makes the conversion
        // fail.
        if (out.size() + 1 >= kBufferUnits) return 0;
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
    }
    return static_cast<int>(out.size() + 1);
}

int encodeUtf8(const wchar_t* in, std::string& out) {
    out.clear();
    for (const wchar_t* p = in; *p; ++p) {
        char32_t cp = static_cast<char32_t>(*p);
        // Surrogates and values past the Unicode range have no UTF-8 form. Even a matching
        // surrogate pair becomes two U+FFFD.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
        char buf[4];
        std::size_t len;
        if (cp < 0x80) {
            buf[0] = static_cast<char>(cp);
            len = 1;
        } else if (cp < 0x800) {
            buf[0] = static_cast<char>(0xC0 | (cp >> 6));
            buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 2;
        } else if (cp < 0x10000) {
            // 0x20AC splits into 0x2, 0x02 and 0x2C and is written as E2 82 AC.
            buf[0] = static_cast<char>(0xE0 | (cp >> 12));
            buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 3;
        } else {
            buf[0] = static_cast<char>(0xF0 | (cp >> 18));
            buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 4;
        }
        // The limit counts bytes, not characters, and is tested before appending, so no sequence
        // is written in part.
        if (out.size() + len + 1 > kBufferUnits) return 0;
        out.append(buf, len);
    }
    return static_cast<int>(out.size() + 1);
}

void toWide(const char* input, std::wstring& output, const char* function) {
    std::wstring buffer;
    // Empty input returns 1 for the terminator and passes the check; only null or oversized input
    // gives 0.
    int res = input ? decodeUtf8(input, buffer) : 0;
    KOSU_CHECK_CMP(res, >, 0, function, "MultiByteToWideChar return must be greater than 0");
    // The decoder may have stored text before it gave up, and that part must not reach the caller.
    if (res < 1) buffer.clear();
    output.assign(buffer.c_str());
}

void toNarrow(const wchar_t* input, std::string& output, const char* function) {
    std::string buffer;
    int res = input ? encodeUtf8(input, buffer) : 0;
    KOSU_CHECK_CMP(res, >, 0, function, "WideCharToMultiByte return must be greater than 0");
    if (res < 1) buffer.clear();
    output.assign(buffer.c_str());
}

}  // namespace

void AnsiToWString(const char* input, std::wstring& output) {
    toWide(input, output, "kosu::unicode::AnsiToWString");
}

void Utf8ToWString(const char* input, std::wstring& output) {
    toWide(input, output, "kosu::unicode::Utf8ToWString");
}

void WStringToAnsi(const wchar_t* input, std::string& output) {
    toNarrow(input, output, "kosu::unicode::WStringToAnsi");
}

void WStringToUtf8(const wchar_t* input, std::string& output) {
    toNarrow(input, output, "kosu::unicode::WStringToUtf8");
}

void AnsiToUtf8(const char* input, std::string& output) {
    // A malformed byte comes out as U+FFFD: FF becomes EF BF BD. If the first step fails, the
    // second converts an empty string, so the output ends up empty.
    std::wstring wide;
    AnsiToWString(input, wide);
    WStringToUtf8(wide.c_str(), output);
}

void Utf8ToAnsi(const char* input, std::string& output) {
    std::wstring wide;
    Utf8ToWString(input, wide);
    WStringToAnsi(wide.c_str(), output);
}

void AssignUtf8FromAnsi(const char* input, std::string& output) {
    std::string tmp;
    AnsiToUtf8(input, tmp);
    output.assign(tmp.c_str());
}

// Passing c_str() ends the text at the first zero character inside the string.
std::string AnsiToUtf8String(const std::string& input) { return AnsiToUtf8String(input.c_str()); }

std::string AnsiToUtf8String(const char* input) {
    std::string out;
    AssignUtf8FromAnsi(input, out);
    return out;
}

void AssignUtf8FromWide(const wchar_t* input, std::string& output) {
    std::string tmp;
    WStringToUtf8(input, tmp);
    output.assign(tmp.c_str());
}

}  // namespace kosu::unicode
