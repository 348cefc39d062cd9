// packwriter: packs every file below a folder into a ".pack" game pack.
//
//   packwriter --root DIR --out game.pack [--disable PATH ... --cfg game.pack.cfg]
//
// Paths inside the pack are the files' paths below DIR, in lower case. With --cfg, a
// configuration file lists the --disable paths the pack must not serve.
#include "packer.h"
#include "packwriter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

int main(int argc, char** argv) {
    using namespace mwk::respack;
    std::string root, out, cfg;
    std::vector<std::string> disabled;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "usage: packwriter --root DIR --out FILE.pack [--disable PATH ... --cfg FILE.cfg]\n");
            return 2;
        }
        std::string v = argv[++i];
        if (a == "--root") {
            root = v;
        } else if (a == "--out") {
            out = v;
        } else if (a == "--cfg") {
            cfg = v;
        } else if (a == "--disable") {
            disabled.push_back(v);
        } else {
            std::fprintf(stderr, "packwriter: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (root.empty() || out.empty() || (!disabled.empty() && cfg.empty())) {
        std::fprintf(stderr, "packwriter: --root and --out are required, and --cfg with --disable\n");
        return 2;
    }
    std::vector<PackFile> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::ifstream f(it->path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << f.rdbuf();
        files.push_back({std::filesystem::relative(it->path(), root).generic_string(), bytes.str()});
    }
    if (ec) {
        std::fprintf(stderr, "packwriter: can not list %s: %s\n", root.c_str(), ec.message().c_str());
        return 1;
    }
    std::string error;
    std::vector<unsigned char> image = WritePack(files, error);
    if (image.empty() || !WriteFileAtomically(out, image, error)) {
        std::fprintf(stderr, "packwriter: %s\n", error.c_str());
        return 1;
    }
    if (!cfg.empty()) {
        std::vector<unsigned char> config = WritePackConfig(disabled, error);
        if ((config.empty() && !disabled.empty()) || !WriteFileAtomically(cfg, config, error)) {
            std::fprintf(stderr, "packwriter: %s\n", error.c_str());
            return 1;
        }
    }
    std::printf("%s: %zu files\n", out.c_str(), files.size());
    return 0;
}
