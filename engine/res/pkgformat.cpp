/*
 * Validates a package image once, so that later reads can use its offsets directly. ReadLayout
 * works from the front: magic, header, profile tables, optional aliases, then each record with its
 * descriptor and data blocks. SelectTable maps a profile name to a table index, and ReadRecord
 * fetches a record from that table. Both depend on a Layout that ReadLayout has accepted.
 */
#include "engine/res/pkgformat.h"

#include "engine/res/assetdesc.h"

#include <cstring>

namespace mwk::res::pkg {

namespace {

// A block is a 32-bit length followed by that many bytes. The sum is formed in 64 bits, since
// 0xFFFFFF00 + 0x200 would wrap to 0x100 in 32.
bool checkBlock(const bin::CReader& image, const Layout& l, std::uint32_t offset, std::string& why) {
    std::uint64_t at = static_cast<std::uint64_t>(l.dataArea) + offset;
    std::uint32_t count = 0;
    if (at > image.Size() || !image.U32(static_cast<std::size_t>(at), count) ||
        !image.Has(static_cast<std::size_t>(at) + 4, count)) {
        why = "data block outside the image";
        return false;
    }
    return true;
}

}  // namespace

// Pass a fresh Layout: table names and aliases are appended, not replaced. For Empty and
// NoProfiles the header fields and name are filled in, but the tables are not looked at.
Check ReadLayout(const bin::CReader& image, Layout& l, std::string& why) {
    if (!image.Data()) return Check::NoData;
    if (!image.Has(0, 4) || std::memcmp(image.Data(), kMagic, 4) != 0) return Check::WrongMagic;
    if (!image.Has(0, kHeaderSize)) {
        why = "header cut short";
        return Check::Damaged;
    }
    image.U32(kOffDescArea, l.descArea);
    image.U32(kOffDataArea, l.dataArea);
    image.U16(kOffCount, l.count);
    image.U8(kOffProfiles, l.profiles);
    image.U8(kOffFlags, l.flags);
    if (!image.FixedString(kOffName, 88, l.name)) {
        why = "bad package name";
        return Check::Damaged;
    }
    if (l.count == 0) return Check::Empty;
    if (l.profiles == 0) return Check::NoProfiles;

    std::size_t table = TableBytes(l.count);
    // A table is a 96-byte name, the size of 8 records, plus 12 bytes for each asset. With 10
    // assets and 2 profiles, a table takes 216 bytes and `end` is 112 + 432 = 544.
    std::size_t end = kHeaderSize + l.profiles * table;
    if (!image.Has(0, end)) {
        why = "profile tables outside the image";
        return Check::Damaged;
    }
    for (std::size_t t = 0; t < l.profiles; ++t) {
        std::string name;
        if (!image.FixedString(kHeaderSize + t * table, 88, name)) {
            why = "bad profile name";
            return Check::Damaged;
        }
        l.tableNames.push_back(std::move(name));
    }
    if (l.flags == kFlagAliases) {
        std::uint32_t aliases = 0;
        // The read must come first: its success proves that `end` + 4 lies within the image, so
        // the subtraction cannot wrap.
        if (!image.U32(end, aliases) || aliases > (image.Size() - end - 4) / kAliasBytes) {
            why = "alias table outside the image";
            return Check::Damaged;
        }
        end += 4;
        for (std::uint32_t a = 0; a < aliases; ++a, end += kAliasBytes) {
            std::string alias, target;
            if (!image.FixedString(end, 88, alias) || !image.FixedString(end + kNameBytes, 88, target)) {
                why = "bad alias record";
                return Check::Damaged;
            }
            l.aliases.emplace_back(std::move(alias), std::move(target));
        }
    }
    if (l.descArea < end || l.dataArea < l.descArea || l.dataArea > image.Size()) {
        why = "descriptor or data area outside the image";
        return Check::Damaged;
    }
    bin::CReader descs = image.Sub(l.descArea, l.dataArea - l.descArea);
    for (std::size_t t = 0; t < l.profiles; ++t) {
        for (std::size_t i = 0; i < l.count; ++i) {
            Record r = ReadRecord(image, l, t, i);
            std::uint32_t size = 0;
            std::string id, type;
            // The reader is limited to the descriptor area, so a descriptor cannot run on into the
            // data. The min makes the length 0 when the offset lies beyond the area.
            if (!PeekDescImage(descs.Sub(r.desc, descs.Size() - std::min<std::size_t>(r.desc, descs.Size())), size, id,
                               type)) {
                why = "descriptor outside the descriptor area";
                return Check::Damaged;
            }
            if (r.block[0] != kNoBlock) {
                if (!checkBlock(image, l, r.block[0], why)) return Check::Damaged;
                if (r.block[1] != kNoBlock && !checkBlock(image, l, r.block[1], why)) return Check::Damaged;
            }
        }
    }
    return Check::Ok;
}

// With 10 assets, record 2 of table 1 starts at 112 + 216 + 96 + 24 = 448.
Record ReadRecord(const bin::CReader& image, const Layout& l, std::size_t table, std::size_t index) {
    std::size_t at = kHeaderSize + table * TableBytes(l.count) + kNameBytes + index * kRecordBytes;
    Record r;
    image.U32(at, r.desc);
    image.U32(at + 4, r.block[0]);
    image.U32(at + 8, r.block[1]);
    return r;
}

std::size_t SelectTable(const Layout& l, std::string_view profile) {
    // Tables are tried before aliases, so a real table wins over an alias of the same name.
    for (std::size_t t = 0; t < l.tableNames.size(); ++t) {
        if (l.tableNames[t] == profile) return t;
    }
    if (l.flags == kFlagAliases) {
        for (const auto& [alias, target] : l.aliases) {
            if (alias != profile) continue;
            for (std::size_t t = 0; t < l.tableNames.size(); ++t) {
                if (l.tableNames[t] == target) return t;
            }
            return 0;
        }
    }
    return 0;
}

}  // namespace mwk::res::pkg
