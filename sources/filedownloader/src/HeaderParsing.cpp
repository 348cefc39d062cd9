/*
 * Reads numbers out of HTTP header text and turns a redirect target into a full URL. The two
 * Content-Range readers cut out their digits and pass them to HeaderNumber. They answer -1 when
 * the number is absent, while HeaderNumber itself gives 0 for text it can't read or a value that
 * overflows.
 */
#include "filedownloader/HeaderParsing.h"

#include <sstream>

namespace filedownloader {

std::int64_t HeaderNumber(const std::string& text) {
    std::istringstream in(text);
    std::int64_t value = 0;
    if (!(in >> value)) return 0;
    return value;
}

std::int64_t ContentRangeBegin(const std::string& value) {
    std::size_t at = value.find_first_of("0123456789");
    if (at == std::string::npos) return -1;
    std::size_t dash = value.find('-', at);
    if (dash == std::string::npos) return -1;
    return HeaderNumber(value.substr(at, dash - at));
}

std::int64_t ContentRangeTotal(const std::string& value) {
    std::size_t slash = value.find('/');
    if (slash == std::string::npos) return -1;
    std::string rest = value.substr(slash + 1);
    if (rest.empty() || rest[0] < '0' || rest[0] > '9') return -1;
    return HeaderNumber(rest);
}

std::string ResolveLocation(const std::string& url, const std::string& location) {
    if (location.find("://") != std::string::npos) return location;
    std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return location;
    std::size_t hostEnd = url.find_first_of("/?#", scheme + 3);
    std::string origin = url.substr(0, hostEnd);
    if (location.rfind("//", 0) == 0) return url.substr(0, scheme + 1) + location;
    if (!location.empty() && location[0] == '/') return origin + location;
    std::string path = hostEnd == std::string::npos ? "/" : url.substr(hostEnd, url.find_first_of("?#", hostEnd) - hostEnd);
    // assign and += rather than = "/" and a chain of +: gcc 12 warns falsely (-Wrestrict).
    if (path.empty() || path[0] != '/') path.assign(1, '/');
    std::string resolved = origin;
    resolved += path.substr(0, path.rfind('/') + 1);
    resolved += location;
    return resolved;
}

}  // namespace filedownloader
