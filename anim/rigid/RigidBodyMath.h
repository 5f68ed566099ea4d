#pragma once
// Small vector helpers of the rigid body.
#include "platform/d3dx/math/D3DXMath.h"

namespace rigid {

inline float DistanceSq(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Dot(&d, &d);
}
inline float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}
// The unit vector along v; the zero vector for the zero vector.
inline D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
    D3DXVECTOR3 u;
    D3DXVec3Normalize(&u, &v);
    return u;
}
inline D3DXVECTOR3 ScaledTo(const D3DXVECTOR3& v, float length) { return Unit(v) * length; }

}  // namespace rigid
