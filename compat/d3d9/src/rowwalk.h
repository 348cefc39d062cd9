// A triangle's covered columns row by row: each edge's column bound stepped from row to row
// with a quotient and remainder, so that no row divides. The bounds of a block of rows are
// worked out before any of their pixels, so that the walkers stay in registers rather than
// being stored and reloaded around every span call.
#pragma once

#include <cstdint>

namespace compat::d3d9::detail {

inline std::int64_t FloorDiv(std::int64_t a, std::int64_t d) {  // d > 0
    return a >= 0 ? a / d : -((-a + d - 1) / d);
}

// One edge's column bound, row after row: q = floor(K / d) and r = K - q * d with K growing
// by a fixed step per row, so the quotient and remainder step exactly without a division.
// side < 0: the bound is a lowest column (-q); side > 0: a highest column (q); side 0: a
// horizontal edge, q holds K itself and the row is empty when it is negative.
// Members are set by start() alone: no zeroing on every triangle. The order keeps q and r
// apart, or the compiler pairs them in a vector whose halves are then reloaded one by one.
struct EdgeWalk {
    int side;
    std::int64_t q, d, r, qs, rs;

    void start(std::int64_t edx, std::int64_t edy, std::int64_t K) {
        const std::int64_t S = edx * 256;  // change of K per row
        side = edy < 0 ? -1 : (edy > 0 ? 1 : 0);
        if (side == 0) {
            q = K;
            qs = S;
            r = rs = 0;
            d = 1;
            return;
        }
        d = (edy < 0 ? -edy : edy) * 256;
        q = FloorDiv(K, d);
        r = K - q * d;
        qs = FloorDiv(S, d);
        rs = S - qs * d;
    }
    // The walker start() gives, from the q, r, qs, rs it gave (kept with the triangle).
    void resume(std::int64_t edy, std::int64_t q0, std::int64_t r0, std::int64_t qs0, std::int64_t rs0) {
        side = edy < 0 ? -1 : (edy > 0 ? 1 : 0);
        d = side == 0 ? 1 : (edy < 0 ? -edy : edy) * 256;
        q = q0;
        r = r0;
        qs = qs0;
        rs = rs0;
    }
    // The same at another row's K, from the per-row steps qs, rs that start() gave: one
    // division instead of two.
    void restart(std::int64_t edy, std::int64_t K, std::int64_t qs0, std::int64_t rs0) {
        resume(edy, K, 0, qs0, rs0);
        if (side == 0) return;
        q = FloorDiv(K, d);
        r = K - q * d;
    }
    void step() {  // without a branch: the carry comes at no predictable rhythm
        q += qs;
        r += rs;
        const std::int64_t carry = (d - 1 - r) >> 63;  // all ones when r >= d (r < 2d < 2^62)
        q -= carry;
        r -= d & carry;
    }
};

constexpr int kRowBlock = 32;  // rows whose bounds are worked out at once

// The columns of `rows` rows (1..kRowBlock) from the walkers' row on, within [minX, maxX]:
// row i covers lo[i] .. hi[i], none when lo[i] > hi[i]. Steps the three walkers past them.
// wide: the three walkers step in one 256-bit register (only when WideVectors()).
void WalkRows(EdgeWalk* walk, std::int64_t minX, std::int64_t maxX, int rows, std::int64_t* lo, std::int64_t* hi,
              bool wide);

}  // namespace compat::d3d9::detail
