#include "game/GameSoundServices.h"

#include "core/camera/Camera.h"
#include "core/sound/SoundMgr.h"
#include "game/HubServices.h"
#include "world/mesh/EMesh.h"

void SoundEngineServices::StopNonLoopingSounds() { SoundMgr.StopNonLoopingSounds(); }
void SoundEngineServices::CacheWave(const char* fileName) { SoundMgr.LoadToCache(fileName); }

namespace {

int32_t IdOf(ZVoSoundStruct* h) { return h ? h->id : 0; }

class SoundMeshServices final : public MeshServices {
public:
    int32_t CreateSound3D(const char* wave) override { return IdOf(SoundMgr.CreateSound3D(wave)); }
    void PlaySound(int32_t handle, bool loop) override { SoundMgr.PlaySound(SoundMgr.Find(handle), loop); }
    void StopSound(int32_t handle) override { SoundMgr.StopSound(SoundMgr.Find(handle)); }
    void DeleteSound(int32_t handle) override { SoundMgr.DeleteSound(SoundMgr.Find(handle)); }
    void SetSoundPlacement(int32_t handle, const D3DXVECTOR3& pos, float range) override {
        ZVoSoundStruct* h = SoundMgr.Find(handle);
        SoundMgr.SetSoundPosition(h, pos);
        SoundMgr.SetSoundRange(h, range);
    }
    void PlaySound3D(const char* wave, const D3DXVECTOR3& pos, float range) override {
        SoundMgr.PlaySound3D(wave, &pos, range);
    }
};

class SoundHubServices final : public HubServices {
public:
    void SetListenerPosition(const D3DXVECTOR3& position) override { SoundMgr.SetListenerPosition(position); }
    void StopMusic() override { SoundMgr.StopMusic(); }
    void DeleteMusic() override { SoundMgr.DeleteMusic(); }
    void PlayMusic(const char* file, bool repeat) override { SoundMgr.PlayMusic(file, repeat); }
    void PauseMusic() override { SoundMgr.PauseMusic(); }
    void SetMusicVolume(float volume) override { SoundMgr.SetMusicVolume(volume); }
    void SetMasterVolume(float volume) override { SoundMgr.SetMasterVolume(volume); }
    int32_t CreateSound(const char* file) override { return IdOf(SoundMgr.CreateSound(file)); }
    void PlaySound(int32_t handle, bool loop) override { SoundMgr.PlaySound(SoundMgr.Find(handle), loop); }
    void StopSound(int32_t handle) override { SoundMgr.StopSound(SoundMgr.Find(handle)); }
};

class SoundCameraServices final : public CameraServices {
public:
    void PlaceListener(const D3DXVECTOR3& pos, const D3DXVECTOR3& front, const D3DXVECTOR3& top) override {
        SoundMgr.SetListenerPosition(pos);
        SoundMgr.SetListenerOrientation(front, top);
        SoundMgr.CommitDeferred();
    }
};

SoundMeshServices g_SoundMeshServices;
SoundHubServices g_SoundHubServices;
SoundCameraServices g_SoundCameraServices;

}  // namespace

void InstallSoundServices() {
    EMesh::SetServices(&g_SoundMeshServices);
    SetHubServices(&g_SoundHubServices);
    Camera.SetServices(&g_SoundCameraServices);
}
