// A view of the engine log for tests: what the process's log file received since the
// capture was made, also across a move of the log. The log must already live in the process's private folders
// (UsePrivateDataFolders), which every test program's environment arranges before main.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>

namespace mwk_test {

class LogCapture {
public:
    LogCapture();
    std::string text() const;
    bool contains(const std::string& piece) const { return text().find(piece) != std::string::npos; }
    // Occurrences of `piece` that do not overlap.
    std::size_t count(const std::string& piece) const;

private:
    std::string m_path;  // the file at construction; the log may move to another since
    std::uintmax_t m_start;
};

}  // namespace mwk_test
