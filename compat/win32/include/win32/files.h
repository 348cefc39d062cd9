// Files, folders, memory-mapped files and folder listings over POSIX.
//
// Paths are wide; "\" is accepted and read as "/". A relative path that does not exist
// as written is looked up once more ignoring case (data made on Windows names files in
// any case); creating a file keeps the name as written inside the folder found that way.
#pragma once

#include "win32/types.h"

#include <string>

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

// CreateFileW's answer for a FIFO, device or socket: only regular files are opened.
#define ERROR_BAD_FILE_TYPE 222u
// RemoveDirectoryW's answer for a link that does not lead to a folder.
#define ERROR_DIRECTORY 267u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define PAGE_READONLY 0x02u
#define FILE_MAP_READ 0x0004u

#define MOVEFILE_REPLACE_EXISTING 0x00000001u

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// Opens regular files only, and never waits: a FIFO or device fails with
// ERROR_BAD_FILE_TYPE (a folder with ERROR_ACCESS_DENIED).
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, DWORD* written, void* overlapped);
// Moves the file pointer; with `distanceHigh` null the distance is a signed 32-bit value.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL FlushFileBuffers(HANDLE file);

// Dot-files carry FILE_ATTRIBUTE_HIDDEN; folders FILE_ATTRIBUTE_DIRECTORY. A symbolic
// link answers for its target and adds FILE_ATTRIBUTE_REPARSE_POINT; a dangling link
// answers INVALID_FILE_ATTRIBUTES.
DWORD GetFileAttributesW(LPCWSTR path);

// Read-only whole-file mappings (the only kind the system uses).
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCWSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID view);

// Listing: the pattern is a folder and a mask with "*" and "?", matched ignoring case.
// Entries are described as GetFileAttributesW does, except that a dangling link is listed
// as a plain FILE_ATTRIBUTE_REPARSE_POINT entry.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);

BOOL SetCurrentDirectoryW(LPCWSTR path);
// Returns the length written (without terminator), or the size needed when it does not fit.
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
// The per-user temporary folder with a trailing "/" (see compat::TempFolder in shell.h).
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// The program file's path (/proc/self/exe); 0 when it cannot be read, `size` when cut.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
// A symbolic link to a folder is removed as a link; what it points at stays.
BOOL RemoveDirectoryW(LPCWSTR path);
// A symbolic link is removed as a link, whatever it points at.
BOOL DeleteFileW(LPCWSTR path);
BOOL CopyFileW(LPCWSTR existing, LPCWSTR newFile, BOOL failIfExists);
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newFile, DWORD flags);

// A path is relative unless it starts with "/" or "\" (drive letters mean nothing here).
BOOL PathIsRelativeW(LPCWSTR path);

namespace compat {

// The native (UTF-8, "/"-separated) form of a path, after the case-insensitive lookup
// of a relative path that does not exist as written. With `forCreate` the last
// component is kept as written when no entry of that name exists.
std::string NativePath(const std::wstring& path, bool forCreate = false);

// Case-insensitive wildcard match of a file name against a mask ("*", "?").
bool MatchMask(const std::wstring& name, const std::wstring& mask);

}  // namespace compat
