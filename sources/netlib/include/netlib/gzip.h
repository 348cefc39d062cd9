// Gzip compression and decompression over zlib: whole buffers in one call, and an inflater
// that takes a stream piece by piece (response bodies as they arrive). Decompressed output is
// always capped, so a small hostile stream cannot exhaust memory. Any thread; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "netlib/network_data.h"

struct z_stream_s;

namespace netlib::gzip {

constexpr std::size_t kDefaultMaxDecompressedSize = 64u * 1024u * 1024u;
// Output bytes per input byte past which a stream counts as a bomb (0: no ratio guard). The
// guard starts once kRatioGuardStart bytes have come out, so short answers are never judged.
constexpr std::uint32_t kDefaultMaxRatio = 200;
constexpr std::size_t kRatioGuardStart = 1024u * 1024u;

// (gzip bytes, true) or (empty, false). Level 0..9, or -1 for zlib's default.
std::pair<NetworkData, bool> Compress(const NetworkData& input, int level);
// (bytes, true) when the stream ended; (bytes so far, false) for a stream cut short;
// (empty, false) for corrupt input or output beyond the cap or the ratio (0: no ratio guard).
std::pair<NetworkData, bool> Decompress(const NetworkData& input,
                                        std::size_t maxSize = kDefaultMaxDecompressedSize,
                                        std::uint32_t maxRatio = 0);

// A gzip stream inflated piece by piece into a growing buffer. Bytes after the end of the
// stream are ignored.
class Inflater {
public:
    enum Status { kNeedMore, kEnded, kCorrupt, kTooLarge };

    Inflater(std::size_t maxSize, std::uint32_t maxRatio);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates the bytes onto the end of out. kCorrupt and kTooLarge are logged once and
    // final: later calls return them again without reading.
    Status Feed(const void* data, std::size_t size, std::vector<unsigned char>& out);
    Status GetStatus() const { return m_Status; }
    std::uint64_t GetInputSize() const { return m_Input; }
    std::uint64_t GetOutputSize() const { return m_Output; }

private:
    z_stream_s* m_Stream = nullptr;
    std::size_t m_MaxSize;
    std::uint32_t m_MaxRatio;
    std::uint64_t m_Input = 0;
    std::uint64_t m_Output = 0;
    Status m_Status = kNeedMore;
};

}  // namespace netlib::gzip
