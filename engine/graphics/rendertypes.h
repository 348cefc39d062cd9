// Small values shared by the renderer, its state stacks and the Direct3D back end.
#pragma once

#include <cstdint>

namespace mwk::graphics {

// The vertex of every batch: pre-transformed pixels, diffuse colour, one texture pair.
struct CRenderVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float rhw = 1.0f;
    std::uint32_t diffuse = 0;  // A<<24 | R<<16 | G<<8 | B
    std::uint32_t specular = 0;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(CRenderVertex) == 32, "the device reads 32-byte vertices");

// XYZRHW | DIFFUSE | SPECULAR | TEX1
constexpr std::uint32_t kRenderVertexFormat = 0x1C4;
constexpr std::uint32_t kRenderVertexStride = 32;

enum EBlendMode : std::int32_t {
    BlendNone = 1,      // replace
    BlendNormal = 2,    // alpha blending
    BlendAdditive = 3,  // add, weighted by source alpha
};

}  // namespace mwk::graphics
