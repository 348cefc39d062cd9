// Small WebM files for the video tests and the fuzz seeds: flat-coloured frames encoded
// with libvpx's VP8 encoder, written into a minimal WebM container.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mwk_test {

struct WebmFrameSpec {
    std::uint8_t y = 128, u = 128, v = 128;
    std::int64_t timeMs = 0;
    bool key = false;  // forces a key frame
};

struct WebmSpec {
    int width = 64;
    int height = 48;
    // The size written into the track header (0: the encoded size).
    int headerWidth = 0;
    int headerHeight = 0;
    std::vector<WebmFrameSpec> frames;
    double durationMs = -1.0;  // negative: no duration element
    int framesPerCluster = 4;
    bool videoTrack = true;    // false writes the track as an audio track
    bool blockGroups = false;  // frames in block groups instead of simple blocks
};

// `count` frames of `stepMs` each, luma 32 + 16 x index (grey), a key frame every
// `keyEvery` frames, duration count x stepMs.
WebmSpec GreyRamp(int count, std::int64_t stepMs, int keyEvery);

std::string MakeWebm(const WebmSpec& spec);

// The luma of frame `index` of GreyRamp.
inline std::uint8_t RampLuma(int index) {
    return static_cast<std::uint8_t>(32 + 16 * index);
}

}  // namespace mwk_test
