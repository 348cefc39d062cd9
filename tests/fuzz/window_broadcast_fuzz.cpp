// Datagrams another process sends to the registered-message broadcast socket.
#include <windows.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
