/*
 * Decodes GIF data with giflib into BGRA frames, or reads just the screen size. giflib pulls its
 * input through a callback into the decoder's own memory reader, so the source has to be set
 * before the file is opened. Decode walks the records in order: each image draws colour indices
 * onto one shared canvas, and the whole canvas then becomes a new frame. Graphic controls
 * collected on the way supply the transparent index and, at the end, the delays. The result is
 * built in a local picture, so a failure leaves the caller's picture untouched.
 */
#include "engine/misc/imagelib/imagedecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace mwk::misc::imagelib {

namespace {

// giflib's input callback: copies from the data, never beyond its end; a short read
// makes giflib report an error.
int ReadGif(GifFileType* gif, GifByteType* buffer, int count) {
    // UserData is the decoder that OpenGif passed to DGifOpen.
    auto* decoder = static_cast<CImageDecoder*>(gif->UserData);
    if (count <= 0) return 0;
    return static_cast<int>(decoder->ReadData(buffer, static_cast<std::uint32_t>(count)));
}

// DGifOpen already reads the header and screen descriptor through ReadGif, so SetSource must have
// run first. The error code is dropped; a null result is the whole answer.
GifFileType* OpenGif(CImageDecoder* decoder) {
    int error = 0;
    return DGifOpen(decoder, ReadGif, &error);
}

bool CloseGif(GifFileType* gif) {
    int error = 0;
    return DGifCloseFile(gif, &error) == GIF_OK;
}

}  // namespace

bool CGifDecoder::ReadInfo(const void* data, std::uint32_t size, std::uint32_t* width, std::uint32_t* height) {
    SetSource(data, size);
    GifFileType* gif = OpenGif(this);
    if (!gif) return false;
    // The sizes are signed in giflib, so a negative one is reported as 0 instead of wrapping to a
    // huge unsigned value.
    if (width) *width = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
    if (height) *height = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
    return CloseGif(gif);
}

bool CGifDecoder::Decode(const void* data, std::uint32_t size, CDecodedImage& out) {
    // Controls belong to one Decode call; they stay readable through GraphicControls() afterwards,
    // even when decoding fails.
    m_GraphicControls.clear();
    SetSource(data, size);
    GifFileType* gif = OpenGif(this);
    if (!gif) return false;

    CDecodedImage image;
    const int screenWidth = gif->SWidth, screenHeight = gif->SHeight;
    // LZW codes take at least 3 bits and stand for at most 4,096 pixels each, so the bytes
    // present bound the pixels any frame can have; a screen beyond that is not a picture.
    const std::uint64_t describable = static_cast<std::uint64_t>(size) * 8 / 3 * 4096;
    bool error = screenWidth <= 0 || screenHeight <= 0 ||
                 !IsImageSizeAllowed(static_cast<std::uint32_t>(screenWidth), static_cast<std::uint32_t>(screenHeight)) ||
                 static_cast<std::uint64_t>(screenWidth) * static_cast<std::uint64_t>(screenHeight) > describable;
    std::vector<GifPixelType> canvas;
    if (!error) {
        image.m_Width = static_cast<std::uint32_t>(screenWidth);
        image.m_Height = static_cast<std::uint32_t>(screenHeight);
        // The canvas holds colour indices, not colours, and outlives the single image: a later
        // image that covers part of the screen leaves the earlier pixels around it in place.
        canvas.assign(static_cast<std::size_t>(screenWidth) * screenHeight,
                      static_cast<GifPixelType>(gif->SBackGroundColor));
    }

    GifRecordType record = UNDEFINED_RECORD_TYPE;
    while (!error) {
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            error = true;
            break;
        }
        if (record == TERMINATE_RECORD_TYPE) break;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) {
                error = true;
                break;
            }
            const GifImageDesc& desc = gif->Image;
            const long long left = desc.Left, top = desc.Top, width = desc.Width, height = desc.Height;
            // The image must lie wholly inside the screen, because DGifGetLine writes straight
            // into the canvas. The long long copies keep the sums from overflowing.
            if (left < 0 || top < 0 || width < 0 || height < 0 || left + width > screenWidth ||
                top + height > screenHeight) {
                error = true;
                break;
            }
            // Lines go into the canvas at the image's place, interlaced ones in four passes.
            static constexpr int kInterlacedStart[4] = {0, 4, 2, 1};
            static constexpr int kInterlacedStep[4] = {8, 8, 4, 2};
            const int passes = desc.Interlace ? 4 : 1;
            for (int pass = 0; pass < passes && !error && width > 0; ++pass) {
                const int start = desc.Interlace ? kInterlacedStart[pass] : 0;
                const int step = desc.Interlace ? kInterlacedStep[pass] : 1;
                for (long long row = start; row < height; row += step) {
                    GifPixelType* line = canvas.data() + (top + row) * screenWidth + left;
                    if (DGifGetLine(gif, line, static_cast<int>(width)) == GIF_ERROR) {
                        error = true;
                        break;
                    }
                }
            }
            if (error) break;

            // A frame of the whole canvas through the image's colour map, or the screen's.
            const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            if (!map || !map->Colors || map->ColorCount <= 0) {
                error = true;
                break;
            }
            // Both bounds are checked again for the total with this frame added. At 1000 x 1000 a
            // frame takes 4,000,000 bytes, so 67 frames fit in kMaxImageBytes and the 68th is
            // refused.
            const std::uint32_t frames = image.m_FrameCount + 1;
            if (!IsImageSizeAllowed(image.m_Width, image.m_Height, frames) ||
                static_cast<std::uint64_t>(image.m_Width) * image.m_Height * frames > describable) {
                error = true;
                break;
            }
            // The first call gets a null pointer and acts as malloc. On failure the old block
            // still belongs to image, whose destructor frees it.
            auto* grown = static_cast<std::uint8_t*>(std::realloc(image.m_Texels, image.FrameBytes() * frames));
            if (!grown) {
                error = true;
                break;
            }
            image.m_Texels = grown;
            // m_FrameCount still holds the old count here, which makes it the index of the new
            // frame; it is raised only afterwards.
            std::uint8_t* p = grown + image.FrameBytes() * image.m_FrameCount;
            image.m_FrameCount = frames;
            // The last graphic control read names the transparent index, flags or not.
            const int transparent = m_GraphicControls.empty() ? -1 : m_GraphicControls.back()[4];
            for (GifPixelType index : canvas) {
                if (index >= map->ColorCount) {  // outside the map: transparent black
                    std::memset(p, 0, 4);
                } else {
                    const GifColorType& c = map->Colors[index];
                    p[0] = c.Blue;
                    p[1] = c.Green;
                    p[2] = c.Red;
                    p[3] = index == transparent ? 0 : 255;
                }
                p += 4;
            }
        } else if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                error = true;
                break;
            }
            // giflib hands out an extension one sub-block at a time and sets block to null after
            // the last.
            while (block) {
                if (code == GRAPHICS_EXT_FUNC_CODE) {
                    GraphicControl control{};
                    // block[0] is the length of the data after it, so a length of 4 copies 5 bytes
                    // and leaves the sixth at zero. The minimum keeps a longer block within the
                    // array.
                    std::memcpy(control.data(), block, std::min<std::size_t>(control.size(), block[0] + 1u));
                    m_GraphicControls.push_back(control);
                }
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    error = true;
                    break;
                }
            }
        }
    }
    CloseGif(gif);
    // A stream that ends properly but holds no image is a failure too.
    if (error || image.m_FrameCount == 0) return false;

    // Delays are stored per graphic control, not per frame, so their number can differ from
    // m_FrameCount. Bytes 0x2C and 0x01 give 300 hundredths of a second, stored as 3000 ms.
    for (const GraphicControl& control : m_GraphicControls)
        image.m_FrameDelays.push_back((control[2] | control[3] << 8) * 10);
    out = std::move(image);
    return true;
}

}  // namespace mwk::misc::imagelib
