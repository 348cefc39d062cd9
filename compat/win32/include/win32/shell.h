// Shell folders and ShellExecute.
//
// Shell folders map to XDG folders, and each can be moved by an environment variable
// so that tests run inside a temporary folder:
//   CSIDL_APPDATA, CSIDL_LOCAL_APPDATA  MWK_USER_DATA_DIR, else $XDG_DATA_HOME, else ~/.local/share
//   CSIDL_COMMON_APPDATA                MWK_COMMON_DATA_DIR, else <user data>/common-data
//   temporary folder (GetTempPathW)     MWK_TEMP_DIR, else $XDG_RUNTIME_DIR, else /tmp/mwk-<uid>
// The temporary folder is private to the user: a folder that is not a real folder owned by
// us and closed to others is not used.
#pragma once

#include "win32/types.h"

#include <functional>
#include <string>

#define CSIDL_PERSONAL 0x0005
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0u

#define ERROR_BAD_PATHNAME 161u
#define ERROR_FILENAME_EXCED_RANGE 206u

// Writes the folder (no trailing separator) into `path` (MAX_PATH characters).
HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);

// Creates every missing level of an absolute folder path. ERROR_SUCCESS, ERROR_ALREADY_EXISTS
// when the folder was there, ERROR_FILE_EXISTS when a file is in the way, ERROR_BAD_PATHNAME
// for a relative path, or the error of the level that failed.
int SHCreateDirectoryExW(HWND owner, LPCWSTR path, const SECURITY_ATTRIBUTES* security);

// Opens a document, folder or web address with the desktop's handler (xdg-open), or starts
// a program file with its parameters; always through an argument vector, never a shell.
// Returns a value above 32 on success, like the original.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show);
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);

namespace compat {

// The folder behind a CSIDL value; empty when unknown or not resolvable. Folders come from
// MWK_USER_DATA_DIR, XDG_DATA_HOME or $HOME (MWK_COMMON_DATA_DIR for the common one); a
// variable holding a relative path or "/" counts as unset, and there is no home folder
// without $HOME.
std::wstring ShellFolder(int csidl);
// The per-user temporary folder with a trailing "/", created (mode 0700) when missing;
// empty when no private folder can be had.
std::wstring TempFolder();

// Tests replace the program launch of ShellExecute with a recorder; an empty function
// restores the real launch. The hook answers whether the launch succeeded.
using ShellExecuteHook =
    std::function<bool(const std::wstring& verb, const std::wstring& file, const std::wstring& parameters)>;
void SetShellExecuteHook(ShellExecuteHook hook);

}  // namespace compat
