#pragma once
// What the sound manager asks of the streamed music player: one piece of
// music at a time, decoded into a looping buffer by the player's own thread.
// The operations marked "locked" run under the player's lock.
#include <cstdint>

#include "platform/audio/SoundDevice.h"

class MusicPlayer {
public:
    virtual ~MusicPlayer() = default;
    virtual bool Open(const char* file) = 0;
    virtual bool IsOpen() = 0;
    // Why the last Open failed, for the error log ("" after a success).
    virtual const char* Failure() = 0;
    virtual void Play(float volume, float pan, bool loop) = 0;
    virtual void Stop() = 0;
    // Locked: the music buffer's volume in hundredths of a decibel, and the
    // volume (0 to 1) the player keeps for its next plays.
    virtual void SetVolume(int32_t bufferVolume, float volume) = 0;
    // Locked: stops the buffer and clears the playing flag / plays it
    // looping from where it stands and sets the flag. Nothing when not open.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};

// Makes a player on the device; installed by the music player's owner.
using MusicPlayerFactory = MusicPlayer* (*)(paudio::SoundDevice* device);
