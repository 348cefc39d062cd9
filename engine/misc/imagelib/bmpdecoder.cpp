/*
 * Serves bitmap files as decoded images, with CBitmap doing all the parsing. ReadInfo gives the
 * size and Decode a single frame of four bytes per texel, top row first. Both load the whole
 * bitmap, so asking for the size also reads the texels.
 */
#include "engine/misc/imagelib/bitmap.h"
#include "engine/misc/imagelib/imagedecoder.h"

#include <cstdlib>

namespace mwk::misc::imagelib {

bool CBmpDecoder::ReadInfo(const void* data, std::uint32_t size, std::uint32_t* width, std::uint32_t* height) {
    CBitmap bitmap;
    if (!bitmap.LoadFromMemory(data, size)) return false;
    // Either pointer may be null when the caller does not need that side.
    if (width) *width = static_cast<std::uint32_t>(bitmap.Width());
    if (height) *height = static_cast<std::uint32_t>(bitmap.Height());
    return true;
}

bool CBmpDecoder::Decode(const void* data, std::uint32_t size, CDecodedImage& out) {
    CBitmap bitmap;
    if (!bitmap.LoadFromMemory(data, size)) return false;
    // Filled locally and moved into out at the end, so a failure leaves the caller's image as it
    // was.
    CDecodedImage image;
    image.m_Width = static_cast<std::uint32_t>(bitmap.Width());
    image.m_Height = static_cast<std::uint32_t>(bitmap.Height());
    image.SetTexels(static_cast<std::uint8_t*>(std::malloc(image.FrameBytes())));
    if (!image.m_Texels) return false;
    std::uint8_t* p = image.m_Texels;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const BgraTexel& t = bitmap.Texel(x, y);
            *p++ = t.blue;
            *p++ = t.green;
            *p++ = t.red;
            *p++ = static_cast<std::uint8_t>(255 - t.alpha);  // the reader's 0 is opaque
        }
    }
    image.m_FrameCount = 1;
    out = std::move(image);
    return true;
}

}  // namespace mwk::misc::imagelib
