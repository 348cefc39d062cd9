// Turns an effect name into a new render pipeline control: effect classes by class name,
// effect definitions read once from "properties/render_effects.xml".
#pragma once

#include "engine/core/fixedstring.h"
#include "engine/core/settings.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace mwk::graphics {

class CRenderPipelineControl;

class CRenderEffectsRegistry {
public:
    using Id = core::CFixedString<char, 88>;
    using Creator = std::function<CRenderPipelineControl*()>;

    // The process-wide registry, made (and the property file read) on the first call.
    static CRenderEffectsRegistry* GetInstance();

    CRenderEffectsRegistry();
    CRenderEffectsRegistry(const CRenderEffectsRegistry&) = delete;
    CRenderEffectsRegistry& operator=(const CRenderEffectsRegistry&) = delete;

    // A new control that the caller owns, or null (logged): also when the definition is on
    // its own chain or expands to more than 256 effects in all.
    CRenderPipelineControl* GetEffect(const Id& id) { return CreateEffect(id); }
    CRenderPipelineControl* CreateEffect(const Id& id);

    void LoadEffects(const std::wstring& path);
    void AddEffects(const core::CSettingsGroup& group);
    void AddEffect(const core::CSettingsGroup& group);

    // Forgets every definition read so far (tests and fuzzing start each case afresh).
    void ClearDefinitions() { m_Definitions.clear(); }

    bool HasClass(const Id& name) const { return m_Classes.count(name) != 0; }
    bool HasDefinition(const Id& id) const { return m_Definitions.count(id) != 0; }

private:
    struct Less {
        bool operator()(const Id& a, const Id& b) const { return a.Compare(b) < 0; }
    };
    std::map<Id, Creator, Less> m_Classes;
    std::map<Id, core::CSettingsGroupPtr, Less> m_Definitions;
    // Effects being made, outermost first, and the first of them that a cycle came back to.
    static constexpr std::size_t kMaxNesting = 32;
    static constexpr std::size_t kNoCycle = static_cast<std::size_t>(-1);
    std::vector<Id> m_Creating;
    std::size_t m_CycleStart = kNoCycle;
    // Effects one outermost definition made so far; over the bound the definition is refused.
    static constexpr std::size_t kMaxEffectsPerDefinition = 256;
    std::size_t m_Made = 0;
    bool m_TooMany = false;
};

}  // namespace mwk::graphics
