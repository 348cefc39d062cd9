/*
 * Records how far a download has got next to its temporary file and resumes from that record.
 * SaveState writes the unfinished blocks and the byte counts as JSON; LoadStateAndContinue checks
 * them against the request and the file, then starts the first block alone.
 * StartAdditionalBlocksFromState starts the remaining blocks and relies on the counts loaded
 * before it. The code works directly on the downloader's fields and takes no lock of its own.
 */
#include "filedownloader/ContinueManager.h"

#include "filedownloader/FileDownloader.h"
#include "filedownloader/Services.h"
#include "kosu/diag/logger.h"

namespace filedownloader {

using namespace kosu::diag;
using kosu::filesystem::Path;
using netlib::converters::JsonArray;
using netlib::converters::JsonObject;

#define CM_LOG(level, op) KOSU_LOG(level, "filedownloader::ContinueManager::" op)
// Begins with a stream operator, so it goes straight after a Write call. It may use TempPath()
// before that macro's definition below, because macros are expanded only where they are used.
#define CM_WHERE << "url: " << m_FileDownloader.m_Request.url << "path:" << TempPath().GetUtf8()

namespace {
// A saved number too large for a signed 64-bit value becomes -1, which IsStateConsistent rejects
// as negative.
std::int64_t AsInt64(unsigned long long value) {
    return value > static_cast<unsigned long long>(INT64_MAX) ? -1 : static_cast<std::int64_t>(value);
}
}  // namespace

#define TempPath() m_FileDownloader.m_DownloadingFile->GetTempFilePath()

Path ContinueManager::GetStatePath() const { return TempPath().Concat(".fdstate"); }
Path ContinueManager::GetTempStatePath() const { return TempPath().Concat(".fdstate_tmp"); }

// A saved length of 0 means there is nothing to compare, so this and IsStateLengthDifferent are
// then both false; one is not the negation of the other.
bool ContinueManager::IsStateLengthEqual() const {
    return m_LengthFromState != 0 && m_LengthFromState == m_FileDownloader.m_Length;
}

bool ContinueManager::IsStateLengthDifferent() const {
    return m_LengthFromState != 0 && m_LengthFromState != m_FileDownloader.m_Length;
}

JsonObject ContinueManager::GetStateFromFile() {
    CM_LOG(LL_INFO, "GetStateFromFile").Write("Trying load fdstate to continue") CM_WHERE;
    auto fileManager = GetFileManager();
    Path path = GetStatePath();
    // The temporary copy is tried only when the main state file is absent or empty. A main file
    // that has content but does not parse gives an empty object, which LoadStateAndContinue tells
    // apart from having no state at all.
    if (!fileManager->IsExists(path) || fileManager->GetFileSize(path) == 0) {
        CM_LOG(LL_INFO, "GetStateFromFile").Write("fdstate file not found or empty") << "path = " << path.GetUtf8();
        path = GetTempStatePath();
        if (!fileManager->IsExists(path) || fileManager->GetFileSize(path) == 0) {
            CM_LOG(LL_INFO, "GetStateFromFile").Write("fdstate_tmp file not found or empty") << "path = " << path.GetUtf8();
            return JsonObject();
        }
    }
    std::vector<unsigned char> bytes = fileManager->ReadFile(path);
    JsonObject state(netlib::NetworkData(bytes.data(), static_cast<unsigned>(bytes.size())));
    // Anything but an object is no state.
    if (!state.IsParsed() || !state.GetJsonValue().isObject()) return JsonObject();
    return state;
}

// Checks that the saved figures add up. For length 1000 and written 600, blocks 300 to 500 and 800
// to 0 pass: the end 0 stands for the length, so 200 + 200 bytes remain, and 600 + 400 is 1000.
// Without a block array, only a fully written file passes.
bool ContinueManager::IsStateConsistent(const JsonObject& state) const {
    std::int64_t length = m_LengthFromState;
    std::int64_t written = m_WrittenFromState;
    if (length < 0 || written < 0 || written > length) return false;
    if (!state.GetJsonValue()["blocks"].isArray()) return written == length;
    JsonArray blocks = state.GetValue<JsonArray>("blocks");
    // The count raises the downloader's block limit: no more than a downloader may ever run.
    if (blocks.GetSize() > FileDownloader::kMaxStateBlocks) return false;
    std::int64_t remaining = 0;
    for (unsigned i = 0; i < blocks.GetSize(); ++i) {
        JsonObject block = blocks.Get<JsonObject>(i);
        std::int64_t cur = AsInt64(block.GetValue<unsigned long long>("cur_pos"));
        std::int64_t end = AsInt64(block.GetValue<unsigned long long>("end_pos"));
        if (end == 0) end = length;
        if (cur < 0 || end < 0 || cur > end || end > length) return false;
        remaining += end - cur;
    }
    // Every byte not yet written belongs to exactly one unfinished block.
    return written + remaining == length;
}

// Returns true when a block was started, or whatever CheckCompletion says when every byte is
// already written. The checks run from cheap to detailed, and the downloader's fields are not
// touched until they have passed.
bool ContinueManager::LoadStateAndContinue() {
    FileDownloader& d = m_FileDownloader;
    auto fileManager = GetFileManager();
    Path path = TempPath();
    JsonObject state = GetStateFromFile();
    if (state.IsEmpty()) {
        // A state that is there but can't be read says the file is unfinished: it is never
        // taken for a finished one.
        for (const Path& statePath : {GetStatePath(), GetTempStatePath()})
            if (fileManager->IsExists(statePath) && fileManager->GetFileSize(statePath) > 0) {
                CM_LOG(LL_WARNING, "LoadStateAndContinue").Write("Unreadable fdstate. Can't continue") CM_WHERE;
                return false;
            }
        // A file without its state may be a pre-allocated one of any content: only a state
        // that says every byte was written makes a file complete, so this one starts over.
        if (fileManager->IsExists(path) && fileManager->GetFileSize(path) > 0)
            CM_LOG(LL_WARNING, "LoadStateAndContinue").Write("File without fdstate. Starting over") CM_WHERE;
        return false;
    }
    int version = state.GetValue<int>("version");
    if (version != 1) {
        CM_LOG(LL_WARNING, "LoadStateAndContinue").Write("Unsupported fdstate version") << version CM_WHERE;
        return false;
    }
    std::string url = state.GetValue<std::string>("url");
    // The saved positions describe the content of one URL, so a state written for another must not
    // be applied to this request.
    if (url != d.m_Request.url) {
        CM_LOG(LL_WARNING, "LoadStateAndContinue").Write("Urls in fdstate and requested download are not the same:")
                << url CM_WHERE;
        return false;
    }
    m_LengthFromState = AsInt64(state.GetValue<unsigned long long>("length"));
    m_WrittenFromState = AsInt64(state.GetValue<unsigned long long>("written"));
    if (m_LengthFromState == 0) {
        CM_LOG(LL_CHECK, "LoadStateAndContinue").Write("Nothing to continue, length equals 0") CM_WHERE;
        return false;
    }
    if (!fileManager->IsExists(path)) {
        CM_LOG(LL_WARNING, "LoadStateAndContinue").Write("File not found. Can't continue") CM_WHERE;
        m_LengthFromState = m_WrittenFromState = 0;
        return false;
    }
    auto fileSize = static_cast<std::int64_t>(fileManager->GetFileSize(path));
    // The file must already have its full length, since blocks write at their own offsets. A file
    // of another size can't be the one the state describes, and the saved counts are cleared so
    // that later length comparisons ignore them.
    if (fileSize != m_LengthFromState) {
        CM_LOG(LL_WARNING, "LoadStateAndContinue").Write("File has incorrect size. Can't continue") CM_WHERE
                << "fileSize = " << fileSize;
        m_LengthFromState = m_WrittenFromState = 0;
        return false;
    }
    // Nothing is left to transfer, so no block is started: the downloader takes over both counts
    // and CheckCompletion gives the result.
    if (m_LengthFromState == m_WrittenFromState) {
        d.m_Length = m_LengthFromState;
        d.m_Written = m_WrittenFromState;
        return d.CheckCompletion();
    }
    JsonArray blocks = state.GetValue<JsonArray>("blocks");
    if (blocks.GetSize() == 0) {
        CM_LOG(LL_ERROR, "LoadStateAndContinue").Write("Fdstate doesn't have information about blocks. Can't continue")
        CM_WHERE;
        m_LengthFromState = m_WrittenFromState = 0;
        return false;
    }
    if (!IsStateConsistent(state)) {
        CM_LOG(LL_WARNING, "LoadStateAndContinue").Write("Fdstate values don't fit the file. Can't continue") CM_WHERE;
        m_LengthFromState = m_WrittenFromState = 0;
        return false;
    }
    CM_LOG(LL_INFO, "LoadStateAndContinue").Write("Continuing download") CM_WHERE
            << "m_LengthFromState = " << m_LengthFromState << "m_WrittenFromState = " << m_WrittenFromState;
    JsonObject first = blocks.Get<JsonObject>(0);
    d.m_State = FileDownloader::WaitingForHeaders;
    d.m_DownloadingFile->SetState(IDownloadingFile::Started);
    // Only the first saved block starts here, while the downloader waits for headers. A saved end
    // of 0 is passed on as -1, the value that Block::Prepare treats as an open end.
    std::int64_t end = AsInt64(first.GetValue<unsigned long long>("end_pos"));
    d.StartBlock(FileDownloader::kMainBlockN, AsInt64(first.GetValue<unsigned long long>("cur_pos")),
                 end == 0 ? -1 : end);
    return true;
}

// Reads the state file a second time, so the file must still hold the block list that
// LoadStateAndContinue checked. An empty state is not an error: the written count is taken over
// and no further block starts.
bool ContinueManager::StartAdditionalBlocksFromState() {
    FileDownloader& d = m_FileDownloader;
    d.m_Written = m_WrittenFromState;
    JsonObject state = GetStateFromFile();
    if (state.IsEmpty()) return true;
    JsonArray blocks = state.GetValue<JsonArray>("blocks");
    // Each saved block needs a transfer, so a configured limit lower than their number is raised:
    // with a limit of 2 and 4 saved blocks it becomes 4. IsStateConsistent has already capped the
    // number at kMaxStateBlocks.
    if (blocks.GetSize() > d.m_MaxBlocksCount) {
        CM_LOG(LL_INFO, "StartAdditionalBlocksFromState").Write("Using maxBlocksCount from fdstate") CM_WHERE
                << "m_FileDownloader.m_MaxBlocksCount = " << d.m_MaxBlocksCount << "blocks.Size() = " << blocks.GetSize();
        d.m_MaxBlocksCount = blocks.GetSize();
    }
    // Starts at 1 because LoadStateAndContinue has already started entry 0 as the main block.
    for (unsigned i = 1; i < blocks.GetSize(); ++i) {
        JsonObject block = blocks.Get<JsonObject>(i);
        std::int64_t end = AsInt64(block.GetValue<unsigned long long>("end_pos"));
        d.StartBlock(i, AsInt64(block.GetValue<unsigned long long>("cur_pos")), end == 0 ? -1 : end);
    }
    return true;
}

// Asks for a single byte to get the server's headers for a file that may be complete. For a file
// of 1000 bytes the counts become length 1000 and written 999, and the range 0 to 1, which is byte
// 0 alone, accounts for the missing one.
bool ContinueManager::ContinueToCheckIfCompleted() {
    FileDownloader& d = m_FileDownloader;
    m_LengthFromState = static_cast<std::int64_t>(GetFileManager()->GetFileSize(TempPath()));
    m_WrittenFromState = m_LengthFromState - 1;
    CM_LOG(LL_INFO, "ContinueToCheckIfCompleted").Write("Continuing to check if completed") CM_WHERE
            << "m_LengthFromState = " << m_LengthFromState << "m_WrittenFromState = " << m_WrittenFromState;
    d.m_State = FileDownloader::WaitingForHeaders;
    d.m_DownloadingFile->SetState(IDownloadingFile::Started);
    d.StartBlock(FileDownloader::kMainBlockN, 0, 1);
    return true;
}

bool ContinueManager::SaveState() {
    FileDownloader& d = m_FileDownloader;
    JsonArray blocks;
    for (auto& [n, block] : d.BlockList()) {
        // Finished blocks are left out, because the resume check expects the listed blocks to
        // cover exactly the bytes not yet written.
        if (block->IsCompleted()) continue;
        JsonObject entry;
        // m_CurPos moves only when a block writes its buffer to the file, so bytes still in memory
        // are not claimed as saved and are requested again after a resume.
        entry.SetValue("cur_pos", static_cast<unsigned long long>(block->m_CurPos));
        entry.SetValue("end_pos", static_cast<unsigned long long>(block->m_EndPos));
        blocks.Append(entry);
    }
    JsonObject state;
    state.SetValue("blocks", blocks);
    state.SetValue("length", static_cast<unsigned long long>(d.m_Length));
    state.SetValue("url", d.m_Request.url);
    state.SetValue("version", 1);
    state.SetValue("written", static_cast<unsigned long long>(d.m_Written));
    netlib::NetworkData text = state.ToNetworkData();

    auto fileManager = GetFileManager();
    // The text goes to the temporary copy first and replaces the main state file only once it is
    // written in full. A failed open or a short write therefore leaves the previous state file
    // untouched.
    Path tmpPath = GetTempStatePath();
    auto file = fileManager->Open(tmpPath, kosu::filesystem::WRITE | kosu::filesystem::CREATE);
    if (!file) {
        CM_LOG(LL_ERROR, "SaveState").Write("Can't open file for write fdstate_tmp") CM_WHERE
                << "fdstateTmpPath = " << tmpPath.GetUtf8();
        return false;
    }
    if (file->Write(text.GetData(), text.GetSize()) < static_cast<std::int64_t>(text.GetSize())) {
        CM_LOG(LL_ERROR, "SaveState").Write("Can't write fdstate_tmp") CM_WHERE;
        return false;
    }
    // Closed before copying, so that the copy sees the whole text.
    file->Close();
    file.reset();
    Path statePath = GetStatePath();
    if (!fileManager->CopyFile(tmpPath, statePath)) {
        CM_LOG(LL_ERROR, "SaveState").Write("Can't copy fdstate_tmp to fdstate") CM_WHERE
                << "fdstatePath = " << statePath.GetUtf8();
        return false;
    }
    // Deleted only after a successful copy; when the copy fails, the complete text stays in the
    // temporary file.
    fileManager->DeleteFile(tmpPath);
    return true;
}

void ContinueManager::RemoveStateFiles() {
    auto fileManager = GetFileManager();
    for (const Path& path : {GetStatePath(), GetTempStatePath()})
        if (fileManager->IsExists(path)) fileManager->DeleteFile(path);
    // With both counts at 0, the length comparisons no longer refer to the removed state.
    m_LengthFromState = 0;
    m_WrittenFromState = 0;
}

}  // namespace filedownloader
