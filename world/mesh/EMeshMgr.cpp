// The shared mesh cache: loading, the "!opt\" files, draw clones and ranges.
#include "world/mesh/EMeshMgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/console/MemTracker.h"

using namespace pgfx;

// AddMesh turns a path into a slot number, and the other calls work by that slot. Each loaded
// record sits both in the slots table and in a doubly linked list from head, and the two must
// change together. A load tries the cache file first and falls back to the .x file; both ways end
// in PrepareMesh, which sorts the working mesh and builds the draw clone. The working mesh stays
// in system memory so that RebuildDrawMesh can make the clone again at any time.
EMeshMgr MeshMgr;

namespace {

constexpr DWORD kOptAttrSort = D3DXMESHOPT_ATTRSORT;                                                // 0x2000000
constexpr DWORD kOptFull = D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE;  // 0x7000000

// Takes the pointer by reference and nulls it, so a second call does nothing. The live counter
// falls only for a real mesh, matching the increment made at each load or clone.
void ReleaseMesh(ID3DXMesh*& m) {
    if (m) {
        m->Release();
        --g_iLiveIndirectA;
    }
    m = nullptr;
}

template <class T>
void ReleaseObject(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

void LogError(const std::string& text) { WriteLog(text.c_str()); }

}  // namespace

EMeshMgr::EMeshMgr() = default;

// Frees nothing: the engine frees the meshes with DeleteAll at shut-down.
EMeshMgr::~EMeshMgr() = default;

// Flattens the path into one file name: "mesh\box.x" becomes "!opt\mesh_box.xy.x". The longest
// path AddMesh accepts, 255 characters, grows by 8 to 263 and still fits the callers' 300 byte
// buffers.
void EMeshMgr::CacheFileName(const char* path, char* out, int size) {
    std::string name = "!opt\\";
    for (const char* p = path; p && *p; ++p) name += (*p == '\\') ? '_' : *p;
    name += "y.x";
    StrCopy(out, size_t(size), name.c_str());
}

// ------------------------------------------------------------------ lookups

strmesh* EMeshMgr::FindMesh(const char* path) {
    if (!path) return nullptr;
    for (strmesh* r = head; r; r = r->next)
        if (CompareNames(r->path, path) == 0) return r;
    return nullptr;
}

strmesh* EMeshMgr::GetRecord(int slot) { return (slot >= 0 && slot < kMaxMeshes) ? slots[slot] : nullptr; }

ID3DXMesh* EMeshMgr::GetMesh(int slot) {
    strmesh* r = GetRecord(slot);
    return r ? r->pMesh : nullptr;
}

ID3DXMesh* EMeshMgr::GetDrawMesh(int slot) {
    strmesh* r = GetRecord(slot);
    return (r && r->pMesh) ? r->pDrawMesh : nullptr;
}

void EMeshMgr::DrawSubset(int slot, uint32_t attribId) {
    strmesh* r = GetRecord(slot);
    if (!r || !r->pMesh || !r->pDrawMesh) return;
    r->pDrawMesh->DrawSubset(attribId);
}

// ------------------------------------------------------------------ adding

int EMeshMgr::AddMesh(const char* path, int reserved, uint8_t centre) {
    if (!path || !*path) return -1;
    // A path that is already loaded returns its slot at once, whatever centre value is passed this
    // time.
    if (strmesh* found = FindMesh(path)) return found->slot;
    if (std::strlen(path) >= size_t(strmesh::kPathSize)) {
        // The record keeps at most 255 characters: a longer path could never
        // be found again, and its cache file would be written under another
        // name than the one it is looked for under.
        std::string msg = std::string("*** Mesh ") + path + " failed!";
        WriteLog(msg.c_str());
        Console::Print(msg.c_str());
        return -1;
    }
    int slot = -1;
    for (int i = 0; i < kMaxMeshes; ++i)
        if (!slots[i]) {
            slot = i;
            break;
        }
    if (slot < 0) {
        Console::Print("Too many different meshes!");
        return -1;
    }
    strmesh* rec = new strmesh();
    MemTracker::Add("EMeshMgr::strmesh");
    MemTracker::Add("strmesh");
    ++g_iLiveDirectA;
    // The old head is kept so that a failed load can take the new record off again. The slots
    // entry is not set here: the loaders fill it once they have a mesh.
    strmesh* oldHead = head;
    rec->next = oldHead;
    if (oldHead) oldHead->prev = rec;
    head = rec;
    rec->slot = slot;
    StrCopy(rec->path, path);

    if (LoadMesh(rec, path, reserved, centre)) return slot;

    // The loaders may stop halfway and leave buffers, a mesh or the slots entry behind, so all of
    // these are undone here. The record is still the head of the list, which makes unlinking a
    // plain return to oldHead.
    ReleaseContents(rec);
    slots[slot] = nullptr;
    head = oldHead;
    if (oldHead) oldHead->prev = nullptr;
    delete rec;
    MemTracker::Remove("EMeshMgr::strmesh");
    MemTracker::Remove("strmesh");
    --g_iLiveDirectA;
    std::string msg = std::string("*** Mesh ") + path + " failed!";
    WriteLog(msg.c_str());
    Console::Print(msg.c_str());
    return -1;
}

bool EMeshMgr::LoadMesh(strmesh* rec, const char* path, int, uint8_t centre) {
    if (!path || !*path) return false;
    char cache[300];
    CacheFileName(path, cache, sizeof cache);
    if (FileExists(cache)) {
        bool sound = true;
        if (LoadFromCache(rec, path, &sound)) return true;
        if (!sound) {
            // A damaged or foreign cache file is rebuilt from the .x.
            LogError(std::string("Mesh cache ") + cache + " is unusable, rebuilding it");
            // The failed try may have filled some of the record's pointers. BuildFromX writes over
            // them, so they must be released first or their objects would leak.
            ReleaseContents(rec);
            slots[rec->slot] = nullptr;
        } else {
            // Reached only when the file name was refused, since each other failure in
            // LoadFromCache clears the flag. The engine has already been asked to quit, so no
            // rebuild is tried.
            return false;
        }
    }
    return BuildFromX(rec, path, centre != 0);
}

void EMeshMgr::CopyMaterials(strmesh* rec, uint32_t count) {
    rec->numMaterials = std::min(count, kMaxMaterials);
    // A count without a material buffer is treated as no materials. The array below still gets one
    // zeroed element, so pMeshMaterials is not null after a load.
    if (rec->numMaterials > 0 && !rec->pMaterials) rec->numMaterials = 0;
    rec->pMeshMaterials = new D3DMATERIAL8[rec->numMaterials ? rec->numMaterials : 1]();
    MemTracker::Add("m_pMeshMaterials");
    if (rec->numMaterials == 0) return;
    const D3DXMATERIAL* m = static_cast<const D3DXMATERIAL*>(rec->pMaterials->GetBufferPointer());
    for (uint32_t i = 0; i < rec->numMaterials; ++i) {
        rec->pMeshMaterials[i] = m[i].MatD3D;
        // The .x format carries no ambient colour, so the diffuse one is used for both.
        rec->pMeshMaterials[i].Ambient = rec->pMeshMaterials[i].Diffuse;
    }
}

void EMeshMgr::ComputeBoundingBox(ID3DXMesh* mesh, D3DXVECTOR3* min, D3DXVECTOR3* max) {
    *min = D3DXVECTOR3(0, 0, 0);
    *max = D3DXVECTOR3(0, 0, 0);
    const DWORD n = mesh->GetNumVertices();
    const DWORD stride = mesh->GetNumBytesPerVertex();
    BYTE* v = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &v);
    // If the lock leaves v null the loop is skipped and the box stays at zero, as it does for a
    // mesh with no vertices. The first vertex seeds both corners; otherwise the origin would
    // always be inside the box.
    for (DWORD i = 0; i < n && v; ++i) {
        float p[3];
        std::memcpy(p, v + size_t(i) * stride, 12);
        if (i == 0) {
            *min = D3DXVECTOR3(p[0], p[1], p[2]);
            *max = *min;
            continue;
        }
        min->x = std::min(min->x, p[0]);
        min->y = std::min(min->y, p[1]);
        min->z = std::min(min->z, p[2]);
        max->x = std::max(max->x, p[0]);
        max->y = std::max(max->y, p[1]);
        max->z = std::max(max->z, p[2]);
    }
    mesh->UnlockVertexBuffer();
}

// The radius is measured from the model's origin, not from the middle of the box: a single vertex
// at (3, 4, 0) gives 5. Squared lengths are compared, so one root at the end is enough.
float EMeshMgr::ComputeBoundingRadius(ID3DXMesh* mesh) {
    const DWORD n = mesh->GetNumVertices();
    const DWORD stride = mesh->GetNumBytesPerVertex();
    BYTE* v = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &v);
    float r2 = 0;
    for (DWORD i = 0; i < n && v; ++i) {
        float p[3];
        std::memcpy(p, v + size_t(i) * stride, 12);
        r2 = std::max(r2, p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    }
    mesh->UnlockVertexBuffer();
    return std::sqrt(r2);
}

bool EMeshMgr::BuildFromX(strmesh* rec, const char* path, bool centre) {
    // Centring needs both the caller's wish and "prefabs" somewhere in the path; other meshes keep
    // their own origin.
    const bool doCentre = centre && ContainsNoCase(path, "prefabs");
    if (!IsValidFileName(path)) {
        WriteLog(path);
        Engine.RequestQuit();
        return false;
    }
    ID3DXMesh* mesh = nullptr;
    DWORD numMaterials = 0;
    if (DxFailed(D3DXLoadMeshFromX(path, D3DXMESH_SYSTEMMEM, m_pDevice, &rec->pAdjacency, &rec->pMaterials,
                                   &numMaterials, &mesh))) {
        LogError(D3DXGetLastMeshError());
        return false;
    }
    ++g_iLiveIndirectA;
    // The entry must be set before PrepareMesh, because RebuildDrawMesh finds the record through
    // its slot and would return without building a clone.
    slots[rec->slot] = rec;
    DWORD* adj = static_cast<DWORD*>(rec->pAdjacency->GetBufferPointer());

    ID3DXMesh* cleaned = nullptr;
    // Cleaning gives back a new mesh reference and rewrites the adjacency in place. The old mesh
    // is let go and the cleaned one counted, so the live counter stays level. If cleaning fails,
    // the loaded mesh is used as it is.
    if (DxSucceeded(D3DXCleanMesh(mesh, adj, &cleaned, adj, nullptr))) {
        ReleaseMesh(mesh);
        mesh = cleaned;
        ++g_iLiveIndirectA;
    } else {
        ReleaseObject(cleaned);
    }
    D3DXWELDEPSILONS eps;
    D3DXWeldVertices(mesh, &eps, adj, adj, nullptr, nullptr);
    if (DxFailed(D3DXValidMesh(mesh, adj))) {
        LogError(std::string(path) + ": the mesh is not valid");
        ReleaseMesh(mesh);
        return false;
    }
    CopyMaterials(rec, numMaterials);

    const DWORD n = mesh->GetNumVertices();
    const DWORD stride = mesh->GetNumBytesPerVertex();
    const bool hasNormal = (mesh->GetFVF() & D3DFVF_NORMAL) != 0;
    BYTE* v = nullptr;
    mesh->LockVertexBuffer(0, &v);
    ComputeBoundingBox(mesh, &rec->boxMin, &rec->boxMax);
    rec->radius = ComputeBoundingRadius(mesh);
    if (doCentre) {
        // The box was taken before any vertex moved, so its middle is the shift: x from 2 to 6 has
        // the middle 4 and becomes -2 to 2.
        D3DXVECTOR3 c((rec->boxMin.x + rec->boxMax.x) / 2, (rec->boxMin.y + rec->boxMax.y) / 2,
                      (rec->boxMin.z + rec->boxMax.z) / 2);
        for (DWORD i = 0; i < n; ++i) {
            float p[3];
            std::memcpy(p, v + size_t(i) * stride, 12);
            p[0] -= c.x;
            p[1] -= c.y;
            p[2] -= c.z;
            std::memcpy(v + size_t(i) * stride, p, 12);
        }
    }
    // From the file's axes into the game's: (x, y, z) -> (x, -z, y), and the
    // normal likewise.
    for (DWORD i = 0; i < n; ++i) {
        // Part 0 is the position and part 1 the normal, 12 bytes further on. Without a normal in
        // the format, the second pass would turn other vertex data.
        for (int part = 0; part < (hasNormal ? 2 : 1); ++part) {
            BYTE* at = v + size_t(i) * stride + size_t(part) * 12;
            float p[3];
            std::memcpy(p, at, 12);
            // For example (1, 2, 3) becomes (1, -3, 2). This is a quarter turn about x and not a
            // mirror, so the winding of the faces holds.
            float t[3] = {p[0], -p[2], p[1]};
            std::memcpy(at, t, 12);
        }
    }
    // Centring and the change of axes have moved the vertices, so the bounds are taken again from
    // the final positions.
    ComputeBoundingBox(mesh, &rec->boxMin, &rec->boxMax);
    rec->radius = ComputeBoundingRadius(mesh);
    mesh->UnlockVertexBuffer();

    if (DxFailed(mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, kFvf, m_pDevice, &rec->pMesh))) {
        LogError(std::string(path) + ": " + D3DXGetLastMeshError());
        ReleaseMesh(mesh);
        return false;
    }
    ++g_iLiveIndirectA;
    ReleaseMesh(mesh);
    // The offsets go in before PrepareMesh clones the draw mesh and before the cache is written. A
    // cache file therefore holds turned axes and offsets already, and LoadFromCache must not apply
    // them again.
    SetEmbossOffsets(rec->pMesh);
    if (!PrepareMesh(rec)) return false;
    SaveCache(rec);
    return true;
}

// A cache file is trusted only when it holds the game's vertex format and
// every attribute range's faces stay inside the range's vertices.
static bool CacheMeshIsSound(ID3DXMesh* mesh) {
    if (mesh->GetFVF() != EMeshMgr::kFvf) return false;
    DWORD n = 0;
    mesh->GetAttributeTable(nullptr, &n);
    std::vector<D3DXATTRIBUTERANGE> t(n);
    mesh->GetAttributeTable(t.data(), &n);
    const std::vector<uint16_t>& idx = mesh->IndexData();
    for (const D3DXATTRIBUTERANGE& r : t) {
        // The sums are made in 64 bits because a start near the top of 32 bits plus a count would
        // wrap to a small number and pass the test.
        if (uint64_t(r.FaceStart) + r.FaceCount > mesh->GetNumFaces()) return false;
        if (uint64_t(r.VertexStart) + r.VertexCount > mesh->GetNumVertices()) return false;
        for (DWORD f = r.FaceStart; f < r.FaceStart + r.FaceCount; ++f)
            for (int k = 0; k < 3; ++k) {
                DWORD i = idx[size_t(f) * 3 + size_t(k)];
                // A range starting at vertex 10 with 5 vertices accepts indices 10 to 14.
                if (i < r.VertexStart || i >= r.VertexStart + r.VertexCount) return false;
            }
    }
    // Faces outside every attribute range were not looked at above, so the whole index list is
    // also held against the vertex count.
    for (uint16_t i : idx)
        if (i >= mesh->GetNumVertices()) return false;
    return true;
}

bool EMeshMgr::LoadFromCache(strmesh* rec, const char* path, bool* soundFile) {
    *soundFile = true;
    if (!IsValidFileName(path)) {
        WriteLog(path);
        Engine.RequestQuit();
        return false;
    }
    char cache[300];
    CacheFileName(path, cache, sizeof cache);
    DWORD numMaterials = 0;
    if (DxFailed(D3DXLoadMeshFromX(cache, D3DXMESH_SYSTEMMEM, m_pDevice, &rec->pAdjacency, &rec->pMaterials,
                                   &numMaterials, &rec->pMesh))) {
        LogError(D3DXGetLastMeshError());
        *soundFile = false;
        return false;
    }
    ++g_iLiveIndirectA;
    slots[rec->slot] = rec;
    // The later steps read and write vertices at fixed places of kFvf, so another format is turned
    // away before they run.
    if (rec->pMesh->GetFVF() != kFvf) {
        *soundFile = false;
        return false;
    }
    CopyMaterials(rec, numMaterials);
    ComputeBoundingBox(rec->pMesh, &rec->boxMin, &rec->boxMax);
    rec->radius = ComputeBoundingRadius(rec->pMesh);
    if (!PrepareMesh(rec)) {
        *soundFile = false;
        return false;
    }
    // This check reads the attribute table, which the attribute sort in PrepareMesh builds, so it
    // comes after it. On failure LoadMesh releases the draw clone along with the rest.
    if (!CacheMeshIsSound(rec->pMesh)) {
        *soundFile = false;
        return false;
    }
    return true;
}

void EMeshMgr::SaveCache(strmesh* rec) {
    char cache[300];
    CacheFileName(rec->path, cache, sizeof cache);
    const D3DXMATERIAL* m =
        rec->pMaterials ? static_cast<const D3DXMATERIAL*>(rec->pMaterials->GetBufferPointer()) : nullptr;
    // A failed write is silent: the next load builds from the .x again.
    D3DXSaveMeshToX(cache, rec->pMesh, nullptr, m, m ? rec->numMaterials : 0, D3DXF_FILEFORMAT_BINARY);
}

// Writes the second texture coordinates, at byte 32, as the first ones, at byte 24, moved along
// the diagonal by 1/256 in length. That is about 0.00276 per axis: (0.5, 0.5) gives (0.50276,
// 0.49724).
void EMeshMgr::SetEmbossOffsets(ID3DXMesh* mesh) {
    const DWORD n = mesh->GetNumVertices();
    const DWORD stride = mesh->GetNumBytesPerVertex();
    BYTE* v = nullptr;
    mesh->LockVertexBuffer(0, &v);
    const float d = 0.70710677f / 256.0f;
    for (DWORD i = 0; i < n && v; ++i) {
        float uv[2];
        std::memcpy(uv, v + size_t(i) * stride + 24, 8);
        float e[2] = {uv[0] + d, uv[1] - d};
        std::memcpy(v + size_t(i) * stride + 32, e, 8);
    }
    mesh->UnlockVertexBuffer();
}

// The first pass sorts the faces by attribute, which makes the given adjacency out of date. It
// therefore writes the new one to temp, three entries per face, and the second pass works from
// that. If the first pass fails, the second is not run.
static bool OptimiseTwice(ID3DXMesh* mesh, const DWORD* adjacency) {
    std::vector<DWORD> temp(size_t(mesh->GetNumFaces()) * 3);
    MemTracker::Add("rgdwAdjacencyTemp ");
    bool ok = DxSucceeded(mesh->OptimizeInplace(kOptAttrSort, adjacency, temp.data(), nullptr, nullptr)) &&
              DxSucceeded(mesh->OptimizeInplace(kOptFull, temp.data(), nullptr, nullptr, nullptr));
    MemTracker::Remove("rgdwAdjacencyTemp ");
    return ok;
}

bool EMeshMgr::PrepareMesh(strmesh* rec) {
    const DWORD* adj = rec->pAdjacency ? static_cast<const DWORD*>(rec->pAdjacency->GetBufferPointer()) : nullptr;
    // Adjacency takes three DWORDs per face, so 10 faces need 120 bytes. A shorter buffer would be
    // read past its end and is passed as null instead.
    if (rec->pAdjacency && rec->pAdjacency->GetBufferSize() < rec->pMesh->GetNumFaces() * 12u) adj = nullptr;
    if (!OptimiseTwice(rec->pMesh, adj)) {
        LogError(std::string(rec->path) + ": the mesh cannot be optimised");
        return false;
    }
    DWORD n = 0;
    rec->pMesh->GetAttributeTable(nullptr, &n);
    // What the record's tables cannot hold is told once per load here, not
    // at every rebuild of the draw clone (which is sorted the same way and so
    // has as many ranges as the working mesh).
    if (n > DWORD(strmesh::kSubsets))
        LogError(std::string(rec->path) + ": more than 320 attribute ranges, the rest are not used");
    if (n > 256) LogError(std::string(rec->path) + ": more than 256 draw ranges, the rest are not drawn");
    if (rec->numMaterials > uint32_t(strmesh::kDrawRanges))
        LogError(std::string(rec->path) + ": more than 64 materials, the rest are not drawn");
    // Goes in as the room in the table and comes back as a count.
    DWORD room = strmesh::kSubsets;
    rec->pMesh->GetAttributeTable(rec->subsets, &room);
    RebuildDrawMesh(rec->slot);
    return true;
}

void EMeshMgr::RebuildDrawMesh(int slot) {
    strmesh* rec = GetRecord(slot);
    if (!rec || !rec->pMesh) return;
    ReleaseObject(rec->pDrawIB);
    ReleaseObject(rec->pDrawVB);
    ReleaseMesh(rec->pDrawMesh);
    // If the clone fails, the record stays loaded with its working mesh. PrepareMesh does not look
    // at the result, so a load can succeed without a draw mesh, and DrawSubset then draws nothing.
    if (DxFailed(rec->pMesh->CloneMeshFVF(D3DXMESH_MANAGED, kFvf, m_pDevice, &rec->pDrawMesh))) return;
    ++g_iLiveIndirectA;
    const DWORD* adj = rec->pAdjacency ? static_cast<const DWORD*>(rec->pAdjacency->GetBufferPointer()) : nullptr;
    if (rec->pAdjacency && rec->pAdjacency->GetBufferSize() < rec->pDrawMesh->GetNumFaces() * 12u) adj = nullptr;
    OptimiseTwice(rec->pDrawMesh, adj);
    if (m_pDevice) {
        rec->pDrawMesh->GetIndexBuffer(&rec->pDrawIB);
        rec->pDrawMesh->GetVertexBuffer(&rec->pDrawVB);
    }
    D3DXATTRIBUTERANGE scratch[256];
    DWORD n = 256;
    rec->pDrawMesh->GetAttributeTable(scratch, &n);
    // Clearing the counts first means that a material without a range has no triangles, instead of
    // those from an earlier build.
    for (int i = 0; i < strmesh::kDrawRanges; ++i) {
        rec->drawVertexCount[i] = 0;
        rec->drawTriangleCount[i] = 0;
    }
    const uint32_t count = std::min(rec->numMaterials, uint32_t(strmesh::kDrawRanges));
    for (uint32_t i = 0; i < count; ++i) {
        const D3DXATTRIBUTERANGE* r = nullptr;
        // After the sort a range often sits at its own id, so that place is tried before the
        // search. With ranges for ids 0 and 2, material 2 is found by the search at place 1, and
        // material 1 keeps its zero counts.
        if (i < n && scratch[i].AttribId == i) r = &scratch[i];
        for (DWORD k = 0; !r && k < n; ++k)
            if (scratch[k].AttribId == i) r = &scratch[k];
        if (!r) continue;
        rec->drawFirstVertex[i] = int(r->VertexStart);
        rec->drawVertexCount[i] = int(r->VertexCount);
        // Three indices per face: a range starting at face 10 starts at index 30.
        rec->drawFirstIndex[i] = int(3 * r->FaceStart);
        rec->drawTriangleCount[i] = int(r->FaceCount);
    }
}

void EMeshMgr::RecreateOptimisedMeshes() {
    for (strmesh* r = head; r; r = r->next) RebuildDrawMesh(r->slot);
}

// ------------------------------------------------------------------ freeing

void EMeshMgr::ReleaseContents(strmesh* rec) {
    // Each pointer is nulled after release, so this can run twice on one record, as it does when a
    // bad cache file is followed by a failed build.
    if (rec->pMeshMaterials) {
        delete[] rec->pMeshMaterials;
        rec->pMeshMaterials = nullptr;
        MemTracker::Remove("m_pMeshMaterials");
    }
    ReleaseObject(rec->pDrawIB);
    ReleaseObject(rec->pDrawVB);
    ReleaseMesh(rec->pMesh);
    ReleaseMesh(rec->pDrawMesh);
    ReleaseObject(rec->pAdjacency);
    ReleaseObject(rec->pMaterials);
    rec->numMaterials = 0;
}

void EMeshMgr::DeleteMesh(strmesh* rec) {
    if (!rec) return;
    if (rec->prev) rec->prev->next = rec->next;
    if (rec->next) rec->next->prev = rec->prev;
    if (head == rec) head = rec->next;
    ReleaseContents(rec);
    // The entry is cleared only if it still points to this record, so another record's slot is
    // left alone.
    if (rec->slot >= 0 && rec->slot < kMaxMeshes && slots[rec->slot] == rec) slots[rec->slot] = nullptr;
    delete rec;
    MemTracker::Remove("EMeshMgr::strmesh");
    MemTracker::Remove("strmesh");
    --g_iLiveDirectA;
}

void EMeshMgr::DeleteAll() {
    while (head) DeleteMesh(head);
}

void EMeshMgr::DeleteUnused() {
    // Without the query there is no way to tell which slots are in use, so nothing is deleted.
    if (!m_SlotQuery) return;
    std::vector<bool> used(kMaxMeshes, false);
    for (int i = 0; i < EEngine::kMaxObjects; ++i) {
        EWorldObject* o = Engine.Slot(i);
        // Only active objects of type 0 count as users; a mesh held just by an inactive object is
        // freed.
        if (!o || !o->m_bActive || o->m_iType != 0 || !o->m_pObject) continue;
        int s = m_SlotQuery(o->m_pObject);
        if (s >= 0 && s < kMaxMeshes) used[size_t(s)] = true;
    }
    for (strmesh* r = head; r;) {
        // DeleteMesh frees r, so the next link has to be read before it.
        strmesh* next = r->next;
        if (!used[size_t(r->slot)]) DeleteMesh(r);
        r = next;
    }
}
