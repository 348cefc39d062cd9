/*
 * Loads a thread pool from several producer threads at once and gathers each broken expectation as
 * text, so it needs no test framework. Each producer enqueues tasks that ask to run again, then
 * waits for them, cancels and waits, or leaves them to the pool. After the producers are joined,
 * the leftover tasks are waited for, the pool is stopped, and run counts are compared with those
 * noted at the wait. Overlapping runs and unreleased tasks are checked last, after the pool is
 * gone.
 */
#include "threadpool_stress.h"

#include "engine/core/threadpool.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace mwk_test {

namespace {

using mwk::mt::CThreadPool;

// Raised by the constructor and lowered by the destructor. The run compares it with its value at
// the start, so only tasks of that run count as leaked.
std::atomic<int> g_liveTasks{0};

class CountingTask final : public CThreadPool::CTask {
public:
    CountingTask(int target, std::atomic<int>& totalRuns, std::atomic<int>& overlaps)
        : m_target(target), m_totalRuns(totalRuns), m_overlaps(overlaps) {
        ++g_liveTasks;
    }
    ~CountingTask() override { --g_liveTasks; }

    bool Execute(CThreadPool::CWorkerState& worker) override {
        if (m_running.exchange(true)) ++m_overlaps;  // the same task on two workers at once
        const int runs = ++m_runs;
        ++m_totalRuns;
        // volatile keeps the loop from being optimised away; the time it takes gives an
        // overlapping run a chance to show.
        volatile int spin = 0;
        for (int i = 0; i < 200; ++i) spin = spin + i;
        // With a target of 3, runs 1 and 2 return true and run 3 returns false. The running flag
        // is cleared before returning, because the pool may start the next run on another worker
        // straight away and that would look like an overlap.
        const bool again = runs < m_target && !CThreadPool::IsAbortRequested(worker);
        m_running = false;
        return again;
    }

    int runs() const { return m_runs.load(); }
    bool running() const { return m_running.load(); }
    int target() const { return m_target; }

private:
    const int m_target;
    std::atomic<int>& m_totalRuns;
    std::atomic<int>& m_overlaps;
    std::atomic<int> m_runs{0};
    std::atomic<bool> m_running{false};
};

struct Failures {
    std::mutex mutex;
    std::string text;
    void add(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        // Stops adding once 2000 characters are reached, so a fault that repeats in each task
        // can't flood the report.
        if (text.size() < 2000) text += what + "\n";
    }
};

// Needs a task that isn't null and a started pool; otherwise Enqueue keeps answering -1 and the
// loop does not end. The pointer is copied on each attempt, as a refused one must be repeated.
std::int32_t enqueueRetrying(CThreadPool& pool, std::shared_ptr<CThreadPool::CTask> task) {
    for (;;) {
        const std::int32_t id = pool.Enqueue(task);
        if (id >= 0) return id;
        std::this_thread::yield();  // the queue is full: the workers drain it
    }
}

}  // namespace

std::string RunThreadPoolStress(int producers, int tasksPerProducer) {
    Failures failures;
    std::atomic<int> totalRuns{0};
    std::atomic<int> overlaps{0};
    const int liveBefore = g_liveTasks.load();
    {
        // The block ends the lives of the pool and of the waited list, which also holds tasks,
        // before the leak check below.
        CThreadPool pool;
        if (!pool.Start()) return "the pool did not start";

        // A task that WaitForTask let go of must never run again (a re-queued run that the
        // wait missed would show up here as more runs later).
        struct Waited {
            std::shared_ptr<CountingTask> task;
            int runsAtWait;
            bool cancelled;
        };
        std::mutex waitedMutex;
        std::vector<Waited> waited;
        std::vector<std::pair<std::int32_t, int>> looseIds;  // fire-and-forget: id, producer
        std::mutex looseMutex;

        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&, p] {
                // A fixed seed per producer repeats the same choices in each run; only the thread
                // timing differs.
                std::mt19937 random(1234u + static_cast<unsigned>(p));
                for (int i = 0; i < tasksPerProducer; ++i) {
                    const int target = 1 + static_cast<int>(random() % 4);
                    auto task = std::make_shared<CountingTask>(target, totalRuns, overlaps);
                    switch (random() % 3) {
                    case 0:    // wait: nothing of the task is left queued or running
                    case 1: {  // cancel, then wait
                        // Cases 0 and 1 share this code, and a separate draw cancels about one
                        // task in three.
                        const bool cancel = (random() % 3) == 1;
                        const std::int32_t id = enqueueRetrying(pool, task);
                        if (cancel) {
                            if (random() % 2) std::this_thread::yield();
                            if (!pool.Cancel(id)) failures.add("Cancel failed");
                        }
                        if (!pool.WaitForTask(id)) failures.add("WaitForTask failed");
                        if (task->running()) failures.add("a task still runs after WaitForTask");
                        std::lock_guard<std::mutex> lock(waitedMutex);
                        waited.push_back({task, task->runs(), cancel});
                        break;
                    }
                    default: {  // fire and forget: the pool alone keeps the task alive
                        // The move empties the local pointer, leaving the pool as the only owner.
                        const std::int32_t id = enqueueRetrying(pool, std::move(task));
                        std::lock_guard<std::mutex> lock(looseMutex);
                        looseIds.emplace_back(id, p);
                        break;
                    }
                    }
                }
            });
        }
        for (auto& t : threads) t.join();
        // The producers are joined, so the list is read without its mutex.
        for (const auto& [id, producer] : looseIds) {
            (void)producer;
            if (!pool.WaitForTask(id)) failures.add("WaitForTask of a loose task failed");
        }
        if (!pool.Stop()) failures.add("Stop failed");
        for (const auto& w : waited) {
            if (w.task->runs() != w.runsAtWait) failures.add("a task ran again after WaitForTask returned");
            // A cancelled task may have run zero times, others at least once, and none more often
            // than its target.
            if ((!w.cancelled && w.task->runs() < 1) || w.task->runs() > w.task->target())
                failures.add("a waited task ran " + std::to_string(w.task->runs()) + " times");
        }
    }
    if (overlaps.load() != 0) failures.add("a task ran on two workers at once");
    if (g_liveTasks.load() != liveBefore) failures.add("tasks were not released: " + std::to_string(g_liveTasks.load() - liveBefore));
    if (totalRuns.load() == 0) failures.add("no task ran");
    return failures.text;
}

}  // namespace mwk_test
