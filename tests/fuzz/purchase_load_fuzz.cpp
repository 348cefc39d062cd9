// Saved purchase files as they may be found on disk: Load must stop safely on any bytes.
#include "src/game/store/purchaseitem.h"
#include "fuzz_scratch.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = fuzz_scratch::Folder("purchase_fuzz_").string();
    purchase::CPurchaseItem item("p", {{"purchaseId", "p"}});
    std::string path = item.GetFilePath(folder);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    item.Load(folder);
    // Whatever was read came from the bytes given (the id the item started with aside).
    for (const auto& [key, value] : item.GetAttributes())
        if (key != "purchaseId" && (key.size() > size || value.size() > size)) __builtin_trap();
    return 0;
}
