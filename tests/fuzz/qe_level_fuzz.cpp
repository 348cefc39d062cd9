// Prebuilt level files ("_b_" images: level image, then script image) as CCompiledLevel
// loads them from disk; an accepted one is built into a level whose script starts and runs
// one frame, so the script runtime's in-place readers meet every image the check passes.
#include "qe/compiledlevel.h"
#include "qe/level.h"
#include "fuzz_scratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = (fuzz_scratch::Folder("qe_level_fuzz_") / "_b_level.xml").string();
    // Inputs that begin with 1 are patches (offset, byte) to the fixture level's image, so
    // that the fuzzer reaches past the magic and size checks.
    std::vector<unsigned char> bytes;
    if (size >= 1 && data[0] == 1) {
        static const std::vector<unsigned char> seed = [] {
            std::ifstream f(MWK_QE_GOLDEN, std::ios::binary);
            return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
        }();
        bytes = seed;
        for (std::size_t i = 1; i + 3 <= size && !bytes.empty(); i += 3) {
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
    auto level = std::make_shared<qe::CCompiledLevel>();
    if (level->Load(std::wstring(path.begin(), path.end()))) {
        const char* id = level->GetId();
        volatile std::size_t n = 0;
        while (id && id[n]) n = n + 1;
        std::unique_ptr<qe::CLevel> running(level->CreateLevel(nullptr, nullptr));
        if (running) {
            running->StartScripts();
            running->Update();
        }
    }
    return 0;
}
