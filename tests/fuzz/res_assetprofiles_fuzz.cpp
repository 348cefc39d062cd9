// "project/assetprofiles.xml" as the resource system reads it at start-up: the input is
// written to that file in a private folder and read again. Inputs are taken as they stand
// or as edits of a valid document.
#include "engine/res/collection.h"
#include "fuzz_scratch.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        return chdir(fuzz_scratch::Folder("res_assetprofiles_fuzz_").c_str()) == 0 && mkdir("project", 0700) == 0;
    }();
    if (!ready) return 0;
    static const std::string seed =
        "<?xml version=\"1.0\"?>\n<Profiles current_profile=\"phone\">\n  <profile name=\"phone\"/>\n"
        "  <profile name=\"tablet\" current_profile=\"late\"/>\n</Profiles>\n";
    const std::string text = fuzz_seed::Prepare(seed, data, size);
    std::FILE* f = std::fopen("project/assetprofiles.xml", "wb");
    if (!f) return 0;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    mwk::res::ReloadProjectProfilesForTests();
    volatile std::size_t n = mwk::res::CProjectProfiles::GetInstance()->GetCurrentProfile().Length();
    (void)n;
    return 0;
}
