// ZeroMQ peers for the session tests, bound on 127.0.0.1: the test drives one by hand
// (receive, send, answer late, vanish) or lets it echo every message on a thread of its own.
#pragma once

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace netlib_test {

using Parts = std::vector<std::string>;

class ZmqTestPeer {
public:
    // Binds a socket of the type on the port (0: a free one).
    explicit ZmqTestPeer(int type, int port = 0) : m_Socket(m_Context, type) {
        m_Socket.set(zmq::sockopt::linger, 0);
        m_Socket.bind("tcp://127.0.0.1:" + (port ? std::to_string(port) : std::string("*")));
        std::string endpoint = m_Socket.get(zmq::sockopt::last_endpoint);
        m_Port = std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
    }
    ~ZmqTestPeer() { StopEcho(); }

    int Port() const { return m_Port; }
    std::string Address() const { return "tcp://127.0.0.1:" + std::to_string(m_Port); }

    // One whole message, or false after the time-out.
    bool Receive(Parts& parts, int timeoutMs = 5000) {
        parts.clear();
        zmq::pollitem_t item{m_Socket.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, std::chrono::milliseconds(timeoutMs)) <= 0) return false;
        for (;;) {
            zmq::message_t message;
            if (!m_Socket.recv(message, zmq::recv_flags::none)) return false;
            parts.push_back(message.to_string());
            if (!message.more()) return true;
        }
    }

    // The next message that is not a keep-alive "ping" (for router sockets: after the identity).
    bool ReceiveSkippingPings(Parts& parts, int timeoutMs = 5000, int* pings = nullptr) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!Receive(parts, 100)) continue;
            std::size_t first = IsRouter() ? 1 : 0;
            if (parts.size() == first + 1 && parts[first] == "ping") {
                if (pings) ++*pings;
                continue;
            }
            return true;
        }
        return false;
    }

    void Send(const Parts& parts) {
        for (std::size_t i = 0; i < parts.size(); ++i)
            m_Socket.send(zmq::buffer(parts[i]), i + 1 < parts.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
    }

    // Sends every message back as it came (a router's reply goes to the identity it came from).
    void StartEcho() {
        m_Echo = std::thread([this] {
            while (!m_Stop) {
                Parts parts;
                if (!Receive(parts, 20)) continue;
                {
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    m_Echoed.push_back(parts);
                }
                Send(parts);
            }
        });
    }
    void StopEcho() {
        m_Stop = true;
        if (m_Echo.joinable()) m_Echo.join();
    }
    std::vector<Parts> Echoed() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Echoed;
    }

    // The peer goes away: its socket closes and nothing answers on the port any more.
    void Vanish() {
        StopEcho();
        m_Socket.close();
    }

private:
    bool IsRouter() { return m_Socket.get(zmq::sockopt::type) == ZMQ_ROUTER; }

    zmq::context_t m_Context{1};
    zmq::socket_t m_Socket;
    int m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::thread m_Echo;
    std::mutex m_Mutex;
    std::vector<Parts> m_Echoed;
};

}  // namespace netlib_test
