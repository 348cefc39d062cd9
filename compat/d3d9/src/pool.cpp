// A small pool of worker threads for the rasterizer's bands. The calling thread takes
// part in the work, so a pool of n threads uses n - 1 workers. A started run goes on the
// workers alone while the caller does other things; the caller joins in when it ends it.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "raster.h"

namespace compat::d3d9::detail {
namespace {

class Pool {
public:
    explicit Pool(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i) m_threads.emplace_back([this] { loop(); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads) t.join();
    }
    unsigned workers() const { return static_cast<unsigned>(m_threads.size()); }

    // Hands the jobs to the workers and returns; end() takes what is left and waits.
    // wake false: the workers are left asleep, and end() does every job.
    void begin(int jobs, void (*fn)(void*, int), void* ctx, bool wake = true) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_fn = fn;
            m_ctx = ctx;
            m_jobs = jobs;
            m_next.store(0);
            m_busy = wake ? static_cast<int>(m_threads.size()) : 0;
            if (wake) ++m_generation;
        }
        if (wake) m_wake.notify_all();
    }
    bool busy() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_busy != 0;
    }
    void end() {
        work();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_busy == 0; });
    }

private:
    void work() {
        for (;;) {
            int j = m_next.fetch_add(1);
            if (j >= m_jobs) break;
            m_fn(m_ctx, j);
        }
    }
    void loop() {
        unsigned long seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
                if (m_stop) return;
                seen = m_generation;
            }
            work();
            std::lock_guard<std::mutex> lock(m_mutex);
            if (--m_busy == 0) m_done.notify_one();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    bool m_stop = false;
    unsigned long m_generation = 0;
    int m_busy = 0;
    int m_jobs = 0;
    std::atomic<int> m_next{0};
    void (*m_fn)(void*, int) = nullptr;
    void* m_ctx = nullptr;
};

std::mutex g_poolMutex;
std::unique_ptr<Pool> g_pool;
// The run started by ParallelStart and not yet ended, if any (its ticket). Any other use
// of the pool ends it first; the pool runs one set of jobs at a time.
bool g_started = false;
unsigned long g_ticket = 0;
bool g_deferStarted = false;  // test seam: started runs wait for their end

void EndStarted() {
    if (!g_started) return;
    g_pool->end();
    g_started = false;
}

void EnsurePool(unsigned threads) {
    if (!g_pool || g_pool->workers() != threads - 1) {
        g_pool.reset();
        g_pool = std::make_unique<Pool>(threads - 1);
    }
}

}  // namespace

void ParallelFor(unsigned threads, int jobs, void (*fn)(void*, int), void* ctx) {
    if (threads <= 1 || jobs <= 1) {
        for (int j = 0; j < jobs; ++j) fn(ctx, j);
        return;
    }
    // The device is used from one thread; the lock only guards against misuse.
    std::lock_guard<std::mutex> lock(g_poolMutex);
    EndStarted();
    EnsurePool(threads);
    g_pool->begin(jobs, fn, ctx);
    g_pool->end();
}

unsigned long ParallelStart(unsigned threads, int jobs, void (*fn)(void*, int), void* ctx) {
    if (threads <= 1 || jobs < 1) return 0;
    std::lock_guard<std::mutex> lock(g_poolMutex);
    EndStarted();
    EnsurePool(threads);
    g_pool->begin(jobs, fn, ctx, !g_deferStarted);
    g_started = true;
    return ++g_ticket;
}

void DeferStartedRuns(bool on) {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    g_deferStarted = on;
}

bool ParallelBusy(unsigned long ticket) {
    if (ticket == 0) return false;
    std::lock_guard<std::mutex> lock(g_poolMutex);
    return g_started && ticket == g_ticket && g_pool->busy();
}

void ParallelFinish(unsigned long ticket) {
    if (ticket == 0) return;
    std::lock_guard<std::mutex> lock(g_poolMutex);
    if (ticket == g_ticket) EndStarted();  // an older run was ended by a later use of the pool
}

}  // namespace compat::d3d9::detail
