/*
 * Implements the engine's 2D geometry: matrix products, colour packing, oriented rectangles, line
 * tests and the mapping between a quad and its (u, v) coordinates. Nothing here keeps state;
 * functions with an out parameter return a reference to it, and angles are in radians. The longest
 * path starts at COrientedRect::ToLocalUV, which hands its turned corners to QuadUVFromPoint; that
 * calls QuadEdgeParameter once per axis, which builds on the line intersection and projection
 * functions. The tolerances are absolute, so results depend on the scale of the coordinates.
 */
#include "engine/core/math.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mwk::misc {

namespace {

// Z component of the 3D cross product: its sign tells the side w lies on relative to u, and it is
// 0 for parallel vectors.
float cross(const CPoint2f& u, const CPoint2f& w) { return u.X * w.Y - u.Y * w.X; }
float dist2(const CPoint2f& a, const CPoint2f& b) {
    float dx = a.X - b.X, dy = a.Y - b.Y;
    return dx * dx + dy * dy;
}
float len(const CPoint2f& v) { return std::sqrt(v.X * v.X + v.Y * v.Y); }

}  // namespace

CMatrix3x3& CMatrix3x3::Set(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8) {
    m[0] = m0, m[1] = m1, m[2] = m2, m[3] = m3, m[4] = m4, m[5] = m5, m[6] = m6, m[7] = m7, m[8] = m8;
    return *this;
}

CMatrix3x3& CMatrix3x3::SetIdentity() { return Set(1, 0, 0, 0, 1, 0, 0, 0, 1); }

CMatrix3x3& CMatrix3x3::Multiply(CMatrix3x3& out, const CMatrix3x3& o) const {
    // The product is collected apart, so out may be this matrix or o; MultiplyBy depends on that.
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i * 3 + j] = m[i * 3] * o.m[j] + m[i * 3 + 1] * o.m[3 + j] + m[i * 3 + 2] * o.m[6 + j];
    for (int k = 0; k < 9; ++k) out.m[k] = r[k];
    return out;
}

CMatrix3x3& CMatrix3x3::MultiplyBy(const CMatrix3x3& other) { return Multiply(*this, other); }

CMatrix3x3& CMatrix3x3::operator/=(float s) {
    for (float& v : m) v /= s;
    return *this;
}

CMatrix3x3& CMatrix3x3::Inverse(CMatrix3x3& out, const CMatrix3x3& in) {
    const float* a = in.m;
    float det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                a[2] * (a[3] * a[7] - a[4] * a[6]);
    // All nine arguments are computed before Set stores the first, so out and in may be the same
    // matrix.
    out.Set(a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
            a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
            a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]);
    out /= det;
    return out;
}

CMatrix3x3 CMatrix3x3::Rotation(float angle) {
    CMatrix3x3 r;
    float c = std::cos(angle), s = std::sin(angle);
    // With row vectors a positive angle turns +X toward +Y: a quarter turn takes (1, 0) to (0, 1).
    r.Set(c, s, 0, -s, c, 0, 0, 0, 1);
    return r;
}

CMatrix3x3 CMatrix3x3::RotationAround(float angle, float x, float y) {
    // Moves the pivot to the origin, turns, then moves back. A half turn around (2, 0) takes (3,
    // 0) to (1, 0), then (-1, 0), then (1, 0).
    CMatrix3x3 t = Translation(-x, -y);
    t.MultiplyBy(Rotation(angle));
    t.MultiplyBy(Translation(x, y));
    return t;
}

CMatrix3x3 CMatrix3x3::Translation(float x, float y) {
    CMatrix3x3 r;
    r.Set(1, 0, 0, 0, 1, 0, x, y, 1);
    return r;
}

CMatrix3x3 CMatrix3x3::MakeScale(float sx, float sy) {
    CMatrix3x3 r;
    r.Set(sx, 0, 0, 0, sy, 0, 0, 0, 1);
    return r;
}

CColor::CColor(std::uint32_t argb)
    : r(static_cast<std::int16_t>((argb >> 16) & 0xFF)),
      g(static_cast<std::int16_t>((argb >> 8) & 0xFF)),
      b(static_cast<std::int16_t>(argb & 0xFF)),
      a(static_cast<std::int16_t>((argb >> 24) & 0xFF)) {}

std::uint32_t CColor::ToArgb() const {
    // A negative channel would sign-extend and set the bits of the channels above it, so Clamp has
    // to come first when channels may be out of range.
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
           static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

void CColor::Clamp() {
    for (std::int16_t* ch : {&a, &r, &g, &b}) {
        if (*ch < 0) *ch = 0;
        if (*ch > 255) *ch = 255;
    }
}

CColor CColor::Parse(const std::string& text) {
    if (text.empty()) return CColor(0, 0, 0, 0);
    if (text[0] == '#') {
        CColor c(255, 255, 255, 255);
        // sscanf stops at the first number it cannot read and leaves the later channels at 255:
        // "#128 10" gives a = 128, r = 10, g = b = 255.
        std::sscanf(text.c_str(), "#%hi %hi %hi %hi", &c.a, &c.r, &c.g, &c.b);
        return c;
    }
    // atoi saturates at the signed 32-bit range on the original platform.
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    // Opaque colours therefore have to be written as negative numbers: "-1" is 0xFFFFFFFF, but
    // "4294967295" is cut to 0x7FFFFFFF with alpha 127.
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return CColor(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
}

void COrientedRect::GetCorners(CPoint2f out[4]) const {
    CMatrix3x3 rot = CMatrix3x3::Rotation(angle);
    for (int i = 0; i < 4; ++i) {
        CPoint2f p = rot.Transform(c[i]);
        out[i] = {p.X + x, p.Y + y};
    }
}

bool COrientedRect::Contains(const CPoint2f& p) const {
    CPoint2f k[4];
    GetCorners(k);
    // The side of the edge from corner 2 to 3 is the reference; the other edges must give the same
    // sign, so either winding works. In a 10 by 10 square its centre gives -50 for each edge, and
    // each product is 2500.
    float w = cross(p - k[2], k[3] - k[2]);
    const int edges[3][2] = {{3, 0}, {0, 1}, {1, 2}};
    for (const auto& e : edges) {
        if (cross(p - k[e[0]], k[e[1]] - k[e[0]]) * w < 0.001f) return false;
    }
    return true;
}

CPoint2f COrientedRect::ToLocalUV(const CPoint2f& p) const {
    CMatrix3x3 rot = CMatrix3x3::Rotation(angle);
    CQuad turned;
    // The corners are turned but stay around the origin; the position is taken off the point
    // instead.
    for (int i = 0; i < 4; ++i) turned.q[i] = rot.Transform(c[i]);
    CPoint2f uv;
    QuadUVFromPoint(uv, turned, {p.X - x, p.Y - y});
    return uv;
}

float Clamp(float value, float a, float b) {
    // The bounds may come in either order.
    float lo = a < b ? a : b, hi = a < b ? b : a;
    return value < lo ? lo : value > hi ? hi : value;
}

CPoint2f& BezierPoint(CPoint2f& out, const CPoint2f& p0, const CPoint2f& p3, const CPoint2f& c1, const CPoint2f& c2,
                      float t) {
    float u = 1 - t;
    out = p0 * (u * u * u) + c1 * (3 * t * u * u) + c2 * (3 * t * t * u) + p3 * (t * t * t);
    return out;
}

bool IntersectLines(const CPoint2f& a, const CPoint2f& b, const CPoint2f& c, const CPoint2f& d, CPoint2f& out) {
    CPoint2f r = b - a, s = d - c;
    float den = cross(r, s);
    // Nearly parallel lines, and lines given by two equal points, have no usable crossing; out is
    // then left untouched, which QuadPointAt counts on.
    if (std::fabs(den) < 0.001f) return false;
    float t = cross(c - a, s) / den;
    out = a + r * t;
    return true;
}

bool IntersectSegments(const CPoint2f& a, const CPoint2f& b, const CPoint2f& c, const CPoint2f& d, CPoint2f& out) {
    if (!IntersectLines(a, b, c, d, out)) return false;
    float ab = dist2(a, b), cd = dist2(c, d);
    // A point on the line lies strictly between the ends when it is nearer to each end than they
    // are to each other. A crossing exactly at an end does not count.
    return dist2(out, a) < ab && dist2(out, b) < ab && dist2(out, c) < cd && dist2(out, d) < cd;
}

CPoint2f& ProjectPointOnLine(CPoint2f& out, const CPoint2f& a, const CPoint2f& b, const CPoint2f& p) {
    if (std::fabs(b.X - a.X) < 0.001f) {
        out = {a.X, p.Y};
    } else if (std::fabs(b.Y - a.Y) < 0.001f) {
        out = {p.X, a.Y};
    } else {
        // Meets y = n + k * x with its perpendicular through p. The formula divides by k, so
        // upright and level lines are handled above. For a = (0, 0), b = (2, 2), p = (2, 0) it
        // gives (1, 1).
        float k = (b.Y - a.Y) / (b.X - a.X);
        float n = a.Y - a.X * k;
        float x = (p.X / k + p.Y - n) / (1 / k + k);
        out = {x, n + x * k};
    }
    return out;
}

CPoint2f& ClosestPointOnSegment(CPoint2f& out, const CPoint2f& a, const CPoint2f& b, const CPoint2f& p) {
    CPoint2f proj;
    ProjectPointOnLine(proj, a, b, p);
    float seg = dist2(a, b), da = dist2(proj, a), db = dist2(proj, b);
    // The foot of the perpendicular counts only when it falls between the ends; otherwise the
    // nearer end wins, and b on a tie.
    if (seg > da && seg > db) out = proj;
    else out = da < db ? a : b;
    return out;
}

CPoint2f& QuadPointAt(CPoint2f& out, const CQuad& quad, const CPoint2f& uv) {
    const CPoint2f* q = quad.q;
    CPoint2f top = q[0] + (q[1] - q[0]) * uv.X;
    CPoint2f bottom = q[3] + (q[2] - q[3]) * uv.X;
    CPoint2f left = q[0] + (q[3] - q[0]) * uv.Y;
    CPoint2f right = q[1] + (q[2] - q[1]) * uv.Y;
    // Stays the answer when the lines do not cross, as in a quad without height.
    out = top;
    IntersectLines(top, bottom, left, right, out);
    return out;
}

CPoint2f& QuadUVFromPoint(CPoint2f& out, const CQuad& quad, const CPoint2f& p) {
    const CPoint2f* q = quad.q;
    // u runs along the top and bottom edges and v along the left and right ones, so the second
    // call swaps the two middle corners.
    out = {QuadEdgeParameter(q[0], q[1], q[3], q[2], p), QuadEdgeParameter(q[0], q[3], q[1], q[2], p)};
    return out;
}

// Finds s so that p lies on the line from a + (b - a) * s to c + (d - c) * s. Points beyond the
// edges give values below 0 or above 1.
float QuadEdgeParameter(CPoint2f a, CPoint2f b, CPoint2f c, CPoint2f d, CPoint2f p) {
    const float nearSq = 0.01f;
    if (dist2(p, a) < nearSq || dist2(p, c) < nearSq) return 0.0f;
    if (dist2(p, b) < nearSq || dist2(p, d) < nearSq) return 1.0f;
    CPoint2f unused;
    // When the sides a-c and b-d are parallel, s is a plain ratio of distances measured square to
    // them. In a 10 by 10 square p = (3, 4) gives 0.3, and p = (-2, 4) gives -0.2 through the sign
    // test.
    if (!IntersectLines(a, c, b, d, unused)) {
        CPoint2f q, r;
        ProjectPointOnLine(q, b, d, a);
        ProjectPointOnLine(r, a, q, p);
        float result = len(r - a) / len(q - a);
        float qr = dist2(q, r);
        if (qr > dist2(q, a) && qr > dist2(r, a)) result = -result;
        return result;
    }
    // Requiring p to be in line with both moving points gives I * s * s + K * s + L = 0.
    auto coefficients = [&](float& I, float& K, float& L) {
        CPoint2f e = b - a, f = c - a, g = a - b - c + d, h = p - a;
        I = cross(g, e);
        K = cross(h, g) + cross(f, e);
        L = cross(h, f);
    };
    float I, K, L;
    coefficients(I, K, L);
    int rotations = 0;
    while (std::fabs(I) < 0.001f) {
        if (rotations == 10) return 0.5f;
        CMatrix3x3 rot = CMatrix3x3::Rotation(0.17452778f);
        for (CPoint2f* pt : {&a, &b, &c, &d, &p}) *pt = rot.Transform(*pt);
        ++rotations;
        coefficients(I, K, L);
    }
    float disc = K * K - 4 * I * L;
    if (disc < 0) disc = 0;  // no real crossing: take the nearest, the vertex of the parabola
    float root = std::sqrt(disc);
    float s1 = (-K - root) / (2 * I), s2 = (root - K) / (2 * I);
    // Both roots satisfy the equation on endless lines; the one whose stretch between the two
    // edges passes nearer to p is taken.
    auto distanceFor = [&](float s) {
        CPoint2f from = a + (b - a) * s, to = c + (d - c) * s, closest;
        ClosestPointOnSegment(closest, from, to, p);
        return dist2(closest, p);
    };
    return distanceFor(s1) > distanceFor(s2) ? s2 : s1;
}

}  // namespace mwk::misc
