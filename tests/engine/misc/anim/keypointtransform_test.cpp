// The key-point transform: a clip's placement applied to key-point values in absolute mode.
#include "engine/misc/anim/keypointtransform.h"

#include <gtest/gtest.h>

#include <cmath>

using mwk::misc::CPoint2f;
using mwk::misc::anim::CClipPlacement;
using mwk::misc::anim::CClipReferenceRect;
using mwk::misc::anim::CKeyPointTransform;

namespace {

// The two sizes differ, so a mix-up of the axes would show in the results.
constexpr float kW = 50.0f, kH = 40.0f;
constexpr float kHalfPi = 1.57079632679f;

// Clip scale (2w, h) at (100, 0), reference rectangle (0, 0, w, h).
CKeyPointTransform Wide(int flip = 0, float angle = 0.0f) {
    CClipPlacement clip;
    clip.position = {100, 0};
    // A clip's scale is a size in units and not a factor: 100 over the rectangle's 50 gives 2 in
    // x, and 40 over 40 gives 1 in y.
    clip.scale = {2 * kW, kH};
    clip.flip = flip;
    clip.angle = angle;
    return CKeyPointTransform::FromClip(clip, {0, 0, kW, kH});
}

void ExpectPoint(CPoint2f p, float x, float y) {
    EXPECT_NEAR(p.X, x, 1e-4f);
    EXPECT_NEAR(p.Y, y, 1e-4f);
}

const CPoint2f kSquare[4] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};

}  // namespace

TEST(KeyPointTransform, IdentityReturnsItsInputWhateverTheFieldsHold) {
    // Flips, angle, scale and position are all set to something that would change the input, so
    // only the flag can explain an unchanged result.
    CKeyPointTransform t = Wide(3, 1.0f);
    t.m_Identity = true;
    ExpectPoint(t.TransformPoint(3, 4), 3, 4);
    EXPECT_EQ(t.TransformAngle(0.25f), 0.25f);
    CPoint2f out[4];
    t.TransformQuad(kSquare, 0.7f, out);
    // Compared exactly: turning the quad by 0.7 and back would leave rounding errors.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], kSquare[i]);
    EXPECT_TRUE(CKeyPointTransform::Identity().m_Identity);
    ExpectPoint(CKeyPointTransform::Identity().TransformPoint(-7, 9), -7, 9);
}

TEST(KeyPointTransform, ScaledClipMapsItsReferenceRectangle) {
    const CKeyPointTransform t = Wide();
    EXPECT_FALSE(t.m_Identity);
    ExpectPoint(t.TransformPoint(kW / 2, kH / 2), 100, 0);  // the centre goes to the position
    // A point is taken relative to the rectangle's centre (25, 20), scaled, then moved to the
    // position: (50, 20) becomes (25, 0), then (50, 0), then (150, 0).
    ExpectPoint(t.TransformPoint(kW, kH / 2), 100 + kW, 0);
    CPoint2f out[4];
    t.TransformQuad(kSquare, 0, out);
    // A quad is relative to its object, so it is scaled but not moved: -10 times 2 is -20, without
    // the 100 of the position.
    ExpectPoint(out[0], -20, -10);
    ExpectPoint(out[2], 20, 10);
    // A clip with its defaults (scale = rectangle size) changes nothing but the place.
    CClipPlacement plain;
    plain.scale = {kW, kH};
    // The position equals the rectangle's centre, so the subtraction and the addition cancel out:
    // (3, 4) becomes (-22, -16) and then (3, 4) again.
    plain.position = {kW / 2, kH / 2};
    const CKeyPointTransform p = CKeyPointTransform::FromClip(plain, {0, 0, kW, kH});
    ExpectPoint(p.TransformPoint(3, 4), 3, 4);
}

TEST(KeyPointTransform, FlipsNegateAfterThePivot) {
    // The scaled offset 50 becomes -50 and gives x = 50. In the next line the y offset 20 becomes
    // -20.
    ExpectPoint(Wide(1).TransformPoint(kW, kH / 2), 100 - kW, 0);
    ExpectPoint(Wide(2).TransformPoint(kW / 2, kH), 100, -kH / 2);
    CPoint2f out[4];
    Wide(3).TransformQuad(kSquare, 0, out);
    ExpectPoint(out[0], 20, 10);
}

TEST(KeyPointTransform, AnglesRotateAboutThePositionAndQuadsKeepTheirFrame) {
    const CKeyPointTransform t = Wide(0, kHalfPi);
    EXPECT_NEAR(t.TransformAngle(0.25f), 0.25f + kHalfPi, 1e-6f);
    // The scaled offset (50, 0) turned by 90 degrees is (0, 50), which added to the position (100,
    // 0) gives (100, 50).
    ExpectPoint(t.TransformPoint(kW, kH / 2), 100, kW);
    // An object turned 90 degrees: the clip's x scale acts along its local y.
    const CPoint2f box[4] = {{-10, -5}, {10, -5}, {10, 5}, {-10, 5}};
    CPoint2f out[4];
    Wide().TransformQuad(box, kHalfPi, out);
    // Corner (-10, -5) turns to (5, -10), is scaled to (10, -10) and turns back to (-10, -10), so
    // the 20 x 10 box becomes 20 x 20 in its own frame.
    ExpectPoint(out[0], -10, -10);
    ExpectPoint(out[2], 10, 10);
}

TEST(KeyPointTransform, ZeroSizedReferenceKeepsFactorOne) {
    CClipPlacement clip;
    clip.scale = {30, 20};
    clip.flip = 1;
    const CKeyPointTransform t = CKeyPointTransform::FromClip(clip, {0, 0, 0, 10});
    // A width of 0 cannot be divided by, so the x factor stays 1 and the flip makes it -1. The
    // height still counts: 20 over 10 is 2.
    EXPECT_EQ(t.m_ScaleX, -1.0f);
    EXPECT_EQ(t.m_ScaleY, 2.0f);
    const CPoint2f p = t.TransformPoint(4, 5);
    EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
    ExpectPoint(p, -4, 0);
}
