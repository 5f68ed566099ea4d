#pragma once
// What a mesh asks of owners in core that are not built yet (the point
// lights). Those
// owners cannot see the mesh's seam, so their empty answers live beside it;
// the work that builds one replaces its class here with one that forwards to
// the owner.
#include "world/mesh/EMesh.h"

class MeshLightEmpty : public virtual MeshLightServices {
public:
    void FindNearestLights(const D3DXVECTOR3&, int32_t* lights) override {  // ELight::FindNearestLights
        for (int i = 0; i < 7; ++i) lights[i] = 0;
    }
    void EnableLights(const int32_t*) override {}      // ELight::EnableLights
    void DisableLights(const int32_t*) override {}     // ELight::DisableLights
    bool IsLightOn(int) override { return true; }      // ELight::IsOn
};
