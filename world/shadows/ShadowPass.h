#pragma once
// What the two projected-shadow passes (the characters' and the trees') share:
// saving and restoring the device state they touch, drawing into a shadow map
// in one flat colour as the sun sees it, and projecting that map onto the
// receiving meshes with a multiplying blend.
#include <cstdint>

#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxDevice.h"

struct EWorldObject;

namespace shadowpass {

// The render and stage-0/1 states a pass changes, saved and written back.
struct SavedStates {
    pgfx::DWORD render[8] = {};
    pgfx::DWORD stage0[9] = {};
    pgfx::DWORD stage1[2] = {};
    void Save(pgfx::GfxDevice* d);
    void Restore(pgfx::GfxDevice* d) const;
};

// View, projection and the texture-0 and texture-1 transforms.
struct SavedTransforms {
    D3DXMATRIX view{}, projection{}, texture0{}, texture1{};
    void Save(pgfx::GfxDevice* d);
    void Restore(pgfx::GfxDevice* d) const;
};

// Only the two texture transforms.
struct SavedTextureTransforms {
    D3DXMATRIX texture0{}, texture1{};
    void Save(pgfx::GfxDevice* d);
    void Restore(pgfx::GfxDevice* d) const;
};

// Draws into a shadow map while it lives: the frame's target, depth surface
// and viewport are saved, the map's set with a size x size viewport, and the
// three written back (and their references dropped) on destruction.
class MapTarget {
public:
    MapTarget(pgfx::GfxDevice* d, pgfx::GfxSurface* colour, pgfx::GfxSurface* depth, int size);
    ~MapTarget();
    MapTarget(const MapTarget&) = delete;
    MapTarget& operator=(const MapTarget&) = delete;

private:
    pgfx::GfxDevice* m_pDevice;
    pgfx::GfxSurface* m_pTarget = nullptr;
    pgfx::GfxSurface* m_pDepth = nullptr;
    pgfx::D3DVIEWPORT8 m_Viewport{};
};

// Stage 0 gives `colour` (the texture factor) with no texture, stage 1 off:
// what a caster is drawn with into its map.
void SetFlatColourStages(pgfx::GfxDevice* d, uint32_t colour);

// Left-handed look-at with up (0, 1, 0).
D3DXMATRIX LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& at);
// The sun's direction `dir` normalised; a zero vector stays zero.
D3DXVECTOR3 Normalised(const D3DXVECTOR3& dir);
// inverse(cameraView) x lightView x projection x bias: camera space to the
// map's texture space (row 0 at the top).
D3DXMATRIX TextureTransform(const D3DXMATRIX& cameraView, const D3DXMATRIX& lightView, const D3DXMATRIX& projection);
// Texture-1 transform, then texture-0 when that took.
void SetTextureTransform(pgfx::GfxDevice* d, const D3DXMATRIX& t);

// The multiplying blend without depth writes and stage 0 reading `map` at
// the projected camera-space position, clamped; stage 1 off.
void SetProjectionStates(pgfx::GfxDevice* d, pgfx::GfxTexture* map);
// Unbinds the map from stage 0 (and from the texture manager's record).
void UnbindMap(pgfx::GfxDevice* d);

// Draws the opaque subsets of a receiver that still holds its mesh.
void DrawReceiver(EWorldObject* obj);

}  // namespace shadowpass
