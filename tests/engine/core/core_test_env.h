// Shared pieces of the engine core tests: every test process gets private user, common
// and temporary folders (set before anything logs), and a view of the engine log.
#pragma once

#include "engine/core/log.h"

#include <filesystem>
#include <string>

namespace mwk_test {

// The folders the process was given; removed when the process ends.
const std::filesystem::path& ProcessFolder();

// What the engine log received since construction, also across a move of the log.
class LogCapture {
public:
    LogCapture();
    std::string text() const;
    bool contains(const std::string& piece) const { return text().find(piece) != std::string::npos; }

private:
    std::string m_path;
    std::uintmax_t m_start;
};

}  // namespace mwk_test
