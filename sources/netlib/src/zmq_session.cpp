/*
 * Drives one ZeroMQ socket from one worker thread, while callers exchange messages and events with
 * it through queues. SendData puts whole messages on a byte-limited queue; on each pass the worker
 * reads one part or holds back, flushes that queue, adds a ping when the line is idle and checks
 * whether the peer has gone silent. Completed messages and changes of peer state are posted to the
 * event manager, and RedirectEventToHandlers turns an event into handler calls and a returned
 * ZmqEvent. A last receive time of 0 stands for "no peer known" throughout, so resetting it also
 * decides which status event comes next.
 */
#include "netlib/zmq_session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "kosu/diag/logger.h"

namespace netlib {

using kosu::diag::LL_ERROR;
using kosu::diag::LL_INFO;
using kosu::diag::LL_NOTICE;
using kosu::diag::LL_TRACE;

namespace {
// The binding's way with a failing call: the error number travels in zmq::error_t.
void check(int rc) {
    // zmq::error_t picks up the current ZeroMQ error number when it is constructed, so no other
    // ZeroMQ call may come between the failing one and this throw.
    if (rc < 0) throw zmq::error_t();
}
const char* flagText(bool value) { return value ? "true" : "false"; }
}  // namespace

// The operation has to be a string literal, since it is joined to the prefix by literal
// concatenation; m_Name ties the macro to member functions.
#define ZMQ_LOG(level, operation) KOSU_LOG(level, "netlib::ZmqSession::" operation) << "ZMQ" << m_Name

ZmqSession::ZmqSession(std::unique_ptr<ZmqSocket> socket, const std::string& name)
    : m_Socket(std::move(socket)), m_Name(name), m_EventManager(this) {
    // The session is registered as a handler of its own events; the destructor takes this
    // registration back.
    m_EventManager.AddHandler(this, true);
}

ZmqSession::~ZmqSession() {
    // The worker goes first because it uses the socket, the queues and the event manager.
    // Destroying a std::thread that is still joinable would also end the process.
    StopAndWaitWorkerThread();
    m_EventManager.RemoveHandler(this);
}

// A clock set in m_Clock must count in the same ticks as the keep-alive durations, 10000 to the
// millisecond, because the results are subtracted and compared with them directly.
std::int64_t ZmqSession::Now() const { return m_Clock ? m_Clock() : kosu::diag::SystemTimeTicks(); }

int ZmqSession::SetWorkerThreadPriority(const kosu::ThreadPriority& priority) {
    // Without a running worker there is no thread to name, and the handle passed on is 0.
    std::thread::native_handle_type handle = m_WorkerThread.joinable() ? m_WorkerThread.native_handle() : 0;
    int value = priority.value;
    int result = kosu::SetNativeThreadPriority(handle, value);
    // Remembered so that StopAndWaitWorkerThread puts the priority back before the thread ends.
    if (result) m_WorkerPrioritySet = true;
    return result;
}

kosu::ThreadPriority ZmqSession::GetWorkerThreadPriority() {
    std::thread::native_handle_type handle = m_WorkerThread.joinable() ? m_WorkerThread.native_handle() : 0;
    return kosu::ThreadPriority{kosu::GetNativeThreadPriority(handle)};
}

// ZeroMQ applies an identity to connections made afterwards, so it belongs before Connect. ZeroMQ
// rejects an empty id or one over 255 bytes, which ends here as false.
bool ZmqSession::SetSocketId(const std::string& id) {
    try {
        check(zmq_setsockopt(m_Socket->Handle(), ZMQ_IDENTITY, id.data(), id.size()));
    } catch (const zmq::error_t& e) {
        ZMQ_LOG(LL_ERROR, "SetSocketId") << "::zmq::socket_t setsockopt ZMQ_IDENTITY" << id << e.what();
        return false;
    }
    ZMQ_LOG(LL_INFO, "SetSocketId") << "::zmq::socket_t::setsockopt ZMQ_IDENTITY" << id;
    return true;
}

std::string ZmqSession::GetSocketId() {
    char buffer[256] = {};
    // Goes in as the buffer's capacity and comes back as the length of the identity.
    std::size_t size = sizeof buffer;
    try {
        check(zmq_getsockopt(m_Socket->Handle(), ZMQ_IDENTITY, buffer, &size));
    } catch (const zmq::error_t& e) {
        ZMQ_LOG(LL_ERROR, "GetSocketId") << "::zmq::socket_t::getsockopt ZMQ_IDENTITY" << e.what();
        return std::string();
    }
    ZMQ_LOG(LL_INFO, "GetSocketId") << "::zmq::socket_t::getsockopt ZMQ_IDENTITY";
    // Built from the length and not from a terminator, because an identity may contain zero bytes.
    return std::string(buffer, size > sizeof buffer ? sizeof buffer : size);
}

// ZeroMQ matches the filter against the start of a message, and several filters add up. An empty
// filter lets every message through; a socket that cannot subscribe gives false.
bool ZmqSession::SetSubscribeFilter(const std::string& filter) {
    try {
        check(zmq_setsockopt(m_Socket->Handle(), ZMQ_SUBSCRIBE, filter.data(), filter.size()));
    } catch (const zmq::error_t& e) {
        ZMQ_LOG(LL_ERROR, "SetSubscribeFilter") << "::zmq::socket_t::send" << e.what();
        return false;
    }
    return true;
}

// Takes away one subscription. A filter that was set twice has to be unset twice before its
// messages stop.
bool ZmqSession::UnsetSubscribeFilter(const std::string& filter) {
    try {
        check(zmq_setsockopt(m_Socket->Handle(), ZMQ_UNSUBSCRIBE, filter.data(), filter.size()));
    } catch (const zmq::error_t& e) {
        ZMQ_LOG(LL_ERROR, "UnsetSubscribeFilter") << "::zmq::socket_t::send" << e.what();
        return false;
    }
    return true;
}

// True means that ZeroMQ accepted the address and the worker runs, not that a peer answered:
// ZeroMQ connects in the background. The first complete message brings kZmqPeerReachable.
bool ZmqSession::Connect() {
    // One worker per session: a second Connect would have to replace a running thread.
    if (m_WorkerThread.joinable()) {
        ZMQ_LOG(LL_ERROR, "Connect") << "::zmq::socket_t::connect" << m_Address << "refused: already connected";
        return false;
    }
    // ZeroMQ refuses single parts past the message limit before they reach this process.
    std::int64_t maxPart = static_cast<std::int64_t>(std::min<std::uint64_t>(GetLimits().maxMessageSize, INT64_MAX));
    try {
        // Has to precede zmq_connect, as the option covers later connections only. ZeroMQ reads -1
        // as "no limit", and an unsigned limit of 2^64-1 would become just that when cast; the
        // clamp makes it INT64_MAX instead.
        check(zmq_setsockopt(m_Socket->Handle(), ZMQ_MAXMSGSIZE, &maxPart, sizeof maxPart));
        check(zmq_connect(m_Socket->Handle(), m_Address.c_str()));
    } catch (const zmq::error_t& e) {
        ZMQ_LOG(LL_ERROR, "Connect") << "::zmq::socket_t::connect" << m_Address << e.what();
        return false;
    }
    ZMQ_LOG(LL_INFO, "Connect") << "::zmq::socket_t::connect" << m_Address;
    // Both are reset before the worker can read them. A receive time of 0 makes the first message
    // announce the peer, and a send time of 0 makes the first ping due at once instead of after a
    // full keep-alive time.
    m_LastReceiveTime = 0;
    m_LastSendTime = 0;
    StartWorkerThread();
    return m_WorkerThread.joinable();
}

// Stopping the worker first leaves the socket and the times to this thread alone. The send queue
// is not emptied: messages still in it go out through the worker of a later Connect.
void ZmqSession::Disconnect() {
    StopAndWaitWorkerThread();
    // Loss is reported only for a peer that was reported reachable and not yet reported lost.
    if (m_LastReceiveTime != 0) CreateZmqStatusEvent(kZmqPeerLost);
    m_LastReceiveTime = 0;
    m_LastSendTime = 0;
    try {
        check(zmq_disconnect(m_Socket->Handle(), m_Address.c_str()));
    } catch (const zmq::error_t& e) {
        ZMQ_LOG(LL_ERROR, "Disconnect") << "::zmq::disconnect" << e.what();
    }
}

// Accepts or refuses a message as a whole, so a part of it never enters the queue alone. False
// means that the message was dropped and an error event posted.
bool ZmqSession::QueueMessage(const std::deque<NetworkData>& blocks) {
    std::uint64_t bytes = 0;
    for (const NetworkData& block : blocks) bytes += block.GetSize();
    // Read before the send lock is taken, so the two mutexes are never held together and need no
    // locking order.
    std::uint64_t limit = GetLimits().maxQueuedSendBytes;
    {
        std::lock_guard<std::mutex> lock(m_SendMutex);
        // Reaching the limit exactly is allowed: with a limit of 100 and 90 bytes queued, 10 more
        // are taken and 11 are refused.
        if (m_SendQueueBytes + bytes <= limit) {
            m_SendQueue.push_back(blocks);
            m_SendQueueBytes += bytes;
            return true;
        }
    }
    // Reported outside the send lock: an automatic handler may queue the next message.
    ZMQ_LOG(LL_ERROR, "SendData") << "send queue full, message dropped. blocks count:" << blocks.size() << "bytes:" << bytes
                                  << "limit:" << limit;
    // The event carries the refused blocks, and RedirectEventToHandlers copies them into the
    // result, so the receiver of the event can queue them again.
    m_EventManager.PostEvent(new ZmqSessionErrorEvent(kZmqSendQueueFull, blocks));
    return false;
}

// Returns before anything is sent, and a refusal shows only as a kZmqSendQueueFull error event.
void ZmqSession::SendData(const std::deque<NetworkData>& blocks) {
    if (QueueMessage(blocks))
        ZMQ_LOG(LL_INFO, "SendData") << "queue data array for send. blocks count:" << blocks.size();
}

void ZmqSession::SendData(const NetworkData& block) {
    if (QueueMessage(std::deque<NetworkData>{block}))
        ZMQ_LOG(LL_INFO, "SendData") << "queue single data for send. size:" << block.GetSize();
}

void ZmqSession::SetLimits(const ZmqSessionLimits& limits) {
    std::lock_guard<std::mutex> lock(m_LimitsMutex);
    // The worker takes the new limits at its next pass, but ZeroMQ's own size limit stays as it
    // was until the next Connect.
    m_Limits = limits;
}

ZmqSessionLimits ZmqSession::GetLimits() {
    std::lock_guard<std::mutex> lock(m_LimitsMutex);
    // Handed out as a copy made under the lock, so a caller works with one consistent set even if
    // SetLimits runs meanwhile.
    return m_Limits;
}

void ZmqSession::AddEventHandler(IZmqCallbacksHandler* handler, bool manualProcessing) {
    m_EventManager.AddHandler(handler, manualProcessing);
    ZMQ_LOG(LL_INFO, "AddEventHandler") << "added callback handler. manual processing:" << flagText(manualProcessing);
}

void ZmqSession::RemoveEventHandler(IZmqCallbacksHandler* handler) { m_EventManager.RemoveHandler(handler); }

ZmqEvent ZmqSession::ProcessNextEvent() { return m_EventManager.TakeNextEvent(); }

// Sets how long the sending side may be idle before Ping queues a message. Durations are in ticks
// of 100 nanoseconds: 50000000 is logged as 5000 ms.
void ZmqSession::SetKeepAliveTime(std::int64_t duration) {
    m_KeepAliveTime = duration;
    ZMQ_LOG(LL_NOTICE, "SetKeepAliveTime") << "setting keep alive to" << duration / 10000 << "ms";
}

// This is added to the keep-alive time and does not replace it: with 5 s and 2 s the worker
// reports the peer lost after more than 7 s of silence.
void ZmqSession::SetKeepAliveTimeout(std::int64_t duration) {
    m_KeepAliveTimeout = duration;
    ZMQ_LOG(LL_NOTICE, "SetKeepAliveTimeout") << "setting keep alive timeout to" << duration / 10000 << "ms";
}

// Runs on the worker and, through Disconnect, on the caller's thread as well.
void ZmqSession::CreateZmqStatusEvent(const int& status) {
    ZMQ_LOG(LL_NOTICE, "CreateZmqStatusEvent") << "status event" << status;
    m_EventManager.PostEvent(new ZmqSessionStatusEvent(kZmqStatusSessionEvent, status));
}

void ZmqSession::CreateZmqDataEvent(const std::deque<NetworkData>& blocks) {
    ZMQ_LOG(LL_INFO, "CreateZmqDataEvent") << "data event. blocks count:" << blocks.size();
    // The event receives the shared byte counter that IsEventQueueFull compares with the limit.
    m_EventManager.PostEvent(new ZmqSessionDataEvent(blocks, m_QueuedEventBytes));
}

// Calls every handler in list order, then returns the same content as a value for code that reads
// events instead of implementing callbacks. The event is read until the end and is not freed here.
ZmqEvent ZmqSession::RedirectEventToHandlers(const std::list<IZmqCallbacksHandler*>& handlers, ZmqSessionEvent* event) {
    ZMQ_LOG(LL_TRACE, "RedirectEventToHandlers") << "RedirectEventToHandler";
    ZmqEvent result;
    switch (event->type) {
        case kZmqStatusSessionEvent: {
            int status = static_cast<ZmqSessionStatusEvent*>(event)->status;
            ZMQ_LOG(LL_INFO, "RedirectEventToHandlers") << "processing status event" << status;
            for (IZmqCallbacksHandler* h : handlers) h->OnStatusEvent(status, this);
            result.type = ZmqEvent::kStatus;
            result.status = status;
            break;
        }
        case kZmqErrorSessionEvent: {
            // Error events keep their code in the status field, so they are read through the
            // status event type.
            int code = static_cast<ZmqSessionStatusEvent*>(event)->status;
            ZMQ_LOG(LL_INFO, "RedirectEventToHandlers") << "processing error event" << code;
            for (IZmqCallbacksHandler* h : handlers) h->OnErrorEvent(code, this);
            result.type = ZmqEvent::kError;
            result.error = code;
            // Only an event that carries blocks passes the cast; for other error events
            // result.data stays empty.
            if (auto* dropped = dynamic_cast<ZmqSessionErrorEvent*>(event)) result.data = dropped->blocks;
            break;
        }
        case kZmqDataSessionEvent: {
            auto* data = static_cast<ZmqSessionDataEvent*>(event);
            ZMQ_LOG(LL_INFO, "RedirectEventToHandlers") << "processing data event. blocks count:" << data->blocks.size();
            for (IZmqCallbacksHandler* h : handlers) h->OnDataEvent(data->blocks, this);
            result.type = ZmqEvent::kData;
            result.data = data->blocks;
            break;
        }
        // No handler is called, and the caller gets a ZmqEvent in its default state.
        default:
            ZMQ_LOG(LL_ERROR, "RedirectEventToHandlers") << "unknown _event type" << event->type;
            break;
    }
    return result;
}

// The worker.

void ZmqSession::StartWorkerThread() {
    // Cleared before the thread exists: after an earlier stop the flag is still true, and a new
    // worker would leave its loop at once.
    m_StopWorker.store(false);
    m_WorkerThread = std::thread(&ZmqSession::WorkerThread, this);
    m_WorkerPrioritySet = false;
    KOSU_LOG(LL_INFO, "netlib::ZmqSession::StartWorkerThread") << "zmq session wokring thread created";
}

// Does nothing without a worker, so repeated calls are harmless. It must not run on the worker
// itself, because a thread cannot join itself. The worker sees the flag between two passes, so the
// wait lasts until the current pass ends.
void ZmqSession::StopAndWaitWorkerThread() {
    if (!m_WorkerThread.joinable()) return;
    ZMQ_LOG(LL_INFO, "StopAndWaitWorkerThread") << "stopping and waiting for working thread to finish";
    m_StopWorker.exchange(true);
    if (m_WorkerPrioritySet) {
        // Priorities are remembered per thread handle, which a later worker may reuse: it
        // starts at normal priority.
        std::thread::native_handle_type handle = m_WorkerThread.native_handle();
        // The reset needs the native handle and so has to happen before join, after which the
        // handle no longer names a thread.
        int normal = 0;
        kosu::SetNativeThreadPriority(handle, normal);
        m_WorkerPrioritySet = false;
    }
    m_WorkerThread.join();
    ZMQ_LOG(LL_INFO, "StopAndWaitWorkerThread") << "working thread finished";
}

void ZmqSession::WorkerThread() {
    ZMQ_LOG(LL_INFO, "WorkerThread") << "in wokring thread";
    // Lives outside the loop because a message may need several passes, one for each part. Being
    // local, it starts empty for each new worker.
    PartialMessage partial;
    while (!m_StopWorker.load()) {
        // The try block sits inside the loop, so a ZeroMQ error costs the rest of one pass and not
        // the thread.
        try {
            ZmqSessionLimits limits = GetLimits();
            // While events wait unprocessed nothing is read from the socket, so the backlog stays
            // with ZeroMQ instead of growing here. Sending and pinging go on.
            if (IsEventQueueFull(limits))
                WaitWhileEventQueueFull(*m_Socket);
            else
                ReceiveMessagesAndProcessCompleted(*m_Socket, partial, limits);
            SendQueuedMessages();
            Ping();
            std::int64_t last = m_LastReceiveTime.load();
            if (last != 0 && Now() - last > m_KeepAliveTime.load() + m_KeepAliveTimeout.load()) {
                // Zeroing the time makes the loss a single event, since the check skips 0, and
                // lets the next complete message announce the peer again.
                m_LastReceiveTime = 0;
                CreateZmqStatusEvent(kZmqPeerLost);
            }
        } catch (const zmq::error_t& e) {
            ZMQ_LOG(LL_ERROR, "WorkerThread") << "zmq error inside worker thread" << e.what();
        }
    }
}

// Either limit is enough. The check runs before a read and cannot know the size of what comes, so
// the byte count may end above its limit by one message.
bool ZmqSession::IsEventQueueFull(const ZmqSessionLimits& limits) {
    return m_EventManager.QueuedEventCount() >= limits.maxQueuedEvents ||
           m_QueuedEventBytes->load() >= limits.maxQueuedEventBytes;
}

void ZmqSession::WaitWhileEventQueueFull(ZmqSocket& socket) {
    // Nothing is read; the wait stands in for the receive step's poll. A peer whose messages
    // wait unread is not lost.
    zmq_pollitem_t item{socket.Handle(), 0, ZMQ_POLLIN, 0};
    int ready = zmq_poll(&item, 1, 10);
    check(ready);
    // A time of 0 is left alone. Setting it here would make the first message look like a later
    // one, and kZmqPeerReachable would never be posted for it.
    if (ready > 0 && m_LastReceiveTime.load() != 0) m_LastReceiveTime = Now();
    // With unread data the poll returns at once, so without this sleep the worker would spin at
    // full speed until the events are taken.
    if (ready > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Reads at most one part per call and collects parts in partial until the last one, so sending and
// keep-alive get their turn between the parts of a long message.
void ZmqSession::ReceiveMessagesAndProcessCompleted(ZmqSocket& socket, PartialMessage& partial,
                                                    const ZmqSessionLimits& limits) {
    zmq_pollitem_t item{socket.Handle(), 0, ZMQ_POLLIN, 0};
    int ready = zmq_poll(&item, 1, 10);
    check(ready);
    // Nothing came within 10 ms. This poll is also what paces an idle worker.
    if (ready == 0) return;
    ZMQ_LOG(LL_INFO, "ReceiveMessagesAndProcessCompleted") << "has some data in recv queue";
    zmq::message_t message;  // closed on every way out
    if (zmq_msg_recv(message.handle(), socket.Handle(), 0) < 0 && zmq_errno() != EAGAIN) throw zmq::error_t();
    if (!partial.refused) {
        // Checked before the part is stored. With a limit of 4 parts the fifth is refused (4 + 1 >
        // 4); with a limit of 1000 bytes, 600 held and 500 arriving are refused too.
        if (partial.parts.size() + 1 > limits.maxMessageParts || partial.bytes + message.size() > limits.maxMessageSize) {
            ZMQ_LOG(LL_ERROR, "ReceiveMessagesAndProcessCompleted")
                << "message refused: more than" << limits.maxMessageParts << "parts or" << limits.maxMessageSize << "bytes";
            // The mark stays until the last part. The remaining parts must still be read and
            // dropped, or they would be taken for the start of the next message.
            partial.refused = true;
            partial.parts.clear();
            partial.bytes = 0;
        } else {
            partial.parts.push_back(NetworkData(message.data(), static_cast<unsigned>(message.size())));
            partial.bytes += message.size();
        }
    }
    ZMQ_LOG(LL_INFO, "ReceiveMessagesAndProcessCompleted") << "received some data";
    int more = 0;
    std::size_t moreSize = sizeof more;
    // ZMQ_RCVMORE describes the part read last, so it has to be asked before the next receive.
    check(zmq_getsockopt(socket.Handle(), ZMQ_RCVMORE, &more, &moreSize));
    if (more == 1) {
        ZMQ_LOG(LL_INFO, "ReceiveMessagesAndProcessCompleted") << "message not finished yet. blocks:" << partial.parts.size();
        return;
    }
    ZMQ_LOG(LL_INFO, "ReceiveMessagesAndProcessCompleted") << "message fully received. blocks:" << partial.parts.size();
    // A refused message still shows that the peer is there.
    if (m_LastReceiveTime.load() == 0) CreateZmqStatusEvent(kZmqPeerReachable);
    m_LastReceiveTime = Now();
    // Pings are filtered after the time is updated: they count as a sign of life but reach no
    // handler. The reachable status is posted before the first data event.
    if (!partial.refused && !DoesNeedToRemoveMessage(partial.parts)) CreateZmqDataEvent(partial.parts);
    // Clears the parts, the byte count and the refusal together, ready for the next message.
    partial = PartialMessage();
}

// Sends from the front until the queue is empty or the socket would block. The lock is held
// throughout, and since no send waits, QueueMessage is held up only briefly.
void ZmqSession::SendQueuedMessages() {
    std::lock_guard<std::mutex> lock(m_SendMutex);
    while (!m_SendQueue.empty()) {
        const std::deque<NetworkData>& message = m_SendQueue.front();
        std::size_t count = message.size();
        if (m_SendPartsDone == 0) ZMQ_LOG(LL_INFO, "SendQueuedMessages") << "sending data. blocks count:" << count;
        try {
            // m_SendPartsDone outlives the call. If part 2 of 3 would block, it stays at 1 and the
            // next pass goes on with part 2; starting over would repeat part 1 inside the same
            // ZeroMQ message.
            while (m_SendPartsDone < count) {
                std::size_t i = m_SendPartsDone;
                ZMQ_LOG(LL_TRACE, "SendQueuedMessages") << "sending data. block number:" << i + 1 << "/" << count;
                // All parts but the last carry ZMQ_SNDMORE: of three parts, the first two have it
                // and the third closes the message.
                int flags = i + 1 < count ? (ZMQ_DONTWAIT | ZMQ_SNDMORE) : ZMQ_DONTWAIT;
                const NetworkData& block = message[i];
                if (zmq_send(m_Socket->Handle(), block.GetData(), block.GetSize(), flags) < 0) {
                    // Would block (no peer yet, or its high-water mark): the message waits,
                    // whole or from this part on, for a later pass.
                    if (zmq_errno() == EAGAIN) return;
                    throw zmq::error_t();
                }
                ++m_SendPartsDone;
            }
        } catch (const zmq::error_t& e) {
            ZMQ_LOG(LL_ERROR, "SendQueuedMessages") << "::zmq::socket_t::send" << e.what();
            // The message stays at the front and is tried again on the next pass; those behind it
            // wait, which keeps the order.
            return;
        }
        ZMQ_LOG(LL_TRACE, "SendQueuedMessages") << "sending data complete. blocks count:" << count;
        // Bytes are released only when the whole message has gone, so a half-sent one still counts
        // in full. This must precede pop_front, which destroys what the reference points to.
        for (const NetworkData& block : message) m_SendQueueBytes -= block.GetSize();
        m_SendQueue.pop_front();
        m_SendPartsDone = 0;
        m_LastSendTime = Now();
    }
}

void ZmqSession::Ping() {
    if (!IsSocketCanSend()) return;
    // Real traffic sets the send time too, so pings appear only on an idle line.
    if (Now() - m_LastSendTime.load() < m_KeepAliveTime.load()) return;
    {
        // Anything still queued will count as traffic once it goes; pings must not pile up
        // behind it while the peer is away.
        std::lock_guard<std::mutex> lock(m_SendMutex);
        if (!m_SendQueue.empty()) return;
        // Goes around QueueMessage and its limit, which adds no more than this one message because
        // the queue is empty here. It leaves on the worker's next pass, since sending comes before
        // Ping.
        m_SendQueue.push_back(std::deque<NetworkData>{NetworkData("ping")});
        // Must equal the size of the block above, because SendQueuedMessages subtracts the block's
        // GetSize() later.
        m_SendQueueBytes += 4;
    }
    ZMQ_LOG(LL_INFO, "Ping") << "sending ping";
}

bool ZmqSession::IsSocketCanSend() {
    int type = 0;
    std::size_t size = sizeof type;
    if (zmq_getsockopt(m_Socket->Handle(), ZMQ_TYPE, &type, &size) < 0) {
        zmq::error_t e;
        ZMQ_LOG(LL_ERROR, "IsSocketCanSend") << "::zmq::socket_t::send" << e.what();
        // An unknown type counts as unable to send, which merely skips the ping.
        return false;
    }
    // Subscribe and pull sockets only receive; a ping queued for them could never leave and would
    // stay at the front.
    return type != ZMQ_SUB && type != ZMQ_PULL;
}

// Matches exactly one part of exactly these four bytes; "pings", or "ping" with a second part, is
// delivered. An application message that is just "ping" is swallowed as well. The count and size
// tests come first so that front() and memcmp stay within existing data.
bool ZmqSession::DoesNeedToRemoveMessage(const std::deque<NetworkData>& blocks) {
    if (blocks.size() != 1 || blocks.front().GetSize() != 4 || std::memcmp(blocks.front().GetData(), "ping", 4) != 0)
        return false;
    ZMQ_LOG(LL_INFO, "DoesNeedToRemoveMessage") << "got server ping";
    return true;
}

}  // namespace netlib
