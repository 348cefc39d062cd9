// Texture-times-colour spans in one pass: each group of four pixels is fetched (bilinear,
// any direction through the texture), multiplied by the vertex colour and blended into the
// target while it sits in 256-bit registers, with no buffer between the steps. The texels
// come from the texture's footprint grid (clearmap.h), so that footprints past the texture's
// sides (clamp addressing) need no path of their own. The bytes are those of the separate
// steps (spanclear.h's SpanStart and VisibleRange, then raster.cpp's FetchRun, ModulateSpan
// and BlendSpan): the same sums in the same 16-bit lanes. AVX2 only: use it when WideVectors().
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster.h"

namespace compat::d3d9::detail {

struct ClearMap;

enum class SpanBlend : std::uint8_t {
    Replace,  // the product, then alphaOr
    Alpha,    // source alpha over the target
    Add,      // source times its alpha added to the target, saturated
};

// What every span of one triangle shares: its texture mapping and how it writes.
struct TexRows {
    const SamplerBinding* sampler = nullptr;  // the texture is not the target
    bool linear = true;                       // bilinear; else point (not taken)
    SpanBlend blend = SpanBlend::Alpha;
    std::uint32_t alphaOr = 0;  // or-ed into every pixel written
    std::uint32_t flat = 0;     // the colour of every pixel when a span has no colours of its own
    // Pixels whose texels are all clear are skipped (alpha and additive blends under clamp
    // addressing) and get clearOr alone.
    const ClearMap* clear = nullptr;
    std::uint32_t clearOr = 0;
    int width = 0;  // the target's, in pixels
    // Set by SetUpTexRows.
    double u[3] = {}, v[3] = {};           // the planes of u and v: c + dx px + dy py
    double dT = 0, dS = 0;                 // their steps per pixel in texels
    std::int64_t fixedU = 0, fixedV = 0;   // the same in 32.32, rounded
    std::uint64_t step = 0;                // the larger of |fixedU| and |fixedV|
    double invStep = 0;                    // 1 / step
    const std::uint16_t* quads = nullptr;  // the texture's footprint grid (clearmap.h), or null
    // The grid's footprint (0, 0) and row length, and the coordinates (32.32, bilinear offset
    // included) it holds unclamped, lo..hi; near: the triangle's steps are small enough that
    // a span starting inside cannot overflow on its way (below 2^40).
    const std::uint16_t* grid = nullptr;
    std::int64_t gridRow = 0, loU = 0, hiU = 0, loV = 0, hiV = 0;
    bool near = false;
};

// Sets the mapping fields of r (once per triangle): plane is the triangle's u plane followed
// by its v plane, fixedU and fixedV RasterTriangle's 32.32 steps.
void SetUpTexRows(TexRows& r, const double (*plane)[3], std::int64_t fixedU, std::int64_t fixedV);

// Draws pixels xs .. xs + n - 1 (n 1..256, one chunk) of the target row `row` (pixel 0 of the
// row) at pixel row py, colour k being colours[k] or r.flat when colours is null. Returns
// false, having written nothing, where the separate steps do as well or better: no grid
// (point sampling, wrap addressing, a large texture or one without clear texels), spans
// along one texel row, and long spans.
bool TexModulateRun(const TexRows& r, std::uint32_t* row, int xs, int py, int n, const std::uint32_t* colours);

// The spans of a block of rows of one flat-coloured triangle, as TexModulateRun draws them one
// by one: row i (0 .. rows - 1, rows at most 32) is pixel row y0 + i of the target (bits,
// pitch in pixels) and covers lo[i] .. hi[i], none when lo[i] > hi[i]. The rows' starts are
// worked out before any pixel, so that their chains overlap. Returns the rows refused (bit i),
// which are left as they were.
std::uint32_t TexModulateRows(const TexRows& r, std::uint32_t* bits, std::ptrdiff_t pitch, int y0, int rows,
                              const std::int64_t* lo, const std::int64_t* hi);

}  // namespace compat::d3d9::detail
