/*
 * Plays a ring of PCM bytes through one streaming OpenAL source. The writer fills a region between
 * Lock and Unlock; Unlock passes it to Queue, which converts it to 16-bit stereo and puts it on
 * the source as one OpenAL buffer. m_queue mirrors the source's own queue in the same order, and
 * Sync drops played segments from both, so code that reports or checks the cursor calls it first.
 * Buffer names move between m_queue and m_free, and Detach deletes both sets. Once Detach has
 * cleared m_device, no method calls OpenAL again.
 */
#include "platform/audio/StreamBuffer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>

#include "platform/audio/AudioPcm.h"
#include "platform/audio/SoundDevice.h"

namespace paudio {

namespace {

// True when the ring regions [a, a + an) and [b, b + bn), each possibly
// wrapping past the end of a ring of `size` bytes, share a byte.
bool Overlap(uint32_t a, uint32_t an, uint32_t b, uint32_t bn, uint32_t size) {
    // An empty region shares no byte with anything; without this test an empty b that starts
    // inside a would count as an overlap.
    if (!an || !bn) return false;
    // b's start lies inside a, or a's start inside b.
    const uint32_t fromA = (b + size - a) % size, fromB = (a + size - b) % size;
    // Both distances run forward round the ring. With size 100, a = 20 bytes from 90 and b
    // starting at 5, fromA is (5 + 100 - 90) % 100 = 15, below 20, so they overlap.
    return fromA < an || fromB < bn;
}

// True when offset lies inside the region [start, start + bytes) of the ring.
bool Inside(uint32_t offset, uint32_t start, uint32_t bytes, uint32_t size) {
    // Adding size first keeps the unsigned difference from dropping below zero. In a ring of 100
    // with 20 bytes from 90, offset 5 is 15 bytes in and counts as inside; offset 10 is 20 bytes
    // in and does not.
    return bytes && (offset + size - start) % size < bytes;
}

}  // namespace

// The ring starts as silence: 0x80 is the middle of unsigned 8-bit samples, 0 that of signed
// 16-bit ones.
StreamBuffer::StreamBuffer(SoundDevice* device, uint32_t flags, const pwave::WaveFormat& format, uint32_t bytes,
                           uint32_t source)
    : m_device(device), m_flags(flags), m_format(format), m_ring(bytes, format.bitsPerSample == 8 ? 0x80 : 0),
      m_source(source) {}

StreamBuffer::~StreamBuffer() {
    if (m_device) {
        m_device->Forget(this);
        Detach();
    }
}

void StreamBuffer::Release() { delete this; }

void StreamBuffer::Detach() {
    if (!m_device) return;
    m_device->Use();
    // The source goes first because OpenAL refuses to delete a buffer that is still queued to a
    // source.
    alDeleteSources(1, &m_source);  // stops it and lets go of its queue
    for (const Segment& s : m_queue) alDeleteBuffers(1, &s.alBuffer);
    if (!m_free.empty()) alDeleteBuffers(ALsizei(m_free.size()), m_free.data());
    m_queue.clear();
    m_free.clear();
    m_source = 0;
    m_device = nullptr;
}

uint32_t StreamBuffer::QueuedEnd() const {
    if (m_queue.empty()) return m_cursor;
    const Segment& last = m_queue.back();
    return (last.start + last.bytes) % Size();
}

void StreamBuffer::Sync() {
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && !m_queue.empty(); --processed) {
        Segment s = m_queue.front();
        ALuint id = s.alBuffer;
        alSourceUnqueueBuffers(m_source, 1, &id);
        m_queue.pop_front();
        m_free.push_back(s.alBuffer);
        // Each segment taken back moves the cursor to its end, so an emptied queue leaves it
        // behind the last byte played.
        m_cursor = (s.start + s.bytes) % Size();
    }
    if (!m_queue.empty()) return;
    // A stopped source counts every buffer queued to it as played: back to
    // its initial state, so that the next bytes queued are heard.
    ALint state = AL_INITIAL;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) alSourceRewind(m_source);
    if (m_playing) {
        // m_dry makes one dry spell count once however often Sync runs; Queue clears it when new
        // bytes arrive.
        if (!m_dry) ++m_underruns;
        m_dry = true;
    }
}

uint32_t StreamBuffer::Cursor() {
    if (m_queue.empty()) return m_cursor;
    // The offset counts from the first buffer still queued, played or not.
    ALint frame = 0;
    alGetSourcei(m_source, AL_SAMPLE_OFFSET, &frame);
    uint32_t into = uint32_t(std::max(frame, 0)) * m_format.blockAlign;
    // Turns the distance into the queue into a ring offset. With segments of 200 bytes at 800 and
    // 400 bytes at 0, and 250 bytes played, the first takes off 200 and the second gives 0 + 50 =
    // 50.
    for (const Segment& s : m_queue) {
        if (into < s.bytes) return (s.start + into) % Size();
        into -= s.bytes;
    }
    return QueuedEnd();
}

void StreamBuffer::Queue(uint32_t start, uint32_t bytes) {
    // OpenAL takes whole frames, so a trailing part of a frame is dropped and a region shorter
    // than one frame queues nothing.
    bytes -= bytes % m_format.blockAlign;
    if (!bytes) return;
    const uint32_t size = Size(), frames = bytes / m_format.blockAlign;
    m_scratch.resize(size_t(frames) * 2);
    // A region that wraps is converted in two runs. With size 1000, start 900 and 300 bytes of
    // 4-byte frames, 25 frames come from offset 900 and 50 from offset 0, written behind the first
    // 2 * 25 samples.
    const uint32_t first = std::min(bytes, size - start);
    const uint32_t firstFrames = first / m_format.blockAlign;
    ToStereo16(m_ring.data() + start, firstFrames, m_format, m_pan, m_scratch.data());
    if (first < bytes)
        ToStereo16(m_ring.data(), frames - firstFrames, m_format, m_pan, m_scratch.data() + 2 * firstFrames);
    ALuint id = 0;
    if (!m_free.empty()) {
        id = m_free.back();
        m_free.pop_back();
    } else {
        alGenBuffers(1, &id);
    }
    alBufferData(id, AL_FORMAT_STEREO16, m_scratch.data(), ALsizei(m_scratch.size() * sizeof(int16_t)),
                 ALsizei(m_format.samplesPerSec));
    if (m_queue.empty()) m_cursor = start;
    alSourceQueueBuffers(m_source, 1, &id);
    m_queue.push_back({id, start, bytes});
    ALint state = AL_INITIAL;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) {
        // The source ran out of bytes while these were being queued (the
        // mixer runs on its own): it has played everything before them, and
        // a plain play would start again at the first buffer still queued.
        const Segment mine = m_queue.back();
        m_queue.pop_back();
        // This takes the new buffer off the source together with the old ones, so it is queued
        // again alone after the rewind.
        alSourcei(m_source, AL_BUFFER, 0);
        alSourceRewind(m_source);
        for (const Segment& s : m_queue) m_free.push_back(s.alBuffer);
        m_queue.clear();
        if (m_playing && !m_dry) ++m_underruns;
        m_cursor = mine.start;
        alSourceQueueBuffers(m_source, 1, &mine.alBuffer);
        m_queue.push_back(mine);
        state = AL_INITIAL;
    }
    m_dry = false;
    // A source that ran dry, or was never started, plays the new bytes now.
    if (m_playing && state != AL_PLAYING) alSourcePlay(m_source);
}

void StreamBuffer::DropQueue() {
    // The stop comes first because OpenAL refuses to change AL_BUFFER on a playing or paused
    // source. m_playing is left as it is, so the next Queue starts the source again.
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    alSourceRewind(m_source);
    for (const Segment& s : m_queue) m_free.push_back(s.alBuffer);
    m_queue.clear();
}

void StreamBuffer::ApplyGain() { alSourcef(m_source, AL_GAIN, GainFromVolume(m_volume)); }

HRESULT StreamBuffer::GetStatus(uint32_t* status) {
    if (!status) return DSERR_INVALIDPARAM;
    *status = 0;
    if (!m_device) {
        *status = kStatusBufferLost;
        return DS_OK;
    }
    if (m_playing) *status = kStatusPlaying | (m_looping ? kStatusLooping : 0);
    return DS_OK;
}

HRESULT StreamBuffer::Play(uint32_t /*priority*/, uint32_t flags) {
    if (!m_device) return DSERR_BUFFERLOST;
    m_device->Use();
    m_looping = (flags & kPlayLooping) != 0;
    if (m_playing) return DS_OK;
    Sync();
    m_playing = true;
    m_dry = m_queue.empty();  // waiting for bytes, not an underrun
    if (!m_queue.empty()) alSourcePlay(m_source);  // a paused source goes on where it stood
    return DS_OK;
}

HRESULT StreamBuffer::Stop() {
    if (!m_device) return DSERR_BUFFERLOST;
    m_device->Use();
    Sync();
    alSourcePause(m_source);
    m_playing = false;
    m_dry = false;
    m_lastWrite = {};
    return DS_OK;
}

HRESULT StreamBuffer::SetCurrentPosition(uint32_t position) {
    if (!m_device) return DSERR_BUFFERLOST;
    const uint32_t size = Size();
    if (position >= size || position % m_format.blockAlign) return DSERR_INVALIDPARAM;
    m_device->Use();
    DropQueue();
    m_cursor = position;
    const Region w = m_lastWrite;
    if (Inside(position, w.offset, w.bytes, size)) {
        // With a last write of 300 bytes at 900 in a ring of 1000, position 50 gives skip = (50 +
        // 1000 - 900) % 1000 = 150, and the other 150 bytes are queued from 50.
        const uint32_t skip = (position + size - w.offset) % size;
        Queue(position, w.bytes - skip);
    } else {
        m_lastWrite = {};
    }
    return DS_OK;
}

HRESULT StreamBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    if (!m_device) return DSERR_BUFFERLOST;
    m_device->Use();
    Sync();
    const uint32_t at = Cursor();
    if (play) *play = at;
    if (write) *write = at;
    return DS_OK;
}

uint32_t StreamBuffer::Pending(uint32_t at) const {
    if (m_queue.empty()) return 0;
    const uint32_t size = Size(), n = (QueuedEnd() + size - at) % size;
    return n == 0 ? size : n;  // a queue over the whole ring ends where it starts
}

uint32_t StreamBuffer::Unplayed() {
    if (!m_device) return 0;
    m_device->Use();
    Sync();
    return Pending(Cursor());
}

uint32_t StreamBuffer::Underruns() {
    if (m_device) {
        m_device->Use();
        Sync();
    }
    return m_underruns;
}

HRESULT StreamBuffer::SetVolume(int32_t volume) {
    if (!(m_flags & kBufferCtrlVolume)) return DSERR_CONTROLUNAVAIL;
    if (volume < kVolumeMin || volume > kVolumeMax) return DSERR_INVALIDPARAM;
    if (!m_device) return DSERR_BUFFERLOST;
    m_volume = volume;
    m_device->Use();
    ApplyGain();
    return DS_OK;
}

HRESULT StreamBuffer::GetVolume(int32_t* volume) const {
    if (!(m_flags & kBufferCtrlVolume)) return DSERR_CONTROLUNAVAIL;
    if (!volume) return DSERR_INVALIDPARAM;
    *volume = m_volume;
    return DS_OK;
}

HRESULT StreamBuffer::SetPan(int32_t pan) {
    if (!(m_flags & kBufferCtrlPan)) return DSERR_CONTROLUNAVAIL;
    if (pan < kPanLeft || pan > kPanRight) return DSERR_INVALIDPARAM;
    if (!m_device) return DSERR_BUFFERLOST;
    m_pan = pan;  // for the bytes queued from now on
    return DS_OK;
}

HRESULT StreamBuffer::GetPan(int32_t* pan) const {
    if (!(m_flags & kBufferCtrlPan)) return DSERR_CONTROLUNAVAIL;
    if (!pan) return DSERR_INVALIDPARAM;
    *pan = m_pan;
    return DS_OK;
}

HRESULT StreamBuffer::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                           uint32_t* bytes2, uint32_t flags) {
    if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
    if (!m_device) return DSERR_BUFFERLOST;
    if (m_isLocked) return DSERR_INVALIDCALL;
    const uint32_t size = Size();
    m_device->Use();
    Sync();
    if (flags & kLockEntireBuffer) {
        offset = 0;
        bytes = size;
    } else if (flags & kLockFromWriteCursor) {
        offset = Cursor();
    }
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    const uint32_t first = std::min(bytes, size - offset);
    // A region that wraps needs a place to return its second part, so it is refused when the
    // caller gives none.
    if (!part2 && first < bytes) return DSERR_INVALIDPARAM;
    const uint32_t at = Cursor();
    if (Overlap(offset, bytes, at, Pending(at), size)) return DSERR_INVALIDCALL;
    *part1 = m_ring.data() + offset;
    *bytes1 = first;
    if (part2) *part2 = bytes > first ? m_ring.data() : nullptr;
    if (bytes2) *bytes2 = bytes - first;
    m_locked = {offset, bytes};
    m_isLocked = true;
    return DS_OK;
}

HRESULT StreamBuffer::Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
    if (!m_isLocked) return DSERR_INVALIDCALL;
    const uint32_t size = Size();
    const uint32_t first = std::min(m_locked.bytes, size - m_locked.offset);
    const uint32_t second = m_locked.bytes - first;
    // The parts must be the ones Lock gave out. The second may hold bytes only when the first is
    // full, because the written bytes are queued as one unbroken region. On a mismatch the lock
    // stays held and Unlock can be called again.
    if (part1 != m_ring.data() + m_locked.offset || bytes1 > first || (bytes2 && part2 != m_ring.data()) ||
        bytes2 > second || (bytes2 && bytes1 < first))
        return DSERR_INVALIDPARAM;
    m_isLocked = false;
    if (!m_device) return DSERR_BUFFERLOST;
    const uint32_t written = bytes1 + bytes2;
    if (!written) return DS_OK;
    m_device->Use();
    Sync();
    m_lastWrite = {m_locked.offset, written};
    Queue(m_locked.offset, written);
    return DS_OK;
}

}  // namespace paudio
