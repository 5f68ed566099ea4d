#pragma once
// Little-endian 16- and 32-bit fields of files and buffers, read and written
// byte by byte so that the layout never depends on the host.
#include <cstdint>
#include <cstring>

namespace psys {

inline uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void WriteLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void WriteLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// IEEE single-precision floats, stored as their 32-bit pattern.
inline float ReadLeFloat(const uint8_t* p) {
    const uint32_t bits = ReadLe32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
inline void WriteLeFloat(uint8_t* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    WriteLe32(p, bits);
}

}  // namespace psys
