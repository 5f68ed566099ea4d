// Whole .x files into the mesh loader: frame trees with their transforms,
// several meshes joined into one, materials, normals, colours and texture
// coordinate sets. Bad input is refused; a loaded mesh is read in full.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/FuzzBaseSupport.h"
#include "fuzz/FuzzMeshSupport.h"
#include "platform/fs/FileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzbase::UsePrivateDataRoot();
    if (!fuzzbase::WriteInput("fuzz.x", data, size)) return 0;
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* materials = nullptr;
    pgfx::DWORD numMaterials = 0;
    if (DxSucceeded(D3DXLoadMeshFromX("fuzz.x", D3DXMESH_SYSTEMMEM, nullptr, &adjacency, &materials, &numMaterials,
                                      &mesh)) &&
        mesh) {
        fuzzmesh::TouchMesh(mesh, adjacency, materials, numMaterials);
        mesh->Release();
    }
    if (adjacency) adjacency->Release();
    if (materials) materials->Release();
    pfs::Delete("fuzz.x");
    return 0;
}
