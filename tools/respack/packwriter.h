// Writes ".pack" game packs and their ".cfg" files in the layout the game pack reader
// checks (engine/res/packformat.h, docs/formats.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mwk::respack {

struct PackFile {
    std::string path;   // relative, UTF-8; "\" is taken as "/", letters "A" to "Z" are stored in lower case
    std::string bytes;
};

// Offsets and sizes in a pack are 32-bit: no pack is larger than this.
constexpr std::uint64_t kMaxPackBytes = 0xFFFFFFFFu;

// The byte size of a pack of files of these sizes, as WritePack lays it out (computed in
// 64 bits, so a caller can refuse an oversized pack before reading the files).
std::uint64_t PackImageSize(const std::vector<std::uint64_t>& fileSizes);

// The pack image; empty and `error` for an absolute path, a ".." step, a path of 112 or
// more UTF-16 units, two files with the same stored path, or a pack over kMaxPackBytes.
std::vector<unsigned char> WritePack(const std::vector<PackFile>& files, std::string& error);

// A configuration file: one 232-byte record per path the pack must not serve (stored as
// given, with "\" as "/").
std::vector<unsigned char> WritePackConfig(const std::vector<std::string>& disabledPaths, std::string& error);

}  // namespace mwk::respack
