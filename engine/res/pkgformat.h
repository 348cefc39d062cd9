// The ".pkg" layout: header, profile tables, alias table, descriptor area and data area.
// Shared by the package reader and the package writer (tools/respack); docs/formats.md
// describes it.
#pragma once

#include "engine/res/binlayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mwk::res::pkg {

constexpr unsigned char kMagic[4] = {'M', 'W', 'G', 1};
constexpr std::size_t kOffDescArea = 4;
constexpr std::size_t kOffDataArea = 8;
constexpr std::size_t kOffName = 12;
constexpr std::size_t kOffCount = 108;
constexpr std::size_t kOffProfiles = 110;
constexpr std::size_t kOffFlags = 111;
constexpr std::size_t kHeaderSize = 112;
constexpr std::size_t kNameBytes = 96;
constexpr std::size_t kRecordBytes = 12;
constexpr std::size_t kAliasBytes = 2 * kNameBytes;
constexpr std::uint8_t kFlagAliases = 1;  // exactly 1: any other value means no alias table
constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;

constexpr std::size_t TableBytes(std::size_t assets) { return (assets + 8) * kRecordBytes; }

// One asset record of a profile table.
struct Record {
    std::uint32_t desc = 0;
    std::uint32_t block[2] = {kNoBlock, kNoBlock};
};

// A checked image: every table, alias, descriptor and data block lies inside it.
struct Layout {
    std::uint32_t descArea = 0;
    std::uint32_t dataArea = 0;
    std::string name;
    std::uint16_t count = 0;
    std::uint8_t profiles = 0;
    std::uint8_t flags = 0;
    std::vector<std::string> tableNames;
    std::vector<std::pair<std::string, std::string>> aliases;  // (alias, target)
};

enum class Check { Ok, NoData, WrongMagic, Damaged, Empty, NoProfiles };

// Reads the header and, unless it is empty or without profiles, checks the whole image.
// `why` names the first fault of a damaged image.
Check ReadLayout(const bin::CReader& image, Layout& out, std::string& why);

// The record `index` of table `table` (both checked by ReadLayout).
Record ReadRecord(const bin::CReader& image, const Layout& layout, std::size_t table, std::size_t index);

// The table used for a profile: the first of that name; else, with the alias table, the
// target of the first matching alias (table 0 when no table has the target); else 0.
std::size_t SelectTable(const Layout& layout, std::string_view profile);

}  // namespace mwk::res::pkg
