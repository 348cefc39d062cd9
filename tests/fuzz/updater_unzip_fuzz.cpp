// The updater's package unpacking over arbitrary bytes: whatever the archive holds, nothing
// is written outside the destination folder. Inputs are taken as they stand or as edits of
// an archive made at start-up (stored and deflated files, folders, an executable), so that
// the fuzzer gets past the central directory at once.
#include "updrift/UpdriftCommonFunk.h"
#include "fuzz_scratch.h"
#include "fuzz_seed.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Seed(const fs::path& path) {
    zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
    if (!zip) std::abort();
    struct Entry {
        const char* name;
        unsigned long mode;
        int method;
        std::string data;
    };
    const Entry entries[] = {{"game/", 040755, 0, ""},
                             {"game/readme.txt", 0100644, 0, "Hay and straw.\n"},
                             {"game/data/packs.bin", 0100644, Z_DEFLATED, std::string(600, 'p') + "end"},
                             {"game/bin/run", 0100755, Z_DEFLATED, "#!/bin/sh\nexit 0\n"}};
    for (const Entry& e : entries) {
        zip_fileinfo info{};
        // Made on a Unix system, so the entry's mode travels in the upper half.
        info.external_fa = e.mode << 16;
        zipOpenNewFileInZip4_64(zip, e.name, &info, nullptr, 0, nullptr, 0, nullptr, e.method, e.method ? 6 : 0, 0,
                                -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0, 0);
        if (!e.data.empty()) zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    std::ifstream f(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(f), {}};
    if (bytes.empty()) std::abort();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t rawSize) {
    static const fs::path base = fuzz_scratch::Folder("updater-unzip-fuzz-");
    fs::path archive = base / "in.zip";
    static const std::string seed = Seed(archive);
    const std::string input = fuzz_seed::Prepare(seed, raw, rawSize);
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.data());
    const std::size_t size = input.size();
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
