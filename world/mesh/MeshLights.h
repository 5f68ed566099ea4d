#pragma once
// The lights a mesh picks and switches while it draws: the engine's
// nearest-light selection over its light table.
#include "core/engine/EEngine.h"
#include "world/mesh/EMesh.h"

class MeshLightEngine : public virtual MeshLightServices {
public:
    void FindNearestLights(const D3DXVECTOR3& pos, int32_t* lights) override { Engine.FindNearestLights(pos, lights); }
    void EnableLights(const int32_t* lights) override { Engine.EnableLights(lights); }
    void DisableLights(const int32_t* lights) override { Engine.DisableLights(lights); }
    bool IsLightOn(int index) override {
        const LightPayload* light = (index > 0 && index < EEngine::kMaxLights) ? Engine.m_pLights[index] : nullptr;
        return light && light->IsOn();
    }
};
