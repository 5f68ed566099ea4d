#pragma once
// The game's sound service (one global instance, `SoundMgr`): one-shot 2-D
// and 3-D sounds by wave file name, handles for the looping and positioned
// sounds that other parts control, a cache of up to 150 decoded waves, the
// master volume, the console switch `sound`, the 3-D listener, and the front
// of the streamed music player. Everything runs on the main thread.
//
// A handle (`ZVoSoundStruct`) lives until its owner deletes it; a one-shot
// handle is freed by the next creation once it has stopped playing. Every
// operation accepts a null handle and does nothing with it. Callers that keep
// integer handles (meshes, the hub) keep the handle's `id` and look it up with
// `SoundMgr::Find`, so a freed handle is never touched.
#include <cstdint>
#include <memory>

#include "core/sound/MusicStream.h"
#include "core/sound/SoundWrapper.h"
#include "platform/d3dx/math/D3DXMath.h"

class EVector;

struct ZVoSoundStruct {
    ZVoSoundStruct();
    ~ZVoSoundStruct();
    CSound* sound = nullptr;
    ZVoSoundStruct* next = nullptr;
    uint8_t oneShot = 0;
    float volume = 1.0f;
    uint8_t looping = 0;
    int count = 0;
    SoundBuffer3D** buffers3D = nullptr;
    int32_t id = 0;  // never 0, never reused while the program runs
};

struct WaveCacheEntry {
    uint8_t used = 0;
    char fileName[256] = {};
    std::shared_ptr<uint8_t[]> data;  // shared with the sounds made from it
    uint32_t size = 0;
    WaveFormat format;
    // The device's one copy of the data that every 3-D sound made from the
    // entry plays; freed after the last of them.
    std::shared_ptr<paudio::SharedWave> wave;
};

class SoundMgr {
public:
    static constexpr int kCacheEntries = 150;
    static constexpr uint32_t kFlags2D = paudio::kBufferCtrlVolume | paudio::kBufferCtrlPan;
    static constexpr uint32_t kFlags3D =
        paudio::kBufferCtrl3D | paudio::kBufferCtrlVolume | paudio::kBufferMute3DAtMaxDistance;

    SoundMgr() = default;
    ~SoundMgr();  // touches no device: Shutdown does that
    SoundMgr(const SoundMgr&) = delete;
    SoundMgr& operator=(const SoundMgr&) = delete;

    // ---- set-up ------------------------------------------------------------------------
    void Init(void* window);
    void Shutdown();
    bool Active() const { return m_manager != nullptr; }

    // ---- handles -------------------------------------------------------------------------
    ZVoSoundStruct* CreateSound(const char* file);
    ZVoSoundStruct* CreateSound3D(const char* file);
    void PlaySound(ZVoSoundStruct* h, bool loop);
    void StopSound(ZVoSoundStruct* h);
    bool IsSoundPlaying(ZVoSoundStruct* h);
    void DeleteSound(ZVoSoundStruct* h);
    void DeleteAllSounds();
    void SetSoundVolume(ZVoSoundStruct* h, float v);
    void SetSoundPan(ZVoSoundStruct* h, float p);
    void SetSoundPosition(ZVoSoundStruct* h, const D3DXVECTOR3& position);
    void SetSoundRange(ZVoSoundStruct* h, float r);
    void SetMasterVolume(float x);
    float MasterVolume() const { return m_masterVolume; }
    void StopNonLoopingSounds();
    void StopAllSounds();
    bool LoadToCache(const char* file);
    void FreeWaveCache();
    // The live handle with this id, or null.
    ZVoSoundStruct* Find(int32_t id) const;

    // ---- one-shot sounds ------------------------------------------------------------------
    void PlaySound2D(const char* file, float volume, float pan);
    void PlaySound3D(const char* file, const D3DXVECTOR3* position, float range);
    void PlaySoundAt(const char* file, const EVector* position, float range);

    // ---- listener ----------------------------------------------------------------------------
    void SetListenerPosition(const D3DXVECTOR3& position);
    void SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& top);
    void CommitDeferred();

    // ---- music ---------------------------------------------------------------------------------
    void SetMusicFactory(MusicPlayerFactory factory) { m_musicFactory = factory; }
    bool HasMusicFactory() const { return m_musicFactory != nullptr; }
    void PlayMusic(const char* file, bool loop);
    void SetMusicVolume(float x);
    float MusicVolume() const { return m_musicVolume; }
    void PauseMusic();
    void ResumeMusic();
    void StopMusic();
    void DeleteMusic();

    // ---- for tests and tools -------------------------------------------------------------------------
    CSoundManager* Manager() const { return m_manager; }
    SoundListener* Listener() const { return m_listener; }
    ZVoSoundStruct* Sounds() const { return m_sounds; }
    const WaveCacheEntry& CacheEntry(int i) const { return m_cache[i]; }
    MusicPlayer* Music() const { return m_music; }

private:
    ZVoSoundStruct* Create(const char* file, uint32_t flags, const char* failText);
    HRESULT CreateFromCache(CSound** out, const char* file, uint32_t flags);
    int FindCached(const char* file) const;
    bool LoadEntry(int index, const char* file);
    void FreeEntry(int index);
    void FreeFinishedOneShots();
    void ApplyVolume(ZVoSoundStruct* h);

    SoundDevice* m_device = nullptr;
    CSoundManager* m_manager = nullptr;
    ZVoSoundStruct* m_sounds = nullptr;
    SoundListener* m_listener = nullptr;
    WaveCacheEntry m_cache[kCacheEntries];
    float m_masterVolume = 1.0f;
    MusicPlayer* m_music = nullptr;
    MusicPlayerFactory m_musicFactory = nullptr;
    float m_musicVolume = 1.0f;
    int32_t m_nextId = 1;
};

extern class SoundMgr SoundMgr;
