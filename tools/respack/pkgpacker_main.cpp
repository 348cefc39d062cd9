// pkgpacker: packs the assets that an XML package list names into a ".pkg".
//
//   pkgpacker --root DIR --list packages/main.xml --profile hd [--profile sd ...]
//             [--alias NAME=PROFILE ...] --out main.pkg
//
// The root holds "assets/*.col" and the list: a relative --list is taken inside the root,
// a relative --out from the current folder (absolute paths are taken as they are). The
// first profile's table is the one used for unknown profiles. Nothing is written unless
// every asset is packed.
#include "packer.h"

#include "engine/core/textconv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    using namespace mwk::respack;
    PackerOptions options;
    std::string root = ".", list, out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "pkgpacker: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--root") {
            root = value();
        } else if (a == "--list") {
            list = value();
        } else if (a == "--profile") {
            options.profiles.push_back(value());
        } else if (a == "--alias") {
            std::string v = value();
            std::size_t eq = v.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "pkgpacker: --alias wants NAME=PROFILE\n");
                return 2;
            }
            options.aliases.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--out") {
            out = value();
        } else {
            std::fprintf(stderr,
                         "usage: pkgpacker --root DIR --list LIST.xml --profile P [--profile P2] "
                         "[--alias A=P] --out FILE.pkg\n");
            return 2;
        }
    }
    if (list.empty() || out.empty() || options.profiles.empty()) {
        std::fprintf(stderr, "pkgpacker: --list, --profile and --out are required\n");
        return 2;
    }
    std::error_code ec;
    const std::filesystem::path rootPath = std::filesystem::absolute(root, ec);
    const std::filesystem::path listPath = rootPath / list;  // an absolute list stays as it is
    const std::filesystem::path outPath = std::filesystem::absolute(out, ec);
    std::filesystem::current_path(rootPath, ec);
    if (ec) {
        std::fprintf(stderr, "pkgpacker: can not enter the root %s: %s\n", root.c_str(), ec.message().c_str());
        return 1;
    }
    if (!std::filesystem::is_regular_file(listPath, ec)) {
        std::fprintf(stderr, "pkgpacker: can not read the package list %s\n", listPath.string().c_str());
        return 1;
    }
    options.listPath = mwk::core::Utf8ToWide(listPath.string());
    PkgContents contents;
    std::string error;
    std::vector<std::string> warnings;
    const bool packed = PackFromCollections(options, contents, error, &warnings);
    for (const std::string& w : warnings) std::fprintf(stderr, "pkgpacker: warning: %s\n", w.c_str());
    if (!packed) {
        std::fprintf(stderr, "pkgpacker: %s\n", error.c_str());
        return 1;
    }
    std::vector<unsigned char> bytes = WritePkg(contents, error);
    if (bytes.empty() || !WriteFileAtomically(outPath.string(), bytes, error)) {
        std::fprintf(stderr, "pkgpacker: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: package '%s', %zu assets, %zu profiles\n", outPath.string().c_str(), contents.name.c_str(),
                contents.tables.front().assets.size(), contents.tables.size());
    return 0;
}
