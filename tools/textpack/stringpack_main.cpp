// stringpack: packs string files, one per language, into a strings bindump.
//
//   stringpack [--wide32] <output> <texts#en.xml> [<texts#ru.xml> ...]
//
// Each file's language is taken from its name (the text after "#" up to the next ".");
// the tables follow the order of the arguments.
#include "engine/res/strings.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // The switch is recognised only as the first argument. From then on, "first" is the index of
    // the output path, and the inputs follow it.
    bool wide32 = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--wide32") == 0) {
        wide32 = true;
        ++first;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: stringpack [--wide32] <output> <file#language.xml>...\n");
        return 2;
    }
    std::vector<std::pair<std::string, std::vector<unsigned char>>> tables;
    for (int i = first + 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that could not be opened leaves the stream failed but not at its end, which is
        // what this test catches.
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "stringpack: can not read %s\n", argv[i]);
            return 1;
        }
        mwk::res::StringMap strings;
        if (text.empty() || !mwk::res::ParseStringsXml(text.data(), static_cast<std::uint32_t>(text.size()), strings)) {
            std::fprintf(stderr, "stringpack: %s is not a string file\n", argv[i]);
            return 1;
        }
        // The folder is cut off first, so that a "#" in a folder name cannot be taken for the
        // language mark: "a#b/texts#en.xml" is reduced to "texts#en.xml".
        std::string name = argv[i];
        std::size_t slash = name.find_last_of('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
        tables.emplace_back(mwk::res::StringsFileLanguage(name), mwk::res::PackStringTable(strings, wide32 ? 4 : 2));
    }
    // Reached only when every input has been read and parsed, so a bad string file leaves an
    // existing output untouched.
    std::vector<unsigned char> dump = mwk::res::PackStringsBindump(tables);
    std::string tmp = std::string(argv[first]) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
        if (!out) {
            std::fprintf(stderr, "stringpack: can not write %s\n", argv[first]);
            return 1;
        }
    }
    // The stream was closed at the end of the block above, so the rename moves a finished file.
    if (std::rename(tmp.c_str(), argv[first]) != 0) {
        std::fprintf(stderr, "stringpack: can not write %s\n", argv[first]);
        return 1;
    }
    return 0;
}
