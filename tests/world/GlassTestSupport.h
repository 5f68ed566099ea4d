#pragma once
// A mesh object of one triangle whose D3DX mesh the glass tests build
// themselves (position, normal and one texture pair per vertex), with or
// without an attribute table, its range's texture slot and its placement.
#include <cstring>
#include <vector>

#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectPayloads.h"
#include "platform/d3dx/D3DXMesh.h"

namespace glasstest {

class TriangleMesh : public MeshPayload {
public:
    TriangleMesh(const D3DXVECTOR3 (&p)[3], const float (&uv)[3][2], bool table, int32_t slot,
                 const D3DXVECTOR3& at) {
        using namespace pgfx;
        ID3DXMesh::Create(1, 3, D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, nullptr, &mesh);
        std::vector<uint8_t> vertices(3 * 32, 0);
        for (int i = 0; i < 3; ++i) {
            std::memcpy(&vertices[size_t(i) * 32], &p[i], 12);
            std::memcpy(&vertices[size_t(i) * 32 + 24], uv[i], 8);
        }
        mesh->Assign(vertices, {0, 1, 2}, {0});
        if (table) mesh->AttributeTable() = {{0, 0, 1, 0, 3}};
        subset.textureSlot = slot;
        view.subsetCount = 1;
        view.subsets = &subset;
        D3DXMatrixTranslation(&world, at.x, at.y, at.z);
        object.m_bActive = 1;
        object.m_iType = OBJ_MESH;
        object.m_pObject = this;
    }
    ~TriangleMesh() override {
        object.m_pObject = nullptr;
        mesh->Release();
    }
    const MeshCollisionView* CollisionView() const override { return &view; }
    void* GetD3DXMesh() const override { return mesh; }
    void GetWorldMatrix(D3DXMATRIX* out) const override { *out = world; }

    ID3DXMesh* mesh = nullptr;
    MeshSubsetView subset;
    MeshCollisionView view;
    D3DXMATRIX world;
    EWorldObject object;  // the slot that holds it
};

}  // namespace glasstest
