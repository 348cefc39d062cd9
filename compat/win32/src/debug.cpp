/*
 * Appends debug text to a log file, copies it to stderr when an environment variable asks for it,
 * and hands it to a hook if one is set. The file is opened by the first text and kept open;
 * setting a path closes it, so the next text opens the new one. One mutex guards the path, the
 * descriptor and the hook.
 */
#include "win32/debug.h"

#include "win32/shell.h"
#include "win32/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_debugLock;
std::wstring g_debugPath;
int g_debugFd = -1;
bool g_debugFailed = false;  // one failed open is not retried until the path changes
std::function<void(const char*)> g_debugHook;

std::wstring DefaultPath() { return compat::TempFolder() + L"/debug_trace.log"; }

// Goes on after short writes; on an error the rest of the text is dropped.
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
        std::lock_guard<std::mutex> lock(g_debugLock);
        hook = g_debugHook;
        if (g_debugFd < 0 && !g_debugFailed) {
            if (g_debugPath.empty()) g_debugPath = DefaultPath();
            std::string native = compat::WideToUtf8(g_debugPath);
            g_debugFd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
            g_debugFailed = g_debugFd < 0;
        }
        if (g_debugFd >= 0) WriteAll(g_debugFd, text, len);
        const char* err = std::getenv("MWK_DEBUG_TRACE_STDERR");
        if (err && std::strcmp(err, "1") == 0) WriteAll(2, text, len);
    }
    // Called from a copy after the lock is released, since a hook that calls back into these
    // functions would otherwise deadlock on the plain mutex.
    if (hook) hook(text);
}

namespace compat {

void SetDebugOutputPath(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_debugLock);
    if (g_debugFd >= 0) ::close(g_debugFd);
    g_debugFd = -1;
    g_debugFailed = false;
    // An empty path brings the default back.
    g_debugPath = path;
}

std::wstring GetDebugOutputPath() {
    std::lock_guard<std::mutex> lock(g_debugLock);
    return g_debugPath.empty() ? DefaultPath() : g_debugPath;
}

void SetDebugOutputHook(std::function<void(const char*)> hook) {
    std::lock_guard<std::mutex> lock(g_debugLock);
    g_debugHook = std::move(hook);
}

}  // namespace compat
