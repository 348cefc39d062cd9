// Saved purchase files as they may be found on disk: Load must stop safely on any bytes.
// Inputs are taken as they stand or as edits of a file that Save wrote at start-up, so that
// the fuzzer gets past the magic at once.
#include "src/game/store/purchaseitem.h"
#include "fuzz_scratch.h"
#include "fuzz_seed.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string Seed(const std::string& folder) {
    purchase::CPurchaseItem saved("p", {{"purchaseId", "p"}, {"productId", "hay_pack"}, {"price", "0.99"},
                                        {"currency", "EUR"}, {"receipt", std::string(300, 'r')}, {"state", "2"}});
    if (!saved.Save(folder)) std::abort();
    std::ifstream f(saved.GetFilePath(folder), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(f), {}};
    if (bytes.empty()) std::abort();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t rawSize) {
    static const std::string folder = fuzz_scratch::Folder("purchase_fuzz_").string();
    static const std::string seed = Seed(folder);
    const std::string input = fuzz_seed::Prepare(seed, raw, rawSize);
    const std::size_t size = input.size();
    purchase::CPurchaseItem item("p", {{"purchaseId", "p"}});
    std::string path = item.GetFilePath(folder);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(input.data(), 1, size, f);
        std::fclose(f);
    }
    item.Load(folder);
    // Whatever was read came from the bytes given (the id the item started with aside).
    for (const auto& [key, value] : item.GetAttributes())
        if (key != "purchaseId" && (key.size() > size || value.size() > size)) __builtin_trap();
    return 0;
}
