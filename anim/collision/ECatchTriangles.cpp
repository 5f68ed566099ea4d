/*
 * Keeps one table of colliding meshes and one of skinned characters, and answers box queries with
 * world-space triangles taken from them. Add, Update and Remove maintain an object's entry, which
 * the object finds again through its m_iCatchIndex. Collect filters by the bounds stored at the
 * last Add or Update, so a moved object must be updated before a query can find it at its new
 * place. It then writes real triangles or box faces to the caller's buffer and marks the new
 * records with their owner.
 */
#include "anim/collision/ECatchTriangles.h"

#include <cmath>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectPayloads.h"
#include "core/math/Geometry.h"
#include "core/queries/EIntersectSegment.h"
#include "core/queries/MeshTrees.h"

ECatchTriangles CatchTriangles;

namespace {
// Used while no character list is set. It reports no bounds, so no skinned object gets registered.
CharacterBoundsEmpty g_NoCharacters;

const char* const kMeshesFull = "ERROR: ECatchTriangles::AddObject() ---> m_MaxObjects>=MAX_CATCH_TRIANGLES_OBJECTS";
const char* const kSkinsFull =
    "ERROR: ECatchTriangles::AddSkinMesh() ---> m_MaxSkinMeshes>=MAX_CATCH_TRIANGLES_OBJECTS";

// Face triangles of a box in corner order; each normal points outwards.
constexpr int kBoxFaces[12][3] = {{0, 3, 2}, {0, 2, 1}, {4, 6, 7}, {4, 5, 6}, {4, 3, 0}, {4, 7, 3},
                                  {1, 2, 5}, {2, 6, 5}, {3, 6, 2}, {3, 7, 6}, {0, 1, 4}, {1, 5, 4}};

bool Inside(const D3DXVECTOR3& p, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
    return p.x >= mn.x && p.x <= mx.x && p.y >= mn.y && p.y <= mx.y && p.z >= mn.z && p.z <= mx.z;
}

// Fills the record except for owner, which Collect sets afterwards, and spare. The box is passed
// in because the callers have already computed it for their overlap test.
void WriteRecord(strCollisionTriangle* r, const D3DXVECTOR3& t0, const D3DXVECTOR3& t1, const D3DXVECTOR3& t2,
                 const TreeBox& box) {
    r->vertices[0] = t0;
    r->vertices[1] = t1;
    r->vertices[2] = t2;
    const D3DXVECTOR3 e1 = t1 - t0, e2 = t2 - t0;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &e1, &e2);
    const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A triangle without area gets a zero normal instead of a division by zero.
    r->normal = l > 0 ? D3DXVECTOR3(n.x / l, n.y / l, n.z / l) : D3DXVECTOR3(0, 0, 0);
    r->boxMin = box.mn;
    r->boxMax = box.mx;
}

// The sphere pre-test of a gathering box (centre c, squared half-diagonal r2).
bool NearBox(const strCatchObject& e, const D3DXVECTOR3& c, float r2) {
    const D3DXVECTOR3 d = e.centre - c;
    const float d2 = D3DXVec3Dot(&d, &d);
    // Two spheres can meet only while their centres are no further apart than the sum of the
    // radii, which is at most twice the larger one. Comparing squares with four times the larger
    // squared radius avoids a root and lets a few extra objects through: squared radii 9 and 4
    // allow a distance of 6, though the radii add up to 5.
    return r2 <= e.radiusSq ? d2 <= 4 * e.radiusSq : d2 <= 4 * r2;
}
}  // namespace

// ---- tables -------------------------------------------------------------------------------------

bool ECatchTriangles::Qualifies(const EWorldObject* obj, int type) const {
    // The collide bit is the one that the box and player queries clear for a moment to keep a body
    // out of its own gathering.
    return obj->m_pObject && obj->m_iType == type && (obj->m_dwState & STATE_COLLIDES) &&
           !(obj->m_dwFlags & FLAG_NO_TABLES);
}

// Despite its name, r receives the squared radius, which is what NearBox compares. On false the
// outputs must not be used.
bool ECatchTriangles::Bounds(EWorldObject* obj, int type, D3DXVECTOR3* c, float* r, D3DXVECTOR3* mn,
                             D3DXVECTOR3* mx) {
    if (type == OBJ_SKINNED) {
        CharacterBounds* chars = m_pCharacters ? m_pCharacters : &g_NoCharacters;
        return chars->GetBounds(obj, c, r, mn, mx);
    }
    const MeshCollisionView* v = MeshViewOf(obj);
    if (!v) return false;
    *c = *v->centre;
    *r = *v->radiusSq;
    *mn = *v->boxMin;
    *mx = *v->boxMax;
    return true;
}

// Dropping the object before the checks keeps it from holding two entries, and leaves it out when
// it no longer qualifies.
void ECatchTriangles::Add(CatchTable& t, EWorldObject* obj, int type, const char* fullMessage) {
    if (!obj) return;
    t.Drop(obj);
    if (!Qualifies(obj, type)) return;
    D3DXVECTOR3 c, mn, mx;
    float r;
    if (!Bounds(obj, type, &c, &r, &mn, &mx)) return;
    if (t.Count() >= MAX_CATCH_TRIANGLES_OBJECTS) {
        Console::Print(fullMessage);
        return;
    }
    const int i = t.Take();
    t.Fill(i, obj, c, r, mn, mx, nullptr);
    // Update and Remove reach the entry through this index, and pass the object along with it so
    // that the pair can be checked.
    obj->m_iCatchIndex = i;
}

// Brings the entry in line with the object: removes one that no longer qualifies, adds one that is
// not held yet, and otherwise refreshes the stored bounds.
void ECatchTriangles::Update(CatchTable& t, EWorldObject* obj, int type, const char* fullMessage) {
    if (!obj || !obj->m_pObject || obj->m_iType != type) return;
    if (!Qualifies(obj, type)) {
        Remove(t, obj);
        return;
    }
    if (!t.Holds(obj->m_iCatchIndex, obj)) {
        Add(t, obj, type, fullMessage);
        // Add can return without registering, when the object has no bounds or the table is full,
        // so the index has to be checked again before Fill uses it.
        if (!t.Holds(obj->m_iCatchIndex, obj)) {
            Console::Print("ERROR: ECatchTriangles::UpdateObject() BLAD W TABLICY OBIEKTOW!");
            return;
        }
    }
    D3DXVECTOR3 c, mn, mx;
    float r;
    if (Bounds(obj, type, &c, &r, &mn, &mx)) t.Fill(obj->m_iCatchIndex, obj, c, r, mn, mx, nullptr);
}

void ECatchTriangles::Remove(CatchTable& t, EWorldObject* obj) {
    if (obj && t.Count() > 0) t.RemoveAt(obj->m_iCatchIndex, obj);
}

void ECatchTriangles::AddObject(EWorldObject* obj) { Add(m_Meshes, obj, OBJ_MESH, kMeshesFull); }
void ECatchTriangles::UpdateObject(EWorldObject* obj) { Update(m_Meshes, obj, OBJ_MESH, kMeshesFull); }
void ECatchTriangles::RemoveObject(EWorldObject* obj) { Remove(m_Meshes, obj); }
void ECatchTriangles::AddSkinMesh(EWorldObject* obj) { Add(m_Skins, obj, OBJ_SKINNED, kSkinsFull); }
void ECatchTriangles::UpdateSkinMesh(EWorldObject* obj) { Update(m_Skins, obj, OBJ_SKINNED, kSkinsFull); }
void ECatchTriangles::RemoveSkinMesh(EWorldObject* obj) { Remove(m_Skins, obj); }

void ECatchTriangles::AddWorldObject(EWorldObject* obj) {
    if (!obj) return;
    if (obj->m_iType == OBJ_MESH) AddObject(obj);
    else if (obj->m_iType == OBJ_SKINNED) AddSkinMesh(obj);
}

void ECatchTriangles::UpdateWorldObject(EWorldObject* obj) {
    if (!obj) return;
    if (obj->m_iType == OBJ_MESH) UpdateObject(obj);
    else if (obj->m_iType == OBJ_SKINNED) UpdateSkinMesh(obj);
}

void ECatchTriangles::RemoveWorldObject(EWorldObject* obj) {
    if (!obj) return;
    if (obj->m_iType == OBJ_MESH) RemoveObject(obj);
    else if (obj->m_iType == OBJ_SKINNED) RemoveSkinMesh(obj);
}

// The character table is not emptied, yet gets no duplicates, because Add drops an object's old
// entry before registering it.
void ECatchTriangles::RebuildAll() {
    m_Meshes.Clear();
    for (int i = 0; i < EEngine::kMaxObjects; ++i) {
        EWorldObject* o = Engine.Slot(i);
        if (o && o->m_bActive) AddWorldObject(o);
    }
}

void ECatchTriangles::Clear() {
    m_Meshes.Clear();
    m_Skins.Clear();
}

// ---- gathering ----------------------------------------------------------------------------------

bool ECatchTriangles::EmitTriangle(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, strCollisionTriangle* record,
                                   const D3DXVECTOR3& t0, const D3DXVECTOR3& t1, const D3DXVECTOR3& t2) {
    const TreeBox box = TriangleBox(t0, t1, t2);
    if (!BoxesOverlap(box.mn, box.mx, mn, mx)) return false;
    WriteRecord(record, t0, t1, t2, box);
    return true;
}

void ECatchTriangles::GatherBoxTriangles(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const D3DXVECTOR3 c[8],
                                         int* count, strCollisionTriangle* buffer, int capacity, bool* any) {
    // All twelve faces are tried or none: with capacity 5000 a box is still taken at count 4987
    // (4999 < 5000) but not at 4988.
    if (!(*count + 12 < capacity)) return;
    const int before = *count;
    // The count advances only when a face was written, so a rejected face leaves its place to the
    // next one.
    for (const auto& f : kBoxFaces)
        if (EmitTriangle(mn, mx, &buffer[*count], c[f[0]], c[f[1]], c[f[2]])) ++*count;
    if (*count > before) *any = true;
}

void ECatchTriangles::GatherMeshTriangles(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const MeshCollisionView& v,
                                          int* count, strCollisionTriangle* buffer, int capacity, bool* any) {
    if (!v.hasSubsetTable || !v.subsets) {
        WriteLog(" *** Fizyka *** EMeshMgr::strmesh nie posiada tablicy subsetow!", "!error.txt");
        return;
    }
    const int before = *count;
    for (int s = 0; s < v.subsetCount && *count < capacity; ++s) {
        const MeshSubsetView& sub = v.subsets[s];
        if (!sub.indices || !sub.worldVertices) continue;
        D3DXVECTOR3 corners[8];
        BoxCorners(sub.localMin, sub.localMax, corners);
        D3DXVECTOR3 wmn, wmx;
        // All eight corners are needed because the mesh may be rotated. A square from (-1, -1) to
        // (1, 1) turned by 45 degrees has both of these corners on one axis, and they alone would
        // give a box without width.
        for (int i = 0; i < 8; ++i) {
            D3DXVECTOR3 w;
            TransformPoint(&w, corners[i], *v.world);
            if (i == 0) wmn = wmx = w;
            D3DXVec3Minimize(&wmn, &wmn, &w);
            D3DXVec3Maximize(&wmx, &wmx, &w);
        }
        if (!BoxesOverlap(wmn, wmx, mn, mx)) continue;
        for (int t = 0; t < sub.triangleCount; ++t) {
            // Checked before the indices are used, as they address worldVertices directly.
            if (!TriangleIndicesValid(sub.indices, t, sub.vertexCount)) continue;
            const uint16_t* i = sub.indices + 3 * t;
            const D3DXVECTOR3& t0 = sub.worldVertices[i[0]];
            const D3DXVECTOR3& t1 = sub.worldVertices[i[1]];
            const D3DXVECTOR3& t2 = sub.worldVertices[i[2]];
            const TreeBox box = TriangleBox(t0, t1, t2);
            // The box test keeps a large triangle that spans the query box without having a vertex
            // in it.
            if (!Inside(t0, mn, mx) && !Inside(t1, mn, mx) && !Inside(t2, mn, mx) &&
                !BoxesOverlap(box.mn, box.mx, mn, mx))
                continue;
            // Leaves this subset; the condition of the outer loop then ends the others.
            if (*count >= capacity) break;
            WriteRecord(&buffer[*count], t0, t1, t2, box);
            ++*count;
        }
    }
    if (*count > before) *any = true;
}

bool ECatchTriangles::Collect(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, int* count,
                              strCollisionTriangle* buffer, int capacity, int kind) {
    // Records are appended from *count on, so a caller that wants a fresh list sets it to 0 first.
    if (!count || !buffer) return false;
    const D3DXVECTOR3 c = (mn + mx) * 0.5f;
    const D3DXVECTOR3 half = c - mn;
    // The squared half-diagonal: a box from 0 to 2 on each axis has its centre at 1 and r2 = 3.
    const float r2 = D3DXVec3Dot(&half, &half);
    bool any = false;
    m_Meshes.ForBox(mn, mx, [&](int i) {
        const strCatchObject& e = m_Meshes.Entry(i);
        if (!e.used || !NearBox(e, c, r2) || !BoxesOverlap(mn, mx, e.boxMin, e.boxMax)) return;
        if (!e.object || e.object->m_bHiddenByBlockers) return;
        const MeshCollisionView* v = MeshViewOf(e.object);
        if (!v) return;
        bool real;
        // Kind 0 takes real triangles only when state bit 0x8 is set, while kinds 1 and 2 take
        // them unless a bit forbids it. Kind 2 also passes over objects with flag 0x100000
        // altogether, and other kinds get boxes.
        switch (kind) {
            case 0: real = (e.state & 0x8) != 0; break;
            case 1: real = !(e.state & 0x200); break;
            case 2:
                if (e.flags & 0x100000) return;
                real = !(e.state & 0x1000);
                break;
            default: real = false; break;
        }
        const int before = *count;
        if (real) GatherMeshTriangles(mn, mx, *v, count, buffer, capacity, &any);
        else if (v->corners) GatherBoxTriangles(mn, mx, v->corners, count, buffer, capacity, &any);
        // The gathering functions do not know the object, so the owner goes into the records from
        // `before` on, which are the ones this object added.
        for (int k = before; k < *count; ++k) buffer[k].owner = e.object;
    });
    if (kind != 0) return any;
    m_Skins.ForBox(mn, mx, [&](int i) {
        const strCatchObject& e = m_Skins.Entry(i);
        if (!e.used || !NearBox(e, c, r2) || !BoxesOverlap(mn, mx, e.boxMin, e.boxMax)) return;
        if (!e.object || e.object->m_bHiddenByBlockers) return;
        D3DXVECTOR3 corners[8];
        // The entry's box already lies along the world axes, so its corners need no transform.
        BoxCorners(e.boxMin, e.boxMax, corners);
        const int before = *count;
        GatherBoxTriangles(mn, mx, corners, count, buffer, capacity, &any);
        for (int k = before; k < *count; ++k) buffer[k].owner = e.object;
    });
    return any;
}
