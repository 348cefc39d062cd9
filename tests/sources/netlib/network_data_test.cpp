/*
 * Pins the behaviour of the NetworkData byte buffer and of the MD5 and SHA-1 functions that return
 * their results in one. The first tests cover how a buffer is filled, shared, moved, wrapped and
 * emptied; the later ones cover its hex, Base64 and URL-escaped forms and the digests. Incremental
 * hashing keeps its context inside a NetworkData, which must be allocated to the context size and
 * initialised before any update or final step.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "log_capture.h"
#include "netlib/network_data.h"

using netlib::NetworkData;

TEST(NetworkData, EmptyValues) {
    NetworkData def;
    NetworkData fromEmpty("");
    NetworkData zeroCount("abc", 0u);
    // A null pointer overrides its count: the size becomes 0, not 5.
    NetworkData nullBytes(static_cast<const void*>(nullptr), 5u);
    for (const NetworkData* d : {&def, &fromEmpty, &zeroCount, &nullBytes}) {
        EXPECT_EQ(d->GetData(), nullptr);
        EXPECT_EQ(d->GetSize(), 0u);
        EXPECT_EQ(d->ToString(), "");
        EXPECT_TRUE(d->ToHex().IsEmpty());
        EXPECT_TRUE(d->ToBase64().IsEmpty());
        EXPECT_TRUE(d->UrlEscape().IsEmpty());
    }
}

TEST(NetworkData, StringsStopAtTheirFirstZeroAndBytesDoNot) {
    // The explicit length is needed, because without it the std::string itself would end at the
    // zero byte.
    std::string s("ab\0cd", 5);
    EXPECT_EQ(NetworkData(s).ToString(), "ab");
    NetworkData bytes(s.data(), 5u);
    EXPECT_EQ(bytes.GetSize(), 5u);
    EXPECT_EQ(bytes.ToString(), s);
}

TEST(NetworkData, CopiesShareAndMovesHandOver) {
    NetworkData a("hello");
    NetworkData b(a);
    // Equal pointers, not just equal contents, show that copying did not duplicate the bytes.
    EXPECT_EQ(a.GetData(), b.GetData());
    NetworkData c;
    c = a;
    EXPECT_EQ(c.GetData(), a.GetData());
    NetworkData d(std::move(a));
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.GetSize(), 0u);
    EXPECT_EQ(d.ToString(), "hello");
    NetworkData e;
    e = std::move(d);
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_EQ(e.ToString(), "hello");
}

TEST(NetworkData, WrapSharesTheCallerBufferWithoutCopying) {
    std::vector<char> buffer{'x', 'y', 'z'};
    {
        NetworkData w = NetworkData::Wrap(buffer.data(), 3);
        EXPECT_EQ(w.GetData(), buffer.data());
        NetworkData copy = w;
        EXPECT_EQ(copy.GetData(), buffer.data());
        EXPECT_EQ(copy.ToHexString(), "78797a");
    }
    // Both the wrapper and its copy are gone by now, and the vector still owns its memory.
    EXPECT_EQ(buffer[0], 'x');  // never released or changed
}

TEST(NetworkData, NullTextIsACheckFailureAndEmptiesTheValue) {
    kosu_test::LogCapture capture;
    NetworkData d("bytes");
    // The old contents are dropped as well: "bytes" does not survive the failed call.
    d.SetData(static_cast<const char*>(nullptr));
    EXPECT_TRUE(d.IsEmpty());
    auto checks = capture.Records(64);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].function, "netlib::NetworkData::SetData");
    EXPECT_EQ(checks[0].text, "nullptr is not acceptable in SetData(const char*) (Expected: _cstr != nullptr)");
}

TEST(NetworkData, TextForms) {
    const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
    NetworkData hex = NetworkData(bytes, 3u).ToHex();
    // Two digits per byte, with no terminator counted in the size; the leading 0x00 keeps both of
    // its zeros.
    ASSERT_EQ(hex.GetSize(), 6u);
    EXPECT_EQ(std::memcmp(hex.GetData(), "00abff", 6), 0);
    EXPECT_EQ(NetworkData(bytes, 3u).ToHexString(), "00abff");

    EXPECT_EQ(NetworkData("abc").ToBase64String(), "YWJj");
    EXPECT_EQ(NetworkData("a").ToBase64String(), "YQ==");
    EXPECT_EQ(NetworkData("ab").ToBase64String(), "YWI=");
    std::string longText(100, 'q');
    std::string b64 = NetworkData(longText).ToBase64String();
    EXPECT_EQ(b64.find('\n'), std::string::npos);
    // 100 bytes make 34 groups of three, the last one padded, and 34 * 4 = 136 characters with no
    // line breaks.
    EXPECT_EQ(b64.size(), 136u);

    // A space becomes %20 rather than a plus sign, and the hex digits are upper case, unlike those
    // of ToHex.
    EXPECT_EQ(NetworkData("a b&c/~").UrlEscape().ToString(), "a%20b%26c%2F~");
    EXPECT_EQ(NetworkData("AZaz09-._~").UrlEscape().ToString(), "AZaz09-._~");
    // The count carries the escape past the zero byte, and 0xE9, negative where char is signed,
    // must still give exactly two digits.
    const char withZero[] = {'x', '\0', 'y', '\xE9'};
    EXPECT_EQ(NetworkData(withZero, 4u).UrlEscape().ToString(), "x%00y%E9");
}

TEST(NetworkData, OneShotDigests) {
    struct Case {
        std::string input, md5, sha1;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    };
    for (const auto& c : cases) {
        NetworkData md5 = netlib::CalculateMd5(c.input.data(), static_cast<unsigned>(c.input.size()));
        EXPECT_EQ(md5.GetSize(), 16u);
        EXPECT_EQ(md5.ToHexString(), c.md5);
        EXPECT_EQ(netlib::CalculateMd5(NetworkData(c.input)).ToHexString(), c.md5);
        NetworkData sha1 = netlib::CalculateSha1(c.input.data(), static_cast<unsigned>(c.input.size()));
        EXPECT_EQ(sha1.GetSize(), 20u);
        EXPECT_EQ(sha1.ToHexString(), c.sha1);
    }
    // A null pointer with a count of 0 is accepted and hashes as empty input.
    EXPECT_EQ(netlib::CalculateMd5(nullptr, 0).ToHexString(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(NetworkData, IncrementalDigestsMatchTheOneShotOnes) {
    EXPECT_EQ(netlib::GetMd5ContextSize(), 92u);
    EXPECT_EQ(netlib::GetSha1ContextSize(), 96u);
    std::string text = "The quick brown fox jumps over the lazy dog";

    NetworkData md5ctx;
    md5ctx.Allocate(netlib::GetMd5ContextSize());
    netlib::Md5Init(md5ctx.GetMutableData());
    // The text has 43 bytes, so this makes six updates of 7 and a last one of 1; the min keeps
    // that last one inside the string.
    for (std::size_t i = 0; i < text.size(); i += 7)
        netlib::Md5Update(md5ctx.GetMutableData(), text.data() + i, static_cast<unsigned>(std::min<std::size_t>(7, text.size() - i)));
    // The final step is called on the buffer that holds the context and returns the digest as a
    // separate value.
    EXPECT_EQ(md5ctx.Md5Final().ToHexString(), "9e107d9d372bb6826bd81d3542a419d6");

    NetworkData shactx;
    shactx.Allocate(netlib::GetSha1ContextSize());
    netlib::Sha1Init(shactx.GetMutableData());
    netlib::Sha1Update(shactx.GetMutableData(), text.data(), 10);
    netlib::Sha1Update(shactx.GetMutableData(), text.data() + 10, static_cast<unsigned>(text.size() - 10));
    EXPECT_EQ(shactx.Sha1Final().ToHexString(), "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12");

    // A context dropped before its final step releases its state (checked by the leak sanitizer).
    NetworkData abandoned;
    abandoned.Allocate(netlib::GetSha1ContextSize());
    netlib::Sha1Init(abandoned.GetMutableData());
    netlib::Sha1Update(abandoned.GetMutableData(), "x", 1);
    // Init again on a live context restarts it.
    netlib::Sha1Init(abandoned.GetMutableData());
    // This is the SHA-1 of empty input, which proves that the "x" fed before the second Init left
    // no trace.
    EXPECT_EQ(abandoned.Sha1Final().ToHexString(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // This context is initialised and then goes out of scope with no final step, so releasing its
    // state is left to the buffer's destruction.
    NetworkData again;
    again.Allocate(netlib::GetMd5ContextSize());
    netlib::Md5Init(again.GetMutableData());
}
