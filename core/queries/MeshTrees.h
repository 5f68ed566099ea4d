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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/engine/ObjectPayloads.h"
#include "core/math/Geometry.h"
#include "core/queries/BoxTree.h"

// A triangle of a subset, copied in the tree's leaf order (40 bytes: a leaf
// of four is two and a half cache lines).
struct TreeTriangle {
    D3DXVECTOR3 t0, t1, t2;  // its corners, as the subset gives them
    int32_t triangle;        // its number in the subset
};

class MeshTrees {
public:
    struct Subset {
        BoxTree::View tree;                       // empty when no triangle of the subset is in it
        const TreeTriangle* triangles = nullptr;  // in the tree's leaf order (slot i = triangles[i])
        // Slivers: triangles so thin that the segment test's rounding can
        // accept a point well away from them. The tree's margins do not cover
        // them, so every query that reaches the subset tests them all.
        const TreeTriangle* slivers = nullptr;
        int32_t sliverCount = 0;
        int32_t triangleCount = 0, vertexCount = 0;  // of the subset it was built from
    };
    int SubsetCount() const { return m_iSubsets; }
    const Subset& SubsetAt(int i) const { return m_pSubsets[i]; }
    // The trees were built from geometry of this shape.
    bool Fits(const MeshCollisionView& view) const {
        if (!view.subsets || view.subsetCount != SubsetCount()) return false;
        for (int s = 0; s < view.subsetCount; ++s)
            if (view.subsets[s].triangleCount != m_pSubsets[s].triangleCount ||
                view.subsets[s].vertexCount != m_pSubsets[s].vertexCount)
                return false;
        return true;
    }
    // Asks the memory for what a query reads first: these records, the
    // first subset's record and the root of its tree, which lie together at
    // the start of one block.
    void Prefetch() const {
        const char* p = reinterpret_cast<const char*>(this);
        for (int line = 0; line < kPrefetchLines; ++line) __builtin_prefetch(p + 64 * line);
    }

    // The trees of this geometry, built on first use; null for a view without
    // subsets. Triangles with an index past their subset's vertex count, and
    // degenerate ones, are left out: they never hit.
    static const MeshTrees* For(const MeshCollisionView& view);
    // Frees every tree (the meshes that used them must be gone).
    static void FreeAll();

private:
    // These records sit at the start of one aligned block that holds, after
    // them, the subsets' records, then each subset's nodes, triangles and
    // slivers (see For).
    int32_t m_iSubsets = 0;
    // The records' line (one subset) and the root node (four lines).
    static constexpr int kPrefetchLines = 5;
    const Subset* m_pSubsets = nullptr;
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

#if defined(__SSE2__)
// SegmentHitsCorners on four triangles at once, given corner by corner and
// axis by axis (t0[0] holds the four first corners' x). Each lane does the
// same single-precision operations in the same order as the one-at-a-time
// test (SSE arithmetic rounds as its scalar form does, and nothing is fused),
// so a lane hits exactly when that test does, at the same fraction. A bit per
// lane that hits; their fractions in fraction[].
inline int SegmentHitsCorners4(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& d, const __m128 t0[3],
                               const __m128 t1[3], const __m128 t2[3], float fraction[4]) {
    const __m128 e1x = _mm_sub_ps(t1[0], t0[0]), e1y = _mm_sub_ps(t1[1], t0[1]), e1z = _mm_sub_ps(t1[2], t0[2]);
    const __m128 e2x = _mm_sub_ps(t2[0], t0[0]), e2y = _mm_sub_ps(t2[1], t0[1]), e2z = _mm_sub_ps(t2[2], t0[2]);
    const __m128 nx = _mm_sub_ps(_mm_mul_ps(e1y, e2z), _mm_mul_ps(e1z, e2y));
    const __m128 ny = _mm_sub_ps(_mm_mul_ps(e1z, e2x), _mm_mul_ps(e1x, e2z));
    const __m128 nz = _mm_sub_ps(_mm_mul_ps(e1x, e2y), _mm_mul_ps(e1y, e2x));
    const __m128 lo = _mm_set1_ps(-0.1f), hi = _mm_set1_ps(0.1f);
    auto small = [&](__m128 v) { return _mm_and_ps(_mm_cmpgt_ps(v, lo), _mm_cmplt_ps(v, hi)); };
    const __m128 degenerate = _mm_and_ps(_mm_and_ps(small(nx), small(ny)), small(nz));
    auto dot = [](__m128 x0, __m128 y0, __m128 z0, __m128 x1, __m128 y1, __m128 z1) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x0, x1), _mm_mul_ps(y0, y1)), _mm_mul_ps(z0, z1));
    };
    const __m128 ax = _mm_set1_ps(a.x), ay = _mm_set1_ps(a.y), az = _mm_set1_ps(a.z);
    const __m128 bx = _mm_set1_ps(b.x), by = _mm_set1_ps(b.y), bz = _mm_set1_ps(b.z);
    const __m128 dx = _mm_set1_ps(d.x), dy = _mm_set1_ps(d.y), dz = _mm_set1_ps(d.z);
    const __m128 sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 s = _mm_xor_ps(
        dot(_mm_sub_ps(ax, t0[0]), _mm_sub_ps(ay, t0[1]), _mm_sub_ps(az, t0[2]), nx, ny, nz), sign);
    const __m128 sb = dot(_mm_sub_ps(bx, t0[0]), _mm_sub_ps(by, t0[1]), _mm_sub_ps(bz, t0[2]), nx, ny, nz);
    __m128 ok = _mm_andnot_ps(degenerate, _mm_cmpgt_ps(_mm_mul_ps(sb, s), zero));
    const __m128 den = dot(dx, dy, dz, nx, ny, nz);
    ok = _mm_andnot_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, den), _mm_set1_ps(0.0001f)), ok);
    const __m128 f = _mm_div_ps(s, den);
    ok = _mm_andnot_ps(_mm_or_ps(_mm_cmplt_ps(f, zero), _mm_cmpgt_ps(f, one)), ok);
    const __m128 wx = _mm_sub_ps(_mm_add_ps(ax, _mm_mul_ps(dx, f)), t0[0]);
    const __m128 wy = _mm_sub_ps(_mm_add_ps(ay, _mm_mul_ps(dy, f)), t0[1]);
    const __m128 wz = _mm_sub_ps(_mm_add_ps(az, _mm_mul_ps(dz, f)), t0[2]);
    const __m128 uu = dot(e1x, e1y, e1z, e1x, e1y, e1z), uv = dot(e1x, e1y, e1z, e2x, e2y, e2z);
    const __m128 vv = dot(e2x, e2y, e2z, e2x, e2y, e2z);
    const __m128 wu = dot(wx, wy, wz, e1x, e1y, e1z), wv = dot(wx, wy, wz, e2x, e2y, e2z);
    const __m128 D = _mm_sub_ps(_mm_mul_ps(uv, uv), _mm_mul_ps(uu, vv));
    const __m128 u = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(uv, wv), _mm_mul_ps(vv, wu)), D);
    ok = _mm_andnot_ps(_mm_or_ps(_mm_cmplt_ps(u, zero), _mm_cmpgt_ps(u, one)), ok);
    const __m128 v = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(uv, wu), _mm_mul_ps(uu, wv)), D);
    ok = _mm_andnot_ps(_mm_or_ps(_mm_cmplt_ps(v, zero), _mm_cmpgt_ps(_mm_add_ps(u, v), one)), ok);
    _mm_storeu_ps(fraction, f);
    return _mm_movemask_ps(ok);
}
#endif

#if defined(__SSE2__)
// SegmentHitsTriangle (below) on up to four copied triangles at once: a bit
// for each that hits, exactly as the one-at-a-time test answers (the box
// test compares the same minima and maxima; the segment test is
// SegmentHitsCorners4, whose degenerate test passes every triangle a tree
// holds).
inline int SegmentHitsTriangles4(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& d,
                                 const D3DXVECTOR3& segMin, const D3DXVECTOR3& segMax, const TreeTriangle* t,
                                 int count) {
    const TreeTriangle& t0 = t[0];
    const TreeTriangle& t1 = t[count > 1 ? 1 : 0];
    const TreeTriangle& t2 = t[count > 2 ? 2 : 0];
    const TreeTriangle& t3 = t[count > 3 ? 3 : 0];
    __m128 c[3][3];
    auto gather = [&](const D3DXVECTOR3 TreeTriangle::*corner, __m128 out[3]) {
        out[0] = _mm_setr_ps((t0.*corner).x, (t1.*corner).x, (t2.*corner).x, (t3.*corner).x);
        out[1] = _mm_setr_ps((t0.*corner).y, (t1.*corner).y, (t2.*corner).y, (t3.*corner).y);
        out[2] = _mm_setr_ps((t0.*corner).z, (t1.*corner).z, (t2.*corner).z, (t3.*corner).z);
    };
    gather(&TreeTriangle::t0, c[0]);
    gather(&TreeTriangle::t1, c[1]);
    gather(&TreeTriangle::t2, c[2]);
    const float smn[3] = {segMin.x, segMin.y, segMin.z}, smx[3] = {segMax.x, segMax.y, segMax.z};
    __m128 ok = _mm_cmpeq_ps(_mm_setzero_ps(), _mm_setzero_ps());
    for (int ax = 0; ax < 3; ++ax) {
        const __m128 lo = _mm_min_ps(_mm_min_ps(c[0][ax], c[1][ax]), c[2][ax]);
        const __m128 hi = _mm_max_ps(_mm_max_ps(c[0][ax], c[1][ax]), c[2][ax]);
        ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmple_ps(lo, _mm_set1_ps(smx[ax])), _mm_cmpge_ps(hi, _mm_set1_ps(smn[ax]))));
    }
    const int box = _mm_movemask_ps(ok);
    if (!box) return 0;
    float f[4];
    return box & SegmentHitsCorners4(a, b, d, c[0], c[1], c[2], f) & ((1 << count) - 1);
}
#endif

// SegmentIntersectsBox with its six face tests at once: an end inside the
// box, or for each axis the segment moves along, where it meets each of
// the box's two planes across that axis lies on that face. The same
// single-precision operations on the same values, so the same answer.
inline bool SegmentIntersectsBoxAtOnce(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& boxMin,
                                       const D3DXVECTOR3& boxMax) {
#if defined(__SSE2__)
    const __m128 pa = _mm_setr_ps(a.x, a.y, a.z, 0.0f), pb = _mm_setr_ps(b.x, b.y, b.z, 0.0f);
    const __m128 lo = _mm_setr_ps(boxMin.x, boxMin.y, boxMin.z, 0.0f);
    const __m128 hi = _mm_setr_ps(boxMax.x, boxMax.y, boxMax.z, 0.0f);
    auto inside = [&](__m128 p) {
        return _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(p, lo), _mm_cmple_ps(p, hi))) == 0xF;
    };
    if (inside(pa) || inside(pb)) return true;
    // Lane k is axis k; the two other axes of each lane in turn, (k + 1) % 3
    // and (k + 2) % 3.
    auto next = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1)); };
    auto after = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 0, 2)); };
    const __m128 d = _mm_sub_ps(pb, pa), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 moves = _mm_cmpneq_ps(d, zero);  // the fourth lane never does
    const __m128 a1 = next(pa), a2 = after(pa), d1 = next(d), d2 = after(d);
    const __m128 lo1 = next(lo), hi1 = next(hi), lo2 = after(lo), hi2 = after(hi);
    for (const __m128 face : {lo, hi}) {
        const __m128 t = _mm_div_ps(_mm_sub_ps(face, pa), d);
        const __m128 c1 = _mm_add_ps(a1, _mm_mul_ps(t, d1)), c2 = _mm_add_ps(a2, _mm_mul_ps(t, d2));
        __m128 ok = _mm_and_ps(moves, _mm_and_ps(_mm_cmpge_ps(t, zero), _mm_cmple_ps(t, one)));
        ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(c1, lo1), _mm_cmple_ps(c1, hi1)));
        ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(c2, lo2), _mm_cmple_ps(c2, hi2)));
        if (_mm_movemask_ps(ok)) return true;
    }
    return false;
#else
    return SegmentIntersectsBox(a, b, boxMin, boxMax);
#endif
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
