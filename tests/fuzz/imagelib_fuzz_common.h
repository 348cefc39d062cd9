// Shared by the picture fuzzers: each input is decoded as it stands, or used as edits of a
// valid picture made at start-up, so that the fuzzer reaches past the headers quickly.
#pragma once

#include "engine/misc/imagelib/imagedecoder.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imagelib_fuzz {

using fuzz_seed::Prepare;

// Header and full decode; every texel is read so that a short buffer shows up. The picture
// is copied to a buffer of exactly its size, so that a read past its end shows up too.
inline void Exercise(mwk::misc::imagelib::CImageDecoder& decoder, const std::string& picture) {
    using namespace mwk::misc::imagelib;
    const std::vector<std::uint8_t> bytes(picture.begin(), picture.end());
    const auto size = static_cast<std::uint32_t>(bytes.size());
    std::uint32_t width = 0, height = 0;
    decoder.ReadInfo(bytes.data(), size, &width, &height);
    CDecodedImage image;
    if (decoder.Decode(bytes.data(), size, image)) {
        volatile std::uint32_t sum = 0;
        const std::size_t total = image.FrameBytes() * image.m_FrameCount;
        for (std::size_t k = 0; k < total; ++k) sum = sum + image.m_Texels[k];
        if (image.m_FrameDelays.size() > 0) sum = sum + static_cast<std::uint32_t>(image.m_FrameDelays[0]);
    }
}

}  // namespace imagelib_fuzz
