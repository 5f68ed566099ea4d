#pragma once
// The sound manager as the engine, the meshes, the hub and the camera reach
// it: installed by GameStart. Callers that keep integer sound handles hold
// the handle's id, looked up on every call, so a handle freed meanwhile is
// simply not found.
#include "core/engine/EEngine.h"

// The engine's services with its sound requests (stop the non-looping
// sounds, preload a wave) answered by the sound manager.
class SoundEngineServices : public RenderEngineServices {
public:
    void StopNonLoopingSounds() override;
    void CacheWave(const char* fileName) override;
};

// Installs the sound manager's side of the mesh, hub and camera services.
void InstallSoundServices();
