// A span's texel coordinates and the clear pixels at its ends. Both the separate fetch,
// modulate and blend passes and the one-pass spans start their spans here, so that they
// sample the same texels and skip the same clear pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "clearmap.h"
#include "raster.h"
#include "sampling.h"

namespace compat::d3d9::detail {

// A span's texel coordinates in 32.32: pixel k samples (U + k dU, V + k dV). Every pixel's
// texel depends only on these sums, so a part of a span fetched on its own gives the bytes
// the whole span gives.
struct SpanCoords {
    std::int64_t U, V, dU, dV;
};

// T0, S0 are texel coordinates at the span's first pixel, dT, dS their steps per pixel,
// and fixedU, fixedV those steps in 32.32 (the same for every span of a triangle).
inline SpanCoords SpanStart(double T0, double S0, double dT, double dS, std::int64_t fixedU, std::int64_t fixedV, int n) {
    SpanCoords c;
    double T1 = T0 + dT * (n - 1), S1 = S0 + dS * (n - 1);
    if (std::fabs(T0) < kCoordLimit && std::fabs(T1) < kCoordLimit && std::fabs(S0) < kCoordLimit &&
        std::fabs(S1) < kCoordLimit) {
        // In range and not NaN: ToFixedFast without its Sanitize, which changes nothing here.
        c.U = RoundHalfAway(T0 * 4294967296.0);
        c.V = RoundHalfAway(S0 * 4294967296.0);
        // One pixel takes no step: a triangle's step may lie beyond 32.32 even when its one
        // sample does not, and U + dU must not overflow.
        c.dU = n > 1 ? fixedU : 0;
        c.dV = n > 1 ? fixedV : 0;
    } else {
        c.U = ToFixedFast(T0);
        c.V = ToFixedFast(S0);
        std::int64_t U1 = ToFixedFast(T1), V1 = ToFixedFast(S1);
        c.dU = n > 1 ? (U1 - c.U) / (n - 1) : 0;
        c.dV = n > 1 ? (V1 - c.V) / (n - 1) : 0;
    }
    return c;
}

// The clear-footprint map applies under clamp addressing only (wrap is mode 1).
inline bool CanSkipClear(const SamplerBinding& s) { return s.clearMap && s.addressU != 1 && s.addressV != 1; }

// Narrows [0, n) to [*first, *last) such that every pixel outside samples only texels with
// alpha 0 (the whole 2 x 2 footprint, or the point texel). knownStep and knownInv: a step and
// its reciprocal worked out once per triangle, used when the span's step is that one.
inline void VisibleRange(const SamplerBinding& s, bool linear, const SpanCoords& c, int n, int* first, int* last,
                         std::uint64_t knownStep = 0, double knownInv = 0.0) {
    const ClearMap& map = *s.clearMap;
    const std::int64_t ofs = linear ? -(std::int64_t{1} << 31) + (1 << 23) : (1 << 23);
    const std::int64_t w = s.width, h = s.height;
    // The footprint of pixel k, as map indices 0..w and 0..h.
    auto col = [&](int k) { return std::clamp<std::int64_t>((c.U + k * c.dU + ofs) >> 32, -1, w - 1) + 1; };
    auto row = [&](int k) { return std::clamp<std::int64_t>((c.V + k * c.dV + ofs) >> 32, -1, h - 1) + 1; };
    if (c.dV == 0) {
        // One footprint row, and columns that move one way: the pixels whose column lies
        // in the row's range [lo, hi] form one run, found exactly by division.
        const std::int64_t r = row(0);
        const std::int64_t lo = map.rows[2 * r] - 1, hi = map.rows[2 * r + 1] - 1;  // footprint columns
        if (lo > hi) {
            *first = *last = 0;
            return;
        }
        const bool loOpen = lo <= -1, hiOpen = hi >= w - 1;  // clamping keeps every column inside
        const std::int64_t one = std::int64_t{1} << 32;
        // The first k >= 0 with A + k d >= T, for d > 0, at most n: min(n, ceil((T - A) / d)).
        // Without a 64-bit division where it can: a run that reaches n needs no quotient,
        // 1:1 steps are a shift, and other steps share one reciprocal per span.
        double inv = 0.0;
        auto reach = [n, &inv](std::int64_t A, std::int64_t d, std::int64_t T) -> int {
            if (A >= T) return 0;
            const std::int64_t gap = T - A;
            if (gap > (n - 1) * d) return n;
            const std::uint64_t a = static_cast<std::uint64_t>(gap + d - 1);  // below n d
            if (d == std::int64_t{1} << 32) return static_cast<int>(a >> 32);
            if (a >= (std::uint64_t{1} << 50)) return static_cast<int>(a / static_cast<std::uint64_t>(d));
            if (inv == 0.0) inv = 1.0 / static_cast<double>(d);
            return static_cast<int>(DivideByReciprocal(a, static_cast<std::uint64_t>(d), inv));
        };
        const std::int64_t X0 = c.U + ofs;
        if (c.dU == 0) {
            const std::int64_t i = col(0) - 1;
            *first = 0;
            *last = (i >= lo && i <= hi) ? n : 0;
        } else if (c.dU > 0) {  // column (X0 + k dU) >> 32 grows with k
            *first = loOpen ? 0 : reach(X0, c.dU, lo * one);
            *last = hiOpen ? n : reach(X0, c.dU, (hi + 1) * one);
        } else {  // mirrored: -X0 - k dU grows
            *first = hiOpen ? 0 : reach(-X0, -c.dU, 1 - (hi + 1) * one);
            *last = loOpen ? n : reach(-X0, -c.dU, 1 - lo * one);
        }
        *last = std::max(*last, *first);
        return;
    }
    // Otherwise step in from both ends over the distance map. A clear footprint at distance d
    // has clear neighbours up to d - 1 footprints away, and in k pixels the footprint moves
    // by at most floor(k * step) + 1, so one look-up clears a run of pixels. Near an edge
    // that the span grazes the runs get short: a few look-ups per end, then fetch the rest.
    auto mag = [](std::int64_t x) { return static_cast<std::uint64_t>(x < 0 ? -x : x); };
    const std::uint64_t step = std::max(mag(c.dU), mag(c.dV));  // not 0, as dV is not
    const double inv = step == knownStep ? knownInv : 1.0 / static_cast<double>(step);
    const std::int64_t W1 = w + 1;
    auto clearRun = [&](int k) -> std::int64_t {  // pixels from k on (or back from k) known clear
        const int d = map.distance[row(k) * W1 + col(k)];
        if (d == 0) return 0;
        if (d < 2) return 1;
        return 1 + static_cast<std::int64_t>(DivideByReciprocal(static_cast<std::uint64_t>(d - 2) << 32, step, inv));
    };
    constexpr int kLookups = 2;
    int a = 0, b = n;
    for (int i = 0; i < kLookups && a < n; ++i) {
        const std::int64_t r = clearRun(a);
        if (r == 0) break;
        a = static_cast<int>(std::min<std::int64_t>(n, a + r));
    }
    for (int i = 0; i < kLookups && b > a; ++i) {
        const std::int64_t r = clearRun(b - 1);
        if (r == 0) break;
        b = static_cast<int>(std::max<std::int64_t>(a, b - r));
    }
    *first = a;
    *last = b;
}

}  // namespace compat::d3d9::detail
