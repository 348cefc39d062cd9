// Response bodies marked as gzip reach the decompressor as they come: whole, and piece by
// piece as the transfer delivers them. Both ways must give the same bytes and the same end.
// Inputs are taken as they stand or as edits of a valid gzip stream made at start-up
// (header, deflate blocks of both kinds, trailer), so that the fuzzer gets past the header.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    constexpr std::size_t kCap = 16u * 1024u * 1024u;
    if (size == 0) return 0;
    // The first byte sets the size of the pieces.
    std::size_t piece = 1 + data[0] % 64;
    static const std::string seed = Seed();
    const std::string input = fuzz_seed::Prepare(seed, data + 1, size - 1);
    const auto* bytesIn = reinterpret_cast<const unsigned char*>(input.data());
    netlib::NetworkData bytes(input.data(), static_cast<unsigned>(input.size()));
    auto whole = netlib::gzip::Decompress(bytes, kCap);
    if (whole.second) netlib::gzip::Compress(whole.first, 1);

    netlib::gzip::Inflater inflater(kCap, 0);
    std::vector<unsigned char> out;
    netlib::gzip::Inflater::Status status = netlib::gzip::Inflater::kNeedMore;
    for (std::size_t at = 0; at < input.size() && status == netlib::gzip::Inflater::kNeedMore; at += piece)
        status = inflater.Feed(bytesIn + at, std::min(piece, input.size() - at), out);
    bool ended = status == netlib::gzip::Inflater::kEnded;
    if (ended != whole.second) std::abort();
    if (ended && (out.size() != whole.first.GetSize() ||
                  (!out.empty() && std::memcmp(out.data(), whole.first.GetData(), out.size()) != 0)))
        std::abort();
    return 0;
}
