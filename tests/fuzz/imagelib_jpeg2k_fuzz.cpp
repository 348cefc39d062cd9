// JPEG 2000 decoder (codestream and JP2) over arbitrary bytes and edits of small pictures.
#include "encoders.h"
#include "imagelib_fuzz_common.h"

#include <cstdlib>
#include <filesystem>

namespace {
// Encodes one picture as two seeds through a scratch folder. Bit 2 of the first input byte then
// picks the seed and the decoder's format together, so that edits start from data of the matching
// kind.
std::string MakeSeed(int format) {
    char folder[] = "/tmp/imagelib-fuzz-XXXXXX";
    // mkdtemp fills in the X's in place, so the array must be writable; on failure the seed is
    // empty.
    if (!mkdtemp(folder)) return {};
    std::vector<imagelib_test::J2kComponent> components(3);
    for (int c = 0; c < 3; ++c) {
        components[c].precision = c == 2 ? 4 : 8;
        components[c].dx = components[c].dy = c == 0 ? 1 : 2;
        // Halving both directions leaves 4 * 4 = 16 samples; the modulus keeps values within 8 or
        // 4 bits.
        for (int i = 0; i < (c == 0 ? 64 : 16); ++i) components[c].samples.push_back((i * 29 + c) % (c == 2 ? 16 : 256));
    }
    std::string seed = imagelib_test::EncodeJ2k(8, 8, components, format, folder, format == 1 ? 3 : 0);
    std::filesystem::remove_all(folder);
    return seed;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string codestream = MakeSeed(0);
    static const std::string jp2 = MakeSeed(1);
    const bool asJp2 = size > 0 && (data[0] & 4);
    mwk::misc::imagelib::CJpeg2kDecoder decoder(asJp2 ? 1 : 0);
    imagelib_fuzz::Exercise(decoder, imagelib_fuzz::Prepare(asJp2 ? jp2 : codestream, data, size));
    return 0;
}
