// The visibility blocker table: world-space quads made from the level's
// blocker meshes, and the occlusion tests against them.
#include "world/paths/VisBlockers.h"

#include <cstring>

#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectPayloads.h"
#include "core/math/Geometry.h"
#include "platform/d3dx/D3DXMesh.h"

namespace {

// Turns blocker meshes into pairs of world-space triangles and tests sight lines against them.
// AddBlocker picks a free record and BuildBlocker fills it from the mesh's buffers and world
// matrix, so the triangles stay where the mesh stood at that call. IsMeshHidden and
// IsSegmentBlocked both end in the same scan over the shared table, bounded by the shared count.
// Clear resets both.
VisBlocker g_Blockers[MAX_VISIBILITY_BLOCKERS];
int g_iCount = 0;  // one more than the highest record filled since the last clear

// The segment crosses triangle 0 or 1 of some record in use.
bool AnyBlockerCrosses(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    for (int i = 0; i < g_iCount; ++i) {
        const VisBlocker& r = g_Blockers[i];
        if (!r.inUse) continue;
        for (int t = 0; t < 2; ++t)
            if (IntersectSegmentTriangle(a, b, r.points[t * 3], r.points[t * 3 + 1], r.points[t * 3 + 2]))
                return true;
    }
    return false;
}

}  // namespace

void VisBlockers::Clear() {
    for (VisBlocker& r : g_Blockers) r = VisBlocker();
    g_iCount = 0;
}

bool VisBlockers::AddBlocker(EWorldObject* obj) {
    if (!obj) return false;
    int index = 0;
    while (index < MAX_VISIBILITY_BLOCKERS && g_Blockers[index].inUse) ++index;
    if (index == MAX_VISIBILITY_BLOCKERS) {
        Console::Print("* VisBlockers.cpp * AddBlocker() * MAX_VISIBILITY_BLOCKERS exceeded!");
        return false;
    }
    // Raised before the build, so a failed build leaves a free record inside the scanned range,
    // which the inUse test skips. With a count of 2, index 2 raises it to 3, while a reused index
    // 0 leaves it at 2.
    if (g_iCount < index + 1) g_iCount = index + 1;
    return BuildBlocker(obj, index);
}

bool VisBlockers::BuildBlocker(EWorldObject* obj, int index) {
    if (!obj || index < 0 || index >= MAX_VISIBILITY_BLOCKERS) return false;
    MeshPayload* payload = (obj->m_iType == OBJ_MESH) ? static_cast<MeshPayload*>(obj->m_pObject) : nullptr;
    auto* mesh = payload ? static_cast<ID3DXMesh*>(payload->GetD3DXMesh()) : nullptr;
    if (!mesh) {
        Console::Print2("* VisBlockers.cpp * BuildBlocker() * no mesh: ", obj->m_szFileName);
        return false;
    }
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    payload->GetWorldMatrix(&world);

    VisBlocker& r = g_Blockers[index];
    // A mesh with a single triangle leaves points 3 to 5 at zero from this reset.
    r = VisBlocker();
    const pgfx::DWORD vertices = mesh->GetNumVertices();
    const pgfx::DWORD stride = mesh->GetNumBytesPerVertex();
    const pgfx::DWORD triangles = mesh->GetNumFaces() < 2 ? mesh->GetNumFaces() : 2;
    pgfx::BYTE* v = nullptr;
    pgfx::BYTE* ix = nullptr;
    mesh->LockVertexBuffer(pgfx::D3DLOCK_READONLY, &v);
    mesh->LockIndexBuffer(pgfx::D3DLOCK_READONLY, &ix);
    // The position is taken as the first three floats of a vertex, so a stride under 12 bytes
    // cannot hold one.
    bool ok = v && ix && stride >= 12;
    for (pgfx::DWORD k = 0; ok && k < triangles * 3; ++k) {
        uint16_t i = 0;
        // Indices are read as 16-bit values, two bytes apart.
        std::memcpy(&i, ix + k * 2, 2);
        // An index past the vertices would read outside the buffer.
        if (i >= vertices) {
            ok = false;
            break;
        }
        D3DXVECTOR3 p;
        std::memcpy(&p, v + size_t(i) * stride, 12);
        D3DXVECTOR4 w;
        D3DXVec3Transform(&w, &p, &world);
        r.points[k] = D3DXVECTOR3(w.x, w.y, w.z);
    }
    // The loop breaks instead of returning, so the unlocks also run for a bad mesh.
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    if (!ok) {
        r = VisBlocker();
        Console::Print2("* VisBlockers.cpp * BuildBlocker() * bad blocker mesh: ", obj->m_szFileName);
        return false;
    }
    // Set last, so a half-filled record is not tested.
    r.inUse = 1;
    return true;
}

bool VisBlockers::IsMeshHidden(const D3DXVECTOR3* eye, EWorldObject* obj) {
    if (!eye || !obj || !obj->m_pObject || obj->m_iType != OBJ_MESH) return false;
    MeshPayload* mesh = static_cast<MeshPayload*>(obj->m_pObject);
    D3DXVECTOR3 lo(0, 0, 0), hi(0, 0, 0);
    mesh->GetBoundingBox(&lo, &hi);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    mesh->GetWorldMatrix(&world);
    D3DXVECTOR3 points[9];
    for (int c = 0; c < 8; ++c) {
        // The bits of c choose the corner: c = 5 gives hi.x, lo.y, hi.z.
        const D3DXVECTOR3 corner((c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z);
        D3DXVec3TransformCoord(&points[c], &corner, &world);
    }
    Engine.GetObjectPosition(obj, &points[8]);
    // One point in clear view settles it; different points may be hidden by different blockers.
    for (const D3DXVECTOR3& p : points)
        if (!AnyBlockerCrosses(*eye, p)) return false;
    return true;
}

bool VisBlockers::IsSegmentBlocked(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    if (!a || !b) return false;
    return AnyBlockerCrosses(*a, *b);
}
