#pragma once
// The engine's side of the lights seam: the mesh-light recalculation that
// lights, the console's `numlights` and the world start request.
#include "core/engine/EEngine.h"

class EngineLights : public virtual EngineLightServices {
public:
    void RecalculateAllMeshLights() override { Engine.RecalculateAllMeshLights(); }
};
