// Where a texture is clear (alpha 0), kept per texture so that blends which leave the target
// unchanged under a clear texel can skip those pixels without fetching them. The map holds,
// for every bilinear footprint position, the Chebyshev distance (in footprint steps, at most
// 255) to the nearest footprint that holds a texel with alpha; 0 means the footprint itself
// holds one.
#pragma once

#include <cstdint>
#include <vector>

namespace compat::d3d9::detail {

// Footprint (i, j) covers texels i..i+1 x j..j+1 under clamp addressing, for i in -1..width-1
// and j in -1..height-1; it sits at index (j + 1) * (width + 1) + (i + 1). Under clamp
// addressing the point texel (i, j) lies in footprint (i, j).
struct ClearMap {
    std::vector<std::uint8_t> distance;
    // Per footprint row j, at 2 (j + 1): the first and last i + 1 of a footprint with alpha
    // (first > last: none).
    std::vector<std::int32_t> rows;
    // Every footprint's four texels, clamped, ready for the horizontal step of the bilinear
    // filter in 16-bit channels: (left << 8) + 128 of its top left and bottom left texels,
    // then right - left of the top and bottom rows (both modulo 2^16; 32 bytes, two 16-byte
    // reads for a bilinear texel). Its rows run past the texture by kQuadMargin footprints on
    // every side, holding the edge texels there, so that spans reaching a little way past the
    // texture read it unclamped: footprint (i, j) for i in -1 - kQuadMargin .. width - 1 +
    // kQuadMargin sits at 16 * ((j + 1 + kQuadMargin) * (width + 1 + 2 kQuadMargin) + i + 1 +
    // kQuadMargin). Empty for large textures.
    static constexpr int kQuadMargin = 4;
    std::vector<std::uint16_t> quads;
    bool empty() const { return distance.empty(); }
};

// Leaves `out` empty when no texel is clear or the texture is too large to be worth a map.
void BuildClearMap(const std::uint32_t* bits, int width, int height, int pitch, ClearMap& out);

}  // namespace compat::d3d9::detail
