#pragma once
// The looping stream buffer: a ring of PCM bytes that a writer refills while
// it plays, with a play cursor that tells the writer how far it may write.
// OpenAL has no writable looping buffer, so the ring is played through one
// streaming source fed with small OpenAL buffers:
//
// - Lock gives one or two parts of the ring (two when the region wraps past
//   its end). A Lock that reaches into bytes queued and not yet played fails
//   with DSERR_INVALIDCALL: they would be heard before the writer's new ones.
// - Unlock queues the written bytes, in the order they were written, as one
//   OpenAL buffer; buffers are recycled once played. Pan (the far channel loses
//   |pan| hundredths of a decibel) and mono to both channels are applied as
//   the bytes are queued; the source goes straight to the output channels.
// - The play cursor is the ring offset of the next byte the source plays;
//   with nothing queued it stays where the last queued byte ended.
// - SetCurrentPosition drops the queue and queues again what the last write
//   put at and after that offset (nothing when the offset lies outside it).
//   Stop keeps what is queued and Play goes on from it, so no byte is played
//   twice or skipped; Stop also forgets the last write, so a later
//   SetCurrentPosition never brings back an old lap.
// - A source that has played everything queued plays silence until more is
//   written, never the old contents of the ring; each such underrun is
//   counted. The ring always plays round: Play's looping flag is kept only.
// - Volume is the source's gain, applied at once.
//
// 8- or 16-bit PCM with 1 or 2 channels; other formats are refused. Every
// operation is made from one thread at a time (the music player holds its
// own lock around each), while other buffers of the device are used from
// another thread.
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/sys/DxResult.h"
#include "platform/wave/WaveReader.h"

namespace paudio {

class SoundDevice;

class StreamBuffer {
public:
    HRESULT GetStatus(uint32_t* status);
    HRESULT Play(uint32_t priority, uint32_t flags);
    HRESULT Stop();
    HRESULT SetCurrentPosition(uint32_t position);
    // The write cursor reported is the play cursor.
    HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write);
    HRESULT SetVolume(int32_t volume);
    HRESULT GetVolume(int32_t* volume) const;
    HRESULT SetPan(int32_t pan);
    HRESULT GetPan(int32_t* pan) const;
    HRESULT Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                 uint32_t* bytes2, uint32_t flags);
    HRESULT Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
    void Release();

    uint32_t Size() const { return uint32_t(m_ring.size()); }
    const pwave::WaveFormat& Format() const { return m_format; }

    // ---- what the stream did, for tests and logs ----
    struct Region {
        uint32_t offset = 0, bytes = 0;
    };
    // The last Unlock's region (bytes 0 when forgotten or never written).
    Region LastWrite() const { return m_lastWrite; }
    // Bytes queued and not yet played.
    uint32_t Unplayed();
    // Times the source ran out of queued bytes while playing.
    uint32_t Underruns();

private:
    friend class SoundDevice;
    StreamBuffer(SoundDevice* device, uint32_t flags, const pwave::WaveFormat& format, uint32_t bytes,
                 uint32_t source);
    ~StreamBuffer();
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;

    struct Segment {
        uint32_t alBuffer, start, bytes;
    };
    void Detach();                   // the device went away
    void Sync();                     // takes back the buffers played
    uint32_t Cursor();               // after Sync
    uint32_t QueuedEnd() const;
    uint32_t Pending(uint32_t cursor) const;  // bytes queued from the cursor on
    void Queue(uint32_t start, uint32_t bytes);
    void DropQueue();
    void ApplyGain();

    SoundDevice* m_device;
    uint32_t m_flags;
    pwave::WaveFormat m_format;
    std::vector<uint8_t> m_ring;
    uint32_t m_source;
    std::deque<Segment> m_queue;     // in the order the source plays them
    std::vector<uint32_t> m_free;    // OpenAL buffers to reuse
    std::vector<int16_t> m_scratch;  // the stereo copy of a segment
    uint32_t m_cursor = 0;           // the play cursor while nothing is queued
    Region m_lastWrite;
    Region m_locked;
    bool m_isLocked = false;
    bool m_playing = false;          // played and not stopped
    bool m_looping = false;
    bool m_dry = false;              // the current underrun is counted
    uint32_t m_underruns = 0;
    int32_t m_volume = 0;
    int32_t m_pan = 0;
};

}  // namespace paudio
