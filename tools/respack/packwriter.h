// Writes ".pack" game packs and their ".cfg" files in the layout the game pack reader
// checks (engine/res/packformat.h, docs/formats.md).
#pragma once

#include <string>
#include <vector>

namespace mwk::respack {

struct PackFile {
    std::string path;   // relative, UTF-8; "\" is taken as "/", letters "A" to "Z" are stored in lower case
    std::string bytes;
};

// The pack image; empty and `error` for an absolute path, a ".." step, a path of 112 or
// more UTF-16 units, or two files with the same stored path.
std::vector<unsigned char> WritePack(const std::vector<PackFile>& files, std::string& error);

// A configuration file: one 232-byte record per path the pack must not serve (stored as
// given, with "\" as "/").
std::vector<unsigned char> WritePackConfig(const std::vector<std::string>& disabledPaths, std::string& error);

}  // namespace mwk::respack
