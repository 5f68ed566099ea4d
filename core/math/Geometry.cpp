// Geometry helpers for collision and physics. These run in inner loops over
// thousands of triangles, so they work on plain floats, allocate nothing and
// normalise only where the algorithm itself needs a unit vector.

#include "core/math/Geometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPointSegmentEps = 0.001f;    // squared length below which a segment is a point
constexpr float kDegenerateNormalEps = 0.1f;  // computed normal components all inside: degenerate
constexpr float kParallelEps = 0.0001f;       // |(B - A) . n| below this: segment parallel to plane
constexpr float kAngleEps = 0.01f;            // |p| + |q| at or below this: angle 0
constexpr float kAxisEps = 0.01f;             // cross product shorter than this: (anti)parallel
constexpr float kUnitEps = 0.001f;            // vector at or below this length cannot be normalised
constexpr float kTwoPi = 2.0f * D3DX_PI;

inline float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

inline bool InsideBox(const D3DXVECTOR3& p, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
    return p.x >= mn.x && p.x <= mx.x && p.y >= mn.y && p.y <= mx.y && p.z >= mn.z && p.z <= mx.z;
}

// Nearest point of segment AB to P.
inline D3DXVECTOR3 NearestOnSegment(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = b - a;
    const float len = Dot(d, d);
    if (len > -kPointSegmentEps && len < kPointSegmentEps) return a;
    const float t = Dot(p - a, d) / len;
    if (t <= 0.0f) return a;
    if (t >= 1.0f) return b;
    return a + d * t;
}

// The shared segment-against-triangle test. The normal is computed when
// `given` is null (with the degenerate-triangle test). The point and the
// fraction are written, when asked, as soon as they are known.
inline bool SegmentTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t0,
                            const D3DXVECTOR3& t1, const D3DXVECTOR3& t2, const D3DXVECTOR3* given,
                            D3DXVECTOR3* point, float* fraction) {
    const D3DXVECTOR3 e1 = t1 - t0;
    const D3DXVECTOR3 e2 = t2 - t0;
    D3DXVECTOR3 n;
    if (given) {
        n = *given;
    } else {
        n = Cross(e1, e2);
        if (n.x > -kDegenerateNormalEps && n.x < kDegenerateNormalEps && n.y > -kDegenerateNormalEps &&
            n.y < kDegenerateNormalEps && n.z > -kDegenerateNormalEps && n.z < kDegenerateNormalEps)
            return false;
    }

    // A and B strictly on opposite sides of the plane.
    const float s = -Dot(a - t0, n);
    if (!(Dot(b - t0, n) * s > 0.0f)) return false;

    const D3DXVECTOR3 d = b - a;
    const float den = Dot(d, n);
    if (std::fabs(den) < kParallelEps) return false;

    const float t = s / den;
    if (fraction) *fraction = t;
    if (t < 0.0f || t > 1.0f) return false;
    const D3DXVECTOR3 p = a + d * t;
    if (point) *point = p;

    const D3DXVECTOR3 w = p - t0;
    const float uu = Dot(e1, e1), uv = Dot(e1, e2), vv = Dot(e2, e2);
    const float wu = Dot(w, e1), wv = Dot(w, e2);
    const float D = uv * uv - uu * vv;
    const float u = (uv * wv - vv * wu) / D;
    if (u < 0.0f || u > 1.0f) return false;
    const float v = (uv * wu - uu * wv) / D;
    if (v < 0.0f || u + v > 1.0f) return false;
    return true;
}

// Angle of a unit direction (p, q) measured so that (sin, cos) = (p, q),
// in [0, 2*pi). Both components are clamped to [-1, 1] in place. Returns
// false (angle 0) when the direction is too short to tell.
inline bool DirectionAngle(float& p, float& q, float* angle) {
    p = std::clamp(p, -1.0f, 1.0f);
    q = std::clamp(q, -1.0f, 1.0f);
    if (std::fabs(p) + std::fabs(q) <= kAngleEps) {
        *angle = 0.0f;
        return false;
    }
    const float s = std::asin(std::fabs(p));
    float a;
    if (p >= 0.0f) {
        a = q >= 0.0f ? s : D3DX_PI - s;
    } else {
        a = q < 0.0f ? D3DX_PI + s : kTwoPi - s;
    }
    // 2*pi - s rounds up to 2*pi for a tiny s; that is a full turn.
    *angle = a >= kTwoPi ? 0.0f : a;
    return true;
}

// Normalises (p, q) in place; a zero pair stays zero.
inline void Normalise2(float& p, float& q) {
    const float len = std::sqrt(p * p + q * q);
    if (len > 0.0f) {
        p /= len;
        q /= len;
    }
}

// v * rows (r0; r1; r2), the 3x3 part of a row-vector product.
inline D3DXVECTOR3 Turn(const D3DXVECTOR3& v, const D3DXVECTOR3& r0, const D3DXVECTOR3& r1, const D3DXVECTOR3& r2) {
    return D3DXVECTOR3(v.x * r0.x + v.y * r1.x + v.z * r2.x,
                       v.x * r0.y + v.y * r1.y + v.z * r2.y,
                       v.x * r0.z + v.y * r1.z + v.z * r2.z);
}

}  // namespace

// ---------------------------------------------------------------------------

void SubtractVectors(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3* out) { *out = a - b; }

void PerpendicularVector(D3DXVECTOR3* out, const D3DXVECTOR3& in) {
    const float L = std::sqrt(Dot(in, in));
    if (in.x != 0.0f) {
        *out = D3DXVECTOR3(-L * (in.y + in.z) / in.x, L, L);
    } else if (in.y != 0.0f) {
        *out = D3DXVECTOR3(L, -L * (in.z + in.x) / in.y, L);
    } else if (in.z != 0.0f) {
        *out = D3DXVECTOR3(L, L, -L * (in.y + in.x) / in.z);
    }
}

void RotationBetween(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DXMATRIX* outMatrix,
                     D3DXVECTOR3* outAxis, float* outAngle) {
    D3DXVECTOR3 axis = Cross(from, to);

    D3DXVECTOR3 f(1.0f, 0.0f, 0.0f);
    const float fl = std::sqrt(Dot(from, from));
    if (fl > kUnitEps) f = from / fl;
    D3DXVECTOR3 t(0.0f, 0.0f, 1.0f);
    const float tl = std::sqrt(Dot(to, to));
    if (tl > kUnitEps) t = to / tl;

    const float angle = std::acos(std::clamp(Dot(f, t), -1.0f, 1.0f));
    if (std::sqrt(Dot(axis, axis)) < kAxisEps) PerpendicularVector(&axis, f);

    if (outMatrix) D3DXMatrixRotationAxis(outMatrix, &axis, angle);
    if (outAxis) *outAxis = axis;
    if (outAngle) *outAngle = angle;
}

void MatrixToAngles(const D3DXMATRIX& m, float* pitch, float* yaw, float* roll) {
    D3DXVECTOR3 f, u;
    TransformPoint(&f, D3DXVECTOR3(0.0f, 0.0f, 1.0f), m);
    TransformPoint(&u, D3DXVECTOR3(0.0f, 1.0f, 0.0f), m);

    // Yaw from the horizontal part of the forward axis, then undo it.
    float p = f.x, q = f.z;
    Normalise2(p, q);
    float y;
    if (DirectionAngle(p, q, &y)) {
        const D3DXVECTOR3 r0(q, 0.0f, p), r1(0.0f, 1.0f, 0.0f), r2(-p, 0.0f, q);
        f = Turn(f, r0, r1, r2);
        u = Turn(u, r0, r1, r2);
    }

    // Pitch from the forward axis in the y-z plane, then undo it (only the
    // up axis is needed further).
    float fy = f.y, fz = f.z;
    Normalise2(fy, fz);
    p = -fy;
    q = fz;
    float x;
    if (DirectionAngle(p, q, &x)) {
        const D3DXVECTOR3 r0(1.0f, 0.0f, 0.0f), r1(0.0f, q, -p), r2(0.0f, p, q);
        u = Turn(u, r0, r1, r2);
    }

    // Roll from what is left of the up axis.
    float ux = u.x, uy = u.y;
    Normalise2(ux, uy);
    p = -ux;
    q = uy;
    float z;
    DirectionAngle(p, q, &z);

    if (pitch) *pitch = x;
    if (yaw) *yaw = y;
    if (roll) *roll = z;
}

float DistancePointSegment(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3* offset) {
    const D3DXVECTOR3 d = p - NearestOnSegment(p, a, b);
    if (offset) *offset = d;
    return std::sqrt(Dot(d, d));
}

bool SegmentNearSphere(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& centre, float radius) {
    const D3DXVECTOR3 d = centre - NearestOnSegment(centre, a, b);
    return Dot(d, d) <= radius * radius;
}

bool IntersectSegmentSphere(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& centre, float radius,
                            float* fraction) {
    const D3DXVECTOR3 d = b - a;
    const float qa = Dot(d, d);
    const float qb = 2.0f * Dot(d, a - centre);
    const float qc = Dot(a, a) + Dot(centre, centre) - 2.0f * Dot(a, centre) - radius * radius;
    const float disc = qb * qb - 4.0f * qa * qc;
    if (!(disc > 0.0f) || qa == 0.0f) return false;
    const float root = std::sqrt(disc);
    const float t1 = (-qb - root) / (2.0f * qa);
    const float t2 = (root - qb) / (2.0f * qa);
    float t = t1;
    if (t1 < 0.0f || (t2 >= 0.0f && t2 < t1)) t = t2;
    if (t < 0.0f || t > 1.0f) return false;
    if (fraction) *fraction = t;
    return true;
}

bool IntersectSegmentTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t0,
                              const D3DXVECTOR3& t1, const D3DXVECTOR3& t2) {
    return SegmentTriangle(a, b, t0, t1, t2, nullptr, nullptr, nullptr);
}

bool IntersectSegmentTriangleN(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t0,
                               const D3DXVECTOR3& t1, const D3DXVECTOR3& t2, const D3DXVECTOR3& normal) {
    return SegmentTriangle(a, b, t0, t1, t2, &normal, nullptr, nullptr);
}

bool IntersectSegmentTriangleHit(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t0,
                                 const D3DXVECTOR3& t1, const D3DXVECTOR3& t2, const D3DXVECTOR3& normal,
                                 D3DXVECTOR3* point) {
    return SegmentTriangle(a, b, t0, t1, t2, &normal, point, nullptr);
}

bool IntersectSegmentTriangleAt(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t0,
                                const D3DXVECTOR3& t1, const D3DXVECTOR3& t2, D3DXVECTOR3* point) {
    return SegmentTriangle(a, b, t0, t1, t2, nullptr, point, nullptr);
}

bool IntersectSegmentTriangleT(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t0,
                               const D3DXVECTOR3& t1, const D3DXVECTOR3& t2, D3DXVECTOR3* point, float* fraction) {
    return SegmentTriangle(a, b, t0, t1, t2, nullptr, point, fraction);
}

bool SegmentIntersectsBox(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& boxMin,
                          const D3DXVECTOR3& boxMax) {
    if (InsideBox(a, boxMin, boxMax) || InsideBox(b, boxMin, boxMax)) return true;

    // Each face plane in turn: where the segment meets it, is the point on
    // the face? Axes are 0 = x, 1 = y, 2 = z; (o1, o2) are the other two.
    const float pa[3] = {a.x, a.y, a.z};
    const float pb[3] = {b.x, b.y, b.z};
    const float mn[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float mx[3] = {boxMax.x, boxMax.y, boxMax.z};
    for (int axis = 0; axis < 3; ++axis) {
        const float da = pb[axis] - pa[axis];
        if (da == 0.0f) continue;
        const int o1 = (axis + 1) % 3, o2 = (axis + 2) % 3;
        const float faces[2] = {mn[axis], mx[axis]};
        for (float face : faces) {
            const float t = (face - pa[axis]) / da;
            if (t < 0.0f || t > 1.0f) continue;
            const float c1 = pa[o1] + t * (pb[o1] - pa[o1]);
            const float c2 = pa[o2] + t * (pb[o2] - pa[o2]);
            if (c1 >= mn[o1] && c1 <= mx[o1] && c2 >= mn[o2] && c2 <= mx[o2]) return true;
        }
    }
    return false;
}

void BoxCorners(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, D3DXVECTOR3 corners[8]) {
    corners[0] = D3DXVECTOR3(mn.x, mn.y, mn.z);
    corners[1] = D3DXVECTOR3(mx.x, mn.y, mn.z);
    corners[2] = D3DXVECTOR3(mx.x, mx.y, mn.z);
    corners[3] = D3DXVECTOR3(mn.x, mx.y, mn.z);
    corners[4] = D3DXVECTOR3(mn.x, mn.y, mx.z);
    corners[5] = D3DXVECTOR3(mx.x, mn.y, mx.z);
    corners[6] = D3DXVECTOR3(mx.x, mx.y, mx.z);
    corners[7] = D3DXVECTOR3(mn.x, mx.y, mx.z);
}

namespace {
// The twelve box edges as corner index pairs, in their fixed walking order.
constexpr int kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                  {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
}  // namespace

bool TriangleBoxOverlap(const D3DXVECTOR3& t0, const D3DXVECTOR3& t1, const D3DXVECTOR3& t2,
                        const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax) {
    if (SegmentIntersectsBox(t0, t1, boxMin, boxMax) || SegmentIntersectsBox(t1, t2, boxMin, boxMax) ||
        SegmentIntersectsBox(t2, t0, boxMin, boxMax))
        return true;
    D3DXVECTOR3 c[8];
    BoxCorners(boxMin, boxMax, c);
    for (const auto& e : kBoxEdges) {
        if (IntersectSegmentTriangle(c[e[0]], c[e[1]], t0, t1, t2)) return true;
    }
    return false;
}

bool IntersectBoxTriangle(const D3DXVECTOR3& t0, const D3DXVECTOR3& t1, const D3DXVECTOR3& t2,
                          const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3 corners[8],
                          int* count, D3DXVECTOR3* points) {
    const int start = *count;

    // 1. Box edges through the triangle.
    for (const auto& e : kBoxEdges) {
        D3DXVECTOR3 p;
        if (IntersectSegmentTriangleAt(corners[e[0]], corners[e[1]], t0, t1, t2, &p)) points[(*count)++] = p;
    }

    // 2. Triangle edges through the box faces, axes in the order x, z, y.
    const D3DXVECTOR3* tri[3] = {&t0, &t1, &t2};
    const float mn[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float mx[3] = {boxMax.x, boxMax.y, boxMax.z};
    static constexpr int kAxisOrder[3] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
        const D3DXVECTOR3& sv = *tri[i];
        const D3DXVECTOR3& ev = *tri[(i + 1) % 3];
        const float s[3] = {sv.x, sv.y, sv.z};
        const float e[3] = {ev.x, ev.y, ev.z};
        for (int axis : kAxisOrder) {
            const float d = e[axis] - s[axis];
            if (d == 0.0f) continue;
            const int o1 = (axis + 1) % 3, o2 = (axis + 2) % 3;
            const float lo = std::min(s[axis], e[axis]);
            const float hi = std::max(s[axis], e[axis]);
            for (int side = 0; side < 2; ++side) {
                const float face = side == 0 ? mn[axis] : mx[axis];
                if (face < lo || face > hi) continue;
                const float t = (face - s[axis]) / d;
                if (t < 0.0f || t > 1.0f) continue;
                // The maximum z face takes only crossings before the edge's end.
                if (axis == 2 && side == 1 && !(t < 1.0f)) continue;
                const float c1 = s[o1] + t * (e[o1] - s[o1]);
                const float c2 = s[o2] + t * (e[o2] - s[o2]);
                if (c1 >= mn[o1] && c1 <= mx[o1] && c2 >= mn[o2] && c2 <= mx[o2]) {
                    float pp[3];
                    pp[axis] = face;
                    pp[o1] = c1;
                    pp[o2] = c2;
                    points[(*count)++] = D3DXVECTOR3(pp[0], pp[1], pp[2]);
                }
            }
        }
    }

    // 3. Triangle vertices inside the box.
    for (const D3DXVECTOR3* v : tri) {
        if (InsideBox(*v, boxMin, boxMax)) points[(*count)++] = *v;
    }

    return *count > start;
}
