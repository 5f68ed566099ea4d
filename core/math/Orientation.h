#pragma once
// A rotation kept as a quaternion, with its three axes cached as vectors of
// length 100. The axes are refreshed by GetForward / GetRight / GetUp only;
// read them through those getters.

#include <cstdio>

#include "core/math/EVector.h"
#include "platform/d3dx/math/D3DXMath.h"

class Orientation {
public:
    D3DXQUATERNION q{0.0f, 0.0f, 0.0f, 1.0f};
    // Cached axes: local +Z, +X and +Y in world space, times 100. They start
    // at zero so that an orientation saved before any getter ran writes
    // defined bytes.
    D3DXVECTOR3 forward{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 right{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 up{0.0f, 0.0f, 0.0f};

    Orientation() = default;  // identity
    Orientation(const Orientation& other) = default;
    virtual ~Orientation();

    // Copies the quaternion only; the cached axes stay as they were.
    Orientation& operator=(const Orientation& other);

    void FromQuaternion(float x, float y, float z, float w);
    void SetQuaternion(const D3DXQUATERNION& quat);
    void GetQuaternion(D3DXQUATERNION* out) const;

    // Radians; roll about Z first, then pitch about X, then yaw about Y.
    void FromYawPitchRoll(float yaw, float pitch, float roll);

    // Forward axis along the direction, no roll. A direction with no
    // horizontal part (straight up or down, or the zero vector) takes yaw 0.
    void FromDirection(float x, float y, float z);
    void FromEVectorDirection(const EVector& dir);

    // Forward along f; up in the plane of f and u (the part of u
    // perpendicular to f).
    void SetFromVectors(const EVector& f, const EVector& u);

    // q = q * rotation(axis, angle): the current rotation first, then the
    // turn about the axis (the axis need not be unit length).
    void Rotate(const D3DXVECTOR3& axis, float angle);
    void RotateAboutEVector(const EVector& axis, float angle);

    // q = spherical interpolation from q to other.q by t.
    void Slerp(const Orientation& other, float t);

    // Refresh and return the cached axis (100 x the matrix row 2, 0 and 1).
    D3DXVECTOR3* GetForward();
    D3DXVECTOR3* GetRight();
    D3DXVECTOR3* GetUp();

    // MatrixToAngles of the rotation matrix; nothing happens when any output
    // is missing.
    void GetEulerAngles(float* pitch, float* yaw, float* roll) const;
};

// The 52-byte file form: quaternion x, y, z, w, then forward, right and up
// (3 floats each), little-endian. Both return false and do nothing with a
// null file or orientation; a short read leaves the orientation unchanged.
bool WriteOrientation(FILE* file, const Orientation* o);
bool ReadOrientation(FILE* file, Orientation* o);
