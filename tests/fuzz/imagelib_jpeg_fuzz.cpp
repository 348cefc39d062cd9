// JPEG decoder over arbitrary bytes and edits of a small colour picture.
#include "encoders.h"
#include "imagelib_fuzz_common.h"

namespace {
std::string MakeSeed() {
    std::vector<std::uint8_t> rgb(16 * 16 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 37);
    return imagelib_test::EncodeJpeg(16, 16, 3, rgb, 75);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string seed = MakeSeed();
    mwk::misc::imagelib::CJpegDecoder decoder;
    imagelib_fuzz::Exercise(decoder, imagelib_fuzz::Prepare(seed, data, size));
    return 0;
}
