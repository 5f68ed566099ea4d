#include "world/shadows/ShadowServices.h"

#include "core/engine/ObjectPayloads.h"
#include "world/shadows/ELightRay.h"
#include "world/shadows/EShadowVolume.h"

MeshShadowVolume* MeshShadowWorld::NewShadowVolume() { return new EShadowVolume(); }

void RenderLightRayWorld::DrawLightRay(EWorldObject* obj) {
    EMesh* mesh = obj ? dynamic_cast<EMesh*>(static_cast<MeshPayload*>(obj->m_pObject)) : nullptr;
    if (mesh && mesh->m_pLightRay) mesh->m_pLightRay->Render(Engine.m_pDevice);
}
