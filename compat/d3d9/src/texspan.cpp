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
#include "spanclear.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace compat::d3d9::detail {

namespace {

constexpr std::int64_t kOne = std::int64_t{1} << 32;
constexpr int kLongestRun = 64;  // longer spans go to the separate passes
constexpr int kLongSpan = 48;     // from here on clear ends are looked up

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
    // The grid serves bilinear spans under clamp addressing.
    const SamplerBinding& s = *r.sampler;
    const ClearMap* map = s.clearMap;
    const bool usable = r.linear && s.addressU != 1 && s.addressV != 1;
    r.quads = usable && map && !map->quads.empty() ? map->quads.data() : nullptr;
    if (r.quads) {
        constexpr std::int64_t M = ClearMap::kQuadMargin;
        r.gridRow = s.width + 1 + 2 * M;
        r.grid = r.quads + 16 * ((1 + M) * r.gridRow + 1 + M);
        r.loU = r.loV = (-1 - M) * kOne;
        r.hiU = (s.width + M) * kOne - 1;
        r.hiV = (s.height + M) * kOne - 1;
        r.near = r.step < (std::uint64_t{1} << 40);
    }
}

#if defined(__x86_64__)

#define MWK_SPAN_WIDE __attribute__((target("avx2")))
// The pixel loop and what leads to it are inlined into the row loop, so that the constants
// are set up once per block of rows; gcc's own limits left them as calls, and the loop then
// passed its vectors through memory.
#define MWK_SPAN_INLINE MWK_SPAN_WIDE __attribute__((always_inline)) inline

namespace {

// Exact round(x / 255) of 16-bit lanes holding at most 255 * 255: the rounding of Mul255
// and of the blends, (y + (y >> 8)) >> 8 with y = x + 128, which is (y * 257) >> 16 (y stays
// below 2^16, and the bits dropped by y >> 8 never carry into bit 8 of the sum).
MWK_SPAN_WIDE inline __m256i SpanDiv255(__m256i x, __m256i half) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, half), _mm256_set1_epi16(257));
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

// The horizontal step of the bilinear filter for two pixels, one per 128-bit lane, from
// their footprints' grid entries (clearmap.h): lefts holds (left << 8) + 128 of the top and
// bottom rows, diffs right - left. wide.cpp's sums, modulo 2^16 as there:
// ((left << 8) + (right - left) fu + 128) >> 8.
MWK_SPAN_WIDE inline __m256i SpanHorizontalMix(__m256i lefts, __m256i diffs, __m256i fu) {
    return _mm256_srli_epi16(_mm256_add_epi16(lefts, _mm256_mullo_epi16(diffs, fu)), 8);
}

// The constants of a span. A pixel's filter weights are byte 3 of its coordinates
// ((x >> 24) & 255), which the low 32 bits alone give: the coordinates' vector holds those of
// u and v of pixels 0 and 1 in its low 128-bit lane (u0 v0 u1 v1) and of pixels 2 and 3 in
// the high one, and the picks move the weights into the 16-bit lanes of their pixels'
// channels. alphaLanes: the alpha channels' low bytes.
struct SpanConsts {
    __m256i half, ff, spreadAlpha, pickFuAC, pickFuBD, pickFv, alphaLanes;
};

MWK_SPAN_WIDE inline void SetUpConsts(SpanConsts& c) {
    c.half = _mm256_set1_epi16(128);
    c.ff = _mm256_set1_epi16(255);
    c.spreadAlpha = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6, 7, 14, 15,
                                     14, 15, 14, 15, 14, 15);
    c.pickFuAC = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1, 3, -1,
                                  3, -1, 3, -1, 3, -1);
    c.pickFuBD = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 11, -1, 11, -1, 11, -1, 11, -1, 11, -1, 11, -1, 11, -1,
                                  11, -1, 11, -1, 11, -1, 11, -1, 11, -1);
    c.pickFv = _mm256_setr_epi8(7, -1, 7, -1, 7, -1, 7, -1, 15, -1, 15, -1, 15, -1, 15, -1, 7, -1, 7, -1, 7, -1, 7, -1, 15,
                                -1, 15, -1, 15, -1, 15, -1);
    c.alphaLanes = _mm256_set1_epi64x(static_cast<long long>(0x00FF000000000000u));
}

// The vertical step for four pixels from the horizontal steps of pixels 0 and 2 (hac) and
// 1 and 3 (hbd).
MWK_SPAN_WIDE inline __m256i SpanVertical4(__m256i hac, __m256i hbd, __m256i fv, const SpanConsts& c) {
    const __m256i tops = _mm256_unpacklo_epi64(hac, hbd), bots = _mm256_unpackhi_epi64(hac, hbd);  // 0 1 | 2 3
    const __m256i r = _mm256_add_epi16(_mm256_slli_epi16(tops, 8), _mm256_mullo_epi16(_mm256_sub_epi16(bots, tops), fv));
    return _mm256_srli_epi16(_mm256_add_epi16(r, c.half), 8);
}

// The footprint grid (ClearMap::quads) of a texture under clamp addressing: its base at
// footprint (0, 0), its row length and the last footprint column and row. A footprint
// beyond the texture reads as the one at its edge, whose texels are the same clamped ones;
// within the grid's margin it holds them itself.
struct SpanGrid {
    const std::uint16_t* base;
    std::int64_t w1, lastI, lastJ;
};

inline std::ptrdiff_t SpanQuadAt(const SpanGrid& g, std::int64_t u, std::int64_t v) {
    const std::int64_t i = std::clamp<std::int64_t>(u >> 32, -1, g.lastI), j = std::clamp<std::int64_t>(v >> 32, -1, g.lastJ);
    return 16 * (j * g.w1 + i);
}

// Whether lanes 0 .. lanes - 1 of a span (coordinates U + k dU, V + k dV, offsets included)
// all read footprints inside the grid's margin, so that they need no clamping: the
// coordinates move in a straight line, so the first and the last lane tell.
inline bool SpanInsideMargin(const SpanGrid& g, std::int64_t U, std::int64_t V, std::int64_t dU, std::int64_t dV,
                             int lanes) {
    constexpr std::int64_t M = ClearMap::kQuadMargin;
    auto inside = [](std::int64_t x0, std::int64_t dx, int lanes, std::int64_t last) {
        std::int64_t span = 0, x1 = 0;
        if (__builtin_mul_overflow(dx, static_cast<std::int64_t>(lanes - 1), &span) || __builtin_add_overflow(x0, span, &x1)) {
            return false;
        }
        const std::int64_t lo = std::min(x0, x1) >> 32, hi = std::max(x0, x1) >> 32;
        return lo >= -1 - M && hi <= last + M;
    };
    return inside(U, dU, lanes, g.lastI) && inside(V, dV, lanes, g.lastJ);
}

// 16 bytes from a and 16 from b, in the low and the high 128-bit lane.
MWK_SPAN_WIDE inline __m256i SpanLoad2(const std::uint16_t* a, const std::uint16_t* b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

// Four bilinear texels at any coordinates from the grid: pixel p of the group at
// Uk + p dU, Vk + p dV (offsets included), also in the lanes of uv (SpanConsts) for the weights. The
// indices are worked out in general registers, so the loads wait for no transfer out of
// the vector registers. Clamp: off, every pixel lies inside the grid's margin.
template <bool Clamp>
MWK_SPAN_INLINE __m256i SpanQuad4(const SpanGrid& g, std::int64_t Uk, std::int64_t Vk, std::int64_t dU, std::int64_t dV,
                                  __m256i uv, const SpanConsts& c) {
    // Sums that wrap as the vector lanes do: the spare lanes of a one-pixel span may carry any step.
    auto at = [&g, Uk, Vk, dU, dV](std::uint64_t p) {
        const auto u = static_cast<std::int64_t>(static_cast<std::uint64_t>(Uk) + p * static_cast<std::uint64_t>(dU));
        const auto v = static_cast<std::int64_t>(static_cast<std::uint64_t>(Vk) + p * static_cast<std::uint64_t>(dV));
        if constexpr (Clamp) {
            return SpanQuadAt(g, u, v);
        } else {
            return static_cast<std::ptrdiff_t>(16 * ((v >> 32) * g.w1 + (u >> 32)));
        }
    };
    const std::ptrdiff_t a0 = at(0), a1 = at(1), a2 = at(2), a3 = at(3);
    const std::uint16_t* b = g.base;
    const __m256i hac =
        SpanHorizontalMix(SpanLoad2(b + a0, b + a2), SpanLoad2(b + a0 + 8, b + a2 + 8), _mm256_shuffle_epi8(uv, c.pickFuAC));
    const __m256i hbd =
        SpanHorizontalMix(SpanLoad2(b + a1, b + a3), SpanLoad2(b + a1 + 8, b + a3 + 8), _mm256_shuffle_epi8(uv, c.pickFuBD));
    return SpanVertical4(hac, hbd, _mm256_shuffle_epi8(uv, c.pickFv), c);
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
template <SpanBlend B, bool Tint>
MWK_SPAN_WIDE inline void SpanPut4(__m256i tex, __m256i col, std::uint32_t* dst, int m, __m128i orMask,
                                   const SpanConsts& c) {
    const bool partial = m < 4;
    const __m256i prod = Tint ? SpanDiv255(_mm256_mullo_epi16(tex, col), c.half) : tex;
    if constexpr (B != SpanBlend::Replace) {
        // Groups of one kind, as in sprites' insides and margins: clear products leave the
        // target as it is, opaque ones replace it (over it); what the sums give too. One test
        // tells mixed groups (alphas neither all 0 nor all 255; they are at most 255).
        if (!partial && !_mm256_testnzc_si256(prod, c.alphaLanes)) {
            if (_mm256_testz_si256(prod, c.alphaLanes)) {
                if (_mm_testz_si128(orMask, orMask)) return;
            } else if (B == SpanBlend::Alpha) {
                const __m128i out = _mm_packus_epi16(_mm256_castsi256_si128(prod), _mm256_extracti128_si256(prod, 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(out, orMask));
                return;
            }
        }
    }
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
template <SpanBlend B, bool Tint>
MWK_SPAN_WIDE inline void SpanPutLast(__m256i tex, __m256i col, std::uint32_t* dst, int m, __m128i orMask,
                                      const SpanConsts& c) {
    const __m128i keep = _mm_cmpgt_epi32(_mm_set1_epi32(m), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m256i prod = Tint ? SpanDiv255(_mm256_mullo_epi16(tex, col), c.half) : tex;
    const __m256i r = SpanBlend4<B>(prod, _mm256_cvtepu8_epi16(old), c);
    const __m128i out = _mm_or_si128(_mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)), orMask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_blendv_epi8(old, out, keep));
}

// A whole bilinear span under clamp addressing, through the footprint grid: no pixel needs
// telling apart, so every group takes the same path. Clamp: as SpanQuad4's.
template <SpanBlend B, bool Tint, bool Clamp>
MWK_SPAN_INLINE void SpanGridRun(const SpanGrid& g, const TexRows& j, std::uint32_t* dst, int n, int room,
                                 std::int64_t U, std::int64_t V, std::int64_t dU, std::int64_t dV,
                                 const std::uint32_t* colours) {
    SpanConsts c;
    SetUpConsts(c);
    const __m256i flat16 = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(j.flat)));
    const __m128i orMask = _mm_set1_epi32(static_cast<int>(j.alphaOr));
    // The low 32 bits of u and v in pairs, stepped in 32-bit lanes: the sums' low bits are
    // those of the whole coordinates.
    auto pair = [](std::int64_t a, std::int64_t b) {
        return static_cast<long long>((static_cast<std::uint64_t>(a) & 0xFFFFFFFFu) | static_cast<std::uint64_t>(b) << 32);
    };
    const __m256i d = _mm256_set1_epi64x(pair(dU, dV));
    __m256i uv = _mm256_add_epi32(_mm256_set1_epi64x(pair(U, V)), _mm256_mullo_epi32(d, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)));
    const __m256i d4 = _mm256_slli_epi32(d, 2);
    std::int64_t Uk = U, Vk = V;
    // Each group's texels are fetched a step ahead of its blend, so that the next group's
    // loads and filter overlap this group's blend.
    __m256i tex = SpanQuad4<Clamp>(g, Uk, Vk, dU, dV, uv, c);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        Uk += 4 * dU;
        Vk += 4 * dV;
        uv = _mm256_add_epi32(uv, d4);
        __m256i next = tex;
        if (k + 4 < n) next = SpanQuad4<Clamp>(g, Uk, Vk, dU, dV, uv, c);
        SpanPut4<B, Tint>(tex, colours ? SpanLoad4(colours + k) : flat16, dst + k, 4, orMask, c);
        tex = next;
    }
    if (k < n) {
        const int m = n - k;
        const __m256i col = colours ? SpanLoad4(colours + k, m) : flat16;
        if (k + 4 <= room) {
            SpanPutLast<B, Tint>(tex, col, dst + k, m, orMask, c);
        } else {
            SpanPut4<B, Tint>(tex, col, dst + k, m, orMask, c);
        }
    }
}

// SpanGridRun with the grid of r's texture, unclamped where every lane of the span lies
// inside the grid's margin.
template <SpanBlend B, bool Tint>
MWK_SPAN_INLINE void SpanGridRun(const TexRows& r, std::uint32_t* dst, int n, int room, std::int64_t U, std::int64_t V,
                                 std::int64_t dU, std::int64_t dV, const std::uint32_t* colours) {
    const SamplerBinding& s = *r.sampler;
    const std::int64_t ofs = -(kOne >> 1) + (1 << 23);
    const SpanGrid g{r.grid, r.gridRow, s.width - 1, s.height - 1};
    U += ofs;
    V += ofs;
    // With the triangle's small steps, a span whose first and last lanes lie inside lies
    // inside throughout, and nothing on the way overflows.
    const int last = ((n + 3) & ~3) - 1;
    auto in = [](std::int64_t x, std::int64_t lo, std::int64_t hi) {
        return static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(lo) <=
               static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    };
    const bool inside = r.near && dU == r.fixedU && dV == r.fixedV
                            ? in(U, r.loU, r.hiU) && in(V, r.loV, r.hiV) && in(U + last * dU, r.loU, r.hiU) &&
                                  in(V + last * dV, r.loV, r.hiV)
                            : SpanInsideMargin(g, U, V, dU, dV, last + 1);
    if (inside) {
        SpanGridRun<B, Tint, false>(g, r, dst, n, room, U, V, dU, dV, colours);
    } else {
        SpanGridRun<B, Tint, true>(g, r, dst, n, room, U, V, dU, dV, colours);
    }
}

// The start of a span from xs on at the row whose plane terms are u2y = u[2] fy and
// v2y = v[2] fy, or false where the separate steps do as well or better: long spans, and
// spans along one texel row, where FetchRun reads whole rows.
MWK_SPAN_WIDE inline bool SpanBegin(const TexRows& r, int xs, double u2y, double v2y, int n, SpanCoords& c) {
    // Long spans do better in separate passes, whose blend takes whole groups of opaque or
    // clear pixels eight at a time.
    if (n > kLongestRun) return false;
    const SamplerBinding& s = *r.sampler;
    const double fx = xs;
    const double T0 = (r.u[0] + r.u[1] * fx + u2y) * s.width;
    const double S0 = (r.v[0] + r.v[1] * fx + v2y) * s.height;
    c = SpanStart(T0, S0, r.dT, r.dS, r.fixedU, r.fixedV, n);
    return !(c.dV == 0 && c.dU >= 0 && c.dU <= 2 * kOne);
}

// Draws a span taken by SpanBegin, which starts at start.
template <SpanBlend B, bool Tint>
MWK_SPAN_INLINE void SpanDraw(const TexRows& r, std::uint32_t* row, int xs, int n, const SpanCoords& start,
                              const std::uint32_t* colours) {
    std::int64_t U = start.U, V = start.V;
    const std::int64_t dU = start.dU, dV = start.dV;
    std::uint32_t* dst = row + xs;
    int a = 0, b = n;
    // Through the grid a clear pixel of a short span costs less than finding it (it blends to
    // the target's own value, as a skipped one keeps it).
    if (r.clear && n >= kLongSpan) {
        VisibleRange(*r.sampler, r.linear, start, n, &a, &b, r.step, r.invStep);
        if (r.clearOr != 0) {
            for (int k = 0; k < a; ++k) dst[k] |= r.clearOr;
            for (int k = b; k < n; ++k) dst[k] |= r.clearOr;
        }
        if (b <= a) return;
        U += a * dU;
        V += a * dV;
    }
    const std::uint32_t* cols = colours ? colours + a : nullptr;
    const int room = r.width - xs - a;  // pixels of the row from dst + a on
    SpanGridRun<B, Tint>(r, dst + a, b - a, room, U, V, dU, dV, cols);
}

// SpanDraw for callers without the 256-bit target.
template <SpanBlend B, bool Tint>
MWK_SPAN_WIDE void SpanDrawCall(const TexRows& r, std::uint32_t* row, int xs, int n, const SpanCoords& start,
                                const std::uint32_t* colours) {
    SpanDraw<B, Tint>(r, row, xs, n, start, colours);
}

constexpr int kMostRows = 32;  // TexModulateRows' block

// TexModulateRows for one blend: every row's start first, then the pixels.
template <SpanBlend B, bool Tint>
MWK_SPAN_WIDE std::uint32_t RowsDraw(const TexRows& r, std::uint32_t* bits, std::ptrdiff_t pitch, int y0, int rows,
                                     const std::int64_t* lo, const std::int64_t* hi) {
    SpanCoords starts[kMostRows];
    std::uint32_t take = 0, refused = 0;
    for (int i = 0; i < rows; ++i) {
        if (lo[i] > hi[i]) continue;
        const double fy = y0 + i;
        const std::uint32_t bit = 1u << i;
        const int n = static_cast<int>(hi[i] - lo[i] + 1);
        if (SpanBegin(r, static_cast<int>(lo[i]), r.u[2] * fy, r.v[2] * fy, n, starts[i])) {
            take |= bit;
        } else {
            refused |= bit;
        }
    }
    for (; take != 0; take &= take - 1) {
        const int i = __builtin_ctz(take);
        SpanDraw<B, Tint>(r, bits + static_cast<std::ptrdiff_t>(y0 + i) * pitch, static_cast<int>(lo[i]),
                          static_cast<int>(hi[i] - lo[i] + 1), starts[i], nullptr);
    }
    return refused;
}

}  // namespace

bool TexModulateRun(const TexRows& r, std::uint32_t* row, int xs, int py, int n, const std::uint32_t* colours) {
    if (!r.quads) return false;
    const double fy = py;
    SpanCoords c;
    if (!SpanBegin(r, xs, r.u[2] * fy, r.v[2] * fy, n, c)) return false;
    // Times white is the texel itself (round(t * 255 / 255) is t): no multiply then.
    const bool tint = colours || r.flat != 0xFFFFFFFFu;
    switch (r.blend) {
        case SpanBlend::Replace:
            tint ? SpanDrawCall<SpanBlend::Replace, true>(r, row, xs, n, c, colours)
                 : SpanDrawCall<SpanBlend::Replace, false>(r, row, xs, n, c, colours);
            break;
        case SpanBlend::Alpha:
            tint ? SpanDrawCall<SpanBlend::Alpha, true>(r, row, xs, n, c, colours)
                 : SpanDrawCall<SpanBlend::Alpha, false>(r, row, xs, n, c, colours);
            break;
        case SpanBlend::Add:
            tint ? SpanDrawCall<SpanBlend::Add, true>(r, row, xs, n, c, colours)
                 : SpanDrawCall<SpanBlend::Add, false>(r, row, xs, n, c, colours);
            break;
    }
    return true;
}

std::uint32_t TexModulateRows(const TexRows& r, std::uint32_t* bits, std::ptrdiff_t pitch, int y0, int rows,
                              const std::int64_t* lo, const std::int64_t* hi) {
    const std::uint32_t all = rows >= kMostRows ? ~0u : (1u << rows) - 1;
    if (!r.quads || rows > kMostRows) return all;
    const bool tint = r.flat != 0xFFFFFFFFu;
    switch (r.blend) {
        case SpanBlend::Replace:
            return tint ? RowsDraw<SpanBlend::Replace, true>(r, bits, pitch, y0, rows, lo, hi)
                        : RowsDraw<SpanBlend::Replace, false>(r, bits, pitch, y0, rows, lo, hi);
        case SpanBlend::Alpha:
            return tint ? RowsDraw<SpanBlend::Alpha, true>(r, bits, pitch, y0, rows, lo, hi)
                        : RowsDraw<SpanBlend::Alpha, false>(r, bits, pitch, y0, rows, lo, hi);
        case SpanBlend::Add:
            return tint ? RowsDraw<SpanBlend::Add, true>(r, bits, pitch, y0, rows, lo, hi)
                        : RowsDraw<SpanBlend::Add, false>(r, bits, pitch, y0, rows, lo, hi);
    }
    return all;
}

#undef MWK_SPAN_INLINE  // unity builds: keep the macros to this file
#undef MWK_SPAN_WIDE

#else

bool TexModulateRun(const TexRows&, std::uint32_t*, int, int, int, const std::uint32_t*) { return false; }

std::uint32_t TexModulateRows(const TexRows&, std::uint32_t*, std::ptrdiff_t, int, int rows, const std::int64_t*,
                              const std::int64_t*) {
    return rows >= 32 ? ~0u : (1u << rows) - 1;
}

#endif

}  // namespace compat::d3d9::detail
