// Threads, waits, events, critical sections, interlocked counters and the processor count.
//
// Threads and events are kernel objects (win32/types.h): CloseHandle works on them and a
// closed handle is refused. Their state lives in a shared record, so a thread keeps
// running and a wait in progress stays sound after its handle is closed. Other areas make
// their own objects waitable by deriving from compat::WaitableObject (see below).
#pragma once

#include "win32/types.h"

#include <cstdint>
#include <memory>

#ifndef WINAPI
#define WINAPI
#endif

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u
#define STILL_ACTIVE 259u
#define ERROR_NOT_SUPPORTED 50u

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// waitAll false: WAIT_OBJECT_0 + the index of the first signalled handle.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Threads. The thread runs at once (creation flags other than 0 are not supported);
// its handle is signalled when the routine has returned.
using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID);
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine,
                    LPVOID parameter, DWORD creationFlags, DWORD* threadId);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
DWORD GetCurrentThreadId();

// Priorities are recorded and reported back; raising a thread above normal needs
// privileges on Linux, so the scheduler is left as it is.
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);

// Events. Only unnamed events exist here; a name fails with ERROR_NOT_SUPPORTED.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Critical sections are recursive for their owning thread. A leave by a thread that
// does not own the section is ignored, so it can never release another thread's hold.
struct CRITICAL_SECTION {
    void* impl;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// Interlocked operations: full barriers, results as the originals give them.
LONG InterlockedIncrement(LONG volatile* value);
LONG InterlockedDecrement(LONG volatile* value);
LONG InterlockedExchange(LONG volatile* target, LONG value);
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value);
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);

// System information; dwNumberOfProcessors is the count of processors this process may run on.
struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;
#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF
void GetSystemInfo(LPSYSTEM_INFO info);

namespace compat {

// What a wait looks at. Read and changed only under the one dispatcher lock (WaitLock);
// whoever changes it calls NotifyWaiters afterwards.
class WaitableState {
public:
    virtual ~WaitableState();
    // With the dispatcher lock held.
    virtual bool IsSignalledLocked() const = 0;
    // With the dispatcher lock held, after a wait was satisfied by this state
    // (an auto-reset event resets itself here).
    virtual void OnWaitSatisfiedLocked() {}
};

// A kernel object the waits understand.
class WaitableObject : public KernelObject {
public:
    explicit WaitableObject(std::shared_ptr<WaitableState> state) : m_state(std::move(state)) {}
    const std::shared_ptr<WaitableState>& state() const { return m_state; }

private:
    std::shared_ptr<WaitableState> m_state;
};

// The dispatcher lock shared by every waitable state.
class WaitLock {
public:
    WaitLock();
    ~WaitLock();
    WaitLock(const WaitLock&) = delete;
    WaitLock& operator=(const WaitLock&) = delete;
};
// Wakes every wait so it looks at its objects again (call without the lock held).
void NotifyWaiters();

}  // namespace compat
