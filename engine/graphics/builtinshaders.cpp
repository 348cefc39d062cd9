/*
 * Keeps two tables indexed by EBuiltinShader, one of ids and one of shader sources, and builds
 * shader objects from them. MakeBuiltinShader takes both entries for the same value, so the tables
 * must stay in the enum's order.
 */
#include "engine/graphics/builtinshaders.h"

namespace mwk::graphics {

namespace builtin_text {
// The extern gives these const pointers external linkage; a plain const at namespace scope would
// be private to this source file.
extern const char* const k_mask;
extern const char* const k_blur;
extern const char* const k_outline;
extern const char* const k_grayscale;
extern const char* const k_saturation;
extern const char* const k_colorize;
}  // namespace builtin_text

namespace {

res::CShaderSourceSet PixelSet(const char* text) {
    res::CShaderSourceSet set;
    set.fragmentSource = text;
    set.fragmentEntry = "main";
    set.fragmentProfile = "ps_3_0";
    return set;
}

// Built before use by the first caller and kept until exit.
const res::CShaderSourceSet* Sets() {
    // The first two entries stay empty for Textured and Simple, which keeps the pixel programs at
    // their enum positions from 2 on.
    static const res::CShaderSourceSet sets[kBuiltinShaderCount] = {
        res::CShaderSourceSet{},
        res::CShaderSourceSet{},
        PixelSet(builtin_text::k_mask),
        PixelSet(builtin_text::k_blur),
        PixelSet(builtin_text::k_outline),
        PixelSet(builtin_text::k_grayscale),
        PixelSet(builtin_text::k_saturation),
        PixelSet(builtin_text::k_colorize),
    };
    return sets;
}

}  // namespace

const char* BuiltinShaderId(EBuiltinShader which) {
    static const char* const ids[kBuiltinShaderCount] = {
        "__default_textured_shader__",   "__default_simple_shader__",    "__default_mask_shader__",
        "__default_blur_shader__",       "__default_outline_shader__",   "__default_grayscale_shader__",
        "__default_saturation_shader__", "__default_colorize_shader__",
    };
    // The remainder keeps the index inside the table: a stray value of 9 gives entry 1.
    return ids[static_cast<std::uint32_t>(which) % kBuiltinShaderCount];
}

const res::CShaderSourceSet& BuiltinShaderSources(EBuiltinShader which) {
    return Sets()[static_cast<std::uint32_t>(which) % kBuiltinShaderCount];
}

// Each call makes a separate shader object, while the source set behind it is shared.
std::shared_ptr<CShader> MakeBuiltinShader(EBuiltinShader which) {
    auto shader = std::make_shared<CD3D9Shader>(BuiltinShaderId(which), false);
    shader->LoadFromSourceSet(BuiltinShaderSources(which));
    if (which == EBuiltinShader::Blur || which == EBuiltinShader::Outline) shader->SetWantsTexScale(true);
    return shader;
}

}  // namespace mwk::graphics
