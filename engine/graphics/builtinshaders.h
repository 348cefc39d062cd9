// The eight built-in shaders: their ids and the source sets they are made from. The
// textured and the simple shader have no programs (fixed-function drawing); the six
// others are pixel programs compiled into the program.
#pragma once

#include "engine/graphics/shader.h"

#include <cstdint>
#include <memory>

namespace mwk::graphics {

enum class EBuiltinShader : std::uint32_t {
    Textured,
    Simple,
    Mask,
    Blur,
    Outline,
    Grayscale,
    Saturation,
    Colorize,
};
constexpr std::uint32_t kBuiltinShaderCount = 8;

const char* BuiltinShaderId(EBuiltinShader which);
// The source set of a built-in (the empty set for the two program-less ones); lives for
// the whole run.
const res::CShaderSourceSet& BuiltinShaderSources(EBuiltinShader which);
// A new built-in loaded from its set; blur and outline ask for "tex_scale". A program that
// fails to compile leaves the shader without programs.
std::shared_ptr<CShader> MakeBuiltinShader(EBuiltinShader which);

}  // namespace mwk::graphics
