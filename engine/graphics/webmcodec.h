// The two steps of video playback that need libwebm and libvpx: indexing a file's video
// track and decoding VP8 frames. The release program keeps them in a module beside it,
// loaded when the first video opens, so that a run that plays no video never maps the two
// libraries; other builds link them in.
#pragma once

#include <vpx/vpx_image.h>

#include <cstdint>
#include <vector>

namespace mwk::graphics {

// The largest frame a file may hold; larger ones are left out of the index.
constexpr std::uint32_t kWebMMaxFrameBytes = 64u << 20;

// One block of the video track: its first frame's place in the data.
struct CWebMFrame {
    std::int64_t time = 0;  // milliseconds
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    bool key = false;
};

// What the parser found: the segment's duration, the first video track and its blocks.
struct CWebMIndex {
    bool parsed = false;  // the parser finished, or stopped at the end of a file cut short
    bool haveTrack = false;
    std::uint64_t track = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::int64_t durationMs = 0;  // 0 when the file gives none or a bad one
    std::vector<CWebMFrame> frames;
};

struct CWebMCodec {
    void (*Index)(const unsigned char* data, std::uint64_t size, CWebMIndex* out);
    // A VP8 decoder, or null.
    void* (*OpenDecoder)();
    // The decoder's first picture for the frame, or null.
    const vpx_image_t* (*Decode)(void* decoder, const unsigned char* frame, std::uint32_t size);
    void (*CloseDecoder)(void* decoder);
};

// The codec, held until the matching release; null (logged) when its module cannot be
// loaded. The module is let go again when its last holder releases it: the game checks its
// videos when their package loads and plays them much later.
const CWebMCodec* AcquireWebMCodec();
void ReleaseWebMCodec();

}  // namespace mwk::graphics

// The module's one export.
extern "C" const mwk::graphics::CWebMCodec* mwk_webm_codec();
