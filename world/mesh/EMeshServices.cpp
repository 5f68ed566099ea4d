// The world's side of the engine's scene render: the mesh payload factory,
// the render services of the texture passes and the sky, and the mesh
// cache's slot query.
#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "core/draw/EFont.h"
#include "platform/gfx/GfxDevice.h"
#include "world/mesh/EMesh.h"
#include "world/mesh/EMeshMgr.h"
#include "world/texture/ETextureMgr.h"

namespace {

EMesh* AsMesh(MeshPayload* p) { return dynamic_cast<EMesh*>(p); }

class WorldRenderServices final : public RenderServices {
public:
    void RenderMeshes() override { TextureMgr.RenderMeshes(); }

    void DrawSkySubsets(MeshPayload* sky) override {
        EMesh* mesh = AsMesh(sky);
        if (!mesh) return;
        for (uint32_t i = 0; i < mesh->m_uSubsetCount; ++i) {
            TextureMgr.SetTexture(0, mesh->m_iTextureSlots[i]);
            mesh->DrawSubset(int(i), true);
        }
    }

    void DrawAuroraSubsets(MeshPayload* aurora, int32_t textureSlot) override {
        EMesh* mesh = AsMesh(aurora);
        if (!mesh) return;
        for (uint32_t i = 0; i < mesh->m_uSubsetCount; ++i) {
            TextureMgr.SetTexture(0, textureSlot);
            mesh->DrawSubset(int(i), true);
        }
    }

    void SetTexture(int stage, int slot) override {
        if (slot > 0) {
            TextureMgr.SetTexture(stage, slot);
            return;
        }
        if (stage < 0 || stage >= ETextureMgr::kStages) return;
        if (pgfx::GfxDevice* d = TextureMgr.Device()) d->SetTexture(pgfx::DWORD(stage), nullptr);
        TextureMgr.m_pStageTextures[stage] = nullptr;
        TextureMgr.m_pStageCompanions[stage] = nullptr;
    }

    bool DrawShadowVolume(EWorldObject* obj, int* triangles) override {
        EMesh* mesh = obj ? AsMesh(static_cast<MeshPayload*>(obj->m_pObject)) : nullptr;
        if (!mesh || !mesh->m_pShadowVolume || !mesh->m_bShadowVolumeExists || !mesh->m_bShadowInRange) return false;
        // Volumes are kept in model space: drawn with their mesh's world matrix.
        if (Engine.m_pDevice) Engine.m_pDevice->SetTransform(pgfx::D3DTS_WORLD, &mesh->m_WorldMatrix);
        mesh->m_pShadowVolume->Draw(triangles);
        return true;
    }

    void FlushFonts() override {
        EFont::BeginRender();
        EFont::EndRender();
    }
};

class DefaultWorldPayloads final : public WorldPayloadFactory {};

WorldRenderServices g_WorldRender;
DefaultWorldPayloads g_WorldPayloads;

int MeshSlotOf(const WorldPayload* object) {
    const EMesh* mesh = dynamic_cast<const EMesh*>(object);
    return mesh ? mesh->Slot() : -1;
}

}  // namespace

void InstallWorldRender() {
    Engine.SetPayloadFactory(&g_WorldPayloads);
    Engine.SetRenderServices(&g_WorldRender);
    MeshMgr.SetSlotQuery(&MeshSlotOf);
    Camera.WireConsoleHooks();
}
