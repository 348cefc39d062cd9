// The factories of animation assets: clips ("Clip", kept as compiled clip blobs) and
// particle systems ("ParticlesSystem", kept as 384-byte particle descriptions). XML is
// compiled into the kept form on load and for packaging; packaged ("_b_") data is kept as
// it is. The animation objects sit above the resource system and build on these factories;
// the factories reach their compiler, reader and dependency walks through AnimationLinks.
#pragma once

#include "engine/res/resourcefactory.h"

#include <cstdint>
#include <functional>
#include <list>

namespace mwk::res {

inline constexpr std::uint32_t kParticleDescriptionSize = 384;
inline constexpr std::size_t kParticleTextureOffset = 288;

struct AnimationLinks {
    // ClipsXmlParser::Compile: a new array (array new) whose first u32 is its size.
    std::function<bool(unsigned char*& blob, const char* text, std::uint32_t size)> compileClip;
    // ParseParticleXml: a new 384-byte description (plain new).
    std::function<bool(void*& description, const char* text, std::uint32_t size)> parseParticles;
    // CClipBlobView::Check: a whole compiled clip blob of `size` bytes (records, items, strings).
    std::function<bool(const void* blob, std::uint32_t size)> checkClipBlob;
    // The assets a temporary clip or particle system of the asset needs.
    std::function<ResultCode(std::list<CFixedString88>& ids, const CFixedString88& id)> clipDependencies;
    std::function<ResultCode(std::list<CFixedString88>& ids, const CFixedString88& id)> particleDependencies;
};

// Replaces the links (the animation objects install theirs at start-up).
void SetAnimationLinks(const AnimationLinks& links);

struct CKeptBlock {
    const void* resource = nullptr;  // the block's data
    core::CFileData block;
};

class CClipsFactory : public CResourceFactoryMap<CKeptBlock> {
public:
    CClipsFactory();
    ~CClipsFactory() override;

    ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& key) override;
    ResultCode OnNewResource(CXmlAssetDesc* desc, CAssetData* data) override;
    CXmlAssetDesc* CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                   const CFixedString88& type) override;
    ResultCode ReleaseResource(const CFixedString88& id) override;
    ResultCode ReleaseAll() override;
    ResultCode PrepareDataForPackaging(CXmlAssetDesc* desc, CAssetData* prepared, bool flag) override;

    const core::CFileData* GetKeptBlock(const CFixedString88& id) const;
};

class CParticlesFactory : public CResourceFactoryMap<CKeptBlock> {
public:
    CParticlesFactory();
    ~CParticlesFactory() override;

    ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& key) override;
    ResultCode OnNewResource(CXmlAssetDesc* desc, CAssetData* data) override;
    CXmlAssetDesc* CreateAssetDesc(const CFixedString88& id, const CFixedString88& profile,
                                   const CFixedString88& type) override;
    ResultCode ReleaseResource(const CFixedString88& id) override;
    ResultCode ReleaseAll() override;
    ResultCode PrepareDataForPackaging(CXmlAssetDesc* desc, CAssetData* prepared, bool flag) override;

    const core::CFileData* GetKeptBlock(const CFixedString88& id) const;
};

// A packaged clip blob: a size field that fits the block, then the whole blob through the
// installed check (without one, only the size field is looked at).
bool IsSoundClipBlob(const void* data, std::uint32_t size);
// A packaged particle description: exactly 384 bytes with both fixed strings whole.
bool IsSoundParticleDescription(const void* data, std::uint32_t size);

}  // namespace mwk::res
