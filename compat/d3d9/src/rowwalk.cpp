// The row bounds of rowwalk.h. The usual triangle has one edge bounding its rows on one side
// and two on the other, or a horizontal edge and one on each side: each such case gets its
// own loop, with no test of an edge's side per row and the three walkers side by side (their
// steps overlap, where one edge after another would wait on each step in turn). Where the
// 256-bit paths run, the three step in the lanes of one register instead, and a second pass
// takes each row's bounds from the stored quotients.
#include "rowwalk.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace compat::d3d9::detail {

namespace {

// A walker's state by value, so that the loop keeps it in registers. The step is EdgeWalk's,
// with the carry taken by a compare and a conditional move: a shorter chain from row to row.
struct Edge {
    std::int64_t q, r, qs, rs, d;

    explicit Edge(const EdgeWalk& w) : q(w.q), r(w.r), qs(w.qs), rs(w.rs), d(w.d) {}
    void step() {
        q += qs;
        r += rs;
        const std::int64_t over = r - d;
        q += over >= 0;
        r = over >= 0 ? over : r;
    }
    void store(EdgeWalk& w) const {
        w.q = q;
        w.r = r;
    }
};

// Edge a bounds the row from the left (its lowest column), c from the right (its highest),
// and b from the left when TwoLeft, else from the right.
template <bool TwoLeft>
void WalkThree(EdgeWalk& wa, EdgeWalk& wb, EdgeWalk& wc, std::int64_t minX, std::int64_t maxX, int rows,
               std::int64_t* lo, std::int64_t* hi) {
    Edge a(wa), b(wb), c(wc);
    for (int i = 0; i < rows; ++i) {
        std::int64_t l = std::max(minX, -a.q), h = std::min(maxX, c.q);
        if constexpr (TwoLeft) {
            l = std::max(l, -b.q);
        } else {
            h = std::min(h, b.q);
        }
        lo[i] = l;
        hi[i] = h;
        a.step();
        b.step();
        c.step();
    }
    a.store(wa);
    b.store(wb);
    c.store(wc);
}

// Left edge a, right edge c and horizontal edge z: no pixel where z's K is negative.
void WalkFlat(EdgeWalk& wa, EdgeWalk& wc, EdgeWalk& wz, std::int64_t minX, std::int64_t maxX, int rows,
              std::int64_t* lo, std::int64_t* hi) {
    Edge a(wa), c(wc);
    std::int64_t k = wz.q;
    for (int i = 0; i < rows; ++i) {
        lo[i] = std::max(minX, -a.q);
        hi[i] = k < 0 ? minX - 1 : std::min(maxX, c.q);
        a.step();
        c.step();
        k += wz.qs;
    }
    a.store(wa);
    c.store(wc);
    wz.q = k;
}

// Any other mix of sides, edge by edge.
void WalkAny(EdgeWalk* walk, std::int64_t minX, std::int64_t maxX, int rows, std::int64_t* lo, std::int64_t* hi) {
    for (int i = 0; i < rows; ++i) {
        std::int64_t l = minX, h = maxX;
        bool empty = false;
        for (int k = 0; k < 3; ++k) {
            const EdgeWalk& w = walk[k];
            if (w.side < 0) {
                l = std::max(l, -w.q);
            } else if (w.side > 0) {
                h = std::min(h, w.q);
            } else {
                empty |= w.q < 0;
            }
        }
        for (int k = 0; k < 3; ++k) walk[k].step();
        lo[i] = l;
        hi[i] = empty ? minX - 1 : h;
    }
}

#if defined(__x86_64__)

// The three walkers in the lanes of one register, each row's three bounds stored for the
// bounds pass below; lane 3 idles (no step, no carry).
__attribute__((target("avx2"))) void StepWide(EdgeWalk* walk, int rows, std::int64_t (*q)[4]) {
    __m256i vq = _mm256_setr_epi64x(walk[0].q, walk[1].q, walk[2].q, 0);
    __m256i vr = _mm256_setr_epi64x(walk[0].r, walk[1].r, walk[2].r, 0);
    const __m256i qs = _mm256_setr_epi64x(walk[0].qs, walk[1].qs, walk[2].qs, 0);
    const __m256i rs = _mm256_setr_epi64x(walk[0].rs, walk[1].rs, walk[2].rs, 0);
    const __m256i d = _mm256_setr_epi64x(walk[0].d, walk[1].d, walk[2].d, 1);
    const __m256i minusOne = _mm256_set1_epi64x(-1);
    for (int i = 0; i < rows; ++i) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(q[i]), vq);
        vq = _mm256_add_epi64(vq, qs);
        vr = _mm256_add_epi64(vr, rs);
        const __m256i over = _mm256_sub_epi64(vr, d);
        const __m256i carry = _mm256_cmpgt_epi64(over, minusOne);  // all ones when r >= d
        vq = _mm256_sub_epi64(vq, carry);
        vr = _mm256_blendv_epi8(vr, over, carry);
    }
    alignas(32) std::int64_t out[2][4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out[0]), vq);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out[1]), vr);
    for (int k = 0; k < 3; ++k) {
        walk[k].q = out[0][k];
        walk[k].r = out[1][k];
    }
}

// The bounds from the stored rows: a and b bound from the left when TwoLeft, else b and c
// from the right; with Flat, c is a horizontal edge.
template <bool TwoLeft, bool Flat>
void BoundsOf(const std::int64_t (*q)[4], int a, int b, int c, std::int64_t minX, std::int64_t maxX, int rows,
              std::int64_t* lo, std::int64_t* hi) {
    for (int i = 0; i < rows; ++i) {
        std::int64_t l = std::max(minX, -q[i][a]), h;
        if constexpr (Flat) {
            h = q[i][c] < 0 ? minX - 1 : std::min(maxX, q[i][b]);
        } else if constexpr (TwoLeft) {
            l = std::max(l, -q[i][b]);
            h = std::min(maxX, q[i][c]);
        } else {
            h = std::min(maxX, std::min(q[i][b], q[i][c]));
        }
        lo[i] = l;
        hi[i] = h;
    }
}

#endif

}  // namespace

void WalkRows(EdgeWalk* walk, std::int64_t minX, std::int64_t maxX, int rows, std::int64_t* lo, std::int64_t* hi,
              bool wide) {
    EdgeWalk *left[3], *right[3], *flat[3];
    int nl = 0, nr = 0, nf = 0;
    for (int k = 0; k < 3; ++k) {
        if (walk[k].side < 0) {
            left[nl++] = &walk[k];
        } else if (walk[k].side > 0) {
            right[nr++] = &walk[k];
        } else {
            flat[nf++] = &walk[k];
        }
    }
#if defined(__x86_64__)
    if (wide && nl + nr + nf == 3 && nl >= 1 && nr >= 1) {
        alignas(32) std::int64_t q[kRowBlock][4];
        StepWide(walk, rows, q);
        auto at = [walk](const EdgeWalk* w) { return static_cast<int>(w - walk); };
        if (nl == 1 && nr == 2) {
            BoundsOf<false, false>(q, at(left[0]), at(right[0]), at(right[1]), minX, maxX, rows, lo, hi);
        } else if (nl == 2) {
            BoundsOf<true, false>(q, at(left[0]), at(left[1]), at(right[0]), minX, maxX, rows, lo, hi);
        } else {
            BoundsOf<false, true>(q, at(left[0]), at(right[0]), at(flat[0]), minX, maxX, rows, lo, hi);
        }
        return;
    }
#else
    (void)wide;
#endif
    if (nl == 1 && nr == 2) {
        WalkThree<false>(*left[0], *right[0], *right[1], minX, maxX, rows, lo, hi);
    } else if (nl == 2 && nr == 1) {
        WalkThree<true>(*left[0], *left[1], *right[0], minX, maxX, rows, lo, hi);
    } else if (nl == 1 && nr == 1) {
        WalkFlat(*left[0], *right[0], *flat[0], minX, maxX, rows, lo, hi);
    } else {
        WalkAny(walk, minX, maxX, rows, lo, hi);
    }
}

}  // namespace compat::d3d9::detail
