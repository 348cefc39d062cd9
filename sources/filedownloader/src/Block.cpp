/*
 * Carries one byte range of a download: it launches the transfer, gathers received bytes in memory
 * and writes them to the file at the range's position. Prepare must come first, because it sets
 * the positions and allocates the buffer. Data then passes through OnReceive, NeedsWrite and
 * WriteBuffer, and the caller has to ask NeedsWrite between chunks or the buffer fills up. Only
 * the operation pointer is guarded by a mutex here.
 */
#include "filedownloader/Block.h"

#include <cstring>

#include "filedownloader/DownloadManager.h"
#include "kosu/diag/logger.h"

namespace filedownloader {

using namespace kosu::diag;

// The downloader stops the transfer and lets the session go before its blocks go.
Block::~Block() = default;

std::shared_ptr<netlib::IHttpSession> Block::TakeSession() { return std::move(m_Session); }

// The range is half-open, and -1 leaves a side open. HTTP ranges include their last byte, hence
// end - 1: begin 100 and end 200 ask for bytes 100 to 199. An open end is kept as m_EndPos 0.
void Block::Prepare(netlib::HttpRequestParameters& parameters, std::int64_t begin, std::int64_t end) {
    if (begin != -1) parameters.m_RangeBegin = begin;
    if (end != -1) parameters.m_RangeEnd = end - 1;
    if (m_Buffer.empty()) m_Buffer.assign(kBufferCapacity, 0);
    m_State = Working;
    m_BeginPos = m_CurPos = begin == -1 ? 0 : begin;
    m_EndPos = end == -1 ? 0 : end;
    m_BufferFill = 0;
    m_RequestedBegin = begin;
    m_BadAnswer = false;
}

std::shared_ptr<netlib::IHttpOperation> Block::Launch(DownloadManager* owner, netlib::HttpRequestParameters parameters,
                                                      const netlib::HttpStateCallback& callback) {
    if (!m_Session) m_Session = owner->CreateHttpSession("");
    return m_Session ? m_Session->CreateOperation(std::move(parameters), callback) : nullptr;
}

void Block::SetOperation(const std::shared_ptr<netlib::IHttpOperation>& operation) {
    std::lock_guard<std::mutex> lock(m_OperationMutex);
    m_Operation = operation;
}

// Returns a copy of the pointer, so callers such as Stop use the operation after the mutex is
// released.
std::shared_ptr<netlib::IHttpOperation> Block::GetOperation() const {
    std::lock_guard<std::mutex> lock(m_OperationMutex);
    return m_Operation;
}

void Block::Stop() {
    if (auto op = GetOperation()) op->Cancel();
}

bool Block::OnReceive(const void* data, unsigned size) {
    if (static_cast<std::uint64_t>(m_BufferFill) + size > kBufferCapacity) {
        KOSU_LOG(LL_CHECK, "filedownloader::Block::OnReceive")
                .Write("WriteBuffer were not called, buffer overflow")
                .Comparison("m_BufferFill + size", "<=", "kBufferSize + kMaxChunkSize",
                            static_cast<unsigned long long>(m_BufferFill) + size, kBufferCapacity);
        return false;
    }
    if (size == 0) return true;
    std::memcpy(m_Buffer.data() + m_BufferFill, data, size);
    m_BufferFill += size;
    return true;
}

bool Block::NeedsWrite(bool final) const {
    // Asks for a write as soon as one more chunk of kMaxChunkSize might exceed kBufferSize.
    if (m_BufferFill + kMaxChunkSize > kBufferSize) return true;
    if (m_EndPos != 0 && m_CurPos + m_BufferFill > m_EndPos) return true;
    return final && m_BufferFill != 0;
}

std::int64_t Block::WriteBuffer(kosu::filesystem::File& file) {
    if (!file.Seek(m_CurPos, kosu::filesystem::BEGIN)) {
        m_State = Error;
        KOSU_LOG(LL_ERROR, "filedownloader::Block::WriteBuffer").Write("Seek failed");
        return 0;
    }
    std::int64_t count = m_BufferFill;
    // Bytes past the range are dropped: with m_CurPos 900, 200 buffered bytes and m_EndPos 1000,
    // only 100 are written and the state becomes ReachedEnd. With exactly 100 buffered bytes the
    // state stays as it was.
    if (m_EndPos != 0 && m_CurPos + m_BufferFill > m_EndPos) {
        count = m_EndPos - m_CurPos;
        m_State = ReachedEnd;
    }
    if (count > 0 && file.Write(m_Buffer.data(), static_cast<std::uint64_t>(count)) < count) {
        m_State = Error;
        KOSU_LOG(LL_ERROR, "filedownloader::Block::WriteBuffer").Write("Write failed");
        return 0;
    }
    m_CurPos += count;
    m_BufferFill = 0;
    return count;
}

std::int64_t Block::GetPing() const {
    // A block without a running transfer has no figures.
    auto op = GetOperation();
    if (!op || op->IsFinished()) return 0;
    return op->GetResponse().m_ResponseTime;
}

float Block::GetSpeed() const {
    auto op = GetOperation();
    if (!op || op->IsFinished()) return 0.0f;
    return op->GetProgress().speed;
}

}  // namespace filedownloader
