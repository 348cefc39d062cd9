// Waits, threads and events.
#include "win32/sync.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Never destroyed: detached threads may still finish while the process exits.
std::mutex& dispatchMutex() {
    // One mutex guards the state of all the waitables in these functions, so a wait on several
    // objects can test and consume them in a single step.
    static auto* m = new std::mutex;
    return *m;
}

std::condition_variable& dispatchCondition() {
    // One condition serves every object. Each notification wakes all waiters, and each one then
    // checks its own set of objects again.
    static auto* c = new std::condition_variable;
    return *c;
}

// CreateThread and GetCurrentThreadId both draw from this counter. Since it starts at 1000, a 0 in
// t_threadId can mean that the thread has no id yet.
std::atomic<DWORD> g_nextThreadId{1000};
thread_local DWORD t_threadId = 0;

class ThreadState final : public compat::WaitableState {
public:
    bool IsSignalledLocked() const override { return finished; }

    bool finished = false;
    // Stays STILL_ACTIVE until the routine returns, so GetExitCodeThread also has an answer for a
    // running thread.
    DWORD exitCode = STILL_ACTIVE;
    // Only recorded, for GetThreadPriority to give back. It is not passed on to the scheduler.
    int priority = THREAD_PRIORITY_NORMAL;
};

class EventState final : public compat::WaitableState {
public:
    EventState(bool manual, bool initial) : manualReset(manual), signalled(initial) {}
    bool IsSignalledLocked() const override { return signalled; }
    // An auto-reset event is consumed by the wait it satisfies, so one SetEvent releases one
    // waiter. A manual-reset event stays signalled until ResetEvent.
    void OnWaitSatisfiedLocked() override {
        if (!manualReset) signalled = false;
    }

    const bool manualReset;
    bool signalled;
};

// The shared state behind a handle when it is of type T, else null (ERROR_INVALID_HANDLE).
template <class T>
std::shared_ptr<T> stateOf(HANDLE handle) {
    // The handle must name a waitable, and that waitable's state must then be a T. An event handle
    // given to GetExitCodeThread passes the first test and fails the second.
    auto* object = compat::HandleAs<compat::WaitableObject>(handle);
    std::shared_ptr<T> state = object ? std::dynamic_pointer_cast<T>(object->state()) : nullptr;
    if (!state) SetLastError(ERROR_INVALID_HANDLE);
    return state;
}

HANDLE registerWaitable(std::shared_ptr<compat::WaitableState> state) {
    return (new compat::WaitableObject(std::move(state)))->handle();
}

DWORD waitFor(const std::vector<std::shared_ptr<compat::WaitableState>>& objects, bool waitAll,
              DWORD milliseconds) {
    using clock = std::chrono::steady_clock;
    // Fixed once, before the loop, so wake-ups meant for other objects do not lengthen the wait.
    const auto deadline = clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(dispatchMutex());
    for (;;) {
        if (waitAll) {
            bool all = true;
            // The whole set is tested before anything is consumed. Otherwise an auto-reset event
            // could be used up while another object still holds the wait back.
            for (const auto& o : objects) all = all && o->IsSignalledLocked();
            if (all) {
                for (const auto& o : objects) o->OnWaitSatisfiedLocked();
                return WAIT_OBJECT_0;
            }
        } else {
            // The lowest signalled index wins and only that object is consumed. With objects 1 and
            // 2 signalled the result is WAIT_OBJECT_0 + 1, and object 2 stays signalled for a
            // later wait.
            for (std::size_t i = 0; i < objects.size(); ++i) {
                if (objects[i]->IsSignalledLocked()) {
                    objects[i]->OnWaitSatisfiedLocked();
                    return WAIT_OBJECT_0 + static_cast<DWORD>(i);
                }
            }
        }
        if (milliseconds == INFINITE) {
            // Waiting releases the mutex, which lets SetEvent or a finishing thread change the
            // state.
            dispatchCondition().wait(lock);
        } else if (milliseconds == 0 || clock::now() >= deadline) {
            // Tested after the objects, so a timeout of 0 works as a poll and an object signalled
            // right at the deadline still counts.
            return WAIT_TIMEOUT;
        } else {
            dispatchCondition().wait_until(lock, deadline);
        }
    }
}

HANDLE createEvent(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, bool named) {
    if (named) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Callers may read the last error after a success to learn whether the event already existed,
    // so an old value must not remain.
    SetLastError(ERROR_SUCCESS);
    return registerWaitable(std::make_shared<EventState>(manualReset != FALSE, initialState != FALSE));
}

BOOL setEventState(HANDLE handle, bool signalled) {
    auto event = stateOf<EventState>(handle);
    if (!event) return FALSE;
    {
        // The inner scope ends the lock before NotifyWaiters, which locks the same non-recursive
        // mutex and would otherwise deadlock.
        compat::WaitLock lock;
        event->signalled = signalled;
    }
    // Clearing an event cannot satisfy a wait, so only setting one wakes the waiters.
    if (signalled) compat::NotifyWaiters();
    return TRUE;
}

}  // namespace

namespace compat {

WaitableState::~WaitableState() = default;

WaitLock::WaitLock() { dispatchMutex().lock(); }
WaitLock::~WaitLock() { dispatchMutex().unlock(); }

void NotifyWaiters() {
    // Taking the lock orders this wake-up after any waiter's check of the state.
    { std::lock_guard<std::mutex> lock(dispatchMutex()); }
    dispatchCondition().notify_all();
}

}  // namespace compat

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<compat::WaitableState>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        // The vector holds shared references, so the states stay alive for the whole wait. One bad
        // handle fails the call before any object is consumed.
        auto state = stateOf<compat::WaitableState>(handles[i]);
        if (!state) return WAIT_FAILED;
        objects.push_back(std::move(state));
    }
    return waitFor(objects, waitAll != FALSE, milliseconds);
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE routine, LPVOID parameter,
                    DWORD creationFlags, DWORD* threadId) {
    // No creation flags are supported, so a request for a suspended thread fails instead of
    // starting at once.
    if (!routine || creationFlags != 0) {
        SetLastError(routine ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<ThreadState>();
    const DWORD id = g_nextThreadId.fetch_add(1);
    try {
        // The thread holds its own reference to the state, so it can store its result whatever
        // becomes of the handle.
        std::thread([object, routine, parameter, id] {
            // Set before the routine runs, so GetCurrentThreadId inside it gives the same id that
            // the creator receives.
            t_threadId = id;
            const DWORD code = routine(parameter);
            {
                compat::WaitLock lock;
                // Both fields change under one lock, so whoever sees the thread as finished also
                // sees its exit code.
                object->exitCode = code;
                object->finished = true;
            }
            compat::NotifyWaiters();
        }).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId) *threadId = id;
    return registerWaitable(std::move(object));
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    auto object = stateOf<ThreadState>(thread);
    if (!object || !exitCode) {
        // For a bad handle stateOf has already set the error. Only a null exitCode needs its own.
        if (object) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    compat::WaitLock lock;
    *exitCode = object->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId() {
    // Threads not started by CreateThread, such as the main thread, get their id on first request
    // and keep it.
    if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    // The value is checked before the handle, so a priority outside this list fails first and
    // changes nothing.
    switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL: break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    auto object = stateOf<ThreadState>(thread);
    if (!object) return FALSE;
    compat::WaitLock lock;
    object->priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    auto object = stateOf<ThreadState>(thread);
    if (!object) return THREAD_PRIORITY_ERROR_RETURN;
    compat::WaitLock lock;
    return object->priority;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return createEvent(attributes, manualReset, initialState, name != nullptr);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name) {
    return createEvent(attributes, manualReset, initialState, name != nullptr);
}

BOOL SetEvent(HANDLE event) { return setEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return setEventState(event, false); }
