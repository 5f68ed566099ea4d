#pragma once
// Skinned meshes of the utility library: a mesh with per-bone vertex weights
// and offset matrices, as a .x Mesh object with SkinWeights children gives
// it. It converts itself to a blended mesh for the device's vertex blending
// (the bone-combination table says which bones each group of faces uses) or
// fills a plain mesh on the CPU from per-bone matrices (software skinning).
//
// The rules:
// - A vertex's influences are the bones that give it a weight above 0; a
//   vertex without any gets weight 1 on bone 0.
// - The influences of the mesh are the most distinct bones one face names;
//   more than the device's blend matrices (MaxVertexBlendMatrices, 4 without
//   a device) fails the blended conversion with D3DXERR_TOOMANYINFLUENCES.
// - Blended conversion: faces are taken in attribute order and grouped
//   greedily into combinations of one attribute and at most `influences`
//   bones; every combination gets its own vertex range (shared vertices are
//   duplicated); a vertex stores its weights in the combination's slot order,
//   normalised to 1, the last slot implied. The mesh's attribute ids are the
//   combination numbers. Its format is XYZ (one influence) or
//   XYZB(influences - 1), then NORMAL and TEX1.
#include <string>
#include <vector>

#include "platform/d3dx/D3DXMesh.h"

namespace xfile {
class IDirectXFileData;
}

struct D3DXBONECOMBINATION {
    pgfx::DWORD AttribId;
    pgfx::DWORD FaceStart;
    pgfx::DWORD FaceCount;
    pgfx::DWORD VertexStart;
    pgfx::DWORD VertexCount;
    pgfx::DWORD* BoneId;  // one per influence slot, 0xFFFFFFFF for none
};

constexpr pgfx::DWORD D3DX_NO_BONE = 0xFFFFFFFF;

class ID3DXSkinMesh {
public:
    pgfx::ULONG AddRef() { return ++m_refs; }
    pgfx::ULONG Release();

    pgfx::DWORD GetNumBones() const { return pgfx::DWORD(m_boneNames.size()); }
    const char* GetBoneName(pgfx::DWORD bone) const;
    // The mesh without skinning (a reference is added).
    D3DXHRESULT GetOriginalMesh(ID3DXMesh** out);
    // The most distinct bones one face names (at least 1).
    D3DXHRESULT GetMaxFaceInfluences(pgfx::DWORD* out) const;

    // See the rules above. The table holds *numBoneCombinations entries, each
    // followed in the same buffer by its bone ids. Outputs other than the
    // mesh, the count and the table may be null.
    D3DXHRESULT ConvertToBlendedMesh(pgfx::DWORD options, const pgfx::DWORD* adjacencyIn, pgfx::DWORD* adjacencyOut,
                                     pgfx::DWORD* numBoneCombinations, ID3DXBuffer** boneCombinationTable,
                                     pgfx::DWORD* faceRemap, ID3DXBuffer** vertexRemap, ID3DXMesh** out);
    // A mesh of the original format and vertices, faces sorted by attribute
    // with an attribute table, for UpdateSkinnedMesh to fill. Weights below
    // minWeight are left out of the skinning.
    D3DXHRESULT GenerateSkinnedMesh(pgfx::DWORD options, float minWeight, const pgfx::DWORD* adjacencyIn,
                                    pgfx::DWORD* adjacencyOut, pgfx::DWORD* faceRemap, ID3DXBuffer** vertexRemap,
                                    ID3DXMesh** out);
    // Positions and normals of `out` (made by GenerateSkinnedMesh) from the
    // bone matrices: each vertex the weighted sum of itself through its
    // bones' matrices. `boneInvTransforms` is not needed (normals go through
    // the matrices' rotation part and are renormalised); it may be null.
    D3DXHRESULT UpdateSkinnedMesh(const D3DXMATRIX* boneTransforms, const D3DXMATRIX* boneInvTransforms,
                                  ID3DXMesh* out);

    // ---- library internals ----
    struct Influence {
        pgfx::DWORD bone;
        float weight;
    };
    static ID3DXSkinMesh* Make(ID3DXMesh* mesh, const D3DXSkinData& skin);
    const std::vector<std::vector<Influence>>& VertexInfluences() const { return m_influences; }

private:
    ID3DXSkinMesh() = default;
    ~ID3DXSkinMesh();
    std::vector<pgfx::DWORD> FaceBones(pgfx::DWORD face) const;

    pgfx::ULONG m_refs = 1;
    ID3DXMesh* m_mesh = nullptr;
    std::vector<std::string> m_boneNames;
    std::vector<std::vector<Influence>> m_influences;  // per vertex, by bone number
    float m_minWeight = 0;
};

// Loads one Mesh data object with its skin: adjacency (three per face),
// materials, the bone names (an array of text pointers into the same
// buffer), the bone offset matrices (D3DXMATRIX per bone) and the skin mesh.
// A mesh without SkinWeights gives a skin mesh of no bones. Outputs other
// than the skin mesh may be null.
D3DXHRESULT D3DXLoadSkinMeshFromXof(xfile::IDirectXFileData* meshObject, pgfx::DWORD options,
                                    pgfx::GfxDevice* device, ID3DXBuffer** adjacency, ID3DXBuffer** materials,
                                    pgfx::DWORD* numMaterials, ID3DXBuffer** boneNames,
                                    ID3DXBuffer** boneTransforms, ID3DXSkinMesh** skinMesh);
