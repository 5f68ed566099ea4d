#pragma once
// Stateless geometry on plain vectors and row-vector matrices (p maps to
// p * M, translation in the fourth row), shared by collision and physics.
// Nothing here allocates; degenerate input is caught by fixed epsilons
// (0.001, 0.01, 0.1, 0.0001) rather than by further checks.
//
// Segments run from A (fraction 0) to B (fraction 1). Boxes are axis-aligned,
// given by their minimum and maximum corners, both inclusive.

#include "platform/d3dx/math/D3DXMath.h"

// ---------------------------------------------------------------------------
// Points and directions

// out = in * M with the translation row; out may be &in.
inline void TransformPoint(D3DXVECTOR3* out, const D3DXVECTOR3& in, const D3DXMATRIX& m) {
    const D3DXVECTOR3 r(in.x * m._11 + in.y * m._21 + in.z * m._31 + m._41,
                        in.x * m._12 + in.y * m._22 + in.z * m._32 + m._42,
                        in.x * m._13 + in.y * m._23 + in.z * m._33 + m._43);
    *out = r;
}
// out = a - b
void SubtractVectors(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3* out);
// A vector at right angles to in, not normalised; out is left untouched when
// in is the zero vector.
void PerpendicularVector(D3DXVECTOR3* out, const D3DXVECTOR3& in);
// The rotation that turns from onto to: the axis (from x to, unnormalised;
// a perpendicular of from when the two are (anti)parallel), the angle in
// radians and the rotation matrix about that axis. Each output may be null.
void RotationBetween(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DXMATRIX* outMatrix,
                     D3DXVECTOR3* outAxis, float* outAngle);
// Pitch, yaw and roll (radians, each in [0, 2*pi)) of a rotation matrix with
// no translation: the angles that rebuild it as roll, then pitch, then yaw.
// Outputs that are null are skipped.
void MatrixToAngles(const D3DXMATRIX& m, float* pitch, float* yaw, float* roll);
// Distance from P to the nearest point Q of segment AB; offset = P - Q when
// asked. A segment shorter than the epsilon counts as the point A.
float DistancePointSegment(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                           D3DXVECTOR3* offset = nullptr);

// ---------------------------------------------------------------------------
// Segment tests. Outputs are written only on the paths noted and are
// meaningful only after a true result.

// The nearest point of AB lies within the radius (inclusive).
bool SegmentNearSphere(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& centre, float radius);
// First crossing of the sphere's surface; a tangent segment does not hit.
bool IntersectSegmentSphere(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& centre, float radius,
                            float* fraction);

// Segment against triangle T0 T1 T2. An end point on the plane is no hit;
// edges and vertices count as inside. The members without a normal argument
// compute e1 x e2 and refuse a triangle whose normal components all lie
// inside (-0.1, 0.1).
bool IntersectSegmentTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t0,
                              const D3DXVECTOR3& t1, const D3DXVECTOR3& t2);
bool IntersectSegmentTriangleN(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t0,
                               const D3DXVECTOR3& t1, const D3DXVECTOR3& t2, const D3DXVECTOR3& normal);
// Writes the crossing point once the segment is known to cross the plane.
bool IntersectSegmentTriangleHit(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t0,
                                 const D3DXVECTOR3& t1, const D3DXVECTOR3& t2, const D3DXVECTOR3& normal,
                                 D3DXVECTOR3* point);
bool IntersectSegmentTriangleAt(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t0,
                                const D3DXVECTOR3& t1, const D3DXVECTOR3& t2, D3DXVECTOR3* point);
// Also writes the fraction once it is computed.
bool IntersectSegmentTriangleT(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t0,
                               const D3DXVECTOR3& t1, const D3DXVECTOR3& t2, D3DXVECTOR3* point, float* fraction);

// The segment touches the box.
bool SegmentIntersectsBox(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& boxMin,
                          const D3DXVECTOR3& boxMax);

// ---------------------------------------------------------------------------
// Boxes

// Corner order: c0 (min.x, min.y, min.z), c1 (max.x, min.y, min.z),
// c2 (max.x, max.y, min.z), c3 (min.x, max.y, min.z), c4..c7 the same at max.z.
// Edges are walked c0c1, c1c2, c2c3, c3c0, c4c5, c5c6, c6c7, c7c4, c0c4,
// c1c5, c2c6, c3c7.
void BoxCorners(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, D3DXVECTOR3 corners[8]);

// The triangle and the box touch.
bool TriangleBoxOverlap(const D3DXVECTOR3& t0, const D3DXVECTOR3& t1, const D3DXVECTOR3& t2,
                        const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax);

// Most points one IntersectBoxTriangle call can append: 12 box edges, 3
// triangle edges against 6 faces, 3 vertices.
constexpr int kBoxTriangleMaxPoints = 33;

// Contact points of the box (with its BoxCorners) and the triangle, appended
// at points[*count] with *count growing by one per point; the caller leaves
// room for kBoxTriangleMaxPoints more. True when any point was appended.
bool IntersectBoxTriangle(const D3DXVECTOR3& t0, const D3DXVECTOR3& t1, const D3DXVECTOR3& t2,
                          const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3 corners[8],
                          int* count, D3DXVECTOR3* points);
