// Readers of the answer headers the downloader relies on: numbers, "Content-Range" and
// "Location". They take any text a server sends and never fail: unreadable parts give the
// documented fallback. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>

namespace filedownloader {

// Leading decimal digits of a header value, as stream extraction reads them (a sign allowed);
// 0 when there are none or they overflow.
std::int64_t HeaderNumber(const std::string& text);

// The first byte position of a "Content-Range" value ("bytes B-E/N"); -1 when unreadable.
std::int64_t ContentRangeBegin(const std::string& value);

// The total of a "Content-Range" value ("bytes B-E/N" or "bytes */N"); -1 when unknown.
std::int64_t ContentRangeTotal(const std::string& value);

// A "Location" value as an absolute address: a relative one is taken against the request URL.
std::string ResolveLocation(const std::string& url, const std::string& location);

}  // namespace filedownloader
