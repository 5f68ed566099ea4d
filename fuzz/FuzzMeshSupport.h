#pragma once
// Shared checks of the mesh targets: every byte of a loaded mesh's vertex,
// index and attribute buffers, its adjacency and its materials is read, so
// that a size that is wrong shows under the sanitizers, and the bounds are
// computed over its vertices.
#include <cstring>

#include "fuzz/FuzzDeviceSupport.h"
#include "platform/d3dx/D3DXMesh.h"

namespace fuzzmesh {

inline void TouchMesh(ID3DXMesh* mesh, ID3DXBuffer* adjacency, ID3DXBuffer* materials, pgfx::DWORD numMaterials) {
    using namespace pgfx;
    const DWORD vertices = mesh->GetNumVertices(), faces = mesh->GetNumFaces();
    BYTE* v = nullptr;
    if (DxSucceeded(mesh->LockVertexBuffer(0, &v)) && v) {
        fuzzdev::Touch(v, size_t(vertices) * mesh->GetNumBytesPerVertex());
        D3DXVECTOR3 lo, hi, centre;
        float radius = 0;
        D3DXComputeBoundingBox(v, vertices, mesh->GetFVF(), &lo, &hi);
        D3DXComputeBoundingSphere(v, vertices, mesh->GetFVF(), &centre, &radius);
        mesh->UnlockVertexBuffer();
    }
    BYTE* i = nullptr;
    if (DxSucceeded(mesh->LockIndexBuffer(0, &i)) && i) {
        fuzzdev::Touch(i, size_t(faces) * 3 * sizeof(uint16_t));
        mesh->UnlockIndexBuffer();
    }
    DWORD* a = nullptr;
    if (DxSucceeded(mesh->LockAttributeBuffer(0, &a)) && a) {
        fuzzdev::Touch(reinterpret_cast<const uint8_t*>(a), size_t(faces) * sizeof(DWORD));
        mesh->UnlockAttributeBuffer();
    }
    DWORD ranges = 0;
    mesh->GetAttributeTable(nullptr, &ranges);
    if (adjacency && adjacency->GetBufferPointer())
        fuzzdev::Touch(static_cast<const uint8_t*>(adjacency->GetBufferPointer()), adjacency->GetBufferSize());
    if (materials && materials->GetBufferPointer() && numMaterials) {
        const auto* m = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
        if (size_t(numMaterials) * sizeof(D3DXMATERIAL) > materials->GetBufferSize()) __builtin_trap();
        size_t names = 0;
        for (DWORD k = 0; k < numMaterials; ++k)
            if (m[k].pTextureFilename) names += std::strlen(m[k].pTextureFilename);
        volatile size_t sink = names;
        (void)sink;
    }
}

}  // namespace fuzzmesh
