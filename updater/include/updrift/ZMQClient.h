// The progress channel: one request socket to the local peer; every report waits for one reply.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace zmq {
class context_t;
class socket_t;
}  // namespace zmq

namespace updrift {

class ZMQClient {
public:
    static constexpr std::size_t kReplyBufferSize = 10240;

    // Connects to "tcp://localhost:<port>" in the background. Raises zmq::error_t when the
    // context or the socket cannot be made or the endpoint is refused.
    explicit ZMQClient(int port);
    virtual ~ZMQClient();
    ZMQClient(const ZMQClient&) = delete;
    ZMQClient& operator=(const ZMQClient&) = delete;

    // ZMQ_SNDTIMEO and ZMQ_RCVTIMEO; kept for the socket that replaces one after a missed reply.
    void SetSendTimeout(int ms);
    void SetReceiveTimeout(int ms);

    // After a report that got no reply, later reports are sent without waiting until a reply
    // to one of them shows the peer is back; after `maxUnansweredWaits` unanswered waits no
    // report waits again. Each unanswered wait is logged. Off until called.
    void SetStopWaitingAfterMiss(int maxUnansweredWaits);

    // Sends `length` bytes as one message and waits for the reply. True when a reply of at
    // least one byte arrived. Never raises: after a failed exchange the socket is replaced,
    // so one silent peer costs at most the time-outs per message. While the peer is taken
    // for silent (above), the message is only sent, and true means the peer answered an
    // earlier one.
    bool Request(const char* text, std::size_t length);
    // The text with its terminating zero byte.
    bool Request(const std::string& text) { return Request(text.c_str(), text.size() + 1); }

    // The process-wide reply buffer and the size of the last reply kept in it.
    static const char* ReplyBuffer();
    static std::size_t LastReplySize();

    const std::string& endpoint() const { return m_endpoint; }

private:
    void OpenSocket();
    void ResetSocket();
    void SetPostingOptions(zmq::socket_t& socket);
    void NoteUnansweredWait();
    bool Post(const char* text, std::size_t length);

    std::string m_endpoint;
    int m_sendTimeout = -1;
    int m_receiveTimeout = -1;
    int m_maxUnansweredWaits = -1;  // -1: every report waits
    int m_unansweredWaits = 0;
    bool m_peerSilent = false;
    bool m_replyPending = false;  // a posted report whose reply has not been read
    std::unique_ptr<zmq::context_t> m_context;
    std::unique_ptr<zmq::socket_t> m_socket;
};

}  // namespace updrift
