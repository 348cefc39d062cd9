// Alpha-mask bindumps and ".alphabindump" caches from arbitrary bytes: a bindump that
// passes the check must answer hit tests anywhere; a cache is read or refused. Inputs are
// taken as they stand or as edits of a bindump of three masks (input byte 0, bit 2: of a
// cache file), so that the fuzzer gets past the header and the entries at once.
#include "engine/res/alphamasks.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using mwk::res::CAlphaMaskEntry;

CAlphaMaskEntry Ring() {
    return mwk::res::BuildAlphaMask(mwk::res::CFixedString88("ring"), 40, 30, [](std::uint32_t x, std::uint32_t y) {
        const int dx = static_cast<int>(x) - 20, dy = static_cast<int>(y) - 15;
        return dx * dx + dy * dy < 150 && dx * dx + dy * dy > 40;
    });
}

std::string Bindump() {
    std::vector<CAlphaMaskEntry> entries{Ring()};
    entries.push_back(mwk::res::BuildAlphaMask(mwk::res::CFixedString88("solid"), 8, 8, [](std::uint32_t, std::uint32_t) { return true; }));
    entries.push_back(mwk::res::BuildAlphaMask(mwk::res::CFixedString88("stripes"), 300, 4, [](std::uint32_t x, std::uint32_t) { return x % 3 == 0; }));
    const std::vector<unsigned char> dump = mwk::res::PackAlphaMasks(entries);
    return std::string(dump.begin(), dump.end());
}

// One entry and exactly its runs.
std::string Cache() {
    const CAlphaMaskEntry ring = Ring();
    std::string file(mwk::res::alphamask::kEntrySize, '\0');
    mwk::res::WriteAlphaMaskEntry(ring, reinterpret_cast<unsigned char*>(file.data()));
    for (std::uint16_t run : ring.runs) file += {static_cast<char>(run & 0xFF), static_cast<char>(run >> 8)};
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t rawSize) {
    using namespace mwk::res;
    static const std::string bindump = Bindump();
    static const std::string cache = Cache();
    const std::vector<std::uint8_t> bytes = fuzz_seed::PrepareExact(rawSize > 0 && (raw[0] & 4) ? cache : bindump, raw, rawSize);
    const unsigned char* data = bytes.data();
    const std::size_t size = bytes.size();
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
