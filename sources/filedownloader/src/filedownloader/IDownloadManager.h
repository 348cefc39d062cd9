// What a client of the download queue sees: the request, the handle of one download with
// its state, progress and error, and the queue itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kosu/env_info.h"
#include "kosu/filesystem/path.h"

namespace filedownloader {

struct DownloadParameters {
    kosu::filesystem::Path tempDirectory;
    std::int64_t connectTimeout = 0;  // 100-ns ticks; 0 = the network library's default
    std::uint32_t maxBlocksCount = 1;
    bool confirmCompletion = false;
};

struct DownloadRequest {
    std::string url;
    DownloadParameters parameters;
};

struct DownloadProgress {
    std::int64_t written = 0;
    std::int64_t length = 0;
    float speed = 0.0f;
};

enum DownloadError : int {
    NoError = 0,
    FileError = 1,
    NotEnoughSpace = 2,
    NotFound = 3,
    ServerError = 4,
    TooManyErrors = 5,
    // The server's answers disagree about the file's length (a block beyond the end, or
    // another total than the first answer gave): retrying cannot finish the file.
    WrongLength = 6,
};

class IDownloadingFile {
public:
    // Download states; the finished ones match those of a network operation.
    enum State : int { Queued = 0, Started = 1, Downloading = 2, Completed = 3, Failed = 4, Cancelled = 5 };

    virtual ~IDownloadingFile() = default;
    virtual bool IsFinished() const = 0;
    virtual bool IsSucceeded() const = 0;
    virtual bool IsFailed() const = 0;
    virtual const DownloadRequest& GetRequest() const = 0;
    virtual int GetState() const = 0;
    virtual DownloadProgress GetProgress() const = 0;
    virtual int GetError() const = 0;
    virtual kosu::filesystem::Path GetTempFilePath() const = 0;
    virtual kosu::filesystem::Path GetFilePath() const = 0;
    // Blocks until finished; timeout in 100-ns ticks, 0 = no limit, negative = do not wait.
    virtual bool Wait(const std::int64_t& timeout) = 0;
    virtual void Restart() = 0;
    virtual void Cancel(bool removeFiles) = 0;
};

using DownloadCallback = std::function<void(const std::shared_ptr<IDownloadingFile>&)>;

// Thread priorities are the session manager's, passed through.
using ThreadPriority = kosu::ThreadPriority;

class IDownloadManager {
public:
    virtual ~IDownloadManager() = default;
    virtual void SetMaxActiveDownloads(std::uint32_t count) = 0;
    virtual void SetDefaultParameters(const DownloadParameters& parameters) = 0;
    virtual std::shared_ptr<IDownloadingFile> QueueDownload(DownloadRequest request, const DownloadCallback& callback) = 0;
    virtual ThreadPriority GetCurlThreadPriority() = 0;
    virtual void SetCurlThreadPriority(ThreadPriority priority) = 0;
    virtual kosu::filesystem::Path GetTempFileName(const std::string& url) = 0;
};

std::shared_ptr<IDownloadManager> CreateDownloadManager();

}  // namespace filedownloader
