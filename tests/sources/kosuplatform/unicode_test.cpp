/*
 * Exercises conversion between UTF-8, wide and ANSI text: replaced outputs, malformed input and
 * the size limit. The results mostly go into a string the caller passes in, so prefilled or reused
 * strings show that old content is dropped. LogCapture is created ahead of the calls it observes,
 * because failed conversions show up as log records as well as empty results.
 */
#include <gtest/gtest.h>

#include "kosu/unicode.h"
#include "log_capture.h"

using namespace kosu::unicode;

TEST(Unicode, EmptyInputGivesEmptyOutputAndOutputsAreReplaced) {
    kosu_test::LogCapture capture;
    std::wstring w = L"old";
    Utf8ToWString("", w);
    EXPECT_TRUE(w.empty());
    std::string s = "old";
    WStringToUtf8(L"", s);
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(capture.Records(64).empty());
}

TEST(Unicode, RoundTripsTextBeyondAscii) {
    // The literal is split before "e" because a hex escape takes all hex digits that follow, so
    // \x9Fe would be one escape.
    const char* utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x90\x84";  // Grüße € and an emoji
    std::wstring w;
    Utf8ToWString(utf8, w);
    EXPECT_EQ(w, std::wstring(L"Gr\u00FC\u00DFe \u20AC \U0001F404"));
    std::string back;
    WStringToUtf8(w.c_str(), back);
    EXPECT_EQ(back, utf8);
    // The ANSI code page is UTF-8 here, so the composites keep the bytes.
    EXPECT_EQ(AnsiToUtf8String(utf8), utf8);
    std::string ansi;
    Utf8ToAnsi(utf8, ansi);
    EXPECT_EQ(ansi, utf8);
    EXPECT_EQ(AnsiToUtf8String(std::string("plain ascii")), "plain ascii");
}

TEST(Unicode, InvalidSequencesBecomeReplacementCharacters) {
    std::wstring w;
    // 0xFF cannot occur in UTF-8 and the final 0xC3 lacks its second byte; each turns into one
    // U+FFFD.
    Utf8ToWString("a\xFF" "b\xC3", w);
    EXPECT_EQ(w, std::wstring(L"a\uFFFDb\uFFFD"));
    std::string s;
    const wchar_t lone[] = {L'x', static_cast<wchar_t>(0xD800), 0};
    WStringToUtf8(lone, s);
    EXPECT_EQ(s, "x\xEF\xBF\xBD");
}

TEST(Unicode, ResultsAreBoundedTo65534Units) {
    kosu_test::LogCapture capture;
    std::string fits(65534, 'a');
    std::wstring w;
    Utf8ToWString(fits.c_str(), w);
    EXPECT_EQ(w.size(), 65534u);
    std::string s;
    WStringToUtf8(w.c_str(), s);
    EXPECT_EQ(s.size(), 65534u);
    EXPECT_TRUE(capture.Records(64).empty());

    // One unit more than the longest text accepted above: the limit is 65,535 units with the
    // terminator.
    std::string tooLong(65535, 'a');
    w = L"kept?";
    Utf8ToWString(tooLong.c_str(), w);
    EXPECT_TRUE(w.empty());
    std::wstring wideTooLong(65535, L'b');
    WStringToUtf8(wideTooLong.c_str(), s);
    EXPECT_TRUE(s.empty());
    // Multi-byte results count bytes: 32,768 two-byte characters need 65,537 with the terminator.
    std::wstring umlauts(32768, L'\u00FC');
    WStringToUtf8(umlauts.c_str(), s);
    EXPECT_TRUE(s.empty());

    auto checks = capture.Records(64);
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0].function, "kosu::unicode::Utf8ToWString");
    EXPECT_EQ(checks[0].text, "MultiByteToWideChar return must be greater than 0 (Expected: (res) > (0), actual: 0 vs 0)");
    EXPECT_EQ(checks[1].function, "kosu::unicode::WStringToUtf8");
    EXPECT_EQ(checks[1].text, "WideCharToMultiByte return must be greater than 0 (Expected: (res) > (0), actual: 0 vs 0)");
}
