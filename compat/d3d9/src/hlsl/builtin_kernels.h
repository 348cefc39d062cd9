// Recognises the engine's built-in effect programs (blur, saturation, grayscale,
// colorize, outline, mask) by their code and describes them as the device's kernels
// (d3d9/hooks.h, PixelKernel) with one draw's constants. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "d3d9/hooks.h"

namespace hlsl {

// Null when the code is not a built-in program, or when its constants take it outside
// what the kernel reproduces exactly (then the interpreter runs it).
std::unique_ptr<compat::d3d9::PixelKernel> describeKernel(const std::uint32_t* tokens, std::size_t count,
                                                          const float (*constants)[4]);

}  // namespace hlsl
