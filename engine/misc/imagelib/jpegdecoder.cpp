/*
 * Decodes JPEG data with libjpeg into one opaque BGRA frame, or reads just the size from the
 * header. libjpeg pulls its input through a source manager that refills a buffer from the
 * decoder's memory reader. Its errors do not return: they jump back into RunJpeg, which destroys
 * the library object and answers false. Prepare must therefore install the error and source
 * handlers before RunJpeg starts. Whatever has to survive a jump lives in one heap object, from
 * which Decode takes or frees the buffers.
 */
#include "engine/misc/imagelib/imagedecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <jerror.h>

namespace mwk::misc::imagelib {

namespace {

constexpr std::uint32_t kSourceBufferSize = 4096;

struct JpegError {
    // Must stay the first member: ErrorExit turns the library's pointer to the manager back into a
    // JpegError. The same holds for the manager in JpegSource.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default handler, which ends the process. libjpeg does not expect this handler
// to return, hence the jump.
[[noreturn]] void ErrorExit(j_common_ptr info) {
    (*info->err->output_message)(info);
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// A source over the decoder's memory reader, refilled 4096 bytes at a time.
struct JpegSource {
    jpeg_source_mgr manager;
    CImageDecoder* decoder;
    bool startOfFile;
    JOCTET buffer[kSourceBufferSize];
};

void InitSource(j_decompress_ptr info) { reinterpret_cast<JpegSource*>(info->src)->startOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr info) {
    auto* src = reinterpret_cast<JpegSource*>(info->src);
    std::uint32_t n = src->decoder->ReadData(src->buffer, kSourceBufferSize);
    if (n == 0) {
        // Data that is empty from the start is an error and jumps out of here; data that runs out
        // later is just a warning.
        if (src->startOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        // An end-of-image marker ends a short picture.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->manager.next_input_byte = src->buffer;
    src->manager.bytes_in_buffer = n;
    src->startOfFile = false;
    // TRUE means that the buffer holds data, so libjpeg never has to suspend and wait for more.
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
    auto* src = reinterpret_cast<JpegSource*>(info->src);
    if (count <= 0) return;
    // With 100 bytes buffered, a skip of 5000 uses those, then a full refill of 4096, and moves
    // 804 into the next one. Past the end each refill still supplies the 2 marker bytes, so the
    // loop ends.
    while (count > static_cast<long>(src->manager.bytes_in_buffer)) {
        count -= static_cast<long>(src->manager.bytes_in_buffer);
        FillInputBuffer(info);
    }
    src->manager.next_input_byte += count;
    src->manager.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// Everything a run needs, kept out of the function that sets the jump target.
struct JpegRun {
    jpeg_decompress_struct info;
    JpegError error;
    JpegSource source;
    // Kept here, not in locals of RunJpeg, because locals changed after setjmp have no reliable
    // value after the jump. The caller frees both buffers.
    std::uint8_t* texels = nullptr;
    JSAMPLE* row = nullptr;
};

void Prepare(JpegRun& run, CImageDecoder* decoder) {
    run.info.err = jpeg_std_error(&run.error.manager);
    run.error.manager.error_exit = ErrorExit;
    run.source.manager.init_source = InitSource;
    run.source.manager.fill_input_buffer = FillInputBuffer;
    run.source.manager.skip_input_data = SkipInputData;
    run.source.manager.resync_to_restart = jpeg_resync_to_restart;
    run.source.manager.term_source = TermSource;
    // An empty buffer makes libjpeg call FillInputBuffer at its first read.
    run.source.manager.bytes_in_buffer = 0;
    run.source.manager.next_input_byte = nullptr;
    run.source.decoder = decoder;
    run.source.startOfFile = true;
}

// Reads the header, and with `decode` the texels; false on any library error.
bool RunJpeg(JpegRun& run, bool decode) {
    // Set before the first library call, as any of them may raise an error, including the creation
    // below when the version or struct size does not match the library's.
    if (setjmp(run.error.jump)) {
        jpeg_destroy_decompress(&run.info);
        return false;
    }
    jpeg_CreateDecompress(&run.info, 62, sizeof(jpeg_decompress_struct));
    // Creation clears the struct apart from the error manager and client data, so the source can
    // be attached only afterwards.
    run.info.src = &run.source.manager;
    jpeg_read_header(&run.info, TRUE);
    if (!decode) {
        jpeg_destroy_decompress(&run.info);
        return true;
    }
    // Grey pictures are expanded to colour; four-channel (CMYK) pictures are refused.
    if (run.info.jpeg_color_space == JCS_CMYK || run.info.jpeg_color_space == JCS_YCCK ||
        !IsImageSizeAllowed(run.info.image_width, run.info.image_height)) {
        jpeg_destroy_decompress(&run.info);
        return false;
    }
    run.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&run.info);
    // The copy loop relies on three bytes per pixel, and the output size is known only after the
    // start, so both are checked here.
    if (run.info.output_components != 3 ||
        !IsImageSizeAllowed(run.info.output_width, run.info.output_height)) {
        jpeg_destroy_decompress(&run.info);
        return false;
    }
    const std::size_t width = run.info.output_width;
    run.texels = static_cast<std::uint8_t*>(std::malloc(width * run.info.output_height * 4));
    run.row = static_cast<JSAMPLE*>(std::malloc(width * 3));
    // Whichever buffer was allocated is left in the run for Decode to free.
    if (!run.texels || !run.row) {
        jpeg_destroy_decompress(&run.info);
        return false;
    }
    while (run.info.output_scanline < run.info.output_height) {
        // The row address is taken before the read, because jpeg_read_scanlines advances
        // output_scanline.
        std::uint8_t* p = run.texels + static_cast<std::size_t>(run.info.output_scanline) * width * 4;
        JSAMPROW rows[1] = {run.row};
        if (jpeg_read_scanlines(&run.info, rows, 1) != 1) break;
        for (std::size_t x = 0; x < width; ++x) {
            // An RGB sample of 10, 20, 30 is stored as 30, 20, 10, 255.
            p[0] = run.row[3 * x + 2];
            p[1] = run.row[3 * x + 1];
            p[2] = run.row[3 * x];
            p[3] = 255;
            p += 4;
        }
    }
    jpeg_finish_decompress(&run.info);
    jpeg_destroy_decompress(&run.info);
    return true;
}

}  // namespace

bool CJpegDecoder::ReadInfo(const void* data, std::uint32_t size, std::uint32_t* width, std::uint32_t* height) {
    SetSource(data, size);
    auto run = std::make_unique<JpegRun>();
    Prepare(*run, this);
    if (!RunJpeg(*run, false)) return false;
    // Destroying the library object frees its pools but leaves these plain fields in the struct,
    // so they can still be read.
    if (width) *width = run->info.image_width;
    if (height) *height = run->info.image_height;
    return true;
}

bool CJpegDecoder::Decode(const void* data, std::uint32_t size, CDecodedImage& out) {
    SetSource(data, size);
    auto run = std::make_unique<JpegRun>();
    Prepare(*run, this);
    const bool ok = RunJpeg(*run, true);
    // The row buffer is needed only during the run; free accepts the null left by an early
    // failure.
    std::free(run->row);
    if (!ok) {
        std::free(run->texels);
        return false;
    }
    CDecodedImage image;
    image.m_Width = run->info.output_width;
    image.m_Height = run->info.output_height;
    // The picture owns the texels from here on, so the run's pointer must not be freed as well.
    image.SetTexels(run->texels);
    image.m_FrameCount = 1;
    out = std::move(image);
    return true;
}

}  // namespace mwk::misc::imagelib
