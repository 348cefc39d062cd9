// Response bodies marked as gzip reach the decompressor as they come.
#include <cstddef>
#include <cstdint>

#include "netlib/gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    netlib::NetworkData bytes(data, static_cast<unsigned>(size));
    auto result = netlib::gzip::Decompress(bytes, 16u * 1024u * 1024u);
    if (result.second) netlib::gzip::Compress(result.first, 1);
    return 0;
}
