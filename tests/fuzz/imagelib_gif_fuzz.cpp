// GIF decoder over arbitrary bytes and edits of a two-frame interlaced picture.
#include "encoders.h"
#include "imagelib_fuzz_common.h"

namespace {
// Encodes two frames once; each run then decodes what Prepare returns with a new decoder.
std::string MakeSeed() {
    imagelib_test::GifSpec spec;
    spec.width = 6;
    spec.height = 9;
    spec.globalColours = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    imagelib_test::GifFrame a;
    a.width = 6;
    // Nine rows give the first interlace pass two rows, 0 and 8; then come 4, then 2 and 6, then
    // the odd ones.
    a.height = 9;
    a.interlaced = true;
    a.withControl = true;
    a.delay = 5;
    a.transparentIndex = 2;
    // 6 * 9 = 54 indexes, kept within the four global colours by the modulus.
    for (int i = 0; i < 54; ++i) a.indexes.push_back(static_cast<std::uint8_t>(i % 4));
    imagelib_test::GifFrame b;
    b.left = 2;
    b.top = 3;
    b.width = 2;
    b.height = 2;
    b.indexes = {1, 2, 3, 0};
    b.localColours = {9, 9, 9, 1, 2, 3};
    spec.frames = {a, b};
    return imagelib_test::EncodeGif(spec);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string seed = MakeSeed();
    mwk::misc::imagelib::CGifDecoder decoder;
    imagelib_fuzz::Exercise(decoder, imagelib_fuzz::Prepare(seed, data, size));
    return 0;
}
