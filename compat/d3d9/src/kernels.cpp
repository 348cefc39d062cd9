// Built-in kernels over spans. Each pixel's inputs are made as the per-pixel path makes
// them (double attribute planes, then float), each tap samples as SampleTexel does, and
// the float arithmetic follows the program's order, one vector lane per colour channel.
// Tap positions are converted once per distinct offset rather than once per tap.
#include "kernels.h"

#include <cstring>
#include <vector>

#include "sampling.h"

namespace compat::d3d9::detail {
namespace {

typedef float F4 __attribute__((vector_size(16)));

constexpr int kMaxSpan = 256;

inline F4 Splat(float x) { return F4{x, x, x, x}; }

// r, g, b, a in 0..1 as the program's sampler answers them.
inline F4 ToFloat(std::uint32_t c) {
    return F4{static_cast<float>((c >> 16) & 255), static_cast<float>((c >> 8) & 255), static_cast<float>(c & 255),
              static_cast<float>(c >> 24)} /
           Splat(255.0f);
}

// The texel SampleTexel gives for 32.32 texel coordinates.
inline std::uint32_t Texel(const SamplerBinding& s, bool linear, std::int64_t U, std::int64_t V) {
    if (!linear) return TexelPoint(s, U, V);
    const std::int64_t tu = (U - (std::int64_t{1} << 31) + (1 << 23)) >> 24;
    const std::int64_t tv = (V - (std::int64_t{1} << 31) + (1 << 23)) >> 24;
    const std::int64_t i0 = tu >> 8, j0 = tv >> 8;
    if (static_cast<std::uint64_t>(i0) < static_cast<std::uint64_t>(s.width - 1) &&
        static_cast<std::uint64_t>(j0) < static_cast<std::uint64_t>(s.height - 1)) {
        const std::uint32_t* p = s.bits + j0 * s.pitch + i0;
        const std::uint32_t fu = static_cast<std::uint32_t>(tu & 255), fv = static_cast<std::uint32_t>(tv & 255);
#if defined(__SSE2__)
        return BilinearSse2(p, s.pitch, fu, fv);
#else
        return Lerp2(Lerp2(p[0], p[1], fu), Lerp2(p[s.pitch], p[s.pitch + 1], fu), fv);
#endif
    }
    return TexelLinear(s, U, V);
}

struct SpanInputs {
    float u[kMaxSpan], v[kMaxSpan];
    F4 color[kMaxSpan];  // COLOR0, r g b a
};

// The inputs the per-pixel path hands the program.
void MakeInputs(const double (*plane)[3], double fx, double fy, int n, SpanInputs& in) {
    for (int k = 0; k < n; ++k) {
        double attrs[6];
        for (int a = 0; a < 6; ++a) attrs[a] = plane[a][0] + plane[a][1] * (fx + k) + plane[a][2] * fy;
        in.u[k] = static_cast<float>(attrs[0]);
        in.v[k] = static_cast<float>(attrs[1]);
        float c[4];
        for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(std::clamp(attrs[2 + i], 0.0, 255.0) / 255.0);
        in.color[k] = F4{c[0], c[1], c[2], c[3]};
    }
}

inline std::uint32_t ToPixel(F4 c) {
    const float f[4] = {c[0], c[1], c[2], c[3]};
    return FloatToColor(f);
}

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

bool Blur(const PixelKernel& k, const DrawState& st, const SpanInputs& in, int n, std::uint32_t* out) {
    const SamplerBinding& s = st.samplers[0];
    const std::size_t taps = k.taps.size();
    if (taps == 0) {
        for (int p = 0; p < n; ++p) out[p] = ToPixel(Splat(0.0f) * in.color[p]);
        return true;
    }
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
            F4 c = Splat(0.0f);
            for (std::size_t i = 0; i < taps; ++i) c = c + F4{0.0f, 0.0f, 0.0f, 1.0f} * Splat(weights[i]);
            out[p] = ToPixel(c * in.color[p]);
        }
        return true;
    }
    const bool linear = s.magFilter >= 2;
    const std::size_t nx = ox.values.size(), ny = oy.values.size();
    U.resize(nx * kMaxSpan);
    V.resize(ny * kMaxSpan);
    const double w = s.width, h = s.height;
    for (std::size_t a = 0; a < nx; ++a) {
        const float d = ox.values[a];
        for (int p = 0; p < n; ++p) U[a * kMaxSpan + p] = ToFixedFast(static_cast<double>(in.u[p] + d) * w);
    }
    for (std::size_t b = 0; b < ny; ++b) {
        const float d = oy.values[b];
        for (int p = 0; p < n; ++p) V[b * kMaxSpan + p] = ToFixedFast(static_cast<double>(in.v[p] + d) * h);
    }
    const int* ix = ox.index.data();
    const int* iy = oy.index.data();
    for (int p = 0; p < n; ++p) {
        F4 c = Splat(0.0f);
        for (std::size_t i = 0; i < taps; ++i) {
            const std::uint32_t t = Texel(s, linear, U[ix[i] * kMaxSpan + p], V[iy[i] * kMaxSpan + p]);
            c = c + ToFloat(t) * Splat(weights[i]);
        }
        out[p] = ToPixel(c * in.color[p]);
    }
    return true;
}

bool Saturation(const PixelKernel& k, const DrawState& st, const SpanInputs& in, int n, std::uint32_t* out) {
    const SamplerBinding& s = st.samplers[0];
    const bool linear = s.magFilter >= 2;
    const F4 third{k.third, k.third, k.third, 0.0f};
    const F4 sat{k.saturation[0], k.saturation[1], k.saturation[2], k.saturation[3]};
    const F4 blend{k.blendColor[0], k.blendColor[1], k.blendColor[2], k.blendColor[3]};
    for (int p = 0; p < n; ++p) {
        F4 t = F4{0.0f, 0.0f, 0.0f, 1.0f};
        if (s.bits) {
            t = ToFloat(Texel(s, linear, ToFixedFast(static_cast<double>(in.u[p]) * s.width),
                              ToFixedFast(static_cast<double>(in.v[p]) * s.height)));
        }
        const F4 c = t * in.color[p];
        const F4 m = c * third;
        const float grey = m[0] + m[1] + m[2] + m[3];
        F4 d = c - Splat(grey);
        d = c + d * sat;
        out[p] = ToPixel(d * blend);
    }
    return true;
}

}  // namespace

bool RunKernelSpan(const PixelKernel& kernel, const DrawState& st, const double (*plane)[3], double x0, double y,
                   int n, std::uint32_t* out) {
    if (n <= 0 || n > kMaxSpan) return false;
    if (kernel.kind != PixelKernel::Kind::Blur && kernel.kind != PixelKernel::Kind::Saturation) return false;
    SpanInputs in;
    MakeInputs(plane, x0, y, n, in);
    if (kernel.kind == PixelKernel::Kind::Blur) return Blur(kernel, st, in, n, out);
    return Saturation(kernel, st, in, n, out);
}

}  // namespace compat::d3d9::detail
