#pragma once
// The respawn point's pre-spawn as the engine asks for it when a world is
// entered without a save.
#include "core/engine/GameServices.h"

class LifecycleMeshActionWorld : public virtual LifecycleMeshActionServices {
public:
    void CacheMeshActionParams(EWorldObject* mesh) override;  // EMesh::CacheActionParams
};
