// One-pass texture-times-colour spans; see texspan.h. Pixels travel in groups of four, each
// pixel's four channels in 16-bit lanes: pixels 0 and 1 in the low 128-bit lane, 2 and 3 in
// the high one, the layout that widening four packed pixels gives. The fetch leaves its
// texels in that layout, so they are multiplied and blended before they are packed once.
// Every field the loops need is copied to a local first: the pixel stores could alias the
// binding's fields, which would otherwise be read again after each store.
#include "texspan.h"

#include <algorithm>
#include <cmath>

#include "clearmap.h"
#include "sampling.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace compat::d3d9::detail {

namespace {

constexpr std::int64_t kOne = std::int64_t{1} << 32;

// The 32.32 start and step of a span of n pixels from texel coordinates T0, S0 at its first
// pixel: raster.cpp's SpanStart.
struct SpanAt {
    std::int64_t U, V, dU, dV;
};

SpanAt StartOf(const TexRows& r, double T0, double S0, int n) {
    SpanAt c;
    const double T1 = T0 + r.dT * (n - 1), S1 = S0 + r.dS * (n - 1);
    if (std::fabs(T0) < kCoordLimit && std::fabs(T1) < kCoordLimit && std::fabs(S0) < kCoordLimit &&
        std::fabs(S1) < kCoordLimit) {
        c.U = RoundHalfAway(T0 * 4294967296.0);
        c.V = RoundHalfAway(S0 * 4294967296.0);
        c.dU = r.fixedU;
        c.dV = r.fixedV;
    } else {
        c.U = ToFixedFast(T0);
        c.V = ToFixedFast(S0);
        const std::int64_t U1 = ToFixedFast(T1), V1 = ToFixedFast(S1);
        c.dU = n > 1 ? (U1 - c.U) / (n - 1) : 0;
        c.dV = n > 1 ? (V1 - c.V) / (n - 1) : 0;
    }
    return c;
}

// raster.cpp's VisibleRange: narrows [0, n) to [*first, *last) such that every pixel outside
// samples only clear texels. The step's reciprocal comes from the triangle when it can.
void VisibleOf(const TexRows& r, const SpanAt& c, int n, int* first, int* last) {
    const ClearMap& map = *r.clear;
    const std::int64_t ofs = r.linear ? -(kOne >> 1) + (1 << 23) : (1 << 23);
    const std::int64_t w = r.sampler->width, h = r.sampler->height;
    auto col = [&](int k) { return std::clamp<std::int64_t>((c.U + k * c.dU + ofs) >> 32, -1, w - 1) + 1; };
    auto row = [&](int k) { return std::clamp<std::int64_t>((c.V + k * c.dV + ofs) >> 32, -1, h - 1) + 1; };
    if (c.dV == 0) {
        const std::int64_t rw = row(0);
        const std::int64_t lo = map.rows[2 * rw] - 1, hi = map.rows[2 * rw + 1] - 1;
        if (lo > hi) {
            *first = *last = 0;
            return;
        }
        const bool loOpen = lo <= -1, hiOpen = hi >= w - 1;
        auto reach = [n](std::int64_t A, std::int64_t d, std::int64_t T) -> int {
            if (A >= T) return 0;
            return static_cast<int>(std::min<std::int64_t>(n, (T - A + d - 1) / d));
        };
        const std::int64_t X0 = c.U + ofs;
        if (c.dU == 0) {
            const std::int64_t i = col(0) - 1;
            *first = 0;
            *last = (i >= lo && i <= hi) ? n : 0;
        } else if (c.dU > 0) {
            *first = loOpen ? 0 : reach(X0, c.dU, lo * kOne);
            *last = hiOpen ? n : reach(X0, c.dU, (hi + 1) * kOne);
        } else {
            *first = hiOpen ? 0 : reach(-X0, -c.dU, 1 - (hi + 1) * kOne);
            *last = loOpen ? n : reach(-X0, -c.dU, 1 - lo * kOne);
        }
        *last = std::max(*last, *first);
        return;
    }
    auto mag = [](std::int64_t x) { return x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x); };
    const std::uint64_t step = std::max(mag(c.dU), mag(c.dV));
    const double inv = step == r.step ? r.invStep : 1.0 / static_cast<double>(step);
    const std::int64_t W1 = w + 1;
    const std::uint8_t* distance = map.distance.data();
    auto clearRun = [&](int k) -> std::int64_t {
        const int d = distance[row(k) * W1 + col(k)];
        if (d == 0) return 0;
        if (d < 2) return 1;
        return 1 + static_cast<std::int64_t>(DivideByReciprocal(static_cast<std::uint64_t>(d - 2) << 32, step, inv));
    };
    constexpr int kLookups = 2;
    int a = 0, b = n;
    for (int i = 0; i < kLookups && a < n; ++i) {
        const std::int64_t run = clearRun(a);
        if (run == 0) break;
        a = static_cast<int>(std::min<std::int64_t>(n, a + run));
    }
    for (int i = 0; i < kLookups && b > a; ++i) {
        const std::int64_t run = clearRun(b - 1);
        if (run == 0) break;
        b = static_cast<int>(std::max<std::int64_t>(a, b - run));
    }
    *first = a;
    *last = b;
}

}  // namespace

void SetUpTexRows(TexRows& r, const double (*plane)[3], std::int64_t fixedU, std::int64_t fixedV) {
    for (int i = 0; i < 3; ++i) {
        r.u[i] = plane[0][i];
        r.v[i] = plane[1][i];
    }
    r.dT = r.u[1] * r.sampler->width;
    r.dS = r.v[1] * r.sampler->height;
    r.fixedU = fixedU;
    r.fixedV = fixedV;
    auto mag = [](std::int64_t x) { return x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x); };
    r.step = std::max(mag(fixedU), mag(fixedV));
    r.invStep = r.step ? 1.0 / static_cast<double>(r.step) : 0.0;
    const ClearMap* map = r.sampler->clearMap;
    r.quads = map && !map->quads.empty() ? map->quads.data() : nullptr;
}

#if defined(__x86_64__)

#define MWK_SPAN_WIDE __attribute__((target("avx2")))

namespace {

// Exact round(x / 255) of 16-bit lanes holding at most 255 * 255: the rounding of Mul255
// and of the blends.
MWK_SPAN_WIDE inline __m256i SpanDiv255(__m256i x, __m256i half) {
    x = _mm256_add_epi16(x, half);
    return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}

// Four packed pixels widened to the group layout; or only the first m (1..3), the other
// lanes 0. (Plain loads and stores: masked ones are slow on some processors.)
MWK_SPAN_WIDE inline __m256i SpanLoad4(const std::uint32_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
MWK_SPAN_WIDE inline __m256i SpanLoad4(const std::uint32_t* p, int m) {
    __m128i x;
    if (m == 1) {
        x = _mm_cvtsi32_si128(static_cast<int>(p[0]));
    } else {
        x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        if (m == 3) x = _mm_insert_epi32(x, static_cast<int>(p[2]), 2);
    }
    return _mm256_cvtepu8_epi16(x);
}
MWK_SPAN_WIDE inline void SpanStore(std::uint32_t* p, int m, __m128i x) {
    if (m == 1) {
        p[0] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(x));
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x);
        if (m == 3) p[2] = static_cast<std::uint32_t>(_mm_extract_epi32(x, 2));
    }
}

// The horizontal step of the bilinear filter for two pixels, one per 128-bit lane, each
// lane holding its pixel's top left, bottom left, top right and bottom right texels:
// wide.cpp's, operation for operation.
MWK_SPAN_WIDE inline __m256i SpanHorizontalMix(__m256i mix, __m256i fu, __m256i half) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i left = _mm256_unpacklo_epi8(mix, zero), right = _mm256_unpackhi_epi8(mix, zero);
    const __m256i h = _mm256_add_epi16(_mm256_slli_epi16(left, 8), _mm256_mullo_epi16(_mm256_sub_epi16(right, left), fu));
    return _mm256_srli_epi16(_mm256_add_epi16(h, half), 8);
}

// The same with the footprints read at pa and pb (rows pitch apart).
MWK_SPAN_WIDE inline __m256i SpanHorizontal2(const std::uint32_t* pa, const std::uint32_t* pb, std::ptrdiff_t pitch,
                                             __m256i fu, __m256i half) {
    const __m128i ma = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pa)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pa + pitch)));
    const __m128i mb = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pb)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pb + pitch)));
    return SpanHorizontalMix(_mm256_inserti128_si256(_mm256_castsi128_si256(ma), mb, 1), fu, half);
}

// The constants of a span. A pixel's filter weight is byte 3 of its coordinate
// ((x >> 24) & 255); the picks move it into the 16-bit lanes of that pixel's channels.
struct SpanConsts {
    __m256i half, ff, spreadAlpha, pickFuAC, pickFuBD, pickFv, pitch;
    // Clamp addressing: coordinates past lastU / lastV move to edgeU / edgeV (see SpanClamp).
    __m256i lastU, lastV, edgeU, edgeV, highFuAC, highFuBD, highFv, w256;
};

MWK_SPAN_WIDE inline void SetUpConsts(SpanConsts& c, std::ptrdiff_t pitch, std::int64_t limI, std::int64_t limJ) {
    c.half = _mm256_set1_epi16(128);
    c.ff = _mm256_set1_epi16(255);
    c.spreadAlpha = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6, 7, 14, 15,
                                     14, 15, 14, 15, 14, 15);
    c.pickFuAC = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1,
                                  3, -1, 3, -1, 3, -1);
    c.pickFuBD = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 11, -1, 11, -1, 11, -1, 11, -1, 11, -1, 11, -1, 11, -1,
                                  11, -1, 11, -1, 11, -1, 11, -1, 11, -1);
    c.pickFv = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 11, -1, 11, -1, 11, -1, 11, -1, 3, -1, 3, -1, 3, -1, 3, -1, 11,
                                -1, 11, -1, 11, -1, 11, -1);
    c.pitch = _mm256_set1_epi64x(pitch);
    c.lastU = _mm256_set1_epi64x(limI * kOne - 1);
    c.lastV = _mm256_set1_epi64x(limJ * kOne - 1);
    c.edgeU = _mm256_set1_epi64x((limI - 1) * kOne);
    c.edgeV = _mm256_set1_epi64x((limJ - 1) * kOne);
    // The same picks into the high byte of each lane (the low byte zeroed).
    c.highFuAC = _mm256_set1_epi16(0x03FF);
    c.highFuBD = _mm256_set1_epi16(0x0BFF);
    c.highFv = _mm256_setr_epi16(0x03FF, 0x03FF, 0x03FF, 0x03FF, 0x0BFF, 0x0BFF, 0x0BFF, 0x0BFF, 0x03FF, 0x03FF, 0x03FF,
                                 0x03FF, 0x0BFF, 0x0BFF, 0x0BFF, 0x0BFF);
    c.w256 = _mm256_set1_epi16(256);
}

// The texture offsets (texel units) of four pixels at u, v (offsets included, in the texture).
MWK_SPAN_WIDE inline __m256i SpanWhere(__m256i u, __m256i v, const SpanConsts& c) {
    return _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), c.pitch), _mm256_srli_epi64(u, 32));
}

// The vertical step for four pixels from the horizontal steps of pixels 0 and 2 (hac) and
// 1 and 3 (hbd).
MWK_SPAN_WIDE inline __m256i SpanVertical4(__m256i hac, __m256i hbd, __m256i fv, const SpanConsts& c) {
    const __m256i tops = _mm256_unpacklo_epi64(hac, hbd), bots = _mm256_unpackhi_epi64(hac, hbd);  // 0 1 | 2 3
    const __m256i r = _mm256_add_epi16(_mm256_slli_epi16(tops, 8), _mm256_mullo_epi16(_mm256_sub_epi16(bots, tops), fv));
    return _mm256_srli_epi16(_mm256_add_epi16(r, c.half), 8);
}

// Four bilinear texels in the group layout from their footprints at `at`, with weights fuAC
// (pixels 0 and 2), fuBD (1 and 3) and fv spread over their lanes.
MWK_SPAN_WIDE inline __m256i SpanFilter4(const std::uint32_t* bits, std::ptrdiff_t pitch, __m256i where, __m256i fuAC,
                                         __m256i fuBD, __m256i fv, const SpanConsts& c) {
    alignas(32) std::int64_t at[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), where);
    const __m256i hac = SpanHorizontal2(bits + at[0], bits + at[2], pitch, fuAC, c.half);
    const __m256i hbd = SpanHorizontal2(bits + at[1], bits + at[3], pitch, fuBD, c.half);
    return SpanVertical4(hac, hbd, fv, c);
}

// Four bilinear texels whose footprints lie inside the texture.
MWK_SPAN_WIDE inline __m256i SpanBilinear4(const std::uint32_t* bits, std::ptrdiff_t pitch, __m256i u, __m256i v,
                                           const SpanConsts& c) {
    return SpanFilter4(bits, pitch, SpanWhere(u, v, c), _mm256_shuffle_epi8(u, c.pickFuAC),
                       _mm256_shuffle_epi8(u, c.pickFuBD), _mm256_shuffle_epi8(v, c.pickFv), c);
}

// Under clamp addressing a footprint that leaves the texture reads its edge texel twice.
// Moved to the edge footprint, it gives the same value: with weight 0 before the first
// column (row), and with weight 256 after the last, which takes the far texel whole.
// lastU .. edgeV come from limI = width - 1, limJ = height - 1 (both at least 1).
MWK_SPAN_WIDE inline __m256i SpanBilinear4Clamped(const std::uint32_t* bits, std::ptrdiff_t pitch, __m256i u, __m256i v,
                                                  const SpanConsts& c) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i highU = _mm256_cmpgt_epi64(u, c.lastU), highV = _mm256_cmpgt_epi64(v, c.lastV);
    u = _mm256_blendv_epi8(_mm256_andnot_si256(_mm256_cmpgt_epi64(zero, u), u), c.edgeU, highU);
    v = _mm256_blendv_epi8(_mm256_andnot_si256(_mm256_cmpgt_epi64(zero, v), v), c.edgeV, highV);
    const __m256i fuAC =
        _mm256_or_si256(_mm256_shuffle_epi8(u, c.pickFuAC), _mm256_and_si256(_mm256_shuffle_epi8(highU, c.highFuAC), c.w256));
    const __m256i fuBD =
        _mm256_or_si256(_mm256_shuffle_epi8(u, c.pickFuBD), _mm256_and_si256(_mm256_shuffle_epi8(highU, c.highFuBD), c.w256));
    const __m256i fv =
        _mm256_or_si256(_mm256_shuffle_epi8(v, c.pickFv), _mm256_and_si256(_mm256_shuffle_epi8(highV, c.highFv), c.w256));
    return SpanFilter4(bits, pitch, SpanWhere(u, v, c), fuAC, fuBD, fv, c);
}

// Four point texels in the group layout (in the texture).
MWK_SPAN_WIDE inline __m256i SpanPoint4(const std::uint32_t* bits, __m256i u, __m256i v, const SpanConsts& c) {
    alignas(32) std::int64_t at[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), SpanWhere(u, v, c));
    const __m128i four = _mm_setr_epi32(static_cast<int>(bits[at[0]]), static_cast<int>(bits[at[1]]),
                                        static_cast<int>(bits[at[2]]), static_cast<int>(bits[at[3]]));
    return _mm256_cvtepu8_epi16(four);
}

// Point texels under clamp addressing (lastU .. edgeV from limI = width, limJ = height).
MWK_SPAN_WIDE inline __m256i SpanPoint4Clamped(const std::uint32_t* bits, __m256i u, __m256i v, const SpanConsts& c) {
    const __m256i zero = _mm256_setzero_si256();
    u = _mm256_blendv_epi8(_mm256_andnot_si256(_mm256_cmpgt_epi64(zero, u), u), c.edgeU, _mm256_cmpgt_epi64(u, c.lastU));
    v = _mm256_blendv_epi8(_mm256_andnot_si256(_mm256_cmpgt_epi64(zero, v), v), c.edgeV, _mm256_cmpgt_epi64(v, c.lastV));
    return SpanPoint4(bits, u, v, c);
}

// The footprint grid (ClearMap::quads) of a texture under clamp addressing: its base at
// footprint (0, 0), its row length and the last footprint column and row. A footprint
// beyond the texture reads as the one at its edge, whose texels are the same clamped ones.
struct SpanGrid {
    const std::uint32_t* base;
    std::int64_t w1, lastI, lastJ;
};

inline std::ptrdiff_t SpanQuadAt(const SpanGrid& g, std::int64_t u, std::int64_t v) {
    const std::int64_t i = std::clamp<std::int64_t>(u >> 32, -1, g.lastI), j = std::clamp<std::int64_t>(v >> 32, -1, g.lastJ);
    return 4 * (j * g.w1 + i);
}

// Four bilinear texels at any coordinates from the grid: pixel p of the group at
// Uk + p dU, Vk + p dV (offsets included), also in the lanes of u and v for the weights. The
// indices are worked out in general registers, so the loads wait for no transfer out of
// the vector registers.
MWK_SPAN_WIDE inline __m256i SpanQuad4(const SpanGrid& g, std::int64_t Uk, std::int64_t Vk, std::int64_t dU,
                                       std::int64_t dV, __m256i u, __m256i v, const SpanConsts& c) {
    auto quad = [&g](std::ptrdiff_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.base + at)); };
    // Sums that wrap as the vector lanes do: the spare lanes of a one-pixel span may carry any step.
    auto at = [&g, Uk, Vk, dU, dV](std::uint64_t p) {
        return SpanQuadAt(g, static_cast<std::int64_t>(static_cast<std::uint64_t>(Uk) + p * static_cast<std::uint64_t>(dU)),
                          static_cast<std::int64_t>(static_cast<std::uint64_t>(Vk) + p * static_cast<std::uint64_t>(dV)));
    };
    const std::ptrdiff_t a0 = at(0), a1 = at(1), a2 = at(2), a3 = at(3);
    const __m256i m02 = _mm256_inserti128_si256(_mm256_castsi128_si256(quad(a0)), quad(a2), 1);
    const __m256i m13 = _mm256_inserti128_si256(_mm256_castsi128_si256(quad(a1)), quad(a3), 1);
    const __m256i hac = SpanHorizontalMix(m02, _mm256_shuffle_epi8(u, c.pickFuAC), c.half);
    const __m256i hbd = SpanHorizontalMix(m13, _mm256_shuffle_epi8(u, c.pickFuBD), c.half);
    return SpanVertical4(hac, hbd, _mm256_shuffle_epi8(v, c.pickFv), c);
}

// The product s (texel times colour, group layout) blended over the target's d.
template <SpanBlend B>
MWK_SPAN_WIDE inline __m256i SpanBlend4(__m256i s, __m256i d, const SpanConsts& c) {
    if constexpr (B == SpanBlend::Replace) {
        return s;
    } else {
        const __m256i a = _mm256_shuffle_epi8(s, c.spreadAlpha);
        if constexpr (B == SpanBlend::Alpha) {
            return SpanDiv255(
                _mm256_add_epi16(_mm256_mullo_epi16(s, a), _mm256_mullo_epi16(d, _mm256_sub_epi16(c.ff, a))), c.half);
        } else {
            // Up to 510 per lane: the pack saturates to 255 as the byte-wise saturating add does.
            return _mm256_add_epi16(SpanDiv255(_mm256_mullo_epi16(s, a), c.half), d);
        }
    }
}

// Texels (group layout) times their colours, blended into dst[0..m).
template <SpanBlend B>
MWK_SPAN_WIDE inline void SpanPut4(__m256i tex, __m256i col, std::uint32_t* dst, int m, __m128i orMask,
                                   const SpanConsts& c) {
    const bool partial = m < 4;
    const __m256i prod = SpanDiv255(_mm256_mullo_epi16(tex, col), c.half);
    __m256i d = _mm256_setzero_si256();
    if constexpr (B != SpanBlend::Replace) d = partial ? SpanLoad4(dst, m) : SpanLoad4(dst);
    const __m256i r = SpanBlend4<B>(prod, d, c);
    const __m128i out = _mm_or_si128(_mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)), orMask);
    if (partial) {
        SpanStore(dst, m, out);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
    }
}

// As SpanPut4 for the last m (1..3) pixels of a span with at least four pixels of the row
// from dst on: the whole four are read and written, those past the span with their own
// values (no branch on m).
template <SpanBlend B>
MWK_SPAN_WIDE inline void SpanPutLast(__m256i tex, __m256i col, std::uint32_t* dst, int m, __m128i orMask,
                                      const SpanConsts& c) {
    const __m128i keep = _mm_cmpgt_epi32(_mm_set1_epi32(m), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m256i prod = SpanDiv255(_mm256_mullo_epi16(tex, col), c.half);
    const __m256i r = SpanBlend4<B>(prod, _mm256_cvtepu8_epi16(old), c);
    const __m128i out = _mm_or_si128(_mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)), orMask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_blendv_epi8(old, out, keep));
}

// One span's fixed values, for the groups at its ends.
struct SpanCtx {
    const SamplerBinding* sampler;
    const std::uint32_t* bits;
    std::ptrdiff_t pitch;
    std::int64_t U, V, dU, dV, ofs;
    int k0, k1;  // the pixels whose footprints need no addressing
    const std::uint32_t* colours;
    std::uint32_t flat, alphaOr;
    std::uint32_t* dst;
};

// Pixels [k, k + m) (m 1..4) of any kind, under any addressing: those inside [k0, k1) fetched
// together, the lanes beyond repeating the nearest of them; the others one by one.
// Out of line: at most a few per span, and the loop of whole groups stays small.
template <SpanBlend B, bool Linear>
MWK_SPAN_WIDE __attribute__((noinline)) void SpanGroup(const SpanCtx& x, int k, int m) {
    SpanConsts c;
    SetUpConsts(c, x.pitch, 1, 1);
    const int lo = std::max(k, x.k0), hi = std::min(k + m, x.k1);
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    __m128i fetched = _mm_setzero_si128(), fromVector = _mm_setzero_si128();
    if (lo < hi) {
        auto at = [&](int l) { return static_cast<std::int64_t>(std::clamp(k + l, lo, hi - 1)); };
        const __m256i u = _mm256_setr_epi64x(x.U + at(0) * x.dU + x.ofs, x.U + at(1) * x.dU + x.ofs,
                                             x.U + at(2) * x.dU + x.ofs, x.U + at(3) * x.dU + x.ofs);
        const __m256i v = _mm256_setr_epi64x(x.V + at(0) * x.dV + x.ofs, x.V + at(1) * x.dV + x.ofs,
                                             x.V + at(2) * x.dV + x.ofs, x.V + at(3) * x.dV + x.ofs);
        const __m256i t = Linear ? SpanBilinear4(x.bits, x.pitch, u, v, c) : SpanPoint4(x.bits, u, v, c);
        fetched = _mm_packus_epi16(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
        fromVector = _mm_and_si128(_mm_cmpgt_epi32(lanes, _mm_set1_epi32(lo - k - 1)),
                                   _mm_cmpgt_epi32(_mm_set1_epi32(hi - k), lanes));
    }
    alignas(16) std::uint32_t four[4] = {0, 0, 0, 0};
    for (int l = 0; l < m; ++l) {
        if (k + l >= lo && k + l < hi) continue;
        const std::int64_t pu = x.U + (k + l) * x.dU, pv = x.V + (k + l) * x.dV;
        four[l] = Linear ? TexelLinearSse2(*x.sampler, pu, pv) : TexelPoint(*x.sampler, pu, pv);
    }
    const __m128i texels = _mm_blendv_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(four)), fetched, fromVector);
    __m256i col = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(x.flat)));
    if (x.colours) col = m < 4 ? SpanLoad4(x.colours + k, m) : SpanLoad4(x.colours + k);
    SpanPut4<B>(_mm256_cvtepu8_epi16(texels), col, x.dst + k, m, _mm_set1_epi32(static_cast<int>(x.alphaOr)), c);
}

// Pixels [k, k + m) (m 1..4) at u, v, some of whose footprints need addressing. Under clamp
// addressing, through the clamped fetch (the spare lanes of a last group read inside the
// texture too); else through SpanGroup.
template <SpanBlend B, bool Linear, bool Clamp>
MWK_SPAN_WIDE inline void SpanEdge(const SpanCtx& x, int k, int m, __m256i u, __m256i v, __m256i flat16, __m128i orMask,
                                   const SpanConsts& c) {
    if constexpr (Clamp) {
        const __m256i tex = Linear ? SpanBilinear4Clamped(x.bits, x.pitch, u, v, c) : SpanPoint4Clamped(x.bits, u, v, c);
        __m256i col = flat16;
        if (x.colours) col = m < 4 ? SpanLoad4(x.colours + k, m) : SpanLoad4(x.colours + k);
        SpanPut4<B>(tex, col, x.dst + k, m, orMask, c);
    } else {
        SpanGroup<B, Linear>(x, k, m);
    }
}

// A whole span. Clamp: clamp addressing both ways (and, bilinear, a texture of at least
// 2 x 2), where the groups at the ends go through the clamped fetch; else through SpanGroup.
template <SpanBlend B, bool Linear, bool Clamp>
MWK_SPAN_WIDE void SpanRun(const TexRows& j, std::uint32_t* dst, int n, std::int64_t U, std::int64_t V, std::int64_t dU,
                           std::int64_t dV, const std::uint32_t* colours) {
    const SamplerBinding& s = *j.sampler;
    const std::uint32_t* const bits = s.bits;
    const std::ptrdiff_t pitch = s.pitch;
    const std::int64_t ofs = Linear ? -(kOne >> 1) + (1 << 23) : (1 << 23);
    // A bilinear footprint is inside when its top-left texel is neither in the last column
    // nor in the last row; a point texel when it is in the texture.
    const std::int64_t limI = Linear ? s.width - 1 : s.width, limJ = Linear ? s.height - 1 : s.height;
    auto inside = [=](int k) {
        const std::int64_t i = (U + k * dU + ofs) >> 32, jj = (V + k * dV + ofs) >> 32;
        return static_cast<std::uint64_t>(i) < static_cast<std::uint64_t>(limI) &&
               static_cast<std::uint64_t>(jj) < static_cast<std::uint64_t>(limJ);
    };
    // Coordinates move one way along a span, so the footprints that need addressing lie at
    // its ends: [k0, k1) between them needs none.
    int k0 = 0, k1 = n;
    while (k0 < n && !inside(k0)) ++k0;
    while (k1 > k0 && !inside(k1 - 1)) --k1;

    SpanConsts c;
    SetUpConsts(c, pitch, limI, limJ);
    const __m256i flat16 = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(j.flat)));
    const __m128i orMask = _mm_set1_epi32(static_cast<int>(j.alphaOr));
    // Multiples of the steps wrap as the vector sums do: a one-pixel span may carry any step.
    auto times = [](std::int64_t d, std::uint64_t f) { return static_cast<long long>(static_cast<std::uint64_t>(d) * f); };
    __m256i u = _mm256_add_epi64(_mm256_set1_epi64x(U + ofs), _mm256_setr_epi64x(0, dU, times(dU, 2), times(dU, 3)));
    __m256i v = _mm256_add_epi64(_mm256_set1_epi64x(V + ofs), _mm256_setr_epi64x(0, dV, times(dV, 2), times(dV, 3)));
    const __m256i du4 = _mm256_set1_epi64x(times(dU, 4)), dv4 = _mm256_set1_epi64x(times(dV, 4));
    const SpanCtx x{&s, bits, pitch, U, V, dU, dV, ofs, k0, k1, colours, j.flat, j.alphaOr, dst};
    int k = 0;
    for (; k < k0; k += 4) {
        SpanEdge<B, Linear, Clamp>(x, k, std::min(4, n - k), u, v, flat16, orMask, c);
        u = _mm256_add_epi64(u, du4);
        v = _mm256_add_epi64(v, dv4);
    }
    for (; k + 4 <= k1; k += 4) {
        const __m256i tex = Linear ? SpanBilinear4(bits, pitch, u, v, c) : SpanPoint4(bits, u, v, c);
        u = _mm256_add_epi64(u, du4);
        v = _mm256_add_epi64(v, dv4);
        const __m256i col = colours ? SpanLoad4(colours + k) : flat16;
        SpanPut4<B>(tex, col, dst + k, 4, orMask, c);
    }
    for (; k < n; k += 4) {
        SpanEdge<B, Linear, Clamp>(x, k, std::min(4, n - k), u, v, flat16, orMask, c);
        u = _mm256_add_epi64(u, du4);
        v = _mm256_add_epi64(v, dv4);
    }
}

// A whole bilinear span under clamp addressing, through the footprint grid: no pixel needs
// telling apart, so every group takes the same path.
template <SpanBlend B>
MWK_SPAN_WIDE void SpanGridRun(const TexRows& j, std::uint32_t* dst, int n, int room, std::int64_t U, std::int64_t V,
                               std::int64_t dU, std::int64_t dV, const std::uint32_t* colours) {
    const SamplerBinding& s = *j.sampler;
    const std::int64_t ofs = -(kOne >> 1) + (1 << 23);
    const SpanGrid g{j.quads + 4 * (static_cast<std::ptrdiff_t>(s.width) + 2), s.width + 1, s.width - 1, s.height - 1};
    SpanConsts c;
    SetUpConsts(c, 0, 1, 1);
    const __m256i flat16 = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(j.flat)));
    const __m128i orMask = _mm_set1_epi32(static_cast<int>(j.alphaOr));
    auto times = [](std::int64_t d, std::uint64_t f) { return static_cast<long long>(static_cast<std::uint64_t>(d) * f); };
    __m256i u = _mm256_add_epi64(_mm256_set1_epi64x(U + ofs), _mm256_setr_epi64x(0, dU, times(dU, 2), times(dU, 3)));
    __m256i v = _mm256_add_epi64(_mm256_set1_epi64x(V + ofs), _mm256_setr_epi64x(0, dV, times(dV, 2), times(dV, 3)));
    const __m256i du4 = _mm256_set1_epi64x(times(dU, 4)), dv4 = _mm256_set1_epi64x(times(dV, 4));
    std::int64_t Uk = U + ofs, Vk = V + ofs;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256i tex = SpanQuad4(g, Uk, Vk, dU, dV, u, v, c);
        Uk += 4 * dU;
        Vk += 4 * dV;
        u = _mm256_add_epi64(u, du4);
        v = _mm256_add_epi64(v, dv4);
        SpanPut4<B>(tex, colours ? SpanLoad4(colours + k) : flat16, dst + k, 4, orMask, c);
    }
    if (k < n) {
        const int m = n - k;
        const __m256i tex = SpanQuad4(g, Uk, Vk, dU, dV, u, v, c);
        const __m256i col = colours ? SpanLoad4(colours + k, m) : flat16;
        if (k + 4 <= room) {
            SpanPutLast<B>(tex, col, dst + k, m, orMask, c);
        } else {
            SpanPut4<B>(tex, col, dst + k, m, orMask, c);
        }
    }
}

template <SpanBlend B>
void SpanRunOf(const TexRows& j, bool clamp, std::uint32_t* dst, int n, int room, const SpanAt& c,
               const std::uint32_t* colours) {
    if (j.linear && clamp && j.quads) return SpanGridRun<B>(j, dst, n, room, c.U, c.V, c.dU, c.dV, colours);
    if (j.linear) {
        return clamp ? SpanRun<B, true, true>(j, dst, n, c.U, c.V, c.dU, c.dV, colours)
                     : SpanRun<B, true, false>(j, dst, n, c.U, c.V, c.dU, c.dV, colours);
    }
    return clamp ? SpanRun<B, false, true>(j, dst, n, c.U, c.V, c.dU, c.dV, colours)
                 : SpanRun<B, false, false>(j, dst, n, c.U, c.V, c.dU, c.dV, colours);
}

}  // namespace

bool TexModulateRun(const TexRows& r, std::uint32_t* row, int xs, int py, int n, const std::uint32_t* colours) {
    const SamplerBinding& s = *r.sampler;
    const double fx = xs, fy = py;
    const double T0 = (r.u[0] + r.u[1] * fx + r.u[2] * fy) * s.width;
    const double S0 = (r.v[0] + r.v[1] * fx + r.v[2] * fy) * s.height;
    SpanAt c = StartOf(r, T0, S0, n);
    // Along one texel row FetchRun copies or reads whole rows.
    if (c.dV == 0 && (r.linear ? (c.dU >= 0 && c.dU <= 2 * kOne) : c.dU == kOne)) return false;
    std::uint32_t* dst = row + xs;
    int a = 0, b = n;
    // Through the footprint grid a clear pixel costs less than finding it (it blends to the
    // target's own value, as a skipped one keeps it).
    const bool clamp = s.addressU != 1 && s.addressV != 1 && (!r.linear || (s.width >= 2 && s.height >= 2));
    const bool grid = r.linear && clamp && r.quads;
    if (r.clear && !grid) {
        VisibleOf(r, c, n, &a, &b);
        if (r.clearOr != 0) {
            for (int k = 0; k < a; ++k) dst[k] |= r.clearOr;
            for (int k = b; k < n; ++k) dst[k] |= r.clearOr;
        }
        if (b <= a) return true;
        c.U += a * c.dU;
        c.V += a * c.dV;
    }
    const std::uint32_t* cols = colours ? colours + a : nullptr;
    const int room = r.width - xs - a;  // pixels of the row from dst + a on
    switch (r.blend) {
        case SpanBlend::Replace: SpanRunOf<SpanBlend::Replace>(r, clamp, dst + a, b - a, room, c, cols); break;
        case SpanBlend::Alpha: SpanRunOf<SpanBlend::Alpha>(r, clamp, dst + a, b - a, room, c, cols); break;
        case SpanBlend::Add: SpanRunOf<SpanBlend::Add>(r, clamp, dst + a, b - a, room, c, cols); break;
    }
    return true;
}

#undef MWK_SPAN_WIDE  // unity builds: keep the macro to this file

#else

bool TexModulateRun(const TexRows&, std::uint32_t*, int, int, int, const std::uint32_t*) { return false; }

#endif

}  // namespace compat::d3d9::detail
