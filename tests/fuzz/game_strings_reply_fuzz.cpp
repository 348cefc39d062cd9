// Server strings replies as any server may send them: the manager keeps at most one text per
// id given, and never more ids than the reply's bytes could name. Inputs are taken as they
// stand or as edits of a reply of the served form, so that the fuzzer starts inside it.
#include "src/game/server/externalstrings.h"

#include "fuzz_seed.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t rawSize) {
    static const std::string seed =
        "{\n \"ids\": [\n  1,\n  2,\n  3,\n  2\n ],\n \"text\": [\n  \"Play\",\n  \"Options\",\n"
        "  \"Welcome to the farm!\",\n  \"\\u0434\\n\"\n ]\n}\n";
    const std::vector<std::uint8_t> input = fuzz_seed::PrepareExact(seed, raw, rawSize);
    const std::uint8_t* data = input.data();
    const std::size_t size = input.size();
    game::CExternalStringsManager strings(nullptr);
    strings.AddStrings(reinterpret_cast<const char*>(data), size);
    if (strings.GetCount() > size) __builtin_trap();
    game::CExternalStringsManager::OnStringsDownloaded(data, static_cast<std::uint32_t>(size), 200, &strings);
    if (!strings.IsReady()) __builtin_trap();
    return 0;
}
