/*
 * Carries key-point positions, quads and angles from a clip's coordinates to the screen with one
 * set of scales, pivot, translation and angle. FromClip fills that set and clears m_Identity; a
 * default-built value keeps the flag, and the transforms then hand back their input.
 */
#include "engine/misc/anim/keypointtransform.h"

#include <cmath>

namespace mwk::misc::anim {

namespace {

float Sin(float a) {
    return static_cast<float>(std::sin(static_cast<double>(a)));
}

float Cos(float a) {
    return static_cast<float>(std::cos(static_cast<double>(a)));
}

}  // namespace

CKeyPointTransform CKeyPointTransform::FromClip(const CClipPlacement& clip, const CClipReferenceRect& rect) {
    CKeyPointTransform t;
    // A zero side would divide by zero; such clips keep their scale 1 on that axis.
    t.m_ScaleX = rect.w != 0.0f ? clip.scale.X / rect.w : 1.0f;
    t.m_ScaleY = rect.h != 0.0f ? clip.scale.Y / rect.h : 1.0f;
    if (clip.flip & 1) t.m_ScaleX = -t.m_ScaleX;
    if (clip.flip & 2) t.m_ScaleY = -t.m_ScaleY;
    t.m_TranslationX = clip.position.X;
    t.m_TranslationY = clip.position.Y;
    t.m_PivotX = rect.x - rect.w * 0.5f;
    t.m_PivotY = rect.y - rect.h * 0.5f;
    t.m_Angle = clip.angle;
    t.m_Identity = false;
    return t;
}

CKeyPointTransform CKeyPointTransform::Identity() {
    return CKeyPointTransform{};
}

float CKeyPointTransform::TransformAngle(float a) const {
    return m_Identity ? a : a + m_Angle;
}

CPoint2f CKeyPointTransform::TransformPoint(float x, float y) const {
    if (m_Identity) return {x, y};
    // The order is pivot, scale, turn, move. A rectangle of 0, 0, 800, 600 gives the pivot (-400,
    // -300), so the point (400, 300) lands on the clip's position at any scale or angle.
    const float dx = m_ScaleX * (x + m_PivotX);
    const float dy = m_ScaleY * (y + m_PivotY);
    const float c = Cos(m_Angle), s = Sin(m_Angle);
    return {m_TranslationX + c * dx - s * dy, m_TranslationY + s * dx + c * dy};
}

void CKeyPointTransform::TransformQuad(const CPoint2f in[4], float q, CPoint2f out[4]) const {
    if (m_Identity) {
        for (int i = 0; i < 4; ++i) out[i] = in[i];
        return;
    }
    const float c = Cos(q), s = Sin(q);
    for (int i = 0; i < 4; ++i) {
        // The scales act along the axes reached after turning by q. With q at 90 degrees and
        // scales 2 and 1, the corner (1, 0) is scaled as (0, 1) and comes back as (1, 0).
        const float rx = (in[i].X * c - in[i].Y * s) * m_ScaleX;
        const float ry = (in[i].X * s + in[i].Y * c) * m_ScaleY;
        out[i] = {rx * c + ry * s, -rx * s + ry * c};
    }
}

}  // namespace mwk::misc::anim
