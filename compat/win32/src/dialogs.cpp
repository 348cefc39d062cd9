// Message boxes and web links opened for the user.
#include "win32/dialogs.h"
#include "window_internal.h"

#include <SDL.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace compat::detail;

namespace {

std::mutex g_dialogMutex;
std::vector<compat::ShownMessageBox> g_shown;
std::string g_linkOpener = "xdg-open";

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// An http or https address with a host and no control characters or spaces.
bool IsWebLink(const std::string& url) {
    size_t skip = 0;
    if (StartsWithNoCase(url, "http://"))
        skip = 7;
    else if (StartsWithNoCase(url, "https://"))
        skip = 8;
    else
        return false;
    if (url.size() <= skip || url[skip] == '/') return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

HINSTANCE ShellResult(int code) { return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(code)); }

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const std::wstring t = text ? text : L"";
    const std::wstring c = caption ? caption : L"Error";
    {
        std::lock_guard lock(g_dialogMutex);
        g_shown.push_back(compat::ShownMessageBox{c, t});
    }
    const std::string c8 = ToUtf8(c), t8 = ToUtf8(t);
    std::fprintf(stderr, "%s: %s\n", c8.c_str(), t8.c_str());
    std::fflush(stderr);
    const char* mode = std::getenv("MWK_MESSAGE_BOX");
    const bool toStderrOnly = mode && std::strcmp(mode, "stderr") == 0;
    if (!toStderrOnly && !compat::IsHeadless() && SdlActive()) {
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        if ((type & 0xF0u) == MB_ICONERROR)
            flags = SDL_MESSAGEBOX_ERROR;
        else if ((type & 0xF0u) == MB_ICONWARNING)
            flags = SDL_MESSAGEBOX_WARNING;
        SDL_ShowSimpleMessageBox(flags, c8.c_str(), t8.c_str(), compat::GetSdlWindow(owner));
    }
    return IDOK;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    const std::wstring t = FromUtf8(text ? text : "");
    const std::wstring c = caption ? FromUtf8(caption) : std::wstring(L"Error");
    return MessageBoxW(owner, t.c_str(), c.c_str(), type);
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR, int) {
    if (verb && *verb && Lower(verb) != L"open") return ShellResult(SE_ERR_NOASSOC);
    if (!file) return ShellResult(SE_ERR_FNF);
    const std::string url = ToUtf8(file);
    if (!IsWebLink(url)) return ShellResult(SE_ERR_ACCESSDENIED);
    std::string program;
    {
        std::lock_guard lock(g_dialogMutex);
        program = g_linkOpener;
    }
    // An argument vector: the address is one argument and no shell sees it.
    std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return ShellResult(SE_ERR_FNF);
    // The opener may live as long as the browser; reap it without waiting here.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return ShellResult(42);
}

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show) {
    const std::wstring v = verb ? FromUtf8(verb) : std::wstring();
    const std::wstring f = file ? FromUtf8(file) : std::wstring();
    const std::wstring p = parameters ? FromUtf8(parameters) : std::wstring();
    const std::wstring d = directory ? FromUtf8(directory) : std::wstring();
    return ShellExecuteW(owner, verb ? v.c_str() : nullptr, file ? f.c_str() : nullptr, p.c_str(), d.c_str(), show);
}

namespace compat {

std::vector<ShownMessageBox> GetShownMessageBoxes() {
    std::lock_guard lock(g_dialogMutex);
    return g_shown;
}

void ClearShownMessageBoxes() {
    std::lock_guard lock(g_dialogMutex);
    g_shown.clear();
}

void SetLinkOpener(const std::string& program) {
    std::lock_guard lock(g_dialogMutex);
    g_linkOpener = program.empty() ? std::string("xdg-open") : program;
}

}  // namespace compat
