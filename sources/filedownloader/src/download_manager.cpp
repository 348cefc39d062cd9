/*
 * Reads the downloading flag while holding the object's mutex.
 */
#include "filedownloader/download_manager.h"

namespace filedownloader {

bool DownloadManager::IsDownloading() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Downloading;
}

}  // namespace filedownloader
