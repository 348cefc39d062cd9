// levelpack: compiles a level into the prebuilt file that game packs carry.
//
//   levelpack <root folder> <level file below the root> <output folder>
//
// The root is the folder that holds "levels" (scene files are found as
// levels/<level id>/<scene id>.xml below it). Writes <output folder>/_b_<level id>.xml: the
// level image followed by the script image. Exit status 0 on success; on failure the
// reason is in the engine log and on standard error, and no output file is left behind.
#include "engine/core/log.h"
#include "engine/core/textconv.h"
#include "qe/compiledlevel.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: levelpack <root folder> <level file below the root> <output folder>\n");
        return 2;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path out = fs::absolute(argv[3], ec);
    fs::current_path(argv[1], ec);
    if (ec) {
        std::fprintf(stderr, "levelpack: can not enter %s\n", argv[1]);
        return 1;
    }
    qe::CCompiledLevel level;
    if (!level.Load(mwk::core::Utf8ToWide(argv[2]))) {
        std::fprintf(stderr, "levelpack: can not compile %s (see the log)\n", argv[2]);
        return 1;
    }
    fs::create_directories(out, ec);
    fs::path target = out / (std::string("_b_") + level.GetId() + ".xml");
    fs::path temp = target;
    temp += ".tmp";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(level.GetLevelImage()), level.GetLevelImageSize());
        f.write(reinterpret_cast<const char*>(level.GetScriptImage()), level.GetScriptImageSize());
        if (!f.flush()) {
            fs::remove(temp, ec);
            std::fprintf(stderr, "levelpack: can not write %s\n", temp.string().c_str());
            return 1;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        std::fprintf(stderr, "levelpack: can not write %s\n", target.string().c_str());
        return 1;
    }
    std::printf("%s\n", target.string().c_str());
    return 0;
}
