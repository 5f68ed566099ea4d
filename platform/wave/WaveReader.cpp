/*
 * Opens a RIFF WAVE source, finds its format and data chunk, and then hands out the data bytes in
 * sequence. OpenFile and OpenMemory differ only in how they set the source and its size; both end
 * in Parse, which fills the format and the data position that Read depends on. Source bytes are
 * fetched through SourceRead, which hides whether they come from a file or from memory. A failed
 * open goes through Fail and leaves the reader closed, while a failed Read leaves it open.
 */
#include "platform/wave/WaveReader.h"

#include <cstring>

#include "platform/fs/FileSystem.h"
#include "platform/sys/ByteOrder.h"

namespace pwave {

const char* WaveErrorText(WaveError e) {
    switch (e) {
        case WaveError::None: return "no error";
        case WaveError::NoFile: return "file not found";
        case WaveError::NotWave: return "not a RIFF WAVE file";
        case WaveError::ChunkPastEnd: return "a chunk runs past the end of the file";
        case WaveError::NoFormat: return "no fmt chunk";
        case WaveError::ShortFormat: return "fmt chunk too short";
        case WaveError::BadFormat: return "bad wave format";
        case WaveError::NoData: return "no data chunk";
        case WaveError::ReadFailed: return "read error";
    }
    return "?";
}

WaveReader::~WaveReader() { Close(); }

// Leaves m_error alone, so the reason for a failure can still be asked for afterwards. Clearing
// m_file makes a second call harmless.
void WaveReader::Close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    m_mem = nullptr;
    m_size = 0;
    m_format = WaveFormat{};
    m_dataStart = 0;
    m_dataSize = 0;
    m_readPos = 0;
}

// Closing also drops a half-filled format. The false result lets callers fail and return in one
// statement.
bool WaveReader::Fail(WaveError e) {
    Close();
    m_error = e;
    return false;
}

bool WaveReader::OpenFile(const char* winPath) {
    Close();
    m_error = WaveError::None;
    m_file = winPath ? pfs::Open(winPath, "rb") : nullptr;
    if (!m_file) return Fail(WaveError::NoFile);
    // The size is taken from the end of the file, because SourceRead checks each range against it.
    if (std::fseek(m_file, 0, SEEK_END) != 0) return Fail(WaveError::ReadFailed);
    long end = std::ftell(m_file);
    if (end < 0) return Fail(WaveError::ReadFailed);
    m_size = static_cast<uint64_t>(end);
    return Parse();
}

bool WaveReader::OpenMemory(const uint8_t* data, size_t size) {
    Close();
    m_error = WaveError::None;
    if (!data) return Fail(WaveError::NotWave);
    // The image is not copied; later reads go straight to the caller's memory.
    m_mem = data;
    m_size = size;
    return Parse();
}

bool WaveReader::SourceRead(uint64_t at, uint8_t* out, size_t n) {
    // Comparing n with the room left avoids the overflow that at + n could have. With a size of
    // 100, 8 bytes at 96 fail because only 4 remain.
    if (at > m_size || n > m_size - at) return false;
    if (m_mem) {
        std::memcpy(out, m_mem + at, n);
        return true;
    }
    // Each read seeks first, so it does not depend on where the previous one left the file.
    if (std::fseek(m_file, static_cast<long>(at), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, m_file) == n;
}

bool WaveReader::Parse() {
    uint8_t head[12];
    if (!SourceRead(0, head, 12)) return Fail(WaveError::NotWave);
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return Fail(WaveError::NotWave);
    // The RIFF size is believed only as far as the source really reaches.
    uint64_t end = 8 + uint64_t(psys::ReadLe32(head + 4));
    // The stored size leaves out the first 8 bytes, hence the 8 added above; a header that claims
    // too much is cut back to the real size.
    if (end > m_size) end = m_size;

    bool haveFormat = false, haveData = false;
    uint64_t pos = 12;
    // Stops once both chunks are found, so whatever follows them is not examined.
    while (!(haveFormat && haveData) && pos < end) {
        uint8_t ch[8];
        // The loop condition keeps end - pos above zero. One to seven leftover bytes cannot hold a
        // chunk header and fail the open.
        if (end - pos < 8 || !SourceRead(pos, ch, 8)) return Fail(WaveError::NotWave);
        uint32_t size = psys::ReadLe32(ch + 4);
        uint64_t body = pos + 8;
        if (size > end - body) return Fail(WaveError::ChunkPastEnd);
        // Only the first "fmt " chunk counts; a later one is skipped like an unknown chunk.
        if (!haveFormat && std::memcmp(ch, "fmt ", 4) == 0) {
            if (size < 16) return Fail(WaveError::ShortFormat);
            uint8_t f[18];
            if (!SourceRead(body, f, 16)) return Fail(WaveError::ReadFailed);
            WaveFormat& w = m_format;
            w.formatTag = psys::ReadLe16(f);
            w.channels = psys::ReadLe16(f + 2);
            w.samplesPerSec = psys::ReadLe32(f + 4);
            w.avgBytesPerSec = psys::ReadLe32(f + 8);
            w.blockAlign = psys::ReadLe16(f + 12);
            w.bitsPerSample = psys::ReadLe16(f + 14);
            w.extraSize = 0;
            // For PCM the extra size is ignored even if the chunk has one.
            if (w.formatTag != kWaveFormatPcm && size >= 18) {
                if (!SourceRead(body + 16, f + 16, 2)) return Fail(WaveError::ReadFailed);
                w.extraSize = psys::ReadLe16(f + 16);
                // Checked before the resize, so the chunk size bounds the allocation. A 50-byte
                // chunk has room for at most 32 extra bytes.
                if (uint32_t(18) + w.extraSize > size) return Fail(WaveError::ShortFormat);
                w.extra.resize(w.extraSize);
                if (w.extraSize && !SourceRead(body + 18, w.extra.data(), w.extraSize))
                    return Fail(WaveError::ReadFailed);
            }
            if (w.channels == 0 || w.samplesPerSec == 0) return Fail(WaveError::BadFormat);
            // For 16-bit stereo the block align must be 2 * 16 / 8 = 4. Other tags are not held to
            // this rule.
            if (w.formatTag == kWaveFormatPcm &&
                (w.bitsPerSample == 0 || w.bitsPerSample % 8 != 0 ||
                 w.blockAlign != uint32_t(w.channels) * w.bitsPerSample / 8))
                return Fail(WaveError::BadFormat);
            haveFormat = true;
        } else if (!haveData && std::memcmp(ch, "data", 4) == 0) {
            m_dataStart = body;
            m_dataSize = size;
            haveData = true;
        }
        // An odd chunk is followed by a pad byte: a body at 20 of size 5 puts the next header at
        // 26. If the pad is absent at the end, pos passes end by one and the loop stops.
        pos = body + size + (size & 1u);
    }
    if (!haveFormat) return Fail(WaveError::NoFormat);
    if (!haveData) return Fail(WaveError::NoData);
    m_readPos = 0;
    return true;
}

bool WaveReader::Reset() {
    if (!m_file && !m_mem) return false;
    m_readPos = 0;
    return true;
}

bool WaveReader::Read(uint8_t* out, uint32_t size, uint32_t* read) {
    if (read) *read = 0;
    if (!m_file && !m_mem) return false;
    // m_readPos moves only by amounts capped here, so it stays within m_dataSize and the
    // subtraction cannot wrap.
    uint32_t left = m_dataSize - m_readPos;
    uint32_t n = size < left ? size : left;
    if (n && !SourceRead(m_dataStart + m_readPos, out, n)) {
        // Does not use Fail, which would close the source. The position is unchanged, so the next
        // call starts at the same byte.
        m_error = WaveError::ReadFailed;
        return false;
    }
    m_readPos += n;
    if (read) *read = n;
    return true;
}

}  // namespace pwave
