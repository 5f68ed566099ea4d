#pragma once
// What the decorative firing and the tank turret share: the shot-flash
// sprites and the effect requests both make.
#include "platform/d3dx/math/D3DXMath.h"

namespace meshshots {

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi / 2;

// The four shot-flash textures, picked by a random value mod 4.
inline const char* const kShotSprites[4] = {"spr_strzal.tga", "spr_strzal0.tga", "spr_strzal1.tga",
                                            "spr_strzal2.tga"};

// The vector at unit length; a zero vector stays zero.
D3DXVECTOR3 Unit(const D3DXVECTOR3& v);
// +1 for an odd next random value, -1 for an even one.
float RandomSign();
// A camera-facing sprite that fades out.
void AddSprite(const char* texture, float lifetime, const D3DXVECTOR3& at, const D3DXVECTOR3& scale);
// The two crossed "spr_wylot.tga" muzzle quads at `at`, oriented along `dir`.
void AddCrossedFlashes(const D3DXVECTOR3& at, const D3DXVECTOR3& dir, const D3DXVECTOR3& scale);

}  // namespace meshshots
