#pragma once
// The request that callers fill before EEngine::AddObject: a plain record on
// the caller's stack. The object's name is not part of it; callers set it
// afterwards with EEngine::SetObjectName.
#include <cstdint>

#include "core/math/Orientation.h"
#include "platform/d3dx/math/D3DXMath.h"

struct ObjectDesc {
    static constexpr int kFileNameSize = 256;

    int32_t type = 0;
    int32_t state = 13;              // enabled, collides, real triangles
    int32_t flags = 0;
    int32_t collisionClass = 0;
    char fileName[kFileNameSize] = {};  // model, sprite or skinned mesh; empty for lights
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 scale{1, 1, 1};
    D3DXVECTOR3 direction{0, 0, 0};  // a directional light's direction
    Orientation orientation;         // identity
    float range = 640;
    float disappearRange = 0;
    // For a mesh under a "prefabs" path: the mesh cache centres the mesh on
    // its bounding box when it first builds it.
    uint8_t centre = 1;
};
