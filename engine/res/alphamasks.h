// Alpha masks: for each listed image a run-length encoded 1-bit mask of its opaque
// pixels, packed into one bindump per alpha mask asset, so that clicks on transparent
// parts of a picture can be ignored without touching textures.
#pragma once

#include "engine/core/xmlselfloaded.h"
#include "engine/res/resourcefactory.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace mwk::graphics {
class CTexture;
}

namespace mwk::res {

// Byte layout of the bindump and of a mask entry (see docs/formats.md).
namespace alphamask {
constexpr std::uint32_t kMagic = 0x02485041u;  // 'A', 'P', 'H', revision 2
constexpr std::uint8_t kRevision = 2;
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kEntrySize = 112;
constexpr std::size_t kId = 0;
constexpr std::size_t kWidth = 96;
constexpr std::size_t kHeight = 98;
constexpr std::size_t kRunOffset = 100;
constexpr std::size_t kRunSize = 104;
constexpr std::size_t kUniform = 108;
constexpr std::size_t kState = 109;
constexpr std::size_t kOrder = 110;
constexpr std::uint16_t kOpaqueBit = 0x8000;
constexpr std::uint16_t kMaxRun = 0x7FFF;
}  // namespace alphamask

struct CAlphaMaskEntry {
    CFixedString88 id;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t runOffset = 0;
    std::uint32_t runSize = 0;  // bytes
    std::uint8_t uniform = 1;
    std::uint8_t state = 0;
    std::uint8_t order = 1;
    std::vector<std::uint16_t> runs;
};

// The runs of a width x height picture, row by row; `opaque` answers for one pixel.
CAlphaMaskEntry BuildAlphaMask(const CFixedString88& id, std::uint32_t width, std::uint32_t height,
                               const std::function<bool(std::uint32_t, std::uint32_t)>& opaque);
// A bindump of the entries sorted by image id, each non-uniform entry given its run offset.
std::vector<unsigned char> PackAlphaMasks(std::vector<CAlphaMaskEntry> entries);
// The 112 bytes of one entry (its run offset as stored in the entry).
void WriteAlphaMaskEntry(const CAlphaMaskEntry& entry, unsigned char* out);
// True when a bindump's header, entries and run blocks all lie inside its `size` bytes and
// its entries are usable; false for any other bytes.
bool CheckAlphaMaskBindump(const void* data, std::size_t size);
// A cache file: one entry followed by exactly its runs; false when the bytes disagree.
bool ReadAlphaMaskCache(const void* data, std::size_t size, CAlphaMaskEntry& entry);
// 0 when the (checked) bindump does not list the image, else 1 transparent, 2 opaque.
int HitTestAlphaMaskBindump(const void* data, std::size_t size, const CFixedString88& imageId, std::int32_t x,
                            std::int32_t y);

// The alpha mask asset source: <Alphamasks><res id="..."/>...</Alphamasks>.
class CXmlAlphamasks : public CXmlSelfLoadedData {
public:
    bool OnChildElement(core::CXmlParseRecord* records, int depth, CChildEntry& out) override;
    bool OnAttribute(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                     const core::CStringRef& value, bool utf8) override;

    CFixedString88 m_Id;
    std::vector<CFixedString88> m_Images;

private:
    std::ptrdiff_t m_Next = -1;  // the entry the next "id" fills; -1 the document's own id
};

class CAlphamasksFactory : public CResourceFactory {
public:
    CAlphamasksFactory();
    ~CAlphamasksFactory() override;

    static CAlphamasksFactory* GetInstance();

    ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& key) override;
    ResultCode OnNewResource(CXmlAssetDesc* desc, CAssetData* data) override;
    bool HasResource(const CFixedString88& id) override;
    CXmlAssetDesc* CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                   const CFixedString88& type) override;
    ResultCode ReleaseResource(const CFixedString88& id) override;
    ResultCode ReleaseAll() override;
    ResultCode PrepareDataForPackaging(CXmlAssetDesc* desc, CAssetData* data, bool flag) override;
    void Update() override {}

    // 0 when no loaded mask covers the image, 1 for a transparent pixel, 2 for an opaque one.
    int HitTest(const graphics::CTexture* texture, std::int32_t x, std::int32_t y) const;
    // The same for an image asset id.
    int HitTest(const CFixedString88& imageId, std::int32_t x, std::int32_t y) const;

    // The cache file of an image: "<container path>/<image id>_<profile>.alphabindump";
    // empty when the image or its container cannot be found.
    static std::wstring CachePath(const CFixedString88& imageId);

private:
    bool obtainEntry(const CFixedString88& imageId, CAlphaMaskEntry& entry);
    void freeItem(core::CFileData& item);

    std::map<CFixedString88, core::CFileData, FixedStringLess> m_Masks;
};

}  // namespace mwk::res
