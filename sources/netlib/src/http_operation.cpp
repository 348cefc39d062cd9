/*
 * Holds the state, progress, response and error of one HTTP request and lets other threads read
 * them, wait for the end or cancel. m_Mutex guards the data, while m_WaitMutex serves just the
 * waiting. Once a final state is reached it stays: later changes of state and errors are ignored.
 */
#include <chrono>

#include "kosu/diag/logger.h"
#include "netlib/http.h"

namespace netlib {

bool HttpOperation::IsFinished() const { return IsFinalState(GetState()); }
bool HttpOperation::IsSucceeded() const { return GetState() == kDoneHttpState; }
// A cancelled operation counts as failed, although no error code is set for it.
bool HttpOperation::IsFailed() const {
    std::int32_t s = GetState();
    return s == kFailedHttpState || s == kCancelledHttpState;
}

std::int32_t HttpOperation::GetState() const { return m_State.load(); }

// Returns a copy taken under the lock, so the caller can use it while the transfer goes on.
HttpProgress HttpOperation::GetProgress() const {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Progress;
}

HttpResponse HttpOperation::GetResponse() const {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Response;
}

std::int32_t HttpOperation::GetError() const {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Error;
}

void HttpOperation::SetParameters(const HttpRequestParameters& parameters) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Parameters = parameters;
}

// Takes no lock, while SetState reads the callback under one, so set it before the operation is
// shared with other threads.
void HttpOperation::SetStateCallback(HttpStateCallback callback) { m_StateCallback = std::move(callback); }

// Held weakly: an operation does not keep its pool alive.
void HttpOperation::SetCancelHandler(std::weak_ptr<CurlPool> handler) { m_CancelHandler = std::move(handler); }

// Taking the mutex closes a gap: a waiter that has tested the state but is not yet asleep would
// otherwise miss the notification.
void HttpOperation::WakeWaiters() {
    std::lock_guard<std::mutex> lock(m_WaitMutex);
    m_WaitCondition.notify_all();
}

// The first final state wins. The callback is copied under the lock and called after it, and a
// cancellation does not call it.
void HttpOperation::SetState(std::int32_t state) {
    HttpStateCallback callback;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        if (IsFinalState(m_State)) return;
        m_State = state;
        if (state != kCancelledHttpState) callback = m_StateCallback;
    }
    // Called without the operation's lock: the callback may read this and other operations
    // and take its owner's locks, which must never nest inside an operation's.
    if (callback) {
        // Empty when no shared_ptr owns the object or the last one is going away; the callback is
        // skipped then.
        std::shared_ptr<IHttpOperation> self = weak_from_this().lock();
        if (self) callback(self);
    }
    // Waiters are notified after the callback, but one that tests the state by itself can return
    // while the callback still runs.
    if (IsFinalState(state)) WakeWaiters();
}

void HttpOperation::SetCancelledQuietly() {
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        if (IsFinalState(m_State)) return;
        m_State = kCancelledHttpState;
    }
    WakeWaiters();
}

// The code is stored before the state changes, so whoever sees the failed state finds it. The lock
// is released first, because SetState may run the callback.
void HttpOperation::SetError(const std::int32_t& code) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        if (IsFinalState(m_State)) return;
        m_Error = code;
    }
    SetState(kFailedHttpState);
}

void HttpOperation::SetProgress(const HttpProgress& progress) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Progress = progress;
}

// The timeout is in ticks of 100 nanoseconds, so 5000000 is half a second. 0 waits without limit,
// and a negative value just tests the state. True means finished, in whatever way.
bool HttpOperation::Wait(const std::int64_t& timeout) {
    if (IsFinished()) return true;
    std::unique_lock<std::mutex> lock(m_WaitMutex);
    if (timeout == 0) {
        m_WaitCondition.wait(lock, [this] { return IsFinished(); });
        return true;
    }
    // The deadline is on the system clock, as every time of the library.
    auto deadline = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>(kosu::diag::SystemTimeTicks() + timeout)));
    m_WaitCondition.wait_until(lock, deadline, [this] { return IsFinished(); });
    return IsFinished();
}

// While the pool lives it does the cancelling, as a transfer may be running there.
// shared_from_this requires that a shared_ptr owns the operation. Without a pool the state is set
// directly.
void HttpOperation::Cancel() {
    if (IsFinished()) return;
    if (std::shared_ptr<CurlPool> pool = m_CancelHandler.lock()) {
        pool->CancelHttpOperation(shared_from_this());
        return;
    }
    SetCancelledQuietly();
}

}  // namespace netlib
