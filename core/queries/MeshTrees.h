#pragma once
// One triangle tree per subset of a mesh's local geometry, shared by every
// placed mesh with the same geometry (all instances of one mesh-cache slot).
// Built once, when the first such mesh registers; queries only read it.
//
// Each subset's triangles are copied in the tree's leaf order, so a query
// reads one contiguous run per leaf instead of gathering corners through the
// index list.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/queries/BoxTree.h"

struct MeshCollisionView;

// A triangle of a subset, copied in the tree's leaf order (40 bytes: a leaf
// of four is two and a half cache lines).
struct TreeTriangle {
    D3DXVECTOR3 t0, t1, t2;  // its corners, as the subset gives them
    int32_t triangle;        // its number in the subset
};

class MeshTrees {
public:
    struct Subset {
        BoxTree tree;
        std::vector<TreeTriangle> triangles;  // in the tree's leaf order (slot i = triangles[i])
        int32_t triangleCount = 0, vertexCount = 0;  // of the subset it was built from
    };
    int SubsetCount() const { return int(m_Subsets.size()); }
    const Subset& SubsetAt(int i) const { return m_Subsets[size_t(i)]; }
    // The trees were built from geometry of this shape.
    bool Fits(const MeshCollisionView& view) const;
    // Asks the memory for the top of the first subsets' trees and their
    // first triangles ahead of a query that will walk them.
    void Prefetch() const {
        for (int i = 0; i < kPrefetched; ++i) {
            if (!m_Tops[i]) break;
            __builtin_prefetch(m_Tops[i]);
            __builtin_prefetch(static_cast<const char*>(m_Tops[i]) + 64);
            __builtin_prefetch(static_cast<const char*>(m_Tops[i]) + 128);
        }
    }
    static constexpr int kPrefetched = 4;
    const void* m_Tops[kPrefetched] = {};  // node arrays of the first subsets

    // The trees of this geometry, built on first use; null for a view without
    // subsets. Triangles with an index past their subset's vertex count, and
    // degenerate ones, are left out: they never hit.
    static const MeshTrees* For(const MeshCollisionView& view);
    // Frees every tree (the meshes that used them must be gone).
    static void FreeAll();

    std::vector<Subset> m_Subsets;
};

// A triangle of a subset whose three indices lie below its vertex count.
inline bool TriangleIndicesValid(const uint16_t* indices, int triangle, int vertexCount) {
    const uint16_t* t = indices + 3 * triangle;
    return t[0] < vertexCount && t[1] < vertexCount && t[2] < vertexCount;
}

inline float Dot3(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3DXVECTOR3 Cross3(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The segment test against a triangle given by its first corner, its edges
// and their cross product n: the same arithmetic, in the same order, as
// IntersectSegmentTriangleT after its degenerate-normal test, so the
// answer, the point and the fraction are the same to the bit. `d` is b - a.
inline bool SegmentCrossesTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& d,
                                   const D3DXVECTOR3& t0, const D3DXVECTOR3& e1, const D3DXVECTOR3& e2,
                                   const D3DXVECTOR3& n, D3DXVECTOR3* point, float* fraction) {
    const float s = -Dot3(a - t0, n);
    if (!(Dot3(b - t0, n) * s > 0.0f)) return false;
    const float den = Dot3(d, n);
    if (std::fabs(den) < 0.0001f) return false;
    const float f = s / den;
    if (f < 0.0f || f > 1.0f) return false;
    const D3DXVECTOR3 p = a + d * f;
    const D3DXVECTOR3 w = p - t0;
    const float uu = Dot3(e1, e1), uv = Dot3(e1, e2), vv = Dot3(e2, e2);
    const float wu = Dot3(w, e1), wv = Dot3(w, e2);
    const float D = uv * uv - uu * vv;
    const float u = (uv * wv - vv * wu) / D;
    if (u < 0.0f || u > 1.0f) return false;
    const float v = (uv * wu - uu * wv) / D;
    if (v < 0.0f || u + v > 1.0f) return false;
    *point = p;
    *fraction = f;
    return true;
}

// IntersectSegmentTriangleT on three corners, inline: the degenerate-normal
// test, then the test above.
inline bool SegmentHitsCorners(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& d,
                               const D3DXVECTOR3& t0, const D3DXVECTOR3& t1, const D3DXVECTOR3& t2,
                               D3DXVECTOR3* point, float* fraction) {
    const D3DXVECTOR3 e1 = t1 - t0, e2 = t2 - t0;
    const D3DXVECTOR3 n = Cross3(e1, e2);
    if (n.x > -0.1f && n.x < 0.1f && n.y > -0.1f && n.y < 0.1f && n.z > -0.1f && n.z < 0.1f) return false;
    return SegmentCrossesTriangle(a, b, d, t0, e1, e2, n, point, fraction);
}

// The box test and the segment test of a copied triangle: TriangleBox with
// BoxesOverlap against the segment's box, then the segment test, each in the
// same order as the literal walk. The tree holds no degenerate triangle, so
// that test is not repeated.
inline bool SegmentHitsTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& d,
                                const D3DXVECTOR3& segMin, const D3DXVECTOR3& segMax, const TreeTriangle& t,
                                D3DXVECTOR3* point, float* fraction, D3DXVECTOR3* e1out, D3DXVECTOR3* e2out) {
    const D3DXVECTOR3 &t0 = t.t0, &t1 = t.t1, &t2 = t.t2;
    const float mnx = std::min(std::min(t0.x, t1.x), t2.x), mxx = std::max(std::max(t0.x, t1.x), t2.x);
    if (!(mnx <= segMax.x && mxx >= segMin.x)) return false;
    const float mny = std::min(std::min(t0.y, t1.y), t2.y), mxy = std::max(std::max(t0.y, t1.y), t2.y);
    if (!(mny <= segMax.y && mxy >= segMin.y)) return false;
    const float mnz = std::min(std::min(t0.z, t1.z), t2.z), mxz = std::max(std::max(t0.z, t1.z), t2.z);
    if (!(mnz <= segMax.z && mxz >= segMin.z)) return false;
    const D3DXVECTOR3 e1 = t1 - t0, e2 = t2 - t0;
    if (!SegmentCrossesTriangle(a, b, d, t0, e1, e2, Cross3(e1, e2), point, fraction)) return false;
    *e1out = e1;
    *e2out = e2;
    return true;
}
