// Whole-buffer gzip compression and decompression over zlib.
#pragma once

#include <cstddef>
#include <utility>

#include "netlib/network_data.h"

namespace netlib::gzip {

// Decompressed output is capped so that a small hostile stream cannot exhaust memory.
constexpr std::size_t kDefaultMaxDecompressedSize = 512u * 1024u * 1024u;

// (gzip bytes, true) or (empty, false). Level 0..9, or -1 for zlib's default.
std::pair<NetworkData, bool> Compress(const NetworkData& input, int level);
// (bytes, true) when the stream ended; (bytes so far, false) for a stream cut short;
// (empty, false) for corrupt input or output beyond the cap.
std::pair<NetworkData, bool> Decompress(const NetworkData& input,
                                        std::size_t maxSize = kDefaultMaxDecompressedSize);

}  // namespace netlib::gzip
