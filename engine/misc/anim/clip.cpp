#include "engine/misc/anim/clip.h"

#include "engine/core/log.h"
#include "engine/core/xmlselfloaded.h"
#include "engine/graphics/services.h"
#include "engine/misc/anim/clipblob.h"
#include "engine/res/animfactories.h"
#include "engine/res/resourcemanager.h"

#include <cstring>
#include <new>
#include <string>

namespace mwk::misc::anim {

namespace {

res::CClipsFactory* ClipsFactory() {
    res::CResourceManager* rm = res::CResourceManager::GetInstance();
    return rm ? dynamic_cast<res::CClipsFactory*>(rm->FindFactory(CFixedString88("Clip"))) : nullptr;
}

}  // namespace

bool CClip::Load(const CFixedString88& id, bool) {
    m_SoundIds.clear();
    res::CClipsFactory* factory = ClipsFactory();
    if (factory == nullptr) return false;
    const void* blob = factory->GetResource(id);
    const core::CFileData* block = factory->GetKeptBlock(id);
    if (blob == nullptr || block == nullptr) return false;
    std::string why;
    if (!CClipBlobView::Check(blob, block->size, &why)) {
        core::CLog::Instance()->LogMessage("anim", 3, "Clip '%s' is damaged: %s", id.c_str(), why);
        return false;
    }
    CClipBlobView(blob).ForEachRecord([this](const CClipRecordView& record) {
        for (std::uint32_t i = 0; i < record.SoundPointCount(); ++i) {
            const std::string_view sound = clipblob::FixedText(record.SoundPoint(i) + clipblob::kSdId);
            if (!sound.empty()) m_SoundIds.emplace_back(sound);
        }
    });
    return true;
}

res::ResultCode CClip::GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88&) {
    for (const CFixedString88& id : m_SoundIds) ids.push_back(id);
    return 0;
}

void InstallAnimationLinks() {
    res::AnimationLinks links;
    links.compileClip = &ClipsXmlParser::Compile;
    links.parseParticles = &res::ParseParticleXml;
    links.clipDependencies = [](std::list<CFixedString88>& ids, const CFixedString88& id) -> res::ResultCode {
        CClip clip;
        clip.Load(id, true);
        return clip.GetAssetDependencies(ids, CFixedString88());
    };
    links.particleDependencies = [](std::list<CFixedString88>& ids, const CFixedString88& id) -> res::ResultCode {
        core::CTimeSystem* time = core::CTimeSystem::Instance();
        graphics::CParticleSystem particles(time->CreateTimer(time->GetRootGroup()));
        particles.Load(id);
        return particles.GetAssetDependencies(ids, CFixedString88());
    };
    res::SetAnimationLinks(links);
}

}  // namespace mwk::misc::anim

namespace mwk::res {

namespace {

// The attributes of the "particle" element; the texture id is all this reader keeps.
class CParticleElement : public CXmlSelfLoadedData {
public:
    bool OnAttribute(core::CXmlParseRecord*, int, const core::CStringRef& name, const core::CStringRef& value,
                     bool) override {
        if (name == "tex_id") texture = core::ToFixedString(value);
        return true;
    }
    bool OnElementEnd() override {
        met = true;
        return true;
    }
    core::CFixedString<char, 88> texture;
    bool met = false;
};

}  // namespace

bool ParseParticleXml(void*& description, const char* text, std::uint32_t size) {
    CParticleElement particle;
    const core::CFileData file{text, size, core::CFileData::kView};
    if (particle.LoadFromXml(core::CFixedString<char, 88>("particle"), &file) != 0 || !particle.met) return false;
    void* block = ::operator new(kParticleDescriptionSize, std::nothrow);
    if (block == nullptr) return false;
    std::memset(block, 0, kParticleDescriptionSize);
    auto* bytes = static_cast<unsigned char*>(block);
    core::CFixedString<char, 88> name;
    particle.texture.ClearTailAndHash();
    std::memcpy(bytes, &name, sizeof name);
    std::memcpy(bytes + kParticleTextureOffset, &particle.texture, sizeof particle.texture);
    description = block;
    return true;
}

}  // namespace mwk::res

namespace mwk::graphics {

namespace {
res::CParticlesFactory* ParticlesFactory() {
    res::CResourceManager* rm = res::CResourceManager::GetInstance();
    return rm ? dynamic_cast<res::CParticlesFactory*>(rm->FindFactory(core::CFixedString<char, 88>("ParticlesSystem")))
              : nullptr;
}
}  // namespace

CParticleSystem::~CParticleSystem() {
    if (m_Timer != nullptr) m_Timer->m_Group->GetTimeSystem()->ReleaseTimer(m_Timer);
}

bool CParticleSystem::Load(const core::CFixedString<char, 88>& id) {
    if (id.IsEmpty()) return false;
    res::CParticlesFactory* factory = ParticlesFactory();
    const void* description = factory != nullptr ? factory->GetResource(id) : nullptr;
    if (description == nullptr) {
        core::CLog::Instance()->LogMessage("particle", 3, "cannot load particle: %s", id.c_str());
        return false;
    }
    std::memcpy(m_Description, description, sizeof m_Description);
    m_Loaded = true;
    const res::bin::CReader reader(m_Description, sizeof m_Description);
    std::string texture;
    if (reader.FixedString(res::kParticleTextureOffset, 88, texture)) {
        m_Texture = GraphicsFactoryServices()->GetImage(core::CFixedString<char, 88>(std::string_view(texture)));
        if (m_Texture == nullptr)
            core::CLog::Instance()->LogMessage("particle", 2, "texture not found: %s", texture.c_str());
    }
    return true;
}

res::ResultCode CParticleSystem::GetAssetDependencies(std::list<core::CFixedString<char, 88>>& ids,
                                                 const core::CFixedString<char, 88>&) {
    if (m_Loaded) {
        const res::bin::CReader reader(m_Description, sizeof m_Description);
        std::string texture;
        if (reader.FixedString(res::kParticleTextureOffset, 88, texture))
            ids.emplace_back(std::string_view(texture));
    }
    return 0;
}

}  // namespace mwk::graphics
