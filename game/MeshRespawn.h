#pragma once
// The respawn point's characters: pre-spawned hidden at the mesh and brought
// back by its action, or spawned anew by the game hub when none waits.
#include "world/mesh/EMesh.h"

class MeshRespawnGame : public virtual MeshBehaviourServices {
public:
    void PreSpawnRespawnCharacter(EMesh& mesh) override;
    void RespawnCharacter(EMesh& mesh) override;
};
