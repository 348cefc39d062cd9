// Every test process gets private user, common and temporary folders, set before anything
// logs, so that parallel test processes never share a log file.
#include "test_support.h"

#include <cstdlib>
#include <filesystem>

namespace {

struct ProcessEnv {
    mwk_test::TempDir dir;
    ProcessEnv() {
        std::filesystem::create_directories(dir / "user");
        std::filesystem::create_directories(dir / "common");
        ::setenv("MWK_USER_DATA_DIR", (dir / "user").c_str(), 1);
        ::setenv("MWK_COMMON_DATA_DIR", (dir / "common").c_str(), 1);
        ::setenv("MWK_TEMP_DIR", (dir / "tmp").c_str(), 1);
    }
};

[[maybe_unused]] const ProcessEnv g_env;

}  // namespace
