// ".pack" files as the game pack manager finds them on disk: opened, mapped, searched,
// listed and read.
#include "engine/res/gamepack.h"
#include "packwriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/res_gamepack_fuzz_" + std::to_string(::getpid()) + ".pack";
    // Inputs that begin with 1 are patches (offset, byte) to a valid pack, so that the
    // fuzzer reaches past the header checks.
    std::vector<unsigned char> bytes;
    if (size >= 1 && data[0] == 1) {
        static const std::vector<unsigned char> seed = [] {
            std::string error;
            return mwk::respack::WritePack({{"a.txt", "A"}, {"packages/m.pkg", "MWG"}, {"b/c.pkg", "xyz"}}, error);
        }();
        bytes = seed;
        for (std::size_t i = 1; i + 3 <= size; i += 3) {
            std::size_t at = (data[i] | (data[i + 1] << 8)) % bytes.size();
            bytes[at] = data[i + 2];
        }
    } else {
        bytes.assign(data, data + size);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    mwk::res::CGamePack pack;
    if (pack.Init(std::wstring(path.begin(), path.end()), true)) {
        std::list<mwk::core::CFileManager::CFileEntry> found;
        pack.FindFiles(found, L"*.pkg");
        pack.FindFiles(found, L"?*");
        for (const auto& e : found) {
            mwk::core::CFileData d;
            if (pack.GetFile(e.path, d) && d.size) {
                volatile unsigned char first = static_cast<const unsigned char*>(d.data)[0];
                volatile unsigned char last = static_cast<const unsigned char*>(d.data)[d.size - 1];
                (void)first;
                (void)last;
            }
        }
        pack.HasFile(L"a");
        pack.Unmap();
    }
    std::remove(path.c_str());
    return 0;
}
