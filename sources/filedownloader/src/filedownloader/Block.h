// One ranged segment of a download: its own HTTP session and request, and a buffer that
// collects received chunks until they are written at the segment's current position.
// Positions and the buffer belong to the thread that runs the block's transfer callbacks
// (and to whoever prepares the block before its transfer starts); the session is used only
// on the queue's worker, and the operation is guarded by its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kosu/filesystem/file.h"
#include "netlib/http.h"

namespace filedownloader {

class DownloadManager;

class Block {
public:
    enum State : int { Working = 0, ReachedEnd = 1, Error = 2 };

    static constexpr unsigned kBufferSize = 65536;
    static constexpr unsigned kMaxChunkSize = 16384;
    static constexpr unsigned kBufferCapacity = kBufferSize + kMaxChunkSize;

    Block() = default;
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // Sets the range of the next request (-1: none) into `parameters` and resets the block
    // for it; the request itself is made later by Launch.
    void Prepare(netlib::HttpRequestParameters& parameters, std::int64_t begin, std::int64_t end);
    // Creates the block's session once and queues the request. On the queue's worker only,
    // never under a lock of the downloader. Null when no operation could be made.
    std::shared_ptr<netlib::IHttpOperation> Launch(DownloadManager* owner, netlib::HttpRequestParameters parameters,
                                                   const netlib::HttpStateCallback& callback);
    void SetOperation(const std::shared_ptr<netlib::IHttpOperation>& operation);
    // Hands the session over, so that it can end where ending it is safe.
    std::shared_ptr<netlib::IHttpSession> TakeSession();
    void Stop();
    // False when the chunk does not fit; nothing is then copied.
    bool OnReceive(const void* data, unsigned size);
    bool NeedsWrite(bool final) const;
    std::int64_t WriteBuffer(kosu::filesystem::File& file);
    bool IsCompleted() const { return m_EndPos != 0 && m_CurPos == m_EndPos; }
    std::int64_t GetPing() const;
    float GetSpeed() const;
    // The byte the running request asked to start at, -1 when it asked for no range.
    std::int64_t GetRequestedBegin() const { return m_RequestedBegin; }
    std::shared_ptr<netlib::IHttpOperation> GetOperation() const;

    int m_State = Working;
    // Raised by every start; callbacks of an earlier request of this block are ignored.
    std::atomic<std::uint32_t> m_Generation{0};
    // The answer did not match the range asked for; the transfer ends as an error.
    bool m_BadAnswer = false;
    std::int64_t m_BeginPos = 0;
    std::int64_t m_CurPos = 0;
    std::int64_t m_EndPos = 0;

private:
    std::shared_ptr<netlib::IHttpSession> m_Session;
    mutable std::mutex m_OperationMutex;
    std::shared_ptr<netlib::IHttpOperation> m_Operation;
    std::vector<unsigned char> m_Buffer;
    std::uint32_t m_BufferFill = 0;
    std::int64_t m_RequestedBegin = -1;

public:
    std::uint32_t GetBufferFill() const { return m_BufferFill; }
};

}  // namespace filedownloader
