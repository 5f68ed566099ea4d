// Orientation: a quaternion with cached axes of length 100.

#include "core/math/Orientation.h"

#include <algorithm>
#include <cmath>

#include "core/base/Base.h"
#include "core/math/Geometry.h"

namespace {

constexpr float kAxisLength = 100.0f;

// v * M for the 3x3 part (the translation row is zero in every matrix here).
D3DXVECTOR3 Turn(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    return D3DXVECTOR3(v.x * m._11 + v.y * m._21 + v.z * m._31,
                       v.x * m._12 + v.y * m._22 + v.z * m._32,
                       v.x * m._13 + v.y * m._23 + v.z * m._33);
}

// Rotation about Y with the given cosine and sine: rows (c, 0, -s), (0, 1, 0), (s, 0, c).
D3DXMATRIX YawMatrix(float c, float s) {
    return D3DXMATRIX(c, 0, -s, 0,
                      0, 1, 0, 0,
                      s, 0, c, 0,
                      0, 0, 0, 1);
}

// Rotation about X: rows (1, 0, 0), (0, c, s), (0, -s, c).
D3DXMATRIX PitchMatrix(float c, float s) {
    return D3DXMATRIX(1, 0, 0, 0,
                      0, c, s, 0,
                      0, -s, c, 0,
                      0, 0, 0, 1);
}

// Rotation about Z: rows (c, s, 0), (-s, c, 0), (0, 0, 1).
D3DXMATRIX RollMatrix(float c, float s) {
    return D3DXMATRIX(c, s, 0, 0,
                      -s, c, 0, 0,
                      0, 0, 1, 0,
                      0, 0, 0, 1);
}

// The inverse of a pure rotation.
D3DXMATRIX Inverse(const D3DXMATRIX& m) {
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    return t;
}

// Normalises (a, b) in place; a zero pair stays zero.
void Normalise2(float& a, float& b) {
    const float len = std::sqrt(a * a + b * b);
    if (len > 0.0f) {
        a /= len;
        b /= len;
    }
}

}  // namespace

Orientation::~Orientation() = default;

Orientation& Orientation::operator=(const Orientation& other) {
    q = other.q;
    return *this;
}

void Orientation::FromQuaternion(float x, float y, float z, float w) { q = D3DXQUATERNION(x, y, z, w); }

void Orientation::SetQuaternion(const D3DXQUATERNION& quat) { q = quat; }

void Orientation::GetQuaternion(D3DXQUATERNION* out) const {
    if (out) *out = q;
}

void Orientation::FromYawPitchRoll(float yaw, float pitch, float roll) {
    D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
}

void Orientation::FromDirection(float x, float y, float z) {
    // Yaw from the horizontal part. With none (straight up or down, or the
    // zero vector) the heading is undefined: take yaw 0 rather than build a
    // matrix from zero components.
    float s = 0.0f, c = 1.0f;
    const float h = std::sqrt(x * x + z * z);
    if (h != 0.0f) {
        s = x / h;
        c = z / h;
    }
    const D3DXMATRIX yawM = YawMatrix(c, s);

    // Pitch from the height of the normalised direction.
    float ny = y;
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len != 0.0f) ny = y / len;
    const float pc = std::sqrt(std::clamp(1.0f - ny * ny, 0.0f, 1.0f));
    const D3DXMATRIX pitchM = PitchMatrix(pc, -ny);

    const D3DXMATRIX m = pitchM * yawM;  // pitch first, then yaw
    D3DXQuaternionRotationMatrix(&q, &m);
}

void Orientation::FromEVectorDirection(const EVector& dir) { FromDirection(dir.x, dir.y, dir.z); }

void Orientation::SetFromVectors(const EVector& fv, const EVector& uv) {
    D3DXVECTOR3 f = fv.ToD3DX();
    D3DXVECTOR3 u = uv.ToD3DX();
    D3DXMATRIX yawM, pitchM, rollM;
    D3DXMatrixIdentity(&yawM);
    D3DXMatrixIdentity(&pitchM);
    D3DXMatrixIdentity(&rollM);

    // Yaw: turn the forward vector into the y-z plane.
    float s = f.x, c = f.z;
    Normalise2(s, c);
    if (std::fabs(c) + std::fabs(s) > 0.0f) {
        yawM = YawMatrix(c, s);
        const D3DXMATRIX back = Inverse(yawM);
        f = Turn(f, back);
        u = Turn(u, back);
    }

    // Pitch: turn the forward vector onto +Z.
    s = f.y;
    c = f.z;
    Normalise2(s, c);
    if (std::fabs(c) + std::fabs(s) > 0.0f) {
        pitchM = PitchMatrix(c, -s);
        const D3DXMATRIX back = Inverse(pitchM);
        f = Turn(f, back);
        u = Turn(u, back);
    }

    // Roll: the up vector's part in the x-y plane gives the turn about +Z.
    s = u.x;
    c = u.y;
    Normalise2(s, c);
    if (std::fabs(c) + std::fabs(s) > 0.0f) rollM = RollMatrix(c, -s);

    const D3DXMATRIX m = rollM * pitchM * yawM;  // roll, then pitch, then yaw
    D3DXQuaternionRotationMatrix(&q, &m);
}

void Orientation::Rotate(const D3DXVECTOR3& axis, float angle) {
    D3DXQUATERNION r;
    D3DXQuaternionRotationAxis(&r, &axis, angle);
    D3DXQuaternionMultiply(&q, &q, &r);
}

void Orientation::RotateAboutEVector(const EVector& axis, float angle) { Rotate(axis.ToD3DX(), angle); }

void Orientation::Slerp(const Orientation& other, float t) { D3DXQuaternionSlerp(&q, &q, &other.q, t); }

D3DXVECTOR3* Orientation::GetForward() {
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    forward = D3DXVECTOR3(m._31, m._32, m._33) * kAxisLength;
    return &forward;
}

D3DXVECTOR3* Orientation::GetRight() {
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    right = D3DXVECTOR3(m._11, m._12, m._13) * kAxisLength;
    return &right;
}

D3DXVECTOR3* Orientation::GetUp() {
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    up = D3DXVECTOR3(m._21, m._22, m._23) * kAxisLength;
    return &up;
}

void Orientation::GetEulerAngles(float* pitch, float* yaw, float* roll) const {
    if (!pitch || !yaw || !roll) return;
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    MatrixToAngles(m, pitch, yaw, roll);
}

// ---------------------------------------------------------------------------
// File form

namespace {
constexpr int kOrientationFloats = 13;
}

bool WriteOrientation(FILE* file, const Orientation* o) {
    if (!file || !o) return false;
    const float v[kOrientationFloats] = {o->q.x, o->q.y, o->q.z, o->q.w,
                                         o->forward.x, o->forward.y, o->forward.z,
                                         o->right.x, o->right.y, o->right.z,
                                         o->up.x, o->up.y, o->up.z};
    for (float f : v) {
        if (!WriteFloat(file, f)) return false;
    }
    return true;
}

bool ReadOrientation(FILE* file, Orientation* o) {
    if (!file || !o) return false;
    float v[kOrientationFloats];
    for (float& f : v) {
        if (!ReadFloat(file, &f)) return false;
    }
    o->q = D3DXQUATERNION(v[0], v[1], v[2], v[3]);
    o->forward = D3DXVECTOR3(v[4], v[5], v[6]);
    o->right = D3DXVECTOR3(v[7], v[8], v[9]);
    o->up = D3DXVECTOR3(v[10], v[11], v[12]);
    return true;
}
