#pragma once
// The mesh's behaviour that is not built yet: the stored rotation angles.
#include "core/engine/GameServices.h"
#include "world/mesh/EMesh.h"
#include "world/reader/EWorldMgr.h"

class ReaderMeshEmpty : public virtual ReaderMeshServices {
public:
    void SetMeshRotationAngles(EWorldObject*, float, float, float) override {}  // EMesh's rotation angles
};
