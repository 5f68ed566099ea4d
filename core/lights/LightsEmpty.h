#pragma once
// Point lights before they are built: no mesh-light tables. What the engine
// asks of them.
#include "core/engine/EEngine.h"

class EngineLightEmpty : public virtual EngineLightServices {
public:
    void RecalculateAllMeshLights() override {}  // EEngine::RecalculateAllMeshLights (ELight)
};
