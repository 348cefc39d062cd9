// "properties/render_effects.xml" as the effects registry reads it: the document's
// definitions are added and every effect it names is made (composites make their
// children, so cycles and deep chains are met), then dropped. Inputs are taken as they
// stand or as edits of a valid document.
#include "engine/core/settings.h"
#include "engine/graphics/rendereffects.h"
#include "engine/graphics/rendereffectsregistry.h"
#include "fuzz_seed.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

void MakeAll(const mwk::core::CSettingsGroup& group, mwk::graphics::CRenderEffectsRegistry& registry, int depth) {
    if (depth > 64) return;
    for (const auto& child : group.GetChildren()) {
        if (child->GetName().View() == "effect") {
            std::unique_ptr<mwk::graphics::CRenderPipelineControl> effect(
                registry.CreateEffect(mwk::graphics::CRenderEffectsRegistry::Id(child->GetValue("id").c_str())));
            if (effect) std::unique_ptr<mwk::graphics::CRenderPipelineControl> copy(effect->Clone());
        } else {
            MakeAll(*child, registry, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string seed =
        "<?xml version=\"1.0\"?>\n<RenderEffects>\n"
        "  <effect id=\"red\" class=\"colorize\" blend_color=\"#255 255 0 0\"/>\n"
        "  <group><effect id=\"blur\" class=\"gaussian_blur\" size=\"20\"/></group>\n"
        "  <effect id=\"both\" class=\"composite\"><effect id=\"blur\"/><effect id=\"red\"/></effect>\n"
        "  <effect id=\"loop\" class=\"composite\"><effect id=\"loop\"/></effect>\n"
        "  <effect id=\"glow\" class=\"outline\" size=\"3\" outline_color=\"#255 0 0 255\" threshold=\"0.5\"/>\n"
        "  <effect id=\"shade\" class=\"blurred_shadow\" size=\"4\" offset=\"2 2\"/>\n"
        "</RenderEffects>\n";
    const std::vector<std::uint8_t> text = fuzz_seed::PrepareExact(seed, data, size);
    mwk::core::CSettingsGroupPtr document = mwk::core::CSettingsGroup::Create();
    if (!document->LoadXmlFromMemory(reinterpret_cast<const char*>(text.data()), static_cast<std::uint32_t>(text.size())))
        return 0;
    mwk::core::CSettingsGroupPtr root = document->FindChild("RenderEffects", false);
    if (!root) return 0;
    auto* registry = mwk::graphics::CRenderEffectsRegistry::GetInstance();
    registry->ClearDefinitions();
    registry->AddEffects(*root);
    MakeAll(*root, *registry, 0);
    return 0;
}
