/*
 * Connects callers that hold integer handles, or no handle, to the one global sound manager, which
 * works with pointers to its sound records. Creating a sound gives back the record's id; each
 * later call on it turns that id into a pointer again through SoundMgr.Find. One-shot sounds,
 * music and volume need no handle and are forwarded directly. No state is kept here, so the
 * manager alone decides how long a sound lives.
 */
#include "game/GameSoundServices.h"

#include "core/sound/SoundMgr.h"

namespace {

// A creation that yields null becomes handle 0, while a record with id 7 yields 7. Callers can
// therefore read 0 as no sound, provided that no record carries that id.
int32_t IdOf(ZVoSoundStruct* h) { return h ? h->id : 0; }

}  // namespace

void SoundEngineServices::StopNonLoopingSounds() { SoundMgr.StopNonLoopingSounds(); }
void SoundEngineServices::CacheWave(const char* fileName) { SoundMgr.LoadToCache(fileName); }
void SoundEngineServices::PlaySound3D(const char* wave, const D3DXVECTOR3& pos, float range) {
    SoundMgr.PlaySound3D(wave, &pos, range);
}

void SoundLifecycleServices::SoundMgrInit(void* window) { SoundMgr.Init(window); }
void SoundLifecycleServices::SoundMgrShutdown() { SoundMgr.Shutdown(); }
void SoundLifecycleServices::FreeWaveCache() { SoundMgr.FreeWaveCache(); }
void SoundLifecycleServices::StopAllSounds() { SoundMgr.StopAllSounds(); }

int32_t SoundMeshServices::CreateSound3D(const char* wave) { return IdOf(SoundMgr.CreateSound3D(wave)); }
void SoundMeshServices::PlaySound(int32_t handle, bool loop) { SoundMgr.PlaySound(SoundMgr.Find(handle), loop); }
void SoundMeshServices::StopSound(int32_t handle) { SoundMgr.StopSound(SoundMgr.Find(handle)); }
// The handle arrives by value, so the caller's own copy keeps the old number after the deletion.
void SoundMeshServices::DeleteSound(int32_t handle) { SoundMgr.DeleteSound(SoundMgr.Find(handle)); }
void SoundMeshServices::SetSoundPlacement(int32_t handle, const D3DXVECTOR3& pos, float range) {
    // One lookup serves both setters, so position and range go to the same record.
    ZVoSoundStruct* h = SoundMgr.Find(handle);
    SoundMgr.SetSoundPosition(h, pos);
    SoundMgr.SetSoundRange(h, range);
}
void SoundMeshServices::PlaySound3D(const char* wave, const D3DXVECTOR3& pos, float range) {
    SoundMgr.PlaySound3D(wave, &pos, range);
}

void SoundHubServices::SetListenerPosition(const D3DXVECTOR3& position) { SoundMgr.SetListenerPosition(position); }
void SoundHubServices::StopMusic() { SoundMgr.StopMusic(); }
void SoundHubServices::DeleteMusic() { SoundMgr.DeleteMusic(); }
void SoundHubServices::PlayMusic(const char* file, bool repeat) { SoundMgr.PlayMusic(file, repeat); }
void SoundHubServices::PauseMusic() { SoundMgr.PauseMusic(); }
void SoundHubServices::SetMusicVolume(float volume) { SoundMgr.SetMusicVolume(volume); }
void SoundHubServices::SetMasterVolume(float volume) { SoundMgr.SetMasterVolume(volume); }
int32_t SoundHubServices::CreateSound(const char* file) { return IdOf(SoundMgr.CreateSound(file)); }
void SoundHubServices::PlaySound(int32_t handle, bool loop) { SoundMgr.PlaySound(SoundMgr.Find(handle), loop); }
void SoundHubServices::StopSound(int32_t handle) { SoundMgr.StopSound(SoundMgr.Find(handle)); }

void SoundCameraServices::PlaceListener(const D3DXVECTOR3& pos, const D3DXVECTOR3& front, const D3DXVECTOR3& top) {
    // Position and orientation are both handed over before the commit, so that neither is still to
    // come when it runs. The hub's SetListenerPosition makes no commit of its own.
    SoundMgr.SetListenerPosition(pos);
    SoundMgr.SetListenerOrientation(front, top);
    SoundMgr.CommitDeferred();
}
