// The world's side of the engine's scene render: the mesh payload factory,
// the render services of the texture passes and the sky, the mesh cache's
// slot query, and the texture preloads.
#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "platform/gfx/GfxDevice.h"
#include "world/mesh/EMesh.h"
#include "world/mesh/EMeshMgr.h"
#include "world/texture/ETextureMgr.h"

namespace {

// Gives null for a null pointer and for a payload that is not an EMesh, so each caller tests the
// result before using it.
EMesh* AsMesh(MeshPayload* p) { return dynamic_cast<EMesh*>(p); }

}  // namespace

void WorldMeshRenderServices::RenderMeshes() { TextureMgr.RenderMeshes(); }

void WorldMeshRenderServices::DrawSkySubsets(MeshPayload* sky) {
    EMesh* mesh = AsMesh(sky);
    if (!mesh) return;
    for (uint32_t i = 0; i < mesh->m_uSubsetCount; ++i) {
        // Each sky subset has its own texture slot, bound just before its draw. The aurora below
        // uses the caller's one slot for all its subsets instead.
        TextureMgr.SetTexture(0, mesh->m_iTextureSlots[i]);
        mesh->DrawSubset(int(i), true);
    }
}

void WorldMeshRenderServices::DrawAuroraSubsets(MeshPayload* aurora, int32_t textureSlot) {
    EMesh* mesh = AsMesh(aurora);
    if (!mesh) return;
    for (uint32_t i = 0; i < mesh->m_uSubsetCount; ++i) {
        TextureMgr.SetTexture(0, textureSlot);
        mesh->DrawSubset(int(i), true);
    }
}

bool WorldMeshRenderServices::MeshHasGeometry(MeshPayload* mesh) { return mesh && mesh->GetD3DXMesh(); }

// A slot above 0 goes through the texture manager; 0 or less unbinds the stage.
void WorldMeshRenderServices::SetTexture(int stage, int slot) {
    if (slot > 0) {
        TextureMgr.SetTexture(stage, slot);
        return;
    }
    if (stage < 0 || stage >= ETextureMgr::kStages) return;
    if (pgfx::GfxDevice* d = TextureMgr.Device()) d->SetTexture(pgfx::DWORD(stage), nullptr);
    // The null texture went straight to the device, so the manager's own stage records are cleared
    // here to agree with it. The stage check above also keeps these array indexes in bounds.
    TextureMgr.m_pStageTextures[stage] = nullptr;
    TextureMgr.m_pStageCompanions[stage] = nullptr;
}

// Returns true only when the volume was handed to Draw, which needs ShadowVolumeStep to have left
// it built and in range.
bool WorldMeshRenderServices::DrawShadowVolume(EWorldObject* obj, int* triangles) {
    EMesh* mesh = obj ? AsMesh(static_cast<MeshPayload*>(obj->m_pObject)) : nullptr;
    if (!mesh || !mesh->m_pShadowVolume || !mesh->m_bShadowVolumeExists || !mesh->m_bShadowInRange) return false;
    // Volumes are kept in model space: drawn with their mesh's world matrix.
    if (Engine.m_pDevice) Engine.m_pDevice->SetTransform(pgfx::D3DTS_WORLD, &mesh->m_WorldMatrix);
    mesh->m_pShadowVolume->Draw(triangles);
    return true;
}

void WorldTextureEngineServices::CacheTexture(const char* fileName) { TextureMgr.GetTexture(fileName); }

namespace {

class DefaultWorldPayloads final : public WorldPayloadFactory {};

// The engine is given this object's address, so it has static storage and outlives
// InstallWorldRender.
DefaultWorldPayloads g_WorldPayloads;

int MeshSlotOf(const WorldPayload* object) {
    const EMesh* mesh = dynamic_cast<const EMesh*>(object);
    return mesh ? mesh->Slot() : -1;
}

}  // namespace

void InstallWorldRender() {
    Engine.SetPayloadFactory(&g_WorldPayloads);
    MeshMgr.SetSlotQuery(&MeshSlotOf);
    Camera.WireConsoleHooks();
}
