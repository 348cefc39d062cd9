/*
 * Builds pack images and their configuration files in memory. A pack is a header, a table of
 * fixed-size entries sorted by path, and the file bytes, each file starting on a multiple of 16.
 * Both writers pass their paths through storedPath, and PackImageSize repeats the layout
 * arithmetic of WritePack, so the two must change together.
 */
#include "packwriter.h"

#include "engine/res/collection.h"
#include "engine/res/packformat.h"
#include "win32/text.h"

#include <algorithm>

namespace mwk::respack {

using namespace mwk::res;

namespace {

// Backslashes are turned first, so that the confinement check sees every step of the path. The
// length is measured in UTF-16 units after conversion, and a path that would fill the whole field
// is refused.
bool storedPath(const std::string& utf8, bool lower, std::u16string& out, std::string& error) {
    std::string p = utf8;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.empty() || !IsConfinedName(p)) {
        error = "path not allowed in a pack: " + utf8;
        return false;
    }
    out = compat::ToUtf16(compat::Utf8ToWide(p));
    if (lower) out = pack::Lower(out);
    if (out.size() >= pack::kPathCapacity) {
        error = "path too long for a pack: " + utf8;
        return false;
    }
    return true;
}

}  // namespace

std::uint64_t PackImageSize(const std::vector<std::uint64_t>& fileSizes) {
    std::uint64_t at = pack::kHeaderSize + static_cast<std::uint64_t>(fileSizes.size()) * pack::kEntryBytes;
    // Rounds up to a multiple of 16: 17 becomes 32, and 16 stays.
    at = (at + 15) / 16 * 16;
    for (std::size_t i = 0; i < fileSizes.size(); ++i) {
        at += fileSizes[i];
        // No padding follows the last file: sizes 20 and 5 take 32 + 5 = 37 bytes of data.
        if (i + 1 < fileSizes.size()) at = (at + 15) / 16 * 16;
    }
    return at;
}

std::vector<unsigned char> WritePack(const std::vector<PackFile>& files, std::string& error) {
    struct Item {
        std::u16string path;
        const std::string* bytes;
    };
    std::vector<Item> items;
    for (const PackFile& f : files) {
        Item item{{}, &f.bytes};
        if (!storedPath(f.path, true, item.path, error)) return {};
        items.push_back(std::move(item));
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return pack::Compare(a.path, b.path) < 0; });
    // Sorting has put equal paths side by side, so comparing neighbours is enough. "A.txt" and
    // "a.txt" clash, being equal once lowered.
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (items[i].path == items[i - 1].path) {
            error = "two files with the same path in a pack";
            return {};
        }
    }
    std::vector<std::uint64_t> sizes;
    for (const Item& item : items) sizes.push_back(item.bytes->size());
    // Must come before the casts to 32 bits below, which would otherwise cut off large values.
    if (PackImageSize(sizes) > kMaxPackBytes) {
        error = "the pack would be larger than 4 GiB, more than its 32-bit offsets can address";
        return {};
    }
    std::vector<unsigned char> out;
    bin::CWriter w(out);
    w.U32(pack::kMagic);
    w.U32(static_cast<std::uint32_t>(items.size()));
    w.U32(0);  // pack size, patched below
    w.U32(pack::kCharSize);
    std::size_t data = pack::kHeaderSize + items.size() * pack::kEntryBytes;
    data = (data + 15) / 16 * 16;
    std::vector<std::uint32_t> offsets;
    for (const Item& item : items) {
        offsets.push_back(static_cast<std::uint32_t>(data));
        // An empty file adds nothing, so it shares its offset with the file after it.
        data = (data + item.bytes->size() + 15) / 16 * 16;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        w.WideFixedString(items[i].path, pack::kPathCapacity);
        w.U32(static_cast<std::uint32_t>(items[i].bytes->size()));
        w.U32(offsets[i]);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Padding before each file rather than after it lands on the offsets computed above and
        // leaves the end unpadded.
        w.PadTo(16);
        w.Bytes(items[i].bytes->data(), items[i].bytes->size());
    }
    w.PatchU32(pack::kOffPackSize, static_cast<std::uint32_t>(out.size()));
    return out;
}

// Keeps the order and letter case given. An empty list gives an empty result without an error, so
// an empty result alone does not mean failure.
std::vector<unsigned char> WritePackConfig(const std::vector<std::string>& disabledPaths, std::string& error) {
    std::vector<unsigned char> out;
    bin::CWriter w(out);
    for (const std::string& p : disabledPaths) {
        std::u16string path;
        if (!storedPath(p, false, path, error)) return {};
        w.WideFixedString(path, pack::kPathCapacity);
    }
    return out;
}

}  // namespace mwk::respack
