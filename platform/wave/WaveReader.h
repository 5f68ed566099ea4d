#pragma once
// RIFF WAVE reading, the way the multimedia file functions read it: a "RIFF"
// chunk of form "WAVE" holding a "fmt " chunk and a "data" chunk, in any
// order, among other chunks that are skipped (odd sizes padded to even).
//
// WAVE files are outside input: every size is checked against the real end
// of the file or of the memory image before it is used, nothing is read past
// the data chunk, and nothing larger than the input itself is allocated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace pwave {

constexpr uint16_t kWaveFormatPcm = 1;

// The wave format record: the 16 PCM bytes, the extra size and the extra
// bytes that non-PCM tags carry.
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
    std::vector<uint8_t> extra;
};

// Why an open failed.
enum class WaveError {
    None,
    NoFile,       // the file could not be opened
    NotWave,      // no "RIFF" header of form "WAVE", or a chunk header cut short
    ChunkPastEnd, // a chunk's size runs past the end of the file
    NoFormat,     // no "fmt " chunk
    ShortFormat,  // "fmt " under 16 bytes, or its extra bytes past the chunk
    BadFormat,    // zero channels or rate, or a PCM block align that does not match
    NoData,       // no "data" chunk
    ReadFailed,   // the source failed while reading
};
const char* WaveErrorText(WaveError e);

class WaveReader {
public:
    WaveReader() = default;
    ~WaveReader();
    WaveReader(const WaveReader&) = delete;
    WaveReader& operator=(const WaveReader&) = delete;

    // A game path (platform/fs) or a whole RIFF image held by the caller (the
    // memory stays the caller's and must outlive the reader).
    bool OpenFile(const char* winPath);
    bool OpenMemory(const uint8_t* data, size_t size);
    void Close();

    WaveError Error() const { return m_error; }
    const WaveFormat& Format() const { return m_format; }
    uint32_t DataSize() const { return m_dataSize; }

    // Back to the start of the data chunk.
    bool Reset();
    // Copies up to `size` bytes of the data chunk from where the last read
    // stopped; `read` gets the count (0 at the end of the data).
    bool Read(uint8_t* out, uint32_t size, uint32_t* read);

private:
    bool Parse();
    bool SourceRead(uint64_t at, uint8_t* out, size_t n);
    bool Fail(WaveError e);

    FILE* m_file = nullptr;
    const uint8_t* m_mem = nullptr;
    uint64_t m_size = 0;  // real size of the source
    WaveError m_error = WaveError::None;
    WaveFormat m_format;
    uint64_t m_dataStart = 0;
    uint32_t m_dataSize = 0;
    uint32_t m_readPos = 0;
};

}  // namespace pwave
