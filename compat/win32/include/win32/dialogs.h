// Message boxes and the named single-instance mutex.
#pragma once

#include "win32/types.h"
#include "win32/window.h"

#include <string>
#include <vector>

// Message boxes: the text always goes to standard error; with a desktop an SDL message box
// shows it too and blocks until closed. MWK_MESSAGE_BOX=stderr keeps it to standard error.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNO 0x00000004u
#define MB_ICONERROR 0x00000010u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
#define MB_TOPMOST 0x00040000u
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// Narrow texts are UTF-8 (the ANSI code page here).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Named mutexes are single-instance locks across processes: a lock file in the per-user
// runtime folder ($MWK_RUNTIME_DIR, else $XDG_RUNTIME_DIR/mwk, else a per-user temporary
// folder). A name already held by this or another process gives a handle with
// ERROR_ALREADY_EXISTS; the lock goes with CloseHandle or the process.
HANDLE CreateMutexW(SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, LPCWSTR name);

namespace compat {

// The per-user runtime folder (created 0700 and checked to be ours); empty when unusable.
std::string RuntimeDir();

// Tests: the boxes shown so far (caption, text).
struct ShownMessageBox {
    std::wstring caption;
    std::wstring text;
};
std::vector<ShownMessageBox> GetShownMessageBoxes();
void ClearShownMessageBoxes();

}  // namespace compat
