// Resume state of a segmented download: a JSON file beside the temporary file, written
// through a temporary copy, from which an interrupted download goes on.
#pragma once

#include <cstdint>

#include "kosu/filesystem/path.h"
#include "netlib/json.h"

namespace filedownloader {

class FileDownloader;

class ContinueManager {
public:
    explicit ContinueManager(FileDownloader& downloader) : m_FileDownloader(downloader) {}

    bool LoadStateAndContinue();
    bool StartAdditionalBlocksFromState();
    bool SaveState();
    netlib::converters::JsonObject GetStateFromFile();
    bool ContinueToCheckIfCompleted();
    void RemoveStateFiles();
    bool IsStateLengthEqual() const;
    bool IsStateLengthDifferent() const;

    kosu::filesystem::Path GetStatePath() const;
    kosu::filesystem::Path GetTempStatePath() const;

private:
    // A state whose numbers can't describe this download is refused.
    bool IsStateConsistent(const netlib::converters::JsonObject& state) const;

    FileDownloader& m_FileDownloader;
    std::int64_t m_LengthFromState = 0;
    std::int64_t m_WrittenFromState = 0;
};

}  // namespace filedownloader
