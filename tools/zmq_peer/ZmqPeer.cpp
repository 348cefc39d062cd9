/*
 * Runs a loopback ZeroMQ socket whose thread records each request, passes it to a callback and
 * answers as the mode directs. The constructor binds before it starts the thread, so the port is
 * known once it returns. From then on only that thread touches the socket, until Stop has joined
 * it and the destructor closes it. The message list and the callback are shared with other threads
 * under m_lock. EncodeRecord and DecodeRecords stand apart and frame messages for storage.
 */
#include "ZmqPeer.h"

#include <zmq.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zmq_peer {

bool Mode::Parse(const std::string& text, Mode& out) {
    // Filled separately and copied at the end, so a false return leaves the caller's mode as it
    // was.
    Mode m;
    // Reads the number from position `at` to the end of the text: "slow:250" gives 250, while
    // "slow:", "slow:5x" and "slow:-1" are refused.
    auto number = [&](std::size_t at, long& v) {
        if (at >= text.size()) return false;
        char* end = nullptr;
        v = std::strtol(text.c_str() + at, &end, 10);
        return end && *end == '\0' && v >= 0;
    };
    long v = 0;
    if (text == "normal") {
        m.kind = Normal;
    } else if (text == "silent") {
        m.kind = Silent;
    } else if (text == "big") {
        m.kind = BigReply;
    } else if (text.rfind("big:", 0) == 0 && number(4, v)) {
        m.kind = BigReply;
        m.replySize = static_cast<std::size_t>(v);
    } else if (text.rfind("slow:", 0) == 0 && number(5, v)) {
        m.kind = Slow;
        m.delayMs = static_cast<int>(v);
    } else if (text == "sdk") {
        m.kind = Sdk;
    } else if (text == "notjson") {
        m.kind = NotJson;
    } else if (text.rfind("deep:", 0) == 0 && number(5, v) && v > 0 && v <= 1000000) {
        m.kind = Deep;
        m.depth = static_cast<int>(v);
    } else if (text.rfind("drop:", 0) == 0 && number(5, v)) {
        m.kind = DropFirst;
        m.dropCount = static_cast<int>(v);
    } else {
        return false;
    }
    out = m;
    return true;
}

Peer::Peer(Mode mode, SdkOptions sdk, int port) : m_mode(mode), m_sdk(std::move(sdk)) {
    m_context = zmq_ctx_new();
    // A router socket speaks to request sockets like a reply socket, but can also leave a
    // request unanswered and go on receiving.
    m_socket = zmq_socket(m_context, ZMQ_ROUTER);
    // Replies not yet sent are dropped at the close; otherwise zmq_ctx_term could wait for a
    // client that has gone.
    int linger = 0;
    zmq_setsockopt(m_socket, ZMQ_LINGER, &linger, sizeof linger);
    std::string endpoint = "tcp://127.0.0.1:" + (port > 0 ? std::to_string(port) : std::string("*"));
    if (zmq_bind(m_socket, endpoint.c_str()) != 0) {
        // A constructor that throws gets no destructor call, so the socket and the context are
        // released here.
        zmq_close(m_socket);
        zmq_ctx_term(m_context);
        throw std::runtime_error(std::string("zmq_peer: bind failed: ") + zmq_strerror(zmq_errno()));
    }
    char bound[256];
    size_t len = sizeof bound;
    // With "*" the system picks the port, so the real one is read back from the bound address,
    // after its last colon.
    zmq_getsockopt(m_socket, ZMQ_LAST_ENDPOINT, bound, &len);
    const char* colon = std::strrchr(bound, ':');
    m_port = colon ? std::atoi(colon + 1) : 0;
    m_thread = std::thread([this] { Loop(); });
}

Peer::~Peer() {
    Stop();
    zmq_close(m_socket);
    zmq_ctx_term(m_context);
}

// The loop sees the flag after its current poll of at most 50 ms. A second call, such as the
// destructor's, finds nothing to join. The message callback must not call this, as the thread
// would then join itself.
void Peer::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

std::vector<std::string> Peer::messages() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_messages;
}

void Peer::SetOnMessage(std::function<void(const std::string&)> cb) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_onMessage = std::move(cb);
}

namespace {
// Copies by length, so NUL bytes survive. A failed receive gives an empty part and clears `more`,
// which ends the caller's loop.
std::string ReceivePart(void* socket, bool& more) {
    zmq_msg_t msg;
    zmq_msg_init(&msg);
    int rc = zmq_msg_recv(&msg, socket, 0);
    std::string bytes;
    if (rc >= 0) bytes.assign(static_cast<const char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg));
    more = rc >= 0 && zmq_msg_more(&msg);
    zmq_msg_close(&msg);
    return bytes;
}
}  // namespace

void Peer::Loop() {
    // Counts the requests that DropFirst has left without a reply, not those it answered.
    int answered = 0;
    while (!m_stop) {
        zmq_pollitem_t item{m_socket, 0, ZMQ_POLLIN, 0};
        if (zmq_poll(&item, 1, 50) <= 0) continue;
        // Envelope: the requester's identity, an empty delimiter, then the body.
        bool more = false;
        std::vector<std::string> parts;
        do {
            parts.push_back(ReceivePart(m_socket, more));
        } while (more);
        if (parts.size() < 3) continue;
        const std::string& body = parts.back();
        std::function<void(const std::string&)> cb;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_messages.push_back(body);
            // The callback is copied and then called without the lock, so it can itself call
            // messages() or SetOnMessage.
            cb = m_onMessage;
        }
        if (cb) cb(body);

        std::string reply = "ok";
        switch (m_mode.kind) {
        // This continues the outer while loop, so the request is recorded but gets no reply.
        case Mode::Silent: continue;
        case Mode::DropFirst:
            if (answered < m_mode.dropCount) {
                ++answered;
                continue;
            }
            break;
        case Mode::Slow: {
            // The wait is cut into 10 ms steps so that Stop need not sit out a long delay. Other
            // requests queue up meanwhile.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_mode.delayMs);
            while (!m_stop && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            break;
        }
        case Mode::BigReply: reply.assign(m_mode.replySize, 'x'); break;
        case Mode::Normal: break;
        case Mode::Sdk: reply = m_sdk.Reply(body); break;
        case Mode::NotJson: reply = std::string("this is not json", 16) + '\0'; break;
        case Mode::Deep:
            reply = std::string(static_cast<std::size_t>(m_mode.depth), '[') +
                    std::string(static_cast<std::size_t>(m_mode.depth), ']') + '\0';
            break;
        }
        // Everything before the body goes back first: the identity tells the router which client
        // to answer, and the empty part is what a request socket expects.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
            zmq_send(m_socket, parts[i].data(), parts[i].size(), ZMQ_SNDMORE);
        zmq_send(m_socket, reply.data(), reply.size(), 0);
    }
}

std::string EncodeRecord(const std::string& message) {
    return std::to_string(message.size()) + ":" + message + "\n";
}

// The length decides where a message ends, so it may hold colons and line feeds. In
// "3:a:b\n2:hi\n" the first record moves pos to 1 + 1 + 3 + 1 = 6, where "2:hi" starts. A record
// cut short at the end is left out.
std::vector<std::string> DecodeRecords(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t colon = bytes.find(':', pos);
        if (colon == std::string::npos) break;
        std::size_t len = std::strtoul(bytes.substr(pos, colon - pos).c_str(), nullptr, 10);
        if (colon + 1 + len > bytes.size()) break;
        out.push_back(bytes.substr(colon + 1, len));
        pos = colon + 1 + len + 1;
    }
    return out;
}

}  // namespace zmq_peer
