// Conversions between the ANSI code page (UTF-8 on this platform), UTF-8 and wide text.
#pragma once

#include <cstdint>
#include <string>

namespace mwk::core {

std::wstring AnsiToWide(const std::string& text);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);
std::string WideToUtf8(const std::wstring& text);
std::string Utf8ToAnsi(const std::string& text);
// target = AnsiToWide(source), unless both are the same object.
void AssignAnsiToWide(std::wstring& target, const std::string& source);
std::string WideToUtf8String(const std::wstring& text);

// Lenient UTF-8 decoder: one code point per sequence, stray bytes as themselves, then a
// 0. `out` holds at least strlen(text) + 1 units. A sequence cut short by the terminator
// gives its lead byte and decoding goes on after it, never past the terminator.
void Utf8ToUtf32(const char* text, std::uint32_t* out);

}  // namespace mwk::core
