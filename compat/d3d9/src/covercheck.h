// Whether a draw leaves nothing of what its target held: it covers every pixel, and every
// result it writes is the same whatever the target held there. A clear of the whole target
// right before such a draw would never be seen, so the device may drop it (the frame's
// background, drawn opaque over a cleared back buffer, is the common case). Both checks
// are conservative: a false answer only means the clear is done.
#pragma once

#include <cstddef>

#include "raster.h"

namespace compat::d3d9::detail {

// Two triangles (idx, three per triangle) that are the two halves of one axis-aligned
// rectangle whose sides lie at least half a pixel outside the outer pixel centres of a
// width x height target, and well inside the guard band (so that none is clipped).
bool TrianglesCoverTarget(const Vertex* v, const int* idx, int triangles, int width, int height);

// Whether the blend's result does not read the target for any pixel of this draw: the
// target's factor is zero and the source's reads no target value, or the blend is source
// alpha over and the stages give alpha 255 everywhere. `opaqueTexture[s]`: the texture of
// stage s has alpha 255 in every texel (a stage without one reads opaque white).
bool ResultIgnoresTarget(const DrawState& st, const Vertex* v, std::size_t vertexCount, const bool* opaqueTexture);

}  // namespace compat::d3d9::detail
