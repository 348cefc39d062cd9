// Transfers one file over HTTP into its temporary file: one connection first, then, when the
// server serves ranges, several blocks in parallel into a pre-allocated file with resume state.
// Transfer callbacks run on the network worker; they never start requests themselves: a block
// start is prepared at once and its request is made on the queue's task thread, outside every
// lock. The block map is guarded by the blocks lock; blocks are never removed from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "filedownloader/Block.h"
#include "filedownloader/ContinueManager.h"
#include "filedownloader/DownloadManager.h"
#include "filedownloader/DownloadingFile.h"
#include "kosu/filesystem/file.h"
#include "netlib/http.h"

namespace filedownloader {

class DownloadManager;

class FileDownloader : public std::enable_shared_from_this<FileDownloader> {
public:
    enum State : int {
        WaitingForHeaders = 0,
        SingleStream = 1,
        MultiBlock = 2,
        RestartRequired = 3,
        Confirming = 4,
        Completed = 5,
        Stopped = 6,
    };

    static constexpr std::uint32_t kMainBlockN = 0;
    static constexpr std::int64_t kMinBlockSize = 16384;
    static constexpr std::int32_t kMaxErrorsCount = 10;
    // Connections that got no answer at all in a row before the download gives up.
    static constexpr std::int32_t kMaxConnectionErrorsCount = 40;
    // The most blocks a resume state may ask for; a state with more is refused.
    static constexpr std::uint32_t kMaxStateBlocks = 128;

    struct Range {
        std::int64_t begin = 0;
        std::int64_t end = 0;
        bool operator==(const Range& o) const { return begin == o.begin && end == o.end; }
    };
    using Division = std::map<std::uint32_t, Range>;

    explicit FileDownloader(const std::shared_ptr<DownloadManager>& manager);
    ~FileDownloader();
    FileDownloader(const FileDownloader&) = delete;
    FileDownloader& operator=(const FileDownloader&) = delete;

    void SetMaxBlocksCount(std::uint32_t count) { m_MaxBlocksCount = count == 0 ? 1 : count; }
    void SetConfirmCompletion(bool confirm) { m_ConfirmCompletion = confirm; }
    void StartDownload(const std::shared_ptr<DownloadingFile>& file);
    void Cancel(bool removeFiles);
    void Restart();
    bool IsFinished() const {
        int s = m_State.load();
        return s == Completed || s == Stopped;
    }
    const std::shared_ptr<DownloadingFile>& GetDownloadingFile() const { return m_DownloadingFile; }

    // Block division (also used by the resume state and the tests).
    std::uint32_t GetBlocksCount() const;
    static Division DivideBlocks(std::int64_t length, std::uint32_t count);
    bool CanContinueBlock(const Block& block) const;

    // Used by the resume manager.
    void StartBlock(std::uint32_t blockN, std::int64_t begin, std::int64_t end);
    bool CheckCompletion();

    std::atomic<int> m_State{WaitingForHeaders};
    std::int64_t m_Length = 0;
    std::int64_t m_Written = 0;
    std::uint32_t m_MaxBlocksCount = 1;
    DownloadRequest m_Request;

private:
    friend class ContinueManager;

    void StartDownloadFromBeginning();
    bool OnBlockHeaders(std::uint32_t blockN, int httpCode, const netlib::HttpHeaders& headers);
    bool OnMainBlockHeaders(const netlib::HttpHeaders& headers);
    bool CheckBlockAnswer(std::uint32_t blockN, int httpCode, const netlib::HttpHeaders& headers);
    void SetLengthAndRangeSupportStateFromHeaders(const netlib::HttpHeaders& headers);
    void SetFileNameFromHeaders(const netlib::HttpHeaders& headers);
    bool OpenFile();
    void SetWorkingDownloadState();
    bool OnReceive(std::uint32_t blockN, const void* data, unsigned size);
    void OnBlockStateChange(std::uint32_t blockN, const std::shared_ptr<netlib::IHttpOperation>& operation);
    bool WriteBlockBuffer(std::uint32_t blockN, Block& block, std::int64_t& written);
    bool FlushDataAndCalcSpeed();
    void CalcSpeed();
    bool CheckHttpCode(int httpCode);
    void OnError(std::uint32_t blockN, const int& error);
    bool IsEnoughDiskFreeSpace();
    void DebugStatus();
    void StartAdditionalBlocks();
    void ContinueUsingFreedBlock(std::uint32_t freedBlockN);
    Block& GetBlock(std::uint32_t blockN);
    // The blocks in number order; the pointers stay valid while the downloader lives.
    std::vector<std::pair<std::uint32_t, Block*>> BlockList() const;
    std::size_t BlockCount() const;
    // Makes the request of a prepared block start; on the queue's task thread.
    void LaunchBlock(std::uint32_t blockN, std::uint32_t generation, std::uint32_t epoch,
                     netlib::HttpRequestParameters parameters, std::shared_ptr<DownloadManager::ConnectionSlot> slot);
    std::string TempPathText() const;
    void Fail(int error);

    DownloadManager* m_DownloadManager;
    std::weak_ptr<DownloadManager> m_Owner;
    ContinueManager m_ContinueManager;
    std::int32_t m_ErrorsCount = 0;
    std::int32_t m_ConnectionErrorsCount = 0;
    std::recursive_mutex m_Mutex;
    // Guards the block map, the stop request and the launch epoch. Held only briefly and
    // never while calling out.
    mutable std::mutex m_BlocksMutex;
    std::map<std::uint32_t, Block> m_Blocks;
    bool m_StopRequested = false;
    // Raised by every cancel and restart: block starts asked for before it are dropped.
    std::uint32_t m_LaunchEpoch = 0;
    // A block answer gave another total than the file's, or none of its range exists.
    bool m_LengthMismatch = false;
    std::shared_ptr<kosu::filesystem::File> m_File;
    std::shared_ptr<DownloadingFile> m_DownloadingFile;
    float m_Speed = 0.0f;
    std::string m_RedirectUrl;
    std::int64_t m_FlushInterval = 10000000;
    std::int64_t m_LastFlushTime = 0;
    bool m_ConfirmCompletion = false;
};

}  // namespace filedownloader
