/*
 * Wraps wave data and device buffers into playable sounds. CSoundManager opens the device, creates
 * the buffers for a wave from a file or from memory, and hands buffers and wave to a CSound, which
 * owns both from then on. CSound keeps the wave because a buffer whose contents the device has
 * lost must be filled from it again before playing. Creations and releases are matched by
 * MemTracker entries and live counters, so each new exit path has to keep them balanced. Two text
 * conversions to 16-bit characters close the code.
 */
#include "core/sound/SoundWrapper.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "core/base/Random.h"
#include "core/console/Console.h"
#include "core/console/MemTracker.h"
#include "platform/sys/CodePage.h"

namespace {

// Takes the pointer by reference and clears it, so a second call on the same slot does nothing and
// the counters drop once per buffer.
void ReleaseBuffer(SoundBuffer*& b) {
    if (!b) return;
    b->Release();
    b = nullptr;
    MemTracker::Remove("DirectSoundBuffer");
    --g_iLiveIndirectB;
}

}  // namespace

// Shared by all managers and read in Init, so a change takes effect at the next Init.
const char* CSoundManager::s_deviceName = nullptr;

// ---- CWaveFile --------------------------------------------------------------------

CWaveFile::CWaveFile() {
    MemTracker::Add("CWaveFile_Constructor");
    ++g_iLiveDirectB;
}

CWaveFile::~CWaveFile() {
    Close();
    MemTracker::Remove("CWaveFile_Constructor");
    --g_iLiveDirectB;
}

HRESULT CWaveFile::Open(const char* file, const WaveFormat* /*format*/, uint32_t flags) {
    // Lets one object be opened again and again: the former format, reader and memory owner are
    // dropped first, also when the new arguments are then refused.
    Close();
    if (flags != kWaveFileRead || !file) return E_INVALIDARG;
    std::strncpy(m_name, file, sizeof m_name - 1);
    // strncpy writes no terminator when the name fills the space, so it is set by hand.
    m_name[sizeof m_name - 1] = 0;
    if (!m_reader.OpenFile(file)) return E_FAIL;
    m_format = new WaveFormat(m_reader.Format());
    m_ownFormat = true;
    MemTracker::Add("m_pwfx");
    m_dataSize = m_reader.DataSize();
    // Puts the reader at the start of the wave data, so the first Read begins there.
    return ResetFile();
}

HRESULT CWaveFile::OpenFromMemory(const uint8_t* data, uint32_t size, const WaveFormat* format,
                                  uint32_t flags, std::shared_ptr<const void> keepAlive) {
    Close();
    // Null data is accepted only together with a size of 0.
    if (flags != kWaveFileRead || !format || (!data && size)) return E_INVALIDARG;
    // A copy: the caller's record may go (a freed cache entry) while the sound lives.
    m_format = new WaveFormat(*format);
    m_ownFormat = true;
    MemTracker::Add("m_pwfx");
    // The bytes are not copied, only their owner is held. With an empty keepAlive the caller must
    // keep them valid until Close.
    m_keepAlive = std::move(keepAlive);
    m_memData = data;
    m_memSize = size;
    m_memPos = 0;
    m_dataSize = size;
    m_fromMemory = 1;
    return S_OK;
}

HRESULT CWaveFile::Close() {
    // The flag is cleared below, so closing twice neither deletes the format nor lowers the
    // tracker again.
    if (m_ownFormat) {
        delete m_format;
        MemTracker::Remove("m_pwfx");
    }
    m_format = nullptr;
    m_ownFormat = false;
    m_reader.Close();
    m_dataSize = 0;
    m_memData = nullptr;
    m_keepAlive.reset();
    m_memSize = m_memPos = 0;
    m_fromMemory = 0;
    return S_OK;
}

HRESULT CWaveFile::ResetFile() {
    if (m_fromMemory) {
        m_memPos = 0;
        return S_OK;
    }
    return m_reader.Reset() ? S_OK : E_FAIL;
}

HRESULT CWaveFile::Read(uint8_t* buffer, uint32_t size, uint32_t* read) {
    if (read) *read = 0;
    if (!buffer) return E_INVALIDARG;
    if (m_fromMemory) {
        // Limits the copy to what is left: with 100 bytes, position 80 and a request for 50, 20
        // are copied. At the end the result is S_OK with 0 bytes, so callers must look at the
        // count and not only at the code.
        uint32_t n = std::min(size, m_memSize - m_memPos);
        if (n) std::memcpy(buffer, m_memData + m_memPos, n);
        m_memPos += n;
        if (read) *read = n;
        return S_OK;
    }
    return m_reader.Read(buffer, size, read) ? S_OK : E_FAIL;
}

// ---- CSound -----------------------------------------------------------------------

CSound::CSound(SoundBuffer** buffers, uint32_t bufferSize, uint32_t count, CWaveFile* wave, uint32_t flags)
    : m_bufferSize(bufferSize), m_wave(wave), m_count(count), m_creationFlags(flags) {
    MemTracker::Add("CSound_Constructor");
    ++g_iLiveDirectB;
    // Only the pointers are copied, because the caller deletes its own array after construction.
    // The buffers and the wave now belong to this object.
    m_buffers = new SoundBuffer*[count];
    MemTracker::Add("m_apDSBuffer");
    for (uint32_t i = 0; i < count; ++i) m_buffers[i] = buffers[i];
    // A buffer made over the wave's own bytes holds already what the fill
    // would copy into it.
    if (count && !m_buffers[0]->HoldsInitialBytes()) FillBuffer(m_buffers[0], false);
    // Only the first buffer was filled above, as the others are duplicates of it and DirectSound
    // duplicates share sample memory. Each has its own play position, so all are rewound.
    for (uint32_t i = 0; i < count; ++i) m_buffers[i]->SetCurrentPosition(0);
}

CSound::~CSound() {
    for (uint32_t i = 0; i < m_count; ++i) ReleaseBuffer(m_buffers[i]);
    delete[] m_buffers;
    MemTracker::Remove("m_apDSBuffer");
    delete m_wave;
    MemTracker::Remove("CSound_Constructor");
    --g_iLiveDirectB;
}

// An index past the end gives null, which the volume and pan loops in SoundMgr test for.
SoundBuffer* CSound::GetBuffer(uint32_t i) const { return i < m_count ? m_buffers[i] : nullptr; }

HRESULT CSound::Get3DBuffer(uint32_t i, SoundBuffer3D** out) const {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (i >= m_count) return E_INVALIDARG;
    // The interface obtained is the caller's to release, as SoundMgr::DeleteSound does.
    return m_buffers[i]->Get3DBuffer(out);
}

HRESULT CSound::FillBuffer(SoundBuffer* buffer, bool repeat) {
    if (!buffer || !m_wave) return DSERR_UNINITIALIZED;
    bool restored = false;
    // A lost buffer cannot be locked, so it is restored first.
    if (HRESULT hr = RestoreBuffer(buffer, &restored); FAILED(hr)) return hr;
    void* part = nullptr;
    uint32_t size = 0;
    // The lock starts at 0 and spans the whole buffer, so it cannot wrap round and no second part
    // is asked for.
    if (HRESULT hr = buffer->Lock(0, m_bufferSize, &part, &size, nullptr, nullptr, 0); FAILED(hr)) return hr;
    uint8_t* out = static_cast<uint8_t*>(part);
    m_wave->ResetFile();
    uint32_t got = 0;
    HRESULT hr = m_wave->Read(out, size, &got);
    if (SUCCEEDED(hr) && got < size) {
        if (repeat && got > 0) {
            // Repeat the wave from its start until the buffer is full.
            for (uint32_t filled = got; filled < size;) {
                m_wave->ResetFile();
                uint32_t n = 0;
                hr = m_wave->Read(out + filled, size - filled, &n);
                // Stopping on an empty read keeps the loop from running for ever.
                if (FAILED(hr) || n == 0) break;
                filled += n;
            }
        } else {
            const WaveFormat* f = m_wave->GetFormat();
            // Fills the rest with silence, which is 128 for unsigned 8-bit samples and 0 for
            // signed 16-bit ones. A 1000-byte buffer with 600 bytes read gets 400 such bytes.
            std::memset(out + got, f && f->bitsPerSample == 8 ? 128 : 0, size - got);
        }
    }
    // Reached after a failed read too, so the buffer does not stay locked; the read's result is
    // still returned.
    buffer->Unlock(part, size, nullptr, 0);
    return hr;
}

HRESULT CSound::RestoreBuffer(SoundBuffer* buffer, bool* restored) {
    if (!buffer) return DSERR_UNINITIALIZED;
    if (restored) *restored = false;
    uint32_t status = 0;
    if (HRESULT hr = buffer->GetStatus(&status); FAILED(hr)) return hr;
    // An intact buffer returns here with restored still false, so the caller knows its contents
    // need no refill.
    if (!(status & paudio::kStatusBufferLost)) return S_OK;
    // A bounded number of tries: a device that stays away is reported, not waited for.
    HRESULT hr = DSERR_BUFFERLOST;
    for (int i = 0; i < kRestoreTries; ++i) {
        hr = buffer->Restore();
        // Only a buffer that is still lost is tried again, after 10 ms. Success or another error
        // ends the loop at once.
        if (hr != DSERR_BUFFERLOST) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // True means that the memory is back but its contents are not, so the caller has to write the
    // wave again.
    if (SUCCEEDED(hr) && restored) *restored = true;
    return hr;
}

SoundBuffer* CSound::FreeBuffer() {
    if (!m_buffers || !m_count) return nullptr;
    for (uint32_t i = 0; i < m_count; ++i) {
        uint32_t status = 0;
        m_buffers[i]->GetStatus(&status);
        if (!(status & paudio::kStatusPlaying)) return m_buffers[i];
    }
    // All buffers are busy, so one is picked at random and Play restarts it. With a single buffer
    // the remainder is 0 and that buffer is taken. GameRand is drawn from only in this case.
    return m_buffers[GameRand() % m_count];
}

HRESULT CSound::Play(uint32_t priority, uint32_t flags) {
    if (!m_buffers) return DSERR_UNINITIALIZED;
    SoundBuffer* b = FreeBuffer();
    if (!b) return E_FAIL;
    bool restored = false;
    if (HRESULT hr = RestoreBuffer(b, &restored); FAILED(hr)) {
        ConsolePrint("ERROR: SoundMgr.cpp  *** Sound buffer not restored! ***");
        return hr;
    }
    if (restored) {
        // Restoring brings back only the memory, so the samples are written again and the
        // positions rewound before playing. Without this the buffer would play undefined contents.
        if (HRESULT hr = FillBuffer(b, false); FAILED(hr)) return hr;
        Reset();
    }
    // A buffer taken while it plays starts over.
    uint32_t status = 0;
    b->GetStatus(&status);
    // Play on a buffer that is already playing would just let it run on, so it is moved to the
    // start first.
    if (status & paudio::kStatusPlaying) b->SetCurrentPosition(0);
    return b->Play(priority, flags);
}

HRESULT CSound::Stop() {
    if (!m_buffers) return DSERR_UNINITIALIZED;
    HRESULT hr = S_OK;
    // The codes are combined with OR, which keeps the failure bit of any buffer that fails while
    // all are still stopped. Mixed codes may form a value that is no real error, so test the
    // result with FAILED and do not compare it with one code.
    for (uint32_t i = 0; i < m_count; ++i) hr |= m_buffers[i]->Stop();
    return hr;
}

HRESULT CSound::Reset() {
    if (!m_buffers) return DSERR_UNINITIALIZED;
    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < m_count; ++i) hr |= m_buffers[i]->SetCurrentPosition(0);
    return hr;
}

bool CSound::IsPlaying() {
    if (!m_buffers) return false;
    // One playing buffer is enough, so a sound with several counts as finished only when all have
    // stopped.
    for (uint32_t i = 0; i < m_count; ++i) {
        uint32_t status = 0;
        m_buffers[i]->GetStatus(&status);
        if (status & paudio::kStatusPlaying) return true;
    }
    return false;
}

// ---- CSoundManager -------------------------------------------------------------------

CSoundManager::CSoundManager() {
    MemTracker::Add("CSoundManager");
    ++g_iLiveDirectB;
}

CSoundManager::~CSoundManager() {
    Release();
    MemTracker::Remove("CSoundManager");
    --g_iLiveDirectB;
}

void CSoundManager::Release() {
    // Makes the call repeatable: Init uses it to drop an earlier device and the destructor calls
    // it again.
    if (!m_device) return;
    m_device->Release();
    m_device = nullptr;
    MemTracker::Remove("m_pDS");
    --g_iLiveIndirectB;
}

HRESULT CSoundManager::Init(void* window, uint32_t coopLevel, uint16_t channels, uint32_t frequency,
                            uint16_t bits) {
    Release();
    SoundDevice* dev = nullptr;
    if (HRESULT hr = SoundDevice::Create(s_deviceName, &dev); FAILED(hr)) return hr;
    m_device = dev;
    MemTracker::Add("m_pDS");
    ++g_iLiveIndirectB;
    // If this or the format call fails, the device stays open and is released by the next Init or
    // the destructor.
    if (HRESULT hr = m_device->SetCooperativeLevel(window, coopLevel); FAILED(hr)) return hr;
    return SetPrimaryFormat(channels, frequency, bits);
}

HRESULT CSoundManager::SetPrimaryFormat(uint16_t channels, uint32_t frequency, uint16_t bits) {
    if (!m_device) return DSERR_UNINITIALIZED;
    paudio::BufferDesc desc;
    desc.flags = paudio::kBufferPrimary;
    SoundBuffer* primary = nullptr;
    if (HRESULT hr = m_device->CreateSoundBuffer(desc, &primary); FAILED(hr)) return hr;
    MemTracker::Add("pDSBPrimary");
    WaveFormat f;
    f.formatTag = pwave::kWaveFormatPcm;
    f.channels = channels;
    f.samplesPerSec = frequency;
    f.bitsPerSample = bits;
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 frames a second the next line
    // gives 176400 bytes.
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = frequency * f.blockAlign;
    HRESULT hr = primary->SetFormat(f);
    // The primary buffer was needed only to set the format, so it is released whether or not that
    // worked.
    primary->Release();
    MemTracker::Remove("pDSBPrimary");
    return hr;
}

HRESULT CSoundManager::GetListener(SoundListener** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!m_device) return DSERR_UNINITIALIZED;
    paudio::BufferDesc desc;
    // The listener is reached through a primary buffer created with 3-D control. That buffer is
    // released below, while the listener goes to the caller, who must release it.
    desc.flags = paudio::kBufferPrimary | paudio::kBufferCtrl3D;
    SoundBuffer* primary = nullptr;
    if (HRESULT hr = m_device->CreateSoundBuffer(desc, &primary); FAILED(hr)) return hr;
    MemTracker::Add("pDSBPrimary");
    HRESULT hr = primary->GetListener(out);
    primary->Release();
    MemTracker::Remove("pDSBPrimary");
    return hr;
}

HRESULT CSoundManager::CreateBuffers(SoundBuffer** buffers, uint32_t bytes, const WaveFormat* format,
                                     uint32_t flags, uint32_t algorithm3D, uint32_t count,
                                     const uint8_t* initial, std::shared_ptr<const void> owner,
                                     std::shared_ptr<paudio::SharedWave> shared) {
    // The array must have room for count pointers. On success all are set; on failure none is left
    // holding a buffer.
    paudio::BufferDesc desc;
    desc.flags = flags;
    desc.bytes = bytes;
    desc.format = format;
    desc.algorithm3D = algorithm3D;
    desc.initial = initial;
    desc.initialOwner = std::move(owner);
    desc.shared = std::move(shared);
    HRESULT hr = m_device->CreateSoundBuffer(desc, &buffers[0]);
    if (FAILED(hr)) {
        ConsolePrint("ERROR: SoundMgr.cpp  *** CreateSoundBuffer FAILED! ***");
        return hr;
    }
    MemTracker::Add("DirectSoundBuffer");
    ++g_iLiveIndirectB;
    // The further buffers are duplicates of the first, so the description and the initial bytes
    // are used just once.
    for (uint32_t i = 1; i < count; ++i) {
        hr = m_device->DuplicateSoundBuffer(buffers[0], &buffers[i]);
        if (FAILED(hr)) {
            ConsolePrint("ERROR: SoundMgr.cpp  *** DuplicateSoundBuffer FAILED! ***");
            // Undoes what was made so far. If the duplicate at index 2 fails, buffers 0 and 1 are
            // released; the failed slot was never counted.
            for (uint32_t j = 0; j < i; ++j) ReleaseBuffer(buffers[j]);
            return hr;
        }
        MemTracker::Add("DirectSoundBuffer");
        ++g_iLiveIndirectB;
    }
    return hr;
}

HRESULT CSoundManager::CreateSound(CSound** out, const char* file, uint32_t flags, uint32_t algorithm3D,
                                   uint32_t count) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!m_device) return DSERR_UNINITIALIZED;
    if (!file || count < 1) return E_INVALIDARG;
    auto* wave = new CWaveFile();
    HRESULT hr = wave->Open(file, nullptr, kWaveFileRead);
    if (FAILED(hr) || wave->GetSize() == 0) {
        delete wave;
        // An empty wave opened without error, so its success code is replaced by E_FAIL.
        return FAILED(hr) ? hr : E_FAIL;
    }
    auto** buffers = new SoundBuffer*[count]();
    MemTracker::Add("apDSBuffer");
    hr = CreateBuffers(buffers, wave->GetSize(), wave->GetFormat(), flags, algorithm3D, count);
    // On success the CSound takes over the wave; on failure it is still ours and is deleted below.
    if (SUCCEEDED(hr)) {
        *out = new CSound(buffers, wave->GetSize(), count, wave, flags);
    } else {
        delete wave;
    }
    // Frees the temporary array only. The buffers live on in the CSound, or CreateBuffers has
    // already released them.
    delete[] buffers;
    MemTracker::Remove("apDSBuffer");
    return hr;
}

HRESULT CSoundManager::CreateSoundFromMemory(CSound** out, const uint8_t* data, uint32_t size,
                                             const WaveFormat* format, uint32_t flags, uint32_t algorithm3D,
                                             uint32_t count, std::shared_ptr<const void> keepAlive,
                                             std::shared_ptr<paudio::SharedWave> shared) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!m_device) return DSERR_UNINITIALIZED;
    if (!data || !format || count < 1) return E_INVALIDARG;
    auto** buffers = new SoundBuffer*[count]();
    MemTracker::Add("apDSBuffer");
    // With an owner that keeps the wave alive, the buffers read it where it
    // lies until something changes them.
    HRESULT hr = CreateBuffers(buffers, size, format, flags, algorithm3D, count, keepAlive ? data : nullptr,
                               keepAlive, std::move(shared));
    if (SUCCEEDED(hr)) {
        auto* wave = new CWaveFile();
        // The sound keeps a wave over the same memory so that FillBuffer can read it again. The
        // buffers got a copy of keepAlive above, so this last use may move it.
        wave->OpenFromMemory(data, size, format, kWaveFileRead, std::move(keepAlive));
        *out = new CSound(buffers, size, count, wave, flags);
    } else {
        ConsolePrint("ERROR: SoundMgr.cpp  *** CreateFromMemory Failed! ***");
        // An additional hint, since DirectSound refuses 3-D control for buffers with more than one
        // channel. It depends on the channel count alone, so it also appears when a stereo wave
        // failed for another reason.
        if (format->channels > 1) ConsolePrint("ERROR: SoundMgr.cpp  *** Wave is not MONO! ***");
    }
    delete[] buffers;
    MemTracker::Remove("apDSBuffer");
    return hr;
}

// ---- text conversions -------------------------------------------------------------------

int AnsiToWide(char16_t* wide, const char* text, int length) {
    // length is the size of wide in characters, terminator included; -1 means that wide has room
    // for the whole text and its terminator.
    if (!wide || !text || length == 0 || length < -1) return E_INVALIDARG;
    int n = static_cast<int>(std::strlen(text));
    if (length == -1) length = n + 1;
    // Leaves one place for the terminator: "abc" with length 3 stores a, b and 0. With length 10
    // it stores all three letters, and the zeros go to places 3 and 9.
    int count = n < length - 1 ? n : length - 1;
    for (int i = 0; i < count; ++i) {
        // Bytes above 127 would be negative in a signed char and give the wrong code for the
        // conversion.
        unsigned char c = static_cast<unsigned char>(text[i]);
        wide[i] = psys::Cp1250ToUnicode(c);
    }
    wide[count] = 0;
    wide[length - 1] = 0;
    return S_OK;
}

int TextToWide(char16_t* wide, const char* text, int length) {
    if (!wide || !text || !length) return E_INVALIDARG;
    return AnsiToWide(wide, text, length);
}
