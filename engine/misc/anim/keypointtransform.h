// The key-point transform: maps key-point values from a clip's authoring coordinates to
// the screen when the clip has its absolute-transform flag, so that objects receive final
// positions, quads and angles. A plain value built by the clip before each evaluation
// (the identity when the flag is off); no ownership, any thread.
//
// Sines and cosines are taken in double precision of the single-precision angle and
// rounded back to single precision; everything else is single precision.
#pragma once

#include "engine/core/math.h"

#include <cstdint>

namespace mwk::misc::anim {

// Where a clip stands: what FromClip reads of it.
struct CClipPlacement {
    CPoint2f position;
    CPoint2f scale;       // a clip with its defaults has the reference rectangle's size
    float angle = 0.0f;   // radians
    std::int32_t flip = 0;  // bit 1 horizontal, bit 2 vertical
};

// The reference rectangle of the blob header.
struct CClipReferenceRect {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

class CKeyPointTransform {
public:
    float m_ScaleX = 1.0f, m_ScaleY = 1.0f;        // flips included
    float m_TranslationX = 0.0f, m_TranslationY = 0.0f;  // where the pivot goes
    float m_PivotX = 0.0f, m_PivotY = 0.0f;        // added to a point before scaling
    float m_Angle = 0.0f;                          // radians
    bool m_Identity = true;                        // every operation returns its input

    // scale = clip scale / rectangle size (negated by the flips), translation = position,
    // pivot = (x - w/2, y - h/2). A rectangle side of 0 gives the factor 1 on that axis.
    static CKeyPointTransform FromClip(const CClipPlacement& clip, const CClipReferenceRect& rect);
    static CKeyPointTransform Identity();

    float TransformAngle(float a) const;
    CPoint2f TransformPoint(float x, float y) const;
    // Corners stay in the object's unrotated frame (angle q): each corner v becomes
    // R(-q) S R(q) v; neither the translation nor the clip angle touch the quad.
    void TransformQuad(const CPoint2f in[4], float q, CPoint2f out[4]) const;
};

}  // namespace mwk::misc::anim
