#pragma once
// Where each component of a flexible-vertex-format vertex lies.
#include <cstdint>
#include <string>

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

}  // namespace d3dxmesh

// Records why the last load or save failed (D3DXGetLastMeshError).
void D3DXMeshSetLastError(const std::string& text);
