// The row bounds of rowwalk.h, one edge at a time over the block: a walker's five numbers
// and the bound it moves fit in registers, where three walkers at once do not.
#include "rowwalk.h"

#include <algorithm>

namespace compat::d3d9::detail {

void WalkRows(EdgeWalk* walk, std::int64_t minX, std::int64_t maxX, int rows, std::int64_t* lo, std::int64_t* hi) {
    for (int i = 0; i < rows; ++i) {
        lo[i] = minX;
        hi[i] = maxX;
    }
    for (int k = 0; k < 3; ++k) {
        EdgeWalk w = walk[k];  // a copy the loop keeps in registers
        if (w.side < 0) {
            for (int i = 0; i < rows; ++i) {
                lo[i] = std::max(lo[i], -w.q);
                w.step();
            }
        } else if (w.side > 0) {
            for (int i = 0; i < rows; ++i) {
                hi[i] = std::min(hi[i], w.q);
                w.step();
            }
        } else {
            for (int i = 0; i < rows; ++i) {
                if (w.q < 0) hi[i] = minX - 1;  // outside a horizontal edge: no pixel
                w.step();
            }
        }
        walk[k].q = w.q;
        walk[k].r = w.r;
    }
}

}  // namespace compat::d3d9::detail
