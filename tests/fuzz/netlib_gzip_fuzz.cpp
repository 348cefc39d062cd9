// Response bodies marked as gzip reach the decompressor as they come: whole, and piece by
// piece as the transfer delivers them. Both ways must give the same bytes and the same end.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "netlib/gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr std::size_t kCap = 16u * 1024u * 1024u;
    if (size == 0) return 0;
    // The first byte sets the size of the pieces.
    std::size_t piece = 1 + data[0] % 64;
    ++data;
    --size;
    netlib::NetworkData bytes(data, static_cast<unsigned>(size));
    auto whole = netlib::gzip::Decompress(bytes, kCap);
    if (whole.second) netlib::gzip::Compress(whole.first, 1);

    netlib::gzip::Inflater inflater(kCap, 0);
    std::vector<unsigned char> out;
    netlib::gzip::Inflater::Status status = netlib::gzip::Inflater::kNeedMore;
    for (std::size_t at = 0; at < size && status == netlib::gzip::Inflater::kNeedMore; at += piece)
        status = inflater.Feed(data + at, std::min(piece, size - at), out);
    bool ended = status == netlib::gzip::Inflater::kEnded;
    if (ended != whole.second) std::abort();
    if (ended && (out.size() != whole.first.GetSize() ||
                  (!out.empty() && std::memcmp(out.data(), whole.first.GetData(), out.size()) != 0)))
        std::abort();
    return 0;
}
