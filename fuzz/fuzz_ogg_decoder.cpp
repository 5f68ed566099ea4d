// The Ogg Vorbis decoder over a memory stream: headers, a read to the end, a
// rewind and a second read. Nothing may be read past the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/files/FileStream.h"
#include "core/sound/OggStreamDecoder.h"

namespace {

// A FileStream over bytes in memory, with the file's read, seek and tell rules.
class MemoryStream : public FileStream {
public:
    MemoryStream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Open(const char*, const char*) override { return true; }
    void Close() override {}
    size_t Read(void* buffer, size_t size) override {
        size_t n = m_at < m_size ? m_size - m_at : 0;
        if (n > size) n = size;
        if (n) std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        return n;
    }
    int64_t Tell() override { return static_cast<int64_t>(m_at); }
    int Seek(int64_t offset, int origin) override {
        int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(m_at) : static_cast<int64_t>(m_size);
        if (origin < 0 || origin > 2) return 1;
        int64_t to = base + static_cast<int32_t>(static_cast<uint32_t>(offset & 0xffffffffu));
        if (to < 0) return 1;
        m_at = static_cast<size_t>(to);
        return 0;
    }
    int GetChar() override {
        uint8_t c = 0;
        return Read(&c, 1) == 1 ? c : -1;
    }
    int64_t Size() override { return static_cast<int64_t>(m_size); }
    bool IsFile() override { return false; }
    bool IsMemory() override { return true; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

size_t ReadToEnd(OggStreamDecoder& d) {
    std::vector<uint8_t> out(4096);
    size_t total = 0;
    // Every pass either writes bytes or ends; the guard bounds a decoder fault.
    for (int pass = 0; pass < 1 << 20; ++pass) {
        int n = d.Read(out.data(), static_cast<int>(out.size()));
        if (n <= 0) break;
        if (n % (2 * d.Channels())) std::abort();
        total += static_cast<size_t>(n);
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryStream s(data, size);
    OggStreamDecoder d(&s);
    if (!d.Initialised()) return 0;
    size_t first = ReadToEnd(d);
    d.Rewind();
    size_t second = ReadToEnd(d);
    if (first != second) std::abort();  // the same bytes decode the same way twice
    return 0;
}
