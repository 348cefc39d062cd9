// Response bodies marked as gzip reach the decompressor as they come. Inputs are taken as
// they stand or as edits of a valid gzip stream made at start-up (header, deflate blocks of
// both kinds, trailer), so that the fuzzer gets past the gzip header at once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_seed.h"
#include "netlib/gzip.h"

namespace {

std::string Seed() {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "farm " + std::to_string(i * 7919 % 1000) + " hay straw\n";
    auto packed = netlib::gzip::Compress(netlib::NetworkData(text), 9);
    return std::string(static_cast<const char*>(packed.first.GetData()), packed.first.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string seed = Seed();
    const std::string input = fuzz_seed::Prepare(seed, data, size);
    netlib::NetworkData bytes(input.data(), static_cast<unsigned>(input.size()));
    auto result = netlib::gzip::Decompress(bytes, 16u * 1024u * 1024u);
    if (result.second) netlib::gzip::Compress(result.first, 1);
    return 0;
}
