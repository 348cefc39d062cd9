/*
 * Packs whole buffers into gzip and unpacks gzip data piece by piece through zlib. Compress works
 * in one call into a buffer of worst-case size. Inflater keeps the zlib stream, the byte counts
 * and a status between calls of Feed, so a body can be decoded as it arrives, with limits on its
 * size and growth. Decompress is one Feed over a whole buffer.
 */
#include "netlib/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kosu/diag/logger.h"

namespace netlib::gzip {

using kosu::diag::LL_CHECK;
using kosu::diag::LL_ERROR;
using kosu::diag::LL_INFO;

namespace {
constexpr const char* kCompress = "netlib::gzip::Compress";
constexpr const char* kDecompress = "netlib::gzip::Decompress";
// The output grows by this many bytes for each call of inflate, which is also the most it can pass
// a limit before the check sees it.
constexpr std::size_t kStep = 16384;

// Callers expect either Z_OK, which is 0, or Z_STREAM_END, which is 1; the text operand is chosen
// from these two.
void logCode(const char* function, const char* message, int ret, int expected) {
    KOSU_LOG(LL_ERROR, function).Write(message).Comparison("ret", "!=", expected == 0 ? "0" : "1", ret, expected);
}
}  // namespace

// The flag is true just when the full gzip stream was written; otherwise the data stays empty.
std::pair<NetworkData, bool> Compress(const NetworkData& input, int level) {
    std::pair<NetworkData, bool> result{NetworkData(), false};
    KOSU_LOG(LL_INFO, kCompress)
        .Write("Compressing")
        .Add(input.GetSize())
        .Add("bytes")
        .Group("level", level);
    z_stream zs{};
    // The window value 31 is 15, the largest window, plus 16, which asks zlib for a gzip header
    // and trailer. A level outside zlib's range fails here.
    int ret = deflateInit2(&zs, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (ret != Z_OK) {
        logCode(kCompress, "deflateInit failed", ret, 0);
        return result;
    }
    // The worst-case size for these settings, so it can be asked for only after the init. It lets
    // one deflate call with Z_FINISH take everything.
    uLong bound = deflateBound(&zs, input.GetSize());
    std::vector<unsigned char> out(bound);
    // Stands in for the data pointer of an empty input, so next_in is not null. With avail_in at 0
    // the byte is never read.
    static unsigned char kNothing = 0;
    zs.next_in = input.IsEmpty() ? &kNothing : static_cast<Bytef*>(const_cast<void*>(input.GetData()));
    zs.avail_in = input.GetSize();
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    ret = deflate(&zs, Z_FINISH);
    if (ret != Z_STREAM_END) {
        logCode(kCompress, "deflate failed", ret, 1);
    } else {
        // avail_out counts the unused tail: a buffer of 100 bytes with 40 left holds 60.
        std::size_t produced = out.size() - zs.avail_out;
        result.first.SetData(out.data(), static_cast<unsigned>(produced));
        result.second = true;
        KOSU_LOG(LL_INFO, kCompress)
            .Write("Compression successful:")
            .Add(input.GetSize())
            .Add("->")
            .Add(static_cast<unsigned long long>(produced))
            .Add("bytes");
    }
    // Runs after a failed deflate too, since it frees zlib's state. Its own failure is logged and
    // does not change the result.
    ret = deflateEnd(&zs);
    if (ret != Z_OK) logCode(kCompress, "deflateEnd failed", ret, 0);
    return result;
}

Inflater::Inflater(std::size_t maxSize, std::uint32_t maxRatio)
    : m_Stream(new z_stream{}), m_MaxSize(maxSize), m_MaxRatio(maxRatio) {
    // As in Compress, 31 selects gzip; a zlib or raw deflate stream is rejected as corrupt data.
    int ret = inflateInit2(m_Stream, 31);
    if (ret != Z_OK) {
        logCode(kDecompress, "inflateInit2 failed", ret, 0);
        delete m_Stream;
        m_Stream = nullptr;
        // With this status Feed returns at once and never touches the null stream.
        m_Status = kCorrupt;
    }
}

Inflater::~Inflater() {
    if (!m_Stream) return;
    int ret = inflateEnd(m_Stream);
    if (ret != Z_OK) logCode(kDecompress, "inflateEnd failed", ret, 0);
    delete m_Stream;
}

// Decodes one piece and appends the result to out. kNeedMore is the one status that lets later
// calls work; the others stay for good. Bytes after the end of the gzip stream are ignored. On an
// error out keeps what was decoded before it, so the caller must drop it.
Inflater::Status Inflater::Feed(const void* data, std::size_t size, std::vector<unsigned char>& out) {
    if (m_Status != kNeedMore) return m_Status;
    static unsigned char kNothing = 0;
    z_stream& zs = *m_Stream;
    const auto* in = size ? static_cast<const unsigned char*>(data) : &kNothing;
    std::size_t left = size;
    for (;;) {
        // zlib counts in 32 bits: larger pieces go in slices.
        if (zs.avail_in == 0) {
            // An input of 2.5 GiB goes as 1, 1 and 0.5 GiB.
            uInt slice = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
            zs.next_in = const_cast<Bytef*>(in);
            zs.avail_in = slice;
            in += slice;
            left -= slice;
        }
        // The vector is lengthened by one step, filled at its tail and cut back to what was
        // produced. next_out is set anew each time, because the resize may move the data.
        std::size_t before = out.size();
        out.resize(before + kStep);
        zs.next_out = out.data() + before;
        zs.avail_out = static_cast<uInt>(kStep);
        uInt inBefore = zs.avail_in;
        int ret = inflate(&zs, Z_NO_FLUSH);
        std::size_t produced = kStep - zs.avail_out;
        out.resize(before + produced);
        // Counts what inflate really consumed, not what it was offered.
        m_Input += inBefore - zs.avail_in;
        m_Output += produced;
        if (ret == Z_STREAM_ERROR)
            KOSU_LOG(LL_CHECK, kDecompress)
                .Write("inflate returned Z_STREAM_ERROR")
                .Comparison("ret", "!=", "(-2)", ret, Z_STREAM_ERROR);
        // A stream error would repeat on every call: it ends the stream like corrupt data.
        if (ret == Z_NEED_DICT || ret == Z_STREAM_ERROR) ret = Z_DATA_ERROR;
        if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) {
            KOSU_LOG(LL_ERROR, kDecompress).Write("inflate failed").Group("ret", ret);
            return m_Status = kCorrupt;
        }
        if (m_Output > m_MaxSize) {
            KOSU_LOG(LL_ERROR, kDecompress)
                .Write("inflate failed: output larger than")
                .Add(static_cast<unsigned long long>(m_MaxSize))
                .Add("bytes");
            return m_Status = kTooLarge;
        }
        // Whole-number division: with a ratio of 100 and 1000 bytes read, 100999 bytes still pass
        // and 101000 do not. A ratio of 0 switches the check off, and small outputs are exempt
        // because a short stream may well expand strongly.
        if (m_MaxRatio && m_Output > kRatioGuardStart && m_Output / (m_Input ? m_Input : 1) > m_MaxRatio) {
            KOSU_LOG(LL_ERROR, kDecompress)
                .Write("inflate failed: output grows more than")
                .Add(static_cast<unsigned long long>(m_MaxRatio))
                .Add("times its input");
            return m_Status = kTooLarge;
        }
        if (ret == Z_STREAM_END) return m_Status = kEnded;
        // Z_BUF_ERROR means that inflate could not move on. With input still waiting that is a
        // failure; with none left it is just a request for more and falls through to the check
        // below.
        if (ret == Z_BUF_ERROR && produced == 0 && inBefore == zs.avail_in && (zs.avail_in != 0 || left != 0)) {
            KOSU_LOG(LL_ERROR, kDecompress).Write("inflate failed").Group("ret", ret);
            return m_Status = kCorrupt;
        }
        // The output step was not filled: zlib wants more input than this piece held.
        if (zs.avail_out != 0 && zs.avail_in == 0 && left == 0) return kNeedMore;
    }
}

// A complete stream gives its data and true. One that breaks off early gives the part decoded so
// far and false. Corrupt or too large data gives nothing and false.
std::pair<NetworkData, bool> Decompress(const NetworkData& input, std::size_t maxSize, std::uint32_t maxRatio) {
    std::pair<NetworkData, bool> result{NetworkData(), false};
    KOSU_LOG(LL_INFO, kDecompress).Write("Decompressing").Add(input.GetSize()).Add("bytes");
    std::vector<unsigned char> out;
    Inflater::Status status;
    {
        Inflater inflater(maxSize, maxRatio);
        status = inflater.Feed(input.GetData(), input.GetSize(), out);
    }
    if (status == Inflater::kCorrupt || status == Inflater::kTooLarge) return result;
    result.second = status == Inflater::kEnded;
    result.first.SetData(out.data(), static_cast<unsigned>(out.size()));
    if (result.second)
        KOSU_LOG(LL_INFO, kDecompress)
            .Write("Decompression successful:")
            .Add(input.GetSize())
            .Add("->")
            .Add(static_cast<unsigned long long>(out.size()))
            .Add("bytes");
    return result;
}

}  // namespace netlib::gzip
