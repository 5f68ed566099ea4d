// A respawn point's character: made once at the mesh, placed and turned as
// the mesh stands, run through its first update and its default phase, then
// hidden (not enabled, dead) until the mesh's action wakes it at once in the
// action's phase. Without one waiting, the action spawns the character anew.
#include "game/MeshRespawn.h"

#include "ai/postacmgr.h"
#include "anim/character/ZCharacterObject.h"
#include "core/base/Base.h"
#include "core/base/Random.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "game/CMainGame.h"

namespace {

constexpr uint32_t kAllBits = 0xFFFFFFFFu;

void DebugLine(const char* text) {
    if (g_Settings.Debug) Console::Print(text);
}

}  // namespace

void MeshRespawnGame::PreSpawnRespawnCharacter(EMesh& mesh) {
    Orientation rotation;
    mesh.GetRotation(&rotation);
    // The character made by this call, if any: a manager that made none may
    // still name an older, unrelated one as its last added.
    strpostac* before = postacmgr::m_pLastAdded;
    postacmgr::AddPostac(mesh.m_ActionParams.m_szRespawnCharacterName, mesh.m_vPosition, rotation);
    strpostac* c = postacmgr::m_pLastAdded;
    if (!c || c == before) return;

    if (EWorldObject* owner = mesh.Owner()) StrCopy(c->name, owner->m_szName);
    postacmgr::FirstUpdate(c);
    if (c->desc) postacmgr::SetFaza(c, c->desc->default_faza, 1);

    c->facing = rotation;
    c->wantedFacing = rotation;
    if (c->object) Engine.SetObjectOrientation(c->object, rotation);
    D3DXVECTOR3 forward = *rotation.GetForward();
    float len = D3DXVec3Length(&forward);
    if (len == 0) len = 1;
    c->wantedFacingVector = forward / len;

    mesh.m_dwRespawnSavedState = Engine.GetObjectState(c->object);
    if (c->object)
        if (auto* skinned = dynamic_cast<ZCharacterObject*>(c->object->m_pObject)) skinned->UpdateCharacter();

    c->ghost = 1;
    c->hiddenPrespawned = 1;
    Engine.SetObjectState(c->object, 0x80, kAllBits);
    if (c->hat) {
        postacmgr::UpdateHat(c);
        Engine.SetObjectState(c->hat, 0x80, kAllBits);
    }
    mesh.m_pRespawnCharacter = c;
}

void MeshRespawnGame::RespawnCharacter(EMesh& mesh) {
    const ActionParams& a = mesh.m_ActionParams;
    const char* phase = (GameRand() & 1) ? a.m_szRespawnPhase0 : a.m_szRespawnPhase1;
    if (strpostac* c = mesh.m_pRespawnCharacter) {
        DebugLine("Respawn z cache");
        c->ghost = 0;
        c->hiddenPrespawned = 0;
        Engine.SetObjectState(c->object, mesh.m_dwRespawnSavedState | 0x1, kAllBits);
        c->position = mesh.m_vPosition;
        Engine.SetObjectPosition(c->object, c->position);
        c->routeCounter = 0;
        c->seesPlayer = postacmgr::UpdateSight(c) ? 1 : 0;
        c->phaseCounter = 0;
        postacmgr::SetFaza(c, phase, 1);
        c->playerDistance = mesh.m_fCameraDistance;
        mesh.m_pRespawnCharacter = nullptr;
        DebugLine("Respawn z cache OK");
        return;
    }
    DebugLine("Respawn bez cache");
    Orientation rotation;
    mesh.GetRotation(&rotation);
    const EWorldObject* owner = mesh.Owner();
    MainGame.SpawnCharacter(a.m_szRespawnCharacterName, mesh.m_vPosition, rotation, phase,
                            owner ? owner->m_szName : "");
    DebugLine("Respawn bez cache OK");
}
