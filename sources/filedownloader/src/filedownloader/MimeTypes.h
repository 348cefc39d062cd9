// File name extensions for MIME types, and the path part of a URL.
#pragma once

#include <string>

namespace filedownloader {

struct MimeExtension {
    const char* mimeType;
    const char* extension;
};

// The table, ended by a row whose type is null.
extern const MimeExtension kMimeExtensions[];

// The extension (without the dot) of the first row whose type equals mimeType exactly.
const char* GetExtensionForMimeType(const char* mimeType);

// The text after the first "/" that follows "://", up to '?' or '#'; empty when there is none.
std::string GetUrlPath(const std::string& url);

}  // namespace filedownloader
