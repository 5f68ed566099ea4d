/*
 * Turns wave file names into playing sounds. A name is looked up in the wave cache, loaded if
 * absent, and made into a CSound, which a ZVoSoundStruct handle then owns. Live handles form one
 * linked list, which the volume, stop and clean-up code walks, and a handle leaves it only through
 * DeleteSound. Creating sounds and music needs a successful Init, since both depend on the manager
 * and device it sets up. Position, range and listener changes are sent as deferred settings and
 * wait for a commit.
 */
#include "core/sound/SoundMgr.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/math/EVector.h"

class SoundMgr SoundMgr;

namespace {

// The format must hold exactly one %s, which receives the file name. Text beyond 511 characters is
// cut, so a long name cannot overrun the line.
void PrintWithName(const char* format, const char* file) {
    char line[512];
    std::snprintf(line, sizeof line, format, file);
    ConsolePrint(line);
}

bool SoundOn() { return g_Settings.sound != 0; }

// The fourth root of x clamped to 0 .. 1 (a damaged settings file may hold
// anything).
float FourthRoot(float x) {
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0. For x =
    // 0.0625 the two square roots give 0.25 and then 0.5, so low settings are raised while 0 and 1
    // stay as they are.
    if (!(x > 0.0f)) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    return std::sqrt(std::sqrt(x));
}

}  // namespace

ZVoSoundStruct::ZVoSoundStruct() {
    MemTracker::Add("ZVoSoundStruct_Constructor");
    ++g_iLiveDirectB;
}

// Only the counters are balanced here. The sound and the 3-D interfaces are released by
// DeleteSound before it deletes the handle, so deleting a handle directly would leak them and
// leave a dangling list entry.
ZVoSoundStruct::~ZVoSoundStruct() {
    MemTracker::Remove("ZVoSoundStruct_Constructor");
    --g_iLiveDirectB;
}

SoundMgr::~SoundMgr() = default;

// ---- set-up -----------------------------------------------------------------------------

void SoundMgr::Init(void* window) {
    // Makes a repeated Init start from nothing: existing sounds, cached waves, music and the old
    // device all go first. The music factory is kept.
    Shutdown();
    m_manager = new CSoundManager();
    HRESULT hr = m_manager->Init(window, paudio::kCoopPriority, 2, 44100, 16);
    if (SUCCEEDED(hr)) hr = m_manager->GetListener(&m_listener);
    if (FAILED(hr)) {
        ConsolePrint("Sound Initialize Failed...");
        m_listener = nullptr;
        // Deleting the manager also releases a device it had already opened. With m_manager null,
        // later Create calls return null.
        delete m_manager;
        m_manager = nullptr;
        return;
    }
    m_device = m_manager->Device();
    // The deferred settings take effect together at the commit below.
    m_listener->SetVelocity({0, 0, 0}, paudio::kApplyDeferred);
    m_listener->SetDistanceFactor(1.0f, paudio::kApplyDeferred);
    m_listener->SetRolloffFactor(0.4f, paudio::kApplyDeferred);
    m_listener->CommitDeferredSettings();
    // Both volumes go back to full, so a volume chosen before Init has to be set again afterwards.
    m_masterVolume = 1.0f;
    m_musicVolume = 1.0f;
}

void SoundMgr::Shutdown() {
    // Sounds, music and the listener came from the device, so they are released before the manager
    // that owns it. m_device is only borrowed from the manager and is therefore cleared, not
    // released.
    DeleteAllSounds();
    FreeWaveCache();
    DeleteMusic();
    if (m_listener) m_listener->Release();
    m_listener = nullptr;
    delete m_manager;
    m_manager = nullptr;
    m_device = nullptr;
}

// ---- handles ------------------------------------------------------------------------------

int SoundMgr::FindCached(const char* file) const {
    for (int i = 0; i < kCacheEntries; ++i)
        if (m_cache[i].used && CompareNames(m_cache[i].fileName, file) == 0) return i;
    return -1;
}

// Drops the cache's share of the data. Sounds already made from the entry hold their own shared
// pointer and keep playing from the same bytes.
void SoundMgr::FreeEntry(int i) {
    WaveCacheEntry& e = m_cache[i];
    if (e.data) MemTracker::Remove("m_Cache[i].pData");
    e = WaveCacheEntry{};
}

// The entry is written only after every check has passed, so a failed load leaves it free for
// another file.
bool SoundMgr::LoadEntry(int i, const char* file) {
    FreeEntry(i);
    WaveCacheEntry& e = m_cache[i];
    CWaveFile wave;
    if (FAILED(wave.Open(file, nullptr, kWaveFileRead))) {
        PrintWithName("SoundMgr.cpp: LoadToCache(), There's no disk file or is not WAVE: %s", file);
        return false;
    }
    if (wave.GetSize() == 0) {
        PrintWithName("SoundMgr.cpp: LoadToCache(), File Is Empty: %s", file);
        return false;
    }
    if (!wave.GetFormat()) {
        PrintWithName("SoundMgr.cpp: LoadToCache(), No Wave Description In File: %s", file);
        return false;
    }
    // The size is that of a chunk inside the file, so it is bounded by the file.
    std::shared_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[wave.GetSize()]);
    if (!data) {
        PrintWithName("SoundMgr.cpp: LoadToCache(), Problems with allocating memory during processing file: %s",
                      file);
        return false;
    }
    uint32_t read = 0;
    // A short read counts as a failure too, so the cache never holds a partly filled wave.
    if (FAILED(wave.Read(data.get(), wave.GetSize(), &read)) || read != wave.GetSize()) {
        PrintWithName("SoundMgr.cpp: LoadToCache(), Error while reading file: %s after correct open!", file);
        return false;
    }
    // At most 255 characters are copied. FreeEntry has zeroed the array, so the last byte is still
    // the terminator.
    std::strncpy(e.fileName, file, sizeof e.fileName - 1);
    e.format = *wave.GetFormat();
    e.format.extra.clear();  // the cache keeps the 18-byte record
    e.data = std::move(data);
    e.size = wave.GetSize();
    e.used = 1;
    MemTracker::Add("m_Cache[i].pData");
    return true;
}

// Returns true at once for a name already cached. A full cache gives false; nothing is evicted to
// make room.
bool SoundMgr::LoadToCache(const char* file) {
    if (!file || !*file) return false;
    if (FindCached(file) >= 0) return true;
    for (int i = 0; i < kCacheEntries; ++i)
        if (!m_cache[i].used) return LoadEntry(i, file);
    return false;
}

void SoundMgr::FreeWaveCache() {
    for (int i = 0; i < kCacheEntries; ++i)
        if (m_cache[i].used || m_cache[i].data) FreeEntry(i);
}

HRESULT SoundMgr::CreateFromCache(CSound** out, const char* file, uint32_t flags) {
    *out = nullptr;
    int found = FindCached(file);
    if (found < 0) {
        int free = -1;
        for (int i = 0; i < kCacheEntries && free < 0; ++i)
            if (!m_cache[i].used) free = i;
        if (free < 0) {
            // With no free entry the sound is still made, but it reads the file itself and shares
            // no data with other sounds.
            ConsolePrint("SoundMgr.cpp: Wave Cache FULL! Create sound from disk file!");
            return m_manager->CreateSound(out, file, flags, 0, 1);
        }
        if (!LoadEntry(free, file)) return E_FAIL;
        found = free;
    }
    WaveCacheEntry& e = m_cache[found];
    // Made once per entry and device (a device opened anew makes it again).
    if (m_device && !(e.wave && e.wave->Of(m_device)))
        e.wave = m_device->ShareWave(e.format, e.data.get(), e.size, e.data);
    // Passing e.data as the owner lets FreeWaveCache run while the sound lives. The last numbers
    // ask for 3-D algorithm 0 and a single buffer, so a second play of the same handle restarts
    // that buffer.
    return m_manager->CreateSoundFromMemory(out, e.data.get(), e.size, &e.format, flags, 0, 1, e.data, e.wave);
}

void SoundMgr::FreeFinishedOneShots() {
    for (ZVoSoundStruct* h = m_sounds; h;) {
        // Taken before DeleteSound, which frees h.
        ZVoSoundStruct* next = h->next;
        if (h->oneShot && !(h->sound && h->sound->IsPlaying())) DeleteSound(h);
        h = next;
    }
}

ZVoSoundStruct* SoundMgr::Create(const char* file, uint32_t flags, const char* failText) {
    if (!SoundOn() || !m_manager || !file || !*file) return nullptr;
    // Runs before the new handle is linked, so a sound that has been created but not yet started
    // cannot be swept away by its own creation.
    FreeFinishedOneShots();
    CSound* sound = nullptr;
    HRESULT hr = CreateFromCache(&sound, file, flags);
    if (FAILED(hr) || !sound) {
        // Covers a success code that came without a sound as well as a failure; deleting null does
        // nothing.
        delete sound;
        ConsolePrint(failText);
        PrintWithName("WaveFileName: %s", file);
        return nullptr;
    }
    auto* h = new ZVoSoundStruct();
    h->sound = sound;
    h->count = static_cast<int>(sound->GetCount());
    h->id = m_nextId++;
    if (m_nextId <= 0) m_nextId = 1;
    // New handles go in at the head, so the list runs from newest to oldest.
    h->next = m_sounds;
    m_sounds = h;
    // The master volume holds from the start, not only after the first volume change.
    ApplyVolume(h);
    return h;
}

ZVoSoundStruct* SoundMgr::CreateSound(const char* file) {
    return Create(file, kFlags2D, "ERROR: SoundMgr.cpp  *** Sound not created! ***");
}

ZVoSoundStruct* SoundMgr::CreateSound3D(const char* file) {
    ZVoSoundStruct* h = Create(file, kFlags3D, "ERROR: SoundMgr.cpp  *** Sound3D not created! ***");
    if (!h) return nullptr;
    // The trailing parentheses set every pointer to null. A buffer whose 3-D interface cannot be
    // had stays null, and the position, range and delete code skips it, so the handle is still
    // usable.
    h->buffers3D = new SoundBuffer3D*[h->count]();
    MemTracker::Add("m_SB3DBuffers");
    for (int i = 0; i < h->count; ++i) {
        if (FAILED(h->sound->Get3DBuffer(i, &h->buffers3D[i])) || !h->buffers3D[i]) continue;
        MemTracker::Add("3DBufferInterface");
        h->buffers3D[i]->SetMode(paudio::kMode3DNormal, paudio::kApplyDeferred);
        h->buffers3D[i]->SetVelocity({0, 0, 0}, paudio::kApplyDeferred);
    }
    // Applies the mode and velocity set above, along with other deferred settings still waiting.
    if (m_listener) m_listener->CommitDeferredSettings();
    return h;
}

ZVoSoundStruct* SoundMgr::Find(int32_t id) const {
    if (id == 0) return nullptr;
    for (ZVoSoundStruct* h = m_sounds; h; h = h->next)
        if (h->id == id) return h;
    return nullptr;
}

void SoundMgr::PlaySound(ZVoSoundStruct* h, bool loop) {
    if (!SoundOn() || !h || !h->sound) return;
    h->sound->Play(0, loop ? paudio::kPlayLooping : 0);
    // Remembered for StopNonLoopingSounds, which spares handles whose last play was looping.
    h->looping = loop ? 1 : 0;
}

void SoundMgr::StopSound(ZVoSoundStruct* h) {
    if (h && h->sound) h->sound->Stop();
}

bool SoundMgr::IsSoundPlaying(ZVoSoundStruct* h) { return h && h->sound && h->sound->IsPlaying(); }

void SoundMgr::DeleteSound(ZVoSoundStruct* h) {
    if (!h) return;
    // link points at whichever pointer leads to the current handle, first m_sounds and then a next
    // field, so removing the head needs no special case. Until a match is found h is only
    // compared, not read.
    ZVoSoundStruct** link = &m_sounds;
    while (*link && *link != h) link = &(*link)->next;
    if (!*link) return;  // not one of ours (already freed)
    *link = h->next;
    // Releasing the sound's buffers below stops them; the stop and rewind
    // that keep a buffer ready to play again have nothing left to keep.
    if (h->buffers3D) {
        // The 3-D interfaces belong to buffers owned by h->sound, so they are released before it
        // is deleted.
        for (int i = 0; i < h->count; ++i)
            if (h->buffers3D[i]) {
                h->buffers3D[i]->Release();
                MemTracker::Remove("3DBufferInterface");
            }
        delete[] h->buffers3D;
        MemTracker::Remove("m_SB3DBuffers");
    }
    delete h->sound;
    delete h;
}

void SoundMgr::DeleteAllSounds() {
    while (m_sounds) DeleteSound(m_sounds);
}

void SoundMgr::ApplyVolume(ZVoSoundStruct* h) {
    // Maps a product of 0 to 1 onto -10000 to 0. A handle volume of 0.5 with a master volume of
    // 0.5 gives 2500 - 10000 = -7500. The caller must have checked that h->sound is not null.
    int32_t v = static_cast<int32_t>(h->volume * m_masterVolume * 10000.0f) - 10000;
    for (int i = 0; i < h->count; ++i)
        if (SoundBuffer* b = h->sound->GetBuffer(i)) b->SetVolume(v);
}

void SoundMgr::SetSoundVolume(ZVoSoundStruct* h, float v) {
    if (!h || !h->sound) return;
    // NaN fails the test and becomes 0. The clamped value is stored in the handle so that a later
    // master volume change can apply it again.
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    h->volume = v;
    ApplyVolume(h);
}

void SoundMgr::SetSoundPan(ZVoSoundStruct* h, float p) {
    if (!h || !h->sound) return;
    if (!(p >= -1.0f)) p = -1.0f;
    if (p > 1.0f) p = 1.0f;
    // A pan of -1 to 1 becomes -10000 to 10000; 0.25 gives 2500. NaN was turned into -1 above.
    int32_t pan = static_cast<int32_t>(p * 10000.0f);
    for (int i = 0; i < h->count; ++i)
        if (SoundBuffer* b = h->sound->GetBuffer(i)) b->SetPan(pan);
}

void SoundMgr::SetSoundPosition(ZVoSoundStruct* h, const D3DXVECTOR3& position) {
    // A handle from CreateSound has no 3-D interfaces, so the call does nothing for it. For the
    // others the position waits for CommitDeferred or the commit at the end of CreateSound3D.
    if (!h || !h->buffers3D) return;
    for (int i = 0; i < h->count; ++i)
        if (h->buffers3D[i])
            h->buffers3D[i]->SetPosition({position.x, position.y, position.z}, paudio::kApplyDeferred);
}

void SoundMgr::SetSoundRange(ZVoSoundStruct* h, float r) {
    if (!h || !h->buffers3D) return;
    // Ranges below 1, and NaN, become 1. A range of 10 then gives a maximum distance of 15 and a
    // minimum of 2.5.
    if (!(r >= 1.0f)) r = 1.0f;
    for (int i = 0; i < h->count; ++i) {
        if (!h->buffers3D[i]) continue;
        h->buffers3D[i]->SetMaxDistance(r * 1.5f, paudio::kApplyDeferred);
        h->buffers3D[i]->SetMinDistance(r * 0.25f, paudio::kApplyDeferred);
    }
}

void SoundMgr::SetMasterVolume(float x) {
    // The root is what is stored, so MasterVolume returns 0.5 after a call with 0.0625. Each live
    // handle is then set again from its own volume.
    m_masterVolume = FourthRoot(x);
    for (ZVoSoundStruct* h = m_sounds; h; h = h->next)
        if (h->sound) ApplyVolume(h);
}

void SoundMgr::StopNonLoopingSounds() {
    for (ZVoSoundStruct* h = m_sounds; h; h = h->next)
        if (!h->looping) StopSound(h);
}

void SoundMgr::StopAllSounds() {
    for (ZVoSoundStruct* h = m_sounds; h; h = h->next) StopSound(h);
}

// ---- one-shot sounds ----------------------------------------------------------------------

void SoundMgr::PlaySound2D(const char* file, float volume, float pan) {
    if (!SoundOn()) return;
    ZVoSoundStruct* h = CreateSound(file);
    if (!h) return;
    // Marked only after creation; from now on the next creation may free the handle once it stops,
    // so callers are given no pointer to it.
    h->oneShot = 1;
    SetSoundVolume(h, volume);
    SetSoundPan(h, pan);
    PlaySound(h, false);
}

void SoundMgr::PlaySound3D(const char* file, const D3DXVECTOR3* position, float range) {
    if (!SoundOn()) return;
    ZVoSoundStruct* h = CreateSound3D(file);
    if (!h) return;
    h->oneShot = 1;
    if (position) SetSoundPosition(h, *position);
    SetSoundRange(h, range);
    SetSoundVolume(h, 1.0f);
    PlaySound(h, false);
    SetSoundRange(h, range);
}

void SoundMgr::PlaySoundAt(const char* file, const EVector* position, float range) {
    // A null position plays nothing here, whereas PlaySound3D accepts null and leaves the position
    // unset.
    if (!position) return;
    D3DXVECTOR3 p(position->x, position->y, position->z);
    PlaySound3D(file, &p, range);
}

// ---- listener -------------------------------------------------------------------------------

void SoundMgr::SetListenerPosition(const D3DXVECTOR3& position) {
    if (m_listener) m_listener->SetPosition({position.x, position.y, position.z}, paudio::kApplyDeferred);
}

void SoundMgr::SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& top) {
    if (m_listener)
        m_listener->SetOrientation({front.x, front.y, front.z}, {top.x, top.y, top.z}, paudio::kApplyDeferred);
}

void SoundMgr::CommitDeferred() {
    if (m_listener) m_listener->CommitDeferredSettings();
}

// ---- music ------------------------------------------------------------------------------------

void SoundMgr::PlayMusic(const char* file, bool loop) {
    // The old music goes first, even when the checks below prevent a new one from starting.
    DeleteMusic();
    if (!m_device || !m_musicFactory || !file) return;
    m_music = m_musicFactory(m_device);
    if (!m_music) return;
    MemTracker::Add("Mp3Lib");
    if (!m_music->Open(file)) {
        // A music file is outside input: one line, and the music stays silent.
        char line[400];
        std::snprintf(line, sizeof line, "Music %s not played: %s", file, m_music->Failure());
        WriteLog(line);
    }
    m_music->Play(m_musicVolume, 0.0f, loop);
}

void SoundMgr::SetMusicVolume(float x) {
    if (!(x > 0.0f)) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    // Kept even when no music is open, so the next PlayMusic starts with it.
    m_musicVolume = x;
    if (!m_music || !m_music->IsOpen()) return;
    float a = FourthRoot(x);
    // A root below 0.05 is treated as silence. Otherwise the value runs from 0 at full volume
    // downwards: x = 0.0625 gives a = 0.5 and v = -2500.
    int32_t v = a < 0.05f ? paudio::kVolumeMin : static_cast<int32_t>((1.0f - a) * -5000.0f);
    m_music->SetVolume(v, a);
}

void SoundMgr::PauseMusic() {
    if (m_music) m_music->Pause();
}

void SoundMgr::ResumeMusic() {
    if (m_music) m_music->Resume();
}

void SoundMgr::StopMusic() {
    // The player is kept after a stop; DeleteMusic is what frees it.
    if (m_music) m_music->Stop();
}

void SoundMgr::DeleteMusic() {
    if (!m_music) return;
    delete m_music;
    m_music = nullptr;
    MemTracker::Remove("Mp3Lib");
}
