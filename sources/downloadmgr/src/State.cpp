#include "downloadmgr/State.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "downloadmgr/Services.h"
#include "kosu/diag/logger.h"

namespace downloadmgr {

using namespace kosu::diag;
using kosu::filesystem::Path;

namespace {

// Hands each block of the saved document to the open file and keeps count, so that a failed
// or short write is noticed before the last good state is replaced.
class StateWriter : public pugi::xml_writer {
public:
    explicit StateWriter(std::shared_ptr<kosu::filesystem::File> file) : m_File(std::move(file)) {}

    void write(const void* data, size_t size) override {
        std::int64_t written = m_File->Write(data, size);
        if (written != static_cast<std::int64_t>(size)) m_Failed = true;
        if (written > 0) m_Written += static_cast<std::uint64_t>(written);
    }

    bool Failed() const { return m_Failed; }
    std::uint64_t Written() const { return m_Written; }

private:
    std::shared_ptr<kosu::filesystem::File> m_File;
    std::uint64_t m_Written = 0;
    bool m_Failed = false;
};

pugi::xml_parse_result Parse(pugi::xml_document& document, const std::vector<unsigned char>& bytes) {
    return document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
}

}  // namespace

void State::SetPath(const Path& path) {
    m_Path = path;
    m_TmpPath = path.Concat(".tmp");
}

void State::Load(pugi::xml_document& document) const {
    if (m_Path.IsEmpty()) return;
    auto files = GetFileManager();
    if (!files->IsExists(m_Path) && !files->IsExists(m_TmpPath)) {
        KOSU_LOG(LL_INFO, "downloadmgr::State::Load").Write("DownloadMgr config and temp config files not found");
        return;
    }
    std::vector<unsigned char> bytes = files->ReadFile(m_Path);
    if (!bytes.empty() && Parse(document, bytes)) {
        KOSU_LOG(LL_INFO, "downloadmgr::State::Load").Write("config.xml parsed successfuly");
        return;
    }
    KOSU_LOG(LL_ERROR, "downloadmgr::State::Load")
        .Write("Can't parse config.xml for download manager. Trying to parse config.xml.tmp");
    pugi::xml_parse_result result = Parse(document, files->ReadFile(m_TmpPath));
    // A parser stopped by an error leaves what it read so far; none of it is used.
    if (!result) document.reset();
    int level = result ? LL_INFO : LL_ERROR;
    KOSU_LOG(level, "downloadmgr::State::Load").Write("config.xml.tmp parse result") << result.description();
}

bool State::Save(const pugi::xml_document& document) const {
    if (m_Path.IsEmpty()) return false;
    auto files = GetFileManager();
    std::shared_ptr<kosu::filesystem::File> file = files->Open(m_TmpPath, kosu::filesystem::WRITE | kosu::filesystem::CREATE);
    if (!file) {
        KOSU_LOG(LL_ERROR, "downloadmgr::State::Save").Write("Can't open") << m_TmpPath.GetUtf8();
        return false;
    }
    StateWriter writer(file);
    document.save(writer, "\t", pugi::format_indent, pugi::encoding_auto);
    file->Close();
    file.reset();
    // The close flushes; what reached the disk must be all that was written.
    if (writer.Failed() || files->GetFileSize(m_TmpPath) != writer.Written()) {
        KOSU_LOG(LL_ERROR, "downloadmgr::State::Save").Write("Can't write") << m_TmpPath.GetUtf8();
        return false;
    }
    if (files->IsExists(m_Path)) files->DeleteFile(m_Path);
    return files->CopyFile(m_TmpPath, m_Path);
}

}  // namespace downloadmgr
