// ".pack" files as the game pack manager finds them on disk: opened, mapped, searched,
// listed and read; and a pack's configuration ("game.pack.cfg" for "game.pack") beside it.
#include "engine/res/gamepack.h"
#include "fuzz_scratch.h"
#include "packwriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = (fuzz_scratch::Folder("res_gamepack_fuzz_") / "fuzz.pack").string();
    // The pack's configuration, "<pack id>.cfg", is looked for in the common data folder.
    static const std::string common = [] {
        std::string folder = (fuzz_scratch::Folder("res_gamepack_fuzz_") / "common").string();
        ::mkdir(folder.c_str(), 0700);
        ::setenv("MWK_COMMON_DATA_DIR", folder.c_str(), 1);
        return folder;
    }();
    static const std::string config = common + "/fuzz.pack.cfg";
    std::remove(config.c_str());
    // Inputs that begin with 1 are patches (offset, byte) to a valid pack, so that the
    // fuzzer reaches past the header checks; inputs that begin with 2 are the configuration
    // of a valid pack: records of disabled paths (wide fixed strings).
    std::vector<unsigned char> bytes;
    if (size >= 1 && data[0] == 2) {
        std::string error;
        bytes = mwk::respack::WritePack({{"a.txt", "A"}, {"b/c.pkg", "xyz"}}, error);
        std::FILE* cfg = std::fopen(config.c_str(), "wb");
        if (!cfg) return 0;
        std::fwrite(data + 1, 1, size - 1, cfg);
        std::fclose(cfg);
    } else if (size >= 1 && data[0] == 1) {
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
