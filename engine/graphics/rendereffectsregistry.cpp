/*
 * Builds render pipeline controls from an effect id in two lookups: the id finds a settings
 * definition, and the definition's "class" value finds a creator function. The constructor fills
 * the class table, then reads the definitions from XML through nested groups. CreateEffect can be
 * entered again while it runs, because loading a composite asks it for the children. The chain of
 * ids and the effect counter are members shared by those nested calls and have no lock, so effects
 * must be made from one thread at a time.
 */
#include "engine/graphics/rendereffectsregistry.h"

#include "engine/core/log.h"
#include "engine/graphics/rendereffects.h"

#include <algorithm>
#include <memory>
#include <string>

namespace mwk::graphics {

CRenderEffectsRegistry* CRenderEffectsRegistry::GetInstance() {
    static CRenderEffectsRegistry* instance = new CRenderEffectsRegistry();  // lives until exit
    return instance;
}

CRenderEffectsRegistry::CRenderEffectsRegistry() {
    // Creators return a bare new object; CreateEffect puts it into a unique_ptr at once.
    m_Classes["basic"] = [] { return new CRenderPipelineControl(); };
    m_Classes["colorize"] = [] { return new CColorizeEffect(); };
    m_Classes["composite"] = [] { return new CCompositeEffect(); };
    m_Classes["blurred_shadow"] = [] { return new CBlurredShadowEffect(); };
    m_Classes["gaussian_blur"] = [] { return new CGaussianBlurEffect(); };
    m_Classes["grayscale"] = [] { return new CGrayscaleEffect(); };
    m_Classes["render_mask"] = [] { return new CRenderMaskEffect(); };
    m_Classes["outline"] = [] { return new COutlineEffect(); };
    m_Classes["saturation"] = [] { return new CSaturationEffect(); };
    m_Classes["shadow"] = [] { return new CShadowEffect(); };
    LoadEffects(L"properties/render_effects.xml");
}

void CRenderEffectsRegistry::LoadEffects(const std::wstring& path) {
    core::CSettingsGroup document;
    core::CSettingsGroupPtr root;
    if (document.LoadXml(path)) root = document.FindChild("RenderEffects", false);
    // An unreadable file and a file without the root node end here alike; definitions read earlier
    // stay in place.
    if (!root) {
        core::CLog::Instance()->LogMessageW("graphics", 2, L"Can not load effects from '%s'", path);
        return;
    }
    AddEffects(*root);
}

void CRenderEffectsRegistry::AddEffects(const core::CSettingsGroup& group) {
    // Groups only structure the file: their effects land in the same flat map, so an id has to be
    // unique across groups. Nodes with other names are skipped.
    for (const auto& child : group.GetChildren()) {
        const std::string_view name = child->GetName().View();
        if (name == "effect") {
            AddEffect(*child);
        } else if (name == "group") {
            AddEffects(*child);
        }
    }
}

void CRenderEffectsRegistry::AddEffect(const core::CSettingsGroup& group) {
    const std::string& id = group.GetValue("id");
    if (id.empty()) return;
    // The source tree hangs off a document local to LoadEffects, so the map keeps its own copy. A
    // repeated id replaces the earlier definition.
    core::CSettingsGroupPtr copy = core::CSettingsGroup::Create();
    group.CopyTo(*copy);
    m_Definitions[Id(id.c_str())] = copy;
}

CRenderPipelineControl* CRenderEffectsRegistry::CreateEffect(const Id& id) {
    // Composites that share children multiply: the whole expansion of one definition is
    // counted, and once over the bound every further effect of it is refused at once.
    const bool outermost = m_Creating.empty();
    if (outermost) {
        m_Made = 0;
        m_TooMany = false;
    } else if (m_TooMany) {
        return nullptr;
    }
    auto def = m_Definitions.find(id);
    if (def == m_Definitions.end()) {
        core::CLog::Instance()->LogMessage("graphics", 2, "Can not find effect '%s'", id.c_str());
        return nullptr;
    }
    const std::string& className = def->second->GetValue("class");
    auto cls = m_Classes.find(Id(className.c_str()));
    if (cls == m_Classes.end()) {
        core::CLog::Instance()->LogMessage("graphics", 2, "Can not find class '%s' for effect '%s'", className,
                                           id.c_str());
        return nullptr;
    }
    // Composites make their children through this registry: a definition that reaches itself
    // again is refused with its chain, and so is every effect on that chain; the rest still load.
    const auto seen = std::find_if(m_Creating.begin(), m_Creating.end(), [&](const Id& c) { return c.Compare(id) == 0; });
    if (seen != m_Creating.end()) {
        std::string chain;
        // With a chain of a, b, c and b asked for again, the log shows 'b' -> 'c' -> 'b'; a is
        // left out because it only leads to the cycle.
        for (auto it = seen; it != m_Creating.end(); ++it) chain.append("'").append(it->c_str()).append("' -> ");
        chain.append("'").append(id.c_str()).append("'");
        core::CLog::Instance()->LogMessage("graphics", 2, "Effect cycle refused: %s", chain);
        m_CycleStart = std::min(m_CycleStart, static_cast<std::size_t>(seen - m_Creating.begin()));
        return nullptr;
    }
    if (m_Creating.size() >= kMaxNesting) {
        core::CLog::Instance()->LogMessage("graphics", 2, "Effects nested too deeply at '%s'", id.c_str());
        return nullptr;
    }
    // The 256th effect still passes and the 257th is refused. The log names the front of the
    // chain, since the outermost definition is the one that grew too large.
    if (++m_Made > kMaxEffectsPerDefinition) {
        const Id& top = m_Creating.empty() ? id : m_Creating.front();
        core::CLog::Instance()->LogMessage("graphics", 2, "Effect '%s' expands to more than %u effects; refused",
                                           top.c_str(), static_cast<unsigned>(kMaxEffectsPerDefinition));
        m_TooMany = true;
        return nullptr;
    }
    // The id must be on the chain before Load, which may come back here for children, and off it
    // afterwards.
    m_Creating.push_back(id);
    std::unique_ptr<CRenderPipelineControl> control(cls->second());
    control->Load(*def->second);
    m_Creating.pop_back();
    // The limit may have been hit deep inside while this control still loaded in part. Dropping it
    // here keeps a half-expanded effect from reaching the caller.
    if (outermost && m_TooMany) {
        m_TooMany = false;
        return nullptr;
    }
    if (m_CycleStart != kNoCycle && m_CycleStart >= m_Creating.size()) {
        if (m_CycleStart == m_Creating.size()) m_CycleStart = kNoCycle;
        return nullptr;
    }
    return control.release();
}

}  // namespace mwk::graphics
