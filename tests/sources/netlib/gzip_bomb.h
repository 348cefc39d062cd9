// A gzip stream that inflates to many MiB of zeros from about 1 KB per MiB, built without
// compressing the whole output: a fully flushed block of one MiB is repeated. Its trailer does
// not match the output, which a reader refusing the bomb never gets to.
#pragma once

#include <zlib.h>

#include <string>
#include <vector>

namespace netlib_test {

inline std::string GzipBomb(unsigned mebibytes) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> zeros(1024 * 1024, 0);
    std::vector<unsigned char> out(64 * 1024);
    auto step = [&](int flush, unsigned inputSize) {
        zs.next_in = zeros.data();
        zs.avail_in = inputSize;
        std::string produced;
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            deflate(&zs, flush);
            produced.append(reinterpret_cast<char*>(out.data()), out.size() - zs.avail_out);
        } while (zs.avail_out == 0);
        return produced;
    };
    std::string bomb = step(Z_FULL_FLUSH, static_cast<unsigned>(zeros.size()));  // header and the first MiB
    std::string block = step(Z_FULL_FLUSH, static_cast<unsigned>(zeros.size()));
    for (unsigned i = 2; i < mebibytes; ++i) bomb += block;
    bomb += step(Z_FINISH, 0);
    deflateEnd(&zs);
    return bomb;
}

}  // namespace netlib_test
