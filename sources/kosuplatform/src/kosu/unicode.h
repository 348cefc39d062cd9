// Converters between the platform library's three encodings: UTF-8 std::strings, wide
// strings and the system's ANSI code page (UTF-8 on Linux).
#pragma once

#include <string>

namespace kosu::unicode {

// Each converted text is bounded to 65,534 units plus its terminator; a longer result
// fails, logs the check and leaves the output empty. The output is replaced, never appended.
void AnsiToWString(const char* input, std::wstring& output);
void Utf8ToWString(const char* input, std::wstring& output);
void WStringToAnsi(const wchar_t* input, std::string& output);
void WStringToUtf8(const wchar_t* input, std::string& output);

void AnsiToUtf8(const char* input, std::string& output);
void Utf8ToAnsi(const char* input, std::string& output);
void AssignUtf8FromAnsi(const char* input, std::string& output);
std::string AnsiToUtf8String(const std::string& input);
std::string AnsiToUtf8String(const char* input);
void AssignUtf8FromWide(const wchar_t* input, std::string& output);

}  // namespace kosu::unicode
