// The device's own kernels for the built-in effects (blur, saturation, grayscale, colorize,
// outline, mask) that a bound pixel program may describe itself as (hooks.h, PixelKernel).
// They run over a span of pixels and give exactly the bytes that the program gives pixel by
// pixel: the same float operations in the same order, the same texel sampling. Safe to call
// from several bands at once.
#pragma once

#include <cstdint>

#include "raster.h"

namespace compat::d3d9::detail {

// Starts a draw's spans on this thread (before its RunKernelSpan calls): spans of one draw
// may share the texel rows they filter.
void BeginKernelDraw(const DrawState& st, const PixelView& target);

// Shades the n pixels from (x0, y) of a triangle with attribute planes `plane` into out[]
// (before blending). False when the kernel does not apply; the caller runs the program.
bool RunKernelSpan(const PixelKernel& kernel, const DrawState& st, const double (*plane)[3], double x0, double y,
                   int n, std::uint32_t* out);

}  // namespace compat::d3d9::detail
