/*
 * Runs queued tasks on a fixed set of worker threads. Enqueue gives a task an id, appends it to a
 * bounded queue and signals an event; a worker takes the front entry, executes it with no lock
 * held and appends it again if it asks for another run. Cancel and WaitForTask find a task by its
 * id, in the queue or as a worker's current one, and the queue lock guards both places. Code that
 * needs both locks takes the workers lock first, and keeping that order prevents a deadlock.
 */
#include "engine/core/threadpool.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace mwk::mt {

namespace {

std::atomic<CThreadPool*> g_Pool{nullptr};

// CreateThread hands over a single pointer, so function and argument travel together in one heap
// record that outlives the call to CThread::Start.
struct ThreadStart {
    CThread::Function function;
    void* argument;
};

DWORD WINAPI ThreadEntry(LPVOID parameter) {
    auto* start = static_cast<ThreadStart*>(parameter);
    start->function(start->argument);
    delete start;
    return 0;
}

// A worker cannot go on without its locks and its wake-up: there is nobody to report to.
void FailWorker(const char* what) {
    std::fprintf(stderr, "thread pool worker: %s failed\n", what);
    std::abort();
}

}  // namespace

std::int32_t GetProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<std::int32_t>(info.dwNumberOfProcessors);
}

std::int32_t InterlockedIncrement(std::int32_t& value) { return ::InterlockedIncrement(&value); }

// Without the leading :: the call would find this function again and recurse.
void Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

// ---- CThread

CThread::~CThread() { Close(); }

bool CThread::Start(Function function, void* argument) {
    // The handle stays set after the function has returned, so a finished thread needs Close
    // before another Start.
    if (m_Handle) return false;
    auto* start = new ThreadStart{function, argument};
    m_Handle = CreateThread(nullptr, 0, ThreadEntry, start, 0, nullptr);
    if (!m_Handle) {
        // No thread took over the record, so it is still owned here.
        delete start;
        return false;
    }
    return true;
}

bool CThread::Join() { return m_Handle && WaitForSingleObject(m_Handle, INFINITE) == WAIT_OBJECT_0; }

// Closing the handle does not end the thread; it only gives up the means to join it.
void CThread::Close() {
    if (m_Handle) CloseHandle(m_Handle);
    m_Handle = nullptr;
}

// ---- CCriticalSection

CCriticalSection::CCriticalSection() {
    InitializeCriticalSection(&m_Section);
    m_Initialised = true;
}

CCriticalSection::~CCriticalSection() {
    if (!m_Initialised) return;
    LeaveCriticalSection(&m_Section);  // only frees a hold this thread still has
    DeleteCriticalSection(&m_Section);
    m_Initialised = false;
}

// The same thread may enter again without blocking, but must then leave as many times as it
// entered.
bool CCriticalSection::Enter() {
    if (!m_Initialised) return false;
    EnterCriticalSection(&m_Section);
    return true;
}

bool CCriticalSection::Leave() {
    if (!m_Initialised) return false;
    LeaveCriticalSection(&m_Section);
    return true;
}

// ---- CEvent

CEvent::CEvent() {
    m_Handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_Valid = m_Handle != nullptr;
}

CEvent::~CEvent() { Close(); }

bool CEvent::Signal() { return m_Valid && SetEvent(m_Handle); }

std::int32_t CEvent::Wait(std::uint32_t milliseconds) {
    if (!m_Valid) return 0;
    switch (WaitForSingleObject(m_Handle, milliseconds)) {
    case WAIT_OBJECT_0: return 1;
    case WAIT_TIMEOUT: return -1;
    default: return 0;
    }
}

void CEvent::Close() {
    if (m_Handle) CloseHandle(m_Handle);
    m_Handle = nullptr;
    m_Valid = false;
}

// ---- CThreadPool

CThreadPool::CThreadPool() : m_WorkerCount(GetProcessorCount()) {
    // The exchange succeeds only while the slot is null, so a later pool leaves the first one in
    // place.
    CThreadPool* none = nullptr;
    g_Pool.compare_exchange_strong(none, this);
}

CThreadPool::~CThreadPool() {
    // Workers wait on the event, so they are stopped before it is closed.
    Stop();
    m_WorkEvent.Close();
    CThreadPool* self = this;
    g_Pool.compare_exchange_strong(self, nullptr);
}

CThreadPool* CThreadPool::Instance() { return g_Pool.load(); }

// A running task is not interrupted; its Execute can poll this with the state it was given and
// return early.
bool CThreadPool::IsAbortRequested(const CWorkerState& worker) {
    return worker.m_StopRequested.load() || worker.m_CancelRequested.load();
}

bool CThreadPool::Start() {
    if (m_Started) return false;
    if (!m_WorkersLock.Enter()) return false;
    for (std::int32_t i = 0; i < m_WorkerCount; ++i) {
        auto* state = new CWorkerState;
        state->m_WorkerIndex = i;
        state->m_Pool = this;
        m_WorkerStates.push_back(state);
        m_Threads.push_back(new CThread);
    }
    m_WorkersLock.Leave();

    for (std::size_t i = 0; i < m_Threads.size(); ++i) {
        if (!m_Threads[i]->Start(&CThreadPool::WorkerEntry, m_WorkerStates[i])) {
            // Take back the workers that did start, so nothing runs behind a stopped pool.
            m_Started = true;
            // Stop does nothing unless m_Started is set, hence the flag first. It skips the join
            // for threads that have no handle.
            Stop();
            return false;
        }
    }
    m_Started = true;
    return true;
}

// Must not be called from a task: the worker would wait for itself to end.
bool CThreadPool::Stop() {
    if (!m_Started) return false;
    // Every worker is told first, so none of them takes queued work while another is joined.
    for (CWorkerState* state : m_WorkerStates) state->m_StopRequested = true;
    for (CThread*& thread : m_Threads) {
        if (!thread) continue;
        if (thread->IsStarted() && !thread->Join()) return false;
        thread->Close();
        delete thread;
        thread = nullptr;
    }

    if (!m_WorkersLock.Enter()) return false;
    if (!m_QueueLock.Enter()) {
        m_WorkersLock.Leave();
        return false;
    }
    std::list<QueueEntry> discarded;
    discarded.swap(m_Queue);
    m_QueuedIds.clear();
    // Workers use their state until they return, so the states are deleted only after the joins.
    for (CWorkerState* state : m_WorkerStates) delete state;
    m_WorkerStates.clear();
    m_Threads.clear();
    m_Started = false;
    m_QueueLock.Leave();
    m_WorkersLock.Leave();
    return true;  // the discarded tasks are let go here, outside the locks
}

std::int32_t CThreadPool::Enqueue(CTask* task) {
    if (!task) return Enqueue(std::shared_ptr<CTask>());
    // The empty deleter leaves ownership with the caller.
    return Enqueue(std::shared_ptr<CTask>(task, [](CTask*) {}));
}

std::int32_t CThreadPool::Enqueue(std::nullptr_t) { return Enqueue(std::shared_ptr<CTask>()); }

std::int32_t CThreadPool::Enqueue(std::shared_ptr<CTask> task) {
    if (!task) {
        std::fputs("error can't enqueue empty task\n", stdout);
        std::fflush(stdout);
        return -1;
    }
    // Ids begin at 0, as the counter starts at -1. The increment is atomic because callers hold no
    // lock yet, and a refused task still uses up its id.
    const std::int32_t id = InterlockedIncrement(m_LastTaskId);
    if (!m_QueueLock.Enter()) return -1;
    const bool queued = PushLocked(std::move(task), id);
    if (!m_QueueLock.Leave() || !queued) return -1;
    return m_WorkEvent.Signal() ? id : -1;
}

bool CThreadPool::PushLocked(std::shared_ptr<CTask> task, std::int32_t id) {
    // Only waiting tasks count, not running ones: with ten queued, the eleventh is refused.
    if (m_Queue.size() >= kMaxQueuedTasks) return false;
    m_Queue.push_back(QueueEntry{std::move(task), id});
    m_QueuedIds.insert(id);
    return true;
}

// A queued task is removed at once, while a running one only gets its flag set. An unknown id
// changes nothing and still returns true.
bool CThreadPool::Cancel(std::int32_t id) {
    // The current ids change only under the queue lock, so both checks see one moment.
    if (!m_WorkersLock.Enter()) return false;
    if (!m_QueueLock.Enter()) {
        m_WorkersLock.Leave();
        return false;
    }
    // Keeps the task alive until the function returns, so its destructor does not run under the
    // locks.
    std::shared_ptr<CTask> removed;
    for (auto it = m_Queue.rbegin(); it != m_Queue.rend(); ++it) {
        if (it->id == id) {
            removed = std::move(it->task);
            // A reverse iterator's base is one element further on. With ids 4, 5, 6 and it at 5,
            // it.base() is 6 and next(it).base() is 5, the one to erase.
            m_Queue.erase(std::next(it).base());
            m_QueuedIds.erase(id);
            break;
        }
    }
    if (!removed) {
        for (CWorkerState* state : m_WorkerStates) {
            if (state->m_CurrentTaskId == id) {
                state->m_CancelRequested = true;
                break;
            }
        }
    }
    const bool leftQueue = m_QueueLock.Leave();
    const bool leftWorkers = m_WorkersLock.Leave();
    return leftQueue && leftWorkers;
}

// Polls about every millisecond, with the locks released between looks so that workers can go on.
// An unknown id returns true at once; a task waiting for its own id would never return.
bool CThreadPool::WaitForTask(std::int32_t id) {
    for (;;) {
        if (!m_WorkersLock.Enter()) return false;
        if (!m_QueueLock.Enter()) {
            m_WorkersLock.Leave();
            return false;
        }
        bool busy = m_QueuedIds.count(id) != 0;
        for (const CWorkerState* state : m_WorkerStates) busy = busy || state->m_CurrentTaskId == id;
        const bool leftQueue = m_QueueLock.Leave();
        const bool leftWorkers = m_WorkersLock.Leave();
        if (!leftQueue || !leftWorkers) return false;
        if (!busy) return true;
        Sleep(1);
    }
}

void CThreadPool::WorkerEntry(void* argument) {
    auto* state = static_cast<CWorkerState*>(argument);
    state->m_Pool->WorkerRoutine(*state);
}

void CThreadPool::WorkerRoutine(CWorkerState& state) {
    while (!state.m_StopRequested) {
        QueueEntry entry{nullptr, -1};
        for (;;) {
            if (state.m_StopRequested) return;
            if (!m_QueueLock.Enter()) FailWorker("entering the queue lock");
            if (!m_Queue.empty()) {
                entry = std::move(m_Queue.front());
                m_Queue.pop_front();
                // The id moves from queued to current within one hold of the lock, so WaitForTask
                // cannot see the task as gone in between.
                m_QueuedIds.erase(entry.id);
                state.m_CurrentTaskId = entry.id;
                // Clears a cancel meant for the previous task, which would otherwise hit this one.
                state.m_CancelRequested = false;
            }
            if (!m_QueueLock.Leave()) FailWorker("leaving the queue lock");
            if (entry.task) break;
            // Stop sets a flag without signalling, so the 50 ms limit is what lets an idle worker
            // notice it. It also covers signals that merged into one while no worker was waiting.
            if (m_WorkEvent.Wait(50) == 0) FailWorker("waiting for work");
        }

        bool again = false;
        // A stop may arrive after the task was taken; it is then released without being run.
        if (!state.m_StopRequested) again = entry.task->Execute(state);

        // The re-queue and the end of the run are one step for WaitForTask and Cancel.
        if (!m_QueueLock.Enter()) FailWorker("entering the queue lock");
        bool requeued = false;
        // The task goes to the back under its old id, behind those already waiting. If the queue
        // is full, this was its last run.
        if (again && !state.m_CancelRequested && !state.m_StopRequested) requeued = PushLocked(entry.task, entry.id);
        state.m_CurrentTaskId = -1;
        if (!m_QueueLock.Leave()) FailWorker("leaving the queue lock");
        if (requeued) m_WorkEvent.Signal();
        // Released after the lock is left, so a task's destructor does not hold up the queue.
        entry.task.reset();
    }
}

}  // namespace mwk::mt
