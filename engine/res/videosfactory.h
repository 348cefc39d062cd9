// The factories of video assets ("Video": WebM videos, with an alpha video for a
// translucent one) and of plain file assets ("File": the raw bytes and the file name).
#pragma once

#include "engine/res/resourcefactory.h"

#include <cstdint>
#include <list>
#include <map>

namespace mwk::graphics {
class CVideo;
}

namespace mwk::res {

// "file" is the colour video, "mask" the alpha video of a translucent one.
class CVideoAssetDesc : public CXmlAssetDesc {
public:
    using CXmlAssetDesc::CXmlAssetDesc;
    const void* GetObjectSize(std::uint32_t& size) const override;
    bool ReadTypeKeys(core::CXmlParseRecord* records, int depth, const core::CStringRef& name,
                      const core::CStringRef& value, bool utf8) override;
    bool Equals(const CXmlAssetDesc& other) const override;
};

class CVideosFactory : public CResourceFactory {
public:
    static constexpr std::size_t kMaxVideos = 1000;
    static constexpr std::uint64_t kMaxDataBytes = 0x40000000;

    CVideosFactory();
    ~CVideosFactory() override;

    ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& key) override;
    ResultCode OnNewResource(CXmlAssetDesc* desc, CAssetData* data) override;
    bool HasResource(const CFixedString88& id) override;
    CXmlAssetDesc* CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                   const CFixedString88& type) override;
    ResultCode ReleaseResource(const CFixedString88& id) override;
    ResultCode ReleaseAll() override;

    // The video of a video asset rewound to its start, loading the asset when needed; null
    // for an unknown asset or one whose video could not be made.
    graphics::CVideo* GetVideo(const CFixedString88& id);
    // A new video over the data (which must outlive it); `opened` tells whether it opened.
    static graphics::CVideo* CreateVideo(const CFixedString88& fileName, const void* data, std::uint32_t size,
                                         const void* maskData, std::uint32_t maskSize, std::int32_t& opened);

    // A caller that keeps a video across frames holds it, so that trimming passes it by.
    void HoldVideo(graphics::CVideo* video);
    void ReleaseVideoHold(graphics::CVideo* video);

    std::size_t GetCountedVideos() const { return m_Index.size(); }
    std::uint64_t GetTotalDataSize() const { return m_TotalSize; }

private:
    struct Entry {
        graphics::CVideo* video = nullptr;
        CAssetData* data = nullptr;
    };
    struct Use {
        graphics::CVideo* video;
        std::uint64_t size;
        CFixedString88 id;
        std::int32_t holds = 0;
    };
    void trim();

    std::map<CFixedString88, Entry, FixedStringLess> m_Videos;
    std::list<Use> m_Recent;  // most recently used first
    std::map<graphics::CVideo*, std::list<Use>::iterator> m_Index;
    std::uint64_t m_TotalSize = 0;
};

struct CFileRecord {
    const void* resource = nullptr;  // the bytes
    core::CFileData block;
    CFixedString88 fileName;
};

class CFilesFactory : public CResourceFactoryMap<CFileRecord> {
public:
    CFilesFactory();
    ~CFilesFactory() override;

    ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& key) override;
    ResultCode OnNewResource(CXmlAssetDesc* desc, CAssetData* data) override;
    CXmlAssetDesc* CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                   const CFixedString88& type) override;
    ResultCode ReleaseResource(const CFixedString88& id) override;
    ResultCode ReleaseAll() override;

    // The record of a file asset, loading it when needed; null when it stays absent.
    const CFileRecord* GetFile(const CFixedString88& id);
};

}  // namespace mwk::res
