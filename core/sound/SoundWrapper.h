#pragma once
// The thin sound wrapper under the sound manager: CSoundManager owns the
// device and its primary format and hands out the listener; CSound is one
// playable sound of N buffers of the same wave (the first made from the wave,
// the others duplicates sharing its audio), so a sound can overlap itself;
// CWaveFile reads a RIFF WAVE file, or wave data the caller holds in memory.
// Every object and buffer is registered with the memory-tag tracker.
#include <cstdint>
#include <memory>

#include "platform/audio/SoundDevice.h"
#include "platform/wave/WaveReader.h"

using paudio::SoundBuffer;
using paudio::SoundBuffer3D;
using paudio::SoundDevice;
using paudio::SoundListener;
using pwave::WaveFormat;

constexpr uint32_t kWaveFileRead = 1;
constexpr uint32_t kWaveFileWrite = 2;

class CWaveFile {
public:
    CWaveFile();
    ~CWaveFile();
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // Reads the RIFF header and stands at the start of the data. Only
    // reading is supported: the game never writes waves.
    HRESULT Open(const char* file, const WaveFormat* format, uint32_t flags);
    // Raw audio bytes of `format` that stay the caller's; `keepAlive`, when
    // given, holds them for as long as this file reads them. The format is copied.
    HRESULT OpenFromMemory(const uint8_t* data, uint32_t size, const WaveFormat* format, uint32_t flags,
                           std::shared_ptr<const void> keepAlive = nullptr);
    HRESULT Close();
    HRESULT ResetFile();
    // Up to `size` bytes from where the last read stopped, never past the data.
    HRESULT Read(uint8_t* buffer, uint32_t size, uint32_t* read);

    uint32_t GetSize() const { return m_dataSize; }
    const WaveFormat* GetFormat() const { return m_format; }
    const char* Name() const { return m_name; }
    pwave::WaveError Error() const { return m_reader.Error(); }

private:
    char m_name[256] = {};
    WaveFormat* m_format = nullptr;
    bool m_ownFormat = false;
    pwave::WaveReader m_reader;
    uint32_t m_dataSize = 0;
    const uint8_t* m_memData = nullptr;
    std::shared_ptr<const void> m_keepAlive;
    uint32_t m_memSize = 0;
    uint32_t m_memPos = 0;
    uint8_t m_fromMemory = 0;
};

class CSound {
public:
    // Takes ownership of the buffers (the array is copied) and of the wave.
    CSound(SoundBuffer** buffers, uint32_t bufferSize, uint32_t count, CWaveFile* wave, uint32_t flags);
    virtual ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // A free buffer (the first not playing; when all play, rand() % N),
    // restored and refilled when it was lost, played with the flags. A
    // buffer that cannot be restored is not played.
    HRESULT Play(uint32_t priority, uint32_t flags);
    HRESULT Stop();
    HRESULT Reset();
    bool IsPlaying();
    SoundBuffer* GetBuffer(uint32_t i) const;
    uint32_t GetCount() const { return m_count; }
    HRESULT Get3DBuffer(uint32_t i, SoundBuffer3D** out) const;
    // The wave from its start into the whole buffer: a shorter wave repeats
    // or is padded with silence (128 for 8-bit samples, 0 for 16-bit).
    HRESULT FillBuffer(SoundBuffer* buffer, bool repeat);
    // Restores a lost buffer: a few tries 10 ms apart. `restored` is set when
    // it was lost and came back; a buffer that stays lost is a failure.
    HRESULT RestoreBuffer(SoundBuffer* buffer, bool* restored);
    static constexpr int kRestoreTries = 5;

private:
    SoundBuffer* FreeBuffer();
    SoundBuffer** m_buffers = nullptr;
    uint32_t m_bufferSize = 0;
    CWaveFile* m_wave = nullptr;
    uint32_t m_count = 0;
    uint32_t m_creationFlags = 0;
};

class CSoundManager {
public:
    CSoundManager();
    ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    HRESULT Init(void* window, uint32_t coopLevel, uint16_t channels, uint32_t frequency, uint16_t bits);
    HRESULT SetPrimaryFormat(uint16_t channels, uint32_t frequency, uint16_t bits);
    HRESULT GetListener(SoundListener** out);
    HRESULT CreateSound(CSound** out, const char* file, uint32_t flags, uint32_t algorithm3D, uint32_t count);
    // `keepAlive` holds the data for the sound's refills (see CWaveFile);
    // `shared`, the device's copy of the same data, is played by 3-D buffers.
    HRESULT CreateSoundFromMemory(CSound** out, const uint8_t* data, uint32_t size, const WaveFormat* format,
                                  uint32_t flags, uint32_t algorithm3D, uint32_t count,
                                  std::shared_ptr<const void> keepAlive = nullptr,
                                  std::shared_ptr<paudio::SharedWave> shared = nullptr);
    SoundDevice* Device() const { return m_device; }

    // The output device Init opens: null for the default one. Tests name a
    // device that does not exist to take the no-device path.
    static const char* s_deviceName;

private:
    // With `initial` the buffers start out holding those `bytes` bytes, read
    // in place (`owner` keeps them alive) until one is locked.
    HRESULT CreateBuffers(SoundBuffer** buffers, uint32_t bytes, const WaveFormat* format, uint32_t flags,
                          uint32_t algorithm3D, uint32_t count, const uint8_t* initial = nullptr,
                          std::shared_ptr<const void> owner = {},
                          std::shared_ptr<paudio::SharedWave> shared = nullptr);
    void Release();
    SoundDevice* m_device = nullptr;
};

// Windows-1250 text to UTF-16. `length` −1 means the text's length + 1; at
// most length − 1 characters are converted and index length − 1 ends the text.
int AnsiToWide(char16_t* wide, const char* text, int length);
// AnsiToWide when all three are given.
int TextToWide(char16_t* wide, const char* text, int length);
