// Triangle, line and clear rasterization with Direct3D 9 rules: pixel centres at integer
// coordinates, a top-left fill rule on positions snapped to 1/256 pixel, texel centres at
// (i + 0.5) / size, 8-bit sub-texel filtering weights, and 8-bit colour arithmetic rounded
// to nearest. Fast paths (1:1 texel copies, interior spans, flat colours, the engine's three
// blend modes) give the same bytes as the general path.
#include "raster.h"
#include "clearmap.h"
#include "kernels.h"
#include "rowwalk.h"
#include "sampling.h"
#include "spanclear.h"
#include "texspan.h"
#include "wide.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace compat::d3d9::detail {
namespace {

constexpr double kGuard = 32768.0;       // vertices beyond this are clipped first
constexpr int kBandRows = 32;
constexpr int kChunk = 256;
// The bytes of a TriSetup that a band of the fast paths reads (its planes of u and v last).
constexpr std::size_t kHotSetup = offsetof(TriSetup, plane) + 2 * sizeof(TriSetup::plane[0]);

constexpr std::uint8_t kTopDisable = 1, kTopSelect1 = 2, kTopSelect2 = 3, kTopModulate = 4, kTopModulate2x = 5,
                       kTopModulate4x = 6, kTopAdd = 7;
constexpr std::uint8_t kArgDiffuse = 0, kArgCurrent = 1, kArgTexture = 2, kArgSpecular = 4;
constexpr std::uint8_t kBlendZero = 1, kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6;

inline std::uint32_t Mul255(std::uint32_t a, std::uint32_t b) {
    std::uint32_t x = a * b + 128;
    return (x + (x >> 8)) >> 8;
}

inline std::uint32_t Modulate(std::uint32_t c, std::uint32_t d) {
    return Pack(Mul255((c >> 16) & 255, (d >> 16) & 255), Mul255((c >> 8) & 255, (d >> 8) & 255),
                Mul255(c & 255, d & 255), Mul255(c >> 24, d >> 24));
}

inline std::uint32_t BlendAlpha(std::uint32_t s, std::uint32_t d) {
    std::uint32_t a = s >> 24;
    if (a == 255) return s;
    if (a == 0) return d;
    std::uint32_t ia = 255 - a;
    std::uint32_t rb = (s & 0xFF00FFu) * a + (d & 0xFF00FFu) * ia + 0x800080u;
    rb = ((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    std::uint32_t ag = ((s >> 8) & 0xFF00FFu) * a + ((d >> 8) & 0xFF00FFu) * ia + 0x800080u;
    ag = (ag + ((ag >> 8) & 0xFF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}

inline std::uint32_t BlendAdd(std::uint32_t s, std::uint32_t d) {
    std::uint32_t a = s >> 24;
    if (a == 0) return d;
    std::uint32_t rb = (s & 0xFF00FFu) * a + 0x800080u;
    rb = ((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    std::uint32_t ag = ((s >> 8) & 0xFF00FFu) * a + 0x800080u;
    ag = ((ag + ((ag >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    rb += d & 0xFF00FFu;
    ag += (d >> 8) & 0xFF00FFu;
    rb |= ((rb >> 8) & 0x10001u) * 0xFFu;
    ag |= ((ag >> 8) & 0x10001u) * 0xFFu;
    return (rb & 0xFF00FFu) | ((ag & 0xFF00FFu) << 8);
}

inline std::uint32_t Factor(std::uint8_t f, std::uint32_t sc, std::uint32_t sa, std::uint32_t dc, std::uint32_t da) {
    switch (f) {
        case kBlendZero: return 0;
        case kBlendOne: return 255;
        case 3: return sc;
        case 4: return 255 - sc;
        case kBlendSrcAlpha: return sa;
        case kBlendInvSrcAlpha: return 255 - sa;
        case 7: return da;
        case 8: return 255 - da;
        case 9: return dc;
        case 10: return 255 - dc;
        case 11: return std::min(sa, 255 - da);
        default: return 0;
    }
}

// The general blend: min(255, round((src * sf + dst * df) / 255)) for each channel,
// alpha included (no separate alpha blending).
inline std::uint32_t BlendGeneric(std::uint32_t s, std::uint32_t d, std::uint8_t sf, std::uint8_t df) {
    std::uint32_t sa = s >> 24, da = d >> 24;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        std::uint32_t sc = (s >> shift) & 255, dc = (d >> shift) & 255;
        std::uint8_t fs = sf, fd = df;
        if (shift == 24 && fs == 11) fs = kBlendOne;
        if (shift == 24 && fd == 11) fd = kBlendOne;
        std::uint32_t sum = sc * Factor(fs, sc, sa, dc, da) + dc * Factor(fd, sc, sa, dc, da);
        out |= std::min<std::uint32_t>(255, (sum + 127) / 255) << shift;
    }
    return out;
}

enum class BlendKind { Replace, Alpha, Add, Generic };

BlendKind ClassifyBlend(const DrawState& st, bool fast) {
    if (!st.blendEnable || (st.srcBlend == kBlendOne && st.dstBlend == kBlendZero)) {
        return fast || !st.blendEnable ? BlendKind::Replace : BlendKind::Generic;
    }
    if (!fast) return BlendKind::Generic;
    if (st.srcBlend == kBlendSrcAlpha && st.dstBlend == kBlendInvSrcAlpha) return BlendKind::Alpha;
    if (st.srcBlend == kBlendSrcAlpha && st.dstBlend == kBlendOne) return BlendKind::Add;
    return BlendKind::Generic;
}

#if defined(__SSE2__)
// Exact round(x / 255) of 16-bit lanes holding at most 255 * 255.
inline __m128i Div255(__m128i x) {
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

inline __m128i SpreadAlpha(__m128i px16) {  // two pixels in 16-bit lanes
    px16 = _mm_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_shufflehi_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3));
}

// Two pixels at a time; the same values as BlendAlpha / BlendAdd.
void BlendAlphaSse2(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alphaOr) {
    const __m128i zero = _mm_setzero_si128(), ff = _mm_set1_epi16(255), orMask = _mm_set1_epi32(static_cast<int>(alphaOr));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        __m128i sl = _mm_unpacklo_epi8(s, zero), sh = _mm_unpackhi_epi8(s, zero);
        __m128i dl = _mm_unpacklo_epi8(d, zero), dh = _mm_unpackhi_epi8(d, zero);
        __m128i al = SpreadAlpha(sl), ah = SpreadAlpha(sh);
        __m128i rl = Div255(_mm_add_epi16(_mm_mullo_epi16(sl, al), _mm_mullo_epi16(dl, _mm_sub_epi16(ff, al))));
        __m128i rh = Div255(_mm_add_epi16(_mm_mullo_epi16(sh, ah), _mm_mullo_epi16(dh, _mm_sub_epi16(ff, ah))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_packus_epi16(rl, rh), orMask));
    }
    for (; i < n; ++i) dst[i] = BlendAlpha(src[i], dst[i]) | alphaOr;
}

void BlendAddSse2(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alphaOr) {
    const __m128i zero = _mm_setzero_si128(), orMask = _mm_set1_epi32(static_cast<int>(alphaOr));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        __m128i sl = _mm_unpacklo_epi8(s, zero), sh = _mm_unpackhi_epi8(s, zero);
        __m128i rl = Div255(_mm_mullo_epi16(sl, SpreadAlpha(sl)));
        __m128i rh = Div255(_mm_mullo_epi16(sh, SpreadAlpha(sh)));
        __m128i sum = _mm_adds_epu8(_mm_packus_epi16(rl, rh), d);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(sum, orMask));
    }
    for (; i < n; ++i) dst[i] = BlendAdd(src[i], dst[i]) | alphaOr;
}
#endif

void BlendSpan(BlendKind kind, const DrawState& st, std::uint32_t* dst, const std::uint32_t* src, int n,
               std::uint32_t alphaOr, bool wide) {
    switch (kind) {
        case BlendKind::Replace:
            if (alphaOr == 0) {
                std::memcpy(dst, src, static_cast<std::size_t>(n) * 4);
            } else {
                for (int i = 0; i < n; ++i) dst[i] = src[i] | alphaOr;
            }
            break;
        case BlendKind::Alpha:
#if defined(__SSE2__)
            if (wide) {
                const int done = BlendAlphaWide(dst, src, n, alphaOr);
                dst += done;
                src += done;
                n -= done;
            }
            if (n > 0) BlendAlphaSse2(dst, src, n, alphaOr);
#else
            for (int i = 0; i < n; ++i) dst[i] = BlendAlpha(src[i], dst[i]) | alphaOr;
#endif
            break;
        case BlendKind::Add:
#if defined(__SSE2__)
            if (wide) {
                const int done = BlendAddWide(dst, src, n, alphaOr);
                dst += done;
                src += done;
                n -= done;
            }
            if (n > 0) BlendAddSse2(dst, src, n, alphaOr);
#else
            for (int i = 0; i < n; ++i) dst[i] = BlendAdd(src[i], dst[i]) | alphaOr;
#endif
            break;
        case BlendKind::Generic:
            for (int i = 0; i < n; ++i) dst[i] = BlendGeneric(src[i], dst[i], st.srcBlend, st.dstBlend) | alphaOr;
            break;
    }
}

#if defined(__SSE2__)
// Horizontal step of BilinearSse2 for one pixel: its top and bottom rows in 16-bit lanes.
inline __m128i HorizontalSse2(const std::uint32_t* p, std::ptrdiff_t pitch, std::uint32_t fu) {
    const __m128i zero = _mm_setzero_si128();
    __m128i top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    __m128i bot = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch));
    __m128i mix = _mm_unpacklo_epi32(top, bot);
    __m128i left = _mm_unpacklo_epi8(mix, zero), right = _mm_unpackhi_epi8(mix, zero);
    __m128i h = _mm_add_epi16(_mm_slli_epi16(left, 8),
                              _mm_mullo_epi16(_mm_sub_epi16(right, left), _mm_set1_epi16(static_cast<short>(fu))));
    return _mm_srli_epi16(_mm_add_epi16(h, _mm_set1_epi16(128)), 8);
}

// Two pixels: the vertical steps share one multiply.
inline void BilinearPairSse2(const std::uint32_t* pa, const std::uint32_t* pb, std::ptrdiff_t pitch, std::uint32_t fua,
                             std::uint32_t fva, std::uint32_t fub, std::uint32_t fvb, std::uint32_t* out) {
    __m128i ha = HorizontalSse2(pa, pitch, fua), hb = HorizontalSse2(pb, pitch, fub);
    __m128i tops = _mm_unpacklo_epi64(ha, hb), bots = _mm_unpackhi_epi64(ha, hb);
    __m128i wb = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(fva)), _mm_set1_epi16(static_cast<short>(fvb)));
    __m128i v = _mm_add_epi16(_mm_slli_epi16(tops, 8), _mm_mullo_epi16(_mm_sub_epi16(bots, tops), wb));
    v = _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(128)), 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
}
#endif

// Fills out[0..n) with the texels of the pixels at c. With `direct`, a 1:1 run that lies in
// one texture row is not copied: *direct points at it instead (else at out).
// Out of line, as the span loop around it is large enough already.
// `wide` is WideVectors(), asked once per triangle rather than once per span.
__attribute__((noinline)) void FetchRun(const SamplerBinding& s, bool linear, const SpanCoords& c, int n, std::uint32_t* out,
                                        bool fast, bool wide, const std::uint32_t** direct = nullptr) {
    std::int64_t U = c.U, V = c.V;
    const std::int64_t dU = c.dU, dV = c.dV;
    if (direct) *direct = out;
    const std::int64_t one = std::int64_t{1} << 32;
    if (fast && dV == 0 && dU == one) {
        // 1:1 along the row: a copy when the filter lands on texel centres.
        std::int64_t tu = (U - (one >> 1) + (1 << 23)) >> 24, tv = (V - (one >> 1) + (1 << 23)) >> 24;
        int i0, j;
        bool copy;
        if (linear) {
            copy = (tu & 255) == 0 && (tv & 255) == 0;
            i0 = static_cast<int>(tu >> 8);
            j = static_cast<int>(tv >> 8);
        } else {
            copy = true;
            i0 = static_cast<int>((U + (1 << 23)) >> 32);
            j = static_cast<int>((V + (1 << 23)) >> 32);
        }
        if (copy) {
            j = Address(j, s.height, s.addressV);
            const std::uint32_t* row = s.bits + static_cast<std::ptrdiff_t>(j) * s.pitch;
            if (i0 >= 0 && i0 + n <= s.width) {
                if (direct) {
                    *direct = row + i0;
                } else {
                    std::memcpy(out, row + i0, static_cast<std::size_t>(n) * 4);
                }
            } else {
                for (int k = 0; k < n; ++k) out[k] = row[Address(i0 + k, s.width, s.addressU)];
            }
            return;
        }
    }
    if (linear) {
        if (fast) {
            // Texels whose 2 x 2 footprint lies inside the texture need no addressing.
            const std::int64_t ofs = -(one >> 1) + (1 << 23);
            const std::ptrdiff_t pitch = s.pitch;
            const std::uint64_t lastI = static_cast<std::uint64_t>(s.width - 1), lastJ = static_cast<std::uint64_t>(s.height - 1);
            // The pixels that need addressing sit at the ends of the span (coordinates
            // move monotonically along it): do them apart, the run between without checks.
            auto inside = [&](int k) {
                std::int64_t i0 = (U + k * dU + ofs) >> 32, j0 = (V + k * dV + ofs) >> 32;
                return static_cast<std::uint64_t>(i0) < lastI && static_cast<std::uint64_t>(j0) < lastJ;
            };
            int k0 = 0, k1 = n;
#if defined(__SSE2__)
            auto edge = [&s](std::int64_t u, std::int64_t v) { return TexelLinearSse2(s, u, v); };
#else
            auto edge = [&s](std::int64_t u, std::int64_t v) { return TexelLinear(s, u, v); };
#endif
            while (k0 < n && !inside(k0)) {
                out[k0] = edge(U + k0 * dU, V + k0 * dV);
                ++k0;
            }
            while (k1 > k0 && !inside(k1 - 1)) {
                --k1;
                out[k1] = edge(U + k1 * dU, V + k1 * dV);
            }
            U += k0 * dU;
            V += k0 * dV;
            int k = k0;
#if defined(__SSE2__)
            if (dV == 0 && dU >= 0 && dU <= 2 * one && k1 > k && wide) {
                const std::int64_t tv = (V + ofs) >> 24;
                const int m = BilinearRowWide(s.bits + (tv >> 8) * pitch, pitch, s.width, U, dU,
                                              static_cast<std::uint32_t>(tv & 255), k1 - k, out + k);
                U += m * dU;
                k += m;
            }
            if (k1 > k && wide) {
                const int m = k1 - k;
                BilinearRunWide(s.bits, pitch, U, V, dU, dV, m, out + k);
                U += m * dU;
                V += m * dV;
                k += m;
            }
            if (dV == 0) {
                // Along a texel row: two fixed rows and one vertical weight for the whole run.
                const std::int64_t tv = (V + ofs) >> 24;
                const std::uint32_t* rows = s.bits + (tv >> 8) * pitch;
                const std::uint32_t fv = static_cast<std::uint32_t>(tv & 255);
                const __m128i wb = _mm_set1_epi16(static_cast<short>(fv));
                for (; k + 2 <= k1; k += 2) {
                    std::int64_t tua = (U + ofs) >> 24, tub = (U + dU + ofs) >> 24;
                    __m128i ha = HorizontalSse2(rows + (tua >> 8), pitch, static_cast<std::uint32_t>(tua & 255));
                    __m128i hb = HorizontalSse2(rows + (tub >> 8), pitch, static_cast<std::uint32_t>(tub & 255));
                    __m128i tops = _mm_unpacklo_epi64(ha, hb), bots = _mm_unpackhi_epi64(ha, hb);
                    __m128i v = _mm_add_epi16(_mm_slli_epi16(tops, 8), _mm_mullo_epi16(_mm_sub_epi16(bots, tops), wb));
                    v = _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(128)), 8);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(v, v));
                    U += 2 * dU;
                }
            } else {
                for (; k + 2 <= k1; k += 2) {
                    std::int64_t tua = (U + ofs) >> 24, tva = (V + ofs) >> 24;
                    std::int64_t tub = (U + dU + ofs) >> 24, tvb = (V + dV + ofs) >> 24;
                    BilinearPairSse2(s.bits + (tva >> 8) * pitch + (tua >> 8), s.bits + (tvb >> 8) * pitch + (tub >> 8), pitch,
                                     static_cast<std::uint32_t>(tua & 255), static_cast<std::uint32_t>(tva & 255),
                                     static_cast<std::uint32_t>(tub & 255), static_cast<std::uint32_t>(tvb & 255), out + k);
                    U += 2 * dU;
                    V += 2 * dV;
                }
            }
#endif
            for (; k < k1; ++k) {
                std::int64_t tu = (U + ofs) >> 24, tv = (V + ofs) >> 24;
                const std::uint32_t* p = s.bits + (tv >> 8) * pitch + (tu >> 8);
                std::uint32_t fu = static_cast<std::uint32_t>(tu & 255), fv = static_cast<std::uint32_t>(tv & 255);
#if defined(__SSE2__)
                out[k] = BilinearSse2(p, pitch, fu, fv);
#else
                out[k] = Lerp2(Lerp2(p[0], p[1], fu), Lerp2(p[pitch], p[pitch + 1], fu), fv);
#endif
                U += dU;
                V += dV;
            }
            return;
        }
        for (int k = 0; k < n; ++k) {
            out[k] = TexelLinear(s, U, V);
            U += dU;
            V += dV;
        }
    } else {
        for (int k = 0; k < n; ++k) {
            out[k] = TexelPoint(s, U, V);
            U += dU;
            V += dV;
        }
    }
}

// The texels of a texture-modulate span. With skipClear, the pixels at either end that sample
// only clear texels are not fetched: the alpha and additive blends leave their target pixels
// as they are under a source alpha of 0 (whatever the diffuse colour), so they get only
// alphaOr. Returns the texels of pixels [*lead, *lead + *len), possibly inside the texture
// unless `copy` (a texture that is also the target must be read before it is written).
const std::uint32_t* FetchVisible(const SamplerBinding& s, bool linear, bool skipClear, SpanCoords c, int n,
                                  std::uint32_t* out, std::uint32_t* dst, std::uint32_t alphaOr, int* lead, int* len,
                                  bool copy, bool wide) {
    int a = 0, b = n;
    if (skipClear) {
        VisibleRange(s, linear, c, n, &a, &b);
        if (alphaOr != 0) {
            for (int k = 0; k < a; ++k) dst[k] |= alphaOr;
            for (int k = b; k < n; ++k) dst[k] |= alphaOr;
        }
        c.U += a * c.dU;
        c.V += a * c.dV;
    }
    *lead = a;
    *len = b - a;
    const std::uint32_t* texels = out;
    if (b > a) FetchRun(s, linear, c, b - a, out, true, wide, copy ? nullptr : &texels);
    return texels;
}

// out[k] = Modulate(in[k], colour) with the colours of `by`, or `flat` for all when by is null.
void ModulateSpan(std::uint32_t* out, const std::uint32_t* in, const std::uint32_t* by, std::uint32_t flat, int n,
                  bool wide) {
    int k = 0;
#if defined(__SSE2__)
    if (wide) k = ModulateWide(out, in, by, flat, n);
    // Four pixels at a time: the products stay below 2^16 and Div255 rounds as Mul255 does.
    const __m128i zero = _mm_setzero_si128();
    const __m128i flat16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(flat)), zero);
    for (; k + 4 <= n; k += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        __m128i cl = flat16, ch = flat16;
        if (by) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(by + k));
            cl = _mm_unpacklo_epi8(c, zero);
            ch = _mm_unpackhi_epi8(c, zero);
        }
        const __m128i lo = Div255(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), cl));
        const __m128i hi = Div255(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), ch));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; k < n; ++k) out[k] = Modulate(in[k], by ? by[k] : flat);
}

// Steps one colour (four 0..255 planes) along a span in 16.16 fixed point.
void ColorSpan(const double (*plane)[3], double px, double py, int n, std::uint32_t* out) {
    std::int64_t c[4], d[4];
    for (int ch = 0; ch < 4; ++ch) {
        double v = plane[ch][0] + plane[ch][1] * px + plane[ch][2] * py;
        c[ch] = RoundHalfAway(std::clamp(v, -1024.0, 1024.0) * 65536.0);
        d[ch] = RoundHalfAway(std::clamp(plane[ch][1], -1024.0, 1024.0) * 65536.0);
    }
    for (int k = 0; k < n; ++k) {
        std::uint32_t ch4[4];
        for (int ch = 0; ch < 4; ++ch) {
            std::int64_t v = (c[ch] + 32768) >> 16;
            ch4[ch] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 255));
            c[ch] += d[ch];
        }
        out[k] = Pack(ch4[0], ch4[1], ch4[2], ch4[3]);
    }
}

inline std::uint32_t OpChannel(std::uint8_t op, std::uint32_t a, std::uint32_t b) {
    switch (op) {
        case kTopSelect1: return a;
        case kTopSelect2: return b;
        case kTopModulate: return Mul255(a, b);
        case kTopModulate2x: return std::min<std::uint32_t>(255, 2 * Mul255(a, b));
        case kTopModulate4x: return std::min<std::uint32_t>(255, 4 * Mul255(a, b));
        case kTopAdd: return std::min<std::uint32_t>(255, a + b);
        default: return a;
    }
}

inline std::uint32_t StageArg(std::uint8_t arg, std::uint32_t diffuse, std::uint32_t current, std::uint32_t tex,
                              std::uint32_t specular) {
    switch (arg & 0x0F) {
        case kArgDiffuse: return diffuse;
        case kArgCurrent: return current;
        case kArgTexture: return tex;
        case kArgSpecular: return specular;
        default: return 0xFFFFFFFFu;
    }
}

// The fixed-function texture stages for one pixel. A stage without a texture reads its
// texture argument as opaque white, so untextured draws give the diffuse colour.
std::uint32_t EvaluateStages(const DrawState& st, int activeStages, std::uint32_t diffuse, std::uint32_t specular,
                             const std::uint32_t* texels) {
    std::uint32_t cur = diffuse;
    for (int s = 0; s < activeStages; ++s) {
        const StageOps& o = st.stages[s];
        std::uint32_t tex = texels[s];
        std::uint32_t c1 = StageArg(o.colorArg1, diffuse, cur, tex, specular);
        std::uint32_t c2 = StageArg(o.colorArg2, diffuse, cur, tex, specular);
        std::uint32_t r = OpChannel(o.colorOp, (c1 >> 16) & 255, (c2 >> 16) & 255);
        std::uint32_t g = OpChannel(o.colorOp, (c1 >> 8) & 255, (c2 >> 8) & 255);
        std::uint32_t b = OpChannel(o.colorOp, c1 & 255, c2 & 255);
        std::uint32_t a = cur >> 24;
        if (o.alphaOp != kTopDisable) {
            std::uint32_t a1 = StageArg(o.alphaArg1, diffuse, cur, tex, specular) >> 24;
            std::uint32_t a2 = StageArg(o.alphaArg2, diffuse, cur, tex, specular) >> 24;
            a = OpChannel(o.alphaOp, a1, a2);
        }
        cur = Pack(r, g, b, a);
    }
    return cur;
}

int ActiveStages(const DrawState& st) {
    int n = 0;
    while (n < kStages && st.stages[n].colorOp != kTopDisable) ++n;
    return n;
}

// Stage 0 alone, texture x diffuse for colour and alpha: the engine's textured draws.
bool IsTextureModulate(const DrawState& st, int active) {
    const StageOps& o = st.stages[0];
    auto pair = [](std::uint8_t a, std::uint8_t b) {
        return (a == kArgTexture && (b == kArgCurrent || b == kArgDiffuse)) ||
               (b == kArgTexture && (a == kArgCurrent || a == kArgDiffuse));
    };
    return active == 1 && st.samplers[0].bits && o.colorOp == kTopModulate && o.alphaOp == kTopModulate &&
           pair(o.colorArg1, o.colorArg2) && pair(o.alphaArg1, o.alphaArg2);
}

// No texture and stages that can only give the diffuse colour.
// Whether a stage-0 operation hands on the diffuse colour unchanged when the texture reads as
// opaque white: a select of the diffuse (or current) argument, or its product with the
// texture. Selecting the texture gives white, and diffuse times diffuse is not diffuse.
bool PassesDiffuse(std::uint8_t op, std::uint8_t a1, std::uint8_t a2) {
    auto colour = [](std::uint8_t a) { return a == kArgCurrent || a == kArgDiffuse; };
    switch (op) {
        case kTopSelect1: return colour(a1);
        case kTopSelect2: return colour(a2);
        case kTopModulate: return (a1 == kArgTexture && colour(a2)) || (colour(a1) && a2 == kArgTexture);
        default: return false;
    }
}

bool IsDiffuseOnly(const DrawState& st, int active) {
    if (active == 0) return true;
    const StageOps& o = st.stages[0];
    return active == 1 && !st.samplers[0].bits && PassesDiffuse(o.colorOp, o.colorArg1, o.colorArg2) &&
           (o.alphaOp == kTopDisable || PassesDiffuse(o.alphaOp, o.alphaArg1, o.alphaArg2));
}

class Samplers final : public ITextureSampler {
public:
    explicit Samplers(const DrawState& st) : m_st(st) {}
    void Sample(unsigned sampler, float u, float v, float out[4]) const override {
        if (sampler >= static_cast<unsigned>(kStages) || !m_st.samplers[sampler].bits) {
            out[0] = out[1] = out[2] = 0.0f;
            out[3] = 1.0f;
            return;
        }
        std::uint32_t c = SampleTexel(m_st.samplers[sampler], u, v);
        out[0] = static_cast<float>((c >> 16) & 255) / 255.0f;
        out[1] = static_cast<float>((c >> 8) & 255) / 255.0f;
        out[2] = static_cast<float>(c & 255) / 255.0f;
        out[3] = static_cast<float>(c >> 24) / 255.0f;
    }

private:
    const DrawState& m_st;
};

// One pixel from attributes (lines, points, pixel programs).
std::uint32_t ShadePixel(const DrawState& st, double px, double py, const double* attrs) {
    auto color = [&](int base) {
        std::uint32_t ch[4];
        for (int i = 0; i < 4; ++i) {
            double v = attrs[base + i];
            ch[i] = static_cast<std::uint32_t>(std::clamp(std::llround(v == v ? v : 0.0), 0LL, 255LL));
        }
        return Pack(ch[0], ch[1], ch[2], ch[3]);
    };
    if (st.program) {
        PixelInput in{};
        in.vpos[0] = static_cast<float>(px);
        in.vpos[1] = static_cast<float>(py);
        in.texcoord[0] = static_cast<float>(attrs[0]);
        in.texcoord[1] = static_cast<float>(attrs[1]);
        for (int i = 0; i < 4; ++i) {
            in.color0[i] = static_cast<float>(std::clamp(attrs[2 + i], 0.0, 255.0) / 255.0);
            in.color1[i] = static_cast<float>(std::clamp(attrs[6 + i], 0.0, 255.0) / 255.0);
        }
        float out[4] = {0, 0, 0, 0};
        st.program->Run(in, Samplers(st), out);
        return FloatToColor(out);
    }
    int active = ActiveStages(st);
    std::uint32_t texels[kStages];
    for (int s = 0; s < active; ++s) {
        texels[s] = st.samplers[s].bits ? SampleTexel(st.samplers[s], attrs[0], attrs[1]) : 0xFFFFFFFFu;
    }
    return EvaluateStages(st, active, color(2), color(6), texels);
}

bool Minifies(const TriSetup& t, const SamplerBinding& s) {
    double ux = t.plane[0][1] * s.width, vx = t.plane[1][1] * s.height;
    double uy = t.plane[0][2] * s.width, vy = t.plane[1][2] * s.height;
    return std::max(ux * ux + vx * vx, uy * uy + vy * vy) > 1.0;
}

// An edge's value at pixel row py (1/256-pixel units): the pixel at column x lies on its
// inner side when K - x * 256 * edy >= 0.
inline std::int64_t EdgeValue(const TriSetup& t, const std::int64_t* edx, const std::int64_t* edy,
                              const std::int64_t* ebias, int e, int py) {
    return edx[e] * (static_cast<std::int64_t>(py) * 256 - t.Y[e]) + edy[e] * t.X[e] - ebias[e];
}

// Each edge's change per pixel column and row (1/256 pixel) and its fill-rule bias.
void EdgeDeltas(const TriSetup& t, std::int64_t* edx, std::int64_t* edy, std::int64_t* ebias) {
    for (int e = 0; e < 3; ++e) {
        int a = e, b = (e + 1) % 3;
        edx[e] = t.X[b] - t.X[a];
        edy[e] = t.Y[b] - t.Y[a];
        bool topLeft = edy[e] < 0 || (edy[e] == 0 && edx[e] > 0);
        ebias[e] = topLeft ? 0 : 1;
    }
}

// A stage's filter for the triangle and its texel steps per pixel in 32.32 (none without a texture).
void StageSteps(const TriSetup& t, const SamplerBinding& sb, bool* linear, std::int64_t* fixedU, std::int64_t* fixedV) {
    *linear = false;
    *fixedU = *fixedV = 0;
    if (!sb.bits) return;
    *linear = Linear(sb, Minifies(t, sb));
    *fixedU = RoundHalfAway(t.plane[0][1] * sb.width * 4294967296.0);
    *fixedV = RoundHalfAway(t.plane[1][1] * sb.height * 4294967296.0);
}

enum class ShadeMode : std::uint8_t { Program, TexModulate, Diffuse, Stages };

StatePlan PlanState(const DrawState& st, bool fast) {
    StatePlan p;
    const BlendKind bk = ClassifyBlend(st, fast);
    p.blend = static_cast<std::uint8_t>(bk);
    p.active = ActiveStages(st);
    ShadeMode mode;
    if (st.program) {
        mode = ShadeMode::Program;
    } else if (fast && IsTextureModulate(st, p.active)) {
        mode = ShadeMode::TexModulate;
    } else if (fast && IsDiffuseOnly(st, p.active)) {
        mode = ShadeMode::Diffuse;
    } else {
        mode = ShadeMode::Stages;
    }
    p.mode = static_cast<std::uint8_t>(mode);
    p.kernel = (fast && st.program) ? st.program->Kernel() : nullptr;
    p.skipClear = mode == ShadeMode::TexModulate && (bk == BlendKind::Alpha || bk == BlendKind::Add) &&
                  CanSkipClear(st.samplers[0]);
    return p;
}

struct BandContext {
    const Batch* batch;
    int rows;
    bool fast;
};

}  // namespace

std::uint32_t SampleTexel(const SamplerBinding& s, double u, double v) {
    if (!s.bits) return 0xFF000000u;
    std::int64_t U = ToFixed(u * s.width), V = ToFixed(v * s.height);
    return (s.magFilter >= 2) ? TexelLinear(s, U, V) : TexelPoint(s, U, V);
}

void Batch::clear(std::uint32_t color, int x0, int y0, int x1, int y1) {
    settle();
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, m_target.width);
    y1 = std::min(y1, m_target.height);
    if (x0 >= x1 || y0 >= y1) return;
    Command c{Command::Clear};
    c.color = color;
    c.x0 = x0;
    c.y0 = y0;
    c.x1 = x1;
    c.y1 = y1;
    m_commands.push_back(c);
}

void Batch::setState(const DrawState& state) {
    if (m_states.size() == m_states.capacity()) settle();  // the set-ups under way read the states
    m_states.push_back(state);
}

void Batch::setTarget(PixelView t) {
    settle();
    m_target = t;
    m_setUp = 0;  // set-ups clip to the target: set them up again for this one
}

namespace {

void ToArray(const Vertex& v, double* out) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = std::isfinite(v.u) ? v.u : 0.0;
    out[3] = std::isfinite(v.v) ? v.v : 0.0;
    for (int i = 0; i < 4; ++i) {
        int shift = i == 3 ? 24 : 16 - 8 * i;  // r, g, b, a
        out[4 + i] = static_cast<double>((v.diffuse >> shift) & 255);
        out[8 + i] = static_cast<double>((v.specular >> shift) & 255);
    }
}

}  // namespace

void Batch::triangles(const Vertex* v, const int* index, int triangleCount) {
    settleBeforeAdding(static_cast<std::size_t>(std::max(triangleCount, 0)));
    if (m_states.empty()) return;
    Command c{Command::Triangles};
    c.first = static_cast<int>(m_input.size());
    const int state = static_cast<int>(m_states.size()) - 1;
    for (int t = 0; t < triangleCount; ++t) {
        addTriangle(v[index[3 * t]], v[index[3 * t + 1]], v[index[3 * t + 2]], state);
    }
    c.count = static_cast<int>(m_input.size()) - c.first;
    if (c.count > 0) m_commands.push_back(c);
}

// A triangle inside the guard band waits for execute() to be set up with the others in
// parallel; one that reaches beyond it is clipped and its fan set up now.
void Batch::addTriangle(const Vertex& a, const Vertex& b, const Vertex& c, int state) {
    // Inside the guard band, hence finite. One off the target covers no pixel at set-up.
    constexpr float g = static_cast<float>(kGuard);
    if (std::fabs(a.x) <= g && std::fabs(a.y) <= g && std::fabs(b.x) <= g && std::fabs(b.y) <= g &&
        std::fabs(c.x) <= g && std::fabs(c.y) <= g) {
        m_input.push_back(TriInput{{a, b, c}, state, -1});
        return;
    }
    const Vertex* vs[3] = {&a, &b, &c};
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const Vertex* v : vs) {
        if (!std::isfinite(v->x) || !std::isfinite(v->y)) return;
        minX = std::min<double>(minX, v->x);
        maxX = std::max<double>(maxX, v->x);
        minY = std::min<double>(minY, v->y);
        maxY = std::max<double>(maxY, v->y);
    }
    if (maxX < -1.0 || maxY < -1.0 || minX > m_target.width + 1.0 || minY > m_target.height + 1.0) return;
    double poly[8][2 + kAttrs];
    ToArray(a, poly[0]);
    ToArray(b, poly[1]);
    ToArray(c, poly[2]);
    addClippedPolygon(poly, 3, state);
}

// Sutherland-Hodgman against the guard band, then a fan of triangles.
void Batch::addClippedPolygon(double (*p)[2 + kAttrs], int n, int state) {
    constexpr int W = 2 + kAttrs;
    double buf[2][8][W];
    for (int i = 0; i < n; ++i) std::memcpy(buf[0][i], p[i], sizeof(double) * W);
    int cur = 0;
    for (int plane = 0; plane < 4; ++plane) {
        int axis = plane / 2;
        double sign = (plane % 2) ? -1.0 : 1.0;  // keep sign * coord <= kGuard
        int m = 0;
        double (*in)[W] = buf[cur];
        double (*out)[W] = buf[1 - cur];
        for (int i = 0; i < n; ++i) {
            const double* s = in[i];
            const double* e = in[(i + 1) % n];
            double ds = kGuard - sign * s[axis], de = kGuard - sign * e[axis];
            if (ds >= 0) std::memcpy(out[m++], s, sizeof(double) * W);
            if ((ds >= 0) != (de >= 0) && m < 8) {
                double t = ds / (ds - de);
                for (int k = 0; k < W; ++k) out[m][k] = s[k] + (e[k] - s[k]) * t;
                out[m][axis] = sign * kGuard;
                ++m;
            }
        }
        n = std::min(m, 8);
        cur = 1 - cur;
        if (n < 3) return;
    }
    for (int i = 1; i + 1 < n; ++i) {
        TriSetup t;
        if (!setupTriangle(buf[cur][0], buf[cur][i], buf[cur][i + 1], state, m_states.data(), t)) continue;
        m_input.push_back(TriInput{{}, state, static_cast<int>(m_clipped.size())});
        m_clipped.push_back(t);
    }
}

// False when the triangle covers no pixel.
bool Batch::setupTriangle(const double* a, const double* b, const double* c, int state, const DrawState* states,
                          TriSetup& t) const {
    const double* v[3] = {a, b, c};
    t.state = state;
    for (int i = 0; i < 3; ++i) {
        t.X[i] = RoundHalfAway(v[i][0] * 256.0);
        t.Y[i] = RoundHalfAway(v[i][1] * 256.0);
    }
    std::int64_t area = (t.X[1] - t.X[0]) * (t.Y[2] - t.Y[0]) - (t.X[2] - t.X[0]) * (t.Y[1] - t.Y[0]);
    if (area == 0) return false;
    if (area < 0) {
        std::swap(t.X[1], t.X[2]);
        std::swap(t.Y[1], t.Y[2]);
        std::swap(v[1], v[2]);
    }
    std::int64_t minX = std::min({t.X[0], t.X[1], t.X[2]}), maxX = std::max({t.X[0], t.X[1], t.X[2]});
    std::int64_t minY = std::min({t.Y[0], t.Y[1], t.Y[2]}), maxY = std::max({t.Y[0], t.Y[1], t.Y[2]});
    t.minX = static_cast<int>(std::max<std::int64_t>(0, -FloorDiv(-minX, 256)));
    t.maxX = static_cast<int>(std::min<std::int64_t>(m_target.width - 1, FloorDiv(maxX, 256)));
    t.minY = static_cast<int>(std::max<std::int64_t>(0, -FloorDiv(-minY, 256)));
    t.maxY = static_cast<int>(std::min<std::int64_t>(m_target.height - 1, FloorDiv(maxY, 256)));
    if (t.minX > t.maxX || t.minY > t.maxY) return false;
    double x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = static_cast<double>(t.X[i]) / 256.0;
        y[i] = static_cast<double>(t.Y[i]) / 256.0;
    }
    double det = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    for (int k = 0; k < kAttrs; ++k) {
        double f0 = v[0][2 + k], f1 = v[1][2 + k], f2 = v[2][2 + k];
        if (f0 == f1 && f1 == f2) {  // the general case below gives the same, with two divisions
            t.plane[k][0] = f0;
            t.plane[k][1] = t.plane[k][2] = 0.0;
            continue;
        }
        double dx = ((f1 - f0) * (y[2] - y[0]) - (f2 - f0) * (y[1] - y[0])) / det;
        double dy = ((f2 - f0) * (x[1] - x[0]) - (f1 - f0) * (x[2] - x[0])) / det;
        t.plane[k][0] = f0 - dx * x[0] - dy * y[0];
        if (dx == 0.0 && dy == 0.0) t.plane[k][0] = f0;
        t.plane[k][1] = dx;
        t.plane[k][2] = dy;
    }
    std::int64_t edx[3], edy[3], ebias[3];
    EdgeDeltas(t, edx, edy, ebias);
    for (int e = 0; e < 3; ++e) {
        EdgeWalk w;
        w.start(edx[e], edy[e], EdgeValue(t, edx, edy, ebias, e, t.minY));
        t.walkQ[e] = w.q;
        t.walkR[e] = w.r;
        t.walkQs[e] = w.qs;
        t.walkRs[e] = w.rs;
    }
    StageSteps(t, states[t.state].samplers[0], &t.linear0, &t.fixedU0, &t.fixedV0);
    t.flatDiffuse = t.plane[2][1] == 0 && t.plane[2][2] == 0 && t.plane[3][1] == 0 && t.plane[3][2] == 0 &&
                    t.plane[4][1] == 0 && t.plane[4][2] == 0 && t.plane[5][1] == 0 && t.plane[5][2] == 0;
    t.flatColor = 0;
    if (t.flatDiffuse) {
        auto ch = [&](int k) {
            return static_cast<std::uint32_t>(std::clamp<std::int64_t>(RoundHalfAway(t.plane[k][0]), 0, 255));
        };
        t.flatColor = Pack(ch(2), ch(3), ch(4), ch(5));
    }
    return true;
}

namespace {
constexpr int kSetupChunk = 128;  // triangles per set-up job
}  // namespace

void Batch::SetupChunk(void* batch, int chunk) {
    Batch& b = *static_cast<Batch*>(batch);
    const SetupRun& run = b.m_run;
    const std::size_t i0 = run.from + static_cast<std::size_t>(chunk) * kSetupChunk;
    const std::size_t i1 = std::min(run.end, i0 + kSetupChunk);
    for (std::size_t i = i0; i < i1; ++i) {
        const TriInput& in = run.input[i];
        TriSetup& t = b.tri(i);
        if (in.clipped >= 0) {
            t = run.clipped[in.clipped];
        } else {
            double poly[3][2 + kAttrs];
            for (int k = 0; k < 3; ++k) ToArray(in.v[k], poly[k]);
            if (!b.setupTriangle(poly[0], poly[1], poly[2], in.state, b.m_run.states, t)) {
                t.state = in.state;  // covers no pixel: no band takes it
                t.minY = 0;
                t.maxY = -1;
            }
        }
        // Kept apart for planJobs, which then reads no set-up.
        run.bandRange[i] = t.minY > t.maxY ? BandRange{0, -1} : BandRange{t.minY / kBandRows, t.maxY / kBandRows};
    }
}

// Room for n slots; the set-ups done so far stay where they are. New blocks are not written.
static_assert(std::is_trivially_default_constructible_v<TriSetup>);
void Batch::reserveTris(std::size_t n) {
    while (m_triBlocks.size() * kTriBlock < n) m_triBlocks.emplace_back(new TriSetup[kTriBlock]);
    m_bandRange.resize(n);
}

void Batch::settle() {
    ParallelFinish(m_ahead);
    m_ahead = 0;
}

// Adding triangles leaves the slots, states and fans before them in place, unless a vector
// grows: then the set-ups under way must end first. A triangle adds at most six (its clipped
// fan).
void Batch::settleBeforeAdding(std::size_t triangles) {
    if (!m_ahead) return;
    constexpr std::size_t kMostPerTriangle = 6;
    const std::size_t most = kMostPerTriangle * triangles;
    if (m_input.capacity() - m_input.size() < most || m_clipped.capacity() - m_clipped.size() < most) settle();
}

// The slots from m_setUp on, for SetupChunk, which reads the vectors only through these.
void Batch::beginRun() {
    const std::size_t n = m_input.size();
    reserveTris(n);
    m_run = SetupRun{m_setUp, n, m_input.data(), m_clipped.data(), m_states.data(), m_bandRange.data()};
    m_setUp = n;
}

// Sets up the slots not yet set up, in chunks over the threads; the slots keep drawing order.
void Batch::setupInputs(unsigned threads) {
    settle();
    beginRun();
    const int chunks = static_cast<int>((m_run.end - m_run.from + kSetupChunk - 1) / kSetupChunk);
    ParallelFor(threads, chunks, &Batch::SetupChunk, this);
}

// The draws of a frame come in several calls while the caller works out the next ones; the
// set-ups, which depend only on each triangle, its state and the target, run meanwhile on
// the workers that would otherwise wait for execute().
void Batch::setUpAhead(unsigned threads) {
    if (ParallelBusy(m_ahead)) return;  // the next call, or execute(), takes these
    settle();
    const std::size_t n = m_input.size();
    if (threads <= 1 || n - m_setUp < kSetupChunk) return;
    beginRun();
    const int chunks = static_cast<int>((m_run.end - m_run.from + kSetupChunk - 1) / kSetupChunk);
    m_ahead = ParallelStart(threads, chunks, &Batch::SetupChunk, this);
    if (!m_ahead) m_setUp = m_run.from;  // nothing started: execute() sets them up
}

void Batch::lines(const Vertex* v, const int* index, int lineCount) {
    settle();
    if (m_states.empty()) return;
    Command c{Command::Lines};
    c.first = static_cast<int>(m_lines.size());
    for (int i = 0; i < lineCount; ++i) {
        const Vertex& a = v[index[2 * i]];
        const Vertex& b = v[index[2 * i + 1]];
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
        LineSetup l;
        l.state = static_cast<int>(m_states.size()) - 1;
        l.x0 = a.x;
        l.y0 = a.y;
        l.x1 = b.x;
        l.y1 = b.y;
        double aa[2 + kAttrs], bb[2 + kAttrs];
        ToArray(a, aa);
        ToArray(b, bb);
        for (int k = 0; k < kAttrs; ++k) {
            l.a0[k] = static_cast<float>(aa[2 + k]);
            l.a1[k] = static_cast<float>(bb[2 + k]);
        }
        m_lines.push_back(l);
    }
    c.count = static_cast<int>(m_lines.size()) - c.first;
    if (c.count > 0) m_commands.push_back(c);
}

void Batch::points(const Vertex* v, int count) {
    settle();
    if (m_states.empty()) return;
    Command c{Command::Lines};
    c.first = static_cast<int>(m_lines.size());
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y)) continue;
        LineSetup l;
        l.state = static_cast<int>(m_states.size()) - 1;
        l.point = true;
        l.x0 = l.x1 = v[i].x;
        l.y0 = l.y1 = v[i].y;
        double aa[2 + kAttrs];
        ToArray(v[i], aa);
        for (int k = 0; k < kAttrs; ++k) l.a0[k] = l.a1[k] = static_cast<float>(aa[2 + k]);
        m_lines.push_back(l);
    }
    c.count = static_cast<int>(m_lines.size()) - c.first;
    if (c.count > 0) m_commands.push_back(c);
}

namespace {

void PlotPixel(const PixelView& tg, const DrawState& st, BlendKind bk, int px, int py, const double* attrs) {
    std::uint32_t src = ShadePixel(st, px, py, attrs);
    std::uint32_t* d = tg.bits + static_cast<std::ptrdiff_t>(py) * tg.pitch + px;
    BlendSpan(bk, st, d, &src, 1, tg.hasAlpha ? 0 : 0xFF000000u, WideVectors());
}

void RasterLine(const LineSetup& l, const DrawState& st, const PixelView& tg, int y0, int y1, bool fast) {
    BlendKind bk = ClassifyBlend(st, fast);
    double attrs[kAttrs];
    auto lerp = [&](double t) {
        for (int k = 0; k < kAttrs; ++k) attrs[k] = l.a0[k] + (l.a1[k] - l.a0[k]) * t;
    };
    if (l.point) {
        double fx = std::floor(l.x0 + 0.5), fy = std::floor(l.y0 + 0.5);
        if (fx < 0 || fy < y0 || fx >= tg.width || fy >= y1) return;
        lerp(0.0);
        PlotPixel(tg, st, bk, static_cast<int>(fx), static_cast<int>(fy), attrs);
        return;
    }
    double dx = l.x1 - l.x0, dy = l.y1 - l.y0;
    bool xMajor = std::fabs(dx) >= std::fabs(dy);
    double a0 = xMajor ? l.x0 : l.y0, a1 = xMajor ? l.x1 : l.y1;
    double b0 = xMajor ? l.y0 : l.x0, db = xMajor ? dy : dx;
    double da = a1 - a0;
    if (da == 0.0) return;
    double lo = std::ceil(std::min(a0, a1)), hi = std::ceil(std::max(a0, a1)) - 1.0;
    double limit = xMajor ? tg.width - 1.0 : tg.height - 1.0;
    if (!xMajor) {
        lo = std::max(lo, static_cast<double>(y0));
        hi = std::min(hi, static_cast<double>(y1 - 1));
    }
    lo = std::max(lo, 0.0);
    hi = std::min(hi, limit);
    for (double a = lo; a <= hi; a += 1.0) {
        double t = (a - a0) / da;
        double b = std::floor(b0 + db * t + 0.5);
        double px = xMajor ? a : b, py = xMajor ? b : a;
        if (px < 0 || px >= tg.width || py < y0 || py >= y1) continue;
        lerp(t);
        PlotPixel(tg, st, bk, static_cast<int>(px), static_cast<int>(py), attrs);
    }
}

// `plan` is the state's under the fast paths (Batch::planJobs); the reference works it out here.
// `texRows`: room for the one-pass spans' mapping, every field of which is set here before use
// (the caller's, so that it is not zeroed again for every triangle).
void RasterTriangle(const TriSetup& t, const DrawState& st, const StatePlan* plan, const PixelView& tg, int band0,
                    int band1, bool fast, bool wide, TexRows& texRows) {
    int ya = std::max(t.minY, band0), yb = std::min(t.maxY, band1 - 1);
    if (ya > yb) return;
    std::int64_t edx[3], edy[3], ebias[3];
    EdgeDeltas(t, edx, edy, ebias);
    const std::uint32_t alphaOr = tg.hasAlpha ? 0u : 0xFF000000u;
    using Mode = ShadeMode;
    const StatePlan sp = fast ? *plan : PlanState(st, false);
    const BlendKind bk = static_cast<BlendKind>(sp.blend);
    const int active = sp.active;
    const Mode mode = static_cast<Mode>(sp.mode);
    const PixelKernel* kernel = sp.kernel;
    const bool skipClear = sp.skipClear;
    if (kernel) BeginKernelDraw(st, tg);
    bool linear[kStages] = {};
    std::int64_t fixedU[kStages] = {}, fixedV[kStages] = {};
    int s0 = 0;
    if (fast && active > 0) {  // stage 0 as the set-up found it
        linear[0] = t.linear0;
        fixedU[0] = t.fixedU0;
        fixedV[0] = t.fixedV0;
        s0 = 1;
    }
    for (int s = s0; s < active && s < kStages; ++s) StageSteps(t, st.samplers[s], &linear[s], &fixedU[s], &fixedV[s]);
    const bool flatDiffuse = fast && t.flatDiffuse;
    const std::uint32_t flatColor = flatDiffuse ? t.flatColor : 0;

    // Fast paths step each edge's bound from row to row; the reference divides on every row.
    // A triangle's first band starts from the walkers the set-up kept.
    EdgeWalk walk[3];
    if (fast) {
        for (int e = 0; e < 3; ++e) {
            if (ya == t.minY) {
                walk[e].resume(edy[e], t.walkQ[e], t.walkR[e], t.walkQs[e], t.walkRs[e]);
            } else {
                walk[e].restart(edy[e], EdgeValue(t, edx, edy, ebias, e, ya), t.walkQs[e], t.walkRs[e]);
            }
        }
    }
    std::uint32_t src[kChunk], diff[kChunk], spec[kChunk];
    std::uint32_t tex[kStages][kChunk];
    // Texture-times-colour spans in one pass (fetch, modulate and blend per group of pixels)
    // where the 256-bit path runs, the blend is one it knows and the texture is not the target.
    bool onePass = mode == Mode::TexModulate && wide && bk != BlendKind::Generic && st.samplers[0].bits != tg.bits;
    if (onePass) {
        texRows.sampler = &st.samplers[0];
        texRows.linear = linear[0];
        texRows.blend = bk == BlendKind::Alpha ? SpanBlend::Alpha : (bk == BlendKind::Add ? SpanBlend::Add : SpanBlend::Replace);
        texRows.alphaOr = alphaOr;
        texRows.flat = flatColor;
        texRows.clear = skipClear ? st.samplers[0].clearMap : nullptr;
        texRows.clearOr = tg.alphaFull ? 0u : alphaOr;
        texRows.width = tg.width;
        SetUpTexRows(texRows, &t.plane[0], fixedU[0], fixedV[0]);
        onePass = texRows.quads != nullptr;  // it takes spans through a footprint grid only
    }
    // Spans of one chunk through the one-pass routine straight away, with no more tests.
    const bool direct = onePass && flatDiffuse && t.maxX - t.minX < kChunk;
    static_assert(kRowBlock <= 32, "a block's rows fit the one-pass routine's mask");
    std::int64_t rowLo[kRowBlock], rowHi[kRowBlock];
    std::uint32_t* const bits = tg.bits;  // read once: as far as the compiler knows, a span call may change tg
    const std::ptrdiff_t pitch = tg.pitch;
    for (int y0 = ya; y0 <= yb; y0 += kRowBlock) {
        const int rows = std::min(kRowBlock, yb - y0 + 1);
        if (fast) {
            WalkRows(walk, t.minX, t.maxX, rows, rowLo, rowHi, wide);
        } else {
            for (int i = 0; i < rows; ++i) {
                std::int64_t lo = t.minX, hi = t.maxX;
                for (int e = 0; e < 3; ++e) {
                    const std::int64_t K = EdgeValue(t, edx, edy, ebias, e, y0 + i);
                    if (edy[e] < 0) {
                        lo = std::max(lo, -FloorDiv(K, -edy[e] * 256));
                    } else if (edy[e] > 0) {
                        hi = std::min(hi, FloorDiv(K, edy[e] * 256));
                    } else if (K < 0) {
                        hi = lo - 1;
                    }
                }
                rowLo[i] = lo;
                rowHi[i] = hi;
            }
        }
        // The rows still to draw (bit i): all but those the one-pass routine took.
        const std::uint32_t left = direct ? TexModulateRows(texRows, bits, pitch, y0, rows, rowLo, rowHi) : ~0u;
        for (int i = 0; i < rows; ++i) {
            if (rowLo[i] > rowHi[i] || !(left >> i & 1)) continue;
            const int lo = static_cast<int>(rowLo[i]), hi = static_cast<int>(rowHi[i]), py = y0 + i;
            std::uint32_t* row = bits + static_cast<std::ptrdiff_t>(py) * pitch;
            for (int xs = lo; xs <= hi; xs += kChunk) {
                int n = std::min(kChunk, hi - xs + 1);
                const double fx = xs, fy = py;
                auto coords = [&](int s) {
                    const SamplerBinding& sb = st.samplers[s];
                    double T0 = (t.plane[0][0] + t.plane[0][1] * fx + t.plane[0][2] * fy) * sb.width;
                    double S0 = (t.plane[1][0] + t.plane[1][1] * fx + t.plane[1][2] * fy) * sb.height;
                    return SpanStart(T0, S0, t.plane[0][1] * sb.width, t.plane[1][1] * sb.height, fixedU[s], fixedV[s],
                                     n);
                };
                auto fetch = [&](int s, std::uint32_t* out) {
                    FetchRun(st.samplers[s], linear[s], coords(s), n, out, fast, wide);
                };
                int lead = 0, len = n;  // the pixels to blend
                const std::uint32_t* blendSrc = src;
                switch (mode) {
                    case Mode::Program: {
                        if (kernel && RunKernelSpan(*kernel, st, t.plane, fx, fy, n, src)) break;
                        for (int k = 0; k < n; ++k) {
                            double attrs[kAttrs];
                            for (int a = 0; a < kAttrs; ++a) {
                                attrs[a] = t.plane[a][0] + t.plane[a][1] * (fx + k) + t.plane[a][2] * fy;
                            }
                            src[k] = ShadePixel(st, fx + k, fy, attrs);
                        }
                        break;
                    }
                    case Mode::TexModulate: {
                        if (onePass && !direct) {  // a direct span was tried above
                            const std::uint32_t* colours = nullptr;
                            if (!flatDiffuse) {
                                ColorSpan(&t.plane[2], fx, fy, n, diff);
                                colours = diff;
                            }
                            if (TexModulateRun(texRows, row, xs, py, n, colours)) continue;
                        }
                        const std::uint32_t* texels =
                            FetchVisible(st.samplers[0], linear[0], skipClear, coords(0), n, src, row + xs,
                                         tg.alphaFull ? 0u : alphaOr, &lead, &len, st.samplers[0].bits == tg.bits,
                                         wide);
                        if (flatDiffuse) {
                            if (flatColor != 0xFFFFFFFFu) {
                                ModulateSpan(src, texels, nullptr, flatColor, len, wide);
                                texels = src;
                            }
                        } else {
                            ColorSpan(&t.plane[2], fx, fy, n, diff);
                            ModulateSpan(src, texels, diff + lead, 0, len, wide);
                            texels = src;
                        }
                        blendSrc = texels;
                        break;
                    }
                    case Mode::Diffuse:
                        if (flatDiffuse) {
                            std::fill(src, src + n, flatColor);
                        } else {
                            ColorSpan(&t.plane[2], fx, fy, n, src);
                        }
                        break;
                    case Mode::Stages: {
                        ColorSpan(&t.plane[2], fx, fy, n, diff);
                        ColorSpan(&t.plane[6], fx, fy, n, spec);
                        for (int s = 0; s < active; ++s) {
                            if (st.samplers[s].bits) {
                                fetch(s, tex[s]);
                            } else {
                                std::fill(tex[s], tex[s] + n, 0xFFFFFFFFu);
                            }
                        }
                        for (int k = 0; k < n; ++k) {
                            std::uint32_t texels[kStages];
                            for (int s = 0; s < active; ++s) texels[s] = tex[s][k];
                            src[k] = EvaluateStages(st, active, diff[k], spec[k], texels);
                        }
                        break;
                    }
                }
                BlendSpan(bk, st, row + xs + lead, blendSrc, len, alphaOr, wide);
            }
        }
    }
}

void RunBandJob(void* ctx, int job) {
    const BandContext* c = static_cast<const BandContext*>(ctx);
    if (c->batch->planned()) {
        c->batch->runJob(job, c->fast);
        return;
    }
    int y0 = job * c->rows;
    int y1 = std::min(y0 + c->rows, c->batch->target().height);
    c->batch->runBand(y0, y1, c->fast);
}

}  // namespace

void Batch::runBand(int y0, int y1, bool fastPaths) const { runRows(y0, y1, fastPaths, nullptr, nullptr); }

void Batch::runJob(int job, bool fastPaths) const {
    const Job& j = m_jobs[static_cast<std::size_t>(job)];
    runRows(j.y0, j.y1, fastPaths, m_bins.data() + j.binBegin, m_bins.data() + j.binEnd);
}

// Rows [y0, y1) of every command. With a bin, only the triangles it lists (ascending
// indices) are visited; without one, every triangle is checked against the rows.
void Batch::runRows(int y0, int y1, bool fastPaths, const int* bin, const int* binEnd) const {
    const PixelView& tg = m_target;
    TexRows texRows;
    for (const Command& c : m_commands) {
        switch (c.kind) {
            case Command::Clear: {
                int a = std::max(c.y0, y0), b = std::min(c.y1, y1);
                std::uint32_t color = c.color | (tg.hasAlpha ? 0u : 0xFF000000u);
                for (int y = a; y < b; ++y) {
                    std::uint32_t* row = tg.bits + static_cast<std::ptrdiff_t>(y) * tg.pitch;
                    std::fill(row + c.x0, row + c.x1, color);
                }
                break;
            }
            case Command::Triangles:
                if (bin) {
                    for (const int end = c.first + c.count; bin < binEnd && *bin < end; ++bin) {
                        // The next triangle's fields up to its texture planes, while this one draws:
                        // the set-ups of a large batch are no longer in the cache.
                        if (bin + 1 < binEnd) {
                            const char* next = reinterpret_cast<const char*>(&tri(static_cast<std::size_t>(bin[1])));
                            for (std::size_t at = 0; at < kHotSetup; at += 64) __builtin_prefetch(next + at);
                            __builtin_prefetch(next + kHotSetup - 1);
                        }
                        const TriSetup& t = tri(static_cast<std::size_t>(*bin));
                        RasterTriangle(t, m_states[t.state], &m_plans[static_cast<std::size_t>(t.state)], tg, y0, y1,
                                       fastPaths, m_wide, texRows);
                    }
                    break;
                }
                for (int i = c.first; i < c.first + c.count; ++i) {
                    const TriSetup& t = tri(static_cast<std::size_t>(i));
                    if (t.maxY < y0 || t.minY >= y1) continue;
                    RasterTriangle(t, m_states[t.state], fastPaths ? &m_plans[static_cast<std::size_t>(t.state)] : nullptr,
                                   tg, y0, y1, fastPaths, m_wide, texRows);
                }
                break;
            case Command::Lines:
                for (int i = c.first; i < c.first + c.count; ++i) {
                    const LineSetup& l = m_lines[i];
                    RasterLine(l, m_states[l.state], tg, y0, y1, fastPaths);
                }
                break;
        }
    }
}

// Splits the rows into bands and lists each band's triangles once, so that a band walks
// only the triangles that can touch it. (Cuts at equal shares of the estimated work were
// tried: where many triangles gather in few rows, a triangle split over more bands costs
// more than the balance gains, and a cut inside a busy band left one thread the rest.)
void Batch::planJobs() {
    const int height = m_target.height;
    m_jobs.clear();
    m_bins.clear();
    m_plans.clear();
    for (const DrawState& st : m_states) m_plans.push_back(PlanState(st, true));
    for (int y0 = 0; y0 < height; y0 += kBandRows) m_jobs.push_back(Job{y0, std::min(height, y0 + kBandRows), 0, 0});
    // Counting sort of the triangles into the jobs their rows reach, in drawing order.
    for (const BandRange& r : m_bandRange) {
        for (int j = r.j0; j <= r.j1; ++j) ++m_jobs[static_cast<std::size_t>(j)].binEnd;
    }
    int at = 0;
    for (Job& j : m_jobs) {
        j.binBegin = at;
        at += j.binEnd;
        j.binEnd = j.binBegin;
    }
    m_bins.resize(static_cast<std::size_t>(at));
    for (std::size_t i = 0; i < m_bandRange.size(); ++i) {
        const BandRange r = m_bandRange[i];
        for (int j = r.j0; j <= r.j1; ++j) m_bins[static_cast<std::size_t>(m_jobs[static_cast<std::size_t>(j)].binEnd++)] = static_cast<int>(i);
    }
    // The threads take jobs in this order: the busiest first, so that the last ones taken are
    // short and the threads finish close together. Bands own their rows: any order gives the
    // same pixels.
    std::stable_sort(m_jobs.begin(), m_jobs.end(),
                     [](const Job& a, const Job& b) { return a.binEnd - a.binBegin > b.binEnd - b.binBegin; });
}

void Batch::execute(unsigned threads, bool fastPaths) {
    settle();
    if (!m_commands.empty() && m_target.bits && m_target.width > 0 && m_target.height > 0) {
        BandContext ctx{this, kBandRows, fastPaths};
        m_wide = WideVectors();
        setupInputs(threads);
        int jobs;
        if (fastPaths) {
            planJobs();
            jobs = static_cast<int>(m_jobs.size());
        } else {
            // The reference: bands that each walk every triangle.
            m_jobs.clear();
            jobs = (m_target.height + kBandRows - 1) / kBandRows;
        }
        ParallelFor(threads, jobs, &RunBandJob, &ctx);
    }
    m_commands.clear();
    m_input.clear();
    m_setUp = 0;
    m_clipped.clear();
    m_lines.clear();
    m_states.clear();
    m_plans.clear();
    m_jobs.clear();
}

}  // namespace compat::d3d9::detail
