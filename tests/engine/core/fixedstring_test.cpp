/*
 * Checks the fixed-capacity string, the interned names built from it and the text conversions. A
 * fixed string carries length, capacity and a cached hash in front of its characters: writing
 * resets the hash, and comparing or asking for it fills it in again. The tests pin down hash
 * values and byte layout, because records are also written out and read back as binary images.
 * Conversions are tried with valid, broken and cut-off text.
 */
#include "engine/core/fixedstring.h"
#include "engine/core/textconv.h"

#include "core_test_env.h"

#include <gtest/gtest.h>

#include <cstring>

using mwk::core::CFixedString;
using mwk::core::CName;
using mwk::core::CStringRef;

// 0 marks a hash that has not been computed, which is why even the empty text hashes to 1.
TEST(FixedString, HashesOfKnownTexts) {
    struct Case {
        const char* text;
        std::uint16_t hash;
    } cases[] = {{"", 1}, {"a", 0x0061}, {"ab", 0x6261}, {"abc", 0xB193}};
    for (const Case& c : cases) {
        CFixedString<char, 88> s(c.text);
        EXPECT_EQ(s.GetHash(), 0) << c.text;  // not computed yet
        EXPECT_EQ(s.ComputeHash(), c.hash) << c.text;
        EXPECT_EQ(s.GetHash(), c.hash) << c.text;
    }
    CFixedString<wchar_t, 28> w(L"ab");
    // Differs from the 0x6261 of the narrow "ab", since wide text is hashed as two-byte units: 61
    // 00 62 00.
    EXPECT_EQ(w.ComputeHash(), 0x8092);
    // Beyond U+FFFF the hash runs over the UTF-16 surrogate pair.
    unsigned char bytes[] = {0x3D, 0xD8, 0x00, 0xDE};  // D83D DE00, little-endian
    CFixedString<wchar_t, 28> emoji(L"\U0001F600");
    // One character, because wchar_t has 32 bits here, although the hash covers four bytes of
    // UTF-16.
    EXPECT_EQ(emoji.Length(), 1);
    EXPECT_EQ(emoji.ComputeHash(), mwk::core::HashBytes(bytes, sizeof(bytes)));
}

TEST(FixedString, StorageImageAndCapacity) {
    // Four 16-bit header fields make 8 bytes, plus 88 characters.
    EXPECT_EQ(sizeof(CFixedString<char, 88>), 96u);
    CFixedString<char, 88> s("abc");
    std::uint16_t header[4];
    std::memcpy(header, &s, sizeof(header));
    EXPECT_EQ(header[0], 3);   // length
    EXPECT_EQ(header[1], 88);  // capacity
    EXPECT_EQ(header[2], 0);   // hash not computed
    s.ComputeHash();
    std::memcpy(header, &s, sizeof(header));
    EXPECT_EQ(header[2], 0xB193);
    EXPECT_EQ(header[3], 0);
}

// The capacity includes the terminator, so 8 leaves room for 7 characters. "abc" plus "defghij"
// would be 10 and is cut to "abcdefg".
TEST(FixedString, WritersCutAtCapacityMinusOneAndLog) {
    mwk_test::LogCapture log;
    struct Guarded {
        CFixedString<char, 8> s;
        // Lies directly behind the string, so a write past the capacity would change these bytes.
        char canary[8];
    } g;
    std::memset(g.canary, 0x5A, sizeof(g.canary));
    g.s.Assign("0123456789");
    EXPECT_STREQ(g.s.c_str(), "0123456");
    EXPECT_EQ(g.s.Length(), 7);
    g.s.Assign("abc");
    g.s.AppendCStr("defghij");
    EXPECT_STREQ(g.s.c_str(), "abcdefg");
    g.s.AssignN("xy", 2);
    g.s.Append(CFixedString<char, 88>("123456789"));
    EXPECT_STREQ(g.s.c_str(), "xy12345");
    for (char c : g.canary) EXPECT_EQ(c, 0x5A);
    EXPECT_TRUE(log.contains("[core][3]: Fixed string of capacity 8 cut"));
    // A text that fits logs nothing.
    mwk_test::LogCapture quiet;
    g.s.Assign("1234567");
    EXPECT_EQ(quiet.text(), "");
}

TEST(FixedString, EqualsUsesLengthThenHashThenText) {
    CFixedString<char, 88> a("name");
    CFixedString<char, 24> b("name");
    EXPECT_TRUE(a.Equals(b));  // capacities differ
    EXPECT_NE(a.GetHash(), 0);
    EXPECT_EQ(a.GetHash(), b.GetHash());  // both filled in lazily
    // The same length as "name", so the length check alone cannot tell them apart.
    b.Assign("nama");
    EXPECT_EQ(b.GetHash(), 0);  // writers reset the hash
    EXPECT_FALSE(a.Equals(b));
    b.Append(CFixedString<char, 8>("x"));
    EXPECT_FALSE(a.Equals(b));  // length differs
}

// As a signed char 0xE9 would be negative and sort before "z". Results are exactly -1, 0 or 1, and
// a prefix sorts before the longer text.
TEST(FixedString, CompareIsUnsignedAndPrefixFirst) {
    CFixedString<char, 88> e("\xE9");
    EXPECT_EQ(e.CompareCStr("z"), 1);
    CFixedString<char, 88> ab("ab");
    EXPECT_EQ(ab.CompareCStr("abc"), -1);
    EXPECT_EQ(ab.CompareCStr("ab"), 0);
    EXPECT_EQ(ab.Compare(CFixedString<char, 8>("aa")), 1);
}

TEST(FixedString, FindCountsFromTheStart) {
    CFixedString<char, 88> s("abcabc");
    EXPECT_EQ(s.Find("bc", 0), 1);
    // The second argument is where the search starts, but the result still counts from the
    // beginning: 4, not 2.
    EXPECT_EQ(s.Find("bc", 2), 4);
    EXPECT_EQ(s.Find("x", 0), -1);
    // Only "bc" is left from position 4, too short for a match.
    EXPECT_EQ(s.Find("abc", 4), -1);
}

TEST(FixedString, ClearTailMakesImagesIdentical) {
    CFixedString<char, 16> a("long text here");
    // The shorter text leaves remains of the old one behind its terminator. They do not affect
    // comparison as text but would make the raw bytes differ.
    a.Assign("hi");
    CFixedString<char, 16> b("hi");
    a.ClearTailAndHash();
    b.ClearTailAndHash();
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
}

// The first argument is the size of a character in bytes. An unsupported size such as 3 gives 0.
TEST(FixedString, StrLenBySize) {
    const std::uint16_t w16[] = {'a', 'b', 0};
    const std::uint32_t w32[] = {'a', 'b', 'c', 0};
    EXPECT_EQ(mwk::core::StrLen(1, "abcd"), 4u);
    EXPECT_EQ(mwk::core::StrLen(2, w16), 2u);
    EXPECT_EQ(mwk::core::StrLen(4, w32), 3u);
    EXPECT_EQ(mwk::core::StrLen(3, "abcd"), 0u);
}

TEST(FixedString, ToFixedStringLogsFromEightyEightCharacters) {
    std::string t87(87, 'x'), t88(88, 'y');
    mwk_test::LogCapture quiet;
    auto s87 = mwk::core::ToFixedString(CStringRef(t87.data(), 87));
    EXPECT_EQ(s87.Length(), 87);
    EXPECT_EQ(quiet.text(), "");
    mwk_test::LogCapture log;
    auto s88 = mwk::core::ToFixedString(CStringRef(t88.data(), 88));
    // 88 characters plus terminator do not fit, so the last one is dropped, while the log shows
    // the text in full.
    EXPECT_EQ(s88.Length(), 87);
    EXPECT_EQ(s88.View(), t88.substr(0, 87));
    EXPECT_TRUE(log.contains("[xml][3]: String length '" + t88 + "' is too long, must be 88 chars\n"));
}

// Equal texts share one record whatever the capacity of the string they came from. The hash
// matches that of a fixed string, so a name can be compared with a query that was never interned.
TEST(Name, InternKeepsOnePooledCopy) {
    CName a = CName::Intern(CFixedString<char, 88>("widget"));
    CName b = CName::Intern(CFixedString<char, 24>("widget"));
    CName c = CName::Intern("other");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.GetRecord(), b.GetRecord());
    EXPECT_NE(a, c);
    // Six letters plus the terminator. The empty name is given 2.
    EXPECT_EQ(a.GetCapacity(), 7);
    EXPECT_EQ(a.GetHash(), (CFixedString<char, 88>("widget").ComputeHash()));
    EXPECT_EQ(CName::Intern("").GetCapacity(), 2);
    EXPECT_TRUE(CName().IsEmpty());
    CFixedString<char, 88> query("widget");
    EXPECT_TRUE(a.Equals(query));
    EXPECT_FALSE(c.Equals(query));
    // Many names stay distinct and findable (the pool spans several blocks).
    std::vector<CName> names;
    for (int i = 0; i < 5000; ++i) names.push_back(CName::Intern("name_" + std::to_string(i) + std::string(20, 'p')));
    // Interning again must find the old record, also for names from early blocks. Samples run from
    // 0 to 4990.
    for (int i = 0; i < 5000; i += 499)
        EXPECT_EQ(CName::Intern("name_" + std::to_string(i) + std::string(20, 'p')), names[static_cast<size_t>(i)]);
}

TEST(TextConversion, RoundTripsAndFailures) {
    std::string utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80";  // Cyrillic and U+1F600
    std::wstring wide = mwk::core::Utf8ToWide(utf8);
    EXPECT_EQ(wide, L"\u041F\u0440\u0438\u0432\u0435\u0442 \U0001F600");
    EXPECT_EQ(mwk::core::WideToUtf8(wide), utf8);
    EXPECT_EQ(mwk::core::AnsiToWide(utf8), wide);  // the ANSI code page is UTF-8
    EXPECT_EQ(mwk::core::WideToAnsi(wide), utf8);
    EXPECT_EQ(mwk::core::Utf8ToAnsi(utf8), utf8);
    EXPECT_EQ(mwk::core::AnsiToWide(""), L"");
    // An invalid byte becomes U+FFFD and the conversion goes on. The literal is split because "b"
    // would otherwise be read as part of the hex escape.
    EXPECT_EQ(mwk::core::Utf8ToWide("a\xFF" "b"), L"a\uFFFDb");
    std::wstring target = L"old";
    mwk::core::AssignAnsiToWide(target, "new");
    EXPECT_EQ(target, L"new");
    // Long texts convert in full.
    std::string longText(70000, 'q');
    EXPECT_EQ(mwk::core::Utf8ToWide(longText).size(), 70000u);
}

// A byte that fits no sequence passes through as its own value, unlike in Utf8ToWide, which
// replaces it. The output ends with a zero.
TEST(TextConversion, Utf8ToUtf32IsLenientAndBounded) {
    std::uint32_t out[8];
    mwk::core::Utf8ToUtf32("\xC3\xA9", out);
    EXPECT_EQ(out[0], 0xE9u);
    EXPECT_EQ(out[1], 0u);
    mwk::core::Utf8ToUtf32("\x80", out);
    EXPECT_EQ(out[0], 0x80u);
    EXPECT_EQ(out[1], 0u);
    // A sequence cut by the terminator: the buffer ends right after it (ASan checks reads).
    auto* cut = new char[3]{'\xE2', '\x82', '\0'};
    // E2 announces three bytes, but the terminator comes after two. Both bytes come out singly,
    // and nothing behind the terminator may be read.
    mwk::core::Utf8ToUtf32(cut, out);
    EXPECT_EQ(out[0], 0xE2u);
    EXPECT_EQ(out[1], 0x82u);
    EXPECT_EQ(out[2], 0u);
    delete[] cut;
    mwk::core::Utf8ToUtf32("a\xF0\x9F\x98\x80", out);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 0x1F600u);
    EXPECT_EQ(out[2], 0u);
}

TEST(FixedString, StoredImagesAreLittleEndianWithUtf16ForWideText) {
    CFixedString<char, 88> n("asset_id");
    n.ClearTailAndHash();
    unsigned char img[CFixedString<char, 88>::kImageSize];
    static_assert(CFixedString<char, 88>::kImageSize == 96);
    n.WriteImage(img);
    EXPECT_EQ(std::memcmp(img, &n, sizeof(img)), 0);  // the narrow record is its own image

    // 8 header bytes plus 112 units of 2 bytes. The stored image is smaller than the record in
    // memory, where a character takes 4.
    static_assert(CFixedString<wchar_t, 112>::kImageSize == 232);
    CFixedString<wchar_t, 112> w(L"packs/\u00E9t\u00E9\U0001F600.pack");
    w.ComputeHash();
    unsigned char wimg[232];
    w.WriteImage(wimg);
    EXPECT_EQ(w.Length(), 15);
    EXPECT_EQ(wimg[0], 16);  // 15 characters, 16 UTF-16 units
    EXPECT_EQ(wimg[2], 112);
    EXPECT_EQ(wimg[8], 'p');
    EXPECT_EQ(wimg[9], 0);
    // The accented letter is the seventh character, index 6, so its unit starts at byte 8 + 2 * 6
    // = 20.
    EXPECT_EQ(wimg[8 + 2 * 6], 0xE9);
    CFixedString<wchar_t, 112> back;
    ASSERT_TRUE(back.ReadImage(wimg, sizeof(wimg)));
    // The length goes from 16 stored units back to 15 characters, and the hash agrees as well.
    EXPECT_TRUE(back.Equals(w));
    EXPECT_EQ(back.GetHash(), w.GetHash());

    wimg[2] = 28;  // another capacity
    EXPECT_FALSE(back.ReadImage(wimg, sizeof(wimg)));
    // A refused image leaves the string empty instead of keeping the text read before.
    EXPECT_EQ(back.Length(), 0);
    // The largest valid length is 87, since the terminator needs the last place.
    img[0] = 88;  // a length that does not fit
    CFixedString<char, 88> bad;
    EXPECT_FALSE(bad.ReadImage(img, sizeof(img)));
    // Ten bytes are less than the 96 of a full image.
    EXPECT_FALSE(bad.ReadImage(img, 10));
}
