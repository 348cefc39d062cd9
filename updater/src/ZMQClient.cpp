#include "updrift/ZMQClient.h"

#include "updrift/Log.h"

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
    if (m_maxUnansweredWaits >= 0) SetPostingOptions(*socket);
    socket->connect(m_endpoint);
    m_socket = std::move(socket);
}

void ZMQClient::SetPostingOptions(zmq::socket_t& socket) {
    // A report may go before the reply to the last one came; only the latest reply counts.
    int on = 1;
    zmq_setsockopt(socket.handle(), ZMQ_REQ_RELAXED, &on, sizeof on);
    zmq_setsockopt(socket.handle(), ZMQ_REQ_CORRELATE, &on, sizeof on);
}

void ZMQClient::SetStopWaitingAfterMiss(int maxUnansweredWaits) {
    m_maxUnansweredWaits = maxUnansweredWaits < 0 ? 0 : maxUnansweredWaits;
    if (m_socket) SetPostingOptions(*m_socket);
}

void ZMQClient::NoteUnansweredWait() {
    if (m_maxUnansweredWaits < 0) return;
    ++m_unansweredWaits;
    m_peerSilent = true;
    UPD_LOG(F2PLogManager::Get().General(), LOG_WARN,
            "ERROR: no answer from the progress peer; reports go on without waiting for it");
}

bool ZMQClient::Post(const char* text, std::size_t length) {
    if (!m_socket) {
        ResetSocket();
        if (!m_socket) return false;
    }
    void* s = m_socket->handle();
    bool heard = false;
    if (m_replyPending) {
        int got = zmq_recv(s, g_replyBuffer, sizeof g_replyBuffer, ZMQ_DONTWAIT);
        if (got >= 0) {
            g_lastReplySize = static_cast<std::size_t>(got) < sizeof g_replyBuffer ? static_cast<std::size_t>(got)
                                                                                   : sizeof g_replyBuffer;
            heard = got > 0;
            m_replyPending = false;
            // The peer is back: the next report waits for its answer again, within the budget.
            if (heard && m_unansweredWaits < m_maxUnansweredWaits) m_peerSilent = false;
        }
    }
    if (zmq_send(s, text, length, ZMQ_DONTWAIT) <= 0) {
        // The queue toward the missing peer is full: this report is dropped.
        ResetSocket();
        return heard;
    }
    m_replyPending = true;
    return heard;
}

void ZMQClient::ResetSocket() {
    // A request socket that missed its reply would refuse the next send; start afresh.
    m_replyPending = false;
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
    if (m_peerSilent) return Post(text, length);
    if (m_replyPending) ResetSocket();
    if (!m_socket) {
        ResetSocket();
        if (!m_socket) return false;
    }
    void* s = m_socket->handle();
    int sent = zmq_send(s, text, length, 0);
    if (sent <= 0) {
        // A failed send (the send time-out) or an empty one: the exchange is off.
        ResetSocket();
        if (sent < 0) NoteUnansweredWait();
        return false;
    }
    int got = zmq_recv(s, g_replyBuffer, sizeof g_replyBuffer, 0);
    if (got < 0) {
        // The time-out (EAGAIN) or any other receive failure: no reply for this report.
        ResetSocket();
        NoteUnansweredWait();
        return false;
    }
    g_lastReplySize = static_cast<std::size_t>(got) < sizeof g_replyBuffer ? static_cast<std::size_t>(got)
                                                                           : sizeof g_replyBuffer;
    return got > 0;
}

const char* ZMQClient::ReplyBuffer() { return g_replyBuffer; }
std::size_t ZMQClient::LastReplySize() { return g_lastReplySize; }

}  // namespace updrift
