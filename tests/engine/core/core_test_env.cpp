#include "core_test_env.h"

#include "test_support.h"
#include "win32/text.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mwk_test {

namespace {


// Set before main, so that the first log line of any test lands in this process's folder.
[[maybe_unused]] const bool g_ready = (mwk_test::UsePrivateDataFolders(), true);

}  // namespace

const std::filesystem::path& ProcessFolder() { return UsePrivateDataFolders(); }

}  // namespace mwk_test
