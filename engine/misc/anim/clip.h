// Clips and particle systems as far as the resource system builds on them: the clip
// compiler and the particle reader that turn XML into the kept forms, and the objects that
// set themselves up from those forms and list the assets they need.
//
// The clip reads the compiled clip blob (clipblob.h) only for the ids of the sounds that
// its sound points play. The particle description is the 384-byte record with the
// particle's id at 0 and its texture id ("tex_id" of the "particle" element) at 288.
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/misc/anim/clipsxmlparser.h"
#include "engine/core/resultcode.h"
#include "engine/core/timesystem.h"

#include <cstdint>
#include <list>
#include <vector>

namespace mwk::misc::anim {

using CFixedString88 = core::CFixedString<char, 88>;

class CClip {
public:
    CClip() = default;
    ~CClip() = default;
    // Builds the clip from the compiled blob of the asset (loading it when needed); false
    // when the factory has no such clip or its blob is damaged (logged).
    bool Load(const CFixedString88& id, bool flag);
    res::ResultCode GetAssetDependencies(std::list<CFixedString88>& ids, const CFixedString88& filter);

private:
    std::vector<CFixedString88> m_SoundIds;
};

// Installs the clip compiler, the particle reader and their dependency walks into the
// clips and particles factories.
void InstallAnimationLinks();

}  // namespace mwk::misc::anim

namespace mwk::res {
// Reads particle XML into a new 384-byte description (plain new); false when the document
// cannot be read or has no "particle" element.
bool ParseParticleXml(void*& description, const char* text, std::uint32_t size);
}  // namespace mwk::res

namespace mwk::graphics {

class CTexture;

class CParticleSystem {
public:
    explicit CParticleSystem(core::CTimeSystem::CTimer* timer) : m_Timer(timer) {}
    ~CParticleSystem();
    CParticleSystem(const CParticleSystem&) = delete;
    CParticleSystem& operator=(const CParticleSystem&) = delete;

    bool Load(const core::CFixedString<char, 88>& id);
    res::ResultCode GetAssetDependencies(std::list<core::CFixedString<char, 88>>& ids,
                                    const core::CFixedString<char, 88>& filter);
    const unsigned char* GetDescription() const { return m_Description; }
    CTexture* GetTexture() const { return m_Texture; }

private:
    core::CTimeSystem::CTimer* m_Timer;
    unsigned char m_Description[384] = {};
    bool m_Loaded = false;
    CTexture* m_Texture = nullptr;  // the particle texture, when the graphics factory has it
};

}  // namespace mwk::graphics
