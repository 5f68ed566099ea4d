/*
 * Supplies the device-state steps of a projected-shadow pass. A caller saves the states and
 * transforms, opens a MapTarget, draws casters under SetFlatColourStages, then lets the MapTarget
 * end so the frame's target returns. The finished map is then laid over the receivers with
 * SetProjectionStates, a matrix from TextureTransform and DrawReceiver. The saved structs hold no
 * texture bindings, so a bound map has to be taken off separately with UnbindMap.
 */
#include "world/shadows/ShadowPass.h"

#include <cstring>

#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectPayloads.h"
#include "world/mesh/EMesh.h"
#include "world/texture/ETextureMgr.h"

using namespace pgfx;

namespace shadowpass {

namespace {

// Each table pairs by index with an array in SavedStates, and its length is repeated there and in
// the Save and Restore loops. Every state that SetFlatColourStages and SetProjectionStates change
// is in these tables; a newly changed state must be added, or it stays set after Restore.
constexpr D3DRENDERSTATETYPE kRender[8] = {D3DRS_LIGHTING,  D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
                                           D3DRS_DESTBLEND, D3DRS_BLENDOP,          D3DRS_SHADEMODE,
                                           D3DRS_TEXTUREFACTOR, D3DRS_ZWRITEENABLE};
constexpr D3DTEXTURESTAGESTATETYPE kStage0[9] = {
    D3DTSS_COLORARG1,     D3DTSS_COLORARG2,             D3DTSS_COLOROP,   D3DTSS_ALPHAOP,   D3DTSS_TEXCOORDINDEX,
    D3DTSS_TEXTURETRANSFORMFLAGS, D3DTSS_ADDRESSU, D3DTSS_ADDRESSV, D3DTSS_ADDRESSW};
constexpr D3DTEXTURESTAGESTATETYPE kStage1[2] = {D3DTSS_COLOROP, D3DTSS_ALPHAOP};

// Changes the device and the texture manager's record together. A bind made on the device alone
// would leave the record naming the previous texture.
void BindStage(GfxDevice* d, int stage, GfxTexture* texture) {
    d->SetTexture(DWORD(stage), texture);
    TextureMgr.m_pStageTextures[stage] = texture;
    TextureMgr.m_pStageCompanions[stage] = nullptr;
}

}  // namespace

void SavedStates::Save(GfxDevice* d) {
    for (int i = 0; i < 8; ++i) d->GetRenderState(kRender[i], &render[i]);
    for (int i = 0; i < 9; ++i) d->GetTextureStageState(0, kStage0[i], &stage0[i]);
    for (int i = 0; i < 2; ++i) d->GetTextureStageState(1, kStage1[i], &stage1[i]);
}

void SavedStates::Restore(GfxDevice* d) const {
    for (int i = 0; i < 8; ++i) d->SetRenderState(kRender[i], render[i]);
    for (int i = 0; i < 9; ++i) d->SetTextureStageState(0, kStage0[i], stage0[i]);
    for (int i = 0; i < 2; ++i) d->SetTextureStageState(1, kStage1[i], stage1[i]);
}

void SavedTransforms::Save(GfxDevice* d) {
    d->GetTransform(D3DTS_VIEW, &view);
    d->GetTransform(D3DTS_PROJECTION, &projection);
    d->GetTransform(D3DTS_TEXTURE0, &texture0);
    d->GetTransform(D3DTS_TEXTURE1, &texture1);
}

void SavedTransforms::Restore(GfxDevice* d) const {
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    d->SetTransform(D3DTS_TEXTURE0, &texture0);
    d->SetTransform(D3DTS_TEXTURE1, &texture1);
}

void SavedTextureTransforms::Save(GfxDevice* d) {
    d->GetTransform(D3DTS_TEXTURE0, &texture0);
    d->GetTransform(D3DTS_TEXTURE1, &texture1);
}

void SavedTextureTransforms::Restore(GfxDevice* d) const {
    d->SetTransform(D3DTS_TEXTURE0, &texture0);
    d->SetTransform(D3DTS_TEXTURE1, &texture1);
}

// The two Get calls hand back surfaces with a reference added, which the destructor releases. A
// frame without a depth surface leaves m_pDepth null, and null is then what gets restored.
MapTarget::MapTarget(GfxDevice* d, GfxSurface* colour, GfxSurface* depth, int size) : m_pDevice(d) {
    d->GetRenderTarget(&m_pTarget);
    d->GetDepthStencilSurface(&m_pDepth);
    d->GetViewport(&m_Viewport);
    d->SetRenderTarget(colour, depth);
    const D3DVIEWPORT8 vp{0, 0, DWORD(size), DWORD(size), 0.0f, 1.0f};
    // Has to follow SetRenderTarget, which in Direct3D 8 resets the viewport to the whole new
    // target. The destructor keeps the same order for the same reason.
    d->SetViewport(&vp);
}

MapTarget::~MapTarget() {
    m_pDevice->SetRenderTarget(m_pTarget, m_pDepth);
    m_pDevice->SetViewport(&m_Viewport);
    if (m_pTarget) m_pTarget->Release();
    if (m_pDepth) m_pDepth->Release();
}

// SELECTARG2 passes the texture factor through alone, so COLORARG1 does not matter here.
// Coordinate index 0 and the disabled transform undo the camera-space projection that
// SetProjectionStates sets up on this stage.
void SetFlatColourStages(GfxDevice* d, uint32_t colour) {
    d->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    BindStage(d, 1, nullptr);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    BindStage(d, 0, nullptr);
}

// `at` must differ from `eye` and not lie straight above or below it, because the sideways axis is
// the cross product of up and the view direction.
D3DXMATRIX LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& at) {
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXMATRIX m;
    D3DXMatrixLookAtLH(&m, &eye, &at, &up);
    return m;
}

D3DXVECTOR3 Normalised(const D3DXVECTOR3& dir) {
    float len = D3DXVec3Length(&dir);
    if (len == 0) len = 1;
    return dir / len;
}

// The bias maps clip space to texture space for row vectors: u = 0.5x + 0.5w and v = -0.5y + 0.5w.
// After the divide, clip corner (-1, 1) becomes (0, 0) and (1, -1) becomes (1, 1).
D3DXMATRIX TextureTransform(const D3DXMATRIX& cameraView, const D3DXMATRIX& lightView, const D3DXMATRIX& projection) {
    D3DXMATRIX bias;
    std::memset(&bias, 0, sizeof bias);
    bias.m[0][0] = 0.5f;
    bias.m[1][1] = -0.5f;
    bias.m[3][0] = 0.5f;
    bias.m[3][1] = 0.5f;
    // Copies w into the third coordinate and drops the depth, because COUNT3 with PROJECTED
    // divides by the third coordinate.
    bias.m[3][2] = 1.0f;
    bias.m[3][3] = 1.0f;
    D3DXMATRIX inv, t;
    // The stage generates its coordinates from camera-space positions, so the camera's view is
    // undone first to get back to world space.
    D3DXMatrixInverse(&inv, nullptr, &cameraView);
    D3DXMatrixMultiply(&t, &inv, &lightView);
    D3DXMatrixMultiply(&t, &t, &projection);
    D3DXMatrixMultiply(&t, &t, &bias);
    return t;
}

void SetTextureTransform(GfxDevice* d, const D3DXMATRIX& t) {
    if (SUCCEEDED(d->SetTransform(D3DTS_TEXTURE1, &t))) d->SetTransform(D3DTS_TEXTURE0, &t);
}

void SetProjectionStates(GfxDevice* d, GfxTexture* map) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    // The result is the receiver's colour times the map's: a white texel changes nothing, while
    // 0.5 turns a receiver value of 0.8 into 0.4.
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    // The receivers' depth is in the buffer already; written again with the
    // pass's z-bias it would stand in front of what is drawn after (the
    // stencil volumes, characters and light rays near the ground).
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    BindStage(d, 0, map);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Coordinates come from the vertex position, so a receiver's own texture coordinates play no
    // part. With clamping, points outside the map take its edge texels, so a caster touching the
    // edge would smear outwards.
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
    d->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(0, D3DTSS_ADDRESSW, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetRenderState(D3DRS_LIGHTING, 0);
}

void UnbindMap(GfxDevice* d) { BindStage(d, 0, nullptr); }

void DrawReceiver(EWorldObject* obj) {
    // The type is tested before the cast because m_pObject is read as a MeshPayload only for mesh
    // objects. A payload that is not an EMesh draws nothing.
    if (!obj || obj->m_iType != OBJ_MESH || !obj->m_pObject) return;
    if (EMesh* mesh = dynamic_cast<EMesh*>(static_cast<MeshPayload*>(obj->m_pObject))) mesh->RenderOpaqueSubsets();
}

}  // namespace shadowpass
