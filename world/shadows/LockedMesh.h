#pragma once
// Read access to a D3DX mesh's positions and 16-bit triangles while its
// vertex and index buffers are locked (both unlocked on destruction).
#include <cstdint>
#include <cstring>

#include "platform/d3dx/D3DXMesh.h"
#include "platform/d3dx/math/D3DXMath.h"

class LockedMesh {
public:
    explicit LockedMesh(ID3DXMesh* mesh);
    ~LockedMesh();
    LockedMesh(const LockedMesh&) = delete;
    LockedMesh& operator=(const LockedMesh&) = delete;

    // Both buffers locked and each vertex holds a position.
    bool Ok() const { return m_vertices && m_indices && m_stride >= sizeof(D3DXVECTOR3); }
    unsigned FaceCount() const { return m_faceCount; }
    // The face's three indices; false when one names a vertex the mesh does
    // not have (the face is then skipped, so a damaged mesh reads nothing
    // past its vertices).
    bool Triangle(unsigned face, uint16_t i[3]) const {
        for (int k = 0; k < 3; ++k) {
            i[k] = m_indices[face * 3 + k];
            if (i[k] >= m_vertexCount) return false;
        }
        return true;
    }
    // The first 12 bytes of a vertex.
    D3DXVECTOR3 Position(uint16_t i) const {
        D3DXVECTOR3 p;
        std::memcpy(&p, m_vertices + size_t(i) * m_stride, sizeof p);
        return p;
    }

private:
    ID3DXMesh* m_pMesh;
    const pgfx::BYTE* m_vertices = nullptr;
    const uint16_t* m_indices = nullptr;
    unsigned m_stride = 0, m_vertexCount = 0, m_faceCount = 0;
};
