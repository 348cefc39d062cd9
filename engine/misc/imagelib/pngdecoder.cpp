/*
 * Decodes PNG data through libpng into rows of four bytes a pixel in BGRA order. ReadInfo, Decode
 * and DecodeInto set the source on the decoder and then run RunPng, which pulls bytes back through
 * ReadPng. A library error goes through PngError, which stores the message and jumps back into
 * RunPng, so callers see only a false return. PngRun carries the state of one run, and its owner
 * deals with the texel block afterwards.
 */
#include "engine/misc/imagelib/imagedecoder.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace mwk::misc::imagelib {

struct PngAccess {
    // Copies at most 255 characters; a null message leaves an empty text.
    static void SetError(CPngDecoder* decoder, const char* message) {
        decoder->m_LastError.assign(message ? message : "", message ? strnlen(message, 255) : 0);
    }
};

namespace {

void ReadPng(png_structp png, png_bytep buffer, png_size_t count) {
    auto* decoder = static_cast<CPngDecoder*>(png_get_io_ptr(png));
    // libpng asks for small pieces; each fits the reader's 32-bit count.
    if (count > 0xFFFFFFFFu || decoder->ReadData(buffer, static_cast<std::uint32_t>(count)) != count)
        png_error(png, "Read Error");
}

// libpng requires that its error handler does not return, so the message is stored first and
// control then jumps to the setjmp in RunPng.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    PngAccess::SetError(static_cast<CPngDecoder*>(png_get_error_ptr(png)), message);
    png_longjmp(png, 1);
}

// Lives in RunPng's caller, so fields changed after setjmp still hold their values after a
// longjmp, which changed locals of RunPng would not.
struct PngRun {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::uint8_t* texels = nullptr;
    png_bytep* rows = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    // Set: the rows are written here (pitch bytes apart) instead of into `texels`.
    std::uint8_t* target = nullptr;
    std::size_t targetPitch = 0;
    png_uint_32 targetWidth = 0;
    png_uint_32 targetHeight = 0;
};

// Leaves `texels` alone: Decode either passes that block on or frees it.
void Destroy(PngRun& run) {
    png_destroy_read_struct(&run.png, run.info ? &run.info : nullptr, nullptr);
    std::free(run.rows);
    run.rows = nullptr;
}

// Reads the header, and with `decode` the texels; false on any library error.
bool RunPng(PngRun& run, CPngDecoder* decoder, bool decode) {
    run.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, decoder, PngError, nullptr);
    if (!run.png) return false;
    run.info = png_create_info_struct(run.png);
    if (!run.info) {
        Destroy(run);
        return false;
    }
    if (setjmp(png_jmpbuf(run.png))) {
        Destroy(run);
        return false;
    }
    png_set_read_fn(run.png, decoder, ReadPng);
    png_read_info(run.png, run.info);
    run.width = png_get_image_width(run.png, run.info);
    run.height = png_get_image_height(run.png, run.info);
    // The size and depth limits below are not applied to a header-only run.
    if (!decode) {
        Destroy(run);
        return true;
    }

    const int bitDepth = png_get_bit_depth(run.png, run.info);
    const int colourType = png_get_color_type(run.png, run.info);
    // Bits per source pixel: 8-bit RGBA gives 8 * 4 = 32 and passes, 16-bit RGB gives 48 and is
    // refused.
    if (bitDepth * png_get_channels(run.png, run.info) > 32 || !IsImageSizeAllowed(run.width, run.height)) {
        Destroy(run);
        return false;
    }
    png_set_expand(run.png);
    if (bitDepth == 16) png_set_strip_16(run.png);  // 16-bit grey reaches here
    if (!(colourType & PNG_COLOR_MASK_ALPHA)) png_set_filler(run.png, 255, PNG_FILLER_AFTER);
    if (!(colourType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(run.png);
    png_set_bgr(run.png);
    png_set_interlace_handling(run.png);
    // Must follow the transformations above, so that the row size checked next is that of the
    // converted output.
    png_read_update_info(run.png, run.info);
    if (png_get_rowbytes(run.png, run.info) != static_cast<png_size_t>(run.width) * 4) {
        Destroy(run);
        return false;
    }

    const std::size_t rowBytes = static_cast<std::size_t>(run.width) * 4;
    if (run.target) {
        if (run.width != run.targetWidth || run.height != run.targetHeight || run.targetPitch < rowBytes) {
            Destroy(run);
            return false;
        }
    } else {
        run.texels = static_cast<std::uint8_t*>(std::malloc(rowBytes * run.height));
    }
    std::uint8_t* base = run.target ? run.target : run.texels;
    const std::size_t pitch = run.target ? run.targetPitch : rowBytes;
    run.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * run.height));
    if (!base || !run.rows) {
        Destroy(run);
        return false;
    }
    // Row y starts at y * pitch: with a pitch of 512, row 3 starts at byte 1536.
    for (png_uint_32 y = 0; y < run.height; ++y) run.rows[y] = base + y * pitch;
    png_read_image(run.png, run.rows);  // every interlace pass
    // An error after the last row still fails the whole decode.
    png_read_end(run.png, nullptr);
    Destroy(run);
    return true;
}

}  // namespace

bool CPngDecoder::ReadInfo(const void* data, std::uint32_t size, std::uint32_t* width, std::uint32_t* height) {
    SetSource(data, size);
    PngRun run;
    if (!RunPng(run, this, false)) return false;
    if (width) *width = run.width;
    if (height) *height = run.height;
    return true;
}

// `out` is replaced only on success.
bool CPngDecoder::Decode(const void* data, std::uint32_t size, CDecodedImage& out) {
    SetSource(data, size);
    auto run = std::make_unique<PngRun>();
    if (!RunPng(*run, this, true)) {
        std::free(run->texels);
        return false;
    }
    CDecodedImage image;
    image.m_Width = run->width;
    image.m_Height = run->height;
    image.SetTexels(run->texels);
    image.m_FrameCount = 1;
    out = std::move(image);
    return true;
}

// A failure part-way through may leave some rows already written to `target`.
bool CPngDecoder::DecodeInto(const void* data, std::uint32_t size, std::uint8_t* target, std::size_t pitch,
                             std::uint32_t width, std::uint32_t height) {
    if (!target) return false;
    SetSource(data, size);
    PngRun run;
    run.target = target;
    run.targetPitch = pitch;
    run.targetWidth = width;
    run.targetHeight = height;
    return RunPng(run, this, true);
}

}  // namespace mwk::misc::imagelib
