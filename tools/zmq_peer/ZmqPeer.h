// A ZeroMQ peer that answers request sockets the way the updater's progress peer does, or
// (mode "sdk") the way the local client-SDK host does; it records every message as raw bytes,
// and can be told to answer late, not at all, or with bytes that are not JSON.
#pragma once

#include "SdkHost.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zmq_peer {

struct Mode {
    enum Kind { Normal, Slow, Silent, BigReply, DropFirst, Sdk, NotJson, Deep } kind = Normal;
    int delayMs = 0;        // Slow: wait this long before answering
    int dropCount = 0;      // DropFirst: leave this many requests unanswered, then answer
    std::size_t replySize = 20000;  // BigReply
    int depth = 0;          // Deep: the reply is an array nested this deep

    // "normal", "slow:<ms>", "silent", "big[:<bytes>]", "drop:<n>", "sdk", "notjson", "deep:<n>";
    // false when unknown.
    static bool Parse(const std::string& text, Mode& out);
};

class Peer {
public:
    // Binds tcp://127.0.0.1 and starts answering on its own thread.
    explicit Peer(Mode mode = {}, SdkOptions sdk = {}, int port = 0);  // port 0: a free one
    // Mode "sdk": the host behind the answers (to queue purchase records).
    SdkHost& Sdk() { return m_sdk; }
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int port() const { return m_port; }
    // Every request received so far, byte for byte.
    std::vector<std::string> messages() const;
    // Called on the peer's thread for each request (for example to append it to a file).
    void SetOnMessage(std::function<void(const std::string&)> cb);
    void Stop();

private:
    void Loop();

    Mode m_mode;
    SdkHost m_sdk;
    void* m_context = nullptr;
    void* m_socket = nullptr;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<std::string> m_messages;
    std::function<void(const std::string&)> m_onMessage;
    std::thread m_thread;
};

// The record file format of the peer program: for each message, its length in decimal,
// ":", the raw bytes and a line feed.
std::string EncodeRecord(const std::string& message);
std::vector<std::string> DecodeRecords(const std::string& fileBytes);

}  // namespace zmq_peer
