// Shared pieces of the engine core tests: every test process gets private user, common
// and temporary folders (set before anything logs), and a view of the engine log.
#pragma once

#include "engine/core/log.h"
#include "engine_log_capture.h"

#include <filesystem>
#include <string>

namespace mwk_test {

// The folders the process was given; removed when the process ends.
const std::filesystem::path& ProcessFolder();

}  // namespace mwk_test
