// Built-in kernels over spans. Each pixel's inputs are made as the per-pixel path makes
// them (double attribute planes, then float), each tap samples as SampleTexel does, and
// the float arithmetic follows the program's order, one vector lane per colour channel.
// Tap positions are converted once per distinct offset rather than once per tap.
#include "kernels.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "sampling.h"
#include "wide.h"
#include "widekernels.h"

namespace compat::d3d9::detail {
namespace {

typedef float F4 __attribute__((vector_size(16)));

constexpr int kMaxSpan = 256;

inline F4 Splat(float x) { return F4{x, x, x, x}; }

// byte / 255.0f for every byte: the sampler's conversion without a division per channel.
struct UnitTable {
    float v[256];
    UnitTable() {
        for (int i = 0; i < 256; ++i) v[i] = static_cast<float>(i) / 255.0f;
    }
};
const UnitTable kUnit;

// r, g, b, a in 0..1 as the program's sampler answers them, in b, g, r, a lanes (the order
// of the texel's bytes).
inline F4 ToFloatBgra(std::uint32_t c) {
    return F4{kUnit.v[c & 255], kUnit.v[(c >> 8) & 255], kUnit.v[(c >> 16) & 255], kUnit.v[c >> 24]};
}

// The texel SampleTexel gives: linear filtering from the 24.8 texel position (tu, tv) of
// the footprint's first texel, point sampling from 32.32 coordinates.
inline std::uint32_t TexelAt(const SamplerBinding& s, std::int64_t tu, std::int64_t tv) {
    const std::int64_t i0 = tu >> 8, j0 = tv >> 8;
    const std::uint32_t fu = static_cast<std::uint32_t>(tu & 255), fv = static_cast<std::uint32_t>(tv & 255);
    if (static_cast<std::uint64_t>(i0) < static_cast<std::uint64_t>(s.width - 1) &&
        static_cast<std::uint64_t>(j0) < static_cast<std::uint64_t>(s.height - 1)) {
        const std::uint32_t* p = s.bits + j0 * s.pitch + i0;
#if defined(__SSE2__)
        return BilinearSse2(p, s.pitch, fu, fv);
#else
        return Lerp2(Lerp2(p[0], p[1], fu), Lerp2(p[s.pitch], p[s.pitch + 1], fu), fv);
#endif
    }
    const int ia = Address(static_cast<int>(i0), s.width, s.addressU), ib = Address(static_cast<int>(i0 + 1), s.width, s.addressU);
    const int ja = Address(static_cast<int>(j0), s.height, s.addressV), jb = Address(static_cast<int>(j0 + 1), s.height, s.addressV);
    const std::uint32_t* ra = s.bits + static_cast<std::ptrdiff_t>(ja) * s.pitch;
    const std::uint32_t* rb = s.bits + static_cast<std::ptrdiff_t>(jb) * s.pitch;
    return Lerp2(Lerp2(ra[ia], ra[ib], fu), Lerp2(rb[ia], rb[ib], fu), fv);
}

// Where a 32.32 coordinate puts the filter: the footprint's first texel in 24.8 (linear),
// or the texel itself (point).
inline std::int64_t Footprint(std::int64_t U, bool linear) {
    return linear ? (U - (std::int64_t{1} << 31) + (1 << 23)) >> 24 : (U + (1 << 23)) >> 32;
}

inline std::uint32_t Texel(const SamplerBinding& s, bool linear, std::int64_t fu, std::int64_t fv) {
    if (linear) return TexelAt(s, fu, fv);
    const int i = Address(static_cast<int>(fu), s.width, s.addressU), j = Address(static_cast<int>(fv), s.height, s.addressV);
    return s.bits[static_cast<std::ptrdiff_t>(j) * s.pitch + i];
}

// Whether a[0..n) are all the same bits.
bool SameEverywhere(const float* a, int n) {
    std::uint32_t first, differ = 0;
    std::memcpy(&first, &a[0], sizeof first);
    // In blocks that vectorise, leaving at the first block that differs.
    for (int p0 = 1; p0 < n && differ == 0; p0 += 16) {
        for (int p = p0; p < std::min(n, p0 + 16); ++p) {
            std::uint32_t bits;
            std::memcpy(&bits, &a[p], sizeof bits);
            differ |= bits ^ first;
        }
    }
    return differ == 0;
}

// Footprint(ToFixedFast((double)(a[p] + d) * size), linear) for p in [0, n): two at a time
// in doubles, every step exact (rounding half away from zero, then the floor the shift
// gives), so the integers are the same. True when every input is the same (then so is
// every footprint); `same` says so when the caller knows (-1: it does not).
bool Footprints(const float* a, float d, double size, bool linear, int n, std::int64_t* out, int same = -1) {
    // The same input everywhere (a coordinate that does not change along the row): once.
    if (same < 0) same = SameEverywhere(a, n);
    if (same) {
        const std::int64_t f = Footprint(ToFixedFast(static_cast<double>(a[0] + d) * size), linear);
        for (int p = 0; p < n; ++p) out[p] = f;
        return true;
    }
    int p = 0;
#if defined(__SSE2__)
    const __m128d sz = _mm_set1_pd(size), limit = _mm_set1_pd(kCoordLimit), nlimit = _mm_set1_pd(-kCoordLimit);
    const __m128d scale = _mm_set1_pd(4294967296.0), big = _mm_set1_pd(1125899906842624.0);  // 2^32, 2^50
    const __m128d sign = _mm_set1_pd(-0.0), half = _mm_set1_pd(0.5), one = _mm_set1_pd(1.0);
    const __m128d two52 = _mm_set1_pd(4503599627370496.0), round = _mm_set1_pd(6755399441055744.0);  // 2^52, 1.5 * 2^52
    const __m128d bias = _mm_set1_pd(linear ? -2147483648.0 + 8388608.0 : 8388608.0);
    const __m128d shift = _mm_set1_pd(linear ? 1.0 / 16777216.0 : 1.0 / 4294967296.0);
    const __m128 dv = _mm_set1_ps(d);
    // One pair of lanes; false when a value needs the slow path.
    auto pair = [&](__m128d t, std::int64_t* to) {
        t = _mm_mul_pd(t, sz);
        t = _mm_and_pd(t, _mm_cmpord_pd(t, t));  // NaN: 0
        t = _mm_min_pd(_mm_max_pd(t, nlimit), limit);
        const __m128d x = _mm_mul_pd(t, scale);
        const __m128d ax = _mm_andnot_pd(sign, x);
        if (_mm_movemask_pd(_mm_cmpge_pd(ax, big)) != 0) return false;
        const __m128d y = _mm_add_pd(ax, half);
        __m128d f = _mm_sub_pd(_mm_add_pd(y, two52), two52);
        f = _mm_sub_pd(f, _mm_and_pd(_mm_cmpgt_pd(f, y), one));  // floor(|x| + 0.5)
        const __m128d r = _mm_or_pd(f, _mm_and_pd(x, sign));     // the 32.32 coordinate
        const __m128d z = _mm_mul_pd(_mm_add_pd(r, bias), shift);
        __m128d g = _mm_sub_pd(_mm_add_pd(z, round), round);
        g = _mm_sub_pd(g, _mm_and_pd(_mm_cmpgt_pd(g, z), one));  // floor
        const __m128i v = _mm_cvttpd_epi32(g);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi32(v, _mm_srai_epi32(v, 31)));
        return true;
    };
    if (WideVectors()) p = FootprintsWide(a, d, size, linear, n, out);
    for (; p + 4 <= n; p += 4) {
        const __m128 sum = _mm_add_ps(_mm_loadu_ps(a + p), dv);  // the program's float additions
        std::int64_t tmp[4];
        if (!pair(_mm_cvtps_pd(sum), tmp) || !pair(_mm_cvtps_pd(_mm_movehl_ps(sum, sum)), tmp + 2)) break;
        std::memcpy(out + p, tmp, sizeof tmp);
    }
#endif
    for (; p < n; ++p) out[p] = Footprint(ToFixedFast(static_cast<double>(a[p] + d) * size), linear);
    return false;
}

// Footprints of the spans at [x0, x0 + n) of a row, remembered per x: a footprint depends
// only on its coordinate, offset, size and filter, and the rows of a draw whose texture x
// does not change down the screen have the same coordinates at the same x. Each thread
// keeps a few offsets' last results and reuses a span's when every input matches bit for
// bit (anything else is computed again).
class FootprintCache {
public:
    void get(const float* a, float d, double size, bool linear, int source, int x0, int n, std::int64_t* out) {
        if (x0 < 0 || x0 > kMaxX - n) {
            Footprints(a, d, size, linear, n, out);
            return;
        }
        Slot& s = find(d, size, linear, source);
        const std::size_t end = static_cast<std::size_t>(x0 + n);
        if (s.a.size() < end) {
            s.a.resize(end);
            s.f.resize(end);
            s.valid.resize(end, 0);
        }
        std::uint32_t* ca = s.a.data() + x0;
        std::uint8_t* cv = s.valid.data() + x0;
        std::uint32_t bits[kMaxSpan];
        std::memcpy(bits, a, static_cast<std::size_t>(n) * sizeof(float));
        std::uint32_t differ = 0;
        for (int p = 0; p < n; ++p) differ |= (bits[p] ^ ca[p]) | (cv[p] ^ 1u);
        if (differ == 0) {
            std::memcpy(out, s.f.data() + x0, static_cast<std::size_t>(n) * sizeof(std::int64_t));
            return;
        }
        Footprints(a, d, size, linear, n, out);
        std::memcpy(ca, bits, static_cast<std::size_t>(n) * sizeof(float));
        std::memcpy(s.f.data() + x0, out, static_cast<std::size_t>(n) * sizeof(std::int64_t));
        std::memset(cv, 1, static_cast<std::size_t>(n));
    }

private:
    static constexpr int kMaxX = 8192, kSlots = 16;
    struct Slot {
        std::uint32_t d = 0;
        double size = 0;
        bool linear = false, used = false;
        int source = 0;
        std::vector<std::uint32_t> a;  // coordinate bits per x
        std::vector<std::int64_t> f;   // their footprints
        std::vector<std::uint8_t> valid;
    };
    Slot& find(float d, double size, bool linear, int source) {
        std::uint32_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        for (Slot& s : m_slots) {
            if (s.used && s.d == bits && std::memcmp(&s.size, &size, sizeof size) == 0 && s.linear == linear &&
                s.source == source)
                return s;
        }
        Slot& s = m_slots[m_next];
        m_next = (m_next + 1) % kSlots;
        s.d = bits;
        s.size = size;
        s.linear = linear;
        s.source = source;
        s.used = true;
        std::fill(s.valid.begin(), s.valid.end(), 0);
        return s;
    }
    Slot m_slots[kSlots];
    int m_next = 0;
};

// Footprints of coordinates along a row from x0 (through the cache). `source` tells apart
// coordinates of different kinds (texture coordinates, the mask's positions) that would
// otherwise take turns in one slot.
void RowFootprints(const float* a, float d, double size, bool linear, int source, int x0, int n, std::int64_t* out) {
    thread_local FootprintCache cache;
    cache.get(a, d, size, linear, source, x0, n, out);
}

// Whether v[p] == v[0] + step * p for every p < n.
bool Progression(const std::int64_t* v, int n, std::int64_t step) {
    if (WideVectors()) return ProgressionWide(v, n, step);
    for (int p = 1; p < n; ++p) {
        if (v[p] != v[0] + step * p) return false;
    }
    return true;
}

// The filtered texels of one texel row, one per texel from footprint (tu, tv) on, as
// floats in b, g, r, a lanes: with BilinearSse2's arithmetic, four at a time. The footprints
// must lie inside the texture.
void SampleRow(const SamplerBinding& s, std::int64_t tu, std::int64_t tv, int count, F4* out) {
    int p = 0;
#if defined(__SSE2__)
    const std::uint32_t* top = s.bits + (tv >> 8) * s.pitch + (tu >> 8);
    const std::uint32_t* bottom = top + s.pitch;
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    const __m128i fu = _mm_set1_epi16(static_cast<short>(tu & 255)), fv = _mm_set1_epi16(static_cast<short>(tv & 255));
    const __m128 unit = _mm_set1_ps(255.0f);
    auto lerp = [&](__m128i a, __m128i b, __m128i f) {
        __m128i x = _mm_add_epi16(_mm_slli_epi16(a, 8), _mm_mullo_epi16(_mm_sub_epi16(b, a), f));
        return _mm_srli_epi16(_mm_add_epi16(x, half), 8);
    };
    auto put = [&](__m128i px32, int at) {
        const __m128 f = _mm_div_ps(_mm_cvtepi32_ps(px32), unit);
        std::memcpy(&out[at], &f, sizeof f);
    };
    if (WideVectors()) {
        p = SampleRowWide(top, s.pitch, static_cast<int>(tu & 255), static_cast<int>(tv & 255), count,
                          reinterpret_cast<float*>(out));
    }
    for (; p + 4 <= count; p += 4) {
        const __m128i tl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + p));
        const __m128i tr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + p + 1));
        const __m128i bl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + p));
        const __m128i br = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + p + 1));
        const __m128i lo = lerp(lerp(_mm_unpacklo_epi8(tl, zero), _mm_unpacklo_epi8(tr, zero), fu),
                                lerp(_mm_unpacklo_epi8(bl, zero), _mm_unpacklo_epi8(br, zero), fu), fv);
        const __m128i hi = lerp(lerp(_mm_unpackhi_epi8(tl, zero), _mm_unpackhi_epi8(tr, zero), fu),
                                lerp(_mm_unpackhi_epi8(bl, zero), _mm_unpackhi_epi8(br, zero), fu), fv);
        put(_mm_unpacklo_epi16(lo, zero), p);
        put(_mm_unpackhi_epi16(lo, zero), p + 1);
        put(_mm_unpacklo_epi16(hi, zero), p + 2);
        put(_mm_unpackhi_epi16(hi, zero), p + 3);
    }
#endif
    for (; p < count; ++p) out[p] = ToFloatBgra(TexelAt(s, tu + 256 * p, tv));
}

// Taps that read one texel row with one texel per pixel share their filtered texels when
// they have the same row and the same sub-texel position: each row is filtered once.
struct RowGroup {
    std::int64_t tv, fu, first, last;  // footprint row, sub-texel x, texels covered
    std::vector<F4> samples;           // from `first` to `last`
};

// The draw this thread runs spans of (BeginKernelDraw), 0 when rows may not be kept, and the
// filtered rows of its last blur spans: the next row of pixels reads most of the same texel
// rows (a texture does not change during a draw that does not draw into it).
thread_local std::uint64_t t_draw = 0;
std::atomic<std::uint64_t> g_draws{0};
struct KeptRows {
    static constexpr std::size_t kCount = 64;
    RowGroup rows[kCount];
    std::uint64_t draw[kCount] = {};
    std::int64_t tv[kCount] = {};  // rows[].tv, searched first
    std::size_t next = 0;
};
// Texels sampled beyond a span's on either side while rows are kept, so that the next row's
// span (a triangle's edge moves a little from row to row) lies inside them.
constexpr std::int64_t kRowMargin = 8;

// A tap's pixels [from, to) that read their row's samples.
struct RowTap {
    int group = -1;  // -1: no row
    int from = 0, to = 0;
};

struct SpanInputs {
    float u[kMaxSpan], v[kMaxSpan];
    F4 color[kMaxSpan];  // COLOR0, r g b a; only color[0] when flat
    bool flat = false;   // every pixel's COLOR0 is color[0]
    F4 Color(int p) const { return color[flat ? 0 : p]; }
};

// The inputs the per-pixel path hands the program.
void MakeInputs(const double (*plane)[3], double fx, double fy, int n, SpanInputs& in) {
    for (int k = 0; k < n; ++k) {
        in.u[k] = static_cast<float>(plane[0][0] + plane[0][1] * (fx + k) + plane[0][2] * fy);
        in.v[k] = static_cast<float>(plane[1][0] + plane[1][1] * (fx + k) + plane[1][2] * fy);
    }
    auto color = [&](double x) {
        float c[4];
        for (int i = 0; i < 4; ++i) {
            const double a = plane[2 + i][0] + plane[2 + i][1] * x + plane[2 + i][2] * fy;
            c[i] = static_cast<float>(std::clamp(a, 0.0, 255.0) / 255.0);
        }
        return F4{c[0], c[1], c[2], c[3]};
    };
    // A colour without slopes (finite planes) is the same at every pixel.
    bool flat = true;
    for (int i = 2; i < 6; ++i) flat = flat && plane[i][1] == 0.0 && plane[i][2] == 0.0 && std::isfinite(plane[i][0]);
    in.flat = flat;
    if (flat) {
        const F4 c = color(fx);
        in.color[0] = c;
    } else {
        for (int k = 0; k < n; ++k) in.color[k] = color(fx + k);
    }
}

// FloatToColor of a colour in b, g, r, a lanes: the same steps (NaN to 0, clamp, * 255 + 0.5,
// truncate) four lanes at a time, then the bytes in memory order.
inline std::uint32_t ToPixelBgra(F4 c) {
#if defined(__SSE2__)
    __m128 x;
    std::memcpy(&x, &c, sizeof x);
    x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
    x = _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    x = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
    const __m128i i = _mm_cvttps_epi32(x);
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(b));
#else
    const float f[4] = {c[2], c[1], c[0], c[3]};
    return FloatToColor(f);
#endif
}

inline std::uint32_t ToPixel(F4 c) { return ToPixelBgra(F4{c[2], c[1], c[0], c[3]}); }

// Distinct values of one coordinate's offsets, and each tap's index among them.
struct Offsets {
    std::vector<float> values;
    std::vector<int> index;
    void add(float v) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Bitwise equal: -0 and 0 may round differently once added.
            if (std::memcmp(&values[i], &v, sizeof v) == 0) {
                index.push_back(static_cast<int>(i));
                return;
            }
        }
        index.push_back(static_cast<int>(values.size()));
        values.push_back(v);
    }
};

// Each pixel's sum of its taps, sample(s, (u[p], v[p]) + tap offset) * tap weight in the
// taps' order, in b, g, r, a lanes. The pixels are those from x0 on a row.
void BlurSums(const PixelKernel& k, const SamplerBinding& s, const float* u, const float* v, int x0, int n, F4* c) {
    for (int p = 0; p < n; ++p) c[p] = Splat(0.0f);
    const std::size_t taps = k.taps.size();
    if (taps == 0) return;
    thread_local Offsets ox, oy;
    thread_local std::vector<std::int64_t> U, V;
    thread_local std::vector<float> weights;
    ox.values.clear();
    ox.index.clear();
    oy.values.clear();
    oy.index.clear();
    weights.clear();
    for (const auto& t : k.taps) {
        ox.add(t[0] * k.texScale[0]);
        oy.add(t[1] * k.texScale[1]);
        weights.push_back(t[2]);
    }
    if (!s.bits) {
        // Every tap answers opaque black.
        for (int p = 0; p < n; ++p) {
            for (std::size_t i = 0; i < taps; ++i) c[p] = c[p] + F4{0.0f, 0.0f, 0.0f, 1.0f} * Splat(weights[i]);
        }
        return;
    }
    const bool linear = s.magFilter >= 2;
    const std::size_t nx = ox.values.size(), ny = oy.values.size();
    U.resize(nx * kMaxSpan);
    V.resize(ny * kMaxSpan);
    const double w = s.width, h = s.height;
    for (std::size_t a = 0; a < nx; ++a) RowFootprints(u, ox.values[a], w, linear, 0, x0, n, &U[a * kMaxSpan]);
    // Per offset: do the footprints step one texel per pixel (x), or stay on one row (y)?
    thread_local std::vector<char> stepsX, staysY;
    staysY.assign(ny, 1);
    const int sameV = SameEverywhere(v, n);
    for (std::size_t b = 0; b < ny; ++b) {
        staysY[b] = Footprints(v, oy.values[b], h, linear, n, &V[b * kMaxSpan], sameV) ||
                    Progression(&V[b * kMaxSpan], n, 0);
    }
    stepsX.assign(nx, 1);
    for (std::size_t a = 0; a < nx; ++a) stepsX[a] = Progression(&U[a * kMaxSpan], n, 256);
    // Which taps read one texel row, one texel per pixel, inside the texture (the common
    // 1:1 draw), and the rows they share.
    thread_local std::vector<RowTap> rowTaps;
    thread_local std::vector<RowGroup> rows;
    thread_local KeptRows kept;
    rowTaps.assign(taps, RowTap{});
    std::size_t used = 0;
    if (linear) {
        for (std::size_t i = 0; i < taps; ++i) {
            const std::int64_t* ui = &U[static_cast<std::size_t>(ox.index[i]) * kMaxSpan];
            const std::int64_t* vi = &V[static_cast<std::size_t>(oy.index[i]) * kMaxSpan];
            const std::int64_t i0 = ui[0] >> 8, j0 = vi[0] >> 8;
            // The pixels whose 2 x 2 footprint lies inside the texture; the others (at its
            // edges) are addressed one by one.
            const int from = static_cast<int>(std::clamp<std::int64_t>(-i0, 0, n));
            const int to = static_cast<int>(std::clamp<std::int64_t>(s.width - 1 - i0, 0, n));
            if (!(j0 >= 0 && j0 + 1 < s.height && to - from >= 4 && stepsX[static_cast<std::size_t>(ox.index[i])] &&
                  staysY[static_cast<std::size_t>(oy.index[i])]))
                continue;
            const std::int64_t first = i0 + from, last = i0 + to - 1;
            std::size_t g = 0;
            while (g < used && !(rows[g].tv == vi[0] && rows[g].fu == (ui[0] & 255) && first - rows[g].first < 1024 &&
                                 rows[g].last - last < 1024))
                ++g;
            if (g == used) {
                if (rows.size() <= used) rows.emplace_back();
                rows[g].tv = vi[0];
                rows[g].fu = ui[0] & 255;
                rows[g].first = first;
                rows[g].last = last;
                ++used;
            }
            rows[g].first = std::min(rows[g].first, first);
            rows[g].last = std::max(rows[g].last, last);
            rowTaps[i] = RowTap{static_cast<int>(g), from, to};
        }
        for (std::size_t g = 0; g < used; ++g) {
            RowGroup& r = rows[g];
            if (t_draw != 0) {
                std::size_t j = 0;
                while (j < KeptRows::kCount &&
                       !(kept.tv[j] == r.tv && kept.draw[j] == t_draw && kept.rows[j].fu == r.fu &&
                         kept.rows[j].first <= r.first && kept.rows[j].last >= r.last))
                    ++j;
                if (j < KeptRows::kCount) {
                    std::swap(r.samples, kept.rows[j].samples);
                    r.first = kept.rows[j].first;
                    r.last = kept.rows[j].last;
                    kept.draw[j] = 0;
                    continue;
                }
            }
            if (t_draw != 0) {
                r.first = std::max<std::int64_t>(r.first - kRowMargin, 0);
                r.last = std::min<std::int64_t>(r.last + kRowMargin, s.width - 2);
            }
            const int count = static_cast<int>(r.last - r.first) + 1;
            r.samples.resize(static_cast<std::size_t>(count));
            SampleRow(s, r.first * 256 + r.fu, r.tv, count, r.samples.data());
        }
    }
    // Tap by tap over the span: each pixel still adds its taps in the program's order, and
    // the pixels' sums are independent of each other. Pixels [skipFrom, skipTo) are left out.
    auto rowOf = [&](std::size_t i) {
        const RowGroup& r = rows[static_cast<std::size_t>(rowTaps[i].group)];
        return r.samples.data() + ((U[static_cast<std::size_t>(ox.index[i]) * kMaxSpan] >> 8) - r.first);
    };
    auto addTap = [&](std::size_t i, int skipFrom, int skipTo) {
        const std::int64_t* ui = &U[static_cast<std::size_t>(ox.index[i]) * kMaxSpan];
        const std::int64_t* vi = &V[static_cast<std::size_t>(oy.index[i]) * kMaxSpan];
        const F4 wi = Splat(weights[i]);
        auto each = [&](int a, int b, auto&& add) {
            for (int p = a; p < std::min(b, skipFrom); ++p) add(p);
            for (int p = std::max(a, skipTo); p < b; ++p) add(p);
        };
        if (!linear) {
            each(0, n, [&](int p) { c[p] = c[p] + ToFloatBgra(Texel(s, false, ui[p], vi[p])) * wi; });
            return;
        }
        const RowTap& t = rowTaps[i];
        int from = 0, to = 0;
        if (t.group >= 0) {
            const F4* row = rowOf(i);
            from = t.from;
            to = t.to;
            int p = from;
            if (skipFrom >= skipTo && WideVectors()) {
                p += AddOneTapWide(reinterpret_cast<float*>(c + from), reinterpret_cast<const float*>(row + from),
                                   weights[i], to - from);
            }
            each(p, to, [&](int q) { c[q] = c[q] + row[q] * wi; });
        }
        each(0, from, [&](int p) { c[p] = c[p] + ToFloatBgra(TexelAt(s, ui[p], vi[p])) * wi; });
        each(to, n, [&](int p) { c[p] = c[p] + ToFloatBgra(TexelAt(s, ui[p], vi[p])) * wi; });
    };
    std::size_t i = 0;
    // Four row taps at a time where they all have rows: the sum stays in a register.
    for (; linear && i + 4 <= taps; i += 4) {
        int from = 0, to = n;
        for (std::size_t j = i; j < i + 4; ++j) {
            if (rowTaps[j].group < 0) to = from;
            from = std::max(from, rowTaps[j].from);
            to = std::min(to, rowTaps[j].to);
        }
        if (from >= to) {
            for (std::size_t j = i; j < i + 4; ++j) addTap(j, 0, 0);
            continue;
        }
        const F4 *r0 = rowOf(i), *r1 = rowOf(i + 1), *r2 = rowOf(i + 2), *r3 = rowOf(i + 3);
        const F4 w0 = Splat(weights[i]), w1 = Splat(weights[i + 1]), w2 = Splat(weights[i + 2]),
                 w3 = Splat(weights[i + 3]);
        int p = from;
        if (WideVectors()) {
            const float w[4] = {weights[i], weights[i + 1], weights[i + 2], weights[i + 3]};
            p += AddFourTapsWide(reinterpret_cast<float*>(c + from), reinterpret_cast<const float*>(r0 + from),
                                 reinterpret_cast<const float*>(r1 + from), reinterpret_cast<const float*>(r2 + from),
                                 reinterpret_cast<const float*>(r3 + from), w, to - from);
        }
        for (; p < to; ++p) c[p] = (((c[p] + r0[p] * w0) + r1[p] * w1) + r2[p] * w2) + r3[p] * w3;
        for (std::size_t j = i; j < i + 4; ++j) addTap(j, from, to);
    }
    for (; i < taps; ++i) addTap(i, 0, 0);
    // Keep this span's rows for the next ones.
    if (t_draw != 0 && linear) {
        for (std::size_t g = 0; g < used; ++g) {
            std::swap(kept.rows[kept.next], rows[g]);
            kept.draw[kept.next] = t_draw;
            kept.tv[kept.next] = kept.rows[kept.next].tv;
            kept.next = (kept.next + 1) % KeptRows::kCount;
        }
    }
}

// COLOR0 in b, g, r, a lanes.
inline F4 Bgra(F4 c) { return F4{c[2], c[1], c[0], c[3]}; }

bool Blur(const PixelKernel& k, const DrawState& st, const SpanInputs& in, int x0, int n, std::uint32_t* out) {
    F4 c[kMaxSpan];
    BlurSums(k, st.samplers[0], in.u, in.v, x0, n, c);
    int p = 0;
    if (WideVectors()) {
        p = ModulateToPixelsWide(reinterpret_cast<const float*>(c), reinterpret_cast<const float*>(in.color), in.flat,
                                 n, out);
    }
    for (; p < n; ++p) out[p] = ToPixelBgra(c[p] * Bgra(in.Color(p)));
    return true;
}

// The texels at (u[p], v[p]) as the sampler answers them, in b, g, r, a lanes. Adding zero
// keeps every coordinate's footprint.
void SampleSpan(const SamplerBinding& s, const float* u, const float* v, int x0, int n, F4* t, int source = 0) {
    if (!s.bits) {
        for (int p = 0; p < n; ++p) t[p] = F4{0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    const bool linear = s.magFilter >= 2;
    std::int64_t U[kMaxSpan], V[kMaxSpan];
    RowFootprints(u, 0.0f, s.width, linear, source, x0, n, U);
    const bool sameV = Footprints(v, 0.0f, s.height, linear, n, V);
    const bool row = linear && (U[0] >> 8) >= 0 && (U[0] >> 8) + n < s.width && (V[0] >> 8) >= 0 &&
                     (V[0] >> 8) + 1 < s.height && Progression(U, n, 256) && (sameV || Progression(V, n, 0));
    if (row) {
        SampleRow(s, U[0], V[0], n, t);
    } else {
        for (int p = 0; p < n; ++p) t[p] = ToFloatBgra(Texel(s, linear, U[p], V[p]));
    }
}

// The outline: pixels above the threshold keep their texel times COLOR0; the others take
// the outline colour with their taps' alpha sum (only these pixels' taps are summed).
bool Outline(const PixelKernel& k, const DrawState& st, const SpanInputs& in, int x0, int n, std::uint32_t* out) {
    const SamplerBinding& s = st.samplers[0];
    F4 t[kMaxSpan];
    SampleSpan(s, in.u, in.v, x0, n, t);
    int lo = n, hi = 0;
    for (int p = 0; p < n; ++p) {
        if (!(t[p][3] > k.threshold)) {
            lo = std::min(lo, p);
            hi = p + 1;
        }
    }
    F4 sums[kMaxSpan];
    if (lo < hi) BlurSums(k, s, in.u + lo, in.v + lo, x0 + lo, hi - lo, sums);
    const F4 color{k.blendColor[0], k.blendColor[1], k.blendColor[2], k.blendColor[3]};
    for (int p = 0; p < n; ++p) {
        if (t[p][3] > k.threshold) {
            out[p] = ToPixelBgra(t[p] * Bgra(in.Color(p)));
        } else {
            out[p] = ToPixel(color * F4{1.0f, 1.0f, 1.0f, sums[p - lo][3]});
        }
    }
    return true;
}

// The mask: the texel times COLOR0, its alpha times the mask's alpha at the pixel's
// position through the view (the program's float operations, in its order).
bool Mask(const PixelKernel& k, const DrawState& st, const SpanInputs& in, int x0, double y, int n,
          std::uint32_t* out) {
    F4 t[kMaxSpan], m[kMaxSpan];
    SampleSpan(st.samplers[0], in.u, in.v, x0, n, t);
    float qx[kMaxSpan], qy[kMaxSpan];
    const auto& w = k.maskView;
    const float vy = static_cast<float>(y);
    for (int p = 0; p < n; ++p) {
        const float vx = static_cast<float>(static_cast<double>(x0) + p);
        qx[p] = w[2][0] * 1.0f + (w[1][0] * vy + w[0][0] * vx);
        qy[p] = w[2][1] * 1.0f + (w[1][1] * vy + w[0][1] * vx);
    }
    SampleSpan(st.samplers[1], qx, qy, x0, n, m, 1);
    int p = 0;
    if (WideVectors()) {
        p = MaskToPixelsWide(reinterpret_cast<const float*>(t), reinterpret_cast<const float*>(in.color), in.flat,
                             reinterpret_cast<const float*>(m), n, out);
    }
    for (; p < n; ++p) {
        F4 c = t[p] * Bgra(in.Color(p));
        c[3] = c[3] * m[p][3];
        out[p] = ToPixelBgra(c);
    }
    return true;
}

// Saturation, grayscale and colorize: one texel per pixel.
bool Tint(const PixelKernel& k, const DrawState& st, const SpanInputs& in, int x0, int n, std::uint32_t* out) {
    const F4 third{k.third, k.third, k.third, 0.0f};
    const F4 sat{k.saturation[0], k.saturation[1], k.saturation[2], k.saturation[3]};
    const F4 blend{k.blendColor[0], k.blendColor[1], k.blendColor[2], k.blendColor[3]};
    F4 t[kMaxSpan];
    SampleSpan(st.samplers[0], in.u, in.v, x0, n, t);
    int from = 0;
    if (WideVectors()) {
        TintConstants w;
        w.kind = k.kind == PixelKernel::Kind::Saturation  ? TintConstants::Kind::Saturation
                 : k.kind == PixelKernel::Kind::Grayscale ? TintConstants::Kind::Grayscale
                                                          : TintConstants::Kind::Colorize;
        w.third = k.third;
        std::memcpy(w.saturation, k.saturation, sizeof w.saturation);
        std::memcpy(w.blend, k.blendColor, sizeof w.blend);
        from = TintWide(w, reinterpret_cast<const float*>(t), reinterpret_cast<const float*>(in.color), in.flat, n, out);
    }
    // The rest with the texels in r, g, b, a lanes.
    for (int p = from; p < n; ++p) t[p] = Bgra(t[p]);
    switch (k.kind) {
        case PixelKernel::Kind::Saturation:
            for (int p = from; p < n; ++p) {
                const F4 c = t[p] * in.Color(p);
                const F4 m = c * third;
                const float grey = m[0] + m[1] + m[2] + m[3];
                F4 d = c - Splat(grey);
                d = c + d * sat;
                out[p] = ToPixel(d * blend);
            }
            break;
        case PixelKernel::Kind::Grayscale:
            for (int p = from; p < n; ++p) {
                const F4 c = t[p] * in.Color(p);
                const F4 m = c * third;
                const float grey = m[0] + m[1] + m[2] + m[3];
                out[p] = ToPixel(F4{grey, grey, grey, c[3]} * blend);
            }
            break;
        default:  // Colorize (RunKernelSpan lets no other kind through)
            for (int p = from; p < n; ++p) {
                const F4 c = t[p] * in.Color(p);
                out[p] = ToPixel(Splat(c[3]) * blend);
            }
            break;
    }
    return true;
}

}  // namespace

void BeginKernelDraw(const DrawState& st, const PixelView& target) {
    // Rows are not kept when the texture's memory is the target's.
    const SamplerBinding& s = st.samplers[0];
    const auto* t0 = target.bits;
    const auto* t1 = target.bits + static_cast<std::ptrdiff_t>(target.pitch) * target.height;
    const auto* s1 = s.bits + static_cast<std::ptrdiff_t>(s.pitch) * s.height;
    const bool overlap = s.bits && s.bits < t1 && t0 < s1;
    t_draw = overlap ? 0 : g_draws.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool RunKernelSpan(const PixelKernel& kernel, const DrawState& st, const double (*plane)[3], double x0, double y,
                   int n, std::uint32_t* out) {
    if (n <= 0 || n > kMaxSpan) return false;
    using Kind = PixelKernel::Kind;
    // Spans start at whole pixels inside the target.
    if (kernel.kind == Kind::None || !(x0 >= 0.0 && x0 < 1e9)) return false;
    const int x = static_cast<int>(x0);
    if (static_cast<double>(x) != x0) return false;
    SpanInputs in;
    MakeInputs(plane, x0, y, n, in);
    switch (kernel.kind) {
        case Kind::Blur: return Blur(kernel, st, in, x, n, out);
        case Kind::Outline: return Outline(kernel, st, in, x, n, out);
        case Kind::Mask: return Mask(kernel, st, in, x, y, n, out);
        case Kind::Saturation:
        case Kind::Grayscale:
        case Kind::Colorize: return Tint(kernel, st, in, x, n, out);
        default: return false;
    }
}

}  // namespace compat::d3d9::detail
