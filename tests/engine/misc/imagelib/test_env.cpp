// Every test process gets private user, common and temporary folders, set before anything
// logs, so that parallel test processes never share a log file.
#include "test_support.h"

namespace {

[[maybe_unused]] const bool g_ready = (mwk_test::UsePrivateDataFolders(), true);

}  // namespace
