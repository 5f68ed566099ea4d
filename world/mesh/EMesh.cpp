// A placed mesh: creation and destruction, transform and bounds, physics
// arrays, setters and the drawing entry points.
#include "world/mesh/EMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/lights/ELight.h"
#include "world/mesh/EMeshMgr.h"
#include "world/texture/ETextureMgr.h"
#include "world/effects/EffectMgr.h"
#include "world/paths/VisBlockers.h"

using namespace pgfx;

namespace {

// One pointer shared by all meshes. It is stored as handed in and not deleted here, so the
// services object must outlive the meshes that use it.
MeshServices* g_pMeshServices = nullptr;

// A null source is copied as an empty string. A name that does not fit is cut and still
// terminated: "grass" into 4 bytes gives "gra".
void CopyName(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return;
    if (!src) src = "";
    std::snprintf(dst, size, "%s", src);
}

// The factor for scaling radii. A scale of (1, 3, 2) gives 3, so a sphere grown by it still covers
// the unevenly stretched mesh.
float LargestComponent(const D3DXVECTOR3& v) { return std::max(v.x, std::max(v.y, v.z)); }

// The attribute table of a mesh, at most 512 ranges.
std::vector<D3DXATTRIBUTERANGE> AttributeRanges(ID3DXMesh* mesh) {
    std::vector<D3DXATTRIBUTERANGE> table;
    if (!mesh) return table;
    DWORD n = 0;
    // The first call, without a table, only asks for the count; the second fills the table. The
    // last resize follows whatever count that second call leaves in n.
    mesh->GetAttributeTable(nullptr, &n);
    n = std::min<DWORD>(n, EMesh::kMaxSubsets);
    table.resize(n);
    if (n) mesh->GetAttributeTable(table.data(), &n);
    table.resize(n);
    return table;
}

}  // namespace

bool BlockerMeshServices::IsMeshHidden(const D3DXVECTOR3& eye, EWorldObject* owner) {
    return VisBlockers::IsMeshHidden(&eye, owner);
}

void EMesh::SetServices(MeshServices* services) { g_pMeshServices = services; }
// Dereferences the pointer unchecked, so SetServices must have been called with a real object
// first; HasServices is the way to test for that.
MeshServices& EMesh::Services() { return *g_pMeshServices; }
bool EMesh::HasServices() { return g_pMeshServices != nullptr; }

// ---- construction -------------------------------------------------------------------------

EMesh::EMesh() {
    // The first 256 subsets start out marked as blended and the rest as opaque.
    // RenderOpaqueSubsets skips marked ones, so subsets 0 to 255 stay out of the opaque pass until
    // their mark is cleared.
    for (int i = 0; i < kMaxSubsets; ++i) m_SubsetInBlendedPass[i] = i < 256 ? 1 : 0;
    D3DXMatrixIdentity(&m_WorldMatrix);
    D3DXMatrixIdentity(&m_InvWorldMatrix);
    m_fUpdateCountdown = 0.001f;
    // The starting rotation is a quarter turn of pitch. Both quaternions get it, because
    // RebuildTransform derives m_qRotation from m_qBaseRotation and the two must agree while no
    // action turns the mesh.
    Orientation o;
    o.FromYawPitchRoll(0, D3DX_PI / 2, 0);
    D3DXQuaternionNormalize(&m_qBaseRotation, &o.q);
    m_qRotation = m_qBaseRotation;
    MemTracker::Add("::EMesh");
    ++g_iLiveDirectA;
}

EMesh::~EMesh() {
    // A mesh freed without Destroy (a failed creation) still gives back what
    // it holds.
    if (m_bCreated) Destroy();
    // After a Destroy these steps find null pointers, since it clears what it frees, so nothing is
    // freed twice.
    FreePhysicsArrays();
    delete[] m_pMeshMaterials;
    m_pMeshMaterials = nullptr;
    MemTracker::Remove("::EMesh");
    --g_iLiveDirectA;
}

// ---- creation ---------------------------------------------------------------------------------

void EMesh::Create(const char* path, int reserved, uint8_t centre) {
    // Cleared before anything can fail, because BuildPhysicsArrays and RebuildTransform take a
    // non-null record as a sign that there is mesh data to work on.
    m_pRecord = nullptr;
    if (!path || !*path) return;
    if (m_bCreated) Console::Print2("*** Mesh already created! *** ", path);
    m_pCarriedObject = nullptr;
    if (g_Settings.raporttechs) {
        char line[300];
        std::snprintf(line, sizeof line, "EMesh::Create %s", path);
        WriteTech(line);
    }
    Console::OnMeshLoaded();
    Console::AdvanceLoading(1);

    // The slot is the handle for later drawing through MeshMgr, and -1 means the load failed.
    // m_bCreated is set only after this and the lookups below have succeeded, so a new mesh that
    // stops at one of these returns never becomes a created one.
    m_iMeshSlot = MeshMgr.AddMesh(path, reserved, centre);
    if (m_iMeshSlot == -1) {
        Console::Print("MeshMgr returns INVALID code");
        return;
    }
    m_pSourceMesh = MeshMgr.GetMesh(m_iMeshSlot);
    m_pOptimisedMesh = MeshMgr.GetDrawMesh(m_iMeshSlot);
    if (!m_pSourceMesh) {
        Console::Print("No mesh object returned!");
        return;
    }
    m_pRecord = MeshMgr.GetRecord(m_iMeshSlot);
    CopyName(m_szPath, sizeof m_szPath, path);
    if (!m_pRecord) {
        Console::Print("No mesh in mesh table!");
        return;
    }
    if (!m_pRecord->pMesh) {
        Console::Print("Mesh from mesh table has no body!");
        return;
    }

    // These two pointers still belong to the record: neither Destroy nor the destructor frees
    // them. The bounds are copied by value.
    m_pMaterialBuffer = m_pRecord->pMaterials;
    m_pAdjacency = m_pRecord->pAdjacency;
    m_uSubsetCount = m_pRecord->numMaterials;
    m_vBoxMin = m_pRecord->boxMin;
    m_vBoxMax = m_pRecord->boxMax;
    m_vBoxCentre = m_pRecord->centre;
    m_fRadius = m_fUnscaledRadius = m_pRecord->radius;

    delete[] m_pMeshMaterials;
    // At least one element is allocated even for a mesh without materials, and the braces zero
    // them all, so subsets for which no material is read below start from a defined state.
    m_pMeshMaterials = new D3DMATERIAL8[m_uSubsetCount ? m_uSubsetCount : 1]{};
    MemTracker::Add("m_pMeshMaterials");
    // Clamped after the allocation, so the array is never shorter than the count that later index
    // checks rely on.
    if (m_uSubsetCount > uint32_t(kMaxSubsets)) m_uSubsetCount = kMaxSubsets;

    const D3DXMATERIAL* materials =
        m_pMaterialBuffer ? static_cast<const D3DXMATERIAL*>(m_pMaterialBuffer->GetBufferPointer()) : nullptr;
    // A buffer too short for the clamped count is treated as no buffer at all, which keeps the
    // loop below from reading past its end. The subsets are then registered with empty texture
    // names.
    if (materials && m_pMaterialBuffer->GetBufferSize() < m_uSubsetCount * sizeof(D3DXMATERIAL)) materials = nullptr;
    if (g_Settings.raportsubsets) {
        char line[320];
        WriteLog("", "!subsets.txt");
        std::snprintf(line, sizeof line, "mesh name: %s", path);
        WriteLog(line, "!subsets.txt");
        std::snprintf(line, sizeof line, "ilosc subsetow: %i", int(m_uSubsetCount));
        WriteLog(line, "!subsets.txt");
    }
    for (uint32_t i = 0; i < m_uSubsetCount; ++i) {
        const char* texture = (materials && materials[i].pTextureFilename) ? materials[i].pTextureFilename : "";
        if (g_Settings.raportsubsets) {
            char line[320];
            std::snprintf(line, sizeof line, "subset #%i, name: %s", int(i), texture);
            WriteLog(line, "!subsets.txt");
        }
        if (materials) {
            m_pMeshMaterials[i] = materials[i].MatD3D;
            // With ambient equal to diffuse, ambient light tints the surface in the same colour as
            // direct light does.
            m_pMeshMaterials[i].Ambient = m_pMeshMaterials[i].Diffuse;
        }
        uint8_t emboss = 0;
        // Registers this mesh and subset number as a user of the texture, with an empty name when
        // the material has none. Destroy withdraws the mesh again through RemoveMesh.
        m_iTextureSlots[i] = TextureMgr.AddMeshUser(texture, this, int(i), &emboss);
    }

    // From here on Destroy has something to undo; before this it returns at once.
    m_bCreated = 1;
    m_bVisible = 0;
    const D3DXVECTOR3 diag = m_vBoxMax - m_vBoxMin;
    // The length of the box's diagonal, but at least 320: sides of 300, 400 and 0 give 500, while
    // 30, 40 and 0 give 50 and are raised to 320.
    m_fShadowDistance = std::max(D3DXVec3Length(&diag), 320.0f);
    m_vScale = D3DXVECTOR3(1, 1, 1);
    m_fShadowCountdown = 0;
    m_bLightsDirty = 1;
    m_fUpdateCountdown = 0.001f;
    // The sum of the three sides, not the diagonal: a box of 10 by 20 by 30 gives 60.
    m_fSize = std::fabs(diag.x) + std::fabs(diag.y) + std::fabs(diag.z);

    // The order matters: BuildPhysicsArrays ends by copying the range boxes into the collision
    // view, so they must be computed first. The scale has to be set before both, as the scaled
    // radius is taken from it.
    ComputeRangeBounds();
    BuildPhysicsArrays();

    // The hull is m_pOwner as it stands now, and BuildCollisionView has just copied the same
    // pointer, so the owner must be assigned before Create is called.
    if (ContainsNoCase(path, "maus_body_bez_center")) {
        m_Tank.active = 1;
        m_Tank.hull = m_pOwner;
        Console::Print("Jestem maus!");
    }
    WriteTech("Exiting EMesh::Create");
}

// Undoes Create and releases what the mesh has gathered since. Clearing m_bCreated makes a second
// call return at once, and the numbered log lines show which step was reached last if one of them
// fails.
void EMesh::Destroy() {
    if (!m_bCreated) return;
    WriteTech("EMesh::Destroy");
    // The turret is removed while m_Tank still holds its data; only then is the structure reset.
    RemoveTankTurret();
    m_Tank = TankTurret{};
    WriteTech("EMesh::Destroy 1");
    // The handle is zeroed after the deletion so that SetSound, which tests it, cannot stop or
    // delete the same sound again.
    if (m_hLoopSound) {
        Services().StopSound(m_hLoopSound);
        Services().DeleteSound(m_hLoopSound);
        m_hLoopSound = 0;
    }
    m_bSoundPlaying = 0;
    WriteTech("EMesh::Destroy 2");
    FreePhysicsArrays();
    WriteTech("EMesh::Destroy 3");
    RemoveSubstitute();
    WriteTech("EMesh::Destroy 4");
    FreeShadowVolume();
    m_bShadowVolumeExists = 0;
    FreeLightRay();
    m_bLightRayExists = 0;
    m_bLightRayDrawn = 0;
    WriteTech("EMesh::Destroy 5");
    // One call for the whole mesh, where Create registered it once per subset. It has to come
    // before the object is freed, since the texture manager was given this pointer.
    TextureMgr.RemoveMesh(this);
    m_bCreated = 0;
    WriteTech("EMesh::Destroy 6");
    if (m_pMeshMaterials) {
        delete[] m_pMeshMaterials;
        m_pMeshMaterials = nullptr;
        MemTracker::Remove("m_pMeshMaterials");
    }
    WriteTech("EMesh::Destroy exit");
}

// ---- bounds and physics arrays ----------------------------------------------------------------

void EMesh::ComputeRangeBounds() {
    // Walks the faces of each attribute range and grows a local-space box from the vertices they
    // use. Along the way it finds the vertex farthest from the local origin over all ranges.
    // Shared vertices are visited repeatedly, which does not change a minimum or maximum.
    ID3DXMesh* mesh = m_pSourceMesh;
    if (!mesh) return;
    const std::vector<D3DXATTRIBUTERANGE> table = AttributeRanges(mesh);
    const std::vector<uint8_t>& vertices = mesh->VertexData();
    const std::vector<uint16_t>& indices = mesh->IndexData();
    const DWORD stride = mesh->GetNumBytesPerVertex();
    const DWORD numVertices = mesh->GetNumVertices();
    float maxSq = 0;
    for (size_t r = 0; r < table.size(); ++r) {
        // Reset for each range so that its box starts from its own first vertex. A range without a
        // usable vertex leaves its box as it was.
        bool first = true;
        const D3DXATTRIBUTERANGE& range = table[r];
        for (DWORD f = range.FaceStart; f < range.FaceStart + range.FaceCount; ++f) {
            for (int k = 0; k < 3; ++k) {
                const size_t at = size_t(f) * 3 + size_t(k);
                // Indices beyond the index data are skipped rather than read.
                if (at >= indices.size()) continue;
                const DWORD v = indices[at];
                // The position is read as three floats, 12 bytes, from the start of the vertex, so
                // a smaller stride or a vertex reaching past the data is passed over.
                if (v >= numVertices || size_t(v + 1) * stride > vertices.size() || stride < 12) continue;
                D3DXVECTOR3 p;
                std::memcpy(&p, vertices.data() + size_t(v) * stride, sizeof p);
                if (first) {
                    m_vRangeBoxMin[r] = m_vRangeBoxMax[r] = p;
                    first = false;
                } else {
                    D3DXVec3Minimize(&m_vRangeBoxMin[r], &m_vRangeBoxMin[r], &p);
                    D3DXVec3Maximize(&m_vRangeBoxMax[r], &m_vRangeBoxMax[r], &p);
                }
                // Measured from the local origin, not from the box's centre, because the mesh is
                // rotated and scaled about that origin. A vertex at (3, 4, 0) contributes 25, a
                // distance of 5.
                maxSq = std::max(maxSq, D3DXVec3LengthSq(&p));
            }
        }
    }
    m_fMaxVertexDistSq = maxSq;
    m_fMaxVertexDist = std::sqrt(maxSq);
    // The squared radius grows with the square of the scale: a largest component of 2 turns 25
    // into 100. SetScale uses the same formula, so the two must be changed together.
    const float m = LargestComponent(m_vScale);
    m_fScaledRadiusSq = m * m * maxSq;
}

void EMesh::FreePhysicsArrays() {
    // The view is emptied first because its subsets hold raw pointers to the arrays deleted below;
    // otherwise it would be left pointing at freed memory.
    m_CollisionView.subsetCount = 0;
    m_CollisionView.hasSubsetTable = false;
    for (MeshSubsetView& s : m_CollisionSubsets) s = MeshSubsetView{};
    for (int i = 0; i < kMaxSubsets; ++i) {
        if (m_PhysicsIndices[i]) {
            delete[] m_PhysicsIndices[i];
            MemTracker::Remove("m_PhysicsIndices");
        }
        if (m_PhysicsLocalSpaceVertices[i]) {
            delete[] m_PhysicsLocalSpaceVertices[i];
            MemTracker::Remove("m_PhysicsLocalSpaceVertices");
        }
        if (m_PhysicsWorldSpaceVertices[i]) {
            delete[] m_PhysicsWorldSpaceVertices[i];
            MemTracker::Remove("m_PhysicsWorldSpaceVertices");
        }
        // Null pointers and zero counts make repeated calls harmless and let RebuildTransform walk
        // all kMaxSubsets entries without checking which are in use.
        m_PhysicsIndices[i] = nullptr;
        m_PhysicsLocalSpaceVertices[i] = nullptr;
        m_PhysicsWorldSpaceVertices[i] = nullptr;
        m_PhysicsNumIndices[i] = 0;
        m_PhysicsNumVertices[i] = 0;
    }
}

// Gives each attribute range its own local vertices, world vertices and indices, then publishes
// them through the collision view. Old arrays are freed first, so it can be called again; without
// a record or source mesh everything simply stays empty.
void EMesh::BuildPhysicsArrays() {
    FreePhysicsArrays();
    if (!m_pRecord || !m_pSourceMesh) return;
    const std::vector<D3DXATTRIBUTERANGE> table = AttributeRanges(m_pSourceMesh);
    const std::vector<uint8_t>& vertices = m_pSourceMesh->VertexData();
    const std::vector<uint16_t>& indices = m_pSourceMesh->IndexData();
    const DWORD stride = m_pSourceMesh->GetNumBytesPerVertex();
    for (size_t r = 0; r < table.size(); ++r) {
        const D3DXATTRIBUTERANGE& range = table[r];
        // A range outside the mesh's data is left empty.
        if (stride < 12 || size_t(range.VertexStart + range.VertexCount) * stride > vertices.size() ||
            size_t(range.FaceStart + range.FaceCount) * 3 > indices.size())
            continue;
        const int nv = int(range.VertexCount);
        m_PhysicsNumVertices[r] = nv;
        // An empty range still gets a one-element array, so its pointer is not null while its
        // count stays 0.
        m_PhysicsLocalSpaceVertices[r] = new D3DXVECTOR3[nv ? nv : 1];
        MemTracker::Add("m_PhysicsLocalSpaceVertices");
        m_PhysicsWorldSpaceVertices[r] = new D3DXVECTOR3[nv ? nv : 1];
        MemTracker::Add("m_PhysicsWorldSpaceVertices");
        for (int v = 0; v < nv; ++v) {
            D3DXVECTOR3 p;
            std::memcpy(&p, vertices.data() + size_t(range.VertexStart + DWORD(v)) * stride, sizeof p);
            m_PhysicsLocalSpaceVertices[r][v] = p;
            // Placed with the world matrix as it is at this moment; RebuildTransform recomputes
            // these copies from the local ones instead of moving them on, so rounding errors do
            // not build up.
            D3DXVec3TransformCoord(&m_PhysicsWorldSpaceVertices[r][v], &p, &m_WorldMatrix);
        }
        const int ni = int(range.FaceCount) * 3;
        m_PhysicsNumIndices[r] = ni;
        m_PhysicsIndices[r] = new uint16_t[ni ? ni : 1];
        MemTracker::Add("m_PhysicsIndices");
        // Counted from the range's first vertex, as its vertex copies are; an
        // index outside the range becomes one that no vertex count admits.
        for (int i = 0; i < ni; ++i) {
            const DWORD v = indices[size_t(range.FaceStart) * 3 + size_t(i)];
            // With VertexStart 100 and VertexCount 20, index 105 becomes 5, while 130 lies outside
            // and becomes 0xFFFF.
            m_PhysicsIndices[r][i] =
                (v >= range.VertexStart && v - range.VertexStart < range.VertexCount) ? uint16_t(v - range.VertexStart)
                                                                                      : uint16_t(0xFFFF);
        }
    }
    // The full table is passed, skipped ranges included, so subset numbers in the view still match
    // positions in the table. A skipped range shows up with null arrays and no triangles.
    BuildCollisionView(table);
}

// Most of the placement data is linked by address, so a later RebuildTransform is visible through
// the view without building it again. This ties the view to this object's place in memory. The
// owner and the range boxes are copies and change only when the view is rebuilt.
void EMesh::BuildCollisionView(const std::vector<D3DXATTRIBUTERANGE>& table) {
    MeshCollisionView& v = m_CollisionView;
    v.owner = m_pOwner;
    v.world = &m_WorldMatrix;
    v.invWorld = &m_InvWorldMatrix;
    v.corners = m_vWorldCorners;
    v.centre = &m_vPosition;
    v.radiusSq = &m_fScaledRadiusSq;
    v.boxMin = &m_vWorldBoxMin;
    v.boxMax = &m_vWorldBoxMax;
    v.cacheSlot = m_pRecord;
    v.hasSubsetTable = m_pRecord != nullptr && !table.empty();
    v.subsetCount = int32_t(std::min<size_t>(table.size(), kMaxSubsets));
    v.subsets = m_CollisionSubsets;
    for (int r = 0; r < v.subsetCount; ++r) {
        MeshSubsetView& s = m_CollisionSubsets[r];
        s.firstFace = table[size_t(r)].FaceStart;
        s.faceCount = table[size_t(r)].FaceCount;
        const DWORD attr = table[size_t(r)].AttribId;
        // Geometry goes by the position in the table, but the texture goes by AttribId: entry 0
        // with AttribId 3 takes m_iTextureSlots[3]. An id outside the known subsets falls back to
        // slot 1.
        s.textureSlot = attr < m_uSubsetCount && attr < DWORD(kMaxSubsets) ? m_iTextureSlots[attr] : 1;
        s.localMin = m_vRangeBoxMin[r];
        s.localMax = m_vRangeBoxMax[r];
        s.localVertices = m_PhysicsLocalSpaceVertices[r];
        s.worldVertices = m_PhysicsWorldSpaceVertices[r];
        s.vertexCount = m_PhysicsNumVertices[r];
        s.indices = m_PhysicsIndices[r];
        // Three indices per triangle, so 36 indices give 12; a range left without arrays gives 0.
        s.triangleCount = m_PhysicsIndices[r] ? m_PhysicsNumIndices[r] / 3 : 0;
    }
}

// ---- transform ----------------------------------------------------------------------------------

void EMesh::RebuildTransform() {
    // The base position and the action's offset are kept apart and added afresh each time, so an
    // action can change its offset freely without the mesh drifting from its base.
    m_vPosition = m_vBasePosition + m_vActionOffset;
    if (m_fActionTurns[0] != 0 || m_fActionTurns[1] != 0 || m_fActionTurns[2] != 0) {
        Orientation base;
        base.SetQuaternion(m_qBaseRotation);
        // The axes are copied before the first turn, so all three turns are made about the axes of
        // the base rotation and not about axes already moved by the turn before. The angles are in
        // degrees and are converted to radians.
        const D3DXVECTOR3 forward = *base.GetForward(), right = *base.GetRight(), up = *base.GetUp();
        base.Rotate(forward, m_fActionTurns[0] * 0.017453292f);
        base.Rotate(right, m_fActionTurns[1] * 0.017453292f);
        base.Rotate(up, m_fActionTurns[2] * 0.017453292f);
        m_qRotation = base.q;
    } else {
        m_qRotation = m_qBaseRotation;
    }
    D3DXMATRIX scale, rotation, translation, tmp;
    D3DXMatrixScaling(&scale, m_vScale.x, m_vScale.y, m_vScale.z);
    D3DXMatrixRotationQuaternion(&rotation, &m_qRotation);
    D3DXMatrixTranslation(&translation, m_vPosition.x, m_vPosition.y, m_vPosition.z);
    // D3DX transforms row vectors, so the factors apply from left to right: scale, rotate, then
    // move. With scale 2 and position 10, a local x of 1 lands at 12; moving first would give 22.
    D3DXMatrixMultiply(&tmp, &scale, &rotation);
    D3DXMatrixMultiply(&m_WorldMatrix, &tmp, &translation);

    const D3DXVECTOR3& a = m_vBoxMin;
    const D3DXVECTOR3& b = m_vBoxMax;
    const D3DXVECTOR3 corners[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
                                    {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
    for (int i = 0; i < 8; ++i) D3DXVec3TransformCoord(&m_vWorldCorners[i], &corners[i], &m_WorldMatrix);
    // The world box is drawn round the eight transformed corners, so it stays aligned to the axes
    // and may be larger than the mesh. A box from -1 to 1 turned by 45 degrees about one axis
    // reaches about 1.414 along the other two.
    m_vWorldBoxMin = m_vWorldBoxMax = m_vWorldCorners[0];
    for (int i = 1; i < 8; ++i) {
        D3DXVec3Minimize(&m_vWorldBoxMin, &m_vWorldBoxMin, &m_vWorldCorners[i]);
        D3DXVec3Maximize(&m_vWorldBoxMax, &m_vWorldBoxMax, &m_vWorldCorners[i]);
    }

    // Transforming every physics vertex is the costly part, so it is done only for a mesh without
    // an owner, or for one whose owner collides and is not flagged to stay out of the tables.
    if (!m_pOwner || ((m_pOwner->m_dwState & STATE_COLLIDES) && !(m_pOwner->m_dwFlags & FLAG_NO_TABLES))) {
        if (!m_pRecord) {
            WriteLog(" *** EMesh *** EMeshMgr::strmesh nie posiada tablicy subsetow!");
            return;
        }
        for (int r = 0; r < kMaxSubsets; ++r)
            for (int v = 0; v < m_PhysicsNumVertices[r]; ++v)
                D3DXVec3TransformCoord(&m_PhysicsWorldSpaceVertices[r][v], &m_PhysicsLocalSpaceVertices[r][v],
                                       &m_WorldMatrix);
    }
    // The inverse follows every placement: a mesh out of the Intersect table
    // (state 0x80) is still in the CanSeeThru table, and a state or flag
    // change puts a mesh back into a table without moving it, so a kept
    // inverse would test segments against where the mesh used to stand.
    D3DXMatrixInverse(&m_InvWorldMatrix, nullptr, &m_WorldMatrix);
    // The owner's entries are updated last, when the corners, box, vertices and inverse all
    // describe the new placement.
    if (m_pOwner) {
        Engine.Services().CatchUpdateWorldObject(m_pOwner);
        Engine.Services().IntersectUpdateObject(m_pOwner);
    }
}

// The carried object follows after RebuildTransform because m_vPosition then includes the action's
// offset. The carry offset is added in world axes and does not turn with the mesh.
void EMesh::SetPosition(const D3DXVECTOR3& p) {
    m_vBasePosition = p;
    RebuildTransform();
    m_bLightsDirty = 1;
    if (m_pCarriedObject) Engine.SetObjectPosition(m_pCarriedObject, m_vPosition + m_vCarryOffset);
}

void EMesh::SetScale(const D3DXVECTOR3& s) {
    m_vScale = s;
    const float m = LargestComponent(s);
    // Worked out from the unscaled values, so calls do not compound: scale 2 followed by scale 3
    // gives three times the radius, not six. It is done before RebuildTransform, which passes the
    // owner on for updating while the collision view already points at this radius.
    m_fScaledRadiusSq = m * m * m_fMaxVertexDistSq;
    m_fRadius = m * m_fUnscaledRadius;
    RebuildTransform();
    ComputeRangeBounds();
}

// Sets the base rotation only; action turns still in force are applied on top of it by
// RebuildTransform.
void EMesh::SetRotation(const Orientation& o) {
    m_qBaseRotation = o.q;
    RebuildTransform();
}

// Returns the final rotation, action turns included. Passing it back to SetRotation while a turn
// is in force would therefore apply that turn twice.
void EMesh::GetRotation(Orientation* out) const {
    if (out) out->SetQuaternion(m_qRotation);
}

// Tests the axis-aligned world box with its faces included, so a point near a corner can count as
// inside although it lies outside a rotated mesh.
bool EMesh::ContainsPoint(const D3DXVECTOR3& p) const {
    return p.x >= m_vWorldBoxMin.x && p.x <= m_vWorldBoxMax.x && p.y >= m_vWorldBoxMin.y &&
           p.y <= m_vWorldBoxMax.y && p.z >= m_vWorldBoxMin.z && p.z <= m_vWorldBoxMax.z;
}

// ---- setters -------------------------------------------------------------------------------------

void EMesh::SetSpriteEmitterParams(const SpriteEmitterParams* e0, const SpriteEmitterParams* e1) {
    // A null pointer leaves that emitter as it is, but the shared clock restarts in either case.
    if (e0) m_Emitters[0] = *e0;
    if (e1) m_Emitters[1] = *e1;
    m_fEmitterClock = 0;
}

void EMesh::GetSpriteEmitterParams(SpriteEmitterParams* e0, SpriteEmitterParams* e1) const {
    if (e0) *e0 = m_Emitters[0];
    if (e1) *e1 = m_Emitters[1];
}

void EMesh::SetPhysicsMode() {
    if (!m_pOwner || !m_pOwner->m_pRigidBody) return;
    const uint32_t f = m_pOwner->m_dwFlags;
    // The highest flag wins: 0x80000 gives shape 3, 0x40000 gives 2, bit 17 alone gives 1, and
    // none gives 0. Flags of 0x60000 therefore give 2.
    m_RigidBodyParams.m_iShape = (f & 0x80000) ? 3 : (f & 0x40000) ? 2 : int32_t((f >> 17) & 1);
    m_pOwner->m_pRigidBody->SetParams(m_RigidBodyParams);
}

void EMesh::SetShootParams(bool enabled, float yawSpread, float pitchSpread, float burstBase, float burstRandom,
                           float pauseBase, float pauseRandom, bool detailed, const char* sound, float offForward,
                           float offRight, float offUp) {
    m_bFiringEnabled = enabled ? 1 : 0;
    m_fYawSpread = yawSpread;
    m_fPitchSpread = pitchSpread;
    // Burst counts are stored as whole numbers, cut towards zero: 3.9 is kept as 3, and
    // GetShootParams then returns 3.0.
    m_iBurstBase = int32_t(burstBase);
    m_iBurstRandom = int32_t(burstRandom);
    m_fPauseBase = pauseBase;
    m_fPauseRandom = pauseRandom;
    m_bFiringDetailed = detailed ? 1 : 0;
    CopyName(m_szFiringSound, sizeof m_szFiringSound, sound);
    m_fMuzzleForward = offForward;
    m_fMuzzleRight = offRight;
    m_fMuzzleUp = offUp;
    // New parameters restart the firing cycle in its pause, with the base length and no random
    // share, so nothing of an interrupted burst carries over.
    m_fPauseLength = pauseBase;
    m_iShotsFired = 0;
    m_fShotTimer = 0;
    m_bPausing = 1;
}

// Null outputs are skipped, so a caller can ask for single values; the sound name is cut to
// soundSize.
void EMesh::GetShootParams(bool* enabled, float* yawSpread, float* pitchSpread, float* burstBase, float* burstRandom,
                           float* pauseBase, float* pauseRandom, bool* detailed, char* sound, int soundSize,
                           float* offForward, float* offRight, float* offUp) const {
    if (enabled) *enabled = m_bFiringEnabled != 0;
    if (yawSpread) *yawSpread = m_fYawSpread;
    if (pitchSpread) *pitchSpread = m_fPitchSpread;
    if (burstBase) *burstBase = float(m_iBurstBase);
    if (burstRandom) *burstRandom = float(m_iBurstRandom);
    if (pauseBase) *pauseBase = m_fPauseBase;
    if (pauseRandom) *pauseRandom = m_fPauseRandom;
    if (detailed) *detailed = m_bFiringDetailed != 0;
    if (sound && soundSize > 0) CopyName(sound, size_t(soundSize), m_szFiringSound);
    if (offForward) *offForward = m_fMuzzleForward;
    if (offRight) *offRight = m_fMuzzleRight;
    if (offUp) *offUp = m_fMuzzleUp;
}

// The substitute is an object of the engine and is deleted through it. Clearing the pointer lets
// Destroy and SetMeshIntoSprite both call this, whether or not one exists.
void EMesh::RemoveSubstitute() {
    if (m_pSubstitute) Engine.DeleteObject(m_pSubstitute);
    m_pSubstitute = nullptr;
    m_bSubstituteExists = 0;
}

void EMesh::SetMeshIntoSprite(bool enabled, float distanceFactor, const char* sprite) {
    // The existing substitute is removed even when the new settings enable one again, so none made
    // with the old sprite name stays behind.
    RemoveSubstitute();
    m_bSubstituteEnabled = enabled ? 1 : 0;
    m_fSubstituteFactor = distanceFactor;
    CopyName(m_szSubstituteSprite, sizeof m_szSubstituteSprite, sprite);
}

void EMesh::GetMeshIntoSprite(bool* enabled, float* distanceFactor, char* sprite, int spriteSize) const {
    if (enabled) *enabled = m_bSubstituteEnabled != 0;
    if (distanceFactor) *distanceFactor = m_fSubstituteFactor;
    if (sprite && spriteSize > 0) CopyName(sprite, size_t(spriteSize), m_szSubstituteSprite);
}

void EMesh::SetLightRayParams(bool enabled, float length, uint32_t colour, bool flag) {
    m_bLightRayEnabled = enabled ? 1 : 0;
    m_fLightRayLength = length;
    m_dwLightRayColour = colour;
    m_bLightRayFlag = flag ? 1 : 0;
}

void EMesh::SetSound(const char* wave, float range, const char* condition) {
    MeshServices& s = Services();
    // The old sound ends before the arguments are looked at, so a call with a null wave stops the
    // loop and can still change the condition.
    if (m_hLoopSound) {
        s.StopSound(m_hLoopSound);
        s.DeleteSound(m_hLoopSound);
        m_hLoopSound = 0;
    }
    if (condition) CopyName(m_szSoundCondition, sizeof m_szSoundCondition, condition);
    if (!wave) return;
    CopyName(m_szSoundWave, sizeof m_szSoundWave, wave);
    m_fSoundRange = range;
    // If the file is missing there is no handle, but the name and range remain stored and GetSound
    // returns them.
    if (FileExists(wave)) {
        m_hLoopSound = s.CreateSound3D(wave);
        if (m_hLoopSound) {
            s.PlaySound(m_hLoopSound, true);
            s.SetSoundPlacement(m_hLoopSound, m_vPosition, range);
            m_bSoundPlaying = 1;
        }
    }
    const bool conditionHolds = !m_szSoundCondition[0] || s.IsGameVarSet(m_szSoundCondition);
    // The sound just started is stopped again during the first 100 frames or while its condition
    // fails; an empty condition counts as fulfilled. The handle is kept, so m_bSoundPlaying at 0
    // with a handle means loaded but silent.
    if (!(Engine.Game().FrameCounter() >= 100 && conditionHolds)) {
        m_bSoundPlaying = 0;
        if (m_hLoopSound) s.StopSound(m_hLoopSound);
    }
}

void EMesh::GetSound(char* wave, int waveSize, float* range, char* condition, int conditionSize) const {
    if (wave && waveSize > 0) CopyName(wave, size_t(waveSize), m_szSoundWave);
    if (range) *range = m_fSoundRange;
    if (condition && conditionSize > 0) CopyName(condition, size_t(conditionSize), m_szSoundCondition);
}

void EMesh::SetBushSound(const char* wave, float interval) {
    CopyName(m_szBushWave, sizeof m_szBushWave, wave);
    m_fBushInterval = interval;
}

void EMesh::SetSpinAndGlide(bool active, float duration, float speed, float angularSpeedDegrees) {
    m_bSpinActive = active ? 1 : 0;
    // Switching off leaves the other values untouched.
    if (!active) return;
    m_fSpinElapsed = 0;
    m_fSpinDuration = duration;
    m_fSpinSpeed = speed;
    m_fSpinAngularSpeed = angularSpeedDegrees * 0.017453292f;
    // A duration of zero or less leaves no time to move in, so it turns the motion off even though
    // the caller asked for it.
    if (duration <= 0) m_bSpinActive = 0;
}

void EMesh::EmitBomb() {
    Orientation o;
    o.SetQuaternion(m_qRotation);
    Services().EmitBomb(m_vPosition, *o.GetForward());
}

// ---- drawing ----------------------------------------------------------------------------------------

void EMesh::RenderOpaqueSubsets() {
    // Needs a valid slot and leaves out a mesh currently shown as a sprite. RenderAllSubsets makes
    // no such exception and also ignores the blended marks.
    if (!m_bCreated || m_iMeshSlot < 0 || m_bReplacedBySprite) return;
    GfxDevice* d = Engine.m_pDevice;
    if (d) d->SetTransform(D3DTS_WORLD, &m_WorldMatrix);
    for (uint32_t i = 0; i < m_uSubsetCount; ++i)
        if (!m_SubsetInBlendedPass[i]) MeshMgr.DrawSubset(m_iMeshSlot, i);
}

void EMesh::RenderAllSubsets() {
    if (!m_bCreated || m_iMeshSlot < 0) return;
    GfxDevice* d = Engine.m_pDevice;
    if (d) d->SetTransform(D3DTS_WORLD, &m_WorldMatrix);
    for (uint32_t i = 0; i < m_uSubsetCount; ++i) MeshMgr.DrawSubset(m_iMeshSlot, i);
}

namespace {

void SetSharedMaterial(D3DMATERIAL8* m, float scopeAmbient, float scopeDiffuse) {
    const float a = g_Settings.MeshMaterialAmbient, df = g_Settings.MeshMaterialDiffuse;
    const bool scope = Engine.m_bScopeView != 0;
    const float ar = scope ? scopeAmbient : a, dr = scope ? scopeDiffuse : df;
    m->Ambient = D3DCOLORVALUE{ar, ar, ar, a};
    m->Diffuse = D3DCOLORVALUE{dr, dr, dr, df};
}

}  // namespace

void EMesh::DrawSubset(int index, bool force) {
    if (!m_bCreated || m_iMeshSlot < 0 || index < 0 || uint32_t(index) >= m_uSubsetCount) return;
    // Forcing skips the visibility and owner checks only; the index check above and the distance
    // check below still apply.
    if (!force && (!m_bVisible || !m_pOwner || !(m_pOwner->m_dwState & STATE_ENABLED))) return;
    if (m_fCameraDistance > m_fSpriteFarDistance) return;
    GfxDevice* d = Engine.m_pDevice;
    if (!d || !m_pRecord) return;
    // The flag belongs to the engine, not the mesh: once one subset has set its material,
    // following calls draw with it until the flag is cleared. This saves a material change per
    // subset and works because SetSharedMaterial gives them the same ambient and diffuse colours.
    if (!Engine.m_bMeshMaterialSet && m_pMeshMaterials) {
        SetSharedMaterial(&m_pMeshMaterials[index], 0.4f, 0.6f);
        d->SetMaterial(&m_pMeshMaterials[index]);
        Engine.m_bMeshMaterialSet = 1;
    }
    MeshServices& s = Services();
    // Paired with DisableLights at the end. An early return added between the two would leave this
    // mesh's lights on for whatever is drawn next.
    s.EnableLights(m_NearestLights);
    d->SetTransform(D3DTS_WORLD, &m_WorldMatrix);
    if (index < strmesh::kDrawRanges && m_pRecord->pDrawVB && m_pRecord->pDrawIB &&
        m_pRecord->drawTriangleCount[index] > 0) {
        // The buffer's own format: the sky is drawn first in a frame, after
        // whatever format the last pass of the frame before left set.
        d->SetVertexShader(EMeshMgr::kFvf);
        d->SetStreamSource(0, m_pRecord->pDrawVB, 48);
        // The base vertex is 0, so the indices in the buffer count from its beginning and not from
        // the subset's first vertex.
        d->SetIndices(m_pRecord->pDrawIB, 0);
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, UINT(m_pRecord->drawFirstVertex[index]),
                                UINT(m_pRecord->drawVertexCount[index]), UINT(m_pRecord->drawFirstIndex[index]),
                                UINT(m_pRecord->drawTriangleCount[index]));
    }
    s.DisableLights(m_NearestLights);
}

void EMesh::RenderEffect(int subset, EffectRecord* effect, strtexture* texture) {
    WriteTech("EMesh::RenderEffect");
    // All conditions are checked before any device or effect state is touched, so a refused call
    // leaves nothing to restore.
    if (!m_bCreated || !m_bVisible || m_iMeshSlot < 0 || !m_pOwner || !(m_pOwner->m_dwState & STATE_ENABLED) ||
        !effect || !texture || !effect->effect || !m_pOptimisedMesh || subset < 0 ||
        uint32_t(subset) >= m_uSubsetCount)
        return;
    WriteTech("EMesh::RenderEffect inside");
    GfxDevice* d = Engine.m_pDevice;
    if (!d) return;
    D3DXEffect* fx = effect->effect;
    d->SetTransform(D3DTS_WORLD, &m_WorldMatrix);
    WriteTech("EMesh::RenderEffect 1");
    D3DXMATRIX view, projection, wv, total;
    d->GetTransform(D3DTS_VIEW, &view);
    d->GetTransform(D3DTS_PROJECTION, &projection);
    // World, view and projection are multiplied in this order for row vectors; the combined matrix
    // takes a mesh vertex straight to clip space.
    D3DXMatrixMultiply(&wv, &m_WorldMatrix, &view);
    D3DXMatrixMultiply(&total, &wv, &projection);
    fx->SetMatrix("mTot", &total);
    fx->SetMatrix("mWld", &m_WorldMatrix);
    WriteTech("EMesh::RenderEffect 2");
    D3DXVECTOR3 eye;
    Camera.GetPosition(&eye);
    const D3DXVECTOR4 cps(eye.x, eye.y, eye.z, 0);
    fx->SetVector("vCPS", &cps);
    const D3DXVECTOR4 one(1, 1, 1, 1);
    fx->SetVector("lhtR", &one);
    fx->SetVector("lCol", &one);
    WriteTech("EMesh::RenderEffect 3");
    D3DXVECTOR3 sky = g_vMainLightDir;
    D3DXVec3Normalize(&sky, &sky);
    // The main light has a direction but no position, so a point 100,000 units against that
    // direction stands in for one: a direction of (0, -1, 0) gives (0, 100000, 0). The inverse
    // world matrix then brings it into mesh space, so RebuildTransform must have run since the
    // last move.
    const D3DXVECTOR3 far = sky * -100000.0f;
    D3DXVECTOR3 local;
    D3DXVec3TransformCoord(&local, &far, &m_InvWorldMatrix);
    const D3DXVECTOR4 lpos(local.x, local.y, local.z, 1);
    fx->SetVector("lPos", &lpos);
    const D3DXVECTOR4 sdir(sky.x, sky.y, sky.z, 0);
    fx->SetVector("sDir", &sdir);
    uint32_t c = 0;
    Engine.GetSkyLightColor(&c);
    const D3DXCOLOR skyColor(c);
    const D3DXVECTOR4 scol(skyColor.r, skyColor.g, skyColor.b, skyColor.a);
    fx->SetVector("sCol", &scol);
    WriteTech("EMesh::RenderEffect 4");
    fx->SetTexture("tDif", texture->texture);
    fx->SetTexture("tDf3", texture->companion);
    WriteTech("EMesh::RenderEffect 5");
    MeshServices& s = Services();
    s.EnableLights(m_NearestLights);
    if (m_pMeshMaterials) {
        SetSharedMaterial(&m_pMeshMaterials[subset], 0.2f, 0.8f);
        d->SetMaterial(&m_pMeshMaterials[subset]);
    }
    // Tells DrawSubset that a material is already set, so it keeps this one until the flag is
    // cleared.
    Engine.m_bMeshMaterialSet = 1;
    WriteTech("EMesh::RenderEffect 6");
    UINT passes = 0;
    fx->Begin(&passes, 0);
    WriteTech("EMesh::RenderEffect 7");
    // Read once before the loop, because FogOff inside it would change the answer and the fog
    // would not be switched back on.
    const bool fog = Camera.IsFogOn();
    for (UINT p = 0; p < passes; ++p) {
        WriteTech("EMesh::RenderEffect 10 1");
        // Only the second pass is drawn without fog. The fog returns straight after it, and only
        // if it was on before, so later passes and meshes find the state unchanged.
        if (p == 1 && fog) Camera.FogOff();
        fx->Pass(p);
        WriteTech("EMesh::RenderEffect 10 2");
        m_pOptimisedMesh->DrawSubset(DWORD(subset));
        WriteTech("EMesh::RenderEffect 10 3");
        if (p == 1 && fog) Camera.FogOn();
        WriteTech("EMesh::RenderEffect 10 4");
    }
    WriteTech("EMesh::RenderEffect 11");
    // Closes the Begin above; Pass is valid only between the two, so nothing in the loop may
    // return early.
    fx->End();
    s.DisableLights(m_NearestLights);
    WriteTech("exiting EMesh::RenderEffect");
}

// The caller receives the new light through its base type and takes it over; no pointer to it is
// kept here.
LightPayload* WorldPayloadFactory::NewLight() { return new ELight(); }
