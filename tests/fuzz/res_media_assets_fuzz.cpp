// Feeds one input to the clips and particles factories as packaged data and as XML, and to
// the sound descriptor's image reader; a clip is loaded from either form and driven.
// Every input must be refused or taken without fault.
#include "engine/misc/anim/clip.h"
#include "engine/res/animfactories.h"
#include "engine/res/resourcemanager.h"
#include "engine/res/soundsfactory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using mwk::res::CFixedString88;

mwk::res::CAssetData* Copy(const std::uint8_t* data, std::size_t size) {
    auto* bytes = new unsigned char[size > 0 ? size : 1];
    if (size > 0) std::memcpy(bytes, data, size);
    auto* asset = new mwk::res::CAssetData;
    asset->count = 1;
    asset->blocks[0] = {bytes, static_cast<std::uint32_t>(size), mwk::core::CFileData::kHeapArray};
    return asset;
}

mwk::res::CXmlAssetDesc* Desc(const char* type, const char* file) {
    auto* desc = new mwk::res::CCommonAssetDesc(CFixedString88(type), CFixedString88("fuzz"), CFixedString88("hd"));
    desc->m_File = CFixedString88(file);
    return desc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = [] {
        mwk::res::CResourceManager::CreateInstance();
        mwk::misc::anim::InstallAnimationLinks();
        return true;
    }();
    (void)ready;
    {
        mwk::res::CClipsFactory clips;
        mwk::res::CParticlesFactory particles;
        clips.OnNewResource(Desc("Clip", "_b_clip"), Copy(data, size));
        particles.OnNewResource(Desc("ParticlesSystem", "_b_fx"), Copy(data, size));
        mwk::misc::anim::CClip clip;
        clip.Load(CFixedString88("fuzz"), true);
        std::list<CFixedString88> ids;
        clip.GetAssetDependencies(ids, CFixedString88());
        clips.ReleaseAll();
        particles.ReleaseAll();
        clips.OnNewResource(Desc("Clip", "clip.xml"), Copy(data, size));
        particles.OnNewResource(Desc("ParticlesSystem", "fx.xml"), Copy(data, size));
        // A compiled clip drives every kind of object (a nested "fuzz" names the clip itself).
        if (clip.Load(CFixedString88("fuzz"), true)) {
            clip.Update();
            clip.SetScale(0.0f, 3.0f);
            clip.SetAngle(1.0f);
            clip.SetPosition({5.0f, 7.0f});
            clip.MoveToTime(500);
            mwk::misc::anim::CClip copy(clip);
            copy.Rewind();
            copy.Update();
            ids.clear();
            copy.GetAssetDependencies(ids, CFixedString88());
        }
    }
    mwk::res::CSoundAssetDesc sound;
    sound.ReadImage(mwk::res::bin::CReader(data, size));
    return 0;
}
