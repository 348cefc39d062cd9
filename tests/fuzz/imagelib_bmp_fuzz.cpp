// BMP reader and decoder over arbitrary bytes and edits of a 16-bit bit-field bitmap.
#include "imagelib_fuzz_common.h"

namespace {
// Builds a 3 by 2 bitmap once, low byte first; each run then decodes what Prepare returns with a
// new decoder.
std::string MakeSeed() {
    std::string b = "BM";
    auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
    };
    // Pixels start at 66: 14 + 40 bytes of headers, then 12 of colour masks.
    put(0, 4), put(0, 2), put(0, 2), put(66, 4), put(40, 4), put(3, 4), put(2, 4), put(1, 2), put(16, 2);
    put(3, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4);
    put(0xF800, 4), put(0x07E0, 4), put(0x001F, 4);
    // Three 16-bit pixels are padded from 6 to 8 bytes a row, so two rows need eight words.
    for (int i = 0; i < 8; ++i) put(0x1234u * (i + 1), 2);
    return b;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string seed = MakeSeed();
    mwk::misc::imagelib::CBmpDecoder decoder;
    imagelib_fuzz::Exercise(decoder, imagelib_fuzz::Prepare(seed, data, size));
    return 0;
}
