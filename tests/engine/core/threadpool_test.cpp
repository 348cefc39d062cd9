/*
 * Checks the thread pool's rules on ids, queue size, order, cancelling, stopping and task
 * lifetime, then the small wrappers for events, threads and critical sections. Helper tasks make
 * the timing predictable: one blocks a worker until it is released or asked to abort, others log
 * or count their runs. Tests that depend on order occupy the workers first, so that what is queued
 * next stays queued until the test lets go.
 */
#include "engine/core/threadpool.h"
#include "threadpool_stress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using mwk::mt::CThreadPool;

namespace {

// Records the order in which tasks run; runs `again` more times after the first.
class RecordingTask final : public CThreadPool::CTask {
public:
    // The counter is tested before it is lowered: with again = 1 the first run returns true and
    // the second false, two runs in all.
    RecordingTask(char name, std::string& log, std::mutex& mutex, int again = 0)
        : m_name(name), m_log(log), m_mutex(mutex), m_again(again) {}
    bool Execute(CThreadPool::CWorkerState& worker) override {
        // The log is shared by tasks that may run on different workers, so the lock covers the
        // whole run.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log += m_name;
        ids.push_back(worker.m_CurrentTaskId);
        return m_again-- > 0;
    }
    std::vector<std::int32_t> ids;

private:
    char m_name;
    std::string& m_log;
    std::mutex& m_mutex;
    int m_again;
};

// Runs until it is released or the pool asks it to stop.
class BlockingTask final : public CThreadPool::CTask {
public:
    bool Execute(CThreadPool::CWorkerState& worker) override {
        // Set first, so a test that waits for it knows that a worker is now occupied.
        started = true;
        while (!release && !CThreadPool::IsAbortRequested(worker)) std::this_thread::yield();
        // Tells the two ways out of the loop apart: true after Cancel or Stop, false when the test
        // merely released the task.
        sawAbort = CThreadPool::IsAbortRequested(worker);
        return false;
    }
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> sawAbort{false};
};

class CountTask final : public CThreadPool::CTask {
public:
    bool Execute(CThreadPool::CWorkerState&) override {
        ++runs;
        return false;
    }
    std::atomic<int> runs{0};
};

// Spins without a time limit, so a flag that is not raised hangs the test instead of failing it.
void waitUntil(const std::atomic<bool>& flag) {
    while (!flag) std::this_thread::yield();
}

}  // namespace

TEST(ThreadPool, OneWorkerPerProcessorAndAProcessWideInstance) {
    EXPECT_EQ(CThreadPool::Instance(), nullptr);
    {
        CThreadPool pool;
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        EXPECT_EQ(pool.GetWorkerCount(), static_cast<std::int32_t>(info.dwNumberOfProcessors));
        EXPECT_EQ(mwk::mt::GetProcessorCount(), static_cast<std::int32_t>(info.dwNumberOfProcessors));
        EXPECT_EQ(CThreadPool::Instance(), &pool);
        // A second pool does not take over the process-wide pointer, which stays with the first
        // until that one is destroyed.
        CThreadPool second;
        EXPECT_EQ(CThreadPool::Instance(), &pool);

        EXPECT_FALSE(pool.IsStarted());
        EXPECT_FALSE(pool.Stop());
        EXPECT_TRUE(pool.Start());
        EXPECT_TRUE(pool.IsStarted());
        EXPECT_FALSE(pool.Start());
        EXPECT_TRUE(pool.Stop());
        EXPECT_FALSE(pool.IsStarted());
        // Left running on purpose or not, the pool goes out of scope started here, so its
        // destructor has to deal with live workers.
        EXPECT_TRUE(pool.Start());  // a stopped pool starts again
    }
    EXPECT_EQ(CThreadPool::Instance(), nullptr);
}

TEST(ThreadPool, QueueHoldsTenAndIdsCountFromZero) {
    CThreadPool pool;  // not started: nothing drains the queue
    CountTask task;
    // The same task may be queued many times; each entry gets its own id, 0 to 9. The refused
    // eleventh call uses up id 10, so after cancelling entry 0 makes room, the next id is 11.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(pool.Enqueue(&task), i);
    EXPECT_EQ(pool.Enqueue(&task), -1);
    // The refused call still used up an id.
    EXPECT_TRUE(pool.Cancel(0));
    EXPECT_EQ(pool.Enqueue(&task), 11);
}

TEST(ThreadPool, NullTaskIsRefusedWithAMessage) {
    CThreadPool pool;
    testing::internal::CaptureStdout();
    EXPECT_EQ(pool.Enqueue(nullptr), -1);
    EXPECT_EQ(pool.Enqueue(std::shared_ptr<CThreadPool::CTask>()), -1);
    // One line per refused call, which covers both overloads: the raw pointer and the empty shared
    // pointer.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error can't enqueue empty task\nerror can't enqueue empty task\n");
    CountTask task;
    EXPECT_EQ(pool.Enqueue(&task), 0);  // no id was used up by the null tasks
}

TEST(ThreadPool, TaskAskingAgainRunsAfterTheTasksQueuedBeforeIt) {
    CThreadPool pool;
    ASSERT_TRUE(pool.Start());
    // Every worker but one is kept busy, so the order of the rest is the queue's order.
    std::vector<std::shared_ptr<BlockingTask>> blockers;
    std::vector<std::int32_t> blockerIds;
    // With one worker there are no blockers. With many, the queue of ten can fill up before the
    // workers pick the tasks up, so a refused call is repeated.
    for (int i = 0; i < pool.GetWorkerCount() - 1; ++i) {
        blockers.push_back(std::make_shared<BlockingTask>());
        std::int32_t id;
        while ((id = pool.Enqueue(blockers.back())) < 0) std::this_thread::yield();
        blockerIds.push_back(id);
    }
    for (auto& b : blockers) waitUntil(b->started);

    std::string log;
    std::mutex mutex;
    BlockingTask gate;
    auto a = std::make_shared<RecordingTask>('a', log, mutex, 1);
    // 'g' holds the free worker while a, b and c are queued behind it.
    const std::int32_t gateId = pool.Enqueue(&gate);
    waitUntil(gate.started);
    const std::int32_t aId = pool.Enqueue(a);
    RecordingTask b('b', log, mutex), c('c', log, mutex);
    pool.Enqueue(&b);
    pool.Enqueue(&c);
    // The only free worker now takes a, b and c in turn. a asks again after its first run and goes
    // to the back, behind c, which gives "abca".
    gate.release = true;
    ASSERT_TRUE(pool.WaitForTask(gateId));
    // Returns only after a's second run, since a re-queued task keeps its id. By then b and c have
    // run too, being ahead of it in the queue, so the log can be read without the lock.
    ASSERT_TRUE(pool.WaitForTask(aId));
    EXPECT_EQ(log, "abca");
    EXPECT_EQ(a->ids, (std::vector<std::int32_t>{aId, aId}));

    for (auto& blocker : blockers) blocker->release = true;
    for (auto id : blockerIds) EXPECT_TRUE(pool.WaitForTask(id));
}

TEST(ThreadPool, CancelledQueuedTaskNeverRuns) {
    CThreadPool pool;
    CountTask cancelled, kept;
    // Queued before Start, so no worker can have picked the task up when Cancel is called.
    const std::int32_t first = pool.Enqueue(&cancelled);
    const std::int32_t second = pool.Enqueue(&kept);
    EXPECT_TRUE(pool.Cancel(first));
    ASSERT_TRUE(pool.Start());
    EXPECT_TRUE(pool.WaitForTask(second));
    // Waiting for a cancelled id returns true at once, as nothing of it is queued or running.
    EXPECT_TRUE(pool.WaitForTask(first));
    EXPECT_TRUE(pool.Stop());
    EXPECT_EQ(cancelled.runs, 0);
    EXPECT_EQ(kept.runs, 1);
}

TEST(ThreadPool, CancelRaisesTheFlagOfARunningTask) {
    CThreadPool pool;
    ASSERT_TRUE(pool.Start());
    // Nothing sets release in this test, so the task can end only through the flag that Cancel
    // raises.
    BlockingTask task;
    const std::int32_t id = pool.Enqueue(&task);
    waitUntil(task.started);
    EXPECT_TRUE(pool.Cancel(id));
    EXPECT_TRUE(pool.WaitForTask(id));
    EXPECT_TRUE(task.sawAbort);
    // Ids that are neither queued nor running.
    EXPECT_TRUE(pool.Cancel(id));
    EXPECT_TRUE(pool.Cancel(12345));
    EXPECT_TRUE(pool.WaitForTask(12345));
}

TEST(ThreadPool, CancelledRunningTaskIsNotQueuedAgain) {
    class Repeating final : public CThreadPool::CTask {
    public:
        bool Execute(CThreadPool::CWorkerState&) override {
            started = true;
            ++runs;
            waitUntil(release);
            return true;  // ignores the flag and asks again
        }
        std::atomic<bool> started{false}, release{false};
        std::atomic<int> runs{0};
    } task;
    CThreadPool pool;
    ASSERT_TRUE(pool.Start());
    const std::int32_t id = pool.Enqueue(&task);
    waitUntil(task.started);
    // Cancelled while Execute is still held up, so the flag is raised before the task returns
    // true. The pool must then ignore the request for another run, which leaves the count at 1.
    EXPECT_TRUE(pool.Cancel(id));
    task.release = true;
    EXPECT_TRUE(pool.WaitForTask(id));
    EXPECT_TRUE(pool.Stop());
    EXPECT_EQ(task.runs, 1);
}

TEST(ThreadPool, StopDiscardsQueuedTasksAndReleasesThem) {
    CThreadPool pool;
    ASSERT_TRUE(pool.Start());
    std::vector<std::shared_ptr<BlockingTask>> blockers;
    for (int i = 0; i < pool.GetWorkerCount(); ++i) {
        blockers.push_back(std::make_shared<BlockingTask>());
        while (pool.Enqueue(blockers.back()) < 0) std::this_thread::yield();
    }
    // With all workers held, the next task can't start and is sure to be still queued when Stop is
    // called. Stop ends the blockers through their abort flag, as nobody releases them.
    for (auto& b : blockers) waitUntil(b->started);
    auto queued = std::make_shared<CountTask>();
    // A weak pointer watches the task without keeping it alive, so it shows when the pool lets go.
    std::weak_ptr<CountTask> watch = queued;
    ASSERT_GE(pool.Enqueue(queued), 0);
    queued.reset();  // the pool keeps it alive while it waits
    EXPECT_FALSE(watch.expired());

    EXPECT_TRUE(pool.Stop());
    for (auto& b : blockers) EXPECT_TRUE(b->sawAbort);
    EXPECT_TRUE(watch.expired());  // discarded without running and let go
}

TEST(ThreadPool, SharedTaskLivesUntilItsLastRun) {
    class Counted final : public CThreadPool::CTask {
    public:
        explicit Counted(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}
        ~Counted() override { ++m_destroyed; }
        // True for runs 1 and 2, false for run 3. A plain int is enough because the pool does not
        // run one task on two workers at once.
        bool Execute(CThreadPool::CWorkerState&) override { return ++runs < 3; }
        int runs = 0;

    private:
        std::atomic<int>& m_destroyed;
    };
    // Kept outside the task, which is gone when it is read, and declared before the pool so that
    // it outlives the workers.
    std::atomic<int> destroyed{0};
    CThreadPool pool;
    ASSERT_TRUE(pool.Start());
    // The temporary pointer leaves the pool as the only owner. Exactly one destruction after three
    // runs shows that re-queueing neither drops the task early nor keeps it.
    const std::int32_t id = pool.Enqueue(std::make_shared<Counted>(destroyed));
    ASSERT_GE(id, 0);
    EXPECT_TRUE(pool.WaitForTask(id));
    EXPECT_TRUE(pool.Stop());
    EXPECT_EQ(destroyed, 1);
}

TEST(ThreadPool, StressWithRequeueingTasks) {
    // Four producers with 300 tasks each make 1200 tasks of one to four runs.
    const std::string failures = mwk_test::RunThreadPoolStress(4, 300);
    EXPECT_TRUE(failures.empty()) << failures;
}

TEST(ThreadPoolWrappers, EventWaitAnswersOneMinusOneOrZero) {
    mwk::mt::CEvent event;
    // The answers are 1 for signalled, -1 for a timeout and 0 for failure, as after Close. A
    // successful wait uses up the signal, so the next one times out.
    EXPECT_EQ(event.Wait(0), -1);
    EXPECT_TRUE(event.Signal());
    EXPECT_EQ(event.Wait(0), 1);
    EXPECT_EQ(event.Wait(0), -1);  // auto-reset
    event.Close();
    EXPECT_FALSE(event.Signal());
    EXPECT_EQ(event.Wait(0), 0);
}

TEST(ThreadPoolWrappers, ThreadStartsOnceAndJoins) {
    mwk::mt::CThread thread;
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_FALSE(thread.Join());
    std::atomic<int> value{0};
    auto body = [](void* p) { static_cast<std::atomic<int>*>(p)->store(7); };
    EXPECT_TRUE(thread.Start(body, &value));
    // Refused even if the first body has already finished: the thread counts as started until
    // Close. Join comes before the value is read, so the 7 is sure to be stored.
    EXPECT_FALSE(thread.Start(body, &value));
    EXPECT_TRUE(thread.Join());
    EXPECT_EQ(value, 7);
    thread.Close();
    EXPECT_FALSE(thread.IsStarted());
}

TEST(ThreadPoolWrappers, CriticalSectionAndInterlockedIncrement) {
    mwk::mt::CCriticalSection section;
    EXPECT_TRUE(section.Enter());
    // The same thread may enter again without blocking itself, but each Enter needs its own Leave.
    EXPECT_TRUE(section.Enter());
    EXPECT_TRUE(section.Leave());
    EXPECT_TRUE(section.Leave());
    std::int32_t counter = -1;
    // Returns the value after the increment, so -1 gives 0 and then 1.
    EXPECT_EQ(mwk::mt::InterlockedIncrement(counter), 0);
    EXPECT_EQ(mwk::mt::InterlockedIncrement(counter), 1);
    EXPECT_EQ(counter, 1);
    {
        mwk::mt::CCriticalSection held;  // destroyed while held: released, not leaked
        EXPECT_TRUE(held.Enter());
    }
}
