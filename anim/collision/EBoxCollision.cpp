/*
 * Tests an object's mesh box against the world and works out how far it must be raised to rest on
 * ground. Both queries run two stages: Gather fills the triangle buffer for a world box, then
 * Contacts cuts those triangles with the same box and fills the points and offsets. The stages
 * share the member buffers and counts, so Contacts must follow the Gather whose triangles it
 * reads.
 */
#include "anim/collision/EBoxCollision.h"

#include <cmath>
#include <cstdio>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectPayloads.h"
#include "core/math/Geometry.h"
#include "core/queries/BoxTree.h"

ECollisionQuery CollisionQuery;

namespace {

bool Inside(const D3DXVECTOR3& p, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
    return p.x >= mn.x && p.x <= mx.x && p.y >= mn.y && p.y <= mx.y && p.z >= mn.z && p.z <= mx.z;
}

// One line to "!error.txt" and the console.
void Report(const char* who, const char* what) {
    char line[128];
    std::snprintf(line, sizeof line, "*** %s *** %s OVERFLOW!", who, what);
    WriteLog(line);
    Console::Print(line);
}

}  // namespace

bool ObjectMeshBox(EWorldObject* obj, D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax) {
    if (!obj || !obj->m_pObject || obj->m_iType != OBJ_MESH) return false;
    *boxMin = D3DXVECTOR3(0, 0, 0);
    *boxMax = D3DXVECTOR3(0, 0, 0);
    static_cast<MeshPayload*>(obj->m_pObject)->GetBoundingBox(boxMin, boxMax);
    return true;
}

// The offsets take one entry more than the triangles, for the end of the last triangle's range.
EBoxCollision::EBoxCollision()
    : m_pTriangles(new strCollisionTriangle[kMaxTriangles]),
      m_pOffsets(new int32_t[kMaxTriangles + 1]),
      m_pPoints(new D3DXVECTOR3[kMaxPoints]) {}

void EBoxCollision::IntersectBoxEdges(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, int count,
                                      const strCollisionTriangle* tris, int* pointCount, D3DXVECTOR3* points,
                                      int32_t* offsets) const {
    D3DXVECTOR3 corners[8];
    BoxCorners(mn, mx, corners);
    if (count <= 0) {
        offsets[0] = *pointCount;
        return;
    }
    for (int i = 0; i < count; ++i) {
        // Written before the test, so a skipped triangle gets an empty range: point counts of 0, 5
        // and 0 give the offsets 0, 0, 5, 5.
        offsets[i] = *pointCount;
        const strCollisionTriangle& t = tris[i];
        const bool near = Inside(t.vertices[0], mn, mx) || Inside(t.vertices[1], mn, mx) ||
                          Inside(t.vertices[2], mn, mx) || BoxesOverlap(t.boxMin, t.boxMax, mn, mx);
        // 84961 points still pass (84999 < 85000); from 84962 on the triangle is skipped.
        if (near && *pointCount + kPointsPerTriangle < kMaxPoints)
            IntersectBoxTriangle(t.vertices[0], t.vertices[1], t.vertices[2], mn, mx, corners, pointCount, points);
    }
    offsets[count] = *pointCount;
}

bool EBoxCollision::Gather(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const char* who) {
    m_iTriangleCount = 0;
    m_iPointCount = 0;
    const bool any = CatchTriangles.Collect(mn, mx, &m_iTriangleCount, m_pTriangles.get(), kMaxTriangles, 0);
    // First reports at 4950 triangles, since 4950 + 50 > 4999.
    if (m_iTriangleCount + kWarnMargin > kMaxTriangles - 1) Report(who, "Collision Triangles Buffer");
    return any;
}

void EBoxCollision::Contacts(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const char* who) {
    m_iPointCount = 0;
    IntersectBoxEdges(mn, mx, m_iTriangleCount, m_pTriangles.get(), &m_iPointCount, m_pPoints.get(),
                      m_pOffsets.get());
    if (m_iPointCount + kWarnMargin > kMaxPoints - 1) Report(who, "Intersects Buffer");
}

bool EBoxCollision::MovePlayer(EWorldObject* obj, const D3DXVECTOR3& position) {
    D3DXVECTOR3 bmin, bmax;
    if (!ObjectMeshBox(obj, &bmin, &bmax)) return false;
    const D3DXVECTOR3 mn = position + bmin, mx = position + bmax;
    // On this return PointCount() is 0, but Offsets() still holds an earlier query's values.
    if (!Gather(mn, mx, "MovePlayer")) return false;
    Contacts(mn, mx, "MovePlayer");
    return m_iPointCount != 0;
}

void EBoxCollision::Wybij_Ponad_Grunt(EWorldObject* obj, D3DXVECTOR3* out, float margin) {
    D3DXVECTOR3 bmin, bmax;
    if (!out || !ObjectMeshBox(obj, &bmin, &bmax)) return;
    // The object's own mesh must not be gathered: out of the tables for the
    // time of the gathering.
    const uint32_t saved = Engine.GetObjectState(obj);
    Engine.SetObjectState(obj, 0, STATE_COLLIDES);
    D3DXVECTOR3 pos(0, 0, 0);
    Engine.GetObjectPosition(obj, &pos);
    const D3DXVECTOR3 mn = pos + bmin, mx = pos + bmax;
    const bool any = Gather(mn, mx, "Wybij_Ponad_Grunt");
    // Restored before the test of `any`, so the early return cannot leave the object without its
    // collide bit.
    Engine.SetObjectState(obj, saved, 0xffffffffu);
    if (!any) return;
    Contacts(mn, mx, "Wybij_Ponad_Grunt");

    const float bottom = pos.y + bmin.y;
    float best = bottom;
    for (int i = 0; i < m_iTriangleCount; ++i) {
        // Negated, so that a NaN normal is skipped too.
        if (!(m_pTriangles[i].normal.y >= 0.5f)) continue;
        for (int p = m_pOffsets[i]; p < m_pOffsets[i + 1]; ++p) {
            const float y = m_pPoints[p].y;
            // With bottom 10 and margin 5, contacts at 12, 14 and 16 give 14. Starting from bottom
            // means the body is never lowered.
            if (y < bottom + margin && y > best) best = y;
        }
    }
    *out = pos;
    // Turns the height of the bottom back into one of the origin: best 14 and bmin.y -20 give 34.
    out->y = best + std::fabs(bmin.y);
}
