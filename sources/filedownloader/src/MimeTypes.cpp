/*
 * Finds the file extension for a MIME type in a table and cuts the path out of a URL.
 */
#include "filedownloader/MimeTypes.h"

#include <cstring>

namespace filedownloader {

const char* GetExtensionForMimeType(const char* mimeType) {
    if (!mimeType) return nullptr;
    // The table must end with a row whose mimeType is null; matching is exact, including case.
    for (const MimeExtension* row = kMimeExtensions; row->mimeType; ++row)
        if (std::strcmp(row->mimeType, mimeType) == 0) return row->extension;
    return nullptr;
}

std::string GetUrlPath(const std::string& url) {
    std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return std::string();
    std::size_t slash = url.find('/', scheme + 3);
    if (slash == std::string::npos || slash + 1 == url.size()) return std::string();
    std::size_t end = url.find_first_of("?#", slash + 1);
    return url.substr(slash + 1, end == std::string::npos ? std::string::npos : end - slash - 1);
}

}  // namespace filedownloader
