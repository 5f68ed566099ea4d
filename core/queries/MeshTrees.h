#pragma once
// One triangle tree per subset of a mesh's local geometry, shared by every
// placed mesh with the same geometry (all instances of one mesh-cache slot).
// Built once, when the first such mesh registers; queries only read it.
//
// Each subset's triangles are kept in the tree's leaf order with what the
// segment test derives from the triangle alone (first corner, edges, normal,
// the edges' dot products, the box), computed by the same operations the
// test would perform, so a query reads one contiguous run per leaf and
// repeats none of that work.
#include <cstdint>
#include <vector>

#include "core/queries/BoxTree.h"

struct MeshCollisionView;

// A triangle as the segment test sees it.
struct TreeTriangle {
    D3DXVECTOR3 t0, e1, e2;  // first corner; T1 - T0, T2 - T0
    D3DXVECTOR3 n;           // e1 x e2, as the test computes it
    float uu, uv, vv, D;     // e1.e1, e1.e2, e2.e2, uv * uv - uu * vv
    TreeBox box;             // the triangle's box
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

    // The trees of this geometry, built on first use; null for a view without
    // subsets. Triangles with an index past their subset's vertex count, and
    // degenerate ones, are left out: they never hit.
    static const MeshTrees* For(const MeshCollisionView& view);
    // Frees every tree (the meshes that used them must be gone).
    static void FreeAll();

    std::vector<Subset> m_Subsets;
};

// A triangle of a subset whose three indices lie below its vertex count.
bool TriangleIndicesValid(const uint16_t* indices, int triangle, int vertexCount);

// The segment test of a prepared triangle: the same arithmetic, in the same
// order, as IntersectSegmentTriangleT on its three corners, so the answer,
// the point and the fraction are the same to the bit. `d` is b - a.
inline bool SegmentHitsTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& d,
                                const TreeTriangle& t, D3DXVECTOR3* point, float* fraction) {
    const D3DXVECTOR3& n = t.n;
    const D3DXVECTOR3 as = a - t.t0, bs = b - t.t0;
    const float s = -(as.x * n.x + as.y * n.y + as.z * n.z);
    if (!((bs.x * n.x + bs.y * n.y + bs.z * n.z) * s > 0.0f)) return false;
    const float den = d.x * n.x + d.y * n.y + d.z * n.z;
    if (std::fabs(den) < 0.0001f) return false;
    const float f = s / den;
    if (f < 0.0f || f > 1.0f) return false;
    const D3DXVECTOR3 p = a + d * f;
    const D3DXVECTOR3 w = p - t.t0;
    const float wu = w.x * t.e1.x + w.y * t.e1.y + w.z * t.e1.z;
    const float wv = w.x * t.e2.x + w.y * t.e2.y + w.z * t.e2.z;
    const float u = (t.uv * wv - t.vv * wu) / t.D;
    if (u < 0.0f || u > 1.0f) return false;
    const float v = (t.uv * wu - t.uu * wv) / t.D;
    if (v < 0.0f || u + v > 1.0f) return false;
    *point = p;
    *fraction = f;
    return true;
}
