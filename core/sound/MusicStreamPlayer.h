#pragma once
// The streamed music player: one Ogg Vorbis file, decoded by its own thread
// into a short looping buffer that plays at 44100 frames per second.
//
// The buffer holds 9216 frames (18432 bytes a channel, about 0.21 s). Play
// prefills it, starts it at byte 1024 and wakes the thread, which refills
// the bytes played (all but the 512 just behind the play position) every
// 20 ms, every 1 ms while it waits for the end of the data to be heard. At
// the end the zeros written after the data play, then a repeating piece
// starts again from its first byte.
//
// One lock guards the buffer, the file, the decoder, the flags and the
// cursors: the thread holds it for each refill, the main thread for each
// operation. `running` is atomic and read without it; the thread is joined
// before anything is released.
#include <cstdint>
#include <mutex>

#include "core/sound/MusicStream.h"
#include "core/sound/WorkerThread.h"
#include "platform/audio/StreamBuffer.h"

class FileStream;
class OggStreamDecoder;

class MusicStreamPlayer : public WorkerThread, public MusicPlayer {
public:
    static constexpr int32_t kBytesPerChannel = 18432;
    static constexpr uint32_t kRate = 44100;
    static constexpr int32_t kGap = 512;
    static constexpr uint32_t kPrefillPosition = 4096;
    static constexpr uint32_t kStartPosition = 1024;

    // Starts the thread, which lives as long as the player.
    explicit MusicStreamPlayer(paudio::SoundDevice* device);
    ~MusicStreamPlayer() override;
    static MusicPlayer* Create(paudio::SoundDevice* device) { return new MusicStreamPlayer(device); }

    // Closes what was open, then opens the file ("rb"), reads its headers and
    // makes the buffer. False, with the player closed, when any step fails.
    bool Open(const char* file) override;
    bool IsOpen() override;
    const char* Failure() override;
    // The buffer for the channel count; on success the flags are reset and
    // `repeat` set. The device's error otherwise.
    HRESULT CreateBuffer(int channels);
    void Close();
    void Play(float volume, float pan, bool loop) override;
    void Stop() override;
    // Writes the decoded music over the bytes played since the last refill.
    void Refill();
    uint32_t Run() override;

    void SetVolume(int32_t bufferVolume, float volume) override;
    void Pause() override;
    void Resume() override;

    // ---- for tests ----
    struct State {
        bool opened, playing, repeat, endReached;
        int32_t writeCursor, toWrite, gap, endPosition, endWrapped;
        double volume;
    };
    State Snapshot();
    // The buffer itself, for tests that drive the player with its thread stopped.
    paudio::StreamBuffer* Buffer() { return buffer; }

    // The buffer volume in hundredths of a decibel for a volume of 0 to 1:
    // -10000 below 0.05, else trunc((1 - v) * -5000).
    static int32_t BufferVolume(double volume);
    // The buffer pan for a pan of -1 to 1: trunc(p * 10000).
    static int32_t BufferPan(double pan);

private:
    void Fail(const char* why);  // keeps the reason and closes

    paudio::SoundDevice* device;
    paudio::StreamBuffer* buffer = nullptr;
    FileStream* stream = nullptr;
    OggStreamDecoder* decoder = nullptr;
    uint8_t opened = 0;
    uint8_t playing = 0;
    uint8_t repeat = 0;
    uint8_t endReached = 0;
    int32_t writeCursor = 0;
    int32_t toWrite = 0;
    int32_t gap = kGap;
    int32_t endPosition = -1;
    int32_t endWrapped = 0;
    double volume = 0;
    std::recursive_mutex lock;
    char failure[160] = {};
};
