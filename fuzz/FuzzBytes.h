// Reads a fuzz input as a stream of small numbers and floats for the geometry
// targets: past its end every read gives 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/d3dx/math/D3DXMath.h"

template <uint8_t RawFrom>
struct FuzzBytes {
    const uint8_t* p;
    size_t n;
    uint8_t U8() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    // Mostly modest values; a leading byte of RawFrom or more takes the next
    // four bytes as a raw bit pattern (NaN, inf, huge).
    float F() {
        const uint8_t how = U8();
        if (how < RawFrom) return (float(U8()) - 128.0f) * (1.0f + float(how % 4));
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = (bits << 8) | U8();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    D3DXVECTOR3 V() {
        const float x = F(), y = F();
        return D3DXVECTOR3(x, y, F());
    }
};
