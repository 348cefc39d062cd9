// Processes: the process list from /proc, opening and stopping a process. (Programs are
// started with ShellExecuteA/W of win32/shell.h.)
//
// A process handle is a kernel object (win32/types.h): CloseHandle releases it. It holds a
// pidfd where the kernel has them, so a signal never reaches a process that took over a
// recycled id.
#pragma once

#include "win32/types.h"

#define PROCESS_TERMINATE 0x0001u
#define PROCESS_VM_READ 0x0010u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u

// Show commands for ShellExecute; they have no effect on Linux.
#ifndef SW_HIDE
#define SW_HIDE 0
#endif
#ifndef SW_SHOWNORMAL
#define SW_SHOWNORMAL 1
#endif
#ifndef SW_SHOWDEFAULT
#define SW_SHOWDEFAULT 10
#endif

DWORD GetCurrentProcessId();

// Fills `ids` with the ids of the running processes; `bytesReturned` equal to `cb` means the
// buffer may have been too small.
BOOL EnumProcesses(DWORD* ids, DWORD cb, DWORD* bytesReturned);

// Null with ERROR_INVALID_PARAMETER for a process that does not exist (or has ended and
// waits to be reaped), ERROR_ACCESS_DENIED when it cannot be opened.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);

// The main module is the only module reported: the process's executable.
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, DWORD* bytesNeeded);
// The executable's file name without its folder; 0 when it cannot be read.
DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size);
DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR baseName, DWORD size);
// The executable's full path; `size` holds the buffer's length in characters and gets the
// length written.
BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, DWORD* size);
BOOL QueryFullProcessImageNameA(HANDLE process, DWORD flags, LPSTR exeName, DWORD* size);

// Stops the process at once (SIGKILL: the exit code cannot be chosen on Linux). Needs a
// handle opened with PROCESS_TERMINATE.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
