// See covercheck.h. The rules mirror what the rasterizer computes: pixel centres at whole
// coordinates, blend factors and texture-stage arguments by their Direct3D numbers.
#include "covercheck.h"

#include <cstdint>

namespace compat::d3d9::detail {

namespace {

constexpr std::uint8_t kOpDisable = 1;
constexpr std::uint8_t kArgDiffuse = 0, kArgCurrent = 1, kArgTexture = 2, kArgSpecular = 4;
constexpr std::uint8_t kFactorZero = 1, kFactorInvSrcAlpha = 6, kFactorSrcAlpha = 5;
// Well inside the rasterizer's guard band: the rectangle's triangles are drawn unclipped.
constexpr float kFar = 16384.0f;

bool AlphaFull(const Vertex* v, std::size_t n, std::uint32_t Vertex::*colour) {
    for (std::size_t i = 0; i < n; ++i) {
        if ((v[i].*colour >> 24) != 255) return false;
    }
    return true;
}

}  // namespace

bool TrianglesCoverTarget(const Vertex* v, const int* idx, int triangles, int width, int height) {
    if (triangles != 2 || width <= 0 || height <= 0) return false;
    const float x0 = v[idx[0]].x, y0 = v[idx[0]].y;
    float xa = x0, xb = x0, ya = y0, yb = y0;
    for (int k = 1; k < 6; ++k) {
        const Vertex& p = v[idx[k]];
        if (p.x < xa) xa = p.x;
        if (p.x > xb) xb = p.x;
        if (p.y < ya) ya = p.y;
        if (p.y > yb) yb = p.y;
    }
    // Not a comparison with NaN anywhere below: a NaN coordinate matches no corner.
    if (!(xa <= -0.5f && ya <= -0.5f && xb >= static_cast<float>(width) - 0.5f && yb >= static_cast<float>(height) - 0.5f)) {
        return false;
    }
    if (!(xa >= -kFar && ya >= -kFar && xb <= kFar && yb <= kFar)) return false;
    // Corner numbers 0..3 (bit 0: right, bit 1: bottom). Each triangle takes three different
    // corners; the corners they leave out must be opposite ones, so that they share the
    // diagonal and together make the rectangle.
    int missing[2];
    for (int t = 0; t < 2; ++t) {
        int seen = 0;
        for (int k = 0; k < 3; ++k) {
            const Vertex& p = v[idx[3 * t + k]];
            const bool left = p.x == xa, right = p.x == xb, top = p.y == ya, bottom = p.y == yb;
            if (!(left || right) || !(top || bottom)) return false;
            seen |= 1 << ((right ? 1 : 0) + (bottom ? 2 : 0));
        }
        if (seen != 7 && seen != 11 && seen != 13 && seen != 14) return false;  // three different corners
        missing[t] = seen == 7 ? 3 : seen == 11 ? 2 : seen == 13 ? 1 : 0;
    }
    return missing[0] + missing[1] == 3;
}

bool ResultIgnoresTarget(const DrawState& st, const Vertex* v, std::size_t vertexCount, const bool* opaqueTexture) {
    if (st.program) return false;
    if (!st.blendEnable) return true;
    // Zero, one, source colour, its inverse, source alpha, its inverse: none reads the target.
    if (st.dstBlend == kFactorZero && st.srcBlend >= kFactorZero && st.srcBlend <= kFactorInvSrcAlpha) return true;
    if (st.srcBlend != kFactorSrcAlpha || st.dstBlend != kFactorInvSrcAlpha) return false;
    // Source alpha over: the target does not count where the source alpha is 255. Every
    // stage operation of two alphas of 255 gives 255 (products, sums and selections alike),
    // and a bilinear or point texel of an opaque texture has alpha 255.
    const bool diffuseFull = AlphaFull(v, vertexCount, &Vertex::diffuse);
    const bool specularFull = AlphaFull(v, vertexCount, &Vertex::specular);
    bool current = diffuseFull;
    for (int s = 0; s < kStages && st.stages[s].colorOp != kOpDisable; ++s) {
        const StageOps& o = st.stages[s];
        if (o.alphaOp == kOpDisable) continue;
        auto full = [&](std::uint8_t arg) {
            switch (arg & 0x0F) {
                case kArgDiffuse: return diffuseFull;
                case kArgCurrent: return current;
                case kArgTexture: return !st.samplers[s].bits || opaqueTexture[s];
                case kArgSpecular: return specularFull;
                default: return true;  // read as opaque white
            }
        };
        current = full(o.alphaArg1) && full(o.alphaArg2);
    }
    return current;
}

}  // namespace compat::d3d9::detail
