// Lays a parsed level (levelxml.h) out as the two compiled images: the level image
// ("QST" 2: the level record, its scene records and their object records) and the script
// image ("QSC" 2: one level script record with one scene script record per scene). The
// layout is fixed byte for byte (docs/formats.md); records go through CImageWriter, so a
// record too large for its staging buffer fails the compile with a log line.
#pragma once

#include "qe/levelxml.h"

#include <cstdint>
#include <vector>

namespace qe {

constexpr std::uint32_t kLevelImageMagic = 0x02545351;   // 'Q' 'S' 'T' 2
constexpr std::uint32_t kScriptImageMagic = 0x02435351;  // 'Q' 'S' 'C' 2
constexpr std::uint32_t kImageVersion = 2;

// The level image; its script_offset field holds the image's own length. false after a log
// line when a record does not fit.
bool CompileLevelImage(const CLevelDesc& level, std::vector<unsigned char>& out);
// The script image of the level.
bool CompileScriptImage(const CLevelDesc& level, std::vector<unsigned char>& out);

}  // namespace qe
