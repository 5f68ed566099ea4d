#pragma once
// A three-float vector with a virtual destructor, passed around beside the
// plain math vector (D3DXVECTOR3). The two convert into each other by value.

#include "platform/d3dx/math/D3DXMath.h"

class EVector {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    EVector() = default;  // (0, 0, 0)
    EVector(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}
    EVector(const EVector& other);
    explicit EVector(const D3DXVECTOR3& v) : x(v.x), y(v.y), z(v.z) {}
    virtual ~EVector();

    EVector& operator=(const EVector& other) = default;

    EVector operator+(const EVector& other) const;  // a new vector this + other
    EVector operator*(float s) const;               // a new vector this * s

    D3DXVECTOR3 ToD3DX() const { return D3DXVECTOR3(x, y, z); }

    // Each component becomes extent * (r1 - r2) with r1, r2 two separate
    // GameRand() / 65536 values (so it lies in (-extent/2, extent/2)); a
    // component whose extent is not positive becomes 0 and draws nothing.
    void SetRandom(float ax, float ay, float az);
};
