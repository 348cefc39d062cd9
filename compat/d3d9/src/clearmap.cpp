// The clear-footprint distance map of clearmap.h.
#include "clearmap.h"

#include <algorithm>
#include <cstddef>

namespace compat::d3d9::detail {

namespace {
constexpr std::size_t kMaxMapBytes = std::size_t{1} << 22;
constexpr std::size_t kMaxQuads = std::size_t{1} << 11;  // 64 KiB of footprints, margins included
}  // namespace

void BuildClearMap(const std::uint32_t* bits, int width, int height, int pitch, ClearMap& map) {
    map.distance.clear();
    map.rows.clear();
    map.quads.clear();
    if (!bits || width <= 0 || height <= 0) return;
    const std::size_t W1 = static_cast<std::size_t>(width) + 1, H1 = static_cast<std::size_t>(height) + 1;
    if (W1 * H1 > kMaxMapBytes) return;
    bool anyClear = false;
    for (int y = 0; y < height && !anyClear; ++y) {
        const std::uint32_t* row = bits + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; ++x) anyClear |= (row[x] >> 24) == 0;
    }
    if (!anyClear) return;
    // For texel row y, whether footprint column i (texels clamp(i), clamp(i + 1)) holds alpha.
    // Two rows at a time: a whole texture's worth would be one more transient map.
    auto footprintColumns = [&](int y, std::uint8_t* c) {
        const std::uint32_t* row = bits + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int i = -1; i < width; ++i) {
            const int a = std::max(i, 0), b = std::min(i + 1, width - 1);
            c[i + 1] = ((row[a] | row[b]) >> 24) != 0;
        }
    };
    constexpr int M = ClearMap::kQuadMargin;
    if ((W1 + 2 * M) * (H1 + 2 * M) <= kMaxQuads) {
        map.quads.resize(16 * (W1 + 2 * M) * (H1 + 2 * M));
        std::uint16_t* q = map.quads.data();
        // Channel c of texels l and r: (l << 8) + 128 and r - l, modulo 2^16.
        auto put = [](std::uint16_t* at, std::uint32_t l, std::uint32_t r) {
            for (int c = 0; c < 4; ++c) {
                const unsigned lc = (l >> (8 * c)) & 255, rc = (r >> (8 * c)) & 255;
                at[c] = static_cast<std::uint16_t>((lc << 8) + 128);
                at[8 + c] = static_cast<std::uint16_t>(rc - lc);
            }
        };
        auto clamp = [](int x, int n) { return std::clamp(x, 0, n - 1); };
        for (int j = -1 - M; j < height + M; ++j) {
            const std::uint32_t* top = bits + static_cast<std::ptrdiff_t>(clamp(j, height)) * pitch;
            const std::uint32_t* bottom = bits + static_cast<std::ptrdiff_t>(clamp(j + 1, height)) * pitch;
            for (int i = -1 - M; i < width + M; ++i, q += 16) {
                const int a = clamp(i, width), b = clamp(i + 1, width);
                put(q, top[a], top[b]);
                put(q + 4, bottom[a], bottom[b]);
            }
        }
    }
    std::vector<std::uint8_t>& out = map.distance;
    out.assign(W1 * H1, 255);
    map.rows.assign(2 * H1, 0);
    // ra holds texel row max(j, 0), rb row min(j + 1, height - 1), which is row j + 1 for the
    // next j.
    std::vector<std::uint8_t> rowA(W1), rowB(W1);
    std::uint8_t* ra = rowA.data();
    std::uint8_t* rb = rowB.data();
    footprintColumns(0, ra);
    for (int j = -1; j < height; ++j) {
        footprintColumns(std::min(j + 1, height - 1), rb);
        std::uint8_t* d = &out[static_cast<std::size_t>(j + 1) * W1];
        std::int32_t first = static_cast<std::int32_t>(W1), last = -1;
        for (std::size_t i = 0; i < W1; ++i) {
            if (ra[i] | rb[i]) {
                d[i] = 0;
                first = std::min(first, static_cast<std::int32_t>(i));
                last = static_cast<std::int32_t>(i);
            }
        }
        map.rows[2 * static_cast<std::size_t>(j + 1)] = first;
        map.rows[2 * static_cast<std::size_t>(j + 1) + 1] = last;
        std::swap(ra, rb);
    }
    // Two chamfer passes with unit steps to all eight neighbours give the exact Chebyshev
    // distance; saturating at 255 only ever understates it.
    auto relax = [](std::uint8_t& d, std::uint8_t n) {
        if (n < 255 && n + 1 < d) d = static_cast<std::uint8_t>(n + 1);
    };
    for (std::size_t y = 0; y < H1; ++y) {
        std::uint8_t* d = &out[y * W1];
        const std::uint8_t* up = y > 0 ? d - W1 : nullptr;
        for (std::size_t x = 0; x < W1; ++x) {
            if (x > 0) relax(d[x], d[x - 1]);
            if (up) {
                relax(d[x], up[x]);
                if (x > 0) relax(d[x], up[x - 1]);
                if (x + 1 < W1) relax(d[x], up[x + 1]);
            }
        }
    }
    for (std::size_t y = H1; y-- > 0;) {
        std::uint8_t* d = &out[y * W1];
        const std::uint8_t* down = y + 1 < H1 ? d + W1 : nullptr;
        for (std::size_t x = W1; x-- > 0;) {
            if (x + 1 < W1) relax(d[x], d[x + 1]);
            if (down) {
                relax(d[x], down[x]);
                if (x > 0) relax(d[x], down[x - 1]);
                if (x + 1 < W1) relax(d[x], down[x + 1]);
            }
        }
    }
}

}  // namespace compat::d3d9::detail
