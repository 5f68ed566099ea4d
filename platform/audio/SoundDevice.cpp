/*
 * Plays PCM sounds through OpenAL behind an interface in the manner of DirectSound. A device owns
 * the context and makes buffers; a buffer and its duplicates share one block of bytes but have a
 * source each. Unlocking marks the bytes dirty, and they are uploaded at the next play, or at once
 * when a sharer is playing. 3-D buffers play a common mono copy, the others a stereo copy of their
 * own with the pan mixed in. 3-D and listener settings exist twice, pending and applied, so that
 * deferred ones can be committed together.
 */
#include "platform/audio/SoundDevice.h"

#include "platform/audio/AudioPcm.h"
#include "platform/audio/StreamBuffer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>

namespace paudio {

// Volume is in hundredths of a decibel, so the gain is 10^(volume/2000): 0 gives 1.0 and -2000
// gives 0.1. The lowest volume is made exact silence instead of a very small gain.
float GainFromVolume(int32_t volume) {
    if (volume <= kVolumeMin) return 0.0f;
    return std::pow(10.0f, static_cast<float>(volume) / 2000.0f);
}

namespace {

ALCdevice* AlDev(void* p) { return static_cast<ALCdevice*>(p); }

// The context this layer last made current. Only this layer changes the
// current context, so the pointer answers "is it current?" without asking
// OpenAL on every call that needs it.
std::atomic<void*> g_currentContext{nullptr};
ALCcontext* AlCtx(void* p) { return static_cast<ALCcontext*>(p); }

// Left-handed to OpenAL's right-handed axes: z is mirrored.
void AlVec(const Vec3& v, ALfloat out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = -v.z;
}

// A format that passes has a blockAlign of 1, 2 or 4, for example 2 * 16 / 8 = 4 for 16-bit
// stereo. The frame arithmetic below divides by it and relies on it not being zero.
bool ValidPcm(const WaveFormat& f) {
    return f.formatTag == pwave::kWaveFormatPcm && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 && f.samplesPerSec >= kFrequencyMin &&
           f.samplesPerSec <= kFrequencyMax;
}

// 8-bit PCM is unsigned around 128, so 128 becomes 0, 0 becomes -32768 and 255 becomes 32512.
// 16-bit samples are put together from two little-endian bytes, so the pointer needs no alignment.
int16_t Sample16(const uint8_t* p, uint16_t bits) {
    if (bits == 8) return static_cast<int16_t>((int(p[0]) - 128) << 8);
    return static_cast<int16_t>(uint16_t(p[0] | (p[1] << 8)));
}

// A value out through a pointer the caller gives.
template <class T>
HRESULT Out(T* dst, const T& value) {
    if (!dst) return DSERR_INVALIDPARAM;
    *dst = value;
    return DS_OK;
}

// One new source, or 0 when the device has no voice left. A source name is
// never 0 and a refused call names none, so only a refusal asks for (and
// clears) the error.
ALuint NewSource() {
    ALuint src = 0;
    alGenSources(1, &src);
    if (!src) alGetError();
    return src;
}

// The state starts as AL_INITIAL, so a refused query reads as a source at rest.
ALint StateOf(ALuint src) {
    ALint state = AL_INITIAL;
    alGetSourcei(src, AL_SOURCE_STATE, &state);
    return state;
}

// A setting made immediately or deferred: the pending copy always takes it,
// the applied one only when immediate. True when it is to be applied now.
template <class P, class Edit>
bool Stage(P& applied, P& pending, bool& hasPending, uint32_t apply, Edit edit) {
    // Pending is edited in both cases, so it holds the newest value of each setting; the getters
    // read it.
    edit(pending);
    if (apply == kApplyDeferred) {
        hasPending = true;
        return false;
    }
    // The edit is repeated on the applied copy instead of copying pending over it. A position
    // deferred earlier therefore stays deferred when the mode is then set immediately.
    edit(applied);
    return true;
}

}  // namespace

// Where a source stands, kept across a change of its OpenAL buffer.
struct SourceState {
    bool playing = false;
    // Offset in sample frames, filled in only when the source was playing.
    ALint frame = 0;
};

// The audio bytes shared by a buffer and its duplicates, with the mono
// OpenAL copy that 3-D buffers play.
struct AudioData {
    // Null once the device has gone; the OpenAL work is skipped then.
    SoundDevice* device = nullptr;
    WaveFormat format;
    std::unique_ptr<uint8_t[]> bytes;  // not cleared when made: see silenceOwed
    // Bytes the buffer was made with, read in place until the first lock.
    const uint8_t* initial = nullptr;
    // Keeps the memory behind `initial` alive while it is read in place. It stays null for bytes
    // taken from a shared wave, because `wave` holds their owner.
    std::shared_ptr<const void> initialOwner;
    uint32_t size = 0;
    bool silenceOwed = true;  // the bytes hold nothing written yet: silence

    const uint8_t* Bytes() const { return bytes ? bytes.get() : initial; }

    // The bytes to write into: the initial ones are copied the first time.
    uint8_t* Writable() {
        if (!bytes) {
            bytes.reset(new uint8_t[size]);
            if (initial) std::memcpy(bytes.get(), initial, size);
            // From here `bytes` is set, which is also how UploadShared knows that the data no
            // longer matches its shared wave.
            initial = nullptr;
            initialOwner.reset();
        }
        return bytes.get();
    }
    ALuint alBuffer = 0;                // this data's own mono copy
    std::shared_ptr<SharedWave> wave;   // or the shared one it plays
    // The original and its duplicates, not owned; a buffer takes itself out in its destructor.
    std::vector<SoundBuffer*> users;

    // A shared wave's copy goes before this data's own. 0 means that nothing has been uploaded
    // yet.
    ALuint MonoBuffer() const { return wave ? wave->m_alBuffer : alBuffer; }

    bool dirty = true;  // the bytes changed since they were last given to OpenAL

    // Whole frames only: 10 bytes with a blockAlign of 4 are 2 frames, and the last 2 bytes are
    // not played.
    uint32_t Frames() const { return size / format.blockAlign; }

    // A new buffer is silent. The silence is written only when something
    // reads the bytes before a caller has locked them whole to fill them.
    void PaySilence() {
        if (!silenceOwed) return;
        // Unsigned 8-bit samples rest at 0x80, signed 16-bit ones at 0; zeros in an 8-bit buffer
        // would be the lowest level instead of silence.
        std::memset(Writable(), format.bitsPerSample == 8 ? 0x80 : 0x00, size);
        silenceOwed = false;
    }

    // A shared wave plays its device's copy while the bytes are still its
    // own; bytes changed since make a copy of this data's own. Called with
    // no source holding the old copy.
    void UploadShared() {
        if (wave) {
            // No bytes of its own means that nobody has locked the data for writing, so the wave's
            // copy is still right. AlBuffer uploads it on the first call and costs almost nothing
            // afterwards.
            if (!bytes && wave->Of(device)) {
                wave->AlBuffer();
                return;
            }
            // If this was the last reference, the wave's destructor deletes its OpenAL buffer,
            // which OpenAL refuses while a source has it attached.
            wave.reset();
        }
        if (!alBuffer) alGenBuffers(1, &alBuffer);
        ALenum fmt = format.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
        PaySilence();
        // The length is cut to whole frames because OpenAL refuses a broken one: 7 bytes of 16-bit
        // mono are passed as 6.
        alBufferData(alBuffer, fmt, Bytes(), ALsizei(Frames() * format.blockAlign),
                     ALsizei(format.samplesPerSec));
    }

    void FreeAl() {
        // Deleting needs the right context to be current, hence Use first. Without a device the
        // name is only forgotten.
        if (alBuffer && device) {
            device->Use();
            alDeleteBuffers(1, &alBuffer);
        }
        alBuffer = 0;
    }

    ~AudioData() { FreeAl(); }

    // New bytes for every buffer that shares them; those that were playing
    // go on from where they were.
    void Upload();
    // Uploads when the bytes changed. Buffers at rest are given their new
    // bytes when one of them is played; a playing one gets them at once.
    void Changed();
};

// Takes the OpenAL buffer off the source, since a buffer cannot be refilled while a source holds
// it. The result tells Reattach whether to go on playing, and from which frame.
SourceState SoundBuffer::DetachSource() {
    SourceState s;
    ALint state = State();
    if (state == AL_PLAYING) {
        s.playing = true;
        alGetSourcei(m_source, AL_SAMPLE_OFFSET, &s.frame);
    } else if (state == AL_STOPPED) {
        // A sound that ran to its end begins again from the top. A source at rest keeps the start
        // frame it was given.
        m_startFrame = 0;
    }
    // OpenAL lets a source change its buffer only when it is stopped or at its start, so the stop
    // has to come before AL_BUFFER is cleared.
    alSourceStop(m_source);
    m_atRest = false;  // stopped now, until the rewind
    alSourcei(m_source, AL_BUFFER, 0);
    return s;
}

// `s` from DetachSource, or a default state for a source that had no buffer
// (it is still at its start then and needs no rewind).
void SoundBuffer::Reattach(uint32_t buf, const SourceState& s, bool wasDetached) {
    alSourcei(m_source, AL_BUFFER, ALint(buf));
    // DetachSource left the source stopped, which Play would take for a finished sound and start
    // at 0. The rewind brings back the initial state, so a kept m_startFrame still counts.
    if (wasDetached) Rewind();
    if (s.playing) {
        // The offset is set between the rewind and the play, so a sound cut off at frame 1000 goes
        // on at frame 1000.
        alSourcei(m_source, AL_SAMPLE_OFFSET, s.frame);
        alSourcePlay(m_source);
        m_atRest = false;
    }
}

// m_atRest saves asking OpenAL: Rewind sets it, and playing or stopping the source clears it. A
// sound that ends by itself was played with the flag clear, so its stopped state is still seen.
int SoundBuffer::State() const { return m_atRest ? AL_INITIAL : StateOf(m_source); }

void SoundBuffer::Rewind() {
    alSourceRewind(m_source);
    m_atRest = true;
}

void AudioData::Changed() {
    dirty = true;
    if (!device) return;
    device->Use();
    // One playing sharer is enough, because Upload serves the whole list. If none plays, `dirty`
    // stays set and the next Play does the work.
    for (SoundBuffer* u : users)
        if (u->m_source && u->State() == AL_PLAYING) return Upload();
}

// Works in two passes: first the attached sources let go, then the bytes are uploaded and the
// sources get their buffers back. Done one buffer at a time, the shared mono copy would be
// refilled while another source still held it.
void AudioData::Upload() {
    dirty = false;
    if (!device) return;
    device->Use();
    // The usual case is one buffer or a few duplicates: no allocation for those.
    SourceState inlineStates[4];
    bool inlineDetached[4] = {};
    std::unique_ptr<SourceState[]> moreStates;
    std::unique_ptr<bool[]> moreDetached;
    SourceState* states = inlineStates;
    bool* detached = inlineDetached;
    if (users.size() > 4) {
        moreStates.reset(new SourceState[users.size()]);
        // The empty parentheses clear the flags; without them a source that had no buffer yet
        // could be taken for a detached one.
        moreDetached.reset(new bool[users.size()]());
        states = moreStates.get();
        detached = moreDetached.get();
    }
    bool any3D = false;
    for (size_t i = 0; i < users.size(); ++i) {
        SoundBuffer* u = users[i];
        if (u->m_source && u->m_attached) {
            states[i] = u->DetachSource();
            detached[i] = true;
        }
        any3D |= (u->m_flags & kBufferCtrl3D) != 0;
    }
    // Duplicates copy their original's flags, so the sharers are either all 3-D or all not. One
    // mono upload serves the 3-D ones; each of the others makes its own stereo copy below, as
    // their pans can differ.
    if (any3D) UploadShared();
    for (size_t i = 0; i < users.size(); ++i) {
        SoundBuffer* u = users[i];
        if (!(u->m_flags & kBufferCtrl3D)) u->UploadOwn();
        if (!u->m_source) continue;
        u->Reattach(u->AlBuffer(), states[i], detached[i]);
        u->m_attached = true;
    }
}

// ---- SharedWave -----------------------------------------------------------------

uint32_t SharedWave::AlBuffer() {
    // The copy is made on the first call and its name returned from then on. After Detach there is
    // no device to make one with, and the answer is 0.
    if (!m_alBuffer && m_device) {
        m_device->Use();
        alGenBuffers(1, &m_alBuffer);
        // The formats are mono because this copy serves 3-D buffers, which CreateSoundBuffer
        // limits to one channel.
        ALenum fmt = m_format.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
        alBufferData(m_alBuffer, fmt, m_bytes, ALsizei(m_size / m_format.blockAlign * m_format.blockAlign),
                     ALsizei(m_format.samplesPerSec));
    }
    return m_alBuffer;
}

// Clearing m_device cuts the tie: a wave that outlives its device then skips the device's list in
// its destructor.
void SharedWave::Detach() {
    if (m_device && m_alBuffer) {
        m_device->Use();
        alDeleteBuffers(1, &m_alBuffer);
    }
    m_alBuffer = 0;
    m_device = nullptr;
}

SharedWave::~SharedWave() {
    if (!m_device) return;
    auto& w = m_device->m_waves;
    // The device lists waves by plain pointer, so a dying wave has to take itself out.
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
    Detach();
}

// Registers bytes that several buffers can play from one OpenAL copy, or returns null when the
// format or size is out of range. The bytes are not copied, so `owner` is kept to hold their
// memory. Nothing is uploaded yet. The device's list does not keep the wave alive; the returned
// pointer and the buffers made from it do.
std::shared_ptr<SharedWave> SoundDevice::ShareWave(const WaveFormat& format, const uint8_t* bytes, uint32_t size,
                                                   std::shared_ptr<const void> owner) {
    if (!bytes || !ValidPcm(format) || size < kBufferSizeMin || size > kBufferSizeMax || size < format.blockAlign)
        return nullptr;
    std::shared_ptr<SharedWave> w(new SharedWave());
    w->m_device = this;
    w->m_format = format;
    w->m_bytes = bytes;
    w->m_size = size;
    w->m_owner = std::move(owner);
    m_waves.push_back(w.get());
    return w;
}

// ---- SoundDevice ----------------------------------------------------------------

HRESULT SoundDevice::Wrap(void* alDevice, const int* attrs, bool loopback, SoundDevice** out) {
    // Takes over the opened device: it is closed here when no context can be made, and otherwise
    // by the destructor of the SoundDevice.
    ALCdevice* dev = AlDev(alDevice);
    ALCcontext* ctx = alcCreateContext(dev, attrs);
    if (!ctx) {
        alcCloseDevice(dev);
        return DSERR_NODRIVER;
    }
    auto* d = new SoundDevice();
    d->m_alDevice = dev;
    d->m_alContext = ctx;
    d->m_loopback = loopback;
    ALCint rate = 0;
    alcGetIntegerv(dev, ALC_FREQUENCY, 1, &rate);
    d->m_rate = static_cast<uint32_t>(rate);
    d->m_canTellDisconnect = alcIsExtensionPresent(dev, "ALC_EXT_disconnect") != ALC_FALSE;
    // The distance model belongs to the current context, so the new one has to be selected before
    // it is set.
    d->Use();
    // Between the minimum and maximum distance the gain falls as their inverse: with a minimum of
    // 2 and a rolloff of 1, a sound 8 units away plays at 2/8 = 0.25.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    *out = d;
    return DS_OK;
}

HRESULT SoundDevice::Create(const char* deviceName, SoundDevice** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    ALCdevice* dev = alcOpenDevice(deviceName);
    if (!dev) return DSERR_NODRIVER;
    // A zero ends the attribute list. With the extension the three slots are a key, its value and
    // the end; without it the list is empty.
    ALCint attrs[3] = {0, 0, 0};
    if (alcIsExtensionPresent(dev, "ALC_SOFT_HRTF")) {
        attrs[0] = ALC_HRTF_SOFT;
        attrs[1] = ALC_FALSE;
    }
    return Wrap(dev, attrs, false, out);
}

// Makes a device that plays to nobody: its mix is produced only when RenderLoopback asks for it,
// as stereo floats at the given rate.
HRESULT SoundDevice::CreateLoopback(uint32_t rate, SoundDevice** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (rate < kFrequencyMin || rate > kFrequencyMax) return DSERR_INVALIDPARAM;
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return DSERR_UNSUPPORTED;
    // These are extension functions, so their addresses are looked up at run time, and either may
    // be missing.
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    if (!open || !supported) return DSERR_UNSUPPORTED;
    ALCdevice* dev = open(nullptr);
    if (!dev) return DSERR_NODRIVER;
    if (!supported(dev, ALCsizei(rate), ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
        // Wrap has not taken the device over yet, so this path closes it itself.
        alcCloseDevice(dev);
        return DSERR_BADFORMAT;
    }
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                            ALC_FREQUENCY, ALCint(rate), ALC_HRTF_SOFT, ALC_FALSE,
                            ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
    return Wrap(dev, attrs, true, out);
}

HRESULT SoundDevice::RenderLoopback(float* out, uint32_t frames) {
    if (!m_loopback) return DSERR_INVALIDCALL;
    if (!out && frames) return DSERR_INVALIDPARAM;
    // Looked up on the first call and kept for the later ones. `out` has to hold two floats for
    // each frame, so 480 frames need 960.
    static const auto render =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!render) return DSERR_UNSUPPORTED;
    render(AlDev(m_alDevice), out, ALCsizei(frames));
    return DS_OK;
}

// The order runs from users to owners: sources, shared copies, streams, the context, then the
// device. Buffers are detached and not deleted, because their callers still hold them and release
// them later.
SoundDevice::~SoundDevice() {
    for (SoundBuffer* b : m_buffers) b->Detach();
    m_buffers.clear();
    // After the buffers: no source holds a shared copy any more.
    for (SharedWave* w : m_waves) w->Detach();
    m_waves.clear();
    {
        std::lock_guard<std::mutex> hold(m_streamsLock);
        for (StreamBuffer* b : m_streams) b->Detach();
        m_streams.clear();
    }
    if (m_alContext) {
        if (alcGetCurrentContext() == AlCtx(m_alContext)) alcMakeContextCurrent(nullptr);
        void* mine = m_alContext;
        // Clears the remembered context only if it is this one. Left behind, the pointer could
        // equal a later context at the same address, and Use would then skip the switch.
        g_currentContext.compare_exchange_strong(mine, nullptr);
        alcDestroyContext(AlCtx(m_alContext));
    }
    if (m_alDevice) alcCloseDevice(AlDev(m_alDevice));
}

void SoundDevice::Release() { delete this; }

void SoundDevice::Use() const {
    if (g_currentContext.load(std::memory_order_acquire) == m_alContext) return;
    if (alcGetCurrentContext() != AlCtx(m_alContext)) alcMakeContextCurrent(AlCtx(m_alContext));
    // Stores what OpenAL reports as current, not what was asked for, so a failed switch is tried
    // again on the next call.
    g_currentContext.store(alcGetCurrentContext(), std::memory_order_release);
}

bool SoundDevice::Connected() const {
    if (m_forcedGone) return false;
    // Without the extension a loss cannot be noticed, so the device counts as connected.
    if (!m_canTellDisconnect) return true;
    // Asked of the device at most every 20 ms: a lost device is noticed in
    // time for the next play, and starting sounds does not wait on it.
    // The coarse clock is enough for this and costs a fraction of the fine one.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    // Seconds and nanoseconds as milliseconds: 12 s and 345678901 ns give 12345.
    const int64_t now = int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    // After a query at 1000 ms, a call at 1019 reuses the answer and one at 1020 asks again. A
    // negative time skips the kept answer.
    if (m_connectedAskedMs >= 0 && now - m_connectedAskedMs < 20) return m_connected;
    ALCint connected = ALC_TRUE;
    alcGetIntegerv(AlDev(m_alDevice), ALC_CONNECTED, 1, &connected);
    m_connected = connected != ALC_FALSE;
    m_connectedAskedMs = now;
    return m_connected;
}

// Has to be called before buffers are made, since both create functions refuse while m_coop is
// unset. The level also decides whether SetFormat is allowed.
HRESULT SoundDevice::SetCooperativeLevel(void* /*window*/, uint32_t level) {
    if (level < kCoopNormal || level > kCoopWritePrimary) return DSERR_INVALIDPARAM;
    m_coop = level;
    return DS_OK;
}

void SoundDevice::Forget(SoundBuffer* b) {
    m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), b), m_buffers.end());
}

void SoundDevice::Forget(StreamBuffer* b) {
    std::lock_guard<std::mutex> hold(m_streamsLock);
    m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), b), m_streams.end());
}

// Makes a buffer for streamed sound, with a source but no AudioData. Streams have a list of their
// own, guarded by a lock that Forget and the destructor take too.
HRESULT SoundDevice::CreateStreamBuffer(const BufferDesc& desc, StreamBuffer** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (!m_coop) return DSERR_UNINITIALIZED;
    if (!desc.format || (desc.flags & (kBufferPrimary | kBufferCtrl3D))) return DSERR_INVALIDPARAM;
    const WaveFormat& f = *desc.format;
    if (!ValidPcm(f)) return DSERR_BADFORMAT;
    // The size has to be whole frames here, unlike in CreateSoundBuffer, which accepts a broken
    // last frame and leaves it unplayed.
    if (desc.bytes < kBufferSizeMin || desc.bytes > kBufferSizeMax || desc.bytes % f.blockAlign)
        return DSERR_INVALIDPARAM;
    Use();
    ALuint src = NewSource();
    if (!src) return DSERR_ALLOCATED;
    // Both channels straight to the output, not placed in the world.
    alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(src, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcei(src, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    auto* b = new StreamBuffer(this, desc.flags, f, desc.bytes, src);
    std::lock_guard<std::mutex> hold(m_streamsLock);
    m_streams.push_back(b);
    *out = b;
    return DS_OK;
}

// Makes the primary buffer or one that holds sound. The voice is taken before the data is
// allocated, so running out of voices leaves nothing to undo.
HRESULT SoundDevice::CreateSoundBuffer(const BufferDesc& desc, SoundBuffer** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (!m_coop) return DSERR_UNINITIALIZED;
    // The primary buffer gets neither source nor data. Its null m_data is how the other methods
    // recognise it.
    if (desc.flags & kBufferPrimary) {
        if (desc.bytes || desc.format || (desc.flags & (kBufferCtrlPan | kBufferCtrlFrequency)))
            return DSERR_INVALIDPARAM;
        auto* b = new SoundBuffer(this, desc.flags);
        m_buffers.push_back(b);
        *out = b;
        return DS_OK;
    }
    if (!desc.format) return DSERR_INVALIDPARAM;
    const WaveFormat& f = *desc.format;
    if (!ValidPcm(f)) return DSERR_BADFORMAT;
    // OpenAL places only mono sounds in space, and a placed sound gets its left and right levels
    // from its position, so stereo and pan are refused with 3-D.
    if ((desc.flags & kBufferCtrl3D) && (f.channels != 1 || (desc.flags & kBufferCtrlPan)))
        return DSERR_INVALIDPARAM;
    if (desc.bytes < kBufferSizeMin || desc.bytes > kBufferSizeMax || desc.bytes < f.blockAlign)
        return DSERR_INVALIDPARAM;
    if (!Connected()) return DSERR_NODRIVER;
    Use();
    ALuint src = NewSource();
    if (!src) return DSERR_ALLOCATED;

    auto data = std::make_shared<AudioData>();
    data->device = this;
    data->format = f;
    const SharedWave* shared = desc.shared.get();
    // The wave is used only when size, channels, sample width and rate agree with the request.
    // Otherwise the buffer falls back to the initial bytes or to silence.
    if (shared && shared->Of(this) && shared->m_size == desc.bytes && shared->m_format.channels == f.channels &&
        shared->m_format.bitsPerSample == f.bitsPerSample && shared->m_format.samplesPerSec == f.samplesPerSec) {
        data->wave = desc.shared;
        data->initial = shared->m_bytes;
        data->silenceOwed = false;
    } else if (desc.initial) {
        data->initial = desc.initial;
        data->initialOwner = desc.initialOwner;
        data->silenceOwed = false;
    } else {
        // The block is left unset and silenceOwed stays true, so the silence costs nothing if the
        // caller fills the whole buffer.
        data->bytes.reset(new uint8_t[desc.bytes]);
    }
    data->size = desc.bytes;
    auto* b = new SoundBuffer(this, desc.flags);
    b->m_source = src;
    b->m_data = data;
    data->users.push_back(b);
    m_buffers.push_back(b);
    if (desc.flags & kBufferCtrl3D) b->m_3d.reset(new SoundBuffer3D(b));
    b->Apply3D();  // the silence is uploaded only if it is played before it is filled
    *out = b;
    return DS_OK;
}

// The duplicate shares the bytes and takes over volume and pan, but not the 3-D settings, the
// looping or the play position: it rests at its start with settings of its own.
HRESULT SoundDevice::DuplicateSoundBuffer(SoundBuffer* original, SoundBuffer** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (!original || !original->m_data || original->m_device != this) return DSERR_INVALIDCALL;
    if (!Connected()) return DSERR_NODRIVER;
    Use();
    ALuint src = NewSource();
    if (!src) return DSERR_ALLOCATED;
    auto* b = new SoundBuffer(this, original->m_flags);
    b->m_source = src;
    b->m_data = original->m_data;
    b->m_volume = original->m_volume;
    b->m_pan = original->m_pan;
    b->m_data->users.push_back(b);
    m_buffers.push_back(b);
    if (b->m_flags & kBufferCtrl3D) b->m_3d.reset(new SoundBuffer3D(b));
    if (!b->m_data->dirty) {  // otherwise the first play uploads for all
        // A 2-D duplicate always needs its own stereo copy. A 3-D one takes the common mono copy
        // and uploads only when there is none.
        if (!(b->m_flags & kBufferCtrl3D))
            b->UploadOwn();
        else if (!b->m_data->MonoBuffer())
            b->m_data->UploadShared();
        alSourcei(src, AL_BUFFER, ALint(b->AlBuffer()));
        b->m_attached = true;
    }
    b->Apply3D();
    *out = b;
    return DS_OK;
}

// Sends the applied listener settings to OpenAL. The rolloff is missing here because OpenAL keeps
// it on each source; Apply3D sends it.
void SoundDevice::ApplyListener() {
    if (!m_listener) return;
    Use();
    const SoundListener::Params& l = m_listener->m_applied;
    ALfloat p[3], v[3], o[6];
    AlVec(l.position, p);
    AlVec(l.velocity, v);
    // The orientation is six numbers: the front vector in the first three, the top vector in the
    // last three.
    AlVec(l.front, o);
    AlVec(l.top, o + 3);
    alListenerfv(AL_POSITION, p);
    alListenerfv(AL_VELOCITY, v);
    alListenerfv(AL_ORIENTATION, o);
    alDopplerFactor(l.doppler);
    // Turns metres per second into units per second: with half a metre to the unit the speed
    // becomes 686.6.
    alSpeedOfSound(343.3f / l.distanceFactor);  // the factor is metres per unit
}

void SoundDevice::CommitAll() {
    Use();
    bool listenerMoved = false, rolloffChanged = false;
    if (m_listener && m_listener->m_hasPending) {
        // Compared before the copy on the next line, after which the two would always be equal.
        rolloffChanged = m_listener->m_pending.rolloff != m_listener->m_applied.rolloff;
        m_listener->m_applied = m_listener->m_pending;
        m_listener->m_hasPending = false;
        ApplyListener();
        listenerMoved = true;
    }
    // Buffers with deferred settings take them all; when only the listener
    // moved, the others need no more than their mute looked at again.
    for (SoundBuffer* b : m_buffers) {
        if (!b->m_3d) continue;
        if (b->m_3d->m_hasPending || rolloffChanged) {
            // When only the rolloff changed, this buffer's two copies are already equal and the
            // assignment does nothing.
            b->m_3d->m_applied = b->m_3d->m_pending;
            b->m_3d->m_hasPending = false;
            b->Apply3D();
        } else if (listenerMoved && (b->m_flags & kBufferMute3DAtMaxDistance)) {
            b->ApplyGain();
        }
    }
}

// ---- SoundBuffer ----------------------------------------------------------------

SoundBuffer::SoundBuffer(SoundDevice* dev, uint32_t flags) : m_device(dev), m_flags(flags) {}

// The source goes first, because OpenAL does not delete a buffer that is still attached to one.
void SoundBuffer::FreeSource() {
    m_device->Use();
    if (m_source) alDeleteSources(1, &m_source);  // stops it and lets go of its buffer
    if (m_ownBuffer) alDeleteBuffers(1, &m_ownBuffer);
    m_source = 0;
    m_ownBuffer = 0;
}

// The source is freed before m_data lets go of the shared bytes, so the last sharer leaves a mono
// copy that can be deleted.
SoundBuffer::~SoundBuffer() {
    if (m_device) {
        FreeSource();
        m_device->Forget(this);
    }
    if (m_data) {
        auto& u = m_data->users;
        u.erase(std::remove(u.begin(), u.end(), this), u.end());
    }
}

void SoundBuffer::Release() { delete this; }

// Called by the device's destructor. The object stays valid for its caller, but with m_device null
// its playing and locking calls answer DSERR_BUFFERLOST.
void SoundBuffer::Detach() {
    if (m_device) {
        FreeSource();
        if (m_data) {
            m_data->FreeAl();
            m_data->device = nullptr;
        }
    }
    m_device = nullptr;
}

// True until a lock makes the data copy its initial bytes.
bool SoundBuffer::HoldsInitialBytes() const { return m_data && !m_data->bytes && m_data->initial; }

uint32_t SoundBuffer::Size() const { return m_data ? m_data->size : 0; }

uint32_t SoundBuffer::AlBuffer() const {
    return (m_flags & kBufferCtrl3D) ? m_data->MonoBuffer() : m_ownBuffer;
}

// The common check before playing or locking. The missing device is tested first because the last
// test calls into it.
HRESULT SoundBuffer::Usable() const {
    if (!m_device) return DSERR_BUFFERLOST;
    if (!m_data) return DSERR_INVALIDCALL;  // the primary buffer
    if (!m_device->Connected()) return DSERR_BUFFERLOST;
    return DS_OK;
}

void ToStereo16(const uint8_t* src, uint32_t frames, const WaveFormat& f, int32_t pan, int16_t* out) {
    // A positive pan lowers the left channel, a negative one the right. With a pan of 600 the left
    // gain is about 0.501, so a mono sample of 10000 becomes 5012 on the left and stays 10000 on
    // the right.
    const float left = pan > 0 ? GainFromVolume(-pan) : 1.0f;
    const float right = pan < 0 ? GainFromVolume(pan) : 1.0f;
    const uint32_t bytesPerSample = f.bitsPerSample / 8;
    if (pan == 0) {  // both channels at full level: the samples as they are
        for (uint32_t i = 0; i < frames; ++i, src += f.blockAlign) {
            out[2 * i] = Sample16(src, f.bitsPerSample);
            out[2 * i + 1] = f.channels == 2 ? Sample16(src + bytesPerSample, f.bitsPerSample) : out[2 * i];
        }
        return;
    }
    for (uint32_t i = 0; i < frames; ++i, src += f.blockAlign) {
        int16_t l = Sample16(src, f.bitsPerSample);
        int16_t r = f.channels == 2 ? Sample16(src + bytesPerSample, f.bitsPerSample) : l;
        // Neither gain exceeds 1, so the rounded product still fits 16 bits.
        out[2 * i] = static_cast<int16_t>(std::lround(l * left));
        out[2 * i + 1] = static_cast<int16_t>(std::lround(r * right));
    }
}

// Mixes the shared bytes with this buffer's pan into its own stereo copy. No source may hold
// m_ownBuffer during the call; Upload and SetPan detach it first.
void SoundBuffer::UploadOwn() {
    const WaveFormat& f = m_data->format;
    uint32_t frames = m_data->Frames();
    std::vector<int16_t> pcm(size_t(frames) * 2);
    // Comes before the bytes are read, since a buffer that was never filled still has unset
    // memory.
    m_data->PaySilence();
    ToStereo16(m_data->Bytes(), frames, f, m_pan, pcm.data());
    if (!m_ownBuffer) alGenBuffers(1, &m_ownBuffer);
    alBufferData(m_ownBuffer, AL_FORMAT_STEREO16, pcm.data(), ALsizei(pcm.size() * sizeof(int16_t)),
                 ALsizei(f.samplesPerSec));
}

bool SoundBuffer::Muted() const {
    if (!m_3d || !(m_flags & kBufferMute3DAtMaxDistance)) return false;
    const auto& a = m_3d->m_applied;
    if (a.mode == kMode3DDisable) return false;
    Vec3 d = a.position;
    // In normal mode the distance runs from the listener, or from the origin while there is none.
    // In the relative mode the position is already an offset from the listener.
    if (a.mode == kMode3DNormal && m_device->m_listener) {
        const Vec3& l = m_device->m_listener->m_applied.position;
        d = {d.x - l.x, d.y - l.y, d.z - l.z};
    }
    // The limit itself is still heard: an offset of (3, 4, 0) is 5 away, so a maximum of 5 plays
    // and one of 4.9 mutes.
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > a.maxDistance;
}

// Each property goes to OpenAL only when it differs from what the source
// already holds (its defaults to begin with): starting a sound stays cheap.
void SoundBuffer::SendF(int param, float value, float& sent) {
    if (value == sent) return;
    alSourcef(m_source, param, value);
    sent = value;
}

void SoundBuffer::SendV(int param, const Vec3& v, Vec3& sent) {
    ALfloat a[3];
    AlVec(v, a);
    // `sent` holds the mirrored vector, so the comparison comes after the change of axes: a z of 5
    // is kept as -5.
    if (a[0] == sent.x && a[1] == sent.y && a[2] == sent.z) return;
    alSourcefv(m_source, param, a);
    sent = {a[0], a[1], a[2]};
}

void SoundBuffer::SendI(int param, int value, int& sent) {
    if (value == sent) return;
    alSourcei(m_source, param, value);
    sent = value;
}

// Expects the device's context to be current; its callers select it first. Muting leaves m_volume
// alone, so the level returns once the sound is in range again.
void SoundBuffer::ApplyGain() {
    if (!m_source) return;
    SendF(AL_GAIN, Muted() ? 0.0f : GainFromVolume(m_volume), m_sent.gain);
}

// Sends the applied settings and leaves pending ones out, so a deferred change is not heard early.
// It is also used for 2-D buffers, which get fixed values.
void SoundBuffer::Apply3D() {
    if (!m_source) return;
    m_device->Use();
    if (!m_3d) {
        // 2-D: both channels straight to the output, not placed.
        SendI(AL_SOURCE_RELATIVE, AL_TRUE, m_sent.relative);
        SendF(AL_ROLLOFF_FACTOR, 0.0f, m_sent.rolloff);
        SendI(AL_DIRECT_CHANNELS_SOFT, AL_TRUE, m_sent.direct);
    } else {
        const auto& a = m_3d->m_applied;
        // Any mode but normal is relative to the listener. With 3-D disabled the source also sits
        // at the listener itself with no rolloff, so distance does not lower it.
        SendI(AL_SOURCE_RELATIVE, a.mode == kMode3DNormal ? AL_FALSE : AL_TRUE, m_sent.relative);
        SendV(AL_POSITION, a.mode == kMode3DDisable ? Vec3{} : a.position, m_sent.position);
        SendV(AL_VELOCITY, a.velocity, m_sent.velocity);
        SendF(AL_REFERENCE_DISTANCE, a.minDistance, m_sent.minDistance);
        SendF(AL_MAX_DISTANCE, a.maxDistance, m_sent.maxDistance);
        SendF(AL_ROLLOFF_FACTOR, a.mode == kMode3DDisable ? 0.0f : m_device->Rolloff(), m_sent.rolloff);
    }
    ApplyGain();
}

HRESULT SoundBuffer::GetStatus(uint32_t* status) {
    if (!status) return DSERR_INVALIDPARAM;
    *status = 0;
    if (!m_data) return m_device ? DS_OK : DSERR_BUFFERLOST;
    // A lost device is reported in the status bits while the call itself succeeds.
    if (Usable() == DSERR_BUFFERLOST) {
        *status = kStatusBufferLost;
        return DS_OK;
    }
    m_device->Use();
    if (State() == AL_PLAYING) *status = kStatusPlaying | (m_looping ? kStatusLooping : 0);
    return DS_OK;
}

// Starts the sound, or only updates the looping when it is already playing. A stopped buffer
// resumes at m_startFrame, a finished one begins at 0.
HRESULT SoundBuffer::Play(uint32_t /*priority*/, uint32_t flags) {
    if (!m_data) return m_device ? DS_OK : DSERR_BUFFERLOST;  // the primary buffer always mixes
    if (HRESULT hr = Usable(); FAILED(hr)) return hr;
    m_device->Use();
    // This also attaches the OpenAL buffer the first time, so it has to come before the state is
    // read and the source is played.
    if (m_data->dirty) m_data->Upload();
    m_looping = (flags & kPlayLooping) != 0;
    SendI(AL_LOOPING, m_looping ? AL_TRUE : AL_FALSE, m_sent.looping);
    ALint state = State();
    if (state == AL_PLAYING) return DS_OK;
    uint32_t frames = m_data->Frames();
    uint32_t start = state == AL_STOPPED ? 0 : m_startFrame;
    // A position inside a broken last frame lands past the end: 7 bytes of 16-bit mono have 3
    // frames, byte 6 is frame 3, and the start becomes frame 2.
    if (start >= frames) start = frames ? frames - 1 : 0;
    // Drops any older error, so that the check at the end speaks for this start alone.
    alGetError();
    if (state != AL_INITIAL) Rewind();
    if (start) alSourcei(m_source, AL_SAMPLE_OFFSET, ALint(start));
    alSourcePlay(m_source);
    m_atRest = false;
    // Used up now; Stop writes it again from the place where the sound is cut off.
    m_startFrame = 0;
    return alGetError() == AL_NO_ERROR ? DS_OK : DSERR_GENERIC;
}

// Acts as a pause: the frame is read before the rewind, which would lose it, and the next Play
// goes on from there.
HRESULT SoundBuffer::Stop() {
    if (!m_data) return m_device ? DS_OK : DSERR_BUFFERLOST;
    if (!m_device) return DSERR_BUFFERLOST;
    m_device->Use();
    ALint state = State();
    if (state == AL_PLAYING) {
        ALint frame = 0;
        alGetSourcei(m_source, AL_SAMPLE_OFFSET, &frame);
        m_startFrame = static_cast<uint32_t>(frame);
    } else if (state == AL_STOPPED) {
        m_startFrame = 0;
    }
    if (state != AL_INITIAL) Rewind();  // at rest; the position is kept in m_startFrame
    return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(uint32_t position) {
    if (!m_data) return DSERR_INVALIDCALL;
    if (!m_device) return DSERR_BUFFERLOST;
    if (position >= m_data->size) return DSERR_INVALIDPARAM;
    m_device->Use();
    // A byte position is rounded down to its frame: byte 1003 of 16-bit stereo is frame 250.
    uint32_t frame = position / m_data->format.blockAlign;
    ALint state = State();
    if (state == AL_PLAYING) {
        alSourcei(m_source, AL_SAMPLE_OFFSET, ALint(frame));
    } else {
        // A finished source is rewound, because Play would ignore m_startFrame while the state is
        // still stopped.
        if (state != AL_INITIAL) Rewind();
        m_startFrame = frame;
    }
    return DS_OK;
}

// Gives the place in bytes, the same for both cursors, and either pointer may be null. A sound
// that has finished reports 0.
HRESULT SoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    if (!m_data) return DSERR_INVALIDCALL;
    if (!m_device) return DSERR_BUFFERLOST;
    m_device->Use();
    ALint state = State();
    uint32_t frame = 0;
    if (state == AL_PLAYING) {
        ALint f = 0;
        alGetSourcei(m_source, AL_SAMPLE_OFFSET, &f);
        frame = static_cast<uint32_t>(f);
    } else if (state == AL_INITIAL) {
        frame = m_startFrame;
    }
    uint32_t pos = frame * m_data->format.blockAlign;
    if (play) *play = pos;
    if (write) *write = pos;
    return DS_OK;
}

HRESULT SoundBuffer::SetVolume(int32_t volume) {
    if (!(m_flags & kBufferCtrlVolume)) return DSERR_CONTROLUNAVAIL;
    if (volume < kVolumeMin || volume > kVolumeMax) return DSERR_INVALIDPARAM;
    if (!m_device) return DSERR_BUFFERLOST;
    m_volume = volume;
    m_device->Use();
    ApplyGain();
    return DS_OK;
}

HRESULT SoundBuffer::GetVolume(int32_t* volume) const {
    if (!(m_flags & kBufferCtrlVolume)) return DSERR_CONTROLUNAVAIL;
    if (!volume) return DSERR_INVALIDPARAM;
    *volume = m_volume;
    return DS_OK;
}

// OpenAL plays these buffers straight to both channels, so the pan lies in the samples and a
// change means mixing and uploading them again. Playback goes on from the same frame.
HRESULT SoundBuffer::SetPan(int32_t pan) {
    if (!(m_flags & kBufferCtrlPan)) return DSERR_CONTROLUNAVAIL;
    if (pan < kPanLeft || pan > kPanRight) return DSERR_INVALIDPARAM;
    if (!m_device || !m_data) return DSERR_BUFFERLOST;
    // Saves that whole upload when the pan stays the same.
    if (pan == m_pan) return DS_OK;
    m_pan = pan;
    if (m_data->dirty) return DS_OK;  // applied when the bytes go to OpenAL
    m_device->Use();
    SourceState s = DetachSource();
    UploadOwn();
    Reattach(m_ownBuffer, s, true);
    return DS_OK;
}

HRESULT SoundBuffer::GetPan(int32_t* pan) const {
    if (!(m_flags & kBufferCtrlPan)) return DSERR_CONTROLUNAVAIL;
    if (!pan) return DSERR_INVALIDPARAM;
    *pan = m_pan;
    return DS_OK;
}

// Works on the primary buffer only and asks the device for a new mixing rate. Where the reset is
// not available it still answers DS_OK and the rate stays as it was.
HRESULT SoundBuffer::SetFormat(const WaveFormat& format) {
    if (m_data) return DSERR_INVALIDCALL;  // secondary buffers keep their wave's format
    if (!m_device) return DSERR_BUFFERLOST;
    if (m_device->m_coop < kCoopPriority) return DSERR_PRIOLEVELNEEDED;
    if (!ValidPcm(format)) return DSERR_BADFORMAT;
    // The output's channel layout is the device's own (stereo on the
    // machines we run on); the rate becomes the mixing rate.
    if (format.samplesPerSec == m_device->m_rate) return DS_OK;
    ALCdevice* dev = AlDev(m_device->m_alDevice);
    if (!alcIsExtensionPresent(dev, "ALC_SOFT_HRTF")) return DS_OK;
    auto reset = reinterpret_cast<LPALCRESETDEVICESOFT>(alcGetProcAddress(dev, "alcResetDeviceSOFT"));
    if (!reset) return DS_OK;
    ALCint attrs[] = {ALC_FREQUENCY, ALCint(format.samplesPerSec), ALC_HRTF_SOFT, ALC_FALSE, 0};
    if (!reset(dev, attrs)) return DSERR_GENERIC;
    // The rate is read back, because the device may settle on another one than requested.
    ALCint rate = 0;
    alcGetIntegerv(dev, ALC_FREQUENCY, 1, &rate);
    m_device->m_rate = static_cast<uint32_t>(rate);
    return DS_OK;
}

// Gives direct access to the shared bytes, in two parts when the range wraps past the end. A
// partial lock has the silence written first, so the bytes around it are not left unset. OpenAL
// learns of the change at Unlock.
HRESULT SoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                          uint32_t* bytes2, uint32_t flags) {
    if (!m_data) return DSERR_INVALIDCALL;
    if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
    if (HRESULT hr = Usable(); FAILED(hr)) return hr;
    uint32_t size = Size();
    if (flags & kLockEntireBuffer) {
        offset = 0;
        bytes = size;
    } else if (flags & kLockFromWriteCursor) {
        // The caller's offset is replaced by the current position.
        GetCurrentPosition(nullptr, &offset);
    }
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    // Without a second part to return, a range that wraps is refused.
    if (!part2 && bytes > size - offset) return DSERR_INVALIDPARAM;
    // A lock of the whole buffer is there to fill it: no silence needed first.
    if (offset == 0 && bytes == size)
        m_data->silenceOwed = false;
    else
        m_data->PaySilence();
    // With a size of 1000, an offset of 800 and 300 bytes, the first part is 200 bytes at 800 and
    // the second is 100 bytes from the start.
    uint32_t first = std::min(bytes, size - offset);
    uint8_t* const data = m_data->Writable();
    *part1 = data + offset;
    *bytes1 = first;
    if (part2) *part2 = bytes > first ? data : nullptr;
    if (bytes2) *bytes2 = bytes - first;
    m_locked = true;
    return DS_OK;
}

// The arguments are ignored and the data as a whole counts as changed. It needs an earlier Lock on
// this same buffer, not on a duplicate.
HRESULT SoundBuffer::Unlock(void* /*part1*/, uint32_t /*bytes1*/, void* /*part2*/, uint32_t /*bytes2*/) {
    if (!m_data) return DSERR_INVALIDCALL;
    if (!m_locked) return DSERR_INVALIDCALL;
    m_locked = false;
    if (!m_device) return DSERR_BUFFERLOST;
    m_data->Changed();
    return DS_OK;
}

// There is nothing to rebuild, as the bytes stay in memory; the answer only tells whether the
// device is there.
HRESULT SoundBuffer::Restore() {
    if (!m_device) return DSERR_BUFFERLOST;
    return m_device->Connected() ? DS_OK : DSERR_BUFFERLOST;
}

// The object belongs to the buffer and lives as long as it does. A buffer without 3-D gives null
// and an error.
HRESULT SoundBuffer::Get3DBuffer(SoundBuffer3D** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = m_3d.get();
    return m_3d ? DS_OK : DSERR_CONTROLUNAVAIL;
}

// Only a primary buffer made with the 3-D flag gives out the listener. There is one for the
// device, made on the first request and owned by it.
HRESULT SoundBuffer::GetListener(SoundListener** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (m_data || !(m_flags & kBufferCtrl3D)) return DSERR_CONTROLUNAVAIL;
    if (!m_device) return DSERR_BUFFERLOST;
    if (!m_device->m_listener) m_device->m_listener.reset(new SoundListener(m_device));
    *out = m_device->m_listener.get();
    return DS_OK;
}

// ---- 3-D settings -----------------------------------------------------------------

HRESULT SoundBuffer3D::Change(uint32_t apply, void (*edit)(Params&, const void*), const void* arg) {
    if (apply != kApplyImmediate && apply != kApplyDeferred) return DSERR_INVALIDPARAM;
    // The setting is recorded even when the device has gone; only sending it is skipped.
    if (Stage(m_applied, m_pending, m_hasPending, apply, [&](Params& p) { edit(p, arg); }) && m_owner->m_device)
        m_owner->Apply3D();
    return DS_OK;
}

HRESULT SoundBuffer3D::SetPosition(const Vec3& p, uint32_t apply) {
    return Change(apply, [](Params& s, const void* a) { s.position = *static_cast<const Vec3*>(a); }, &p);
}
HRESULT SoundBuffer3D::SetVelocity(const Vec3& v, uint32_t apply) {
    return Change(apply, [](Params& s, const void* a) { s.velocity = *static_cast<const Vec3*>(a); }, &v);
}
HRESULT SoundBuffer3D::SetMinDistance(float d, uint32_t apply) {
    // Written as a negated comparison so that NaN is refused as well as zero and negative values.
    if (!(d > 0)) return DSERR_INVALIDPARAM;
    return Change(apply, [](Params& s, const void* a) { s.minDistance = *static_cast<const float*>(a); }, &d);
}
HRESULT SoundBuffer3D::SetMaxDistance(float d, uint32_t apply) {
    if (!(d > 0)) return DSERR_INVALIDPARAM;
    return Change(apply, [](Params& s, const void* a) { s.maxDistance = *static_cast<const float*>(a); }, &d);
}
HRESULT SoundBuffer3D::SetMode(uint32_t mode, uint32_t apply) {
    if (mode > kMode3DDisable) return DSERR_INVALIDPARAM;
    return Change(apply, [](Params& s, const void* a) { s.mode = *static_cast<const uint32_t*>(a); }, &mode);
}
// This getter and those below read the pending copy, so a deferred value is reported before it is
// committed.
HRESULT SoundBuffer3D::GetPosition(Vec3* p) const { return Out(p, m_pending.position); }
HRESULT SoundBuffer3D::GetMinDistance(float* d) const { return Out(d, m_pending.minDistance); }
HRESULT SoundBuffer3D::GetMaxDistance(float* d) const { return Out(d, m_pending.maxDistance); }
HRESULT SoundBuffer3D::GetMode(uint32_t* mode) const { return Out(mode, m_pending.mode); }

// ---- listener ----------------------------------------------------------------------

HRESULT SoundListener::Change(uint32_t apply, void (*edit)(Params&, const void*), const void* arg) {
    if (apply != kApplyImmediate && apply != kApplyDeferred) return DSERR_INVALIDPARAM;
    if (!Stage(m_applied, m_pending, m_hasPending, apply, [&](Params& p) { edit(p, arg); })) return DS_OK;
    // An immediate change applies this setting alone; others stay deferred.
    m_device->ApplyListener();
    // Rolloff is held by the sources and the distance mute depends on the listener's place, so the
    // 3-D buffers are gone through too. Values that did not change are not sent again.
    for (SoundBuffer* b : m_device->m_buffers)
        if (b->m_3d) b->Apply3D();
    return DS_OK;
}

HRESULT SoundListener::SetPosition(const Vec3& p, uint32_t apply) {
    return Change(apply, [](Params& s, const void* a) { s.position = *static_cast<const Vec3*>(a); }, &p);
}
HRESULT SoundListener::SetOrientation(const Vec3& front, const Vec3& top, uint32_t apply) {
    // Change passes on a single pointer, so the two vectors travel as one array. It lives long
    // enough because the edit runs before Change returns.
    Vec3 both[2] = {front, top};
    return Change(apply,
                  [](Params& s, const void* a) {
                      s.front = static_cast<const Vec3*>(a)[0];
                      s.top = static_cast<const Vec3*>(a)[1];
                  },
                  both);
}
HRESULT SoundListener::SetVelocity(const Vec3& v, uint32_t apply) {
    return Change(apply, [](Params& s, const void* a) { s.velocity = *static_cast<const Vec3*>(a); }, &v);
}
HRESULT SoundListener::SetDistanceFactor(float f, uint32_t apply) {
    if (!(f > 0)) return DSERR_INVALIDPARAM;
    return Change(apply, [](Params& s, const void* a) { s.distanceFactor = *static_cast<const float*>(a); }, &f);
}
HRESULT SoundListener::SetRolloffFactor(float f, uint32_t apply) {
    // NaN fails this test too, as in the distance checks.
    if (!(f >= 0 && f <= 10)) return DSERR_INVALIDPARAM;
    return Change(apply, [](Params& s, const void* a) { s.rolloff = *static_cast<const float*>(a); }, &f);
}
HRESULT SoundListener::SetDopplerFactor(float f, uint32_t apply) {
    if (!(f >= 0 && f <= 10)) return DSERR_INVALIDPARAM;
    return Change(apply, [](Params& s, const void* a) { s.doppler = *static_cast<const float*>(a); }, &f);
}
// Commits the deferred settings of the device's 3-D buffers together with the listener's own.
HRESULT SoundListener::CommitDeferredSettings() {
    m_device->CommitAll();
    return DS_OK;
}
HRESULT SoundListener::GetPosition(Vec3* p) const { return Out(p, m_pending.position); }
HRESULT SoundListener::GetOrientation(Vec3* front, Vec3* top) const {
    // Both pointers are checked before either is written, so a failed call changes nothing.
    if (!front || !top) return DSERR_INVALIDPARAM;
    *front = m_pending.front;
    *top = m_pending.top;
    return DS_OK;
}
HRESULT SoundListener::GetRolloffFactor(float* f) const { return Out(f, m_pending.rolloff); }
HRESULT SoundListener::GetDistanceFactor(float* f) const { return Out(f, m_pending.distanceFactor); }

}  // namespace paudio
