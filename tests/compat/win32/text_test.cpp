#include "win32/text.h"

#include <gtest/gtest.h>

TEST(Text, MultiByteToWideCharCountsLikeTheOriginal) {
    const char* s = "h\xC3\xA9";
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0), 3);  // with the terminator
    wchar_t buf[8];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, s, -1, buf, 8), 3);
    EXPECT_EQ(std::wstring(buf), L"h\u00E9");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, s, 3, buf, 8), 2);  // no terminator counted
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, s, -1, buf, 2), 0);  // does not fit
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, buf, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3", 1, buf, 8), 1);  // cut sequence
    EXPECT_EQ(buf[0], 0xFFFD);
}

TEST(Text, WideCharToMultiByteAndUtf16) {
    char buf[16];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\U0001F600", -1, buf, 16, nullptr, nullptr), 5);
    EXPECT_EQ(std::string(buf), "\xF0\x9F\x98\x80");
    std::u16string u = compat::ToUtf16(L"a\U0001F600");
    EXPECT_EQ(u, (std::u16string{u'a', 0xD83D, 0xDE00}));
    EXPECT_EQ(compat::FromUtf16(u), L"a\U0001F600");
    // A surrogate pair that reached a wide string is joined; a lone one is replaced.
    std::wstring pair = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
    EXPECT_EQ(compat::WideToUtf8(pair), "\xF0\x9F\x98\x80");
    std::wstring lone = {static_cast<wchar_t>(0xD800), L'x'};
    EXPECT_EQ(compat::WideToUtf8(lone), "\xEF\xBF\xBDx");
    EXPECT_EQ(compat::Utf8ToWide("\xE0\x80\x80"), L"\uFFFD\uFFFD\uFFFD");  // overlong form refused
}
