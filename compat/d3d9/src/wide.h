// 256-bit (AVX2) versions of the rasterizer's hottest integer loops: bilinear fetch four
// pixels per step and the alpha and additive blends eight pixels per step. They compute
// exactly what the SSE2 and scalar paths compute, lane for lane; only the width differs.
// The build targets baseline x86-64, so these functions carry their own target attribute
// and run only when the processor reports AVX2 (checked once) and the test seam allows it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace compat::d3d9::detail {

// True when the AVX2 paths may run: the processor has AVX2 and they are not turned off.
bool WideVectors();
void SetWideVectorsEnabled(bool enabled);

// Bilinear texels for out[0..count), four at a time: pixel k reads the 2 x 2 block at
// texel (U + k dU, V + k dV) in 32.32, minus half a texel, with 8-bit weights. Every block
// must lie inside the texture (no addressing).
void BilinearRunWide(const std::uint32_t* bits, std::ptrdiff_t pitch, std::int64_t U, std::int64_t V, std::int64_t dU,
                     std::int64_t dV, int count, std::uint32_t* out);

// The built-in kernels' tap footprints (kernels.cpp's Footprints), four at a time; stops
// before a group that needs the slow path. Returns how many it did.
int FootprintsWide(const float* a, float d, double size, bool linear, int n, std::int64_t* out);

// Four blur taps over pixels of four floats each: c = (((c + r0 w0) + r1 w1) + r2 w2) + r3 w3
// lane by lane, each product and sum rounded on its own (no fused multiply-add), two pixels
// at a time. Returns how many pixels it did (an even count); the caller does the rest.
int AddFourTapsWide(float* c, const float* r0, const float* r1, const float* r2, const float* r3, const float* w,
                    int pixels);

// Whether v[p] == v[0] + step * p for every p < n (n at least 1), four at a time.
bool ProgressionWide(const std::int64_t* v, int n, std::int64_t step);

// The built-in kernels' filtered texel row (kernels.cpp's SampleRow): texels top[p] and
// top[p + 1] over the same two of the next row, weights fu, fv in 0..255, each texel as four
// floats (byte / 255) in out[4p..4p+3], eight texels at a time. Returns how many it did.
int SampleRowWide(const std::uint32_t* top, std::ptrdiff_t pitch, int fu, int fv, int count, float* out);

// dst = blend(src, dst) | alphaOr for n pixels, eight at a time (the last few through masked
// loads and stores): source alpha over, and source alpha added. Return how many they did
// (all n); the caller does the rest.
int BlendAlphaWide(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alphaOr);
int BlendAddWide(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alphaOr);

// out[k] = in[k] times the colour by[k] (or `flat` for all when by is null), each channel
// rounded as round(a * b / 255), eight at a time and the last few masked: ModulateSpan's
// values. out may be in. Returns how many it did (all n).
int ModulateWide(std::uint32_t* out, const std::uint32_t* in, const std::uint32_t* by, std::uint32_t flat, int n);

// BilinearRunWide's texels along one texel row pair (dV == 0, 0 <= dU <= 2 texels): `top` is
// the footprints' upper row, fv their vertical weight, and every footprint lies inside the
// texture. Four pixels read one eight-texel window per row, the last 1..3 too (masked).
// Returns how many it did: all of them, or none when the texture is narrower than 8 texels.
int BilinearRowWide(const std::uint32_t* top, std::ptrdiff_t pitch, int width, std::int64_t U, std::int64_t dU,
                    std::uint32_t fv, int count, std::uint32_t* out);

}  // namespace compat::d3d9::detail
