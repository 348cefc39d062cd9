/*
 * Fetches one URL into a temporary file, over a single stream or several byte ranges at once. The
 * main block is requested first, and its headers fix the length, the mode and the file; OnReceive
 * then buffers and writes what the blocks bring. When a transfer ends, OnBlockStateChange writes
 * the rest, checks for completion and may give the idle block half of another block's remaining
 * range. m_Mutex serialises file writes and state decisions, m_BlocksMutex guards block creation
 * and the stop flag; where both are held, m_Mutex comes first. Failed transfers are retried up to
 * a limit.
 */
#include "filedownloader/FileDownloader.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "filedownloader/DownloadManager.h"
#include "filedownloader/MimeTypes.h"
#include "filedownloader/Services.h"
#include "kosu/diag/logger.h"
#include "kosu/unicode.h"

namespace filedownloader {

using namespace kosu::diag;
using kosu::filesystem::Path;

// op must be a string literal, as it is joined to the prefix at compile time. FD_WHERE opens with
// << and reads members, so it fits only after a log call inside a member function.
#define FD_LOG(level, op) KOSU_LOG(level, "filedownloader::FileDownloader::" op)
#define FD_WHERE << "url:" << m_Request.url << "path:" << TempPathText()

namespace {

// Leading decimal digits of a header value, as stream extraction reads them; 0 otherwise.
std::int64_t HeaderNumber(const std::string& text) {
    std::istringstream in(text);
    std::int64_t value = 0;
    // Extraction also fails on a number beyond 64 bits, so an overflowing length reads as 0, just
    // like an unreadable one.
    if (!(in >> value)) return 0;
    return value;
}

const std::string* FindHeader(const netlib::HttpHeaders& headers, const char* name) {
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
}

// The first byte position of a "Content-Range" value ("bytes B-E/N"); -1 when unreadable.
std::int64_t ContentRangeBegin(const std::string& value) {
    std::size_t at = value.find_first_of("0123456789");
    if (at == std::string::npos) return -1;
    std::size_t dash = value.find('-', at);
    if (dash == std::string::npos) return -1;
    return HeaderNumber(value.substr(at, dash - at));
}

// A "Location" value as an absolute address: a relative one is taken against the request URL.
std::string ResolveLocation(const std::string& url, const std::string& location) {
    // For a request path of /a/b?x, the location "c" becomes /a/c on the same origin. A location
    // starting with two slashes takes only the scheme from the request, and one starting with a
    // single slash takes scheme and host.
    if (location.find("://") != std::string::npos) return location;
    std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return location;
    std::size_t hostEnd = url.find_first_of("/?#", scheme + 3);
    std::string origin = url.substr(0, hostEnd);
    if (location.rfind("//", 0) == 0) return url.substr(0, scheme + 1) + location;
    if (!location.empty() && location[0] == '/') return origin + location;
    // The query and fragment are cut off so that a slash inside them isn't taken for a directory
    // separator. A URL without a path counts as "/".
    std::string path = hostEnd == std::string::npos ? "/" : url.substr(hostEnd, url.find_first_of("?#", hostEnd) - hostEnd);
    // assign and += rather than = "/" and a chain of +: gcc 12 warns falsely (-Wrestrict).
    if (path.empty() || path[0] != '/') path.assign(1, '/');
    std::string resolved = origin;
    resolved += path.substr(0, path.rfind('/') + 1);
    resolved += location;
    return resolved;
}

}  // namespace

FileDownloader::FileDownloader(DownloadManager* manager) : m_DownloadManager(manager), m_ContinueManager(*this) {}

// Cancel(false) leaves the temporary file and the saved state on disk. The weak references held by
// the callbacks have expired by now, so a callback that still arrives returns without touching
// this object.
FileDownloader::~FileDownloader() {
    if (!IsFinished()) Cancel(false);
    // Transfers still running are stopped before their callbacks' owner goes.
    std::vector<std::shared_ptr<netlib::IHttpOperation>> operations;
    {
        std::lock_guard<std::mutex> lock(m_BlocksMutex);
        for (auto& [n, block] : m_Blocks)
            if (auto op = block.GetOperation()) operations.push_back(op);
    }
    for (auto& op : operations) op->Cancel();
}

// Gives an empty text while no file is attached, so log lines can be written before StartDownload.
std::string FileDownloader::TempPathText() const {
    return m_DownloadingFile ? m_DownloadingFile->GetTempFilePath().GetUtf8() : std::string();
}

// Creates the block on first use. m_BlocksMutex is not recursive, so a caller must not hold it
// here.
Block& FileDownloader::GetBlock(std::uint32_t blockN) {
    auto it = m_Blocks.find(blockN);
    if (it != m_Blocks.end()) return it->second;
    std::lock_guard<std::mutex> lock(m_BlocksMutex);
    return m_Blocks[blockN];
}

void FileDownloader::StartDownload(const std::shared_ptr<DownloadingFile>& file) {
    if (m_DownloadingFile)
        FD_LOG(LL_CHECK, "StartDownload").Write("Downloader already in use").Expectation("!m_DownloadingFile");
    m_DownloadingFile = file;
    m_Request = file->GetRequest();
    m_ErrorsCount = 0;
    // False means that nothing could be resumed from a saved state, and the file is fetched from
    // its first byte.
    if (!m_ContinueManager.LoadStateAndContinue()) StartDownloadFromBeginning();
}

void FileDownloader::StartDownloadFromBeginning() {
    FD_LOG(LL_INFO, "StartDownloadFromBeginning").Write("Starting download from beginning") FD_WHERE;
    m_ContinueManager.RemoveStateFiles();
    // Must precede StartBlock, which refuses to work while Stopped. OnBlockHeaders also recognises
    // the main block's first answer by this state.
    m_State = WaitingForHeaders;
    m_DownloadingFile->SetState(IDownloadingFile::Started);
    m_Length = 0;
    m_Written = 0;
    m_ErrorsCount = 0;
    StartBlock(kMainBlockN, -1, -1);
}

// A begin of -1 asks for the file without a range, and an end of -1 leaves the range open. The
// pair 0, 0 is reserved for the closing confirmation, which is sent as HEAD instead of GET.
void FileDownloader::StartBlock(std::uint32_t blockN, std::int64_t begin, std::int64_t end) {
    if (m_State == Stopped) return;
    FD_LOG(LL_INFO, "StartBlock").Write("Starting block download") FD_WHERE << "blockN = " << blockN
                                                                          << "blockBegin = " << begin
                                                                          << "blockEnd = " << end;
    netlib::HttpRequestParameters p;
    p.m_Url = m_RedirectUrl.empty() ? m_Request.url : m_RedirectUrl;
    p.m_Method = netlib::kHttpGet;
    if (begin == 0 && end == 0) {
        p.m_Method = netlib::kHttpHead;
        p.m_Url += "?ok";
    }
    std::lock_guard<std::mutex> lock(m_BlocksMutex);
    // Cancel sets this flag and gathers the running operations under the same mutex. A start that
    // races with it has either finished, so that its operation is gathered, or sees the flag here
    // and does nothing.
    if (m_StopRequested) return;
    Block& block = m_Blocks[blockN];
    // A block number is used again by retries and splits. Callbacks of an earlier transfer find a
    // different generation and return false, so old data can't reach the new range. The downloader
    // is captured weakly, and target is read only after that reference has been locked; entries
    // must therefore stay in m_Blocks while callbacks can run.
    std::uint32_t generation = ++block.m_Generation;
    std::weak_ptr<FileDownloader> weak = weak_from_this();
    Block* target = &block;
    p.m_HeadersCallback = [weak, blockN, generation, target](int code, const netlib::HttpHeaders& headers) {
        std::shared_ptr<FileDownloader> self = weak.lock();
        if (!self || target->m_Generation.load() != generation) return false;
        return self->OnBlockHeaders(blockN, code, headers);
    };
    p.m_DataCallback = [weak, blockN, generation, target](const void* data, unsigned size) {
        std::shared_ptr<FileDownloader> self = weak.lock();
        if (!self || target->m_Generation.load() != generation) return false;
        return self->OnReceive(blockN, data, size);
    };
    p.m_LowSpeedLimit = 1;
    p.m_LowSpeedTime = 30000000;
    p.m_ConnectTimeout = m_Request.parameters.connectTimeout;
    block.Init(m_DownloadManager);
    block.Start(p, begin, end, [weak, blockN, generation, target](const std::shared_ptr<netlib::IHttpOperation>& op) {
        std::shared_ptr<FileDownloader> self = weak.lock();
        if (!self || target->m_Generation.load() != generation) return;
        self->OnBlockStateChange(blockN, op);
    });
}

// Only the main block's first answer decides how the file is fetched; later answers are just
// matched against what was asked. Returning false ends the transfer.
bool FileDownloader::OnBlockHeaders(std::uint32_t blockN, int httpCode, const netlib::HttpHeaders& headers) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_State == Stopped) return false;
    if (m_State != WaitingForHeaders || blockN != kMainBlockN) return CheckBlockAnswer(blockN, httpCode, headers);
    if (!CheckHttpCode(httpCode)) return false;
    Block& main = GetBlock(kMainBlockN);
    // A main request with a start position continues earlier data, so it needs either the matching
    // range or a reset to the beginning.
    if (main.GetRequestedBegin() != -1) {
        if (httpCode == 200) {
            // The whole file came instead of the range: it is written from its first byte
            // and the saved state no longer describes it.
            FD_LOG(LL_WARNING, "OnBlockHeaders").Write("Whole file answered to a range request. Starting over") FD_WHERE;
            m_ContinueManager.RemoveStateFiles();
            main.m_BeginPos = main.m_CurPos = main.m_EndPos = 0;
        } else if (!CheckBlockAnswer(blockN, httpCode, headers)) {
            return false;
        }
    }
    return OnMainBlockHeaders(headers);
}

bool FileDownloader::CheckBlockAnswer(std::uint32_t blockN, int httpCode, const netlib::HttpHeaders& headers) {
    // The confirmation only tells the server; its answer is not looked at.
    if (m_State == Confirming) return true;
    // Outside the two cases for a plain request and a lone stream, only a 206 that starts where
    // asked will do. For a request from 1000, "bytes 1000-1999/5000" passes, while "bytes
    // 0-1999/5000" is refused because its bytes would land at the wrong offset.
    Block& block = GetBlock(blockN);
    std::int64_t asked = block.GetRequestedBegin();
    bool accepted;
    if (asked == -1) {
        accepted = httpCode == 200 || httpCode == 206;
    } else if (httpCode == 200 && m_State == SingleStream && blockN == kMainBlockN) {
        // A server without ranges answers a resumed stream with the whole file: start it over.
        FD_LOG(LL_WARNING, "CheckBlockAnswer").Write("Whole file answered to a range request. Writing from beginning") FD_WHERE;
        block.m_BeginPos = block.m_CurPos = 0;
        m_Written = 0;
        m_File = GetFileManager()->Open(m_DownloadingFile->GetTempFilePath(),
                                        kosu::filesystem::WRITE | kosu::filesystem::CREATE);
        accepted = m_File != nullptr;
    } else {
        const std::string* range = FindHeader(headers, "Content-Range");
        accepted = httpCode == 206 && range && ContentRangeBegin(*range) == asked;
    }
    if (!accepted) {
        FD_LOG(LL_WARNING, "CheckBlockAnswer").Write("Unexpected answer to block request") FD_WHERE
                << "blockN = " << blockN << "httpCode = " << httpCode << "rangeBegin = " << asked;
        // Makes OnReceive refuse the body, and makes OnBlockStateChange treat the end of this
        // transfer as an error to retry.
        block.m_BadAnswer = true;
    }
    return accepted;
}

// The order matters: the headers set m_Length and m_State, which the space check and OpenFile
// depend on, and the file has to be open before SetWorkingDownloadState starts more blocks that
// write to it. Runs with m_Mutex held by OnBlockHeaders.
bool FileDownloader::OnMainBlockHeaders(const netlib::HttpHeaders& headers) {
    FD_LOG(LL_INFO, "OnMainBlockHeaders").Write("Got headers from main block") FD_WHERE;
    SetLengthAndRangeSupportStateFromHeaders(headers);
    // Stored before further blocks start, because StartBlock prefers this address to the original
    // one.
    if (const std::string* location = FindHeader(headers, "Location")) m_RedirectUrl = ResolveLocation(m_Request.url, *location);
    SetFileNameFromHeaders(headers);
    if (!IsEnoughDiskFreeSpace()) {
        FD_LOG(LL_ERROR, "OnMainBlockHeaders").Write("Not enough free space. Canceling download") FD_WHERE;
        Fail(NotEnoughSpace);
        return false;
    }
    if (!OpenFile()) {
        FD_LOG(LL_ERROR, "OnMainBlockHeaders").Write("Can't open file. Canceling download") FD_WHERE;
        Fail(FileError);
        return false;
    }
    SetWorkingDownloadState();
    // The saved state doesn't fit the file on the server. Returning false ends this transfer, and
    // OnBlockStateChange then starts the download from the beginning.
    if (m_State == RestartRequired) return false;
    m_DownloadingFile->SetProgress({m_Written, m_Length, 0.0f});
    m_DownloadingFile->SetState(IDownloadingFile::Downloading);
    return true;
}

void FileDownloader::SetLengthAndRangeSupportStateFromHeaders(const netlib::HttpHeaders& headers) {
    std::int64_t total = 0;
    if (const std::string* range = FindHeader(headers, "Content-Range")) {
        std::size_t slash = range->find('/');
        if (slash != std::string::npos) {
            std::string rest = range->substr(slash + 1);
            // An asterisk means that the server doesn't know the full size, so total stays 0 and
            // Content-Length is used.
            if (!rest.empty() && rest != "*") total = HeaderNumber(rest);
        }
    }
    std::int64_t length = 0;
    if (const std::string* value = FindHeader(headers, "Content-Length")) length = HeaderNumber(*value);
    // In a partial answer Content-Length covers only the part sent. "bytes 400-999/1000" comes
    // with a Content-Length of 600, yet m_Length must become 1000, so the total from Content-Range
    // goes first.
    m_Length = total != 0 ? total : length;
    const std::string* acceptRanges = FindHeader(headers, "Accept-Ranges");
    // A total in Content-Range shows that ranges work even when the server sends no Accept-Ranges.
    bool ranges = total != 0 || (acceptRanges && *acceptRanges == "bytes");
    // Ranges without any length could never be checked for completion: one stream instead.
    if (ranges && m_Length > 0) {
        m_State = MultiBlock;
        FD_LOG(LL_INFO, "SetLengthAndRangeSupportStateFromHeaders").Write("Accept-Ranges supported") FD_WHERE
                << "m_Length = " << m_Length << "kMinBlockSize = " << kMinBlockSize
                << "GetBlocksCount() = " << GetBlocksCount();
    } else {
        FD_LOG(LL_INFO, "SetLengthAndRangeSupportStateFromHeaders").Write("Range unsupported") FD_WHERE
                << "m_Length = " << m_Length;
        m_State = SingleStream;
        m_Written = 0;
    }
}

// The name comes from the request URL, not from a redirect. Content-Type is consulted only when
// the name has no extension: "report" with an unknown type becomes "report.bin". This sets the
// final path; the data still goes to the temporary one.
void FileDownloader::SetFileNameFromHeaders(const netlib::HttpHeaders& headers) {
    std::string text = kosu::unicode::AnsiToUtf8String(GetUrlPath(m_Request.url));
    Path name(text);
    if (name.IsEmpty()) name = Path("index.html");
    if (name.GetExtension().IsEmpty()) {
        const char* ext = nullptr;
        if (const std::string* type = FindHeader(headers, "Content-Type")) ext = GetExtensionForMimeType(type->c_str());
        name += std::string(".") + (ext ? ext : "bin");
    }
    m_DownloadingFile->SetFilePath(name);
}

// Expects m_State and m_Length to be set from the headers. Several blocks need a file of full
// size, so that each can write at its own offset, while a single stream simply grows its file.
bool FileDownloader::OpenFile() {
    auto fileManager = GetFileManager();
    Path path = m_DownloadingFile->GetTempFilePath();
    int mode;
    if (m_State == MultiBlock) {
        // A file that already has the full length is taken as one allocated earlier, and its
        // contents are kept for the blocks to continue.
        if (fileManager->IsExists(path) && static_cast<std::int64_t>(fileManager->GetFileSize(path)) == m_Length) {
            FD_LOG(LL_INFO, "OpenFile").Write("Using existed file without allocating") FD_WHERE << "m_Length = " << m_Length;
        } else {
            // The state goes down before the allocation, so a pre-allocated file never
            // stands without one and is never taken for a finished download.
            if (!m_ContinueManager.IsStateLengthEqual() && !m_ContinueManager.IsStateLengthDifferent()) {
                Block& main = GetBlock(kMainBlockN);
                // Until the file is divided the main block stands for all of it, and the state
                // saved here says so. SetWorkingDownloadState saves again once the other blocks
                // exist.
                if (main.m_EndPos == 0) main.m_EndPos = m_Length;
                m_ContinueManager.SaveState();
            }
            if (!fileManager->AllocateFile(path, static_cast<std::uint64_t>(m_Length))) {
                FD_LOG(LL_WARNING, "OpenFile").Write("Can't allocate file. Cancelling download") FD_WHERE
                        << "m_Length = " << m_Length;
                return false;
            }
            FD_LOG(LL_INFO, "OpenFile").Write("File allocated for downloading") FD_WHERE << "m_Length = " << m_Length;
        }
        // CREATE isn't needed, since both branches above leave an existing file behind.
        mode = kosu::filesystem::READ | kosu::filesystem::WRITE;
    } else {
        mode = kosu::filesystem::WRITE | kosu::filesystem::CREATE;
    }
    m_File = fileManager->Open(path, mode);
    if (!m_File) {
        FD_LOG(LL_WARNING, "OpenFile").Write("Can't open file for writing. Cancelling download") FD_WHERE;
        return false;
    }
    FD_LOG(LL_INFO, "OpenFile").Write("File opened for writing") FD_WHERE;
    return true;
}

void FileDownloader::SetWorkingDownloadState() {
    switch (m_State.load()) {
        case SingleStream:
            // A saved state describes ranges, which this server doesn't offer now. It is dropped
            // and the main block's positions return to the first byte.
            if (m_ContinueManager.IsStateLengthEqual() || m_ContinueManager.IsStateLengthDifferent()) {
                m_ContinueManager.RemoveStateFiles();
                Block& main = GetBlock(kMainBlockN);
                main.m_BeginPos = main.m_CurPos = main.m_EndPos = 0;
            }
            break;
        case MultiBlock:
            if (m_ContinueManager.IsStateLengthEqual()) {
                m_ContinueManager.StartAdditionalBlocksFromState();
            } else if (m_ContinueManager.IsStateLengthDifferent()) {
                // The length differs from the saved one, so the old pieces can't be combined with
                // new data. Nothing is started here; OnBlockStateChange acts on this state when
                // the main transfer ends.
                m_State = RestartRequired;
            } else {
                // The blocks are started before SaveState so that the saved state includes them. A
                // failed save costs only the ability to resume, so it is logged and the download
                // goes on.
                StartAdditionalBlocks();
                if (!m_ContinueManager.SaveState())
                    FD_LOG(LL_WARNING, "SetWorkingDownloadState").Write("Can't save continue data") FD_WHERE;
            }
            break;
        default:
            FD_LOG(LL_CHECK, "SetWorkingDownloadState").Write("Unknown state") FD_WHERE << "m_State = " << m_State.load();
            break;
    }
}

// Needs m_Mutex held and m_File open. Zero bytes written is a failure only together with the
// block's Error state, as there may have been nothing to write. On false, Fail has already closed
// the file and the caller must return at once.
bool FileDownloader::WriteBlockBuffer(std::uint32_t blockN, Block& block, std::int64_t& written) {
    written = block.WriteBuffer(*m_File);
    if (written == 0 && block.m_State == Block::Error) {
        FD_LOG(LL_ERROR, "WriteBlockBuffer").Write("WriteBuffer failed. Canceling download") FD_WHERE << "blockN = " << blockN;
        Fail(FileError);
        return false;
    }
    return true;
}

// Data is gathered in the block's own buffer without m_Mutex, and the lock is taken only when the
// buffer is due for writing. This keeps parallel transfers from waiting for each other on every
// chunk.
bool FileDownloader::OnReceive(std::uint32_t blockN, const void* data, unsigned size) {
    if (m_State == Stopped) return false;
    Block& block = GetBlock(blockN);
    if (block.m_BadAnswer) return false;
    // A chunk that can't be buffered ends this transfer; the block restarts from its position.
    if (!block.OnReceive(data, size)) return false;
    if (!block.NeedsWrite(false)) return true;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Tested again because Cancel or a failure in another block may have stopped the download
    // while this thread waited for the lock.
    if (m_State == Stopped) return false;
    if (m_File) {
        std::int64_t n = 0;
        if (!WriteBlockBuffer(blockN, block, n)) return false;
        m_Written += n;
        // Written data clears the count, so the limit in OnError applies to errors with no
        // progress between them.
        if (n > 0) m_ErrorsCount = 0;
    }
    // A block's end can be lowered while its transfer runs, when the file is divided or the block
    // is split. The server would send on past it, so the connection is ended from this side, which
    // OnBlockStateChange accepts as a normal end.
    if (block.m_State == Block::ReachedEnd) {
        FD_LOG(LL_INFO, "OnReceive").Write("Block") FD_WHERE << blockN << "reached end position. Terminating connection";
        return false;
    }
    if (SystemTimeTicks() - m_LastFlushTime >= m_FlushInterval) FlushDataAndCalcSpeed();
    return true;
}

void FileDownloader::OnBlockStateChange(std::uint32_t blockN, const std::shared_ptr<netlib::IHttpOperation>& operation) {
    if (!operation->IsFinished()) return;
    Block& block = GetBlock(blockN);
    // Comes before the test below: a refused answer ends the transfer from this side, which may
    // show as an abort, and an abort passes as a normal end there.
    if (block.m_BadAnswer) {
        OnError(blockN, netlib::kTransferHttpError);
        return;
    }
    // An abort is not an error, because our own callbacks end transfers by returning false, for
    // instance at the end of a block.
    if (!operation->IsSucceeded() && operation->GetError() != netlib::kAbortedHttpError) {
        OnError(blockN, operation->GetError());
        return;
    }
    FD_LOG(LL_INFO, "OnBlockStateChange").Write("OnBlockStateChange") FD_WHERE
            << "blockN = " << blockN << "block->m_BeginPos = " << block.m_BeginPos
            << "block->m_CurPos = " << block.m_CurPos << "block->m_EndPos = " << block.m_EndPos;
    int state = m_State;
    if (state == Completed || state == Stopped) return;
    // While the confirmation is pending only the main block's end matters; late ends of other
    // blocks must not complete the download early.
    if (state == Confirming && blockN != kMainBlockN) return;
    if (state == RestartRequired) {
        StartDownloadFromBeginning();
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_State == Stopped) return;
    // The argument true asks for whatever is still buffered, since no further chunk will come to
    // fill the buffer.
    if (m_File && block.NeedsWrite(true)) {
        std::int64_t n = 0;
        if (!WriteBlockBuffer(blockN, block, n)) return;
        m_Written += n;
    }
    if (m_State == SingleStream) {
        KOSU_CHECK_CMP(blockN, ==, kMainBlockN, "filedownloader::FileDownloader::OnBlockStateChange",
                       "Incorrect blockN in unsupported range mode");
        // The end of a lone stream is taken as the end of the file. The length follows from the
        // bytes written, so CheckCompletion finds the two equal, for an empty file too.
        m_Length = m_Written;
    }
    if (m_State == WaitingForHeaders) {
        // The main request ended before any answer was taken: ask again.
        OnError(blockN, netlib::kTransferHttpError);
        return;
    }
    FlushDataAndCalcSpeed();
    // CheckCompletion also returns false when it has just sent the confirmation. The state is then
    // Confirming, and the test for MultiBlock keeps the freed block from being put to work.
    if (!CheckCompletion() && m_State == MultiBlock) ContinueUsingFreedBlock(blockN);
}

bool FileDownloader::FlushDataAndCalcSpeed() {
    // The file is flushed before the state is saved, so that the saved positions don't run ahead
    // of data still held in the file object.
    if (m_File) m_File->Flush();
    m_LastFlushTime = SystemTimeTicks();
    if (m_State == MultiBlock && !m_ContinueManager.SaveState())
        FD_LOG(LL_WARNING, "FlushDataAndCalcSpeed").Write("Can't save continue data") FD_WHERE;
    CalcSpeed();
    m_DownloadingFile->SetProgress({m_Written, m_Length, m_Speed});
    if (Logger::Enabled(LL_INFO)) DebugStatus();
    return true;
}

void FileDownloader::CalcSpeed() {
    float speed = 0.0f;
    // The blocks run side by side, so their speeds add up to that of the whole download.
    for (auto& [n, block] : m_Blocks) speed += block.GetSpeed();
    m_Speed = speed;
}

// May pass twice for a file fetched in several blocks. The first pass closes the file, sends the
// confirmation and returns false; when that request ends, OnBlockStateChange calls again in the
// Confirming state, which skips the branch and completes.
bool FileDownloader::CheckCompletion() {
    if (m_State == Completed) return true;
    bool complete = m_Length == m_Written;
    if (m_Written > m_Length)
        FD_LOG(LL_CHECK, "CheckCompletion").Write("Written more than actual length")
                .Comparison("m_Written", "<=", "m_Length", m_Written, m_Length);
    if (!complete) return false;
    FD_LOG(LL_INFO, "CheckCompletion").Write("Closing file...") FD_WHERE;
    // Closed before Completed is reported, so the state callback doesn't find the temporary file
    // still held open here.
    m_File.reset();
    FD_LOG(LL_INFO, "CheckCompletion").Write("File closed") FD_WHERE;
    if (m_Blocks.size() > 1 && m_ConfirmCompletion && m_State == MultiBlock) {
        FD_LOG(LL_INFO, "CheckCompletion").Write("Download almost completed. Sending HEAD OK request") FD_WHERE;
        // Set before StartBlock so that CheckBlockAnswer lets the answer through unchecked.
        m_State = Confirming;
        StartBlock(kMainBlockN, 0, 0);
        return false;
    }
    FD_LOG(LL_INFO, "CheckCompletion").Write("Download completed") FD_WHERE;
    // The state files go before Completed is reported, so a finished download leaves nothing to
    // resume.
    m_ContinueManager.RemoveStateFiles();
    m_State = Completed;
    m_DownloadingFile->SetState(IDownloadingFile::Completed);
    return true;
}

// Needs m_Mutex held. SetError runs the state callback synchronously, so the state is Stopped and
// the file closed before it is called. The temporary file and the saved state stay on disk.
void FileDownloader::Fail(int error) {
    m_State = Stopped;
    m_File.reset();
    m_DownloadingFile->SetError(error);
}

// Works in three steps: forbid new blocks, cancel the running operations with no lock held, then
// settle the state under m_Mutex. Transfer callbacks take m_Mutex themselves, so holding it while
// cancelling could block against them.
void FileDownloader::Cancel(bool removeFiles) {
    KOSU_LOG(LL_INFO, "filedownloader::FileDownloader::Cancel").Write("Cancelling download");
    std::vector<std::shared_ptr<netlib::IHttpOperation>> operations;
    {
        std::lock_guard<std::mutex> lock(m_BlocksMutex);
        // A cancelled transfer can still reach OnBlockStateChange, which may try to reuse the
        // freed block. The flag makes StartBlock refuse that while m_State is not yet Stopped.
        m_StopRequested = true;
        for (auto& [n, block] : m_Blocks)
            if (auto op = block.GetOperation()) operations.push_back(op);
    }
    for (auto& op : operations) op->Cancel();
    KOSU_LOG(LL_INFO, "filedownloader::FileDownloader::Cancel").Write("Blocks stopped");
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // The download may have completed or failed while its operations were being cancelled. That
    // result stands, and the files are left alone.
    if (m_State == Completed || m_State == Stopped) return;
    // Closed before the deletion below, since some platforms won't delete an open file.
    m_File.reset();
    if (removeFiles && m_DownloadingFile) {
        auto fileManager = GetFileManager();
        Path path = m_DownloadingFile->GetTempFilePath();
        if (fileManager->IsExists(path)) fileManager->DeleteFile(path);
        m_ContinueManager.RemoveStateFiles();
    }
    m_State = Stopped;
    if (m_DownloadingFile) m_DownloadingFile->SetState(IDownloadingFile::Cancelled);
}

// Throws away all data and starts over. The caller must have taken the file out of its finished
// state first, as DownloadingFile::Restart does; otherwise SetState would ignore the new states.
void FileDownloader::Restart() {
    std::vector<std::shared_ptr<netlib::IHttpOperation>> operations;
    {
        std::lock_guard<std::mutex> lock(m_BlocksMutex);
        for (auto& [n, block] : m_Blocks)
            if (auto op = block.GetOperation()) operations.push_back(op);
    }
    for (auto& op : operations) op->Cancel();
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    {
        std::lock_guard<std::mutex> blocksLock(m_BlocksMutex);
        // Left over from an earlier Cancel, this flag would make StartBlock return without
        // starting anything.
        m_StopRequested = false;
    }
    m_File.reset();
    auto fileManager = GetFileManager();
    Path path = m_DownloadingFile->GetTempFilePath();
    if (fileManager->IsExists(path)) fileManager->DeleteFile(path);
    m_ContinueManager.RemoveStateFiles();
    StartDownloadFromBeginning();
}

// Judges the main block's first answer, where a wrong code ends the download without a retry.
// Later blocks go through CheckBlockAnswer instead, and their bad answers are retried.
bool FileDownloader::CheckHttpCode(int httpCode) {
    if (httpCode == 200 || httpCode == 206) return true;
    if (httpCode == 404) {
        FD_LOG(LL_NOTICE, "CheckHttpCode").Write("File not found on server") FD_WHERE;
        Fail(NotFound);
        return false;
    }
    FD_LOG(LL_WARNING, "CheckHttpCode").Write("Server error") FD_WHERE << "httpCode = " << httpCode;
    Fail(ServerError);
    return false;
}

void FileDownloader::OnError(std::uint32_t blockN, const int& error) {
    Block& block = GetBlock(blockN);
    FD_LOG(LL_INFO, "OnError").Write("OnBlockError") FD_WHERE
            << "blockN = " << blockN << "httpError = " << error << "block->m_BeginPos = " << block.m_BeginPos
            << "block->m_CurPos = " << block.m_CurPos << "block->m_EndPos = " << block.m_EndPos;
    if (m_State == Stopped) return;
    if (error == netlib::kTimeoutHttpError)
        FD_LOG(LL_INFO, "OnError").Write("Block timeout. Restarting") FD_WHERE << "blockN = " << blockN;
    else
        FD_LOG(LL_NOTICE, "OnError").Write("Block error. Restarting") FD_WHERE << "blockN = " << blockN
                                                                                << "httpError = " << error;
    // A block with no position and no end has nothing to continue, so the main block is asked for
    // again without a range. Otherwise the block goes on from where it stopped: at 700 with an end
    // of 1000 it asks for 700 to 1000. An end of 0 means open and is passed as -1, except while
    // Confirming, where 0 makes StartBlock repeat the HEAD request.
    if (m_State != Confirming && block.m_CurPos == 0 && block.m_EndPos == 0)
        StartBlock(kMainBlockN, -1, -1);
    else
        StartBlock(blockN, block.m_CurPos, block.m_EndPos == 0 ? (m_State == Confirming ? 0 : -1) : block.m_EndPos);
    // The retry above has already been started when the limit is reached. Fail sets Stopped, and
    // the callbacks of that transfer then refuse its data.
    if (++m_ErrorsCount >= kMaxErrorsCount) {
        FD_LOG(LL_NOTICE, "OnError").Write("FileDownloader reached max errors count. Stopping download") FD_WHERE
                << "blockN = " << blockN;
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        Fail(TooManyErrors);
    }
}

// The existing temporary file counts as available because its space is used again: with 300 bytes
// free, 500 in the file and a length of 700, 800 are available and the check passes. An unknown
// length is 0 and passes as well.
bool FileDownloader::IsEnoughDiskFreeSpace() {
    auto fileManager = GetFileManager();
    Path path = m_DownloadingFile->GetTempFilePath();
    std::int64_t existing = 0;
    if (fileManager->IsExists(path)) existing = static_cast<std::int64_t>(fileManager->GetFileSize(path));
    std::int64_t available = static_cast<std::int64_t>(fileManager->GetDiskFreeSpace(path.GetParent())) + existing;
    if (available < m_Length) {
        FD_LOG(LL_ERROR, "IsEnoughDiskFreeSpace").Write("Not enough disk free space") FD_WHERE
                << "diskFreeSpace = " << available << "m_Length = " << m_Length;
        return false;
    }
    return true;
}

void FileDownloader::DebugStatus() {
    KOSU_LOG(LL_INFO, "filedownloader::FileDownloader::DebugStatus").Write("=== Downloading state for")
            << m_Request.url << "===";
    for (auto& [n, block] : m_Blocks) {
        // The share is taken of the block's own range: a begin of 1000, a position of 1500 and an
        // end of 3000 give 25 percent.
        float completed = static_cast<float>(block.m_CurPos - block.m_BeginPos) /
                          static_cast<float>(block.m_EndPos - block.m_BeginPos) * 100.0f;
        KOSU_LOG(LL_INFO, "filedownloader::FileDownloader::DebugStatus").Write("Block")
                << n << "(" << "block.m_BeginPos = " << block.m_BeginPos << ")"
                << "(" << "block.m_CurPos = " << block.m_CurPos << ")"
                << "(" << "block.m_EndPos = " << block.m_EndPos << ")"
                << "completed:" << completed << "%";
    }
    KOSU_LOG(LL_INFO, "filedownloader::FileDownloader::DebugStatus")
            << "(" << "m_Written = " << m_Written << ")" << "(" << "m_Length = " << m_Length << ")"
            << "speed:" << m_Speed / 1024.0f << "KB/sec"
            << "completed:" << static_cast<float>(m_Written) / static_cast<float>(m_Length) * 100.0f << "%"
            << "timeleft:" << static_cast<float>(m_Length - m_Written) / m_Speed << "secs";
}

// Rounding down keeps the blocks of a divided file at kMinBlockSize or more. A length of two and a
// half times that size gives 2 blocks if m_MaxBlocksCount allows it, and a smaller file than one
// block still gives 1.
std::uint32_t FileDownloader::GetBlocksCount() const {
    std::int64_t n = m_Length / kMinBlockSize;
    std::int64_t count = std::min<std::int64_t>(n, m_MaxBlocksCount);
    return static_cast<std::uint32_t>(std::max<std::int64_t>(count, 1));
}

// Splits a length into ranges whose end is one past their last byte, so each begins where the one
// before ends. The last takes the remainder: 10 in 3 parts gives 0-3, 3-6 and 6-10. A count of 0
// is treated as 1.
FileDownloader::Division FileDownloader::DivideBlocks(std::int64_t length, std::uint32_t count) {
    Division division;
    if (count == 0) count = 1;
    std::int64_t share = static_cast<std::int64_t>(static_cast<std::uint64_t>(length) / count);
    std::int64_t begin = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int64_t end = i + 1 == count ? length : begin + share;
        division[i] = {begin, end};
        KOSU_LOG(LL_INFO, "filedownloader::FileDownloader::DivideBlocks").Write("Block")
                << i << "begin-end:" << begin << "-" << end;
        begin = end;
    }
    return division;
}

// The main transfer is already running and was started without knowing the division. Lowering its
// end is enough: OnReceive ends it there, and the other blocks fetch the rest.
void FileDownloader::StartAdditionalBlocks() {
    std::uint32_t count = GetBlocksCount();
    Block& main = GetBlock(kMainBlockN);
    if (count < 2) {
        FD_LOG(LL_INFO, "StartAdditionalBlocks").Write("Skipping start of additional blocks") FD_WHERE
                << "blocksCount = " << count;
        main.m_EndPos = m_Length;
        return;
    }
    FD_LOG(LL_INFO, "StartAdditionalBlocks").Write("Starting additional blocks") FD_WHERE << "blocksCount = " << count;
    Division division = DivideBlocks(m_Length, count);
    main.m_EndPos = division[0].end;
    for (std::uint32_t i = 1; i < count; ++i) StartBlock(i, division[i].begin, division[i].end);
}

// Gives a finished block new work by halving the range of the block with the most left to fetch,
// among those that CanContinueBlock finds worth splitting. Called with m_Mutex held, after the
// freed block's buffer has been written.
void FileDownloader::ContinueUsingFreedBlock(std::uint32_t freedBlockN) {
    const Block* chosen = nullptr;
    std::uint32_t chosenN = 0;
    std::int64_t largest = 0;
    for (auto& [n, block] : m_Blocks) {
        if (n == freedBlockN || !CanContinueBlock(block)) continue;
        std::int64_t remaining = block.m_EndPos - block.m_CurPos;
        if (!chosen || remaining > largest) {
            chosen = &block;
            chosenN = n;
            largest = remaining;
        }
    }
    if (!chosen || largest <= 0) return;
    FD_LOG(LL_INFO, "ContinueUsingFreedBlock").Write("Continuing block") FD_WHERE
            << freedBlockN << "Splitting block" << chosenN;
    std::int64_t r = largest;
    std::int64_t cur = chosen->m_CurPos;
    Division halves = DivideBlocks(r, 2);
    // The chosen block's end is lowered before the freed block starts, so their ranges don't
    // overlap. With a position of 100000 and an end of 200000, the chosen block now ends at 150000
    // and the freed one fetches 150000 to 200000. The running transfer isn't interrupted.
    GetBlock(chosenN).m_EndPos = cur + halves[0].end;
    StartBlock(freedBlockN, cur + halves[1].begin, cur + halves[1].end);
}

// Compares the time the block needs to finish alone with the time a second connection needs for
// half of the rest, including the average ping as its start-up cost. Splitting pays when the
// second is shorter.
bool FileDownloader::CanContinueBlock(const Block& block) const {
    std::int64_t remaining = block.m_EndPos - block.m_CurPos;
    // Below 32768 remaining bytes a split is not considered at all.
    if (remaining < 0x8000) return false;
    float speedSum = 0.0f;
    std::int64_t speedCount = 0;
    std::int64_t pingSum = 0;
    std::int64_t pingCount = 0;
    for (auto& [n, b] : m_Blocks) {
        float s = b.GetSpeed();
        // Blocks without a measurement yet are left out, as their zeros would pull the averages
        // down.
        if (s != 0.0f) {
            speedSum += s;
            ++speedCount;
        }
        std::int64_t p = b.GetPing();
        if (p != 0) {
            pingSum += p;
            ++pingCount;
        }
    }
    // Nothing has been measured, so there is no basis for a prediction.
    if (speedCount == 0 || pingCount == 0) return false;
    float averageSpeed = speedSum / static_cast<float>(speedCount);
    std::int64_t averagePing = pingSum / pingCount;
    float speed = block.GetSpeed();
    if (speed == 0.0f) speed = averageSpeed;
    auto ownSpeed = static_cast<std::int64_t>(speed);
    auto otherSpeed = static_cast<std::int64_t>(averageSpeed);
    // Below one byte a second no prediction can be made: splitting is not taken to pay.
    if (ownSpeed <= 0 || otherSpeed <= 0) return false;
    // Times are in units of 100 ns: bytes times 1000 over bytes per second gives milliseconds, and
    // 10000 units make one. With 1000000 bytes left, both speeds at 100000 and a ping of 500000
    // (50 ms), the block alone needs 100000000 and the second connection 50500000, so it is split.
    std::int64_t remainingTime = remaining * 1000 / ownSpeed * 10000;
    std::int64_t secondTime = (remaining / 2) * 1000 / otherSpeed * 10000 + averagePing;
    bool result = secondTime < remainingTime;
    KOSU_LOG(LL_INFO, "filedownloader::FileDownloader::CanContinueBlock").Write("Can continue block?")
            << (result ? 1 : 0) << "remaining length:" << remaining << "speed:" << speed
            << "remaining download time:" << remainingTime / 10000 << "2nd download time:" << secondTime / 10000
            << "average speed:" << averageSpeed << "average ping:" << averagePing / 10000;
    return result;
}

}  // namespace filedownloader
