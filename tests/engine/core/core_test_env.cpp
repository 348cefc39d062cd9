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

std::string logPath() {
    mwk::core::CLog::Instance()->Flush();
    return compat::WideToUtf8(mwk::core::CLog::Instance()->GetPath());
}

}  // namespace

const std::filesystem::path& ProcessFolder() { return UsePrivateDataFolders(); }

LogCapture::LogCapture() : m_path(logPath()) {
    std::error_code ec;
    m_start = std::filesystem::file_size(m_path, ec);
    if (ec) m_start = 0;
}

std::string LogCapture::text() const {
    const std::string now = logPath();
    std::string all = readFile(m_path);
    std::string out = m_start < all.size() ? all.substr(m_start) : std::string();
    if (now != m_path) out += readFile(now);  // the log moved meanwhile
    return out;
}

}  // namespace mwk_test
