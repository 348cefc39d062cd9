/*
 * Checks gzip compression and decompression by round trips, then by bad, truncated and oversized
 * input. Both calls return the data with a success flag, and the log is examined for the reason of
 * a failure. Data and flag are separate results: a truncated stream fails but still hands back
 * what it could inflate.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "log_capture.h"
#include "netlib/gzip.h"

using netlib::NetworkData;
namespace gz = netlib::gzip;

namespace {
// Makes the same text on each run from a fixed seed, using the letters a to g. Unsigned arithmetic
// wraps, so the overflow in the multiplication is well defined.
std::string sample(std::size_t n) {
    std::string s;
    s.reserve(n);
    unsigned x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>('a' + (x >> 16) % 7));
    }
    return s;
}
}  // namespace

TEST(Gzip, EmptyInputMakesTheSmallestStream) {
    auto [packed, ok] = gz::Compress(NetworkData(), 9);
    ASSERT_TRUE(ok);
    // A 10-byte header, 2 bytes of empty deflate data and an 8-byte trailer.
    EXPECT_EQ(packed.GetSize(), 20u);
    auto [back, ok2] = gz::Decompress(packed);
    EXPECT_TRUE(ok2);
    EXPECT_TRUE(back.IsEmpty());
}

TEST(Gzip, RoundTripAtEveryLevel) {
    std::string text = sample(100000);
    // Level -1 is zlib's own default; 0 stores without compressing.
    for (int level = -1; level <= 9; ++level) {
        auto [packed, ok] = gz::Compress(NetworkData(text), level);
        ASSERT_TRUE(ok) << level;
        auto [back, ok2] = gz::Decompress(packed);
        EXPECT_TRUE(ok2) << level;
        EXPECT_EQ(back.ToString(), text) << level;
    }
}

TEST(Gzip, ExactlyOneStepOfOutput) {
    std::string text = sample(16384);
    auto [packed, ok] = gz::Compress(NetworkData(text), 6);
    ASSERT_TRUE(ok);
    auto [back, ok2] = gz::Decompress(packed);
    EXPECT_TRUE(ok2);
    EXPECT_EQ(back.GetSize(), 16384u);
}

TEST(Gzip, BadInputsAreReportedWithTheirCodes) {
    kosu_test::LogCapture capture;
    auto [none, ok] = gz::Decompress(NetworkData());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(capture.Has("Decompression successful:"));

    // A zlib stream is not gzip.
    std::string text = "hello hello hello";
    std::vector<unsigned char> z(compressBound(text.size()));
    uLongf zlen = z.size();
    ASSERT_EQ(compress(z.data(), &zlen, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
    capture.Clear();
    auto [bad, ok2] = gz::Decompress(NetworkData(z.data(), static_cast<unsigned>(zlen)));
    EXPECT_FALSE(ok2);
    EXPECT_TRUE(bad.IsEmpty());
    // -3 is zlib's Z_DATA_ERROR, here caused by the missing gzip header.
    EXPECT_TRUE(capture.Has("inflate failed (ret = -3)", 2));

    // A stream cut short gives what was inflated so far.
    std::string big = sample(200000);
    auto [packed, ok3] = gz::Compress(NetworkData(big), 1);
    ASSERT_TRUE(ok3);
    NetworkData cut(packed.GetData(), packed.GetSize() / 2);
    auto [part, ok4] = gz::Decompress(cut);
    EXPECT_FALSE(ok4);
    EXPECT_GT(part.GetSize(), 0u);
    EXPECT_LT(part.GetSize(), big.size());
    // The partial output must be an exact prefix of the original, not merely shorter.
    EXPECT_EQ(part.ToString(), big.substr(0, part.GetSize()));

    capture.Clear();
    // Level 10 is above zlib's highest, 9, so initialization fails with -2, Z_STREAM_ERROR.
    auto [none2, ok5] = gz::Compress(NetworkData("x"), 10);
    EXPECT_FALSE(ok5);
    EXPECT_TRUE(none2.IsEmpty());
    EXPECT_TRUE(capture.Has("deflateInit failed (Expected: (ret) != (0), actual: -2 vs 0)", 2));
}

TEST(Gzip, OutputIsCapped) {
    kosu_test::LogCapture capture;
    std::string zeros(10 * 1024 * 1024, '\0');
    auto [packed, ok] = gz::Compress(NetworkData(zeros.data(), static_cast<unsigned>(zeros.size())), 9);
    ASSERT_TRUE(ok);
    EXPECT_LT(packed.GetSize(), 20000u);
    // 10 MiB of zeros meets a limit of 1 MiB. Unlike the truncated stream, this failure returns no
    // partial data.
    auto [capped, ok2] = gz::Decompress(packed, 1024 * 1024);
    EXPECT_FALSE(ok2);
    EXPECT_TRUE(capped.IsEmpty());
    EXPECT_TRUE(capture.Has("inflate failed: output larger than 1048576 bytes", 2));
    // The default limit lets the same stream through, so the failure above came from the cap
    // alone.
    auto [full, ok3] = gz::Decompress(packed);
    EXPECT_TRUE(ok3);
    EXPECT_EQ(full.GetSize(), zeros.size());
}
