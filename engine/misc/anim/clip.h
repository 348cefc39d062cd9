// Clips and particle systems as far as the resource system builds on them: the clip
// compiler and the particle reader that turn XML into the kept forms, and the objects that
// set themselves up from those forms and list the assets they need.
//
// The compiled clip blob kept here is {u32 total size, u32 count, count fixed-string
// records of capacity 88}: the ids of the assets that the clip's sound points ("sd"
// elements, attribute "id") play. The particle description is the 384-byte record with
// the particle's id at 0 and its texture id ("tex_id" of the "particle" element) at 288.
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/core/resultcode.h"
#include "engine/core/timesystem.h"

#include <cstdint>
#include <list>
#include <vector>

namespace mwk::misc::anim {

using CFixedString88 = core::CFixedString<char, 88>;

class ClipsXmlParser {
public:
    static constexpr std::size_t kScratchSize = 1048600;
    // Compiles clip XML into a new array (array new) whose first u32 is its total size;
    // false when the XML reader cannot read the document.
    static bool Compile(unsigned char*& blob, const char* text, std::uint32_t size);
};

class CClip {
public:
    CClip() = default;
    ~CClip() = default;
    // Builds the clip from the compiled blob of the asset (loading it when needed).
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
