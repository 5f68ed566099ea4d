#pragma once
// A stencil shadow volume: position-only triangles that close the space a
// mesh shades away from one light, made of the mesh's silhouette edges
// pulled away from the light, a near cap and a far cap. The engine's stencil
// pass draws them into the stencil buffer and darkens what they mark.
//
// Two builders: the sun's (a direction; the volume stays in the mesh's own
// space and is drawn with the mesh's world matrix) and a point light's (a
// position and a range; the volume is built in world space and drawn with an
// identity world).
#include <cstdint>

#include "platform/d3dx/D3DXMesh.h"
#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxDevice.h"
#include "world/mesh/EMesh.h"

// One silhouette edge: two 16-bit vertex indices of the mesh.
struct SilhouetteEdge {
    uint16_t a, b;
};

// The scratch list of edges shared by every build (volumes and light rays):
// main thread only, one build at a time.
constexpr int kMaxSilhouetteEdges = 191995;
SilhouetteEdge* SharedSilhouetteEdges();

// Adds the edge (a, b) to `list`, or, when (a, b) or (b, a) is listed
// already, removes that entry (the last entry takes its place): an edge
// shared by two contributing triangles cancels. Nothing once `count` exceeds
// kMaxSilhouetteEdges - 1.
void AddSilhouetteEdge(SilhouetteEdge* list, int& count, uint16_t a, uint16_t b);

class EShadowVolume final : public MeshShadowVolume {
public:
    static constexpr unsigned kVertexLimit = 63994;  // vertices one buffer may hold
    static constexpr unsigned kStride = 12;          // position only

    EShadowVolume() = default;
    ~EShadowVolume() override;
    EShadowVolume(const EShadowVolume&) = delete;
    EShadowVolume& operator=(const EShadowVolume&) = delete;

    // The mesh's view: its cached D3DX mesh and the engine's device.
    bool HasBuffer() const override { return m_pBuffer != nullptr; }
    void CreateBuffer(EMesh& mesh, const D3DXVECTOR3& dir) override;
    void CreatePointBuffer(EMesh& mesh, const D3DXVECTOR3& light, const D3DXMATRIX& world) override;
    void BuildDirectional(EMesh& mesh, const D3DXVECTOR3& dir) override;
    void BuildPoint(EMesh& mesh, const D3DXVECTOR3& light, const D3DXMATRIX& world, float range) override;
    void Draw(int* triangles) override;
    void ReleaseBuffer() override;

    // The same on an explicit mesh and device.
    // Makes the buffer for 8 x the mesh's vertices + 96, at most kVertexLimit
    // (the console and "!error.txt" hear of the cap). Nothing when a buffer
    // exists or the mesh is null.
    void CreateBuffer(ID3DXMesh* mesh, pgfx::GfxDevice* device);
    // `light` is the extrusion vector in the mesh's own space (towards where
    // the shadow falls); its length sets how far the volume reaches.
    void BuildDirectional(ID3DXMesh* mesh, const D3DXVECTOR3* light);
    void BuildPoint(ID3DXMesh* mesh, const D3DXVECTOR3* light, const D3DXMATRIX& world, float range);
    // Draws the volume; the vertex count (0 without a buffer).
    unsigned Render(pgfx::GfxDevice* device);

    unsigned VertexCount() const { return m_uVertexCount; }
    unsigned Capacity() const { return m_uCapacity; }
    bool WorldSpace() const { return m_bWorldSpace != 0; }

private:
    template <class Fn>
    void WithLocks(ID3DXMesh* mesh, Fn&& build);

    uint8_t m_bWorldSpace = 0;
    pgfx::GfxVertexBuffer* m_pBuffer = nullptr;
    pgfx::DWORD m_dwFVF = pgfx::D3DFVF_XYZ;
    unsigned m_uVertexCount = 0;
    unsigned m_uCapacity = 0;
};
