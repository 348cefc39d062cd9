/*
 * Turns package contents into one byte image: header, one table per profile, an optional alias
 * list, then a descriptor area and a data area. Counts and name lengths are checked before
 * anything is laid out. While the tables are written, descriptor images and data blocks collect in
 * two side buffers, and each record stores offsets counted from the start of those buffers. The
 * header's two area positions therefore start as zero and are patched once the front part has its
 * final length.
 */
#include "pkgwriter.h"

#include "engine/res/pkgformat.h"

#include <map>

namespace mwk::respack {

using namespace mwk::res;

std::vector<unsigned char> WritePkg(const PkgContents& c, std::string& error) {
    std::vector<unsigned char> out;
    if (c.tables.empty()) {
        error = "no profile table";
        return {};
    }
    // The first table sets the count that the others must match. The limits follow from the field
    // widths: the count is stored in 16 bits, the number of tables in 8.
    std::size_t count = c.tables.front().assets.size();
    if (count > 0xFFFF || c.tables.size() > 0xFF) {
        error = "too many assets or profiles";
        return {};
    }
    for (const PkgTable& t : c.tables) {
        if (t.assets.size() != count) {
            error = "profile tables of different lengths";
            return {};
        }
        if (t.profile.size() >= 88) {
            error = "profile name too long: " + t.profile;
            return {};
        }
    }
    if (c.name.size() >= 88) {
        error = "package name too long";
        return {};
    }
    for (const auto& [alias, target] : c.aliases) {
        if (alias.size() >= 88 || target.size() >= 88) {
            error = "alias name too long";
            return {};
        }
    }

    // Descriptor images and data blocks, each stored once.
    std::vector<unsigned char> descArea, dataArea;
    // Keyed by the image's bytes as text: gcc 12 warns falsely on comparing byte vectors.
    std::map<std::string, std::uint32_t> descAt;
    std::map<std::string, std::uint32_t> dataAt;
    // Equal images share one copy and so return the same offset. Padding comes before the offset
    // is taken: after a first image of 10 bytes, the next new one starts at 12.
    auto placeDesc = [&](const std::vector<unsigned char>& image) {
        auto [it, added] = descAt.emplace(std::string(image.begin(), image.end()), 0);
        if (added) {
            while (descArea.size() % 4) descArea.push_back(0);
            it->second = static_cast<std::uint32_t>(descArea.size());
            descArea.insert(descArea.end(), image.begin(), image.end());
        }
        return it->second;
    };
    // The offset returned points at a 32-bit length that precedes the bytes. A block of 5 bytes
    // takes 9, so the next new block starts at 12.
    auto placeData = [&](const std::string& bytes) {
        auto [it, added] = dataAt.emplace(bytes, 0);
        if (added) {
            while (dataArea.size() % 4) dataArea.push_back(0);
            it->second = static_cast<std::uint32_t>(dataArea.size());
            bin::CWriter w(dataArea);
            w.U32(static_cast<std::uint32_t>(bytes.size()));
            w.Bytes(bytes.data(), bytes.size());
        }
        return it->second;
    };

    bin::CWriter w(out);
    w.Bytes(pkg::kMagic, 4);
    w.U32(0);  // descriptor area, patched below
    w.U32(0);  // data area
    w.FixedString(c.name, 88);
    w.U16(static_cast<std::uint16_t>(count));
    w.U8(static_cast<std::uint8_t>(c.tables.size()));
    int flags = c.flags >= 0 ? c.flags : (c.aliases.empty() ? 0 : pkg::kFlagAliases);
    w.U8(static_cast<std::uint8_t>(flags));
    for (const PkgTable& t : c.tables) {
        w.FixedString(t.profile, 88);
        for (const PkgAsset& a : t.assets) {
            w.U32(placeDesc(a.descImage));
            std::uint32_t b1 = a.block1 ? placeData(*a.block1) : pkg::kNoBlock;
            std::uint32_t b2 = (a.block1 && a.block2) ? placeData(*a.block2) : pkg::kNoBlock;
            w.U32(b1);
            w.U32(b2);
        }
        w.Zeros(pkg::TableBytes(count) - pkg::kNameBytes - count * pkg::kRecordBytes);
    }
    // An explicit flags value other than the alias flag leaves the list out, even when there are
    // aliases.
    if (flags == pkg::kFlagAliases) {
        w.U32(static_cast<std::uint32_t>(c.aliases.size()));
        for (const auto& [alias, target] : c.aliases) {
            w.FixedString(alias, 88);
            w.FixedString(target, 88);
        }
    }
    w.PadTo(16);
    // Offsets in a package are 32-bit: refuse what they cannot address rather than cut them.
    const std::uint64_t total = out.size() + (descArea.size() + 15) / 16 * 16 + dataArea.size();
    if (total > 0xFFFFFFFFu) {
        error = "the package would be larger than 4 GiB, more than its 32-bit offsets can address";
        return {};
    }
    // The position must be taken after the padding and before the area is appended, since the
    // current size is then exactly where the area begins.
    w.PatchU32(pkg::kOffDescArea, static_cast<std::uint32_t>(out.size()));
    w.Bytes(descArea.data(), descArea.size());
    w.PadTo(16);
    w.PatchU32(pkg::kOffDataArea, static_cast<std::uint32_t>(out.size()));
    w.Bytes(dataArea.data(), dataArea.size());
    return out;
}

}  // namespace mwk::respack
