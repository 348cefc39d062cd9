// ZeroMQ sessions: one named socket connected to one endpoint, served by a worker thread of
// its own that receives multipart messages, sends queued ones and keeps the peer alive with
// "ping" messages. What happens is reported as events to registered handlers.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <zmq.hpp>

#include "kosu/env_info.h"
#include "netlib/event_manager.h"
#include "netlib/network_data.h"

namespace netlib {

class ZmqSession;

// Events as the session posts them to its registry.
struct ZmqSessionEvent {
    explicit ZmqSessionEvent(int t) : type(t) {}
    virtual ~ZmqSessionEvent() = default;
    int type;
};
enum ZmqSessionEventType : int { kZmqStatusSessionEvent = 0, kZmqErrorSessionEvent = 1, kZmqDataSessionEvent = 2 };

// Type 0 with a status (0 peer reachable, 1 peer lost); type 1 carries an error code instead.
struct ZmqSessionStatusEvent : ZmqSessionEvent {
    ZmqSessionStatusEvent(int t, int s) : ZmqSessionEvent(t), status(s) {}
    int status;
};
// A message; while it lives, its bytes count in the tally that it is given (if any), so the
// session knows what its undelivered events hold.
struct ZmqSessionDataEvent : ZmqSessionEvent {
    explicit ZmqSessionDataEvent(std::deque<NetworkData> b, std::shared_ptr<std::atomic<std::uint64_t>> tally = nullptr)
        : ZmqSessionEvent(kZmqDataSessionEvent), blocks(std::move(b)), m_Tally(std::move(tally)) {
        for (const NetworkData& block : blocks) m_Bytes += block.GetSize();
        if (m_Tally) *m_Tally += m_Bytes;
    }
    ~ZmqSessionDataEvent() override {
        if (m_Tally) *m_Tally -= m_Bytes;
    }
    std::deque<NetworkData> blocks;

private:
    std::shared_ptr<std::atomic<std::uint64_t>> m_Tally;
    std::uint64_t m_Bytes = 0;
};

// Error codes of error events.
enum ZmqSessionError : int {
    kZmqSendQueueFull = 1,  // SendData found no room under the queued-bytes limit
};

// An error event; for a message that had to be dropped it carries the message's parts, which a
// manual dispatch hands back in ZmqEvent::data.
struct ZmqSessionErrorEvent : ZmqSessionStatusEvent {
    ZmqSessionErrorEvent(int code, std::deque<NetworkData> b)
        : ZmqSessionStatusEvent(kZmqErrorSessionEvent, code), blocks(std::move(b)) {}
    std::deque<NetworkData> blocks;
};

// What a session holds at most for its peer and its user.
struct ZmqSessionLimits {
    // A received message with more bytes (all parts together) or more parts is refused and
    // logged; ZeroMQ itself refuses single parts past maxMessageSize (ZMQ_MAXMSGSIZE).
    std::uint64_t maxMessageSize = 16u * 1024u * 1024u;
    std::uint32_t maxMessageParts = 1024;
    // Bytes queued for sending. A message that does not fit is dropped: logged once and
    // reported as an error event kZmqSendQueueFull with its parts.
    std::uint64_t maxQueuedSendBytes = 64u * 1024u * 1024u;
    // Events waiting for ProcessNextEvent. At either bound the worker stops reading, so the
    // peer meets ZeroMQ's own high-water mark instead of filling this process's memory.
    std::uint32_t maxQueuedEvents = 10000;
    std::uint64_t maxQueuedEventBytes = 64u * 1024u * 1024u;
};

// Keep-alive values of a new session (100-ns ticks).
constexpr std::int64_t kDefaultZmqKeepAliveTime = 30 * 10000000LL;
constexpr std::int64_t kDefaultZmqKeepAliveTimeout = 10 * 10000000LL;

enum ZmqPeerStatus : int { kZmqPeerReachable = 0, kZmqPeerLost = 1 };

// What a manual dispatch returns. Numbered apart from the session events.
struct ZmqEvent {
    enum Type : int { kNone = 0, kStatus = 1, kError = 2, kData = 3 };
    int type = kNone;
    int status = 0;
    int error = 0;
    std::deque<NetworkData> data;
};

class IZmqCallbacksHandler : public helpers::EventHandlerRegistrations {
public:
    virtual ~IZmqCallbacksHandler() = default;
    virtual void OnStatusEvent(const int& status, ZmqSession* session) = 0;
    virtual void OnErrorEvent(const int& error, ZmqSession* session) = 0;
    virtual void OnDataEvent(const std::deque<NetworkData>& blocks, ZmqSession* session) = 0;
};

// Durations and times are 100-nanosecond ticks; times count from 1970-01-01 UTC.
class IZmqSession {
public:
    virtual ~IZmqSession() = default;
    virtual int SetWorkerThreadPriority(const kosu::ThreadPriority& priority) = 0;
    virtual kosu::ThreadPriority GetWorkerThreadPriority() = 0;
    virtual bool SetSocketId(const std::string& id) = 0;
    virtual std::string GetSocketId() = 0;
    virtual bool SetSubscribeFilter(const std::string& filter) = 0;
    virtual bool UnsetSubscribeFilter(const std::string& filter) = 0;
    virtual bool Connect() = 0;
    virtual void Disconnect() = 0;
    virtual void SendData(const std::deque<NetworkData>& blocks) = 0;
    virtual void SendData(const NetworkData& block) = 0;
    virtual void AddEventHandler(IZmqCallbacksHandler* handler, bool manualProcessing) = 0;
    virtual void RemoveEventHandler(IZmqCallbacksHandler* handler) = 0;
    virtual ZmqEvent ProcessNextEvent() = 0;
    virtual void SetKeepAliveTime(std::int64_t duration) = 0;
    virtual std::int64_t GetKeepAliveTime() = 0;
    virtual void SetKeepAliveTimeout(std::int64_t duration) = 0;
    virtual std::int64_t GetKeepAliveTimeout() = 0;
    // Limits take effect at the next Connect (the message size) or at once (the others).
    virtual void SetLimits(const ZmqSessionLimits& limits) = 0;
    virtual ZmqSessionLimits GetLimits() = 0;
};

// A socket as the session manager makes it: closing it drops its hold on the context, which
// ends when no socket holds it any more.
class ZmqSocket {
public:
    ZmqSocket(std::shared_ptr<zmq::context_t> context, int type) : m_Context(std::move(context)), m_Socket(*m_Context, type) {}
    zmq::socket_t& Socket() { return m_Socket; }
    void* Handle() { return m_Socket.handle(); }

private:
    std::shared_ptr<zmq::context_t> m_Context;  // declared first: outlives the socket
    zmq::socket_t m_Socket;
};

class ZmqSession : public IZmqSession, public IZmqCallbacksHandler {
public:
    using Clock = std::function<std::int64_t()>;

    ZmqSession(std::unique_ptr<ZmqSocket> socket, const std::string& name);
    ~ZmqSession() override;

    void SetAddress(const std::string& address) { m_Address = address; }
    const std::string& GetName() const { return m_Name; }
    // Replaces the system clock that keep-alive decisions read (for tests); set it before
    // Connect.
    void SetClock(Clock clock) { m_Clock = std::move(clock); }

    int SetWorkerThreadPriority(const kosu::ThreadPriority& priority) override;
    kosu::ThreadPriority GetWorkerThreadPriority() override;
    bool SetSocketId(const std::string& id) override;
    std::string GetSocketId() override;
    bool SetSubscribeFilter(const std::string& filter) override;
    bool UnsetSubscribeFilter(const std::string& filter) override;
    bool Connect() override;
    void Disconnect() override;
    void SendData(const std::deque<NetworkData>& blocks) override;
    void SendData(const NetworkData& block) override;
    void AddEventHandler(IZmqCallbacksHandler* handler, bool manualProcessing) override;
    void RemoveEventHandler(IZmqCallbacksHandler* handler) override;
    ZmqEvent ProcessNextEvent() override;
    void SetKeepAliveTime(std::int64_t duration) override;
    std::int64_t GetKeepAliveTime() override { return m_KeepAliveTime.load(); }
    void SetKeepAliveTimeout(std::int64_t duration) override;
    std::int64_t GetKeepAliveTimeout() override { return m_KeepAliveTimeout.load(); }
    void SetLimits(const ZmqSessionLimits& limits) override;
    ZmqSessionLimits GetLimits() override;

    // The session is a manual handler of its own registry so that every event waits for
    // ProcessNextEvent; its own callbacks do nothing.
    void OnStatusEvent(const int&, ZmqSession*) override {}
    void OnErrorEvent(const int&, ZmqSession*) override {}
    void OnDataEvent(const std::deque<NetworkData>&, ZmqSession*) override {}

    ZmqEvent RedirectEventToHandlers(const std::list<IZmqCallbacksHandler*>& handlers, ZmqSessionEvent* event);

private:
    std::int64_t Now() const;
    void CreateZmqStatusEvent(const int& status);
    void CreateZmqDataEvent(const std::deque<NetworkData>& blocks);

    // False when the message did not fit under the queued-bytes limit (then it is reported).
    bool QueueMessage(const std::deque<NetworkData>& blocks);
    void StartWorkerThread();
    void StopAndWaitWorkerThread();
    void WorkerThread();
    // The parts received so far of the message being read; a refused message's parts are
    // dropped as they come until its last one.
    struct PartialMessage {
        std::deque<NetworkData> parts;
        std::uint64_t bytes = 0;
        bool refused = false;
    };
    bool IsEventQueueFull(const ZmqSessionLimits& limits);
    void WaitWhileEventQueueFull(ZmqSocket& socket);
    void ReceiveMessagesAndProcessCompleted(ZmqSocket& socket, PartialMessage& partial, const ZmqSessionLimits& limits);
    void SendQueuedMessages();
    void Ping();
    bool IsSocketCanSend();
    bool DoesNeedToRemoveMessage(const std::deque<NetworkData>& blocks);

    std::unique_ptr<ZmqSocket> m_Socket;
    std::string m_Name;
    std::string m_Address;
    std::atomic<std::int64_t> m_KeepAliveTime{kDefaultZmqKeepAliveTime};
    std::atomic<std::int64_t> m_KeepAliveTimeout{kDefaultZmqKeepAliveTimeout};
    std::atomic<std::int64_t> m_LastReceiveTime{0};
    std::atomic<std::int64_t> m_LastSendTime{0};
    std::list<std::deque<NetworkData>> m_SendQueue;
    std::uint64_t m_SendQueueBytes = 0;
    // Parts of the queue's first message already handed to ZeroMQ: a message is never sent
    // twice in part, nor with a part missing.
    std::size_t m_SendPartsDone = 0;
    std::mutex m_SendMutex;
    ZmqSessionLimits m_Limits;
    std::mutex m_LimitsMutex;
    std::shared_ptr<std::atomic<std::uint64_t>> m_QueuedEventBytes = std::make_shared<std::atomic<std::uint64_t>>(0);
    helpers::EventManager<IZmqCallbacksHandler, ZmqSession, ZmqEvent, ZmqSessionEvent> m_EventManager;
    std::thread m_WorkerThread;
    std::atomic<bool> m_StopWorker{false};
    bool m_WorkerPrioritySet = false;
    Clock m_Clock;
};

}  // namespace netlib
