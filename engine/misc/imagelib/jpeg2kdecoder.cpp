/*
 * Decodes JPEG 2000 data with OpenJPEG into one BGRA frame, or reads just its size. Both entry
 * points share the steps up to the header: a stream over the caller's memory, a codec for the kind
 * chosen at construction, then the header itself. Decode goes on to check the size, decode the
 * components, convert sYCC to RGB, scale samples to 8 bits and spread subsampled ones. The
 * library's objects sit in one struct whose destructor releases them, so each step can simply
 * return false. Failures and the library's own messages go to the log.
 */
#include "engine/core/log.h"
#include "engine/misc/imagelib/imagedecoder.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mwk::misc::imagelib {

namespace {

constexpr const char* kTag = "jpeg2k";

// The text goes through "%s" so that a percent sign in it is not taken as a format. The callbacks
// below do the same with the library's messages, at level 1 for information, 2 for warnings and 3
// for errors.
void LogFailure(const char* text) { core::CLog::Instance()->LogMessage(kTag, 3, "%s", text); }

void InfoMessage(const char* text, void*) { core::CLog::Instance()->LogMessage(kTag, 1, "%s", text); }
void WarningMessage(const char* text, void*) { core::CLog::Instance()->LogMessage(kTag, 2, "%s", text); }
void ErrorMessage(const char* text, void*) { core::CLog::Instance()->LogMessage(kTag, 3, "%s", text); }

// The input stream over the decoder's data: -1 once nothing is left.
struct MemoryStream {
    const std::uint8_t* data;
    std::uint64_t size;
    // Stays between 0 and size: the callbacks clamp or refuse every move, so size - position
    // cannot wrap.
    std::uint64_t position;
};

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    // OpenJPEG takes -1, not 0, as the end of the stream.
    if (s->position >= s->size) return static_cast<OPJ_SIZE_T>(-1);
    // A request past the end is shortened to what is left; the library asks again and then gets
    // -1.
    const OPJ_SIZE_T n = static_cast<OPJ_SIZE_T>(std::min<std::uint64_t>(count, s->size - s->position));
    std::memcpy(buffer, s->data + s->position, n);
    s->position += n;
    return n;
}

// Moves by at most what lies in the direction asked and returns the distance really covered. From
// position 10, a skip of -25 goes to 0 and returns -10.
OPJ_OFF_T StreamSkip(OPJ_OFF_T count, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    if (count < 0) {
        const std::uint64_t back = std::min<std::uint64_t>(static_cast<std::uint64_t>(-count), s->position);
        s->position -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    const std::uint64_t ahead = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), s->size - s->position);
    s->position += ahead;
    return static_cast<OPJ_OFF_T>(ahead);
}

OPJ_BOOL StreamSeek(OPJ_OFF_T offset, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    // An offset equal to the size is accepted: it is the end position, where the next read returns
    // -1.
    if (offset < 0 || static_cast<std::uint64_t>(offset) > s->size) return OPJ_FALSE;
    s->position = static_cast<std::uint64_t>(offset);
    return OPJ_TRUE;
}

// The library's objects of one run, released together.
struct Jpeg2kRun {
    // The stream keeps a pointer to this member, so a run must stay where it is once
    // OpenAndReadHeader has been called on it.
    MemoryStream memory{};
    opj_stream_t* stream = nullptr;
    opj_codec_t* codec = nullptr;
    opj_image_t* image = nullptr;
    ~Jpeg2kRun() {
        // A run can stop after any step, so each object may still be null.
        if (image) opj_image_destroy(image);
        if (codec) opj_destroy_codec(codec);
        if (stream) opj_stream_destroy(stream);
    }
};

// Steps up to the header; false (logged) on failure.
bool OpenAndReadHeader(Jpeg2kRun& run, int kind, const void* data, std::uint32_t size) {
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);

    // Null data counts as an empty stream whatever size was passed.
    run.memory = {static_cast<const std::uint8_t*>(data), data ? size : 0u, 0};
    run.stream = opj_stream_create(run.memory.size, OPJ_TRUE);
    if (!run.stream) {
        LogFailure("Failed to create the stream.");
        return false;
    }
    // The null last argument is the free function: the memory belongs to the run, so the library
    // must not release it.
    opj_stream_set_user_data(run.stream, &run.memory, nullptr);
    // The library cannot ask the callbacks how long the data is; it needs the length to work out
    // how many bytes remain.
    opj_stream_set_user_data_length(run.stream, run.memory.size);
    opj_stream_set_read_function(run.stream, StreamRead);
    opj_stream_set_skip_function(run.stream, StreamSkip);
    opj_stream_set_seek_function(run.stream, StreamSeek);

    // Any kind other than the two named ones is read as a raw codestream.
    const OPJ_CODEC_FORMAT format = kind == CJpeg2kDecoder::kJp2File    ? OPJ_CODEC_JP2
                                    : kind == CJpeg2kDecoder::kJptStream ? OPJ_CODEC_JPT
                                                                         : OPJ_CODEC_J2K;
    run.codec = opj_create_decompress(format);
    if (!run.codec) {
        LogFailure("Failed to setup the decoder.");
        return false;
    }
    // The handlers go in before the setup so that messages from the setup and from the header are
    // logged too.
    opj_set_info_handler(run.codec, InfoMessage, nullptr);
    opj_set_warning_handler(run.codec, WarningMessage, nullptr);
    opj_set_error_handler(run.codec, ErrorMessage, nullptr);

    if (!opj_setup_decoder(run.codec, &parameters)) {
        LogFailure("Failed to setup the decoder.");
        return false;
    }
    // A successful read creates the image, which the run then owns.
    if (!opj_read_header(run.stream, run.codec, &run.image) || !run.image) {
        LogFailure("Failed to read the header.");
        return false;
    }
    return true;
}

// The size is the distance between two corners of the reference grid: x0 = 100 and x1 = 740 give
// 640. Corners in the wrong order give 0 instead of wrapping.
std::uint32_t ImageWidth(const opj_image_t* image) { return image->x1 > image->x0 ? image->x1 - image->x0 : 0; }
std::uint32_t ImageHeight(const opj_image_t* image) { return image->y1 > image->y0 ? image->y1 - image->y0 : 0; }

// sYCC to RGB in place: every component becomes full size.
bool SyccToRgb(opj_image_t* image) {
    // With fewer than three components there is no chroma to convert; the image stays as it is and
    // this counts as success.
    if (image->numcomps < 3) return true;
    opj_image_comp_t* c = image->comps;
    // The precision limit keeps the shifts below defined, and non-zero sizes keep w - 1 and h - 1
    // from wrapping in the chroma lookup.
    if (!c[0].data || !c[1].data || !c[2].data || c[0].w == 0 || c[0].h == 0 || c[1].w == 0 || c[1].h == 0 ||
        c[2].w == 0 || c[2].h == 0 || c[0].prec == 0 || c[0].prec > 31)
        return false;
    const std::uint32_t w = c[0].w, h = c[0].h;
    const std::size_t count = static_cast<std::size_t>(w) * h;
    // The new planes end up in the image, and opj_image_destroy releases them, so they have to
    // come from the library's own allocator.
    OPJ_INT32* red = static_cast<OPJ_INT32*>(opj_image_data_alloc(count * sizeof(OPJ_INT32)));
    OPJ_INT32* green = static_cast<OPJ_INT32*>(opj_image_data_alloc(count * sizeof(OPJ_INT32)));
    OPJ_INT32* blue = static_cast<OPJ_INT32*>(opj_image_data_alloc(count * sizeof(OPJ_INT32)));
    if (!red || !green || !blue) {
        opj_image_data_free(red);
        opj_image_data_free(green);
        opj_image_data_free(blue);
        return false;
    }
    // For 8 bits the offset is 128, the chroma value that means no colour, and the upper limit is
    // 255.
    const int offset = 1 << (c[0].prec - 1);
    const int upper = static_cast<int>((1u << c[0].prec) - 1);
    // Finds the chroma sample for a luma position through the two sampling steps. With a luma step
    // of 1 and a chroma step of 2, x = 5 reads column 2. The last column or row serves any
    // position beyond it.
    auto chroma = [&](const opj_image_comp_t& comp, std::uint32_t x, std::uint32_t y) {
        const std::uint64_t cx = std::min<std::uint64_t>(std::uint64_t{x} * c[0].dx / std::max(comp.dx, 1u), comp.w - 1);
        const std::uint64_t cy = std::min<std::uint64_t>(std::uint64_t{y} * c[0].dy / std::max(comp.dy, 1u), comp.h - 1);
        return comp.data[cy * comp.w + cx];
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Damaged streams decode to samples far outside the precision: work in double so the
            // sums cannot overflow, then clamp.
            const double luma = c[0].data[static_cast<std::size_t>(y) * w + x];
            const double cb = static_cast<double>(chroma(c[1], x, y)) - offset;
            const double cr = static_cast<double>(chroma(c[2], x, y)) - offset;
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            const auto toSample = [upper](double v) {
                return static_cast<OPJ_INT32>(std::clamp(v, 0.0, static_cast<double>(upper)));
            };
            // With 8 bits, luma 100, cb 128 and cr 178, the centred values are 0 and 50: red is
            // 100 + 70 = 170, green is 100 - 35 = 65 and blue stays 100.
            red[i] = toSample(luma + std::trunc(1.402 * cr));
            green[i] = toSample(luma - std::trunc(0.344 * cb + 0.714 * cr));
            blue[i] = toSample(luma + std::trunc(1.772 * cb));
        }
    }
    OPJ_INT32* planes[3] = {red, green, blue};
    for (int k = 0; k < 3; ++k) {
        // The old planes are released only now, because the loop above reads all three for every
        // pixel.
        opj_image_data_free(c[k].data);
        c[k].data = planes[k];
        // The new planes have the size and step of the luma plane, so the description must follow,
        // or later lookups would index them with the old chroma layout.
        c[k].w = w;
        c[k].h = h;
        c[k].dx = c[0].dx;
        c[k].dy = c[0].dy;
        c[k].prec = c[0].prec;
        // The samples were clamped to 0 and above, so ScaleSample must not add the signed offset
        // to them.
        c[k].sgnd = 0;
    }
    image->color_space = OPJ_CLRSPC_SRGB;
    return true;
}

// One sample scaled to 8 bits.
std::uint8_t ScaleSample(OPJ_INT32 sample, const opj_image_comp_t& comp) {
    const std::uint32_t precision = comp.prec;
    std::uint32_t v = static_cast<std::uint32_t>(sample);
    // Shifts signed samples up to start at 0: with 8 bits, -128 becomes 0 and 127 becomes 255. The
    // unsigned addition may wrap, which gives the right result for negative samples.
    if (comp.sgnd && precision > 0) v += static_cast<std::uint32_t>(std::uint64_t{1} << ((precision - 1) & 63));
    const std::int32_t s = 8 - static_cast<std::int32_t>(precision);
    // For 4 to 7 bits the sample moves up to fill the byte and its top bits are repeated below:
    // the 4-bit value 0xA gives 0xA0 + 0x0A = 0xAA. Above 8 bits the right shift drops the surplus
    // low bits, so 12 bits shift by 4, and the left-shifted part has nothing in its low byte.
    const std::int32_t r = precision <= 8 ? static_cast<std::int32_t>(precision) - s : static_cast<std::int32_t>(precision) - 8;
    const std::uint32_t value = ((v >> (static_cast<std::uint32_t>(r) & 31)) & 0xFF) +
                                ((v << (static_cast<std::uint32_t>(s) & 31)) & 0xFF);
    // Samples outside their precision can push the sum past 255, for example a 4-bit sample that
    // holds 0xFF.
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 255));
}

}  // namespace

bool CJpeg2kDecoder::ReadInfo(const void* data, std::uint32_t size, std::uint32_t* width, std::uint32_t* height) {
    SetSource(data, size);
    Jpeg2kRun run;
    if (!OpenAndReadHeader(run, m_Kind, data, size)) return false;
    // The size is reported as the header gives it; the bounds on size are applied in Decode.
    if (width) *width = ImageWidth(run.image);
    if (height) *height = ImageHeight(run.image);
    return true;
}

bool CJpeg2kDecoder::Decode(const void* data, std::uint32_t size, CDecodedImage& out) {
    SetSource(data, size);
    Jpeg2kRun run;
    if (!OpenAndReadHeader(run, m_Kind, data, size)) return false;
    opj_image_t* image = run.image;
    const std::uint32_t width = ImageWidth(image), height = ImageHeight(image);
    // The library allocates every component at full size before decoding.
    if (width == 0 || height == 0 || image->numcomps == 0 || !IsImageSizeAllowed(width, height) ||
        !IsImageSizeAllowed(width, height, image->numcomps)) {
        LogFailure("Failed to read the header.");
        return false;
    }
    // Four zeros select the whole image.
    if (!opj_set_decode_area(run.codec, image, 0, 0, 0, 0)) {
        LogFailure("Failed to set the decoded area.");
        return false;
    }
    if (!opj_decode(run.codec, run.stream, image) || !opj_end_decompress(run.codec, run.stream)) {
        LogFailure("Failed to decode image.");
        return false;
    }

    // After this the copy loop can take components 0, 1 and 2 as red, green and blue.
    if (image->color_space == OPJ_CLRSPC_SYCC && !SyccToRgb(image)) {
        LogFailure("Failed to decode image.");
        return false;
    }
    if (image->color_space != OPJ_CLRSPC_SYCC && image->numcomps == 3 && image->comps[0].dx == image->comps[0].dy &&
        image->comps[1].dx != 1)
        image->color_space = OPJ_CLRSPC_SYCC;
    else if (image->numcomps <= 2)
        image->color_space = OPJ_CLRSPC_GRAY;
    // Colour profiles are not applied.

    if (image->numcomps == 2) {
        LogFailure("Unsupported input data.");
        return false;
    }
    // Components beyond the fourth are ignored, and one component is taken as grey.
    const int used = image->numcomps >= 4 ? 4 : image->numcomps >= 3 ? 3 : 1;
    for (int k = 0; k < used; ++k) {
        const opj_image_comp_t& comp = image->comps[k];
        // The lookup below subtracts 1 from both sizes, so an empty component has to stop here.
        if (!comp.data || comp.w == 0 || comp.h == 0) {
            LogFailure("Failed to decode image.");
            return false;
        }
    }

    CDecodedImage result;
    result.m_Width = width;
    result.m_Height = height;
    // The texels come from malloc because CDecodedImage releases them with free. The width and
    // height must be set first, as FrameBytes() uses them.
    result.SetTexels(static_cast<std::uint8_t*>(std::malloc(result.FrameBytes())));
    if (!result.m_Texels) return false;
    // A subsampled component repeats each sample dx texels across and dy rows down.
    auto sample = [&](int k, std::uint32_t x, std::uint32_t y) {
        const opj_image_comp_t& comp = image->comps[k];
        // With dx = 2, texels 4 and 5 both read column 2. The minimum holds the index inside a
        // component smaller than the picture, and the maximum avoids a division by zero.
        const std::uint64_t cx = std::min<std::uint64_t>(x / std::max(comp.dx, 1u), comp.w - 1);
        const std::uint64_t cy = std::min<std::uint64_t>(y / std::max(comp.dy, 1u), comp.h - 1);
        return ScaleSample(comp.data[cy * comp.w + cx], comp);
    };
    std::uint8_t* p = result.m_Texels;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            if (used == 1) {
                p[0] = p[1] = p[2] = sample(0, x, y);
                p[3] = 255;
            } else {
                // The components come as red, green, blue and the texels are stored as blue,
                // green, red. A fourth component becomes the alpha; without one the texel is
                // opaque.
                p[0] = sample(2, x, y);
                p[1] = sample(1, x, y);
                p[2] = sample(0, x, y);
                p[3] = used == 4 ? sample(3, x, y) : 255;
            }
            p += 4;
        }
    }
    result.m_FrameCount = 1;
    // The caller's picture is replaced only at this point, so every failure above leaves it
    // unchanged.
    out = std::move(result);
    return true;
}

}  // namespace mwk::misc::imagelib
