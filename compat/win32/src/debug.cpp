#include "win32/debug.h"

#include "win32/shell.h"
#include "win32/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_lock;
std::wstring g_path;
int g_fd = -1;
bool g_failed = false;  // one failed open is not retried until the path changes
std::function<void(const char*)> g_hook;

std::wstring DefaultPath() { return compat::TempFolder() + L"/debug_trace.log"; }

void WriteAll(int fd, const char* text, std::size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, text, len);
        if (n <= 0) return;
        text += n;
        len -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void OutputDebugStringA(const char* text) {
    if (!text) return;
    std::size_t len = std::strlen(text);
    std::function<void(const char*)> hook;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        hook = g_hook;
        if (g_fd < 0 && !g_failed) {
            if (g_path.empty()) g_path = DefaultPath();
            std::string native = compat::WideToUtf8(g_path);
            g_fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
            g_failed = g_fd < 0;
        }
        if (g_fd >= 0) WriteAll(g_fd, text, len);
        const char* err = std::getenv("MWK_DEBUG_TRACE_STDERR");
        if (err && std::strcmp(err, "1") == 0) WriteAll(2, text, len);
    }
    if (hook) hook(text);
}

namespace compat {

void SetDebugOutputPath(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_fd >= 0) ::close(g_fd);
    g_fd = -1;
    g_failed = false;
    g_path = path;
}

std::wstring GetDebugOutputPath() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_path.empty() ? DefaultPath() : g_path;
}

void SetDebugOutputHook(std::function<void(const char*)> hook) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_hook = std::move(hook);
}

}  // namespace compat
