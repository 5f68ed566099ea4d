#pragma once
// The shadow owner's answers to the seams that call it.
#include "core/engine/EEngine.h"
#include "world/mesh/EMesh.h"

// Makes the stencil shadow volume of a mesh that casts one.
class MeshShadowWorld : public virtual MeshShadowServices {
public:
    MeshShadowVolume* NewShadowVolume() override;
};

// Draws a mesh's ready light ray (the engine's pass has set its blending and
// the mesh's world matrix).
class RenderLightRayWorld : public virtual RenderLightRayServices {
public:
    void DrawLightRay(EWorldObject* mesh) override;
};
