// AVX2 loops of the rasterizer; see wide.h. Each mirrors an SSE2 or scalar path of
// raster.cpp operation for operation in 16-bit lanes, so the bytes are the same.
#include "wide.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace compat::d3d9::detail {

namespace {
std::atomic<bool> g_wideEnabled{true};
}  // namespace

void SetWideVectorsEnabled(bool enabled) { g_wideEnabled.store(enabled, std::memory_order_relaxed); }

#if defined(__x86_64__)

#define MWK_WIDE __attribute__((target("avx2")))

bool WideVectors() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has && g_wideEnabled.load(std::memory_order_relaxed);
}

namespace {

// The horizontal step of the bilinear filter along one texel row for four pixels whose
// blocks start at indices a, b, c, d of `row`: a, b | c, d with their channels in 16-bit
// lanes, weights fu likewise. a * (256 - f) + b * f is a * 256 + (b - a) * f, as in the SSE2
// path; a * 256 + 128 comes from interleaving the texel bytes above bytes of 128, in one step.
MWK_WIDE inline __m256i HorizontalRow4(const std::uint32_t* row, std::int64_t a, std::int64_t b, std::int64_t c,
                                       std::int64_t d, __m256i fu) {
    auto pair = [](const std::uint32_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
    const __m128i ab = _mm_unpacklo_epi32(pair(row + a), pair(row + b));  // left a, left b, right a, right b
    const __m128i cd = _mm_unpacklo_epi32(pair(row + c), pair(row + d));
    const __m256i mix = _mm256_inserti128_si256(_mm256_castsi128_si256(ab), cd, 1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i left = _mm256_unpacklo_epi8(mix, zero), right = _mm256_unpackhi_epi8(mix, zero);
    const __m256i leftHalf = _mm256_unpacklo_epi8(_mm256_set1_epi8(-128), mix);  // left * 256 + 128
    return _mm256_srli_epi16(_mm256_add_epi16(leftHalf, _mm256_mullo_epi16(_mm256_sub_epi16(right, left), fu)), 8);
}

// Each pixel's alpha (16-bit lanes 3 and 7 of every 128-bit lane) into its four lanes.
MWK_WIDE inline __m256i SpreadAlphaWide(__m256i px16) {
    const __m256i pick = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                          6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    return _mm256_shuffle_epi8(px16, pick);
}

// Exact round(x / 255) of 16-bit lanes holding at most 255 * 255. With y = x + 128 the
// scalar form is (y + (y >> 8)) >> 8, which equals (y * 257) >> 16: the fraction y / 256
// that the inner shift drops cannot carry past the outer one.
MWK_WIDE inline __m256i Div255Wide(__m256i x) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// a * (256 - f) + b * f, rounded, in 16-bit lanes (as a * 256 + (b - a) * f).
MWK_WIDE inline __m256i Lerp16(__m256i a, __m256i b, __m256i f, __m256i half) {
    const __m256i x = _mm256_add_epi16(_mm256_slli_epi16(a, 8), _mm256_mullo_epi16(_mm256_sub_epi16(b, a), f));
    return _mm256_srli_epi16(_mm256_add_epi16(x, half), 8);
}

// Two texels (one per 128-bit lane, channels in 32-bit lanes) as byte / 255 floats: the
// first at to[0..3], the second four texels further.
MWK_WIDE inline void PutUnits(__m256i px32, __m256 unit, float* to) {
    const __m256 f = _mm256_div_ps(_mm256_cvtepi32_ps(px32), unit);
    _mm_storeu_ps(to, _mm256_castps256_ps128(f));
    _mm_storeu_ps(to + 16, _mm256_extractf128_ps(f, 1));
}

// Eight pixels of the alpha blend, s over d, before alphaOr: the SSE2 path's sums
// s a + d (255 - a), each channel, rounded by Div255. One multiply-add of byte pairs gives
// them: the weights a and 255 - a are unsigned bytes, the colours less 128 signed ones, so
// the sum is theirs less 128 * 255 (within 16 bits signed; added back with Div255's 128).
MWK_WIDE inline __m256i AlphaOver8(__m256i s, __m256i d) {
    // Pixel p's alpha (byte 3 of its four) into both bytes of its channels' 16-bit lanes,
    // the second then turned into 255 - a.
    const __m256i alphaLow = _mm256_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7,  //
                                              3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7);
    const __m256i alphaHigh = _mm256_setr_epi8(11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15,  //
                                               11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15);
    const __m256i invertSecond = _mm256_set1_epi16(static_cast<short>(0xFF00));
    const __m256i bias = _mm256_set1_epi8(-128), back = _mm256_set1_epi16(static_cast<short>(128 * 255 + 128));
    const __m256i sb = _mm256_xor_si256(s, bias), db = _mm256_xor_si256(d, bias);
    const __m256i wl = _mm256_xor_si256(_mm256_shuffle_epi8(s, alphaLow), invertSecond);
    const __m256i wh = _mm256_xor_si256(_mm256_shuffle_epi8(s, alphaHigh), invertSecond);
    const __m256i xl = _mm256_add_epi16(_mm256_maddubs_epi16(wl, _mm256_unpacklo_epi8(sb, db)), back);
    const __m256i xh = _mm256_add_epi16(_mm256_maddubs_epi16(wh, _mm256_unpackhi_epi8(sb, db)), back);
    // round(x / 255) as Div255Wide, with its 128 already in x.
    const __m256i k257 = _mm256_set1_epi16(257);
    return _mm256_packus_epi16(_mm256_mulhi_epu16(xl, k257), _mm256_mulhi_epu16(xh, k257));
}

// Eight pixels' colours times their alpha, rounded: the additive blend's source term.
MWK_WIDE inline __m256i ScaleByAlpha8(__m256i s) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sl = _mm256_unpacklo_epi8(s, zero), sh = _mm256_unpackhi_epi8(s, zero);
    return _mm256_packus_epi16(Div255Wide(_mm256_mullo_epi16(sl, SpreadAlphaWide(sl))),
                               Div255Wide(_mm256_mullo_epi16(sh, SpreadAlphaWide(sh))));
}

// All ones in the first `count` 32-bit lanes (count 0..8).
MWK_WIDE inline __m256i TailMask(int count) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

}  // namespace

// Four bilinear texels at the coordinates in the 64-bit lanes of u and v (offset included),
// whose top left texels are bits[at[0..3]].
MWK_WIDE inline __m128i Bilinear4At(const std::uint32_t* bits, std::ptrdiff_t pitch, __m256i u, __m256i v,
                                    const std::int64_t* at) {
    // A pixel's 8-bit weight is byte 3 of its 64-bit coordinate: pixels 0, 1 | 2, 3 spread
    // into their four 16-bit lanes by a byte shuffle (-1 gives 0).
    const __m256i spread = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 11, -1, 11, -1, 11, -1, 11, -1,  //
                                            3, -1, 3, -1, 3, -1, 3, -1, 11, -1, 11, -1, 11, -1, 11, -1);
    // The high byte of each 16-bit lane, packed into the low half of its 128-bit lane.
    const __m256i highBytes = _mm256_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                               1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i fu = _mm256_shuffle_epi8(u, spread);
    // Two bases, so that each load's address is a base plus a scaled index.
    const __m256i tops = HorizontalRow4(bits, at[0], at[1], at[2], at[3], fu);
    const __m256i bots = HorizontalRow4(bits + pitch, at[0], at[1], at[2], at[3], fu);
    const __m256i r = _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(tops, 8), _mm256_set1_epi16(128)),
                                       _mm256_mullo_epi16(_mm256_sub_epi16(bots, tops), _mm256_shuffle_epi8(v, spread)));
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_shuffle_epi8(r, highBytes), _MM_SHUFFLE(3, 1, 2, 0)));
}

MWK_WIDE inline __m128i Bilinear4(const std::uint32_t* bits, std::ptrdiff_t pitch, __m256i u, __m256i v) {
    const __m256i pitchW = _mm256_set1_epi64x(pitch);
    alignas(32) std::int64_t at[4];
    const __m256i where = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), pitchW), _mm256_srli_epi64(u, 32));
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), where);
    return Bilinear4At(bits, pitch, u, v, at);
}

MWK_WIDE void BilinearRunWide(const std::uint32_t* bits, std::ptrdiff_t pitch, std::int64_t U, std::int64_t V,
                              std::int64_t dU, std::int64_t dV, int count, std::uint32_t* out) {
    const std::int64_t ofs = -(std::int64_t{1} << 31) + (1 << 23);
    // The four pixels' coordinates plus the offset, in 64-bit lanes: the same sums as the
    // scalar path's U + k dU + ofs. Inside the texture both shifted values are small and
    // not negative, so logical shifts give what the arithmetic ones give.
    __m256i u = _mm256_setr_epi64x(U + ofs, U + dU + ofs, U + 2 * dU + ofs, U + 3 * dU + ofs);
    __m256i v = _mm256_setr_epi64x(V + ofs, V + dV + ofs, V + 2 * dV + ofs, V + 3 * dV + ofs);
    const __m256i du4 = _mm256_set1_epi64x(4 * dU), dv4 = _mm256_set1_epi64x(4 * dV);
    int k = 0;
    // The texel indices in general registers as well: the loads then need not wait for the
    // vector sums to pass through memory.
    std::int64_t su = U + ofs, sv = V + ofs;
    for (; k + 4 <= count; k += 4) {
        std::int64_t at[4];
        for (int l = 0; l < 4; ++l) {
            at[l] = (sv >> 32) * pitch + (su >> 32);
            su += dU;
            sv += dV;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), Bilinear4At(bits, pitch, u, v, at));
        u = _mm256_add_epi64(u, du4);
        v = _mm256_add_epi64(v, dv4);
    }
    if (k < count) {
        // The last 1..3 pixels: the spare lanes repeat the last one, so every read stays
        // within the run's footprints.
        const int last = count - 1 - k;
        const std::int64_t Uk = U + k * dU + ofs, Vk = V + k * dV + ofs;
        auto lane = [last](std::int64_t c, std::int64_t d, int l) { return c + (l < last ? l : last) * d; };
        u = _mm256_setr_epi64x(Uk, lane(Uk, dU, 1), lane(Uk, dU, 2), lane(Uk, dU, 3));
        v = _mm256_setr_epi64x(Vk, lane(Vk, dV, 1), lane(Vk, dV, 2), lane(Vk, dV, 3));
        alignas(16) std::uint32_t four[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(four), Bilinear4(bits, pitch, u, v));
        for (int l = 0; l <= last; ++l) out[k + l] = four[l];
    }
}

MWK_WIDE int FootprintsWide(const float* a, float d, double size, bool linear, int n, std::int64_t* out) {
    const __m256d sz = _mm256_set1_pd(size), limit = _mm256_set1_pd(268435456.0), nlimit = _mm256_set1_pd(-268435456.0);
    const __m256d scale = _mm256_set1_pd(4294967296.0), big = _mm256_set1_pd(1125899906842624.0);  // 2^32, 2^50
    const __m256d sign = _mm256_set1_pd(-0.0), half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0);
    const __m256d two52 = _mm256_set1_pd(4503599627370496.0), round = _mm256_set1_pd(6755399441055744.0);
    const __m256d bias = _mm256_set1_pd(linear ? -2147483648.0 + 8388608.0 : 8388608.0);
    const __m256d shift = _mm256_set1_pd(linear ? 1.0 / 16777216.0 : 1.0 / 4294967296.0);
    const __m128 dv = _mm_set1_ps(d);
    int p = 0;
    for (; p + 4 <= n; p += 4) {
        __m256d t = _mm256_mul_pd(_mm256_cvtps_pd(_mm_add_ps(_mm_loadu_ps(a + p), dv)), sz);
        t = _mm256_and_pd(t, _mm256_cmp_pd(t, t, _CMP_ORD_Q));  // NaN: 0
        t = _mm256_min_pd(_mm256_max_pd(t, nlimit), limit);
        const __m256d x = _mm256_mul_pd(t, scale);
        const __m256d ax = _mm256_andnot_pd(sign, x);
        if (_mm256_movemask_pd(_mm256_cmp_pd(ax, big, _CMP_GE_OS)) != 0) break;
        const __m256d y = _mm256_add_pd(ax, half);
        __m256d f = _mm256_sub_pd(_mm256_add_pd(y, two52), two52);
        f = _mm256_sub_pd(f, _mm256_and_pd(_mm256_cmp_pd(f, y, _CMP_GT_OS), one));  // floor(|x| + 0.5)
        const __m256d r = _mm256_or_pd(f, _mm256_and_pd(x, sign));                  // the 32.32 coordinate
        const __m256d z = _mm256_mul_pd(_mm256_add_pd(r, bias), shift);
        __m256d g = _mm256_sub_pd(_mm256_add_pd(z, round), round);
        g = _mm256_sub_pd(g, _mm256_and_pd(_mm256_cmp_pd(g, z, _CMP_GT_OS), one));  // floor
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p), _mm256_cvtepi32_epi64(_mm256_cvttpd_epi32(g)));
    }
    return p;
}

MWK_WIDE int AddFourTapsWide(float* c, const float* r0, const float* r1, const float* r2, const float* r3,
                             const float* w, int pixels) {
    const __m256 w0 = _mm256_set1_ps(w[0]), w1 = _mm256_set1_ps(w[1]), w2 = _mm256_set1_ps(w[2]), w3 = _mm256_set1_ps(w[3]);
    const int floats = pixels / 2 * 8;
    for (int i = 0; i < floats; i += 8) {
        __m256 x = _mm256_loadu_ps(c + i);
        x = _mm256_add_ps(x, _mm256_mul_ps(_mm256_loadu_ps(r0 + i), w0));
        x = _mm256_add_ps(x, _mm256_mul_ps(_mm256_loadu_ps(r1 + i), w1));
        x = _mm256_add_ps(x, _mm256_mul_ps(_mm256_loadu_ps(r2 + i), w2));
        x = _mm256_add_ps(x, _mm256_mul_ps(_mm256_loadu_ps(r3 + i), w3));
        _mm256_storeu_ps(c + i, x);
    }
    return pixels / 2 * 2;
}

MWK_WIDE bool ProgressionWide(const std::int64_t* v, int n, std::int64_t step) {
    const std::int64_t v0 = v[0];
    int p = 0;
    if (n >= 4) {
        __m256i expect = _mm256_setr_epi64x(v0, v0 + step, v0 + 2 * step, v0 + 3 * step);
        const __m256i step4 = _mm256_set1_epi64x(4 * step);
        for (; p + 4 <= n; p += 4) {  // most misses show at once: leave early
            const __m256i diff = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + p)), expect);
            if (!_mm256_testz_si256(diff, diff)) return false;
            expect = _mm256_add_epi64(expect, step4);
        }
    }
    for (; p < n; ++p) {
        if (v[p] != v0 + step * p) return false;
    }
    return true;
}

MWK_WIDE int SampleRowWide(const std::uint32_t* top, std::ptrdiff_t pitch, int fu, int fv, int count, float* out) {
    const std::uint32_t* bottom = top + pitch;
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(128);
    const __m256i wu = _mm256_set1_epi16(static_cast<short>(fu)), wv = _mm256_set1_epi16(static_cast<short>(fv));
    const __m256 unit = _mm256_set1_ps(255.0f);
    int p = 0;
    for (; p + 8 <= count; p += 8) {
        const __m256i tl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + p));
        const __m256i tr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + p + 1));
        const __m256i bl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + p));
        const __m256i br = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + p + 1));
        // Per lane: lo holds pixels 0, 1 (and 4, 5), hi pixels 2, 3 (and 6, 7).
        const __m256i lo = Lerp16(Lerp16(_mm256_unpacklo_epi8(tl, zero), _mm256_unpacklo_epi8(tr, zero), wu, half),
                                  Lerp16(_mm256_unpacklo_epi8(bl, zero), _mm256_unpacklo_epi8(br, zero), wu, half), wv, half);
        const __m256i hi = Lerp16(Lerp16(_mm256_unpackhi_epi8(tl, zero), _mm256_unpackhi_epi8(tr, zero), wu, half),
                                  Lerp16(_mm256_unpackhi_epi8(bl, zero), _mm256_unpackhi_epi8(br, zero), wu, half), wv, half);
        PutUnits(_mm256_unpacklo_epi16(lo, zero), unit, out + 4 * p);
        PutUnits(_mm256_unpackhi_epi16(lo, zero), unit, out + 4 * (p + 1));
        PutUnits(_mm256_unpacklo_epi16(hi, zero), unit, out + 4 * (p + 2));
        PutUnits(_mm256_unpackhi_epi16(hi, zero), unit, out + 4 * (p + 3));
    }
    return p;
}

MWK_WIDE int BlendAlphaWide(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alphaOr) {
    const __m256i orMask = _mm256_set1_epi32(static_cast<int>(alphaOr));
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        // Opaque groups give the source, clear ones the destination: what the sums give too.
        if (_mm256_testc_si256(s, alphaMask)) {  // every alpha byte all ones
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(s, orMask));
            continue;
        }
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        if (_mm256_testz_si256(s, alphaMask)) {  // every alpha byte zero
            if (alphaOr != 0) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(d, orMask));
            continue;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(AlphaOver8(s, d), orMask));
    }
    if (i < n) {  // the last 1..7 pixels, through masked loads and stores
        const __m256i m = TailMask(n - i);
        const __m256i s = _mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), m);
        const __m256i d = _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + i), m);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), m, _mm256_or_si256(AlphaOver8(s, d), orMask));
    }
    return n;
}

// Eight texels s times the colours c (or flat16, one pixel in 16-bit lanes twice, when !perPixel).
MWK_WIDE inline __m256i Modulate8(__m256i s, __m256i c, bool perPixel, __m256i flat16) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i cl = perPixel ? _mm256_unpacklo_epi8(c, zero) : flat16;
    const __m256i ch = perPixel ? _mm256_unpackhi_epi8(c, zero) : flat16;
    return _mm256_packus_epi16(Div255Wide(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), cl)),
                               Div255Wide(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), ch)));
}

MWK_WIDE int ModulateWide(std::uint32_t* out, const std::uint32_t* in, const std::uint32_t* by, std::uint32_t flat,
                          int n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i flat16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(flat)), zero);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i c = by ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(by + i)) : zero;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), Modulate8(s, c, by != nullptr, flat16));
    }
    if (i < n) {  // the last 1..7 pixels, through masked loads and stores
        const __m256i m = TailMask(n - i);
        const __m256i s = _mm256_maskload_epi32(reinterpret_cast<const int*>(in + i), m);
        const __m256i c = by ? _mm256_maskload_epi32(reinterpret_cast<const int*>(by + i), m) : zero;
        _mm256_maskstore_epi32(reinterpret_cast<int*>(out + i), m, Modulate8(s, c, by != nullptr, flat16));
    }
    return n;
}

MWK_WIDE int BlendAddWide(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alphaOr) {
    const __m256i orMask = _mm256_set1_epi32(static_cast<int>(alphaOr));
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        __m256i add;
        if (_mm256_testz_si256(s, alphaMask)) {  // every alpha byte zero
            if (alphaOr != 0) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(d, orMask));
            continue;
        }
        if (_mm256_testc_si256(s, alphaMask)) {  // every alpha byte all ones
            add = s;  // round(c * 255 / 255) is c
        } else {
            add = ScaleByAlpha8(s);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(_mm256_adds_epu8(add, d), orMask));
    }
    if (i < n) {
        const __m256i m = TailMask(n - i);
        const __m256i s = _mm256_maskload_epi32(reinterpret_cast<const int*>(src + i), m);
        const __m256i d = _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + i), m);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), m, _mm256_or_si256(_mm256_adds_epu8(ScaleByAlpha8(s), d), orMask));
    }
    return n;
}

namespace {
// The horizontal step for four pixels p0..p3 whose texels `row` holds at the lanes `at`
// names in the order left p0, p1, right p0, p1 | left p2, p3, right p2, p3: p0, p1 | p2, p3
// with their channels in 16-bit lanes, rounded.
MWK_WIDE inline __m256i Horizontal4(__m256i row, __m256i at, __m256i fu) {
    const __m256i t = _mm256_permutevar8x32_epi32(row, at), zero = _mm256_setzero_si256();
    const __m256i left = _mm256_unpacklo_epi8(t, zero), right = _mm256_unpackhi_epi8(t, zero);
    const __m256i leftHalf = _mm256_unpacklo_epi8(_mm256_set1_epi8(-128), t);  // left * 256 + 128
    return _mm256_srli_epi16(_mm256_add_epi16(leftHalf, _mm256_mullo_epi16(_mm256_sub_epi16(right, left), fu)), 8);
}

// Four pixels of BilinearRowWide at the coordinates in u's 64-bit lanes (offset included),
// the first one's left texel at index `first`. Their footprints lie within the eight texels
// from there (three steps of at most two texels, plus its right neighbour); near the row's
// end the window is the row's last eight texels instead (`lastWindow` on), which still hold
// them, as every footprint lies inside the row.
MWK_WIDE inline __m128i RowFour(const std::uint32_t* top, const std::uint32_t* bottom, std::int64_t lastWindow, __m256i u,
                                std::int64_t first, __m256i fvw) {
    // The texel index (high 32 bits) of pixels 0, 1, 0, 1 | 2, 3, 2, 3, plus one for the right texels.
    const __m256i pickIndex = _mm256_setr_epi32(1, 3, 1, 3, 5, 7, 5, 7), rightOne = _mm256_setr_epi32(0, 0, 1, 1, 0, 0, 1, 1);
    // A pixel's weight is byte 3 of its coordinate: pixels 0, 1 | 2, 3 into their four 16-bit lanes.
    const __m256i spread = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 11, -1, 11, -1, 11, -1, 11, -1,  //
                                            3, -1, 3, -1, 3, -1, 3, -1, 11, -1, 11, -1, 11, -1, 11, -1);
    const __m256i highBytes = _mm256_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                               1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    const std::int64_t i0 = std::min(first, lastWindow);
    const __m256i tw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i0));
    const __m256i bw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i0));
    const __m256i at = _mm256_add_epi32(
        _mm256_sub_epi32(_mm256_permutevar8x32_epi32(u, pickIndex), _mm256_set1_epi32(static_cast<int>(i0))), rightOne);
    const __m256i fu = _mm256_shuffle_epi8(u, spread);
    const __m256i ht = Horizontal4(tw, at, fu), hb = Horizontal4(bw, at, fu);
    const __m256i r = _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(ht, 8), _mm256_set1_epi16(128)),
                                       _mm256_mullo_epi16(_mm256_sub_epi16(hb, ht), fvw));
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_shuffle_epi8(r, highBytes), _MM_SHUFFLE(3, 1, 2, 0)));
}
}  // namespace

MWK_WIDE int BilinearRowWide(const std::uint32_t* top, std::ptrdiff_t pitch, int width, std::int64_t U, std::int64_t dU,
                             std::uint32_t fv, int count, std::uint32_t* out) {
    if (width < 8) return 0;  // no eight-texel window fits
    const std::int64_t ofs = -(std::int64_t{1} << 31) + (1 << 23);
    const __m256i fvw = _mm256_set1_epi16(static_cast<short>(fv));
    const std::int64_t lastWindow = width - 8;
    const std::uint32_t* bottom = top + pitch;
    __m256i u = _mm256_setr_epi64x(U + ofs, U + dU + ofs, U + 2 * dU + ofs, U + 3 * dU + ofs);
    const __m256i du4 = _mm256_set1_epi64x(4 * dU);
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), RowFour(top, bottom, lastWindow, u, (U + k * dU + ofs) >> 32, fvw));
        u = _mm256_add_epi64(u, du4);
    }
    if (k < count) {
        // The last 1..3 pixels: the spare lanes repeat the last one, and only the first
        // count - k are stored.
        const int last = count - 1 - k;
        const std::int64_t Uk = U + k * dU + ofs;
        auto lane = [&](int l) { return Uk + (l < last ? l : last) * dU; };
        const __m128i m = _mm_cmpgt_epi32(_mm_set1_epi32(count - k), _mm_setr_epi32(0, 1, 2, 3));
        const __m256i u4 = _mm256_setr_epi64x(Uk, lane(1), lane(2), lane(3));
        _mm_maskstore_epi32(reinterpret_cast<int*>(out + k), m, RowFour(top, bottom, lastWindow, u4, Uk >> 32, fvw));
    }
    return count;
}

#undef MWK_WIDE  // unity builds: keep the macro to this file

#else

bool WideVectors() { return false; }
void BilinearRunWide(const std::uint32_t*, std::ptrdiff_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, int,
                     std::uint32_t*) {}
int FootprintsWide(const float*, float, double, bool, int, std::int64_t*) { return 0; }
int AddFourTapsWide(float*, const float*, const float*, const float*, const float*, const float*, int) { return 0; }
bool ProgressionWide(const std::int64_t*, int, std::int64_t) { return false; }
int SampleRowWide(const std::uint32_t*, std::ptrdiff_t, int, int, int, float*) { return 0; }
int BlendAlphaWide(std::uint32_t*, const std::uint32_t*, int, std::uint32_t) { return 0; }
int BlendAddWide(std::uint32_t*, const std::uint32_t*, int, std::uint32_t) { return 0; }
int ModulateWide(std::uint32_t*, const std::uint32_t*, const std::uint32_t*, std::uint32_t, int) { return 0; }
int BilinearRowWide(const std::uint32_t*, std::ptrdiff_t, int, std::int64_t, std::int64_t, std::uint32_t, int,
                    std::uint32_t*) {
    return 0;
}

#endif

}  // namespace compat::d3d9::detail
