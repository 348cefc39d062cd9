// Background work on one worker thread per processor, and the small wrappers over the
// platform's threads, critical sections and events that the pool stands on.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <vector>

namespace mwk::mt {

// The number of processors this process may run on.
std::int32_t GetProcessorCount();

std::int32_t InterlockedIncrement(std::int32_t& value);

class CThread {
public:
    using Function = void (*)(void*);

    CThread() = default;
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Runs function(argument) on a new thread; false when this object already has one.
    bool Start(Function function, void* argument);
    bool Join();
    void Close();
    bool IsStarted() const { return m_Handle != nullptr; }

private:
    HANDLE m_Handle = nullptr;
};

class CCriticalSection {
public:
    CCriticalSection();
    ~CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    bool Enter();
    bool Leave();

private:
    CRITICAL_SECTION m_Section{};
    bool m_Initialised = false;
};

// An auto-reset event, created not signalled.
class CEvent {
public:
    CEvent();
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    bool Signal();
    // 1 signalled, -1 timed out, 0 failed or invalid.
    std::int32_t Wait(std::uint32_t milliseconds);
    void Close();

private:
    HANDLE m_Handle = nullptr;
    bool m_Valid = false;
};

// Sleeps the calling thread.
void Sleep(std::uint32_t milliseconds);

class CThreadPool {
public:
    class CWorkerState {
    public:
        std::atomic<bool> m_StopRequested{false};
        std::atomic<bool> m_CancelRequested{false};
        std::int32_t m_CurrentTaskId = -1;  // guarded by the pool's queue lock
        std::int32_t m_WorkerIndex = 0;
        CThreadPool* m_Pool = nullptr;
    };

    class CTask {
    public:
        virtual ~CTask() = default;
        // True asks for another run under the same id.
        virtual bool Execute(CWorkerState& worker) = 0;
    };

    static constexpr std::size_t kMaxQueuedTasks = 10;

    // The first pool created becomes the process-wide one until it is destroyed.
    CThreadPool();
    ~CThreadPool();
    CThreadPool(const CThreadPool&) = delete;
    CThreadPool& operator=(const CThreadPool&) = delete;

    static CThreadPool* Instance();

    bool Start();
    bool Stop();
    // The task's id, or -1 when it was not queued. The pool holds the task until it has
    // run for the last time or was cancelled.
    std::int32_t Enqueue(std::shared_ptr<CTask> task);
    // The same for a task the caller keeps alive until it has finished or been cancelled.
    std::int32_t Enqueue(CTask* task);
    std::int32_t Enqueue(std::nullptr_t);
    bool Cancel(std::int32_t id);
    // Waits until the task is neither queued nor running.
    bool WaitForTask(std::int32_t id);
    bool IsStarted() const { return m_Started; }
    static bool IsAbortRequested(const CWorkerState& worker);

    std::int32_t GetWorkerCount() const { return m_WorkerCount; }

private:
    struct QueueEntry {
        std::shared_ptr<CTask> task;
        std::int32_t id;
    };
    static void WorkerEntry(void* argument);
    void WorkerRoutine(CWorkerState& state);
    // With the queue lock held.
    bool PushLocked(std::shared_ptr<CTask> task, std::int32_t id);

    std::vector<CWorkerState*> m_WorkerStates;
    std::list<QueueEntry> m_Queue;
    std::multiset<std::int32_t> m_QueuedIds;
    std::vector<CThread*> m_Threads;
    CCriticalSection m_QueueLock;
    CCriticalSection m_WorkersLock;
    CEvent m_WorkEvent;
    std::int32_t m_LastTaskId = -1;
    std::int32_t m_WorkerCount;
    bool m_Started = false;
};

}  // namespace mwk::mt
