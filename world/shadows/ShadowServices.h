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

// The tree shadow's frame update.
class EngineShadowWorld : public virtual EngineShadowServices {
public:
    void UpdateTreeShadow() override;  // EEngineTreeShadow::Update
};

// The shadow maps and the tree shadow at world entry and exit, around a
// device reset and when the depth shadow colour changes.
class LifecycleShadowWorld : public virtual LifecycleShadowServices {
public:
    void ShadowMapsCreate() override;
    void ShadowMapsRelease() override;
    void TreeShadowOnEnterWorld() override;
    void TreeShadowOnExitWorld() override;
    void TreeShadowReleaseDevice() override;
    void TreeShadowRedraw() override;
};

// The character shadows that are ready, and the tree shadow.
class RenderShadowWorld : public virtual RenderShadowServices {
public:
    void RenderCharacterShadows() override;
    void RenderTreeShadow() override;
};
