// Datagrams another process sends to the registered-message broadcast socket. Inputs are
// taken as they stand or as edits of a packet made by the sender's own writer, so that the
// fuzzer gets past the packet's header at once.
#include <windows.h>

#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t rawSize) {
    static const std::string seed = compat::MakeBroadcastPacket(L"farm.window.show\x0434", 0x1234, -77);
    const std::vector<std::uint8_t> input = fuzz_seed::PrepareExact(seed, raw, rawSize);
    const std::uint8_t* data = input.data();
    const std::size_t size = input.size();
    std::wstring name;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    if (compat::ParseBroadcastPacket(data, size, name, wParam, lParam)) {
        // What parses must come back the same way.
        const std::string again = compat::MakeBroadcastPacket(name, wParam, lParam);
        std::wstring name2;
        WPARAM w2 = 0;
        LPARAM l2 = 0;
        if (!again.empty() &&
            (!compat::ParseBroadcastPacket(reinterpret_cast<const unsigned char*>(again.data()), again.size(), name2,
                                           w2, l2) ||
             name2 != name || w2 != wParam || l2 != lParam))
            __builtin_trap();
    }
    return 0;
}
