/*
 * Exercises events, waits, threads, critical sections, interlocked operations and GetSystemInfo
 * through the Win32 calls, on a POSIX host. Most checks poll with a zero timeout, and a successful
 * poll of an auto-reset event also takes its signal, so the order of expectations within a test
 * matters. Where a second thread is needed, the test parks it on an event or joins it, so that
 * results do not depend on scheduling.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

// Closes its handle at scope end, also when a failed ASSERT returns early from the test. Null is
// skipped because creation may have failed. Do not copy a guard: both copies would close the same
// handle.
struct HandleGuard {
    HANDLE h;
    ~HandleGuard() {
        if (h) CloseHandle(h);
    }
};

}  // namespace

TEST(Win32Sync, AutoResetEventReleasesOneWaitThenResets) {
    HandleGuard e{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    ASSERT_NE(e.h, nullptr);
    EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(e.h));
    EXPECT_TRUE(SetEvent(e.h));  // a second signal is not counted
    // One wait takes the signal, so the two SetEvent calls above release one wait, not two. The
    // timeouts that follow cover both the polling and the 5 ms blocking case.
    EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(e.h, 5), WAIT_TIMEOUT);
}

TEST(Win32Sync, ManualResetEventStaysSignalledUntilReset) {
    // Created signalled. Successful waits leave a manual-reset event set, so both polls succeed
    // and it takes ResetEvent to make the third time out.
    HandleGuard e{CreateEventA(nullptr, TRUE, TRUE, nullptr)};
    ASSERT_NE(e.h, nullptr);
    EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(e.h));
    EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_TIMEOUT);
}

TEST(Win32Sync, NamedEventsAreRefused) {
    // Cleared first, so the error read below must come from the refused call and not from an
    // earlier one.
    SetLastError(0);
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, L"shared"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(Win32Sync, ClosedAndUnknownHandlesFailCleanly) {
    // A raw handle, since the test closes it itself. It starts signalled, so a wait that still
    // reached the event would return WAIT_OBJECT_0 instead of WAIT_FAILED.
    HANDLE e = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(e));
    EXPECT_FALSE(CloseHandle(e));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(e));
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    // An empty set is an error, not a wait that is trivially satisfied or times out.
    EXPECT_EQ(WaitForMultipleObjects(0, nullptr, FALSE, 0), WAIT_FAILED);
}

namespace {

// Shared by address with the new thread, so it must outlive the thread's last access. The results
// are atomic because one test polls done while the thread is still running. The event is borrowed,
// not owned.
struct ThreadArgs {
    HANDLE go;
    std::atomic<DWORD> seenId{0};
    std::atomic<bool> done{false};
};

// Publishes its id, then blocks until go is set. Setting done is its last access to args. Exit
// code 42 tells success apart from 1, a failed wait, and from STILL_ACTIVE.
DWORD WINAPI waitThenFinish(LPVOID p) {
    auto* args = static_cast<ThreadArgs*>(p);
    args->seenId = GetCurrentThreadId();
    if (WaitForSingleObject(args->go, INFINITE) != WAIT_OBJECT_0) return 1;
    args->done = true;
    return 42;
}

}  // namespace

TEST(Win32Sync, ThreadRunsAtOnceAndItsHandleSignalsOnReturn) {
    HandleGuard go{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    ThreadArgs args{go.h};
    DWORD id = 0;
    HandleGuard t{CreateThread(nullptr, 0, waitThenFinish, &args, 0, &id)};
    ASSERT_NE(t.h, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());

    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t.h, &code));
    // Cannot race with the thread finishing: go is still unset, so the thread cannot get past its
    // wait.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t.h, 10), WAIT_TIMEOUT);

    EXPECT_TRUE(SetThreadPriority(t.h, THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(GetThreadPriority(t.h), THREAD_PRIORITY_TIME_CRITICAL);
    // 7 lies between THREAD_PRIORITY_HIGHEST (2) and THREAD_PRIORITY_TIME_CRITICAL (15) and names
    // no level.
    EXPECT_FALSE(SetThreadPriority(t.h, 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    ASSERT_TRUE(SetEvent(go.h));
    // The exit code and done are final only once the handle signals, so this wait has to precede
    // the checks below.
    ASSERT_EQ(WaitForSingleObject(t.h, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(args.done);
    EXPECT_EQ(args.seenId.load(), id);
    ASSERT_TRUE(GetExitCodeThread(t.h, &code));
    EXPECT_EQ(code, 42u);
    // A finished thread stays signalled.
    EXPECT_EQ(WaitForSingleObject(t.h, 0), WAIT_OBJECT_0);
}

TEST(Win32Sync, ClosingAThreadHandleLetsTheThreadFinish) {
    HandleGuard go{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    ThreadArgs args{go.h};
    HANDLE t = CreateThread(nullptr, 0, waitThenFinish, &args, 0, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(CloseHandle(t));
    // With the handle closed there is nothing left to wait on, so the loop below polls done. It
    // also keeps args alive on this stack until the thread has finished with it.
    SetEvent(go.h);
    while (!args.done) std::this_thread::yield();
    SUCCEED();
}

TEST(Win32Sync, CreateThreadRefusesWhatItCannotDo) {
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The error differs from the one for a missing start routine. The null argument would be
    // dereferenced by waitThenFinish, so the thread must not start.
    EXPECT_EQ(CreateThread(nullptr, 0, waitThenFinish, nullptr, 4, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(Win32Sync, WaitForAnyReportsTheFirstSignalledIndex) {
    HandleGuard a{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    HandleGuard b{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    HANDLE both[2] = {a.h, b.h};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(b.h);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(b.h, 0), WAIT_TIMEOUT);  // consumed
    // With both set, the lowest index wins and just that event is reset.
    SetEvent(a.h);
    SetEvent(b.h);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b.h, 0), WAIT_OBJECT_0);  // only a was consumed
}

TEST(Win32Sync, WaitForAllConsumesNothingUntilEveryObjectIsSignalled) {
    HandleGuard a{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    HandleGuard b{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    HANDLE both[2] = {a.h, b.h};
    SetEvent(a.h);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(a.h, 0), WAIT_OBJECT_0);  // still set after the failed wait-all
    // The check above consumed a, so it is set again for the wait that should succeed.
    SetEvent(a.h);

    std::thread setter([&] { SetEvent(b.h); });
    // The setter may run before or during this wait. Either order works, because b stays set until
    // a wait takes it.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForSingleObject(a.h, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b.h, 0), WAIT_TIMEOUT);
}

namespace {

// Another area's object made waitable through the extension point.
class Flag final : public compat::WaitableState {
public:
    // The flag is a plain bool, so another thread changes it under compat::WaitLock, as the raiser
    // below does.
    bool IsSignalledLocked() const override { return raised; }
    bool raised = false;
};

}  // namespace

TEST(Win32Sync, ObjectsOfOtherAreasAreWaitableAndClosable) {
    auto flag = std::make_shared<Flag>();
    HANDLE h = (new compat::WaitableObject(flag))->handle();
    ASSERT_TRUE(compat::IsLiveHandle(h));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    std::thread raiser([&] {
        {
            // Change the state under the lock first, then notify. Notifying before the change
            // could leave the infinite wait asleep.
            compat::WaitLock lock;
            flag->raised = true;
        }
        compat::NotifyWaiters();
    });
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    raiser.join();
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(compat::IsLiveHandle(h));
    // The test's own reference is the last one, so closing the handle released the object's share.
    EXPECT_EQ(flag.use_count(), 1);
}

TEST(Win32Sync, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // recursion by the owner

    // Needs a separate thread, because a try by the owner would succeed as recursion. The join
    // makes got ready to read.
    auto tryFromOtherThread = [&] {
        BOOL got = FALSE;
        std::thread other([&] {
            got = TryEnterCriticalSection(&cs);
            // Frees its own hold, or, not being the owner, must leave ours alone.
            LeaveCriticalSection(&cs);
        });
        other.join();
        return got;
    };

    EXPECT_FALSE(tryFromOtherThread());
    // Two enters need two leaves: the hold count goes from 2 to 1 here, and reaches 0 at the next
    // leave.
    LeaveCriticalSection(&cs);
    EXPECT_FALSE(tryFromOtherThread());  // still held once
    LeaveCriticalSection(&cs);
    EXPECT_TRUE(tryFromOtherThread());
    DeleteCriticalSection(&cs);
    EXPECT_EQ(cs.impl, nullptr);
}

TEST(Win32Sync, CriticalSectionAndInterlockedCountersAgreeUnderContention) {
    CRITICAL_SECTION cs;
    InitializeCriticalSectionAndSpinCount(&cs, 4000);
    // Deliberately not atomic: the critical section alone protects it, so a gap in exclusion can
    // show as a total below 4 * 20000 = 80000.
    long plain = 0;
    LONG volatile counter = 0;
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                EnterCriticalSection(&cs);
                ++plain;
                LeaveCriticalSection(&cs);
                InterlockedIncrement(&counter);
            }
        });
    }
    for (auto& t : threads) t.join();
    DeleteCriticalSection(&cs);
    EXPECT_EQ(plain, kThreads * kRounds);
    EXPECT_EQ(static_cast<LONG>(counter), kThreads * kRounds);
}

TEST(Win32Sync, InterlockedOperationsReturnWhatTheOriginalsReturn) {
    LONG volatile v = 5;
    // Increment and decrement return the new value, while the exchange family returns the old one.
    // The value runs 5, 6, 5, 9, 12.
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(static_cast<LONG>(v), 12);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12);  // no match: unchanged
    EXPECT_EQ(static_cast<LONG>(v), 12);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
    EXPECT_EQ(static_cast<LONG>(v), 1);
    LONG volatile top = 0x7FFFFFFF;
    EXPECT_EQ(InterlockedIncrement(&top), static_cast<LONG>(0x80000000u));  // wraps
}

TEST(Win32Sync, SystemInfoCountsTheProcessorsThisProcessMayUse) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask can hold fewer processors than the machine has, and the reported count
    // must follow the mask.
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(CPU_COUNT(&set)));
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    EXPECT_EQ(info.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(info.dwAllocationGranularity % info.dwPageSize, 0u);
}
