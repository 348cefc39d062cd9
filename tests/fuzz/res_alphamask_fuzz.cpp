// Alpha-mask bindumps and ".alphabindump" caches from arbitrary bytes: a bindump that
// passes the check must answer hit tests anywhere; a cache is read or refused.
#include "engine/res/alphamasks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mwk::res;
    if (CheckAlphaMaskBindump(data, size)) {
        std::uint32_t count = 0;
        std::memcpy(&count, data + 4, 4);
        for (std::uint32_t i = 0; i < count && i < 8; ++i) {
            const unsigned char* e = data + alphamask::kHeaderSize + alphamask::kEntrySize * i;
            std::string id(reinterpret_cast<const char*>(e + 8), e[0] | (e[1] << 8));
            const CFixedString88 key{std::string_view(id)};
            for (std::int32_t v : {0, 1, -1, 4000, 2147483647, -2147483647 - 1})
                HitTestAlphaMaskBindump(data, size, key, v, v / 3);
        }
        HitTestAlphaMaskBindump(data, size, CFixedString88("absent"), 0, 0);
    }
    CAlphaMaskEntry entry;
    ReadAlphaMaskCache(data, size, entry);
    return 0;
}
