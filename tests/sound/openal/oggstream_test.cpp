/*
 * Exercises COggStream on Ogg data made in memory, covering refused input, sample conversion, full
 * decodes, rewinding, seeking and streams without audio. Decoded samples are mostly compared with
 * ReferenceDecode, where a difference of one step is accepted. Read takes and returns sizes in
 * bytes, while the vectors count 16-bit samples, so factors of two recur. The seek tests also
 * inspect the recorded message boxes, which they clear first so that earlier entries don't count.
 */
#include "oggfixture.h"
#include "sound/openal/oggstream.h"
#include "test_support.h"

#include "engine/core/shellservices.h"

#include <gtest/gtest.h>
#include <win32/dialogs.h>

#include <cstdlib>
#include <string>
#include <vector>

using mwk::sound::COggStream;

namespace {

// The comma expression does its work during static initialization, before a test body runs; the
// constant itself only gives it a place to run.
[[maybe_unused]] const bool g_oggstream_ready = (mwk_test::UsePrivateDataFolders(), setenv("MWK_MESSAGE_BOX", "stderr", 1), true);

// Decodes from the current position, not from the start, so a stream that was already read needs a
// Rewind first. A read of zero bytes ends the loop.
std::vector<std::int16_t> DecodeAll(COggStream& stream) {
    std::vector<std::int16_t> pcm;
    std::int16_t chunk[4096];
    for (;;) {
        const std::size_t got = stream.Read(chunk, sizeof chunk);
        EXPECT_EQ(got % 2, 0u);
        if (got == 0) break;
        pcm.insert(pcm.end(), chunk, chunk + got / 2);
    }
    return pcm;
}

// Largest difference between two decodes over their common length.
int MaxDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    int worst = 0;
    // The subtraction is done in int, so even 32767 against -32768 gives 65535 without overflow.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Both caption and text must match exactly for a box to count.
int BoxesWith(const std::wstring& caption, const std::wstring& text) {
    int n = 0;
    for (const auto& box : compat::GetShownMessageBoxes())
        if (box.caption == caption && box.text == text) ++n;
    return n;
}

}  // namespace

TEST(OggStream, RefusesDataThatIsNotOneOrTwoChannelVorbis) {
    mwk_test::OggParams three;
    three.channels = 3;
    three.frames = 4410;
    const std::vector<std::uint8_t> threeChannels = mwk_test::MakeOgg(three);
    const std::vector<std::uint8_t>& good = mwk_test::TwoSecondMono();
    // The first page takes 58 bytes, so a cut at 200 keeps the identification header and breaks
    // off in the headers that follow.
    const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 200);
    const std::string text = "RIFF....WAVEfmt not an ogg file at all, just some bytes";
    const std::vector<std::uint8_t> notOgg(text.begin(), text.end());

    struct Case {
        const char* name;
        const std::uint8_t* data;
        std::size_t size;
    } cases[] = {
        {"null", nullptr, 100},
        {"empty", good.data(), 0},
        {"not ogg", notOgg.data(), notOgg.size()},
        {"three channels", threeChannels.data(), threeChannels.size()},
        {"truncated headers", truncated.data(), truncated.size()},
    };
    for (const Case& c : cases) {
        COggStream stream(8192);
        EXPECT_FALSE(stream.Open(c.data, c.size)) << c.name;
        EXPECT_FALSE(stream.IsOpen()) << c.name;
        EXPECT_TRUE(stream.IsEnd()) << c.name;
        // The null buffer is deliberate: a stream that failed to open must return 0 without
        // writing.
        EXPECT_EQ(stream.Read(nullptr, 8192), 0u) << c.name;
    }
}

TEST(OggStream, ConvertsByTruncationAndClamps) {
    struct Case {
        float in;
        std::int16_t out;
    } cases[] = {{1.5f, 32767}, {-1.5f, -32768}, {0.5f, 16384}, {-0.5f, -16384},
                 {1.0f, 32767}, {-1.0f, -32768}, {0.99999f, 32767}, {-0.00002f, 0}, {0.00006f, 1}};
    // The expected values follow from scaling by 32768: 0.99999 gives 32767.67 and is cut to
    // 32767, -0.00002 gives -0.66 and becomes 0, and 1.0 gives 32768, which is clamped to 32767.
    for (const Case& c : cases) EXPECT_EQ(COggStream::ToSample(c.in), c.out) << c.in;
}

TEST(OggStream, MonoAt22050GivesAtMost4096SamplesPerReadAndMatchesTheReferenceDecoder) {
    const std::vector<std::uint8_t>& file = mwk_test::TwoSecondMono();
    COggStream stream(8192);
    ASSERT_TRUE(stream.Open(file.data(), file.size()));
    EXPECT_FALSE(stream.IsStereo());
    EXPECT_EQ(stream.GetSampleRate(), 22050);
    std::int16_t chunk[8192];
    // 8192 bytes are 4096 mono samples; the array has twice that room.
    const std::size_t first = stream.Read(chunk, 8192);
    EXPECT_GT(first, 0u);
    EXPECT_LE(first, 8192u);
    // Without the rewind the decode below would miss the first chunk and the sizes would differ.
    ASSERT_TRUE(stream.Rewind());

    const std::vector<std::int16_t> ours = DecodeAll(stream);
    const std::vector<std::int16_t> reference = mwk_test::ReferenceDecode(file);
    EXPECT_TRUE(stream.IsEnd());
    EXPECT_EQ(ours.size(), reference.size());
    // COggStream truncates where libvorbisfile may round, so neighbouring values are accepted.
    EXPECT_LE(MaxDifference(ours, reference), 1);
}

TEST(OggStream, StereoMatchesTheReferenceAndRewindRepeatsTheStart) {
    const std::vector<std::uint8_t>& file = mwk_test::TenSecondStereo();
    COggStream stream(8192);
    ASSERT_TRUE(stream.Open(file.data(), file.size()));
    EXPECT_TRUE(stream.IsStereo());
    EXPECT_EQ(stream.GetSampleRate(), 44100);
    std::vector<std::int16_t> start(4096);
    ASSERT_EQ(stream.Read(start.data(), 8192), 8192u);
    // The comma operator guarantees that the rewind happens before the decode starts.
    const std::vector<std::int16_t> ours = (stream.Rewind(), DecodeAll(stream));
    const std::vector<std::int16_t> reference = mwk_test::ReferenceDecode(file);
    // 441,000 frames times two channels.
    EXPECT_EQ(ours.size(), 882000u);
    EXPECT_EQ(ours.size(), reference.size());
    EXPECT_LE(MaxDifference(ours, reference), 1);
    // The 4096 samples read before the rewind must come back unchanged at the head of the full
    // decode.
    EXPECT_TRUE(std::equal(start.begin(), start.end(), ours.begin()));
    EXPECT_DOUBLE_EQ(stream.GetDuration(), 10.0);
}

TEST(OggStream, SkipsAStreamThatIsNotVorbis) {
    mwk_test::OggParams params;
    params.frames = 22050;
    const std::vector<std::uint8_t> plain = mwk_test::MakeOgg(params);
    params.foreignStreamFirst = true;
    const std::vector<std::uint8_t> mixed = mwk_test::MakeOgg(params);
    // Shows that the foreign pages really went in; otherwise the comparison below would prove
    // nothing.
    ASSERT_GT(mixed.size(), plain.size());

    COggStream a(8192), b(8192);
    ASSERT_TRUE(a.Open(plain.data(), plain.size()));
    ASSERT_TRUE(b.Open(mixed.data(), mixed.size()));
    // Both files carry the same encoded audio, so the match has to be exact, with no tolerance.
    EXPECT_EQ(DecodeAll(a), DecodeAll(b));
    EXPECT_DOUBLE_EQ(b.GetDuration(), 0.5);
}

TEST(OggStream, SeekTimeResumesAtTheExactSample) {
    const std::vector<std::uint8_t>& file = mwk_test::TenSecondStereo();
    COggStream stream(8192);
    ASSERT_TRUE(stream.Open(file.data(), file.size()));
    compat::ClearShownMessageBoxes();
    mwk::core::CVisibleMessageBoxes visible;

    // 0.0005 s is about 22 frames into the file; this seek returns false but shows no box.
    EXPECT_FALSE(stream.SeekTime(0.0005));
    EXPECT_TRUE(compat::GetShownMessageBoxes().empty());

    // The order jumps back and then forward again, so a seek can't depend on the target lying
    // ahead.
    for (double seconds : {5.0, 0.25, 9.5}) {
        ASSERT_TRUE(stream.SeekTime(seconds)) << seconds;
        std::vector<std::int16_t> ours(8192);
        ASSERT_EQ(stream.Read(ours.data(), ours.size() * 2), ours.size() * 2) << seconds;
        // For 0.25 s this is frame 11025, where the reference decode starts.
        const auto frame = static_cast<std::int64_t>(44100 * seconds);
        const std::vector<std::int16_t> reference = mwk_test::ReferenceDecode(file, frame, ours.size());
        EXPECT_LE(MaxDifference(ours, reference), 1) << seconds;
    }
    // The file lasts 10 s, so this target lies past the end: the seek fails and leaves the stream
    // at its end, again without a box.
    EXPECT_FALSE(stream.SeekTime(10.5));
    EXPECT_TRUE(stream.IsEnd());
    EXPECT_TRUE(compat::GetShownMessageBoxes().empty());
}

TEST(OggStream, SeekWithoutAUsablePageShowsTheBox) {
    mwk_test::OggParams params;
    params.frames = 44100;
    // Granule positions now begin at 1,000,000,000, while 0.5 s asks for frame 22050, far below
    // what the pages carry.
    params.granuleOffset = 1'000'000'000;
    const std::vector<std::uint8_t> file = mwk_test::MakeOgg(params);
    COggStream stream(8192);
    ASSERT_TRUE(stream.Open(file.data(), file.size()));
    compat::ClearShownMessageBoxes();
    mwk::core::CVisibleMessageBoxes visible;
    EXPECT_FALSE(stream.SeekTime(0.5));
    EXPECT_EQ(BoxesWith(L"Error", L"Audio seek to time failed."), 1);
}

TEST(OggStream, HeadersOnlyDataOpensAndDecodesToNothing) {
    const std::vector<std::uint8_t> file = mwk_test::MakeHeadersOnlyOgg(2, 44100);
    COggStream stream(8192);
    // The three headers are enough for Open to succeed; the lack of audio shows only in the first
    // Read, which returns 0.
    ASSERT_TRUE(stream.Open(file.data(), file.size()));
    std::int16_t chunk[4096];
    EXPECT_EQ(stream.Read(chunk, sizeof chunk), 0u);
    EXPECT_TRUE(stream.IsEnd());
    EXPECT_DOUBLE_EQ(stream.GetDuration(), 0.0);
}
