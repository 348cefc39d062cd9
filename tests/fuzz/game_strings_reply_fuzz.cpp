// Server strings replies as any server may send them: the manager keeps at most one text per
// id given, and never more ids than the reply's bytes could name.
#include "src/game/server/externalstrings.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    game::CExternalStringsManager strings(nullptr);
    strings.AddStrings(reinterpret_cast<const char*>(data), size);
    if (strings.GetCount() > size) __builtin_trap();
    game::CExternalStringsManager::OnStringsDownloaded(data, static_cast<std::uint32_t>(size), 200, &strings);
    if (!strings.IsReady()) __builtin_trap();
    return 0;
}
