#pragma once
// The shadow owner's answers to the seams that call it.
#include "world/mesh/EMesh.h"

// Makes the stencil shadow volume of a mesh that casts one.
class MeshShadowWorld : public virtual MeshShadowServices {
public:
    MeshShadowVolume* NewShadowVolume() override;
};
