#pragma once
// The engine's own answer to its death seam: death timers and the frame's
// falling step run the engine's death handling (EEngineDeath.cpp).
#include "core/engine/EEngine.h"

class EngineDeathOwn : public virtual EngineDeathServices {
public:
    void HandleObjectDeath(EWorldObject* obj) override { m_pEngine->HandleObjectDeath(obj, nullptr, nullptr); }
    void UpdateFallingMeshes() override { m_pEngine->UpdateFallingMeshes(); }
    // The engine answered for (the global one unless a test runs its own).
    void SetDeathEngine(EEngine* engine) { m_pEngine = engine ? engine : &Engine; }

private:
    EEngine* m_pEngine = &Engine;
};
