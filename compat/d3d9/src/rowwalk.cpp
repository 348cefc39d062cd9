// The row bounds of rowwalk.h. The usual triangle has one edge bounding its rows on one side
// and two on the other, or a horizontal edge and one on each side; each such case gets its
// own loop with no test of an edge's side per row.
#include "rowwalk.h"

#include <algorithm>

namespace compat::d3d9::detail {

namespace {

// A walker's state by value, so that the loop keeps it in registers.
struct Edge {
    std::int64_t q, r, qs, rs, d;

    explicit Edge(const EdgeWalk& w) : q(w.q), r(w.r), qs(w.qs), rs(w.rs), d(w.d) {}
    void step() {  // EdgeWalk::step
        q += qs;
        r += rs;
        const std::int64_t carry = (d - 1 - r) >> 63;
        q -= carry;
        r -= d & carry;
    }
};

// NL edges that bound from the left (first in `order`), then NH from the right, then a
// horizontal edge when NL + NH is 2.
template <int NL, int NH>
void Walk(EdgeWalk* const* order, int minX, int maxX, int rows, int* lo, int* hi) {
    static_assert(NL + NH == 3 || NL + NH == 2);
    Edge e[3] = {Edge(*order[0]), Edge(*order[1]), Edge(*order[2])};
    for (int i = 0; i < rows; ++i) {
        std::int64_t l = minX, h = maxX;
        for (int k = 0; k < NL; ++k) l = std::max(l, -e[k].q);
        for (int k = NL; k < NL + NH; ++k) h = std::min(h, e[k].q);
        if constexpr (NL + NH == 2) {
            if (e[2].q < 0) h = static_cast<std::int64_t>(minX) - 1;  // outside the horizontal edge
        }
        for (Edge& x : e) x.step();
        StoreRow(l, h, minX, maxX, lo + i, hi + i);
    }
    for (int k = 0; k < 3; ++k) {
        order[k]->q = e[k].q;
        order[k]->r = e[k].r;
    }
}

// Any other mix of sides, edge by edge.
void WalkAny(EdgeWalk* walk, int minX, int maxX, int rows, int* lo, int* hi) {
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
        if (empty) h = static_cast<std::int64_t>(minX) - 1;
        StoreRow(l, h, minX, maxX, lo + i, hi + i);
    }
}

}  // namespace

void WalkRows(EdgeWalk* walk, int minX, int maxX, int rows, int* lo, int* hi) {
    EdgeWalk* order[3];
    int nl = 0, nh = 0;
    for (int k = 0; k < 3; ++k) {
        nl += walk[k].side < 0;
        nh += walk[k].side > 0;
    }
    int a = 0, b = nl, c = nl + nh;
    for (int k = 0; k < 3; ++k) order[walk[k].side < 0 ? a++ : walk[k].side > 0 ? b++ : c++] = &walk[k];
    if (nl == 1 && nh == 2) {
        Walk<1, 2>(order, minX, maxX, rows, lo, hi);
    } else if (nl == 2 && nh == 1) {
        Walk<2, 1>(order, minX, maxX, rows, lo, hi);
    } else if (nl == 1 && nh == 1) {
        Walk<1, 1>(order, minX, maxX, rows, lo, hi);
    } else {
        WalkAny(walk, minX, maxX, rows, lo, hi);
    }
}

}  // namespace compat::d3d9::detail
