#pragma once
// A light ray: translucent quads running from a mesh's outline, as the sun
// sees it, away from the sun; full colour at the mesh, transparent black at
// the far end. The mesh decides when to build it; the engine's light-ray
// pass sets the blending and draws it with the mesh's world matrix.
#include <cstdint>

#include "platform/d3dx/D3DXMesh.h"
#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxDevice.h"

class ELightRay {
public:
    static constexpr unsigned kStride = 16;  // position, then an ARGB colour
    static constexpr pgfx::DWORD kFVF = pgfx::D3DFVF_XYZ | pgfx::D3DFVF_DIFFUSE;

    ELightRay();
    virtual ~ELightRay();
    ELightRay(const ELightRay&) = delete;
    ELightRay& operator=(const ELightRay&) = delete;

    void Reset() { m_uVertexCount = 0; }
    // Sizes the buffer for the outline of `mesh` lit from `d` (model space,
    // towards the sun): 6 vertices an edge and 24 spare.
    void Create(ID3DXMesh* mesh, pgfx::GfxDevice* device, const D3DXVECTOR3& d);
    // Writes the quads, `length` long; the vertex count. `flag` is kept by
    // the mesh only.
    unsigned Update(ID3DXMesh* mesh, const D3DXVECTOR3& d, float length, uint32_t colour, bool flag);
    // Draws the quads; the vertex count (0 without a buffer).
    unsigned Render(pgfx::GfxDevice* device);

    bool HasBuffer() const { return m_pBuffer != nullptr; }
    unsigned VertexCount() const { return m_uVertexCount; }
    unsigned Capacity() const { return m_uCapacity; }

private:
    void ReleaseBuffer();

    pgfx::GfxVertexBuffer* m_pBuffer = nullptr;
    unsigned m_uVertexCount = 0;
    unsigned m_uCapacity = 0;
};
