// Shared by the picture fuzzers: each input is decoded as it stands, or used as edits of a
// valid picture made at start-up, so that the fuzzer reaches past the headers quickly.
#pragma once

#include "engine/misc/imagelib/imagedecoder.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace imagelib_fuzz {

// Input byte 0 chooses: bit 0 clear, the rest of the input as it stands; set, the seed
// with (position high, position low, xor) triples applied and, with bit 1, cut at the
// position in bytes 1 and 2.
inline std::string Prepare(const std::string& seed, const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    if (!(data[0] & 1) || seed.empty()) return std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string out = seed;
    std::size_t i = 1;
    if ((data[0] & 2) && size >= 3) {
        out.resize((static_cast<std::size_t>(data[1]) << 8 | data[2]) % (seed.size() + 1));
        i = 3;
    }
    for (; i + 2 < size && !out.empty(); i += 3) {
        const std::size_t at = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % out.size();
        out[at] = static_cast<char>(out[at] ^ data[i + 2]);
    }
    return out;
}

// Header and full decode; every texel is read so that a short buffer shows up.
inline void Exercise(mwk::misc::imagelib::CImageDecoder& decoder, const std::string& bytes) {
    using namespace mwk::misc::imagelib;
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
