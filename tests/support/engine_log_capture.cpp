/*
 * Notes the log's size at construction and later returns whatever the file holds beyond that
 * offset.
 */
#include "engine_log_capture.h"

#include "engine/core/log.h"
#include "test_support.h"
#include "win32/text.h"

#include <filesystem>

namespace mwk_test {

namespace {

std::string logPath() {
    mwk::core::CLog::Instance()->Flush();
    return compat::WideToUtf8(mwk::core::CLog::Instance()->GetPath());
}

}  // namespace

LogCapture::LogCapture() : m_path(logPath()) {
    std::error_code ec;
    m_start = std::filesystem::file_size(m_path, ec);
    // On failure file_size returns the largest value, which would leave text() empty for good.
    if (ec) m_start = 0;
}

std::string LogCapture::text() const {
    // logPath() flushes the log, so it runs before the file is read.
    const std::string now = logPath();
    std::string all = readFile(m_path);
    std::string out = m_start < all.size() ? all.substr(m_start) : std::string();
    if (now != m_path) out += readFile(now);  // the log moved meanwhile
    return out;
}

std::size_t LogCapture::count(const std::string& piece) const {
    // An empty piece would match without advancing, and the loop would never end.
    if (piece.empty()) return 0;
    std::string all = text();
    std::size_t n = 0;
    for (std::size_t at = all.find(piece); at != std::string::npos; at = all.find(piece, at + piece.size())) ++n;
    return n;
}

}  // namespace mwk_test
