/*
 * Forwards the engine's shadow calls to the global ShadowMaps and TreeShadow, and to the shadow
 * objects that meshes and characters carry. The two factory methods create those per-object
 * shadows and keep no pointer to them; the drawing methods find them again through the world
 * object or its mesh.
 */
#include "world/shadows/ShadowServices.h"

#include "core/engine/ObjectPayloads.h"
#include "world/shadows/EEngineTreeShadow.h"
#include "world/shadows/ELightRay.h"
#include "world/shadows/EShadowMaps.h"
#include "world/shadows/EShadowProjected.h"
#include "world/shadows/EShadowVolume.h"

MeshShadowVolume* MeshShadowWorld::NewShadowVolume() { return new EShadowVolume(); }

void RenderLightRayWorld::DrawLightRay(EWorldObject* obj) {
    // `obj` must be null or a mesh object, since its payload is cast without a look at the type.
    EMesh* mesh = obj ? dynamic_cast<EMesh*>(static_cast<MeshPayload*>(obj->m_pObject)) : nullptr;
    if (mesh && mesh->m_pLightRay) mesh->m_pLightRay->Render(Engine.m_pDevice);
}

void EngineShadowWorld::UpdateTreeShadow() { TreeShadow.Update(); }

void LifecycleShadowWorld::ShadowMapsCreate() { ShadowMaps.Create(); }
void LifecycleShadowWorld::ShadowMapsRelease() { ShadowMaps.Release(); }
void LifecycleShadowWorld::TreeShadowOnEnterWorld() { TreeShadow.OnEnterWorld(); }
void LifecycleShadowWorld::TreeShadowOnExitWorld() { TreeShadow.OnExitWorld(); }
// A device release takes the same path as leaving the world.
void LifecycleShadowWorld::TreeShadowReleaseDevice() { TreeShadow.OnExitWorld(); }
void LifecycleShadowWorld::TreeShadowRedraw() { TreeShadow.Invalidate(); }

void RenderShadowWorld::RenderCharacterShadows() {
    for (EWorldObject& o : Engine.m_Objects) {
        if (!o.m_bActive || o.m_iType != OBJ_SKINNED) continue;
        // The cast gives null for an object without a projected shadow, so such characters are
        // passed over.
        auto* shadow = dynamic_cast<EShadowProjected*>(o.m_pShadowProjected);
        if (shadow && shadow->Ready()) shadow->Render();
    }
}

void RenderShadowWorld::RenderTreeShadow() { TreeShadow.Render(); }

ShadowPayload* WorldPayloadFactory::NewShadowProjected(EWorldObject* owner) { return new EShadowProjected(owner); }
