// Quaternion operations, stored (x, y, z, w). The product follows the matrix
// order: "q1 * q2" means q1's rotation first, then q2's.

#include "platform/d3dx/math/D3DXMath.h"

#include <algorithm>
#include <cmath>

D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q) {
    D3DXQuaternionMultiply(this, this, &q);
    return *this;
}

D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const {
    D3DXQUATERNION r;
    D3DXQuaternionMultiply(&r, this, &q);
    return r;
}

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
    *out = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    return out;
}

bool D3DXQuaternionIsIdentity(const D3DXQUATERNION* q) {
    return q->x == 0.0f && q->y == 0.0f && q->z == 0.0f && q->w == 1.0f;
}

float D3DXQuaternionLengthSq(const D3DXQUATERNION* q) {
    return q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w;
}

float D3DXQuaternionLength(const D3DXQUATERNION* q) { return std::sqrt(D3DXQuaternionLengthSq(q)); }

float D3DXQuaternionDot(const D3DXQUATERNION* q1, const D3DXQUATERNION* q2) {
    return q1->x * q2->x + q1->y * q2->y + q1->z * q2->z + q1->w * q2->w;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    const float len = D3DXQuaternionLength(q);
    if (len == 0.0f) {
        *out = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 0.0f);
    } else {
        *out = *q / len;
    }
    return out;
}

D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    *out = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
    return out;
}

D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    const float lenSq = D3DXQuaternionLengthSq(q);
    if (lenSq == 0.0f) return nullptr;
    *out = D3DXQUATERNION(-q->x / lenSq, -q->y / lenSq, -q->z / lenSq, q->w / lenSq);
    return out;
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2) {
    // Hamilton product a * b with a = q2, b = q1.
    const D3DXQUATERNION a = *q2, b = *q1;
    *out = D3DXQUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                          a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle) {
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, axis);
    const float s = std::sin(angle * 0.5f);
    const float c = std::cos(angle * 0.5f);
    // A zero axis names no rotation: give the identity rather than a
    // quaternion of length cos(angle / 2).
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return D3DXQuaternionIdentity(out);
    *out = D3DXQUATERNION(n.x * s, n.y * s, n.z * s, c);
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
    // With row vectors the matrix of (x, y, z, w) has _12 - _21 = 4wz,
    // _23 - _32 = 4wx and _31 - _13 = 4wy. The branch with the largest
    // diagonal term keeps the division well conditioned.
    const float trace = m->_11 + m->_22 + m->_33;
    D3DXQUATERNION q;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;  // 4w
        q.w = 0.25f * s;
        q.x = (m->_23 - m->_32) / s;
        q.y = (m->_31 - m->_13) / s;
        q.z = (m->_12 - m->_21) / s;
    } else if (m->_11 >= m->_22 && m->_11 >= m->_33) {
        const float s = std::sqrt(std::max(0.0f, 1.0f + m->_11 - m->_22 - m->_33)) * 2.0f;  // 4x
        if (s == 0.0f) return D3DXQuaternionIdentity(out);
        q.x = 0.25f * s;
        q.y = (m->_12 + m->_21) / s;
        q.z = (m->_13 + m->_31) / s;
        q.w = (m->_23 - m->_32) / s;
    } else if (m->_22 >= m->_33) {
        const float s = std::sqrt(std::max(0.0f, 1.0f + m->_22 - m->_11 - m->_33)) * 2.0f;  // 4y
        if (s == 0.0f) return D3DXQuaternionIdentity(out);
        q.x = (m->_12 + m->_21) / s;
        q.y = 0.25f * s;
        q.z = (m->_23 + m->_32) / s;
        q.w = (m->_31 - m->_13) / s;
    } else {
        const float s = std::sqrt(std::max(0.0f, 1.0f + m->_33 - m->_11 - m->_22)) * 2.0f;  // 4z
        if (s == 0.0f) return D3DXQuaternionIdentity(out);
        q.x = (m->_13 + m->_31) / s;
        q.y = (m->_23 + m->_32) / s;
        q.z = 0.25f * s;
        q.w = (m->_12 - m->_21) / s;
    }
    *out = q;
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll) {
    // roll (Z) first, then pitch (X), then yaw (Y), written out.
    const float sy = std::sin(yaw * 0.5f), cy = std::cos(yaw * 0.5f);
    const float sp = std::sin(pitch * 0.5f), cp = std::cos(pitch * 0.5f);
    const float sr = std::sin(roll * 0.5f), cr = std::cos(roll * 0.5f);
    *out = D3DXQUATERNION(cy * sp * cr + sy * cp * sr,
                          sy * cp * cr - cy * sp * sr,
                          cy * cp * sr - sy * sp * cr,
                          cy * cp * cr + sy * sp * sr);
    return out;
}

void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle) {
    const float w = std::clamp(q->w, -1.0f, 1.0f);
    const float s = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z);
    if (angle) *angle = 2.0f * std::acos(w);
    if (axis) {
        if (s == 0.0f) {
            *axis = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
        } else {
            *axis = D3DXVECTOR3(q->x / s, q->y / s, q->z / s);
        }
    }
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                    float t) {
    D3DXQUATERNION b = *q2;
    float cosom = D3DXQuaternionDot(q1, &b);
    // q and -q are the same rotation; go the shorter way round.
    if (cosom < 0.0f) {
        cosom = -cosom;
        b = -b;
    }
    float k0, k1;
    if (cosom < 0.9999f) {
        const float omega = std::acos(std::min(cosom, 1.0f));
        const float sinom = std::sin(omega);
        k0 = std::sin((1.0f - t) * omega) / sinom;
        k1 = std::sin(t * omega) / sinom;
    } else {
        // Nearly the same rotation: the linear blend is exact enough and
        // avoids dividing by a vanishing sine.
        k0 = 1.0f - t;
        k1 = t;
    }
    *out = D3DXQUATERNION(k0 * q1->x + k1 * b.x, k0 * q1->y + k1 * b.y,
                          k0 * q1->z + k1 * b.z, k0 * q1->w + k1 * b.w);
    return out;
}
