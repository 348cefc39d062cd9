// 2D math values: transforms, points, rectangles, colours and geometry helpers.
// Points are row vectors: (x, y, 1) x M, so the translation lives in the third row and
// a product A x B applies A first, then B.
#pragma once

#include <cstdint>
#include <string>

namespace mwk::misc {

struct CPoint2f {
    float X = 0.0f;
    float Y = 0.0f;
    CPoint2f() = default;
    CPoint2f(float x, float y) : X(x), Y(y) {}
    CPoint2f operator+(const CPoint2f& o) const { return {X + o.X, Y + o.Y}; }
    CPoint2f operator-(const CPoint2f& o) const { return {X - o.X, Y - o.Y}; }
    CPoint2f operator*(float s) const { return {X * s, Y * s}; }
    bool operator==(const CPoint2f& o) const { return X == o.X && Y == o.Y; }
};

struct CRectF {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

class CMatrix3x3 {
public:
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    CMatrix3x3& Set(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8);
    CMatrix3x3& SetIdentity();
    // out = this x other
    CMatrix3x3& Multiply(CMatrix3x3& out, const CMatrix3x3& other) const;
    CMatrix3x3& MultiplyBy(const CMatrix3x3& other);
    CMatrix3x3& operator/=(float s);
    // out = adjugate(m) / det(m); a singular matrix is not checked.
    static CMatrix3x3& Inverse(CMatrix3x3& out, const CMatrix3x3& m);

    static CMatrix3x3 Rotation(float angle);
    static CMatrix3x3 RotationAround(float angle, float x, float y);
    static CMatrix3x3 Translation(float x, float y);
    static CMatrix3x3 MakeScale(float sx, float sy);

    CPoint2f Transform(const CPoint2f& p) const {
        return {p.X * m[0] + p.Y * m[3] + m[6], p.X * m[1] + p.Y * m[4] + m[7]};
    }
};

class CColor {
public:
    std::int16_t r = 0, g = 0, b = 0, a = 0;

    CColor() = default;
    explicit CColor(std::uint32_t argb);
    CColor(std::int16_t red, std::int16_t green, std::int16_t blue, std::int16_t alpha)
        : r(red), g(green), b(blue), a(alpha) {}

    // a << 24 | r << 16 | g << 8 | b; channels must already be within 0..255.
    std::uint32_t ToArgb() const;
    void Clamp();
    // "" -> all 0; "#a r g b" (missing channels 255); else a decimal packed ARGB number,
    // saturated to the signed 32-bit range.
    static CColor Parse(const std::string& text);
    bool operator==(const CColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct COrientedRect {
    float x = 0.0f, y = 0.0f;
    CPoint2f c[4];  // corner offsets from the position, in order around the rectangle
    float angle = 0.0f;

    void GetCorners(CPoint2f out[4]) const;
    // Inside all four edges; points on an edge are outside.
    bool Contains(const CPoint2f& p) const;
    // The inverse of placing (u, v) in the turned corners: (u, v) of a world point.
    CPoint2f ToLocalUV(const CPoint2f& p) const;
};

// A quad: q[0] top-left, q[1] top-right, q[2] bottom-right, q[3] bottom-left.
struct CQuad {
    CPoint2f q[4];
};

float Clamp(float value, float a, float b);
// Cubic Bezier; note the order: end point p3 before the control points.
CPoint2f& BezierPoint(CPoint2f& out, const CPoint2f& p0, const CPoint2f& p3, const CPoint2f& c1, const CPoint2f& c2,
                      float t);
bool IntersectLines(const CPoint2f& a, const CPoint2f& b, const CPoint2f& c, const CPoint2f& d, CPoint2f& out);
bool IntersectSegments(const CPoint2f& a, const CPoint2f& b, const CPoint2f& c, const CPoint2f& d, CPoint2f& out);
CPoint2f& ProjectPointOnLine(CPoint2f& out, const CPoint2f& a, const CPoint2f& b, const CPoint2f& p);
CPoint2f& ClosestPointOnSegment(CPoint2f& out, const CPoint2f& a, const CPoint2f& b, const CPoint2f& p);
CPoint2f& QuadPointAt(CPoint2f& out, const CQuad& quad, const CPoint2f& uv);
CPoint2f& QuadUVFromPoint(CPoint2f& out, const CQuad& quad, const CPoint2f& p);
float QuadEdgeParameter(CPoint2f a, CPoint2f b, CPoint2f c, CPoint2f d, CPoint2f p);

}  // namespace mwk::misc
