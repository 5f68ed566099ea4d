#pragma once
// The shared cache of static meshes. Every mesh file is loaded once and
// shared, by slot number, between all world objects that name it. The first
// load cleans, welds and validates the mesh, turns it into the game's axes,
// adds the emboss texture coordinates, sorts and optimises it and writes the
// result to "!opt\" (the file's path with '\' turned into '_', then "y.x");
// every later load, in this run or the next, reads that file instead.
//
// Each record holds the working mesh (read by collision, physics and shadow
// code) and a managed draw clone with one draw range per material.
#include <cstdint>

#include "platform/d3dx/D3DXMesh.h"
#include "platform/gfx/GfxDevice.h"

class WorldPayload;

struct strmesh {
    static constexpr int kPathSize = 256;
    static constexpr int kDrawRanges = 64;
    static constexpr int kSubsets = 320;

    int slot = 0;
    char path[kPathSize] = {};
    ID3DXMesh* pMesh = nullptr;       // working mesh, vertex format 0x312, system memory
    ID3DXMesh* pDrawMesh = nullptr;   // managed draw clone, same format
    uint8_t bWorldTexCoordsGiven = 0; // set by the first mesh object that writes world-plane coordinates
    pgfx::GfxIndexBuffer* pDrawIB = nullptr;
    pgfx::GfxVertexBuffer* pDrawVB = nullptr;
    int drawFirstVertex[kDrawRanges] = {};
    int drawVertexCount[kDrawRanges] = {};
    int drawFirstIndex[kDrawRanges] = {};
    int drawTriangleCount[kDrawRanges] = {};
    D3DXATTRIBUTERANGE subsets[kSubsets] = {};  // the working mesh's attribute table
    ID3DXBuffer* pAdjacency = nullptr;          // as loaded; not renumbered by the optimisation
    ID3DXBuffer* pMaterials = nullptr;          // D3DXMATERIAL entries of the file
    uint32_t numMaterials = 0;                  // capped at 512
    pgfx::D3DMATERIAL8* pMeshMaterials = nullptr;  // copies, ambient = diffuse
    D3DXVECTOR3 boxMin{0, 0, 0};
    D3DXVECTOR3 boxMax{0, 0, 0};
    D3DXVECTOR3 centre{0, 0, 0};  // always (0, 0, 0)
    float radius = 0;             // largest distance of a vertex from the mesh's origin
    strmesh* next = nullptr;
    strmesh* prev = nullptr;
};

class EMeshMgr {
public:
    static constexpr int kMaxMeshes = 1024;
    static constexpr uint32_t kMaxMaterials = 512;
    static constexpr uint32_t kFvf = 0x312;

    EMeshMgr();
    virtual ~EMeshMgr();

    // Slot of the mesh (loaded on first request), or -1. `reserved` has no
    // effect; `centre` centres a mesh whose path contains "prefabs" on its
    // box when it is first built.
    int AddMesh(const char* path, int reserved, uint8_t centre);
    strmesh* FindMesh(const char* path);
    strmesh* GetRecord(int slot);
    ID3DXMesh* GetMesh(int slot);
    ID3DXMesh* GetDrawMesh(int slot);
    void DrawSubset(int slot, uint32_t attribId);
    void RebuildDrawMesh(int slot);
    void RecreateOptimisedMeshes();
    void DeleteUnused();
    void DeleteMesh(strmesh* rec);
    void DeleteAll();

    // The device the draw clones are made on (null: CPU-side clones only,
    // which draw nothing).
    void SetDevice(pgfx::GfxDevice* device) { m_pDevice = device; }
    // How DeleteUnused learns the cache slot of a placed mesh's object;
    // -1 for an object that holds no slot. Until a query is installed every
    // record counts as used.
    using SlotQuery = int (*)(const WorldPayload* meshObject);
    void SetSlotQuery(SlotQuery q) { m_SlotQuery = q; }

    // "!opt\" + path with every '\' replaced by '_' + "y.x".
    static void CacheFileName(const char* path, char* out, int size);

    strmesh* head = nullptr;
    strmesh* slots[kMaxMeshes] = {};

private:
    bool LoadMesh(strmesh* rec, const char* path, int reserved, uint8_t centre);
    bool BuildFromX(strmesh* rec, const char* path, bool centre);
    bool LoadFromCache(strmesh* rec, const char* path, bool* soundFile);
    void SaveCache(strmesh* rec);
    bool PrepareMesh(strmesh* rec);
    void SetEmbossOffsets(ID3DXMesh* mesh);
    void CopyMaterials(strmesh* rec, uint32_t count);
    void ReleaseContents(strmesh* rec);
    static void ComputeBoundingBox(ID3DXMesh* mesh, D3DXVECTOR3* min, D3DXVECTOR3* max);
    static float ComputeBoundingRadius(ID3DXMesh* mesh);

    pgfx::GfxDevice* m_pDevice = nullptr;
    SlotQuery m_SlotQuery = nullptr;
};

extern EMeshMgr MeshMgr;
