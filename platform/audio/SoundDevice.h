#pragma once
// The sound device: primary and secondary buffers, volume and pan, 3-D
// buffers and the listener, with the meanings the game's sound code relies
// on, played through OpenAL Soft.
//
// - Volumes are in hundredths of a decibel, -10000 (silent) to 0; the gain is
//   10^(v / 2000). Pans run from -10000 (left) to 10000 (right): the far
//   channel is attenuated by |p| hundredths of a decibel, the near one stays
//   at full level. Values out of range are refused.
// - A buffer is one OpenAL source. Duplicates share the audio bytes, and
//   3-D buffers made from one shared wave (SoundDevice::ShareWave) share
//   its OpenAL copy. A 2-D
//   buffer plays both channels straight to the stereo output (mono data goes
//   to both), with its pan applied to the channels; a 3-D buffer holds mono
//   data only and is placed in the world.
// - Stop keeps the play position and Play continues from it; position 0
//   rewinds; a non-looping buffer that has finished is back at 0. Play on a
//   playing buffer only changes its looping flag.
// - 3-D: the level is min / (min + rolloff * (d - min)) beyond the minimum
//   distance, with the listener's roll-off factor on every buffer; a buffer
//   made with kBufferMute3DAtMaxDistance is silent beyond its maximum
//   distance. Positions and directions are left-handed (x right, y up, z
//   ahead); settings made deferred wait for the listener's commit.
// - Buffers are lost only when the device is disconnected; Restore succeeds
//   once it is connected again.
//
// All calls are made from one thread at a time; results are the sound codes
// of platform/sys/DxResult.h.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sys/DxResult.h"
#include "platform/wave/WaveReader.h"

namespace paudio {

using pwave::WaveFormat;

// Buffer description flags.
constexpr uint32_t kBufferPrimary = 0x1;
constexpr uint32_t kBufferStatic = 0x2;
constexpr uint32_t kBufferCtrl3D = 0x10;
constexpr uint32_t kBufferCtrlFrequency = 0x20;
constexpr uint32_t kBufferCtrlPan = 0x40;
constexpr uint32_t kBufferCtrlVolume = 0x80;
constexpr uint32_t kBufferGetCurrentPosition2 = 0x10000;
constexpr uint32_t kBufferMute3DAtMaxDistance = 0x20000;

// Play flags and status bits.
constexpr uint32_t kPlayLooping = 0x1;
constexpr uint32_t kStatusPlaying = 0x1;
constexpr uint32_t kStatusBufferLost = 0x2;
constexpr uint32_t kStatusLooping = 0x4;

// Lock flags.
constexpr uint32_t kLockFromWriteCursor = 0x1;
constexpr uint32_t kLockEntireBuffer = 0x2;

// Cooperative levels.
constexpr uint32_t kCoopNormal = 1;
constexpr uint32_t kCoopPriority = 2;
constexpr uint32_t kCoopExclusive = 3;
constexpr uint32_t kCoopWritePrimary = 4;

constexpr int32_t kVolumeMin = -10000;
constexpr int32_t kVolumeMax = 0;
constexpr int32_t kPanLeft = -10000;
constexpr int32_t kPanRight = 10000;
constexpr uint32_t kFrequencyMin = 100;
constexpr uint32_t kFrequencyMax = 200000;
constexpr uint32_t kBufferSizeMin = 4;
constexpr uint32_t kBufferSizeMax = 0x0FFFFFFF;

// 3-D modes and how a 3-D setting is applied.
constexpr uint32_t kMode3DNormal = 0;
constexpr uint32_t kMode3DHeadRelative = 1;
constexpr uint32_t kMode3DDisable = 2;
constexpr uint32_t kApplyImmediate = 0;
constexpr uint32_t kApplyDeferred = 1;

constexpr float kDefaultMinDistance = 1.0f;
constexpr float kDefaultMaxDistance = 1000000000.0f;
constexpr float kDefaultRolloff = 1.0f;

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct BufferDesc {
    uint32_t flags = 0;
    uint32_t bytes = 0;                 // 0 for the primary buffer
    const WaveFormat* format = nullptr; // null for the primary buffer
    uint32_t algorithm3D = 0;           // kept; OpenAL chooses its own panning
    // Optional: the buffer starts out holding these `bytes` bytes, read in
    // place (the owner keeps them alive) until the buffer is first locked,
    // when it takes a copy of its own. Without them a new buffer is silent.
    const uint8_t* initial = nullptr;
    std::shared_ptr<const void> initialOwner;
    // Optional, in place of `initial`: a wave of this device whose bytes the
    // buffer starts out with and whose OpenAL copy it plays (3-D) until it
    // is first locked.
    std::shared_ptr<class SharedWave> shared;
};

class SoundDevice;
class SoundBuffer;
struct SourceState;
class StreamBuffer;
struct AudioData;

// The 3-D settings of one secondary buffer.
class SoundBuffer3D {
public:
    HRESULT SetPosition(const Vec3& p, uint32_t apply);
    HRESULT SetVelocity(const Vec3& v, uint32_t apply);
    HRESULT SetMinDistance(float d, uint32_t apply);
    HRESULT SetMaxDistance(float d, uint32_t apply);
    HRESULT SetMode(uint32_t mode, uint32_t apply);
    // The values last set, deferred or not.
    HRESULT GetPosition(Vec3* p) const;
    HRESULT GetMinDistance(float* d) const;
    HRESULT GetMaxDistance(float* d) const;
    HRESULT GetMode(uint32_t* mode) const;
    void Release() {}  // owned by its buffer

    struct Params {
        Vec3 position, velocity;
        float minDistance = kDefaultMinDistance;
        float maxDistance = kDefaultMaxDistance;
        uint32_t mode = kMode3DNormal;
    };

private:
    friend class SoundBuffer;
    friend class SoundDevice;
    explicit SoundBuffer3D(SoundBuffer* owner) : m_owner(owner) {}
    HRESULT Change(uint32_t apply, void (*edit)(Params&, const void*), const void* arg);
    SoundBuffer* m_owner;
    Params m_applied, m_pending;
    bool m_hasPending = false;
};

// The listener of a device (taken from a primary buffer made with 3-D control).
class SoundListener {
public:
    HRESULT SetPosition(const Vec3& p, uint32_t apply);
    HRESULT SetOrientation(const Vec3& front, const Vec3& top, uint32_t apply);
    HRESULT SetVelocity(const Vec3& v, uint32_t apply);
    HRESULT SetDistanceFactor(float f, uint32_t apply);
    HRESULT SetRolloffFactor(float f, uint32_t apply);
    HRESULT SetDopplerFactor(float f, uint32_t apply);
    // Applies every deferred setting of the listener and of the device's 3-D buffers.
    HRESULT CommitDeferredSettings();
    HRESULT GetPosition(Vec3* p) const;
    HRESULT GetOrientation(Vec3* front, Vec3* top) const;
    HRESULT GetRolloffFactor(float* f) const;
    HRESULT GetDistanceFactor(float* f) const;
    void Release() {}  // owned by its device

    struct Params {
        Vec3 position, velocity;
        Vec3 front{0, 0, 1}, top{0, 1, 0};
        float distanceFactor = 1.0f;
        float rolloff = kDefaultRolloff;
        float doppler = 1.0f;
    };

private:
    friend class SoundDevice;
    friend class SoundBuffer;
    explicit SoundListener(SoundDevice* dev) : m_device(dev) {}
    HRESULT Change(uint32_t apply, void (*edit)(Params&, const void*), const void* arg);
    SoundDevice* m_device;
    Params m_applied, m_pending;
    bool m_hasPending = false;
};

// One OpenAL copy of a wave's bytes for every 3-D buffer made from it. It
// is uploaded when the first of them plays and deleted when the last holder
// lets go: the one that asked for it and every buffer made from it, so never
// under a source still playing it. A device that goes away takes the copy
// with it; the bytes stay readable.
class SharedWave {
public:
    SharedWave(const SharedWave&) = delete;
    SharedWave& operator=(const SharedWave&) = delete;
    ~SharedWave();
    // False once the device that made it has gone away.
    bool Of(const SoundDevice* device) const { return device && m_device == device; }

private:
    friend class SoundDevice;
    friend struct AudioData;
    SharedWave() = default;
    uint32_t AlBuffer();  // uploads the first time
    void Detach();        // the device is going away

    SoundDevice* m_device = nullptr;
    WaveFormat m_format;
    const uint8_t* m_bytes = nullptr;
    uint32_t m_size = 0;
    std::shared_ptr<const void> m_owner;
    uint32_t m_alBuffer = 0;
};

class SoundBuffer {
public:
    HRESULT GetStatus(uint32_t* status);
    HRESULT Play(uint32_t priority, uint32_t flags);
    HRESULT Stop();
    // Byte positions in the buffer's own format.
    HRESULT SetCurrentPosition(uint32_t position);
    HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write);
    HRESULT SetVolume(int32_t volume);
    HRESULT GetVolume(int32_t* volume) const;
    HRESULT SetPan(int32_t pan);
    HRESULT GetPan(int32_t* pan) const;
    // The primary buffer's output format (sets the device's mixing rate).
    HRESULT SetFormat(const WaveFormat& format);
    HRESULT Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                 uint32_t* bytes2, uint32_t flags);
    HRESULT Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
    HRESULT Restore();
    HRESULT Get3DBuffer(SoundBuffer3D** out);
    HRESULT GetListener(SoundListener** out);
    void Release();

    uint32_t Flags() const { return m_flags; }
    // True while the buffer still holds the bytes it was made with
    // (BufferDesc::initial): nothing has been locked to change them.
    bool HoldsInitialBytes() const;
    uint32_t Size() const;

private:
    friend class SoundDevice;
    friend class SoundBuffer3D;
    friend class SoundListener;
    friend struct AudioData;
    SoundBuffer(SoundDevice* dev, uint32_t flags);
    ~SoundBuffer();
    HRESULT Usable() const;
    void Detach();               // forgets the OpenAL objects (the device went away)
    void FreeSource();
    void UploadOwn();            // builds this buffer's stereo copy (2-D buffers)
    uint32_t AlBuffer() const;
    void Apply3D();              // applied 3-D settings to the source
    void ApplyGain();
    bool Muted() const;
    void SendF(int param, float value, float& sent);
    void SendV(int param, const Vec3& v, Vec3& sent);
    void SendI(int param, int value, int& sent);
    // The source's play state. A source that has not been played since it
    // was made or rewound is known to be at its start without asking OpenAL;
    // only one that was played can have stopped on its own.
    int State() const;
    void Rewind();  // alSourceRewind, and the state known from then on
    SourceState DetachSource();
    void Reattach(uint32_t buffer, const SourceState& s, bool wasDetached);

    // What the source holds (OpenAL's defaults at first).
    struct Sent {
        int relative = 0, direct = 0, looping = 0;
        Vec3 position, velocity;
        float minDistance = 1.0f, maxDistance = 3.40282347e38f, rolloff = 1.0f, gain = 1.0f;
    } m_sent;

    SoundDevice* m_device;
    uint32_t m_flags;
    std::shared_ptr<AudioData> m_data;
    uint32_t m_source = 0;
    bool m_atRest = true;        // the source is known to be initial (made or rewound, not played since)
    uint32_t m_ownBuffer = 0;    // 2-D: the stereo copy with the pan in it
    bool m_attached = false;     // the source holds an OpenAL buffer
    int32_t m_volume = 0;
    int32_t m_pan = 0;
    bool m_looping = false;
    uint32_t m_startFrame = 0;   // where the next play from rest begins
    std::unique_ptr<SoundBuffer3D> m_3d;
    bool m_locked = false;
};

class SoundDevice {
public:
    // Opens the named output device (null: the default one). A device that
    // cannot be opened gives DSERR_NODRIVER.
    static HRESULT Create(const char* deviceName, SoundDevice** out);
    // A device that plays into memory on demand (RenderLoopback), stereo
    // float samples at `rate` frames per second with no output limiter:
    // what the sources play comes out unchanged.
    static HRESULT CreateLoopback(uint32_t rate, SoundDevice** out);
    // Mixes the next `frames` frames of a loopback device into `out`
    // (2 floats a frame).
    HRESULT RenderLoopback(float* out, uint32_t frames);
    HRESULT SetCooperativeLevel(void* window, uint32_t level);
    HRESULT CreateSoundBuffer(const BufferDesc& desc, SoundBuffer** out);
    HRESULT DuplicateSoundBuffer(SoundBuffer* original, SoundBuffer** out);
    // The shared copy of `size` bytes of PCM in `format` for BufferDesc::shared
    // (`owner` keeps the bytes alive); null for a format the device refuses.
    std::shared_ptr<SharedWave> ShareWave(const WaveFormat& format, const uint8_t* bytes, uint32_t size,
                                          std::shared_ptr<const void> owner);
    // The looping stream buffer (platform/audio/StreamBuffer.h) of a PCM
    // format with 1 or 2 channels; 3-D control and the primary flag are refused.
    HRESULT CreateStreamBuffer(const BufferDesc& desc, StreamBuffer** out);
    // Frees the device; buffers still alive are lost from then on.
    void Release();

    // False once the output device has gone away (unplugged, or marked so by
    // SetDisconnected, which stands in for a pulled device in tests).
    bool Connected() const;
    void SetDisconnected(bool gone) { m_forcedGone = gone; }
    uint32_t MixingRate() const { return m_rate; }

private:
    friend class SoundBuffer;
    friend class SoundBuffer3D;
    friend class SoundListener;
    friend struct AudioData;
    friend class StreamBuffer;
    friend class SharedWave;
    SoundDevice() = default;
    ~SoundDevice();
    void Use() const;           // makes this device's context current
    void CommitAll();
    void ApplyListener();
    void Forget(SoundBuffer* b);
    void Forget(StreamBuffer* b);
    static HRESULT Wrap(void* alDevice, const int* attrs, bool loopback, SoundDevice** out);
    float Rolloff() const { return m_listener ? m_listener->m_applied.rolloff : kDefaultRolloff; }

    void* m_alDevice = nullptr;
    void* m_alContext = nullptr;
    uint32_t m_coop = 0;
    uint32_t m_rate = 0;
    bool m_forcedGone = false;
    bool m_canTellDisconnect = false;  // the device reports whether it is still there
    mutable bool m_connected = true;
    mutable int64_t m_connectedAskedMs = -1;  // when the device was last asked (coarse ms)
    std::unique_ptr<SoundListener> m_listener;
    std::vector<SoundBuffer*> m_buffers;  // every live buffer, for commits and loss
    std::vector<SharedWave*> m_waves;     // every live shared wave, freed with the device
    bool m_loopback = false;
    // Stream buffers are made and released on one thread and played from
    // another: their list has a lock of its own.
    std::mutex m_streamsLock;
    std::vector<StreamBuffer*> m_streams;
};

// Decibel helpers shared with the callers' own checks.
float GainFromVolume(int32_t volume);    // 10^(v/2000), 0 at -10000

}  // namespace paudio
