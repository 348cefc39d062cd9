// Critical sections, interlocked counters and the processor count.
#include "win32/sync.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace {

// A recursive lock made from a plain mutex: the owner's further entries only raise a count, and
// the mutex is locked once.
struct CriticalSectionImpl {
    std::mutex mutex;
    // Other threads read this while the owner writes it, hence the atomic. Relaxed order is
    // enough, because a thread only asks whether its own id is stored and only that thread stores
    // it. The mutex orders the protected data.
    std::atomic<std::thread::id> owner{};
    int recursion = 0;  // touched only by the owner
};

CriticalSectionImpl* implOf(LPCRITICAL_SECTION section, const char* operation) {
    if (!section || !section->impl) {
        // Using a section that was never initialised (or was deleted) has no sound outcome.
        std::fprintf(stderr, "%s on an uninitialised critical section\n", operation);
        std::abort();
    }
    return static_cast<CriticalSectionImpl*>(section->impl);
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) { section->impl = new CriticalSectionImpl; }

// The spin count is ignored, and entering blocks on the mutex.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
    InitializeCriticalSection(section);
    return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    CriticalSectionImpl* cs = implOf(section, "EnterCriticalSection");
    const auto me = std::this_thread::get_id();
    // Two enters by one thread give recursion 2 with the mutex locked once, so two leaves are
    // needed to free it.
    if (cs->owner.load(std::memory_order_relaxed) == me) {
        ++cs->recursion;
        return;
    }
    cs->mutex.lock();
    // Stored only once the mutex is held, so the owner and the count belong to one thread at a
    // time.
    cs->owner.store(me, std::memory_order_relaxed);
    cs->recursion = 1;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    CriticalSectionImpl* cs = implOf(section, "TryEnterCriticalSection");
    const auto me = std::this_thread::get_id();
    if (cs->owner.load(std::memory_order_relaxed) == me) {
        ++cs->recursion;
        return TRUE;
    }
    // The owner check above must come first, since try_lock on a std::mutex the thread already
    // holds is undefined.
    if (!cs->mutex.try_lock()) return FALSE;
    cs->owner.store(me, std::memory_order_relaxed);
    cs->recursion = 1;
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    CriticalSectionImpl* cs = implOf(section, "LeaveCriticalSection");
    // A leave by a thread that does not own the section changes nothing.
    if (cs->owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    if (--cs->recursion > 0) return;
    // Cleared before the unlock. Afterwards another thread may already have stored its id, and a
    // late clear would wipe it out.
    cs->owner.store(std::thread::id{}, std::memory_order_relaxed);
    cs->mutex.unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    if (!section || !section->impl) return;
    CriticalSectionImpl* cs = static_cast<CriticalSectionImpl*>(section->impl);
    // Destroying a locked mutex is undefined, so a section still held by the calling thread is
    // unlocked first.
    if (cs->owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) cs->mutex.unlock();
    delete cs;
    section->impl = nullptr;
}

// Increment and decrement return the new value, while InterlockedExchangeAdd returns the old one:
// from 5, adding 1 gives 6 here and 5 there.
LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
    // On a mismatch the builtin writes the value it found into comparand. On a match comparand
    // equals that value already, so both cases return what was there before.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;  // the value found, as the original returns it
}

void GetSystemInfo(LPSYSTEM_INFO info) {
    if (!info) return;
    *info = SYSTEM_INFO{};
#if defined(__x86_64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
#elif defined(__aarch64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__i386__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
#elif defined(__arm__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM;
#else
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
    const long page = sysconf(_SC_PAGESIZE);
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096u;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(0x7FFFFFFEFFFFull));
    info->dwAllocationGranularity = 65536;  // a multiple of the page size, as mapping offsets expect

    // The processors this process may run on (a container or taskset may allow fewer
    // than the machine has).
    long count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    // This fails if the kernel's mask is larger than cpu_set_t, and the count then comes from the
    // online processors, or at last is 1.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) count = CPU_COUNT(&set);
    if (count <= 0) count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count <= 0) count = 1;
    info->dwNumberOfProcessors = static_cast<DWORD>(count);
    DWORD_PTR mask = 0;
    // Sets one low bit per processor: 4 processors give 0xF. The bits follow the count, not the
    // real processor numbers, so a process bound to processors 2 and 3 gets 0x3. The limit keeps
    // the shift within the width of DWORD_PTR.
    for (long i = 0; i < count && i < static_cast<long>(sizeof(DWORD_PTR) * 8); ++i) mask |= DWORD_PTR{1} << i;
    info->dwActiveProcessorMask = mask;
}
