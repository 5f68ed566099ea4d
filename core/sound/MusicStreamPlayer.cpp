/*
 * Streams one Ogg Vorbis piece at a time through a small looping device buffer. Open builds the
 * file, decoder and buffer in that order, Play primes the buffer and wakes the thread, and Run
 * keeps calling Refill to decode over what has been played and notice the end. The lock is
 * recursive because Open, Play and Run call other locking methods while holding it.
 */
#include "core/sound/MusicStreamPlayer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/files/FileStream.h"
#include "core/sound/OggStreamDecoder.h"
#include "platform/sys/DxErrorNames.h"

using Hold = std::lock_guard<std::recursive_mutex>;

MusicStreamPlayer::MusicStreamPlayer(paudio::SoundDevice* dev) : device(dev) {
    Start();
    if (thread) thread->SetPriority(psys::ThreadPriority::Normal);
}

MusicStreamPlayer::~MusicStreamPlayer() {
    // The qualified name matters: a plain Stop() would halt the music and leave the thread
    // running.
    WorkerThread::Stop();  // the thread has ended before anything is released
    Close();
}

// Linear in v above a cut-off: 0.5 gives (1 - 0.5) * -5000 = -2500 and 0.25 gives -3750, while
// anything under 0.05 drops straight to kVolumeMin.
int32_t MusicStreamPlayer::BufferVolume(double v) {
    if (!(v >= 0.05)) return paudio::kVolumeMin;  // NaN is silent too
    if (v > 1) v = 1;
    return static_cast<int32_t>((1 - v) * -5000);
}

int32_t MusicStreamPlayer::BufferPan(double p) {
    if (!(p == p)) return 0;
    if (p <= -1) return paudio::kPanLeft;
    if (p >= 1) return paudio::kPanRight;
    return static_cast<int32_t>(p * 10000);
}

void MusicStreamPlayer::Fail(const char* why) {
    // Copied before Close, because `why` may come from the decoder that Close deletes; text beyond
    // 159 characters is cut.
    std::snprintf(failure, sizeof failure, "%s", why);
    Close();
}

bool MusicStreamPlayer::Open(const char* file) {
    Hold hold(lock);
    Close();
    failure[0] = 0;
    stream = new FileStream();
    if (!file || !stream->Open(file, "rb")) {
        Fail("the file is missing or cannot be read");
        return false;
    }
    decoder = new OggStreamDecoder(stream);
    if (!decoder->Initialised()) {
        Fail(decoder->Failure());
        return false;
    }
    const int channels = decoder->Channels();
    if (HRESULT hr = CreateBuffer(channels); FAILED(hr)) {
        char why[sizeof failure];
        if (channels > 2)
            std::snprintf(why, sizeof why, "%d channels, only 1 or 2 are played", channels);
        else
            std::snprintf(why, sizeof why, "no music buffer (%s)", DxErrorName(hr));
        Fail(why);
        return false;
    }
    // Set last, so a half-built player stays closed to Play, Stop and Resume.
    opened = 1;
    return true;
}

bool MusicStreamPlayer::IsOpen() {
    Hold hold(lock);
    return opened != 0;
}

const char* MusicStreamPlayer::Failure() {
    Hold hold(lock);
    return failure;
}

HRESULT MusicStreamPlayer::CreateBuffer(int channels) {
    if (!device) return DSERR_INVALIDCALL;
    if (channels < 1 || channels > 255) return DSERR_BADFORMAT;
    pwave::WaveFormat f;
    f.formatTag = pwave::kWaveFormatPcm;
    f.channels = static_cast<uint16_t>(channels);
    f.samplesPerSec = kRate;  // whatever the file's own rate
    f.bitsPerSample = 16;
    f.blockAlign = static_cast<uint16_t>(2 * channels);
    // 44100 frames * 2 bytes = 88200 per channel: stereo gives 176400 bytes a second, a block of 4
    // bytes and a buffer of 36864.
    f.avgBytesPerSec = 88200u * uint32_t(channels);
    paudio::BufferDesc desc;
    desc.flags = paudio::kBufferStatic | paudio::kBufferCtrlVolume | paudio::kBufferCtrlPan |
                 paudio::kBufferGetCurrentPosition2;
    desc.bytes = uint32_t(kBytesPerChannel) * uint32_t(channels);
    desc.format = &f;
    HRESULT hr = device->CreateStreamBuffer(desc, &buffer);
    if (FAILED(hr)) {
        buffer = nullptr;
        return hr;
    }
    volume = 0;
    opened = playing = endReached = 0;
    repeat = 1;
    return DS_OK;
}

void MusicStreamPlayer::Close() {
    Hold hold(lock);
    opened = playing = endReached = 0;
    if (buffer) {
        buffer->Stop();
        buffer->Release();
        buffer = nullptr;
    }
    // The decoder goes before the stream, since its destructor can still seek in the file.
    delete decoder;
    decoder = nullptr;
    if (stream) {
        stream->Close();
        delete stream;
        stream = nullptr;
    }
}

void MusicStreamPlayer::Play(float vol, float pan, bool loop) {
    {
        Hold hold(lock);
        if (!opened) return;
        Stop();
        gap = kGap;
        repeat = loop ? 1 : 0;
        writeCursor = 0;
        endPosition = -1;
        buffer->SetVolume(BufferVolume(vol));
        volume = vol;
        buffer->SetPan(BufferPan(pan));
        endReached = 0;
        // Refill takes its amount from the play position, so setting 4096 by hand with the write
        // cursor at 0 makes it prefill.
        buffer->SetCurrentPosition(kPrefillPosition);
        decoder->Rewind();
        Refill();  // the prefill: 4096 - 512 bytes at offset 0
        buffer->SetCurrentPosition(kStartPosition);
        buffer->Play(0, paudio::kPlayLooping);
        buffer->SetCurrentPosition(kStartPosition);
        playing = 1;
    }
    // Only 3584 - 1024 = 2560 bytes are ready, about 14.5 ms of stereo and less than the thread's
    // 20 ms wait. The lock is already released, so the woken thread can take it.
    Wake();  // the first refill follows at once
}

void MusicStreamPlayer::Stop() {
    Hold hold(lock);
    if (!opened) return;
    playing = 0;
    decoder->OnStop();
    buffer->Stop();
}

void MusicStreamPlayer::Refill() {
    Hold hold(lock);
    if (!buffer || !decoder) return;
    const int32_t size = static_cast<int32_t>(buffer->Size());
    // A repeating piece that ends starts again within the same call; one
    // restart per call at most, since the rewound data lies ahead of the play
    // position.
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t at = 0;
        if (FAILED(buffer->GetCurrentPosition(&at, nullptr))) return;
        const int32_t play = static_cast<int32_t>(at);
        // The span to write ends `gap` bytes behind the play position. In mono after the prefill,
        // play 1024 and cursor 3584 give -3072, plus 18432 = 15360 bytes; the cursor then wraps to
        // 512.
        int32_t n = play - gap - writeCursor;
        if (play <= writeCursor) n += size;
        toWrite = n;
        if (n <= gap) return;
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t b1 = 0, b2 = 0;
        if (FAILED(buffer->Lock(uint32_t(writeCursor), uint32_t(n), &p1, &b1, &p2, &b2, 0))) return;
        const int got1 = decoder->Read(p1, int(b1));
        // A short read means the data has ended; the rest of the span is zeroed so old music in
        // the buffer is not heard again.
        if (got1 < int(b1)) {
            std::memset(static_cast<uint8_t*>(p1) + got1, 0, b1 - uint32_t(got1));
            if (p2) std::memset(p2, 0, b2);
            endReached = 1;
        } else if (p2 && b2) {
            const int got2 = decoder->Read(p2, int(b2));
            if (got2 < int(b2)) {
                std::memset(static_cast<uint8_t*>(p2) + got2, 0, b2 - uint32_t(got2));
                endReached = 1;
            }
        }
        buffer->Unlock(p1, b1, p2, b2);
        writeCursor += n;
        if (writeCursor >= size) writeCursor -= size;
        if ((decoder->AtEnd() || endReached) && endPosition == -1) {
            // Set once for each run through the data; later refills add zeros and move the cursor
            // but leave this mark.
            endPosition = writeCursor;
            // The cursor now sits `gap` behind play. At play 1024 the end is 512, so play must
            // wrap before it can pass it; at play 100 the end is 18020, still ahead, with no wrap
            // to await.
            endWrapped = play >= writeCursor ? 1 : 0;
        }
        if (endPosition == -1) return;
        if (endWrapped) {
            if (play < endPosition) endWrapped = 0;  // the play position has wrapped
            if (endWrapped) return;
        }
        if (play < endPosition) return;
        // The play position has passed the end of the data.
        if (!repeat) {
            buffer->Stop();
            playing = 0;
            return;
        }
        decoder->Rewind();
        endPosition = -1;
        endReached = 0;
    }
}

uint32_t MusicStreamPlayer::Run() {
    while (running.load()) {
        uint32_t wait = 20;
        {
            Hold hold(lock);
            if (playing) {
                Refill();
                wait = endPosition != -1 ? 1 : 20;
            }
        }
        SleepFor(wait);
    }
    return 0;
}

void MusicStreamPlayer::SetVolume(int32_t bufferVolume, float vol) {
    Hold hold(lock);
    if (!opened) return;
    buffer->SetVolume(bufferVolume);
    volume = vol;
}

// Unlike Stop, this does not tell the decoder; the cursors and buffered data stay, so Resume goes
// on from the same place.
void MusicStreamPlayer::Pause() {
    Hold hold(lock);
    if (!opened) return;
    buffer->Stop();
    playing = 0;
}

void MusicStreamPlayer::Resume() {
    {
        Hold hold(lock);
        if (!opened) return;
        buffer->Play(0, paudio::kPlayLooping);
        playing = 1;
    }
    Wake();
}

MusicStreamPlayer::State MusicStreamPlayer::Snapshot() {
    Hold hold(lock);
    return {opened != 0, playing != 0, repeat != 0, endReached != 0, writeCursor, toWrite, gap,
            endPosition, endWrapped, volume};
}
