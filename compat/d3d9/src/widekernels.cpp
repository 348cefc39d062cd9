// AVX2 loops of the built-in kernels; see widekernels.h. Products and sums are rounded one
// by one (no fused multiply-add: target("avx2") does not enable it), so the bytes are
// those of the 128-bit and scalar paths.
#include "widekernels.h"

#include "wide.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace compat::d3d9::detail {

#if defined(__x86_64__)

#define MWK_WIDE_KERNEL __attribute__((target("avx2")))

namespace {

// Pixel a and pixel a + 4 (four floats each) in the two halves of one vector.
MWK_WIDE_KERNEL inline __m256 LoadPair(const float* p, int a) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 4 * a)), _mm_loadu_ps(p + 4 * (a + 4)), 1);
}

// Four floats of each of eight pixels as four vectors of one channel each, pixels in order.
MWK_WIDE_KERNEL inline void LoadChannels(const float* p, __m256 ch[4]) {
    const __m256 v0 = LoadPair(p, 0), v1 = LoadPair(p, 1), v2 = LoadPair(p, 2), v3 = LoadPair(p, 3);
    const __m256 t0 = _mm256_unpacklo_ps(v0, v1), t1 = _mm256_unpackhi_ps(v0, v1);
    const __m256 t2 = _mm256_unpacklo_ps(v2, v3), t3 = _mm256_unpackhi_ps(v2, v3);
    ch[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    ch[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    ch[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    ch[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// FloatToColor's steps on one channel: NaN to 0, clamp to 0..1, * 255 + 0.5, truncate.
MWK_WIDE_KERNEL inline __m256i ToByte(__m256 x) {
    x = _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q));
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    x = _mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f));
    return _mm256_cvttps_epi32(x);
}

MWK_WIDE_KERNEL inline void StorePixels(__m256 b, __m256 g, __m256 r, __m256 a, std::uint32_t* out) {
    const __m256i px = _mm256_or_si256(_mm256_or_si256(ToByte(b), _mm256_slli_epi32(ToByte(g), 8)),
                                       _mm256_or_si256(_mm256_slli_epi32(ToByte(r), 16), _mm256_slli_epi32(ToByte(a), 24)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), px);
}

// (c + (c - grey) * saturation) * blend for one channel.
MWK_WIDE_KERNEL inline __m256 Saturate(__m256 c, __m256 grey, __m256 saturation, __m256 blend) {
    const __m256 d = _mm256_sub_ps(c, grey);
    return _mm256_mul_ps(_mm256_add_ps(c, _mm256_mul_ps(d, saturation)), blend);
}

}  // namespace

MWK_WIDE_KERNEL int TintWide(const TintConstants& k, const float* t, const float* col, bool flat, int n,
                             std::uint32_t* out) {
    const __m256 third = _mm256_set1_ps(k.third), zero = _mm256_setzero_ps();
    __m256 sat[4], blend[4], fc[4];
    for (int i = 0; i < 4; ++i) {
        sat[i] = _mm256_set1_ps(k.saturation[i]);
        blend[i] = _mm256_set1_ps(k.blend[i]);
        fc[i] = _mm256_set1_ps(col[i]);
    }
    int p = 0;
    for (; p + 8 <= n; p += 8) {
        __m256 tx[4], cx[4];
        LoadChannels(t + 4 * p, tx);  // b g r a
        if (!flat) LoadChannels(col + 4 * p, cx);
        const __m256* cl = flat ? fc : cx;  // r g b a
        const __m256 r = _mm256_mul_ps(tx[2], cl[0]), g = _mm256_mul_ps(tx[1], cl[1]), b = _mm256_mul_ps(tx[0], cl[2]),
                     a = _mm256_mul_ps(tx[3], cl[3]);
        if (k.kind == TintConstants::Kind::Colorize) {
            StorePixels(_mm256_mul_ps(a, blend[2]), _mm256_mul_ps(a, blend[1]), _mm256_mul_ps(a, blend[0]),
                        _mm256_mul_ps(a, blend[3]), out + p);
            continue;
        }
        const __m256 grey = _mm256_add_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(r, third), _mm256_mul_ps(g, third)), _mm256_mul_ps(b, third)),
            _mm256_mul_ps(a, zero));
        if (k.kind == TintConstants::Kind::Grayscale) {
            StorePixels(_mm256_mul_ps(grey, blend[2]), _mm256_mul_ps(grey, blend[1]), _mm256_mul_ps(grey, blend[0]),
                        _mm256_mul_ps(a, blend[3]), out + p);
            continue;
        }
        StorePixels(Saturate(b, grey, sat[2], blend[2]), Saturate(g, grey, sat[1], blend[1]),
                    Saturate(r, grey, sat[0], blend[0]), Saturate(a, grey, sat[3], blend[3]), out + p);
    }
    return p;
}

MWK_WIDE_KERNEL int ModulateToPixelsWide(const float* c, const float* col, bool flat, int n, std::uint32_t* out) {
    __m256 fc[4];
    for (int i = 0; i < 4; ++i) fc[i] = _mm256_set1_ps(col[i]);
    int p = 0;
    for (; p + 8 <= n; p += 8) {
        __m256 x[4], cx[4];
        LoadChannels(c + 4 * p, x);  // b g r a
        if (!flat) LoadChannels(col + 4 * p, cx);
        const __m256* cl = flat ? fc : cx;  // r g b a
        StorePixels(_mm256_mul_ps(x[0], cl[2]), _mm256_mul_ps(x[1], cl[1]), _mm256_mul_ps(x[2], cl[0]),
                    _mm256_mul_ps(x[3], cl[3]), out + p);
    }
    return p;
}

MWK_WIDE_KERNEL int MaskToPixelsWide(const float* t, const float* col, bool flat, const float* mask, int n,
                                     std::uint32_t* out) {
    __m256 fc[4];
    for (int i = 0; i < 4; ++i) fc[i] = _mm256_set1_ps(col[i]);
    int p = 0;
    for (; p + 8 <= n; p += 8) {
        __m256 x[4], cx[4], m[4];
        LoadChannels(t + 4 * p, x);     // b g r a
        LoadChannels(mask + 4 * p, m);  // b g r a
        if (!flat) LoadChannels(col + 4 * p, cx);
        const __m256* cl = flat ? fc : cx;  // r g b a
        StorePixels(_mm256_mul_ps(x[0], cl[2]), _mm256_mul_ps(x[1], cl[1]), _mm256_mul_ps(x[2], cl[0]),
                    _mm256_mul_ps(_mm256_mul_ps(x[3], cl[3]), m[3]), out + p);
    }
    return p;
}

MWK_WIDE_KERNEL int AddOneTapWide(float* c, const float* r, float w, int pixels) {
    const __m256 wv = _mm256_set1_ps(w);
    const int floats = pixels / 2 * 8;
    for (int i = 0; i < floats; i += 8) {
        _mm256_storeu_ps(c + i, _mm256_add_ps(_mm256_loadu_ps(c + i), _mm256_mul_ps(_mm256_loadu_ps(r + i), wv)));
    }
    return pixels / 2 * 2;
}

#undef MWK_WIDE_KERNEL

#else

int TintWide(const TintConstants&, const float*, const float*, bool, int, std::uint32_t*) { return 0; }
int ModulateToPixelsWide(const float*, const float*, bool, int, std::uint32_t*) { return 0; }
int AddOneTapWide(float*, const float*, float, int) { return 0; }
int MaskToPixelsWide(const float*, const float*, bool, const float*, int, std::uint32_t*) { return 0; }

#endif

}  // namespace compat::d3d9::detail
