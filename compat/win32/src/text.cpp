/*
 * Converts text between UTF-8, UTF-16 and wide strings that hold one code point per element. Two
 * readers, decodeUtf8 and nextWide, take one code point at a time and move the index on even for
 * bad input, so the loops built on them always end. Malformed input becomes U+FFFD, unless the
 * caller of MultiByteToWideChar asks for an error instead. The two Windows-style functions convert
 * into a temporary string first and copy it out only if it fits, so a failed call leaves the
 * destination untouched.
 */
#include "win32/text.h"

#include <cstring>

namespace compat {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The surrogate range D800 to DFFF is reserved for UTF-16 pairs and is no character by itself.
bool validScalar(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// Decodes one UTF-8 sequence at s[i..n); returns false for an invalid one (i advances by 1).
bool decodeUtf8(const unsigned char* s, size_t n, size_t& i, char32_t& out) {
    unsigned char b = s[i];
    if (b < 0x80) {
        out = b;
        ++i;
        return true;
    }
    int len;
    char32_t cp;
    // The smallest value that needs this length. It rejects overlong forms: C0 80 decodes to 0,
    // below the 0x80 of a two-byte sequence.
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        // E2 82 AC starts with cp = 2. The next bytes add six bits each, giving 0x82 and then
        // 0x20AC, the euro sign.
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        ++i;
        return false;
    }
    // A sequence cut off by the end of the text gives up one byte only, and the rest is tried
    // again. E2 82 at the end therefore counts as two errors.
    if (i + static_cast<size_t>(len) > n) {
        ++i;
        return false;
    }
    for (int k = 1; k < len; ++k) {
        unsigned char c = s[i + static_cast<size_t>(k)];
        if ((c & 0xC0) != 0x80) {
            // Skipping just the lead byte keeps the byte that broke the sequence: C3 41 yields one
            // error and then the letter A.
            ++i;
            return false;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || !validScalar(cp)) {
        ++i;
        return false;
    }
    i += static_cast<size_t>(len);
    out = cp;
    return true;
}

// Reads one code point from a wide text, joining a UTF-16 surrogate pair that slipped in.
char32_t nextWide(const wchar_t* s, size_t n, size_t& i, bool& valid) {
    char32_t c = static_cast<char32_t>(s[i++]);
    valid = true;
    if (c >= 0xD800 && c <= 0xDBFF && i < n) {
        char32_t lo = static_cast<char32_t>(s[i]);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
            ++i;
            // Each half carries ten bits. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            return 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        }
    }
    if (!validScalar(c)) {
        valid = false;
        return kReplacement;
    }
    return c;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    if (!validScalar(cp)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // U+00E9 splits into its top bits 3 and low bits 0x29, giving the bytes C3 A9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::wstring Utf8ToWide(std::string_view utf8) {
    std::wstring out;
    // Each element uses up at least one byte, so this reservation is never exceeded.
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp;
        if (!decodeUtf8(s, utf8.size(), i, cp)) cp = kReplacement;
        out.push_back(static_cast<wchar_t>(cp));
    }
    return out;
}

std::string WideToUtf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    size_t i = 0;
    while (i < wide.size()) {
        bool valid;
        AppendUtf8(out, nextWide(wide.data(), wide.size(), i, valid));
    }
    return out;
}

std::u16string ToUtf16(std::wstring_view wide) {
    std::u16string out;
    out.reserve(wide.size());
    size_t i = 0;
    while (i < wide.size()) {
        bool valid;
        char32_t cp = nextWide(wide.data(), wide.size(), i, valid);
        if (cp >= 0x10000) {
            // The reverse of the joining in nextWide: 0x1F600 leaves 0xF600, whose upper ten bits
            // 0x3D give D83D and lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::wstring FromUtf16(std::u16string_view utf16) {
    std::wstring out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // A high surrogate counts only with a low one right after it. A lone half of either kind
        // becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(utf16[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

}  // namespace compat

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
    // The three accepted code pages are all treated as UTF-8.
    if (!src || srcLen == 0 || dstLen < 0 || (codePage != CP_ACP && codePage != CP_UTF8 && codePage != CP_OEMCP)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length means a terminated string, and the terminator is converted and counted
    // too: "ab" gives 3. With an explicit length no terminator is added.
    size_t n = srcLen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    std::wstring out;
    out.reserve(n);
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    size_t i = 0;
    while (i < n) {
        char32_t cp;
        if (!compat::decodeUtf8(s, n, i, cp)) {
            if (flags & MB_ERR_INVALID_CHARS) {
                SetLastError(1113u);  // ERROR_NO_UNICODE_TRANSLATION
                return 0;
            }
            cp = compat::kReplacement;
        }
        out.push_back(static_cast<wchar_t>(cp));
    }
    // A destination length of 0 asks for the needed size, so dst may be null here.
    if (dstLen == 0) return static_cast<int>(out.size());
    if (!dst || out.size() > static_cast<size_t>(dstLen)) {
        SetLastError(122u);  // ERROR_INSUFFICIENT_BUFFER
        return 0;
    }
    std::memcpy(dst, out.data(), out.size() * sizeof(wchar_t));
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen, LPCSTR,
                        BOOL* usedDefaultChar) {
    // Cleared before the argument checks, so the caller's flag is defined even when the call
    // fails.
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    if (!src || srcLen == 0 || dstLen < 0 || (codePage != CP_ACP && codePage != CP_UTF8 && codePage != CP_OEMCP)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = srcLen < 0 ? std::wcslen(src) + 1 : static_cast<size_t>(srcLen);
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        bool valid;
        char32_t cp = compat::nextWide(src, n, i, valid);
        // Set when a lone surrogate or an out-of-range value was replaced by U+FFFD. Valid
        // characters never set it, since UTF-8 can hold them all.
        if (!valid && usedDefaultChar) *usedDefaultChar = TRUE;
        compat::AppendUtf8(out, cp);
    }
    if (dstLen == 0) return static_cast<int>(out.size());
    if (!dst || out.size() > static_cast<size_t>(dstLen)) {
        SetLastError(122u);
        return 0;
    }
    std::memcpy(dst, out.data(), out.size());
    return static_cast<int>(out.size());
}
