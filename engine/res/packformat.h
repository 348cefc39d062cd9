// The ".pack" layout: a header and a sorted table of 240-byte entries, each naming one file
// inside the pack. Shared by the game pack reader and the pack writer (tools/respack).
#pragma once

#include "engine/res/binlayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mwk::res::pack {

constexpr std::uint32_t kMagic = 0x0250574Du;  // "MWP" and 2, read as a little-endian number
constexpr std::size_t kOffCount = 4;
constexpr std::size_t kOffPackSize = 8;
constexpr std::size_t kOffCharSize = 12;
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kEntryBytes = 240;
constexpr std::size_t kPathBytes = 232;
constexpr std::uint16_t kPathCapacity = 112;
constexpr std::uint32_t kCharSize = 2;

struct Entry {
    std::u16string path;  // lower-case, "/"-separated
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
};

// The header fields; absent bytes read as 0.
struct Header {
    std::uint32_t magic = 0, count = 0, packSize = 0, charSize = 0;
};
Header ReadHeader(const bin::CReader& file);

// The entry table, checked: it lies inside the file, every path is a sound wide fixed
// string, every file lies inside the pack, and the paths are in strictly ascending
// order. False and `why` otherwise.
bool ReadEntries(const bin::CReader& file, std::uint32_t count, std::vector<Entry>& out, std::string& why);

// Code-unit order of two paths (shorter first at a common prefix).
int Compare(std::u16string_view a, std::u16string_view b);

// "A" to "Z" in lower case, as the entries store them.
std::u16string Lower(std::u16string_view path);

// The wildcard match of pack listings: "*" runs to the first character that equals the
// one after it, "?" takes one character, with no backtracking. "\" counts as "/".
bool Match(std::u16string_view pattern, std::u16string_view path);

}  // namespace mwk::res::pack
