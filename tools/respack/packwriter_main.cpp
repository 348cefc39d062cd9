// packwriter: packs every file below a folder into a ".pack" game pack.
//
//   packwriter --root DIR --out game.pack [--disable PATH ... --cfg game.pack.cfg]
//
// Paths inside the pack are the files' paths below DIR, in lower case. With --cfg, a
// configuration file lists the --disable paths the pack must not serve. Relative paths are
// taken from the current folder. A file that cannot be read (a pipe, socket or device
// below the folder included), a pack over 4 GiB or an output that cannot be written is an
// error (exit 1), and then neither file is written.
#include "packer.h"
#include "packwriter.h"

#include <cstdint>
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
    // First the list and the sizes, so that an oversized pack is refused before any file
    // is read; then the bytes. Any failure leaves no output behind.
    std::vector<std::filesystem::path> paths;
    std::vector<std::uint64_t> sizes;
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) {
        std::fprintf(stderr, "packwriter: %s is not a folder\n", root.c_str());
        return 1;
    }
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code fileEc;
        if (it->is_symlink(fileEc) && !std::filesystem::exists(it->path(), fileEc)) {
            std::fprintf(stderr, "packwriter: can not read %s: the link leads nowhere\n", it->path().c_str());
            return 1;
        }
        if (it->is_directory(fileEc)) continue;  // folders (links to folders are not entered)
        // A pipe, socket or device cannot be packed (and reading a pipe could block for ever).
        if (!it->is_regular_file(fileEc)) {
            std::fprintf(stderr, "packwriter: can not read %s: not a regular file\n", it->path().c_str());
            return 1;
        }
        std::uintmax_t size = it->file_size(fileEc);
        if (fileEc) {
            std::fprintf(stderr, "packwriter: can not read %s: %s\n", it->path().c_str(), fileEc.message().c_str());
            return 1;
        }
        paths.push_back(it->path());
        sizes.push_back(size);
    }
    if (ec) {
        std::fprintf(stderr, "packwriter: can not list %s: %s\n", root.c_str(), ec.message().c_str());
        return 1;
    }
    if (PackImageSize(sizes) > kMaxPackBytes) {
        std::fprintf(stderr, "packwriter: the pack would be larger than 4 GiB, more than its 32-bit offsets can address\n");
        return 1;
    }
    std::vector<PackFile> files;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::ifstream f(paths[i], std::ios::binary);
        std::string bytes(sizes[i], '\0');
        if (f) f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!f || f.gcount() != static_cast<std::streamsize>(bytes.size()) || f.peek() != std::char_traits<char>::eof()) {
            std::fprintf(stderr, "packwriter: can not read %s\n", paths[i].c_str());
            return 1;
        }
        files.push_back({std::filesystem::relative(paths[i], root).generic_string(), std::move(bytes)});
    }
    std::string error;
    std::vector<unsigned char> image = WritePack(files, error);
    if (image.empty()) {
        std::fprintf(stderr, "packwriter: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::pair<std::string, std::vector<unsigned char>>> outputs{{out, std::move(image)}};
    if (!cfg.empty()) {
        std::vector<unsigned char> config = WritePackConfig(disabled, error);
        if (config.empty() && !disabled.empty()) {
            std::fprintf(stderr, "packwriter: %s\n", error.c_str());
            return 1;
        }
        outputs.emplace_back(cfg, std::move(config));
    }
    if (!WriteFilesAtomically(outputs, error)) {
        std::fprintf(stderr, "packwriter: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu files\n", out.c_str(), files.size());
    return 0;
}
