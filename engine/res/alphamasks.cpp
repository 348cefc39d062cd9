/*
 * Builds, packs, checks and queries per-image opacity masks, so that a point can be tested against
 * an image without its pixels. For packaging, PrepareDataForPackaging reads an XML list of images,
 * gets a run-length mask for each from a cache file or from the texture, and replaces the XML with
 * one bindump: header, entry table sorted by id, then the runs. At load time OnNewResource checks
 * such a bindump and keeps its block in m_Masks. HitTest then searches the stored blocks directly,
 * relying on that check and on the sorted order.
 */
#include "engine/res/alphamasks.h"

#include "engine/core/filemanager.h"
#include "engine/core/log.h"
#include "engine/core/shellservices.h"
#include "engine/graphics/services.h"
#include "engine/graphics/surface.h"
#include "engine/graphics/texture.h"
#include "engine/res/binlayout.h"
#include "engine/res/collection.h"
#include "engine/res/imagedesc.h"
#include "engine/res/resourcemanager.h"
#include "engine/core/textconv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mwk::res {

using namespace alphamask;

namespace {

// Set by the constructor, so it names the factory built last.
CAlphamasksFactory* g_Instance = nullptr;

void LogInvalid(const CFixedString88& id) {
    core::CLog::Instance()->LogMessage("res", 3, "CAlphamasksFactory::OnNewResource called with invalid asset: %s",
                                       id.c_str());
}

// The id record starts with a 16-bit length and has its characters from byte 8. The view points
// into the bindump and copies nothing, so it lasts only as long as the block.
std::string_view EntryId(const unsigned char* entry) {
    return {reinterpret_cast<const char*>(entry + 8), bin::U16(entry)};
}

// One entry at `at`, with its id record checked.
bool ReadEntry(const bin::CReader& r, std::size_t at, CAlphaMaskEntry& e) {
    std::string id;
    if (!r.FixedString(at + kId, 88, id)) return false;
    e.id = CFixedString88(std::string_view(id));
    if (!r.U16(at + kWidth, e.width) || !r.U16(at + kHeight, e.height) || !r.U32(at + kRunOffset, e.runOffset) ||
        !r.U32(at + kRunSize, e.runSize) || !r.U8(at + kUniform, e.uniform) || !r.U8(at + kState, e.state) ||
        !r.U8(at + kOrder, e.order))
        return false;
    // Runs are 16-bit values, so an odd byte count cannot be valid.
    return e.runSize % 2 == 0;
}

}  // namespace

// ---- Runs and bindumps -------------------------------------------------------------------------

CAlphaMaskEntry BuildAlphaMask(const CFixedString88& id, std::uint32_t width, std::uint32_t height,
                               const std::function<bool(std::uint32_t, std::uint32_t)>& opaque) {
    // Pixels are visited row by row and each stretch of equal state becomes one 16-bit run: the
    // length, with kOpaqueBit added for opaque. A 4x1 image with two transparent and then two
    // opaque pixels gives the runs 2 and 2 | kOpaqueBit.
    CAlphaMaskEntry e;
    e.id = id;
    e.width = static_cast<std::uint16_t>(width);
    e.height = static_cast<std::uint16_t>(height);
    // Marks row-by-row order, which tells the hit test to compute y * width + x.
    e.order = 1;
    e.uniform = 1;
    // An image without pixels becomes uniformly transparent, and `opaque` is never asked for a
    // pixel that does not exist.
    if (width == 0 || height == 0) {
        e.state = 0;
        return e;
    }
    bool state = opaque(0, 0);
    e.state = state ? 1 : 0;
    std::uint32_t length = 0;
    auto emit = [&](bool s, std::uint32_t n) {
        e.runs.push_back(static_cast<std::uint16_t>(n | (s ? kOpaqueBit : 0)));
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Flushing before the pixel is counted keeps a length from spilling into kOpaqueBit. A
            // longer stretch becomes several runs of the same state, which the hit test simply
            // adds up.
            if (length == kMaxRun) {
                emit(state, length);
                length = 0;
            }
            const bool o = opaque(x, y);
            if (o == state) {
                ++length;
            } else {
                e.uniform = 0;
                // The length is zero when a full run was flushed just before the state changed; an
                // empty run would carry nothing.
                if (length != 0) emit(state, length);
                state = o;
                length = 1;
            }
        }
    }
    if (length != 0) emit(state, length);
    // For a uniform mask `state` alone gives the answer, so no runs are stored.
    if (e.uniform) e.runs.clear();
    e.runSize = static_cast<std::uint32_t>(e.runs.size() * 2);
    return e;
}

// `out` must have room for kEntrySize bytes. The order of the writes has to match the field
// offsets that ReadEntry and the hit test use.
void WriteAlphaMaskEntry(const CAlphaMaskEntry& e, unsigned char* out) {
    std::vector<unsigned char> bytes;
    bin::CWriter w(bytes);
    w.FixedString(e.id.View(), 88);
    w.U16(e.width);
    w.U16(e.height);
    w.U32(e.runOffset);
    w.U32(e.runSize);
    w.U8(e.uniform);
    w.U8(e.state);
    w.U8(e.order);
    w.U8(0);
    std::memcpy(out, bytes.data(), kEntrySize);
}

std::vector<unsigned char> PackAlphaMasks(std::vector<CAlphaMaskEntry> entries) {
    // The hit test finds an image by binary search, so the table must be in id order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CAlphaMaskEntry& a, const CAlphaMaskEntry& b) { return a.id.Compare(b.id) < 0; });
    // Grows into the offset of the next free byte after the table. If the table ends at T and two
    // entries have 3 and 2 runs, their runs start at T and T + 6, and the total is T + 10.
    std::size_t total = kHeaderSize + kEntrySize * entries.size();
    for (auto& e : entries) {
        if (e.uniform) {
            e.runs.clear();
            e.runSize = 0;
        }
        e.runSize = static_cast<std::uint32_t>(e.runs.size() * 2);
        // Entries without runs get offset zero, which CheckAlphaMaskBindump allows because it
        // tests the offset only when the run size is not zero.
        e.runOffset = e.runSize ? static_cast<std::uint32_t>(total) : 0;
        total += e.runSize;
    }
    std::vector<unsigned char> out(total, 0);
    std::vector<unsigned char> h;
    bin::CWriter hw(h);
    hw.U32(kMagic);
    hw.U32(static_cast<std::uint32_t>(entries.size()));
    std::memcpy(out.data(), h.data(), kHeaderSize);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CAlphaMaskEntry& e = entries[i];
        WriteAlphaMaskEntry(e, out.data() + kHeaderSize + kEntrySize * i);
        for (std::size_t k = 0; k < e.runs.size(); ++k) {
            // Written low byte first, independent of the host's byte order.
            out[e.runOffset + 2 * k] = static_cast<unsigned char>(e.runs[k] & 0xFF);
            out[e.runOffset + 2 * k + 1] = static_cast<unsigned char>(e.runs[k] >> 8);
        }
    }
    return out;
}

// Establishes what HitTestAlphaMaskBindump takes for granted: the right magic, a table that lies
// wholly inside the data and readable id records. OnNewResource calls it before it keeps a block.
bool CheckAlphaMaskBindump(const void* data, std::size_t size) {
    if (!data || size < kHeaderSize) return false;
    bin::CReader r(data, size);
    std::uint32_t magic = 0, count = 0;
    if (!r.U32(0, magic) || magic != kMagic || !r.U32(4, count)) return false;
    // Computed in 64 bits, so a huge count cannot wrap round to a small table end and pass.
    const std::uint64_t tableEnd = kHeaderSize + static_cast<std::uint64_t>(kEntrySize) * count;
    if (tableEnd > size) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        CAlphaMaskEntry e;
        if (!ReadEntry(r, kHeaderSize + kEntrySize * i, e)) return false;
        // The hit test never looks at the runs of a uniform entry, so their range does not matter.
        if (e.uniform == 1) continue;
        if (e.runSize != 0 && (e.runOffset < tableEnd || static_cast<std::uint64_t>(e.runOffset) + e.runSize > size))
            return false;
    }
    return true;
}

// A cache is a single entry with its runs directly behind it, without header or table. The length
// must match exactly, and `entry` is changed only on success.
bool ReadAlphaMaskCache(const void* data, std::size_t size, CAlphaMaskEntry& entry) {
    if (!data || size < kEntrySize) return false;
    bin::CReader r(data, size);
    CAlphaMaskEntry e;
    if (!ReadEntry(r, 0, e)) return false;
    if (e.uniform == 1) {
        if (size != kEntrySize) return false;
        e.runSize = 0;
    } else if (e.runSize != size - kEntrySize) {
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t k = 0; k < e.runSize / 2; ++k) e.runs.push_back(bin::U16(bytes + kEntrySize + 2 * k));
    // The stored offset has no meaning outside a bindump; PackAlphaMasks assigns a new one.
    e.runOffset = 0;
    entry = std::move(e);
    return true;
}

// Returns 0 when the image is not in this bindump, 1 for transparent and 2 for opaque. The data
// must have passed CheckAlphaMaskBindump, since the header and table are read here without bounds
// checks.
int HitTestAlphaMaskBindump(const void* data, std::size_t size, const CFixedString88& imageId, std::int32_t x,
                            std::int32_t y) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::uint32_t count = bin::U32(bytes + 4);
    const std::string_view want = imageId.View();
    // The search range is half open: `hi` is already excluded, so lo == hi means that the id is
    // absent.
    std::uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        const unsigned char* e = bytes + kHeaderSize + kEntrySize * mid;
        const int c = EntryId(e).compare(want);
        if (c < 0) {
            lo = mid + 1;
        } else if (c > 0) {
            hi = mid;
        } else {
            // A uniform mask answers for every coordinate, before any index is computed.
            if (e[kUniform] == 1) return e[kState] == 1 ? 2 : 1;
            // 64-bit: a large coordinate must not wrap into a valid index.
            const std::int64_t index = e[kOrder] == 1
                                           ? static_cast<std::int64_t>(y) * bin::U16(e + kWidth) + x
                                           : static_cast<std::int64_t>(x) * bin::U16(e + kHeight) + y;
            if (index < 0) return 1;
            const std::uint32_t offset = bin::U32(e + kRunOffset);
            const std::uint32_t runs = bin::U32(e + kRunSize) / 2;
            if (static_cast<std::uint64_t>(offset) + runs * 2ull > size) return 1;
            // Adds up run lengths until the sum passes the index. With 2 transparent and then 3
            // opaque pixels, index 2 is not below the first sum of 2 but is below the next, 5, so
            // the answer is opaque.
            std::uint64_t sum = 0;
            for (std::uint32_t k = 0; k < runs; ++k) {
                const std::uint16_t run = bin::U16(bytes + offset + 2 * k);
                sum += run & kMaxRun;
                if (sum > static_cast<std::uint64_t>(index)) return (run & kOpaqueBit) ? 2 : 1;
            }
            // An index past the last run counts as transparent.
            return 1;
        }
    }
    return 0;
}

// ---- Asset source ------------------------------------------------------------------------------

bool CXmlAlphamasks::OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) {
    // Each "res" element appends an empty id and makes it the current one, which OnAttribute then
    // fills in.
    if (records[depth].name.View() == "res") {
        m_Images.emplace_back();
        m_Next = static_cast<std::ptrdiff_t>(m_Images.size()) - 1;
        out.object = this;
        out.name = CFixedString88(records[depth].name.View());
    }
    return true;
}

// An "id" seen before the first "res" element names the list itself; after that it goes to the
// image added last.
bool CXmlAlphamasks::OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name,
                                 const core::CStringRef& value, bool) {
    if (name.View() == "id") {
        (m_Next < 0 ? m_Id : m_Images[static_cast<std::size_t>(m_Next)]) = CFixedString88(value.View());
    }
    return true;
}

// ---- Factory -----------------------------------------------------------------------------------

CAlphamasksFactory::CAlphamasksFactory() : CResourceFactory(CFixedString88("Alphamasks")) { g_Instance = this; }

// The global pointer is cleared only if it still refers to this object, so a factory created later
// stays registered.
CAlphamasksFactory::~CAlphamasksFactory() {
    ReleaseAll();
    if (g_Instance == this) g_Instance = nullptr;
}

CAlphamasksFactory* CAlphamasksFactory::GetInstance() { return g_Instance; }

ResultCode CAlphamasksFactory::GetAssetDependencies(std::list<CFixedString88>&, const CFixedString88&) {
    return kResultOk;
}

bool CAlphamasksFactory::HasResource(const CFixedString88& id) { return m_Masks.count(id) != 0; }

CXmlAssetDesc* CAlphamasksFactory::CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                                   const CFixedString88& type) {
    if (type.View() != "Alphamasks") return nullptr;
    return new CCommonAssetDesc(type, id, profile);
}

// Without a resource manager only heap blocks are deleted here, which pairs with the ::operator
// new in PrepareDataForPackaging. The item is reset afterwards so that it no longer refers to
// freed memory.
void CAlphamasksFactory::freeItem(core::CFileData& item) {
    if (CResourceManager* rm = CResourceManager::GetInstance()) {
        rm->FreeFileData(&item);
    } else if (item.kind == core::CFileData::kHeap) {
        ::operator delete(const_cast<void*>(item.data));
    }
    item = core::CFileData{};
}

// Takes over `desc` and `data` whatever the result, so the caller must not use either afterwards.
// Only a checked bindump under an id not yet present is kept.
ResultCode CAlphamasksFactory::OnNewResource(CXmlAssetDesc* desc, CAssetData* data) {
    ResultCode result = kResultNotFound;
    CResourceManager* rm = CResourceManager::GetInstance();
    if (!desc) {
        result = kResultWrongState;
    } else if (HasResource(desc->m_Id)) {
        result = kResultDuplicate;
    } else if (desc->GetBaseType().View() != "Alphamasks") {
        LogInvalid(desc->m_Id);
    } else if (!IsBindumpName(desc->m_File)) {
        result = kResultNotFound;
    } else if (!data || data->count == 0 || !data->blocks[0].data || data->blocks[0].size < kHeaderSize ||
               !CheckAlphaMaskBindump(data->blocks[0].data, data->blocks[0].size)) {
        // A wrong magic, another revision or a layout that does not fit its size.
        const auto* b = data && data->count ? static_cast<const unsigned char*>(data->blocks[0].data) : nullptr;
        // The fourth byte of the block is reported as its revision, or 0 when there are too few
        // bytes.
        const unsigned revision = b && data->blocks[0].size >= 4 ? b[3] : 0u;
        core::CLog::Instance()->LogMessage(
            "res", 3,
            "Textures alpha bindump is corrupted or has another version. Current revision: %u, bindump's revision%u",
            static_cast<unsigned>(kRevision), revision);
    } else {
        m_Masks[desc->m_Id] = data->blocks[0];
        // The map now owns the bytes. Blanking the slot before the container is freed keeps them
        // from being released with it.
        data->blocks[0] = core::CFileData{};
        if (rm) {
            rm->FreeAssetData(data, false);
        } else {
            delete data;
        }
        // Stops the common cleanup below from freeing the container a second time.
        data = nullptr;
        result = kResultOk;
    }
    ReleaseAssetDesc(desc);
    if (data) {
        if (rm) {
            rm->FreeAssetData(data, true);
        } else {
            delete data;
        }
    }
    return result;
}

ResultCode CAlphamasksFactory::ReleaseResource(const CFixedString88& id) {
    auto it = m_Masks.find(id);
    if (it == m_Masks.end()) return kResultNotFound;
    freeItem(it->second);
    m_Masks.erase(it);
    return kResultOk;
}

ResultCode CAlphamasksFactory::ReleaseAll() {
    for (auto& [id, item] : m_Masks) freeItem(item);
    m_Masks.clear();
    return kResultOk;
}

// Asks each stored bindump in turn, and the first one that knows the image decides. Zero means
// that none does.
int CAlphamasksFactory::HitTest(const CFixedString88& imageId, std::int32_t x, std::int32_t y) const {
    for (const auto& [id, item] : m_Masks) {
        if (int answer = HitTestAlphaMaskBindump(item.data, item.size, imageId, x, y)) return answer;
    }
    return 0;
}

int CAlphamasksFactory::HitTest(const graphics::CTexture* texture, std::int32_t x, std::int32_t y) const {
    if (!texture || !texture->GetDesc()) return 0;
    return HitTest(texture->GetDesc()->m_Id, x, y);
}

// Gives the image's collection folder plus id, profile and suffix: "hero" under the profile "hd"
// becomes "hero_hd.alphabindump". The path is empty when the manager or the collection cannot be
// found, and obtainEntry then goes straight to the texture.
std::wstring CAlphamasksFactory::CachePath(const CFixedString88& imageId) {
    CResourceManager* rm = CResourceManager::GetInstance();
    if (!rm) return {};
    CFixedString88 collection;
    if (rm->FindAssetCollection(imageId, collection) != kResultOk) return {};
    CCollection* c = rm->FindCollection(collection);
    if (!c) return {};
    std::string tail = imageId.Str() + "_" + rm->GetProfile().Str() + ".alphabindump";
    return core::JoinPath(c->GetFolder(), core::AnsiToWide(tail));
}

// Tries the cache file first and falls back to building the mask from the texture's pixels. A mask
// built that way is not written back to the cache here.
bool CAlphamasksFactory::obtainEntry(const CFixedString88& imageId, CAlphaMaskEntry& entry) {
    core::CLog* log = core::CLog::Instance();
    const std::wstring path = CachePath(imageId);
    core::CFileData file;
    if (!path.empty() && core::CFileManager::GetInstance()->ReadWholeFile(path, file)) {
        const bool ok = ReadAlphaMaskCache(file.data, file.size, entry);
        // The entry holds its own copy of the runs, so the file can go before the result is looked
        // at.
        core::CFileManager::GetInstance()->FreeWholeFile(file);
        if (ok) return true;
        // A cache whose sizes disagree with its length is not trusted: build the mask.
        log->LogMessage("res", 2, "Alphamask bindump cache '%S' is damaged", path);
    } else {
        log->LogMessage("res", 3, "Can not open file for read alphamask bindump for asset '%s'", imageId.c_str());
    }

    graphics::CTexture* texture = graphics::GraphicsFactoryServices()->GetImage(imageId);
    if (!texture || !texture->GetSurface()) {
        log->LogMessage("res", 3, "Can not create alphamask bindump for asset '%s'", imageId.c_str());
        return false;
    }
    // Remembered for the release at the end, where the type selects the factory that gets the
    // image back.
    const CFixedString88 type = texture->GetDesc() ? texture->GetDesc()->m_Type : CFixedString88("Image");
    // The pixels have to be in memory before GetPixel can be used below; a null GetPixels
    // afterwards is treated as a failed load.
    texture->AllocatePixels();
    texture->FetchPixels();
    bool built = false;
    if (!texture->GetSurface()->GetPixels()) {
        const CFixedString88 name = texture->GetDesc() ? texture->GetDesc()->m_Id : imageId;
        core::ShowMessageBoxF("CTexturesAlphaMask::BuildInformationFile", "failed to load image %s", name.c_str());
        log->LogMessage("res", 3, "Can not create alphamask bindump for asset '%s'", imageId.c_str());
    } else {
        entry = BuildAlphaMask(texture->GetDesc() ? texture->GetDesc()->m_Id : imageId, texture->GetWidth(),
                               texture->GetHeight(), [&](std::uint32_t x, std::uint32_t y) {
                                   const std::uint32_t* texel = texture->GetPixel(x, y, 0);
                                   // The top byte is the alpha, and any value but zero counts as
                                   // opaque: 0x01FFFFFF is opaque, 0x00FFFFFF is not.
                                   return texel && (*texel >> 24) != 0;  // no texel: transparent
                               });
        built = true;
    }
    // Reached whether or not the mask was built, so a failed pixel fetch also gives the image
    // back.
    if (CResourceManager* rm = CResourceManager::GetInstance()) {
        if (CResourceFactory* images = rm->FindFactory(type)) rm->ReleaseResource(imageId, images);
    }
    return built;
}

// Replaces the XML in `data` with the packed bindump. Until the list has been read and found not
// empty, every failure returns with `data` and the descriptor's file name unchanged.
ResultCode CAlphamasksFactory::PrepareDataForPackaging(CXmlAssetDesc* desc, CAssetData* data, bool) {
    if (!desc || desc->GetBaseType().View() != "Alphamasks") {
        if (desc) LogInvalid(desc->m_Id);
        return kResultNotFound;
    }
    if (!data || data->count == 0) return kResultNotFound;
    CXmlAlphamasks list;
    if (list.LoadFromXml(CFixedString88("Alphamasks"), &data->blocks[0]) != kResultOk) return kResultNotFound;
    std::sort(list.m_Images.begin(), list.m_Images.end(),
              [](const CFixedString88& a, const CFixedString88& b) { return a.Compare(b) < 0; });
    if (list.m_Images.empty()) return kResultNotFound;

    std::vector<CAlphaMaskEntry> entries;
    for (const CFixedString88& id : list.m_Images) {
        CAlphaMaskEntry entry;
        // An image whose mask cannot be obtained is left out and packaging goes on; this bindump
        // then answers 0 for it.
        if (obtainEntry(id, entry)) entries.push_back(std::move(entry));
    }
    std::vector<unsigned char> packed = PackAlphaMasks(std::move(entries));
    void* buffer = ::operator new(packed.size());
    std::memcpy(buffer, packed.data(), packed.size());

    CResourceManager* rm = CResourceManager::GetInstance();
    // The old blocks are released only now, because the XML was parsed from the first of them.
    for (std::uint32_t i = 0; i < data->count && i < 2; ++i) {
        if (data->blocks[i].kind == core::CFileData::kEmpty) continue;
        if (rm) rm->FreeFileData(&data->blocks[i]);
    }
    data->blocks[0] = core::CFileData{buffer, static_cast<std::uint32_t>(packed.size()), core::CFileData::kHeap};
    data->blocks[1] = core::CFileData{};
    data->count = 1;
    // OnNewResource refuses files whose name fails IsBindumpName, so the name has to change
    // together with the content.
    desc->m_File = MakeBindumpName(desc->m_File);
    return kResultOk;
}

}  // namespace mwk::res
