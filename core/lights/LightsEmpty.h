#pragma once
// Point lights and light rays before they are built: no mesh-light tables,
// no rays. What the engine and its render ask of them.
#include "core/engine/EEngine.h"

class EngineLightEmpty : public virtual EngineLightServices {
public:
    void RecalculateAllMeshLights() override {}  // EEngine::RecalculateAllMeshLights (ELight)
};

class RenderLightRayEmpty : public virtual RenderLightRayServices {
public:
    void DrawLightRay(EWorldObject*) override {}  // ELightRay::Draw
};
