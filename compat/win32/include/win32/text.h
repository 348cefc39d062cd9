// Text conversions. The ANSI code page is UTF-8 on this platform, so CP_ACP and
// CP_UTF8 convert alike. Wide text in memory is wchar_t (UTF-32); UTF-16 exists only
// where bytes are stored or hashed, through the compat helpers below.
#pragma once

#include "win32/types.h"

#include <string>
#include <string_view>

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x00000008u

// Counts and lengths follow the originals: a source length of -1 means zero-terminated
// (the terminator is converted and counted); a destination size of 0 asks for the size.
// Invalid input becomes U+FFFD unless MB_ERR_INVALID_CHARS is given (then 0 is returned).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, BOOL* usedDefaultChar);

namespace compat {

// Whole-string conversions for the layer and its callers. Invalid sequences become U+FFFD.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// The UTF-16 form of a wide text (characters beyond U+FFFF become surrogate pairs) and back.
std::u16string ToUtf16(std::wstring_view wide);
std::wstring FromUtf16(std::u16string_view utf16);

// Appends the UTF-8 form of one code point (invalid ones as U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace compat
