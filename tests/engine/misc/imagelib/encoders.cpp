/*
 * Turns raw samples into the bytes of PNG, JPEG, GIF and JPEG 2000 files by driving libpng,
 * libjpeg, giflib and OpenJPEG. The first three collect their output in memory, while the JPEG
 * 2000 path writes a file in the caller's scratch folder and reads it back. Each encoder describes
 * the picture first, then feeds rows or planes, then finishes the stream before its bytes are
 * taken. PNG, GIF and JPEG 2000 failures surface as std::runtime_error; JPEG relies on libjpeg's
 * standard error handler.
 */
#include "encoders.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>

namespace imagelib_test {

// ---- PNG ---------------------------------------------------------------------------

namespace {
void PngWrite(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
// Bytes are already in the string, so there is nothing to flush; a null callback would make libpng
// fall back to its own flush, which expects a FILE.
void PngFlush(png_structp) {}
}  // namespace

std::string EncodePng(const PngSpec& spec) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp to this point with a non-zero value; the structs are freed
    // here and the failure becomes an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png encoder failed");
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // An incomplete triple at the end is dropped: 7 bytes give entries at 0 and 3, and i = 6 stops
    // because 8 is not below 7.
    for (std::size_t i = 0; i + 2 < spec.palette.size(); i += 3)
        palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
    png_write_info(png, info);
    if (spec.bitDepth == 16) png_set_swap(png);  // samples are given little-endian
    // Deriving the row length from the buffer serves packed depths as well: 48 bytes over 2 rows
    // are 24 per row. The height must not be zero.
    const std::size_t rowBytes = spec.samples.size() / spec.height;
    std::vector<png_bytep> rows;
    for (std::uint32_t y = 0; y < spec.height; ++y)
        rows.push_back(const_cast<png_bytep>(spec.samples.data() + y * rowBytes));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- JPEG --------------------------------------------------------------------------

std::string EncodeJpeg(std::uint32_t width, std::uint32_t height, int components,
                       const std::vector<std::uint8_t>& samples, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the memory itself and leaves it to the
    // caller to free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults depend on in_color_space and would overwrite quality and sampling factors, so
    // this comes after the former and before the latter.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (components == 3) {  // no chroma subsampling, so flat blocks stay exact
        for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + info.next_scanline * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // buffer and size hold their final values only after jpeg_finish_compress, so the copy is made
    // here, before the memory is freed.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// ---- GIF ---------------------------------------------------------------------------

namespace {
int GifWrite(GifFileType* gif, const GifByteType* data, int size) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size);
    return size;
}
ColorMapObject* MakeMap(const std::vector<std::uint8_t>& rgb) {
    // Null stands for no colour table. Otherwise giflib copies the colours, so the vector may go,
    // and the caller frees the map; a count that is no power of two also yields null.
    if (rgb.empty()) return nullptr;
    const int count = static_cast<int>(rgb.size() / 3);
    std::vector<GifColorType> colours;
    for (int i = 0; i < count; ++i) colours.push_back({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
    return GifMakeMapObject(count, colours.data());
}
void Check(int result, const char* what) {
    if (result == GIF_ERROR) throw std::runtime_error(what);
}
}  // namespace

std::string EncodeGif(const GifSpec& spec) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    if (!gif) throw std::runtime_error("EGifOpen");
    // GIF89a has to be chosen before the screen descriptor, which writes the signature; control
    // extensions belong to that version.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = MakeMap(spec.globalColours);
    Check(EGifPutScreenDesc(gif, spec.width, spec.height, 8, spec.background, global), "screen");
    GifFreeMapObject(global);
    for (const GifFrame& f : spec.frames) {
        if (f.withControl) {
            // The delay goes in low byte first: 258 becomes 2, 1.
            GifByteType control[4] = {f.controlFlags, static_cast<GifByteType>(f.delay & 0xFF),
                                      static_cast<GifByteType>(f.delay >> 8), f.transparentIndex};
            Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), "control");
        }
        ColorMapObject* local = MakeMap(f.localColours);
        Check(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local), "image");
        GifFreeMapObject(local);
        // The writer takes rows in file order: interlaced pictures pass by pass.
        std::vector<int> order;
        if (f.interlaced) {
            // Four passes: for a height of 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5,
            // 7, 9.
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < f.height; y += step[p]) order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y) order.push_back(y);
        }
        for (int y : order)
            Check(EGifPutLine(gif, const_cast<GifPixelType*>(f.indexes.data() + y * f.width), f.width), "line");
    }
    Check(EGifCloseFile(gif, &error), "close");
    return out;
}

// ---- JPEG 2000 ---------------------------------------------------------------------

std::string EncodeJ2k(std::uint32_t width, std::uint32_t height, const std::vector<J2kComponent>& components,
                      int format, const std::filesystem::path& scratch, int colourSpace) {
    std::vector<opj_image_cmptparm_t> params(components.size());
    for (std::size_t i = 0; i < components.size(); ++i) {
        opj_image_cmptparm_t& p = params[i];
        std::memset(&p, 0, sizeof p);
        p.dx = components[i].dx;
        p.dy = components[i].dy;
        // Rounded up so that a partly covered sample counts: width 5 with dx 2 gives 3.
        p.w = (width + p.dx - 1) / p.dx;
        p.h = (height + p.dy - 1) / p.dy;
        p.prec = static_cast<OPJ_UINT32>(components[i].precision);
        p.sgnd = components[i].isSigned;
    }
    const auto space = colourSpace ? static_cast<OPJ_COLOR_SPACE>(colourSpace)
                                   : (components.size() >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(params.size()), params.data(), space);
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = width;
    image->y1 = height;
    for (std::size_t i = 0; i < components.size(); ++i)
        std::copy(components[i].samples.begin(), components[i].samples.end(), image->comps[i].data);

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    // Rate 0 in the single layer sets no size limit, which keeps the result lossless.
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    parameters.numresolution = 1;
    opj_codec_t* codec = opj_create_compress(format == 1 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!opj_setup_encoder(codec, &parameters, image)) throw std::runtime_error("opj_setup_encoder");
    const std::string path = (scratch / (format == 1 ? "out.jp2" : "out.j2k")).string();
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    // The stream is closed here, before the file is read back, and the handles are released before
    // a failed encode is thrown.
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!ok) throw std::runtime_error("opj encode");
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace imagelib_test
