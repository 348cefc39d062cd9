// Level and scene XML through the level compiler, as the game and the level packer compile
// a level file: the input's NUL-separated parts are the level file and its scene files
// (room, hall, yard, attic, cellar of level "test1"). A level that compiles is built and
// its script started and run for one frame. Inputs are taken as they stand or as edits of
// the fixture level that holds every object and block kind, so that the fuzzer starts past
// the level file and inside the scene readers.
#include "engine/core/shellservices.h"
#include "fuzz_scratch.h"
#include "fuzz_seed.h"
#include "qe/compiledlevel.h"
#include "qe/level.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const kScenes[] = {"room", "hall", "yard", "attic", "cellar"};

std::string ReadFixture(const std::string& name) {
    std::ifstream f(fs::path(MWK_QE_LEVEL) / (name + ".xml"), std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(f), {}};
    if (text.empty()) std::abort();
    return text;
}

std::string Seed() {
    std::string seed = ReadFixture("level");
    for (const char* scene : kScenes) seed += '\0' + ReadFixture(scene);
    return seed;
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The engine log goes to a private folder of this run, not the user's.
    ::setenv("MWK_TEMP_DIR", fuzz_scratch::Folder("qe_level_xml_fuzz_").c_str(), 1);
    mwk::core::SetMessageBoxSilent(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path root = [] {
        const fs::path folder = fuzz_scratch::Folder("qe_level_xml_fuzz_");
        fs::create_directories(folder / "levels" / "test1");
        return folder;
    }();
    static const std::string seed = Seed();
    const std::string input = fuzz_seed::Prepare(seed, data, size);
    std::size_t at = input.find('\0');
    Write(root / "level.xml", input.substr(0, at));
    for (const char* scene : kScenes) {
        const fs::path path = root / "levels" / "test1" / (std::string(scene) + ".xml");
        if (at == std::string::npos) {
            std::error_code ec;
            fs::remove(path, ec);
            continue;
        }
        const std::size_t next = input.find('\0', at + 1);
        Write(path, input.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next;
    }
    // Scene files are found below the current folder, as the level packer finds them.
    const fs::path previous = fs::current_path();
    fs::current_path(root);
    auto level = std::make_shared<qe::CCompiledLevel>();
    const bool loaded = level->Load(L"level.xml");
    fs::current_path(previous);
    if (!loaded) return 0;
    std::unique_ptr<qe::CLevel> running(level->CreateLevel(nullptr, nullptr));
    if (running) {
        running->StartScripts();
        running->Update();
    }
    return 0;
}
