/*
 * Builds placed triangle meshes for the query tests and answers segment and gathering queries by
 * brute force, as a reference for the real ones. A test fills a mesh's subsets and places it;
 * placing derives the matrices, boxes and the view, through which the walks read the mesh from its
 * catch-table entry. The view points into the mesh's own members, so a mesh must be placed before
 * it is queried, and placed again after it is moved in memory or its subsets change. The walks
 * share the program's triangle intersection and gathering helpers, so a comparison says little
 * about that arithmetic.
 */
#pragma once
// Test meshes for the segment queries and catch triangles, random worlds of
// them, and a literal walk of both queries (every table entry in order, every
// triangle in order, no tree) to hold the real ones against.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "anim/collision/ECatchTriangles.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectPayloads.h"
#include "core/math/Geometry.h"
#include "core/queries/EIntersectSegment.h"
#include "core/queries/MeshTrees.h"

// A placed mesh made of given local triangles (one subset per list).
class TestMesh : public MeshPayload {
public:
    // Three indices make a triangle, and an incomplete last group is dropped by the division by 3
    // in Place.
    struct Subset {
        std::vector<D3DXVECTOR3> vertices;
        std::vector<uint16_t> indices;
        int32_t texture = 1;
    };
    std::vector<Subset> subsets;
    D3DXMATRIX world, inv;
    D3DXVECTOR3 corners[8], centre{0, 0, 0}, boxMin{0, 0, 0}, boxMax{0, 0, 0};
    float radiusSq = 0;
    std::vector<MeshSubsetView> views;
    std::vector<std::vector<D3DXVECTOR3>> worldVertices;
    MeshCollisionView view;
    // Copied into the view by Place, so a change takes effect at the next placement; when false,
    // the literal mesh walk finds nothing.
    bool table = true;

    const MeshCollisionView* CollisionView() const override { return &view; }

    // Builds the view for a placement: scale, then rotation, then translation.
    void Place(EWorldObject* owner, const D3DXVECTOR3& pos, const D3DXQUATERNION& rot, const D3DXVECTOR3& scale) {
        D3DXMATRIX s, r, t, tmp;
        D3DXMatrixScaling(&s, scale.x, scale.y, scale.z);
        D3DXMatrixRotationQuaternion(&r, &rot);
        D3DXMatrixTranslation(&t, pos.x, pos.y, pos.z);
        // D3DX matrices act on row vectors, so the left factor applies first: with scale 2 and
        // translation 10, local x = 1 lands at 12, not 22.
        D3DXMatrixMultiply(&tmp, &s, &r);
        D3DXMatrixMultiply(&world, &tmp, &t);
        // The segment walk works in local space through this inverse, so no scale component may be
        // zero.
        D3DXMatrixInverse(&inv, nullptr, &world);
        D3DXVECTOR3 mn(0, 0, 0), mx(0, 0, 0);
        float maxSq = 0;
        bool first = true;
        // Both lists start afresh, so placing a mesh twice does not append a second set of world
        // vertices.
        views.assign(subsets.size(), MeshSubsetView{});
        worldVertices.assign(subsets.size(), {});
        uint32_t face = 0;
        for (size_t i = 0; i < subsets.size(); ++i) {
            Subset& sub = subsets[i];
            MeshSubsetView& v = views[i];
            bool subFirst = true;
            for (const D3DXVECTOR3& p : sub.vertices) {
                // Seeding from the first vertex keeps the origin out of the box: vertices at x 5
                // to 7 give a minimum of 5, not 0.
                if (first) mn = mx = p, first = false;
                D3DXVec3Minimize(&mn, &mn, &p);
                D3DXVec3Maximize(&mx, &mx, &p);
                if (subFirst) v.localMin = v.localMax = p, subFirst = false;
                D3DXVec3Minimize(&v.localMin, &v.localMin, &p);
                D3DXVec3Maximize(&v.localMax, &v.localMax, &p);
                // Measured from the local origin rather than the box centre, because the bounding
                // sphere is centred on the placement position.
                maxSq = std::max(maxSq, D3DXVec3LengthSq(&p));
                D3DXVECTOR3 w;
                TransformPoint(&w, p, world);
                worldVertices[i].push_back(w);
            }
            // Faces are numbered through all subsets: two subsets of 12 triangles start at 0 and
            // 12. Intersect relies on this to turn a face back into its subset.
            v.firstFace = face;
            v.faceCount = uint32_t(sub.indices.size() / 3);
            face += v.faceCount;
            v.textureSlot = sub.texture;
            v.localVertices = sub.vertices.data();
            // Taken only after the last push_back, which could have reallocated the vertices.
            v.worldVertices = worldVertices[i].data();
            v.vertexCount = int32_t(sub.vertices.size());
            v.indices = sub.indices.data();
            v.triangleCount = int32_t(sub.indices.size() / 3);
        }
        // The order matters: corners 1, 3 and 4 are the neighbours of corner 0 along x, y and z,
        // and LiteralQueries::Box takes its axes from them.
        const D3DXVECTOR3 local[8] = {{mn.x, mn.y, mn.z}, {mx.x, mn.y, mn.z}, {mx.x, mx.y, mn.z}, {mn.x, mx.y, mn.z},
                                      {mn.x, mn.y, mx.z}, {mx.x, mn.y, mx.z}, {mx.x, mx.y, mx.z}, {mn.x, mx.y, mx.z}};
        for (int i = 0; i < 8; ++i) TransformPoint(&corners[i], local[i], world);
        // The world box encloses the turned local box, so it can be looser than the vertices: a
        // sphere of radius 1 turned 45 degrees about y gets a half-width of about 1.41.
        boxMin = boxMax = corners[0];
        for (int i = 1; i < 8; ++i) {
            D3DXVec3Minimize(&boxMin, &boxMin, &corners[i]);
            D3DXVec3Maximize(&boxMax, &boxMax, &corners[i]);
        }
        // The largest absolute factor keeps the sphere enclosing under uneven or mirrored scale:
        // (1, -3, 2) with maxSq 4 gives 9 * 4 = 36.
        const float m = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
        radiusSq = m * m * maxSq;
        centre = pos;
        view.owner = owner;
        view.world = &world;
        view.invWorld = &inv;
        view.corners = corners;
        view.centre = &centre;
        view.radiusSq = &radiusSq;
        view.boxMin = &boxMin;
        view.boxMax = &boxMax;
        view.cacheSlot = this;
        view.hasSubsetTable = table;
        view.subsetCount = int32_t(views.size());
        view.subsets = views.data();
    }
};

// A box of half-sizes h, twelve triangles, centred at the origin.
inline TestMesh::Subset BoxSubset(const D3DXVECTOR3& h, int32_t texture) {
    TestMesh::Subset s;
    D3DXVECTOR3 c[8];
    BoxCorners(-h, h, c);
    s.vertices.assign(c, c + 8);
    // With corners numbered as in Place, each triangle's cross product points outward; 0, 3, 2
    // gives -z.
    const uint16_t faces[36] = {0, 3, 2, 0, 2, 1, 4, 6, 7, 4, 5, 6, 4, 3, 0, 4, 7, 3,
                                1, 2, 5, 2, 6, 5, 3, 6, 2, 3, 7, 6, 0, 1, 4, 1, 5, 4};
    s.indices.assign(faces, faces + 36);
    s.texture = texture;
    return s;
}

// A rough sphere of radius r (rings x segments).
inline TestMesh::Subset SphereSubset(float r, int rings, int segs, int32_t texture) {
    TestMesh::Subset s;
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j < segs; ++j) {
            // Each pole is a whole row of coinciding vertices, so half the triangles in the first
            // and last rings have next to no area.
            const float th = 3.14159265f * float(i) / float(rings), ph = 6.2831853f * float(j) / float(segs);
            s.vertices.emplace_back(r * std::sin(th) * std::cos(ph), r * std::cos(th), r * std::sin(th) * std::sin(ph));
        }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segs; ++j) {
            // The modulo closes the ring: with 8 segments, i = 0 and j = 7 give a = 7, b = 0, c =
            // 15, d = 8. Indices are 16-bit, so (rings + 1) * segs must not exceed 65536.
            const uint16_t a = uint16_t(i * segs + j), b = uint16_t(i * segs + (j + 1) % segs);
            const uint16_t c = uint16_t(a + segs), d = uint16_t(b + segs);
            s.indices.insert(s.indices.end(), {a, c, b, b, c, d});
        }
    s.texture = texture;
    return s;
}

// ---- the literal walks ------------------------------------------------------------------------

struct LiteralQueries {
    static bool Overlap(const D3DXVECTOR3& a0, const D3DXVECTOR3& a1, const D3DXVECTOR3& b0, const D3DXVECTOR3& b1) {
        return BoxesOverlap(a0, a1, b0, b1);
    }
    static void SegBox(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3* mn, D3DXVECTOR3* mx) {
        *mn = D3DXVECTOR3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
        *mx = D3DXVECTOR3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    }

    // Tests the segment against a possibly turned box given by its corners. The fraction orders
    // the candidates in Intersect, so it may be 0, earlier than the real entry, but should not lie
    // beyond it.
    static bool Box(const D3DXVECTOR3& s, const D3DXVECTOR3& e, const D3DXVECTOR3 c[8], float* fraction) {
        const D3DXVECTOR3 axes[3] = {c[0] - c[4], c[0] - c[1], c[0] - c[3]};
        const int opp[3] = {4, 1, 3};
        bool so = false, eo = false;
        for (int k = 0; k < 3; ++k) {
            const D3DXVECTOR3 s0 = s - c[0], e0 = e - c[0], s1 = s - c[opp[k]], e1 = e - c[opp[k]];
            const float a = D3DXVec3Dot(&s0, &axes[k]), b = D3DXVec3Dot(&e0, &axes[k]);
            const float cc = -D3DXVec3Dot(&axes[k], &s1), d = -D3DXVec3Dot(&axes[k], &e1);
            // Both ends beyond the same face means a miss. Only signs count, so the axes need no
            // normalising.
            if ((a > 0 && b > 0) || (cc > 0 && d > 0)) return false;
            so = so || a > 0 || cc > 0;
            eo = eo || b > 0 || d > 0;
        }
        // A segment wholly inside crosses no face and would otherwise be taken for a miss below.
        if (!so && !eo) return *fraction = 0, true;
        const int f[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {0, 7, 4}, {0, 3, 7},
                              {1, 5, 6}, {1, 2, 6}, {0, 1, 5}, {0, 5, 4}, {3, 2, 6}, {3, 6, 7}};
        std::vector<float> found;
        bool early = true;
        for (auto& t : f) {
            D3DXVECTOR3 p;
            float x;
            if (!IntersectSegmentTriangleT(s, e, c[t[0]], c[t[1]], c[t[2]], &p, &x)) continue;
            found.push_back(x);
            if (found.size() == 2 && early) {
                // Fractions such as 0.3 and 0.7 are entry and exit, so the smaller is final; 0.3
                // and 0.3001 may be one point on a shared edge, so the search goes on.
                if (std::fabs(found[1] - found[0]) > 0.001f) return *fraction = std::min(found[0], found[1]), true;
                early = false;
            }
        }
        if (found.empty()) return false;
        // The smallest fraction is used only when the start is outside and either the end is too
        // or more than two triangles were met. Otherwise the result is 0, which keeps Intersect
        // from passing over the mesh.
        float m = found[0];
        for (float x : found) if (x < m) m = x;
        *fraction = (so && (!eo || found.size() > 2)) ? m : 0;
        return true;
    }

    // Finds the mesh's nearest triangle in local space and writes it to the hit unless a nearer
    // one is held. Fractions along a segment survive the transform, so 0.25 of a world length of
    // 700 is a distance of 175.
    static void Mesh(const D3DXVECTOR3& S, const D3DXVECTOR3& E, float length, MeshPayload* mesh, HitInfo* hit) {
        const MeshCollisionView& v = *mesh->CollisionView();
        D3DXVECTOR3 a, b, mn, mx;
        TransformPoint(&a, S, *v.invWorld);
        TransformPoint(&b, E, *v.invWorld);
        if (!v.hasSubsetTable) return;
        SegBox(a, b, &mn, &mx);
        bool have = false;
        float best = 0;
        uint32_t face = 0;
        D3DXVECTOR3 bp, bn;
        for (int s = 0; s < v.subsetCount; ++s) {
            const MeshSubsetView& sub = v.subsets[s];
            if (!Overlap(mn, mx, sub.localMin, sub.localMax) || !SegmentIntersectsBox(a, b, sub.localMin, sub.localMax))
                continue;
            for (int t = 0; t < sub.triangleCount; ++t) {
                const uint16_t* i = sub.indices + 3 * t;
                // A triangle with an index out of range is skipped but still counted by t, so
                // later face numbers stay right.
                if (i[0] >= sub.vertexCount || i[1] >= sub.vertexCount || i[2] >= sub.vertexCount) continue;
                const D3DXVECTOR3 &t0 = sub.localVertices[i[0]], &t1 = sub.localVertices[i[1]], &t2 = sub.localVertices[i[2]];
                const TreeBox tb = TriangleBox(t0, t1, t2);
                if (!Overlap(tb.mn, tb.mx, mn, mx)) continue;
                D3DXVECTOR3 p;
                float f;
                if (!IntersectSegmentTriangleT(a, b, t0, t1, t2, &p, &f)) continue;
                // On equal fractions the earlier triangle stays, which settles the reported face
                // on a shared edge.
                if (have && !(f < best)) continue;
                have = true;
                best = f;
                face = sub.firstFace + uint32_t(t);
                bp = p;
                const D3DXVECTOR3 e1 = t1 - t0, e2 = t2 - t0;
                D3DXVec3Cross(&bn, &e1, &e2);
            }
        }
        if (!have) return;
        const float d = best * length;
        // Here a tie goes the other way: at equal distance the mesh walked later replaces the held
        // hit.
        if (hit->hit && hit->distance < d) return;
        hit->hit = 1;
        TransformPoint(&hit->point, bp, *v.world);
        hit->distance = d;
        D3DXVECTOR3 tip;
        // Subtracting two transformed points cancels the translation; the length is left for
        // Intersect to deal with.
        TransformPoint(&tip, bp + bn, *v.world);
        hit->normal = tip - hit->point;
        hit->object = v.owner;
        hit->mesh = mesh;
        hit->face = face;
    }

    // The mesh part of a query over a table, entry by entry.
    static bool Intersect(const CatchTable& table, const SegmentQuery& q, HitInfo* hit) {
        // Only this flag is reset, so after a miss the other fields keep what the caller had in
        // them.
        hit->hit = 0;
        const D3DXVECTOR3 S = *q.start, E = *q.end, dir = E - S;
        const float length = D3DXVec3Length(&dir);
        D3DXVECTOR3 mn, mx;
        SegBox(S, E, &mn, &mx);
        struct C { float f; MeshPayload* m; bool done; };
        std::vector<C> cands;
        for (int i = 0; i < table.Count(); ++i) {
            const strCatchObject& e = table.Entry(i);
            if (!e.used) continue;
            // Written as a negated comparison so that a NaN distance drops the entry.
            if (!(SegmentPointDistanceSq(S, E, e.centre) <= e.radiusSq)) continue;
            if (!Overlap(mn, mx, e.boxMin, e.boxMax) || !SegmentIntersectsBox(S, E, e.boxMin, e.boxMax)) continue;
            if (e.object->m_bHiddenByBlockers) continue;
            // The filter is asked only about entries that passed the sphere, box and hidden tests,
            // which matters if it counts its calls.
            if (q.filter != FilterAcceptAll && !q.filter(e.object, q.filterArg)) continue;
            // The cast is unchecked: entries that get this far must hold a MeshPayload.
            auto* m = static_cast<MeshPayload*>(e.object->m_pObject);
            float f;
            if (Box(S, E, m->CollisionView()->corners, &f)) cands.push_back({f, m, false});
        }
        bool held = false;
        float hf = 0;
        for (size_t r = 0; r < cands.size(); ++r) {
            int pick = -1;
            // The strict comparison gives equal fractions to the earlier table entry.
            for (size_t i = 0; i < cands.size(); ++i)
                if (!cands[i].done && (pick < 0 || cands[i].f < cands[size_t(pick)].f)) pick = int(i);
            // Boxes come in rising order, so with a hit at 0.3 a box entered at 0.25 is still
            // walked, while one at 0.4 ends the search.
            if (held && hf < cands[size_t(pick)].f) break;
            cands[size_t(pick)].done = true;
            Mesh(S, E, length, cands[size_t(pick)].m, hit);
            if (hit->hit) held = true, hf = hit->distance / length;
        }
        if (!hit->hit) return false;
        hit->onCharacter = 0;
        NormaliseOrUp(&hit->normal);
        // Stays 1 if no subset's range holds the face. With two subsets of 12, face 15 falls in 12
        // to 23, the second.
        hit->texture = 1;
        const MeshCollisionView* v = hit->mesh->CollisionView();
        for (int s = 0; s < v->subsetCount; ++s)
            if (v->subsets[s].firstFace <= hit->face && hit->face < v->subsets[s].firstFace + v->subsets[s].faceCount) {
                hit->texture = v->subsets[s].textureSlot;
                break;
            }
        return true;
    }

    // The mesh part of a gathering, entry by entry and triangle by triangle.
    static bool Collect(const CatchTable& table, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, int* count,
                        strCollisionTriangle* buf, int cap, int kind) {
        const D3DXVECTOR3 c = (mn + mx) * 0.5f, h = c - mn;
        const float r2 = D3DXVec3Dot(&h, &h);
        bool any = false;
        for (int i = 0; i < table.Count(); ++i) {
            const strCatchObject& e = table.Entry(i);
            if (!e.used) continue;
            const D3DXVECTOR3 d = e.centre - c;
            const float d2 = D3DXVec3Dot(&d, &d);
            // Compares the centre distance with twice the larger radius, which is at least the sum
            // of both, so no touching pair is lost. Radii 3 and 5 pass up to 10, though the
            // spheres part at 8.
            if (!(r2 <= e.radiusSq ? d2 <= 4 * e.radiusSq : d2 <= 4 * r2)) continue;
            if (!Overlap(mn, mx, e.boxMin, e.boxMax) || e.object->m_bHiddenByBlockers) continue;
            // Chooses between the mesh's own triangles and the twelve of its box; a kind other
            // than 0, 1 or 2 gets the box.
            bool real = false;
            if (kind == 0) real = e.state & 8;
            else if (kind == 1) real = !(e.state & 0x200);
            else if (kind == 2) {
                if (e.flags & 0x100000) continue;
                real = !(e.state & 0x1000);
            }
            const MeshCollisionView& v = *static_cast<MeshPayload*>(e.object->m_pObject)->CollisionView();
            // The count is not reset here, so results follow what the caller already had, and only
            // the newly added triangles are given this owner.
            const int before = *count;
            if (real) ECatchTriangles::GatherMeshTriangles(mn, mx, v, count, buf, cap, &any);
            else ECatchTriangles::GatherBoxTriangles(mn, mx, v.corners, count, buf, cap, &any);
            for (int k = before; k < *count; ++k) buf[k].owner = e.object;
        }
        return any;
    }
};
