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

    // Sends `length` bytes as one message and waits for the reply. True when a reply of at
    // least one byte arrived. Never raises: after a failed exchange the socket is replaced,
    // so one silent peer costs at most the time-outs per message.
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

    std::string m_endpoint;
    int m_sendTimeout = -1;
    int m_receiveTimeout = -1;
    std::unique_ptr<zmq::context_t> m_context;
    std::unique_ptr<zmq::socket_t> m_socket;
};

}  // namespace updrift
