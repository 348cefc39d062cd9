// Ogg Vorbis files made in memory by libvorbisenc, and the reference decode by libvorbisfile.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace mwk_test {

struct OggParams {
    int channels = 2;
    long rate = 44100;
    long frames = 44100;
    // Sample value of a channel at a frame, -1..1; a 440 Hz tone of amplitude 0.3 when empty.
    std::function<float(long frame, int channel)> signal;
    float quality = 0.1f;
    // Added to the granule position of every packet and page, headers included.
    std::int64_t granuleOffset = 0;
    // Pages of another (non-Vorbis) stream before the Vorbis stream and between its pages.
    bool foreignStreamFirst = false;
};

std::vector<std::uint8_t> MakeOgg(const OggParams& params);
// Only the three header packets (decodes to nothing).
std::vector<std::uint8_t> MakeHeadersOnlyOgg(int channels, long rate);

// The interleaved 16-bit PCM of the whole file by libvorbisfile, from `startFrame`.
std::vector<std::int16_t> ReferenceDecode(const std::vector<std::uint8_t>& file, std::int64_t startFrame = 0,
                                          std::size_t maxSamples = SIZE_MAX);

// Frequently used fixtures, made once per process.
const std::vector<std::uint8_t>& TenSecondStereo();  // 44.1 kHz, 441,000 frames
const std::vector<std::uint8_t>& TwoSecondMono();    // 22,050 Hz

}  // namespace mwk_test
