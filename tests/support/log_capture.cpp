/*
 * Gives tests the part of the engine log written after a LogCapture was made, by remembering the
 * file's size at that moment.
 */
#include "log_capture.h"

#include "engine/core/log.h"
#include "test_support.h"
#include "win32/text.h"

#include <filesystem>

namespace mwk_test {

namespace {

std::string logPath() {
    // Flushed so that buffered lines are in the file before it is measured or read.
    mwk::core::CLog::Instance()->Flush();
    return compat::WideToUtf8(mwk::core::CLog::Instance()->GetPath());
}

}  // namespace

LogCapture::LogCapture() {
    std::error_code ec;
    m_start = std::filesystem::file_size(logPath(), ec);
    if (ec) m_start = 0;
}

std::string LogCapture::text() const {
    std::string all = readFile(logPath());
    return m_start < all.size() ? all.substr(m_start) : std::string();
}

std::size_t LogCapture::count(const std::string& piece) const {
    // An empty piece would match without moving forward, and the loop would never end.
    if (piece.empty()) return 0;
    std::string all = text();
    std::size_t n = 0;
    for (std::size_t at = all.find(piece); at != std::string::npos; at = all.find(piece, at + piece.size())) ++n;
    return n;
}

}  // namespace mwk_test
