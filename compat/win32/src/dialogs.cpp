// Message boxes.
#include "win32/dialogs.h"
#include "window_internal.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace compat::detail;

namespace {

std::mutex g_dialogMutex;
std::vector<compat::ShownMessageBox> g_shown;

}  // namespace

// Each call is recorded and printed to stderr; a window follows only when SDL is active, the
// process is not headless and the environment does not limit output to stderr. The result is IDOK
// whatever buttons the type asks for.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const std::wstring t = text ? text : L"";
    const std::wstring c = caption ? caption : L"Error";
    {
        // Recorded before the box blocks this thread, so other threads can already see the entry.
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
        // The mask leaves the icon bits, so button flags do not disturb the comparison. Other
        // icons show as information.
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

namespace compat {

// Returns a copy, which later boxes do not change.
std::vector<ShownMessageBox> GetShownMessageBoxes() {
    std::lock_guard lock(g_dialogMutex);
    return g_shown;
}

void ClearShownMessageBoxes() {
    std::lock_guard lock(g_dialogMutex);
    g_shown.clear();
}

}  // namespace compat
