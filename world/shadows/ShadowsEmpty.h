#pragma once
// Shadows before they are built: no shadow maps, no projected character
// shadows, no tree shadow, no stencil shadow volumes.
#include "core/engine/EEngine.h"
#include "world/mesh/EMesh.h"

class EngineShadowEmpty : public virtual EngineShadowServices {
public:
    void UpdateTreeShadow() override {}  // TreeShadow::Update
};

class LifecycleShadowEmpty : public virtual LifecycleShadowServices {
public:
    void ShadowMapsCreate() override {}         // ShadowMaps::Create
    void ShadowMapsRelease() override {}        // ShadowMaps::Release
    void TreeShadowOnEnterWorld() override {}   // TreeShadow::OnEnterWorld
    void TreeShadowOnExitWorld() override {}    // TreeShadow::OnExitWorld
    void TreeShadowReleaseDevice() override {}  // TreeShadow::ReleaseDevice
    void TreeShadowRedraw() override {}         // TreeShadow::Redraw
};

class RenderShadowEmpty : public virtual RenderShadowServices {
public:
    void RenderCharacterShadows() override {}  // EShadowProjected::Render
    void RenderTreeShadow() override {}        // TreeShadow::Render
};
