#pragma once
// Hand-built RIFF WAVE images for the wave reader and the sound tests.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace wavefix {

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// One chunk: id, size (the body's own size unless `declared` is given), body,
// and the pad byte of an odd size unless `pad` is false.
inline void Chunk(std::vector<uint8_t>& b, const char* id, const std::vector<uint8_t>& body,
                  int64_t declared = -1, bool pad = true) {
    b.insert(b.end(), id, id + 4);
    Put32(b, declared >= 0 ? uint32_t(declared) : uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && (body.size() & 1)) b.push_back(0);
}

// The 16 bytes of a PCM format (block align and byte rate from the others
// unless given).
inline std::vector<uint8_t> Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int blockAlign = -1) {
    std::vector<uint8_t> f;
    uint16_t align = blockAlign >= 0 ? uint16_t(blockAlign) : uint16_t(channels * bits / 8);
    Put16(f, tag);
    Put16(f, channels);
    Put32(f, rate);
    Put32(f, rate * align);
    Put16(f, align);
    Put16(f, bits);
    return f;
}

// "RIFF" size "WAVE" around the chunks (the size from them unless given).
inline std::vector<uint8_t> Riff(const std::vector<uint8_t>& chunks, int64_t declared = -1) {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    Put32(b, declared >= 0 ? uint32_t(declared) : uint32_t(chunks.size() + 4));
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

// A plain PCM file of the given samples.
inline std::vector<uint8_t> Pcm(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> c;
    Chunk(c, "fmt ", Fmt(1, channels, rate, bits));
    Chunk(c, "data", data);
    return Riff(c);
}

// Mono 16-bit sine samples (little-endian bytes).
inline std::vector<uint8_t> Sine16(uint32_t rate, double hz, double seconds, int amplitude) {
    std::vector<uint8_t> d;
    auto n = uint32_t(rate * seconds);
    for (uint32_t i = 0; i < n; ++i) {
        auto s = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
        Put16(d, uint16_t(s));
    }
    return d;
}

}  // namespace wavefix
