// The updater's package unpacking over arbitrary bytes: whatever the archive holds, nothing
// is written outside the destination folder.
#include "updrift/UpdriftCommonFunk.h"
#include "fuzz_scratch.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path base = fuzz_scratch::Folder("updater-unzip-fuzz-");
    fs::path archive = base / "in.zip";
    fs::path dest = base / "out" / "inner";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fs::create_directories(base / "out");
    updrift::Unzip(archive.string(), dest.string());
    // Only the archive and the destination's own tree may exist.
    for (const auto& e : fs::directory_iterator(base)) {
        if (e.path() != archive && e.path() != base / "out") std::abort();
    }
    for (const auto& e : fs::directory_iterator(base / "out")) {
        if (e.path() != dest) std::abort();
    }
    fs::remove_all(base / "out");
    updrift::IsConfinedPath(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
