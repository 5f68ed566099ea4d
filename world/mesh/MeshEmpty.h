#pragma once
// The mesh's behaviours that are not built yet: the respawn point, the tank turret, decorative firing, the cached action parameters and
// the stored rotation angles.
#include "core/engine/GameServices.h"
#include "world/mesh/EMesh.h"
#include "world/reader/EWorldMgr.h"

class MeshBehaviourEmpty : public virtual MeshBehaviourServices {
public:
    void PreSpawnRespawnCharacter(EMesh&) override {}  // EMesh::PreSpawnRespawnCharacter
    void RespawnCharacter(EMesh&) override {}          // EMesh::RespawnCharacter
    void TankStep(EMesh&) override {}                  // EMesh::TankStep
    void RemoveTankTurret(EMesh&) override {}          // EMesh::RemoveTankTurret
    void FiringStep(EMesh&) override {}                // EMesh::FiringStep
};

class LifecycleMeshActionEmpty : public virtual LifecycleMeshActionServices {
public:
    void CacheMeshActionParams(EWorldObject*) override {}  // EMesh::CacheActionParams
};

class ReaderMeshEmpty : public virtual ReaderMeshServices {
public:
    void SetMeshRotationAngles(EWorldObject*, float, float, float) override {}  // EMesh's rotation angles
};
