// The polymorphic three-float vector.

#include "core/math/EVector.h"

#include "core/base/Random.h"

EVector::EVector(const EVector& other) : x(other.x), y(other.y), z(other.z) {}

EVector::~EVector() = default;

EVector EVector::operator+(const EVector& other) const { return EVector(x + other.x, y + other.y, z + other.z); }

EVector EVector::operator*(float s) const { return EVector(x * s, y * s, z * s); }

// extent * (r1 - r2) with r1 drawn before r2, each GameRand() / 65536 in
// [0, 0.5); a non-positive extent gives 0 and draws nothing.
static float RandomComponent(float extent) {
    if (!(extent > 0.0f)) return 0.0f;
    const float r1 = static_cast<float>(GameRand()) / 65536.0f;
    const float r2 = static_cast<float>(GameRand()) / 65536.0f;
    return extent * (r1 - r2);
}

void EVector::SetRandom(float ax, float ay, float az) {
    x = RandomComponent(ax);
    y = RandomComponent(ay);
    z = RandomComponent(az);
}
