// The respawn point: a mesh whose action names a character pre-spawns it
// once, hidden, so that the action can bring it back at once (the
// characters' side is the mesh services' PreSpawnRespawnCharacter).
#include "world/mesh/EMeshRespawn.h"

#include "core/engine/EWorldObject.h"
#include "world/mesh/EMesh.h"

void EMesh::CacheActionParams() {
    if (!m_ActionParams.m_szRespawnCharacterName[0] || m_bRespawnAttempted) return;
    Services().PreSpawnRespawnCharacter(*this);
    m_bRespawnAttempted = 1;
}

void LifecycleMeshActionWorld::CacheMeshActionParams(EWorldObject* mesh) {
    if (!mesh) return;
    if (EMesh* m = dynamic_cast<EMesh*>(mesh->m_pObject)) m->CacheActionParams();
}
