#pragma once
// The engine's death handling before it is built: nothing dies, nothing falls.
#include "core/engine/EngineServices.h"

class EngineDeathEmpty : public virtual EngineDeathServices {
public:
    void HandleObjectDeath(EWorldObject*) override {}  // EEngine::HandleObjectDeath
    void UpdateFallingMeshes() override {}             // EEngine::UpdateFallingMeshes
};
