#include "core/queries/EIntersectSegment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/GameServices.h"
#include "core/engine/ObjectPayloads.h"
#include "core/math/Geometry.h"
#include "core/queries/MeshTrees.h"

EIntersectSegment IntersectSegment;
ClassFilterSettings g_ClassFilter;

namespace {
CharactersEmpty g_NoCharacters;

constexpr uint32_t kFlagNoTables = 0x10000;
constexpr uint32_t kStateNotIntersect = 0x80;
constexpr uint32_t kFlagNotCanSeeThru = 0x1000;

bool IsPlayer(const EWorldObject* obj) {
    GameServices& g = Engine.Game();
    return obj == g.PlayerBodyObject() || obj == g.PlayerHitBoxObject();
}

// Sorts a range that is nearly always a handful long (a segment's
// survivors and candidates) by insertion in place, a long one by std::sort;
// the orders sorted here are total, so both give the same result.
template <class T, class Less>
void SortFew(T* first, T* last, Less less) {
    if (last - first > 16) {
        std::sort(first, last, less);
        return;
    }
    for (T* i = first + 1; i < last; ++i) {
        T v = *i;
        T* j = i;
        for (; j > first && less(v, j[-1]); --j) *j = j[-1];
        *j = v;
    }
}

// The box the trees walk with (TreeProbe::Set), to the bit.
void SegmentBox(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3* mn, D3DXVECTOR3* mx) {
    *mn = D3DXVECTOR3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    *mx = D3DXVECTOR3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}
}  // namespace

// ---- records ------------------------------------------------------------------------------------


void HitInfo::ResetResult() {
    hit = 0;
    object = nullptr;
    point = D3DXVECTOR3(0, 0, 0);
    distance = 0;
    boneName[0] = 0;
    character.bodyPart[0] = 0;
    normal = D3DXVECTOR3(0, 0, 0);
}

int32_t BodyZone(const char* part) {
    if (!part) return 0;
    static const struct {
        const char* name;
        int32_t zone;
    } kZones[] = {{"glowa", 1},          {"lewa_reka", 2},       {"prawa_reka", 3}, {"gorny_tulow", 0},
                  {"srodkowy_tulow", 0}, {"dolny_tulow", 0},     {"lewa_noga", 4},  {"prawa_noga", 5}};
    for (const auto& z : kZones)
        if (strcasecmp(part, z.name) == 0) return z.zone;
    return 0;
}

// ---- filters ------------------------------------------------------------------------------------

bool FilterAcceptAll(EWorldObject* obj, void*) { return obj != nullptr; }

bool FilterNotPlayer(EWorldObject* obj, void*) { return obj && !IsPlayer(obj); }

bool FilterNotPlayerSolid(EWorldObject* obj, void* arg) {
    return FilterNotPlayer(obj, arg) && !(obj->m_dwFlags & 0x40);
}

bool FilterNotPlayerNoSkin(EWorldObject* obj, void* arg) {
    return FilterNotPlayer(obj, arg) && obj->m_iType != OBJ_SKINNED;
}

bool FilterNotObject(EWorldObject* obj, void* arg) { return obj && obj != arg; }

bool FilterVisibleBodies(EWorldObject* obj, void* arg) {
    if (!obj || IsPlayer(obj) || obj == arg) return false;
    return (obj->m_iType == OBJ_MESH || obj->m_iType == OBJ_SKINNED) && (obj->m_dwState & STATE_COLLIDES);
}

bool FilterShootable(EWorldObject* obj, void* arg) {
    if (!obj || IsPlayer(obj) || obj == arg) return false;
    const uint32_t c = obj->m_dwCollisionClass;
    return obj->m_iType == OBJ_MESH && (obj->m_dwState & STATE_COLLIDES) && c != 2 && c != 32 && !(c & 8);
}

bool FilterByClass(EWorldObject* obj, void*) {
    if (!obj || obj == g_ClassFilter.ignore[0] || obj == g_ClassFilter.ignore[1]) return false;
    const uint32_t c = obj->m_dwCollisionClass;
    if (g_ClassFilter.skipClass4 && c == 4) return false;
    if (g_ClassFilter.skipClass2And32 && (c == 2 || c == 32)) return false;
    if (g_ClassFilter.skipClass16 && c == 16) return false;
    return true;
}

// ---- helpers ------------------------------------------------------------------------------------

const MeshCollisionView* MeshViewOf(const EWorldObject* obj) {
    if (!obj || obj->m_iType != OBJ_MESH || !obj->m_pObject) return nullptr;
    return static_cast<const MeshPayload*>(obj->m_pObject)->CollisionView();
}

float SegmentPointDistanceSq(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& p) {
    const D3DXVECTOR3 d = b - a;
    const float l = Dot3(d, d);
    D3DXVECTOR3 q = a;
    if (l != 0.0f) {
        const float t = Dot3(p - a, d) / l;
        if (t >= 1.0f) q = b;
        else if (t > 0.0f) q = a + d * t;
    }
    const D3DXVECTOR3 off = p - q;
    return Dot3(off, off);
}

// ---- tables -------------------------------------------------------------------------------------

void EIntersectSegment::SetCharacters(CharacterQueries* c) { m_pCharacters = c; }

void EIntersectSegment::Clear() {
    m_Intersect.Clear();
    m_CanSeeThru.Clear();
    m_iCandidates = 0;
}

void EIntersectSegment::Register(CatchTable& table, int32_t& index, EWorldObject* obj, const MeshCollisionView& v) {
    const int i = table.Take();
    if (i < 0) return;
    table.Fill(i, obj, *v.centre, *v.radiusSq, *v.boxMin, *v.boxMax, MeshTrees::For(v));
    index = i;
}

void EIntersectSegment::AddObject(EWorldObject* obj) {
    if (!obj) return;
    m_Intersect.Drop(obj);
    m_CanSeeThru.Drop(obj);
    const MeshCollisionView* v = MeshViewOf(obj);
    if (!v || (obj->m_dwFlags & kFlagNoTables)) return;
    const bool inIntersect = !(obj->m_dwState & kStateNotIntersect);
    const bool inCanSeeThru = !(obj->m_dwFlags & kFlagNotCanSeeThru);
    if (!inIntersect && !inCanSeeThru) return;
    if (m_Intersect.Count() >= MAX_INTERSECT_SEGMENT_OBJECTS) {
        Console::Print("ERROR: EIntersectSegment::AddObject() ---> m_Max_Intersect>=MAX_INTERSECT_SEGMENT_OBJECTS");
        return;
    }
    if (m_CanSeeThru.Count() >= MAX_INTERSECT_SEGMENT_OBJECTS) {
        Console::Print("ERROR: EIntersectSegment::AddObject() ---> m_Max_CanSeeThru>=MAX_INTERSECT_SEGMENT_OBJECTS");
        return;
    }
    if (inIntersect) Register(m_Intersect, obj->m_iIntersectIndex, obj, *v);
    if (inCanSeeThru) Register(m_CanSeeThru, obj->m_iCanSeeThruIndex, obj, *v);
}

bool EIntersectSegment::Refresh(CatchTable& table, int32_t& index, EWorldObject* obj) {
    if (!table.Holds(index, obj)) {
        AddObject(obj);
        if (!table.Holds(index, obj)) {
            Console::Print("ERROR: EIntersectSegment::UpdateObject() BLAD W TABLICY OBIEKTOW!");
            return false;
        }
    }
    const MeshCollisionView* v = MeshViewOf(obj);
    table.Fill(index, obj, *v->centre, *v->radiusSq, *v->boxMin, *v->boxMax, table.Trees(index));
    return true;
}

void EIntersectSegment::UpdateObject(EWorldObject* obj) {
    if (!obj || !obj->m_pObject || obj->m_iType != OBJ_MESH) return;
    const bool notIntersect = obj->m_dwState & kStateNotIntersect;
    const bool notCanSeeThru = obj->m_dwFlags & kFlagNotCanSeeThru;
    if ((obj->m_dwFlags & kFlagNoTables) || (notIntersect && notCanSeeThru)) {
        RemoveObject(obj);
        return;
    }
    if (notIntersect) m_Intersect.RemoveAt(obj->m_iIntersectIndex, obj);
    if (notCanSeeThru) m_CanSeeThru.RemoveAt(obj->m_iCanSeeThruIndex, obj);
    if (!notIntersect && !Refresh(m_Intersect, obj->m_iIntersectIndex, obj)) return;
    if (!notCanSeeThru) Refresh(m_CanSeeThru, obj->m_iCanSeeThruIndex, obj);
}

void EIntersectSegment::RemoveObject(EWorldObject* obj) {
    if (!obj) return;
    m_Intersect.RemoveAt(obj->m_iIntersectIndex, obj);
    m_CanSeeThru.RemoveAt(obj->m_iCanSeeThruIndex, obj);
}

void EIntersectSegment::RebuildAll() {
    m_Intersect.Clear();
    m_CanSeeThru.Clear();
    for (int i = 0; i < EEngine::kMaxObjects; ++i) {
        EWorldObject* o = Engine.Slot(i);
        if (o && o->m_bActive) AddObject(o);
    }
}

// ---- the query ----------------------------------------------------------------------------------

namespace {
// What the checks along the box's three edges from corner 0 find: each end
// against the two faces across each edge.
struct BoxSides {
    bool miss = false;              // both ends beyond one side
    bool startOut = false, endOut = false;
    int entry = 0;                  // the edge whose faces the segment most likely enters by
};

BoxSides SidesOf(const D3DXVECTOR3& start, const D3DXVECTOR3& end, const D3DXVECTOR3 c[8]) {
    BoxSides r;
    const D3DXVECTOR3 axes[3] = {c[0] - c[4], c[0] - c[1], c[0] - c[3]};
    const int opposite[3] = {4, 1, 3};
    const D3DXVECTOR3 s0 = start - c[0], e0 = end - c[0];
    float latest = -1.0f;
    for (int k = 0; k < 3; ++k) {
        const D3DXVECTOR3& a = axes[k];
        const D3DXVECTOR3& ck = c[opposite[k]];
        const D3DXVECTOR3 s1 = start - ck, e1 = end - ck;
        const float sNear = Dot3(s0, a), eNear = Dot3(e0, a);
        const float sFar = -Dot3(a, s1), eFar = -Dot3(a, e1);
        if ((sNear > 0 && eNear > 0) || (sFar > 0 && eFar > 0)) {
            r.miss = true;
            return r;
        }
        r.startOut = r.startOut || sNear > 0 || sFar > 0;
        r.endOut = r.endOut || eNear > 0 || eFar > 0;
        // Where the segment comes in across this edge's two sides (0 when
        // it starts between them): the latest of the three is the way in.
        const float in = sNear > 0 ? sNear / (sNear - eNear) : sFar > 0 ? sFar / (sFar - eFar) : 0.0f;
        if (in > latest) latest = in, r.entry = k;
    }
    return r;
}

constexpr int kBoxFaces[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {0, 7, 4}, {0, 3, 7},
                                  {1, 5, 6}, {1, 2, 6}, {0, 1, 5}, {0, 5, 4}, {3, 2, 6}, {3, 6, 7}};

// The four face triangles of group g (the two faces across edge g): a bit
// per face hit, with its fraction. (Inline, so that each group's corners are
// gathered by constant offsets.)
[[gnu::always_inline]] inline int FaceGroupHits(const D3DXVECTOR3& start, const D3DXVECTOR3& end,
                                                const D3DXVECTOR3& dir, const D3DXVECTOR3 c[8], int g,
                                                float fractions[4]) {
#if defined(__SSE2__)
    __m128 t[3][3];
    for (int k = 0; k < 3; ++k) {
        const D3DXVECTOR3 &p0 = c[kBoxFaces[4 * g][k]], &p1 = c[kBoxFaces[4 * g + 1][k]],
                          &p2 = c[kBoxFaces[4 * g + 2][k]], &p3 = c[kBoxFaces[4 * g + 3][k]];
        t[k][0] = _mm_setr_ps(p0.x, p1.x, p2.x, p3.x);
        t[k][1] = _mm_setr_ps(p0.y, p1.y, p2.y, p3.y);
        t[k][2] = _mm_setr_ps(p0.z, p1.z, p2.z, p3.z);
    }
    return SegmentHitsCorners4(start, end, dir, t[0], t[1], t[2], fractions);
#else
    int hits = 0;
    for (int i = 0; i < 4; ++i) {
        const int* f = kBoxFaces[4 * g + i];
        D3DXVECTOR3 p;
        if (SegmentHitsCorners(start, end, dir, c[f[0]], c[f[1]], c[f[2]], &p, &fractions[i])) hits |= 1 << i;
    }
    return hits;
#endif
}
}  // namespace

bool OrientedBoxEntry(const D3DXVECTOR3& start, const D3DXVECTOR3& end, const D3DXVECTOR3 c[8],
                      float* fraction) {
    const BoxSides sides = SidesOf(start, end, c);
    if (sides.miss) return false;
    if (!sides.startOut && !sides.endOut) {
        *fraction = 0;
        return true;
    }
    // Every face's test, then the hits taken in face order as the one-by-one
    // walk meets them.
    const D3DXVECTOR3 dir = end - start;
    float fractions[12];
    int hits = 0;
    for (int g = 0; g < 3; ++g) hits |= FaceGroupHits(start, end, dir, c, g, fractions + 4 * g) << (4 * g);
    float found[12];
    int n = 0;
    bool early = true;
    for (int i = 0; i < 12; ++i) {
        if (!(hits & (1 << i))) continue;
        const float t = fractions[i];
        found[n++] = t;
        if (n == 2 && early) {
            if (std::fabs(found[1] - found[0]) > 0.001f) {
                *fraction = found[0] < found[1] ? found[0] : found[1];
                return true;
            }
            early = false;
        }
    }
    if (n == 0) return false;
    if (sides.startOut && (!sides.endOut || n > 2)) {
        float m = found[0];
        for (int i = 1; i < n; ++i)
            if (found[i] < m) m = found[i];
        *fraction = m;
    } else {
        *fraction = 0;
    }
    return true;
}

bool OrientedBoxReached(const D3DXVECTOR3& start, const D3DXVECTOR3& end, const D3DXVECTOR3 c[8]) {
    const BoxSides sides = SidesOf(start, end, c);
    if (sides.miss) return false;
    if (!sides.startOut && !sides.endOut) return true;
    // Any face hit will do, so the faces of the likely way in come first.
    const D3DXVECTOR3 dir = end - start;
    float fractions[4];
    auto group = [&](int g) {
        // A case per group, so that each call gathers its corners by
        // constant offsets.
        switch (g) {
            case 0: return FaceGroupHits(start, end, dir, c, 0, fractions);
            case 1: return FaceGroupHits(start, end, dir, c, 1, fractions);
            default: return FaceGroupHits(start, end, dir, c, 2, fractions);
        }
    };
    for (int k = 0; k < 3; ++k)
        if (group((sides.entry + k) % 3)) return true;
    return false;
}

bool EIntersectSegment::IntersectBox(const D3DXVECTOR3 c[8], float* fraction) const {
    return OrientedBoxEntry(m_vStart, m_vEnd, c, fraction);
}

namespace {
// The in-order rule "the first hit, then any strictly smaller fraction" over
// triangles met in any order: the earliest hit and the earliest of the
// smallest fractions decide it.
struct SubsetBest {
    bool any = false;
    int firstTri = 0;
    float firstF = 0;
    D3DXVECTOR3 firstP, firstN;
    bool anyMin = false;
    int minTri = 0;
    float minF = 0;
    D3DXVECTOR3 minP, minN;
    bool anyNaN = false;

    void Offer(int tri, float f, const D3DXVECTOR3& p, const D3DXVECTOR3& n) {
        if (!any || tri < firstTri) {
            any = true;
            firstTri = tri;
            firstF = f;
            firstP = p;
            firstN = n;
        }
        if (std::isnan(f)) {
            anyNaN = true;
            return;
        }
        if (!anyMin || f < minF || (f == minF && tri < minTri)) {
            anyMin = true;
            minTri = tri;
            minF = f;
            minP = p;
            minN = n;
        }
    }
};
}  // namespace

bool EIntersectSegment::IntersectMeshLocal(const MeshCollisionView& v, const MeshTrees* trees,
                                           const D3DXVECTOR3& a, const D3DXVECTOR3& b, uint32_t* face,
                                           D3DXVECTOR3* point, float* fraction, D3DXVECTOR3* normal) const {
    if (!v.hasSubsetTable || !v.subsets) {
        Console::Print(" *** Fizyka *** EMeshMgr::strmesh nie posiada tablicy subsetow!");
        return false;
    }
    TreeProbe probe;
    probe.Set(a, b);
    const D3DXVECTOR3 mn = probe.mn, mx = probe.mx;
    // The nearest fraction held: no farther triangle can change the result.
    float nearest = INFINITY;
    probe.limit = &nearest;
    bool have = false;
    float best = 0;
    const bool useTrees = trees && trees->Fits(v);
    const D3DXVECTOR3 d = b - a;
    for (int s = 0; s < v.subsetCount; ++s) {
        const MeshSubsetView& sub = v.subsets[s];
        if (!sub.indices || !sub.localVertices) continue;
        SubsetBest sb;
        if (useTrees) {
            // Prepared triangles, leaf by leaf: the same tests on the same
            // values as the walk below. The subset's own box tests come
            // after: a subset none of whose triangles is hit adds nothing
            // whatever they say, and most are not hit. Its hits lower the
            // limit for the next subsets only once those tests let them count.
            const float before = nearest;
            const MeshTrees::Subset& prepared = trees->SubsetAt(s);
            const TreeTriangle* tris = prepared.triangles;
            auto offer = [&](const TreeTriangle& t) {
                D3DXVECTOR3 p, e1, e2;
                float f;
                if (!SegmentHitsTriangle(a, b, d, mn, mx, t, &p, &f, &e1, &e2)) return;
                // (Cross3 is D3DXVec3Cross's arithmetic, inline.)
                sb.Offer(t.triangle, f, p, Cross3(e1, e2));
                if (f < nearest) nearest = f;
            };
            auto walk = [&]() {
                prepared.tree.QueryLeaves(probe, [&](int first, int count) {
                    const TreeTriangle* t = tris + first;
#if defined(__SSE2__)
                    if (count <= 4) {
                        // The leaf's triangles tested four at once, to the bit
                        // as one at a time; those that hit are offered (and so
                        // tested again, one by one, for their point).
                        for (int hits = SegmentHitsTriangles4(a, b, d, mn, mx, t, count), lane = 0; hits;
                             hits >>= 1, ++lane)
                            if (hits & 1) offer(t[lane]);
                        return;
                    }
#endif
                    for (int i = 0; i < count; ++i) offer(t[i]);
                });
                for (int k = 0; k < prepared.sliverCount; ++k) offer(prepared.slivers[k]);
            };
            walk();
            if (sb.anyNaN && !have) {
                // A NaN fraction is kept only when it is the subset's first
                // hit in triangle order, and the limit may have skipped an
                // earlier hit: walk the subset again without it.
                sb = SubsetBest{};
                probe.limit = nullptr;
                walk();
                probe.limit = &nearest;
            }
            if (!sb.any) continue;
            if (!BoxesOverlap(mn, mx, sub.localMin, sub.localMax) ||
                !SegmentIntersectsBoxAtOnce(a, b, sub.localMin, sub.localMax)) {
                nearest = before;
                continue;
            }
        } else {
            if (!BoxesOverlap(mn, mx, sub.localMin, sub.localMax) ||
                !SegmentIntersectsBoxAtOnce(a, b, sub.localMin, sub.localMax))
                continue;
            for (int t = 0; t < sub.triangleCount; ++t) {
                if (!TriangleIndicesValid(sub.indices, t, sub.vertexCount)) continue;
                const uint16_t* i = sub.indices + 3 * t;
                const D3DXVECTOR3& t0 = sub.localVertices[i[0]];
                const D3DXVECTOR3& t1 = sub.localVertices[i[1]];
                const D3DXVECTOR3& t2 = sub.localVertices[i[2]];
                const TreeBox tb = TriangleBox(t0, t1, t2);
                if (!BoxesOverlap(tb.mn, tb.mx, mn, mx)) continue;
                D3DXVECTOR3 p;
                float f;
                if (!IntersectSegmentTriangleT(a, b, t0, t1, t2, &p, &f)) continue;
                const D3DXVECTOR3 e1 = t1 - t0, e2 = t2 - t0;
                D3DXVECTOR3 n;
                D3DXVec3Cross(&n, &e1, &e2);
                sb.Offer(t, f, p, n);
            }
            if (!sb.any) continue;
        }
        int tri;
        if (!have) {
            have = true;
            const bool keepFirst = std::isnan(sb.firstF);
            tri = keepFirst ? sb.firstTri : sb.minTri;
            best = keepFirst ? sb.firstF : sb.minF;
            *point = keepFirst ? sb.firstP : sb.minP;
            *normal = keepFirst ? sb.firstN : sb.minN;
        } else if (sb.anyMin && sb.minF < best) {
            tri = sb.minTri;
            best = sb.minF;
            *point = sb.minP;
            *normal = sb.minN;
        } else {
            continue;
        }
        *face = sub.firstFace + uint32_t(tri);
    }
    if (have) *fraction = best;
    return have;
}

EIntersectSegment::MeshResult EIntersectSegment::TestMesh(const MeshCollisionView& v, const MeshTrees* trees) const {
    MeshResult r;
    if (!v.hasSubsetTable || !v.subsets) {
        r.noSubsets = 1;
        return r;
    }
    D3DXVECTOR3 a, b;
    TransformPoint(&a, m_vStart, *v.invWorld);
    TransformPoint(&b, m_vEnd, *v.invWorld);
    r.hit = IntersectMeshLocal(v, trees, a, b, &r.face, &r.point, &r.fraction, &r.normal);
    return r;
}

void EIntersectSegment::ApplyMesh(const MeshCollisionView& v, MeshPayload* mesh, const MeshResult& r,
                                  HitInfo* hit) const {
    if (r.noSubsets) {
        Console::Print(" *** Fizyka *** EMeshMgr::strmesh nie posiada tablicy subsetow!");
        return;
    }
    if (!r.hit) return;
    const float distance = r.fraction * m_fLength;
    if (hit->hit && hit->distance < distance) return;
    hit->hit = 1;
    TransformPoint(&hit->point, r.point, *v.world);
    hit->distance = distance;
    D3DXVECTOR3 tip;
    TransformPoint(&tip, r.point + r.normal, *v.world);
    hit->normal = tip - hit->point;
    hit->object = v.owner;
    hit->mesh = mesh;
    hit->face = r.face;
}

void EIntersectSegment::IntersectMesh(MeshPayload* mesh, const MeshTrees* trees, HitInfo* hit) {
    const MeshCollisionView* v = mesh->CollisionView();
    if (!v) return;
    ApplyMesh(*v, mesh, TestMesh(*v, trees), hit);
}

int EIntersectSegment::Survivors(CatchTable& table, const SegmentQuery* q) {
    const bool acceptAll = q->filter == nullptr || q->filter == FilterAcceptAll;
    // The entries pass the tests in sweeps, each in table order: the bounds
    // (table memory only), then the object's hidden byte and the filter.
    // Each sweep asks the memory the next one reads for ahead of time, so
    // that the objects and meshes of all the survivors arrive together
    // rather than one after another.
    int n = 0;
    table.ForSegment(m_vStart, m_vEnd, [&](int i) {
        const strCatchObject& e = table.Entry(i);
        if (!e.used) return;
        if (!BoxesOverlap(m_vMin, m_vMax, e.boxMin, e.boxMax)) return;
        if (!(SegmentPointDistanceSq(m_vStart, m_vEnd, e.centre) <= e.radiusSq)) return;
        if (!SegmentIntersectsBoxAtOnce(m_vStart, m_vEnd, e.boxMin, e.boxMax)) return;
        if (!e.object) return;
        __builtin_prefetch(&e.object->m_bHiddenByBlockers);
        __builtin_prefetch(&e.object->m_iType);
        __builtin_prefetch(&e.object->m_pObject);
        if (const MeshTrees* t = table.Trees(i)) t->Prefetch();
        m_Survivors[n++] = i;
    });
    // Back into table order, the order in which the filter sees them.
    SortFew(m_Survivors, m_Survivors + n, [](int l, int r) { return l < r; });
    int kept = 0;
    for (int j = 0; j < n; ++j) {
        EWorldObject* obj = table.Entry(m_Survivors[j]).object;
        if (obj->m_bHiddenByBlockers) continue;
        if (!acceptAll && !q->filter(obj, q->filterArg)) continue;
        if (obj->m_pObject) __builtin_prefetch(obj->m_pObject);
        m_Survivors[kept++] = m_Survivors[j];
    }
    return kept;
}

// The walk's order: the nearest entry fraction first, ties in table order.
bool EIntersectSegment::NearerFirst(const Candidate& l, const Candidate& r) {
    return l.fraction < r.fraction || (l.fraction == r.fraction && l.entry < r.entry);
}

void EIntersectSegment::WalkEveryCandidate(CatchTable& table, int kept, HitInfo* hit) {
    m_iCandidates = 0;
    for (int j = 0; j < kept; ++j) {
        const int i = m_Survivors[j];
        EWorldObject* obj = table.Entry(i).object;
        const MeshCollisionView* v = MeshViewOf(obj);
        if (!v || !v->corners) continue;
        float f;
        if (!IntersectBox(v->corners, &f) || m_iCandidates >= MAX_INTERSECT_SEGMENT_OBJECTS) continue;
        Candidate& c = m_Candidates[m_iCandidates++];
        c.fraction = f;
        c.mesh = static_cast<MeshPayload*>(obj->m_pObject);
        c.entry = i;
        c.done = 0;
    }

    // Nearest entry first, ties in table order. Sorting once gives the order
    // of picking the smallest not-done fraction round by round, unless a
    // fraction is NaN (never smaller than anything): then the rounds pick.
    bool anyNaN = false;
    for (int i = 0; i < m_iCandidates; ++i) anyNaN = anyNaN || std::isnan(m_Candidates[i].fraction);
    if (!anyNaN)
        SortFew(m_Candidates, m_Candidates + m_iCandidates, NearerFirst);
    bool held = false;
    float heldFraction = 0;
    for (int round = 0; round < m_iCandidates; ++round) {
        int pick = round;
        if (anyNaN) {
            pick = -1;
            for (int i = 0; i < m_iCandidates; ++i)
                if (!m_Candidates[i].done && (pick < 0 || m_Candidates[i].fraction < m_Candidates[pick].fraction))
                    pick = i;
        }
        if (pick < 0) break;
        if (held && heldFraction < m_Candidates[pick].fraction) break;
        m_Candidates[pick].done = 1;
        IntersectMesh(m_Candidates[pick].mesh, table.Trees(m_Candidates[pick].entry), hit);
        if (hit->hit) {
            held = true;
            heldFraction = hit->distance / m_fLength;
        }
    }
}

bool EIntersectSegment::WalkHitCandidates(CatchTable& table, int kept, HitInfo* hit) {
    // A mesh's own test does not depend on the hit held, and a candidate
    // whose mesh is not hit changes nothing when its turn comes: with the
    // fractions sorted, leaving it out neither moves the stop (the next
    // candidate's fraction is no smaller) nor the answer. So only the meshes
    // that are hit need their boxes tested, and are then taken in the walk's
    // order with the results already found. (A mesh without subsets is kept:
    // its test says so when its turn comes.) That breaks down only where the
    // rounds pick around a NaN fraction.
    m_iCandidates = 0;
    for (int j = 0; j < kept; ++j) {
        if (j + 1 < kept) {
            const EWorldObject* next = table.Entry(m_Survivors[j + 1]).object;
            if (const MeshCollisionView* nv = MeshViewOf(next)) {
                // (Its trees were asked for when it survived the bounds tests.)
                __builtin_prefetch(nv->invWorld);
                __builtin_prefetch(nv->subsets);
            }
        }
        const int i = m_Survivors[j];
        EWorldObject* obj = table.Entry(i).object;
        const MeshCollisionView* v = MeshViewOf(obj);
        if (!v || !v->corners) continue;
        const MeshResult r = TestMesh(*v, table.Trees(i));
        if (!r.hit && !r.noSubsets) continue;
        __builtin_prefetch(v->corners);
        Candidate& c = m_Candidates[m_iCandidates++];
        c.mesh = static_cast<MeshPayload*>(obj->m_pObject);
        c.corners = v->corners;
        c.entry = i;
        c.done = 0;
        c.result = r;
    }
    if (m_iCandidates == 1) {
        // One candidate alone: no order to find and no hit held before its
        // turn, so its box fraction decides nothing (a NaN one included: the
        // rounds would take it all the same). Only whether the segment
        // reaches its box does.
        const Candidate& c = m_Candidates[0];
        if (!OrientedBoxReached(m_vStart, m_vEnd, c.corners)) {
            m_iCandidates = 0;
            return true;
        }
        if (const MeshCollisionView* v = c.mesh->CollisionView()) ApplyMesh(*v, c.mesh, c.result, hit);
        return true;
    }
    int boxed = 0;
    for (int k = 0; k < m_iCandidates; ++k) {
        Candidate c = m_Candidates[k];
        if (!IntersectBox(c.corners, &c.fraction)) continue;
        if (std::isnan(c.fraction)) return false;
        m_Candidates[boxed++] = c;
    }
    m_iCandidates = boxed;
    SortFew(m_Candidates, m_Candidates + m_iCandidates, NearerFirst);
    bool held = false;
    float heldFraction = 0;
    for (int k = 0; k < m_iCandidates; ++k) {
        const Candidate& c = m_Candidates[k];
        if (held && heldFraction < c.fraction) break;
        const MeshCollisionView* v = c.mesh->CollisionView();
        if (!v) continue;
        ApplyMesh(*v, c.mesh, c.result, hit);
        if (hit->hit) {
            held = true;
            heldFraction = hit->distance / m_fLength;
        }
    }
    return true;
}

// The query compiled twice from the same source: for the baseline
// instruction set, and with every call it makes inlined and compiled for
// AVX2, taken when the trees' node tests take it too (BoxTree::WideTests:
// the processor has it). AVX2 brings no fused multiply-add, so every
// operation rounds as in the baseline and both give the same answers to the
// bit.
struct EIntersectSegment::Compiled {
#if defined(__x86_64__) || defined(__i386__)
    [[gnu::target("avx2"), gnu::flatten]] static bool Wide(EIntersectSegment& s, const SegmentQuery* q, HitInfo* hit) {
        return s.Query(q, hit);
    }
#else
    static bool Wide(EIntersectSegment& s, const SegmentQuery* q, HitInfo* hit) { return s.Query(q, hit); }
#endif
};

bool EIntersectSegment::Intersect(const SegmentQuery* q, HitInfo* hit) {
    return BoxTree::WideTests() ? Compiled::Wide(*this, q, hit) : Query(q, hit);
}

bool EIntersectSegment::Query(const SegmentQuery* q, HitInfo* hit) {
    if (!q || !hit || !q->start || !q->end) return false;
    hit->hit = 0;
    m_vStart = *q->start;
    m_vEnd = *q->end;
    m_vDir = m_vEnd - m_vStart;
    // D3DXVec3Length's arithmetic, inline.
    m_fLength = std::sqrt(m_vDir.x * m_vDir.x + m_vDir.y * m_vDir.y + m_vDir.z * m_vDir.z);
    SegmentBox(m_vStart, m_vEnd, &m_vMin, &m_vMax);
    m_iCandidates = 0;

    CatchTable& table = q->useCanSeeThru ? m_CanSeeThru : m_Intersect;
    const int kept = Survivors(table, q);
    if (!WalkHitCandidates(table, kept, hit)) WalkEveryCandidate(table, kept, hit);
    const bool meshHit = hit->hit != 0;
    if (meshHit) hit->onCharacter = 0;

    CharacterQueries* chars = m_pCharacters ? m_pCharacters : &g_NoCharacters;
    chars->IntersectSegment(m_vStart, m_vEnd, &hit->character, q->filter ? q->filter : FilterAcceptAll, q->filterArg,
                            q->wholeBody != 0, q->wholeBodyDistance);
    if (hit->character.hit && (!meshHit || hit->character.distance < hit->distance)) {
        hit->hit = 1;
        hit->onCharacter = 1;
        hit->object = hit->character.object;
        hit->point = D3DXVECTOR3(hit->character.point.x, hit->character.point.y, hit->character.point.z);
        hit->distance = hit->character.distance;
        std::snprintf(hit->boneName, sizeof hit->boneName, "%s", hit->character.boneName);
        hit->bodyZone = BodyZone(hit->character.bodyPart);
        return true;
    }
    hit->character.hit = 0;
    if (!meshHit) return false;
    if (!hit->mesh) {
        Console::Print("ERROR: EIntersectSegment, bylo trafienie i trafiony EMesh to NULL");
        return false;
    }
    NormaliseOrUp(&hit->normal);
    hit->texture = 1;
    const MeshCollisionView* v = hit->mesh->CollisionView();
    if (v && v->subsets)
        for (int s = 0; s < v->subsetCount; ++s) {
            const MeshSubsetView& sub = v->subsets[s];
            if (sub.firstFace <= hit->face && hit->face < sub.firstFace + sub.faceCount) {
                hit->texture = sub.textureSlot;
                break;
            }
        }
    return true;
}

void NormaliseOrUp(D3DXVECTOR3* n) {
    const float l = std::sqrt(n->x * n->x + n->y * n->y + n->z * n->z);
    if (l == 0.0f) *n = D3DXVECTOR3(0, 1, 0);
    else *n = D3DXVECTOR3(n->x / l, n->y / l, n->z / l);
}
