// PNG decoder over arbitrary bytes and edits of an interlaced palette picture.
#include "encoders.h"
#include "imagelib_fuzz_common.h"

#include <png.h>

namespace {
// Encodes a 9 by 7 picture once; each run then decodes what Prepare returns with a new decoder.
std::string MakeSeed() {
    imagelib_test::PngSpec spec;
    spec.width = 9;
    spec.height = 7;
    spec.colourType = PNG_COLOR_TYPE_PALETTE;
    spec.bitDepth = 4;
    spec.interlaced = true;
    spec.palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    spec.transparency = {0, 128};
    // Nine 4-bit pixels fill 5 bytes a row. The mask keeps both halves within four colours: i = 3
    // gives 0x39 & 0x33 = 0x31, pixels 3 and 1.
    for (int i = 0; i < 7 * 5; ++i) spec.samples.push_back(static_cast<std::uint8_t>(i * 0x13 & 0x33));
    return imagelib_test::EncodePng(spec);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string seed = MakeSeed();
    mwk::misc::imagelib::CPngDecoder decoder;
    imagelib_fuzz::Exercise(decoder, imagelib_fuzz::Prepare(seed, data, size));
    return 0;
}
