// Texel addressing, filtering and colour conversion shared by the rasterizer and the
// built-in kernels, so that both give the same bytes. Header-only: everything is inline.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster.h"

namespace compat::d3d9::detail {

constexpr double kCoordLimit = 268435456.0;  // 2^28 texels: keeps 32.32 steps in range

inline std::uint32_t Pack(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Linear interpolation of two pixels, two channels per 32-bit lane pair; f in 0..256.
inline std::uint32_t Lerp2(std::uint32_t a, std::uint32_t b, std::uint32_t f) {
    std::uint32_t g = 256 - f;
    std::uint32_t rb = (((a & 0xFF00FFu) * g + (b & 0xFF00FFu) * f + 0x800080u) >> 8) & 0xFF00FFu;
    std::uint32_t ag = ((((a >> 8) & 0xFF00FFu) * g + ((b >> 8) & 0xFF00FFu) * f + 0x800080u)) & 0xFF00FF00u;
    return rb | ag;
}

inline int Address(int i, int n, std::uint8_t mode) {
    if (mode == 1) {  // wrap
        if ((n & (n - 1)) == 0) return i & (n - 1);
        int r = i % n;
        return r < 0 ? r + n : r;
    }
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

inline bool Linear(const SamplerBinding& s, bool minify) {
    return (minify ? s.minFilter : s.magFilter) >= 2;
}

inline double Sanitize(double t) {
    if (!(t == t)) return 0.0;
    return std::clamp(t, -kCoordLimit, kCoordLimit);
}

inline std::int64_t ToFixed(double texels) {
    return static_cast<std::int64_t>(std::llround(Sanitize(texels) * 4294967296.0));
}

inline std::uint32_t TexelLinear(const SamplerBinding& s, std::int64_t U, std::int64_t V) {
    std::int64_t tu = (U - (std::int64_t{1} << 31) + (1 << 23)) >> 24;
    std::int64_t tv = (V - (std::int64_t{1} << 31) + (1 << 23)) >> 24;
    int i0 = static_cast<int>(tu >> 8), j0 = static_cast<int>(tv >> 8);
    std::uint32_t fu = static_cast<std::uint32_t>(tu & 255), fv = static_cast<std::uint32_t>(tv & 255);
    int ia = Address(i0, s.width, s.addressU), ib = Address(i0 + 1, s.width, s.addressU);
    int ja = Address(j0, s.height, s.addressV), jb = Address(j0 + 1, s.height, s.addressV);
    const std::uint32_t* ra = s.bits + static_cast<std::ptrdiff_t>(ja) * s.pitch;
    const std::uint32_t* rb = s.bits + static_cast<std::ptrdiff_t>(jb) * s.pitch;
    return Lerp2(Lerp2(ra[ia], ra[ib], fu), Lerp2(rb[ia], rb[ib], fu), fv);
}

inline std::uint32_t TexelPoint(const SamplerBinding& s, std::int64_t U, std::int64_t V) {
    int i = static_cast<int>((U + (1 << 23)) >> 32), j = static_cast<int>((V + (1 << 23)) >> 32);
    i = Address(i, s.width, s.addressU);
    j = Address(j, s.height, s.addressV);
    return s.bits[static_cast<std::ptrdiff_t>(j) * s.pitch + i];
}

#if defined(__SSE2__)
// The same arithmetic as Lerp2(Lerp2(tl, tr, fu), Lerp2(bl, br, fu), fv), four channels
// at a time in 16-bit lanes.
inline std::uint32_t BilinearSse2(const std::uint32_t* p, std::ptrdiff_t pitch, std::uint32_t fu, std::uint32_t fv) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    __m128i top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    __m128i bot = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch));
    __m128i mix = _mm_unpacklo_epi32(top, bot);    // tl, bl, tr, br
    __m128i left = _mm_unpacklo_epi8(mix, zero);   // tl, bl
    __m128i right = _mm_unpackhi_epi8(mix, zero);  // tr, br
    // a * (256 - f) + b * f computed as a * 256 + (b - a) * f: equal, the 16-bit wrap-around
    // cancels out in a sum that fits.
    __m128i h = _mm_add_epi16(_mm_slli_epi16(left, 8),
                              _mm_mullo_epi16(_mm_sub_epi16(right, left), _mm_set1_epi16(static_cast<short>(fu))));
    h = _mm_srli_epi16(_mm_add_epi16(h, half), 8);
    __m128i lower = _mm_unpackhi_epi64(h, h);
    __m128i v = _mm_add_epi16(_mm_slli_epi16(h, 8),
                              _mm_mullo_epi16(_mm_sub_epi16(lower, h), _mm_set1_epi16(static_cast<short>(fv))));
    v = _mm_srli_epi16(_mm_add_epi16(v, half), 8);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}

// TexelLinear's value, filtered by BilinearSse2 from the four addressed texels gathered
// into a 2 x 2 block: for the footprints that leave the texture at a span's ends.
inline std::uint32_t TexelLinearSse2(const SamplerBinding& s, std::int64_t U, std::int64_t V) {
    std::int64_t tu = (U - (std::int64_t{1} << 31) + (1 << 23)) >> 24;
    std::int64_t tv = (V - (std::int64_t{1} << 31) + (1 << 23)) >> 24;
    int i0 = static_cast<int>(tu >> 8), j0 = static_cast<int>(tv >> 8);
    int ia = Address(i0, s.width, s.addressU), ib = Address(i0 + 1, s.width, s.addressU);
    int ja = Address(j0, s.height, s.addressV), jb = Address(j0 + 1, s.height, s.addressV);
    const std::uint32_t* ra = s.bits + static_cast<std::ptrdiff_t>(ja) * s.pitch;
    const std::uint32_t* rb = s.bits + static_cast<std::ptrdiff_t>(jb) * s.pitch;
    const std::uint32_t block[4] = {ra[ia], ra[ib], rb[ia], rb[ib]};
    return BilinearSse2(block, 2, static_cast<std::uint32_t>(tu & 255), static_cast<std::uint32_t>(tv & 255));
}
#endif

// llround(x) without the library call: below 2^50 adding one half is exact, so truncating
// rounds half away from zero as llround does. Larger values and NaN go to llround.
inline std::int64_t RoundHalfAway(double x) {
    const double ax = std::fabs(x);
    if (!(ax < 1125899906842624.0)) return static_cast<std::int64_t>(std::llround(x));
    const std::int64_t r = static_cast<std::int64_t>(ax + 0.5);
    return x < 0 ? -r : r;
}

// floor(a / d) for a < 2^50 and d > 0, with inv = 1.0 / d: the double estimate is off by at
// most one (its relative error is a few units in 2^-53), and one step either way fixes it,
// so the quotient is exact without a 64-bit division. q * d stays below 2^64: q is at most
// 1 when d > a, else at most 2a / d.
inline std::uint64_t DivideByReciprocal(std::uint64_t a, std::uint64_t d, double inv) {
    std::uint64_t q = static_cast<std::uint64_t>(static_cast<double>(a) * inv);
    const std::uint64_t p = q * d;
    if (p > a) return q - 1;
    return a - p >= d ? q + 1 : q;
}

// The same value as ToFixed, without the library call.
inline std::int64_t ToFixedFast(double texels) { return RoundHalfAway(Sanitize(texels) * 4294967296.0); }

// A program's colour (r, g, b, a, not clamped) as a pixel.
inline std::uint32_t FloatToColor(const float c[4]) {
    auto q = [](float v) {
        if (!(v == v)) v = 0.0f;
        v = std::clamp(v, 0.0f, 1.0f);
        return static_cast<std::uint32_t>(v * 255.0f + 0.5f);
    };
    return Pack(q(c[0]), q(c[1]), q(c[2]), q(c[3]));
}

}  // namespace compat::d3d9::detail
