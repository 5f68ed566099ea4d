#pragma once
// Where each component of a flexible-vertex-format vertex lies.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx/D3DXMesh.h"

namespace xfile {
struct MaterialData;
}

namespace d3dxmesh {

struct FvfLayout {
    bool valid = false;
    uint32_t stride = 0;
    int positionFloats = 0;  // 3 for XYZ, 4 for XYZRHW, 3 + weights for XYZBn
    int weightFloats = 0;    // blend weights after x, y, z
    int normal = -1;         // byte offsets, -1 when absent
    int psize = -1;
    int diffuse = -1;
    int specular = -1;
    int texCount = 0;
    int tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int texDim[8] = {};
};

FvfLayout LayoutOf(uint32_t fvf);

// The materials as one buffer: the D3DXMATERIAL array, then the texture file
// names it points to. Null for no materials.
ID3DXBuffer* MaterialBuffer(const std::vector<const xfile::MaterialData*>& mats);

// The template declarations a saved mesh file carries, in order.
const std::vector<std::string>& SavedMeshTemplates();

// Reads a binary .x file in exactly the layout D3DXSaveMeshToX writes (one
// unnamed Mesh with triangles, normals indexed like the positions, up to
// three texture sets and a material list) straight into a mesh, with the
// same result as the general reader. False, with no output touched, for any
// other content: the caller then reads it the general way.
bool LoadSavedMesh(const uint8_t* bytes, size_t size, uint32_t options, pgfx::GfxDevice* device,
                   ID3DXBuffer** adjacency, ID3DXBuffer** materials, uint32_t* numMaterials, ID3DXMesh** mesh);

}  // namespace d3dxmesh

// Records why the last load or save failed (D3DXGetLastMeshError).
void D3DXMeshSetLastError(const std::string& text);
