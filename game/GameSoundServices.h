#pragma once
// The sound manager as the engine, its lifecycle, the meshes, the hub and the
// camera reach it: one implementation of each seam's sound interface, joined
// into the program's seams by GameStart. Callers that keep integer sound
// handles hold the handle's id, looked up on every call, so a handle freed
// meanwhile is simply not found.
#include "core/camera/Camera.h"
#include "core/engine/GameServices.h"
#include "game/HubServices.h"
#include "world/mesh/EMesh.h"

// Stop the non-looping sounds, preload a wave.
class SoundEngineServices : public virtual EngineSoundServices {
public:
    void StopNonLoopingSounds() override;
    void CacheWave(const char* fileName) override;
    void PlaySound3D(const char* wave, const D3DXVECTOR3& pos, float range) override;
};

// Start-up, shut-down and the wave cache between worlds.
class SoundLifecycleServices : public virtual LifecycleSoundServices {
public:
    void SoundMgrInit(void* window) override;
    void SoundMgrShutdown() override;
    void FreeWaveCache() override;
    void StopAllSounds() override;
};

class SoundMeshServices : public virtual MeshSoundServices {
public:
    int32_t CreateSound3D(const char* wave) override;
    void PlaySound(int32_t handle, bool loop) override;
    void StopSound(int32_t handle) override;
    void DeleteSound(int32_t handle) override;
    void SetSoundPlacement(int32_t handle, const D3DXVECTOR3& pos, float range) override;
    void PlaySound3D(const char* wave, const D3DXVECTOR3& pos, float range) override;
};

class SoundHubServices : public virtual HubSoundServices {
public:
    void SetListenerPosition(const D3DXVECTOR3& position) override;
    void StopMusic() override;
    void DeleteMusic() override;
    void PlayMusic(const char* file, bool repeat) override;
    void PauseMusic() override;
    void SetMusicVolume(float volume) override;
    void SetMasterVolume(float volume) override;
    int32_t CreateSound(const char* file) override;
    void PlaySound(int32_t handle, bool loop) override;
    void StopSound(int32_t handle) override;
};

// The camera places the listener.
class SoundCameraServices : public virtual CameraSoundServices {
public:
    void PlaceListener(const D3DXVECTOR3& pos, const D3DXVECTOR3& front, const D3DXVECTOR3& top) override;
};
