#include "updrift/ZMQClient.h"

#include <zmq.hpp>

#include <cerrno>
#include <sstream>

namespace updrift {

namespace {
char g_replyBuffer[ZMQClient::kReplyBufferSize];
std::size_t g_lastReplySize = 0;
}  // namespace

ZMQClient::ZMQClient(int port) {
    std::ostringstream ep;
    ep << "tcp://localhost:" << port;
    m_endpoint = ep.str();
    m_context = std::make_unique<zmq::context_t>(2);
    OpenSocket();
}

ZMQClient::~ZMQClient() {
    // Linger 0: closing never waits for a peer that does not read.
    m_socket.reset();
    m_context.reset();
}

void ZMQClient::OpenSocket() {
    auto socket = std::make_unique<zmq::socket_t>(*m_context, zmq::socket_type::req);
    socket->set(zmq::sockopt::linger, 0);
    if (m_sendTimeout != -1) socket->set(zmq::sockopt::sndtimeo, m_sendTimeout);
    if (m_receiveTimeout != -1) socket->set(zmq::sockopt::rcvtimeo, m_receiveTimeout);
    socket->connect(m_endpoint);
    m_socket = std::move(socket);
}

void ZMQClient::ResetSocket() {
    // A request socket that missed its reply would refuse the next send; start afresh.
    m_socket.reset();
    try {
        OpenSocket();
    } catch (const zmq::error_t&) {
        m_socket.reset();
    }
}

void ZMQClient::SetSendTimeout(int ms) {
    m_sendTimeout = ms;
    if (m_socket) m_socket->set(zmq::sockopt::sndtimeo, ms);
}

void ZMQClient::SetReceiveTimeout(int ms) {
    m_receiveTimeout = ms;
    if (m_socket) m_socket->set(zmq::sockopt::rcvtimeo, ms);
}

bool ZMQClient::Request(const char* text, std::size_t length) {
    if (!m_socket) {
        ResetSocket();
        if (!m_socket) return false;
    }
    void* s = m_socket->handle();
    int sent = zmq_send(s, text, length, 0);
    if (sent <= 0) {
        // A failed send (the send time-out) or an empty one: the exchange is off.
        ResetSocket();
        return false;
    }
    int got = zmq_recv(s, g_replyBuffer, sizeof g_replyBuffer, 0);
    if (got < 0) {
        // The time-out (EAGAIN) or any other receive failure: no reply for this report.
        ResetSocket();
        return false;
    }
    g_lastReplySize = static_cast<std::size_t>(got) < sizeof g_replyBuffer ? static_cast<std::size_t>(got)
                                                                           : sizeof g_replyBuffer;
    return got > 0;
}

const char* ZMQClient::ReplyBuffer() { return g_replyBuffer; }
std::size_t ZMQClient::LastReplySize() { return g_lastReplySize; }

}  // namespace updrift
