#include "netlib/gzip.h"

#include <zlib.h>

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
constexpr std::size_t kStep = 16384;

void logCode(const char* function, const char* message, int ret, int expected) {
    KOSU_LOG(LL_ERROR, function).Write(message).Comparison("ret", "!=", expected == 0 ? "0" : "1", ret, expected);
}
}  // namespace

std::pair<NetworkData, bool> Compress(const NetworkData& input, int level) {
    std::pair<NetworkData, bool> result{NetworkData(), false};
    KOSU_LOG(LL_INFO, kCompress)
        .Write("Compressing")
        .Add(input.GetSize())
        .Add("bytes")
        .Group("level", level);
    z_stream zs{};
    int ret = deflateInit2(&zs, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (ret != Z_OK) {
        logCode(kCompress, "deflateInit failed", ret, 0);
        return result;
    }
    uLong bound = deflateBound(&zs, input.GetSize());
    std::vector<unsigned char> out(bound);
    static unsigned char kNothing = 0;
    zs.next_in = input.IsEmpty() ? &kNothing : static_cast<Bytef*>(const_cast<void*>(input.GetData()));
    zs.avail_in = input.GetSize();
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    ret = deflate(&zs, Z_FINISH);
    if (ret != Z_STREAM_END) {
        logCode(kCompress, "deflate failed", ret, 1);
    } else {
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
    ret = deflateEnd(&zs);
    if (ret != Z_OK) logCode(kCompress, "deflateEnd failed", ret, 0);
    return result;
}

std::pair<NetworkData, bool> Decompress(const NetworkData& input, std::size_t maxSize) {
    std::pair<NetworkData, bool> result{NetworkData(), false};
    KOSU_LOG(LL_INFO, kDecompress).Write("Decompressing").Add(input.GetSize()).Add("bytes");
    z_stream zs{};
    int ret = inflateInit2(&zs, 31);
    if (ret != Z_OK) {
        logCode(kDecompress, "inflateInit2 failed", ret, 0);
        return result;
    }
    static unsigned char kNothing = 0;
    zs.next_in = input.IsEmpty() ? &kNothing : static_cast<Bytef*>(const_cast<void*>(input.GetData()));
    zs.avail_in = input.GetSize();
    std::vector<unsigned char> out;
    std::size_t produced = 0;
    do {
        if (out.size() >= maxSize) {
            KOSU_LOG(LL_ERROR, kDecompress)
                .Write("inflate failed: output larger than")
                .Add(static_cast<unsigned long long>(maxSize))
                .Add("bytes");
            inflateEnd(&zs);
            return result;
        }
        out.resize(out.size() + kStep);
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(kStep);
        ret = inflate(&zs, Z_NO_FLUSH);
        if (ret == Z_STREAM_ERROR)
            KOSU_LOG(LL_CHECK, kDecompress)
                .Write("inflate returned Z_STREAM_ERROR")
                .Comparison("ret", "!=", "(-2)", ret, Z_STREAM_ERROR);
        if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
        if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) {
            KOSU_LOG(LL_ERROR, kDecompress).Write("inflate failed").Group("ret", ret);
            inflateEnd(&zs);
            return result;
        }
        produced += kStep - zs.avail_out;
    } while (zs.avail_out == 0);
    out.resize(produced);
    result.second = ret == Z_STREAM_END;
    ret = inflateEnd(&zs);
    if (ret != Z_OK) logCode(kDecompress, "inflateEnd failed", ret, 0);
    result.first.SetData(out.data(), static_cast<unsigned>(out.size()));
    if (result.second)
        KOSU_LOG(LL_INFO, kDecompress)
            .Write("Decompression successful:")
            .Add(input.GetSize())
            .Add("->")
            .Add(static_cast<unsigned long long>(produced))
            .Add("bytes");
    return result;
}

}  // namespace netlib::gzip
