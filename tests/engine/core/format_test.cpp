/*
 * Checks two formatters against expected text: a wide one that fills a caller's buffer of fixed
 * capacity, and one that returns a finished string. The wide cases go through a helper that puts
 * guard cells behind the buffer, so each of them also checks termination and bounds. Arguments
 * keep their C++ types on the way in, which lets the tests fix what happens when a conversion and
 * its argument disagree. The two formatters are not interchangeable: a null string gives <NULL> in
 * one and (null) in the other.
 */
#include "engine/core/format.h"

#include <gtest/gtest.h>

#include <string>

using mwk::core::Format;
using mwk::core::FormatStringW;
using mwk::core::FormatW;

namespace {

template <class... A>
std::wstring wide(std::uint32_t capacity, const wchar_t* format, const A&... args) {
    // Four '#' cells lie beyond the capacity the formatter is told about and must survive the
    // call. The returned n indexes the buffer directly, so it has to be the length without the
    // terminator.
    std::wstring buf(capacity + 4, L'#');
    std::uint32_t n = FormatStringW(buf.data(), capacity, format, args...);
    EXPECT_EQ(buf[n], L'\0');
    for (std::size_t i = capacity; i < buf.size(); ++i) EXPECT_EQ(buf[i], L'#') << "wrote past the capacity";
    return buf.substr(0, n);
}

}  // namespace

TEST(WideFormat, ConversionsOfTheEngineFormatter) {
    // The got texts are formatted while the table is built. %hd keeps the low 16 bits, so 70000 -
    // 65536 = 4464, and %.0f of 2.5 gives 3, not the even neighbour 2.
    struct Case {
        std::wstring got, want;
    } cases[] = {
        {wide(64, L"%05d", 42), L"00042"},
        {wide(64, L"%-5d|", 42), L"42   |"},
        {wide(64, L"%+d", 7), L"+7"},
        {wide(64, L"% d", 7), L" 7"},
        {wide(64, L"%d", -12), L"-12"},
        {wide(64, L"%x %X", 255, 255), L"ff FF"},
        {wide(64, L"%o", 8), L"10"},
        {wide(64, L"%u", -1), L"4294967295"},
        {wide(64, L"%hd", 70000), L"4464"},
        {wide(64, L"%.3d", 7), L"007"},
        {wide(64, L"%*d", 4, 7), L"   7"},
        {wide(64, L"%.2f", 1.05), L"1.05"},
        {wide(64, L"%.0f", 2.5), L"3"},
        {wide(64, L"%f", 0.1), L"0.100000"},
        {wide(64, L"%.2f", -1.5), L"-1.50"},
        {wide(64, L"%8.2f|", 3.14159), L"    3.14|"},
        {wide(64, L"%-8.2f|", 3.14159), L"3.14    |"},
        {wide(64, L"%08.2f", -3.14159), L"-0003.14"},
        {wide(64, L"%.2f", 0.999), L"1.00"},
        {wide(64, L"%s", static_cast<const wchar_t*>(nullptr)), L"<NULL>"},
        {wide(64, L"%5s", L"ab"), L"   ab"},
        {wide(64, L"%-5s|", L"ab"), L"ab   |"},
        {wide(64, L"%.2s", L"abcdef"), L"ab"},
        {wide(64, L"%s and %S", std::string("narrow"), std::wstring(L"wide")), L"narrow and wide"},
        {wide(64, L"%c%c", L'h', 'i'), L"hi"},
        {wide(64, L"100%%"), L"100%"},
        {wide(64, L"%e|%d", 2.5, 9), L"|9"},  // %e consumes its argument, writes nothing
        {wide(64, L"a%qb", 1), L"ab"},         // unknown conversion: nothing, no argument
        {wide(64, L"%wZx"), L"x"},             // %w skips the next character
        {wide(64, L"%p", reinterpret_cast<const void*>(0x1f)), L"1f"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(WideFormat, CapacityCutsAndTerminates) {
    // Capacity includes the terminator: 4 cells hold "5 i" and a zero. Padding is cut like text,
    // so 6 cells keep five of the nine spaces before x.
    EXPECT_EQ(wide(4, L"%d items", 5), L"5 i");
    EXPECT_EQ(wide(1, L"abc"), L"");
    EXPECT_EQ(wide(6, L"%10s", L"x"), L"     ");
    EXPECT_EQ(wide(3, L"%s", L"abcdef"), L"ab");
}

TEST(WideFormat, TypedArgumentsNeverMisread) {
    int target = 12345;
    // %n stores nothing, a missing argument writes nothing, a mismatched one writes nothing.
    EXPECT_EQ(wide(64, L"ab%ncd", &target), L"abcd");
    EXPECT_EQ(target, 12345);
    EXPECT_EQ(wide(64, L"[%d][%s][%f]"), L"[][][]");
    // An int is not converted for %f; it counts as a mismatch, just as text does for %d.
    EXPECT_EQ(wide(64, L"[%s][%d][%f]", 5, L"text", 7), L"[][][]");
    EXPECT_EQ(wide(64, L"[%d]", 1.5), L"[]");
    // A data-driven format with many conversions and few arguments.
    EXPECT_EQ(wide(64, L"%s%s%s%s%n%n%d", L"x"), L"x");
}

TEST(Format, PrintfSemanticsForLogsAndTexts) {
    EXPECT_EQ(Format("[%02i:%02i:%02i:%03i][%s][%i]: ", 1, 2, 3, 4, "log", 1), "[01:02:03:004][log][1]: ");
    EXPECT_EQ(Format("%i.%i", 150 / 100, 150 % 100), "1.50");
    EXPECT_EQ(Format("%s failed, result: %x", "CreateTexture", 0x8876086Cu), "CreateTexture failed, result: 8876086c");
    EXPECT_EQ(Format("%S|%s", std::wstring(L"\u00E9t\u00E9"), "x"), "\xC3\xA9t\xC3\xA9|x");
    EXPECT_EQ(Format("%.3f %e %g", 1.0, 1.5, 0.25), "1.000 1.500000e+00 0.25");
    EXPECT_EQ(Format("%5.1s|%-3s|", "abc", "z"), "    a|z  |");
    EXPECT_EQ(Format("%d %u", -1, -1), "-1 4294967295");
    EXPECT_EQ(Format("%lld %llu", -1LL, 18446744073709551615ULL), "-1 18446744073709551615");
    EXPECT_EQ(Format("%I64d", 5LL), "5");
    EXPECT_EQ(Format("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(Format("%c", 0xE9), "\xC3\xA9");
    int n = 7;
    // %n uses up its pointer without writing through it, so %d and %s find no argument left.
    EXPECT_EQ(Format("a%nb%d%s", &n), "ab");
    EXPECT_EQ(n, 7);
    EXPECT_EQ(Format("%d", "text"), "");
    // A negative width taken from an argument means left alignment: -4 pads "1" on the right to
    // four characters.
    EXPECT_EQ(Format("%*d|", -4, 1), "1   |");
    EXPECT_EQ(FormatW(L"%s=%d", L"key", 3), L"key=3");
    // Hostile widths are bounded.
    EXPECT_LE(Format("%999999999d", 1).size(), 4096u);
}
