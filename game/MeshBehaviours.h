#pragma once
// The game's answers to a mesh's behaviours that reach past the world: the
// tank turret's gun, bullets and target.
#include "world/mesh/EMesh.h"

class MeshWeaponGame : public virtual MeshWeaponServices {
public:
    bool FindGun(const char* name, MeshGunDesc* out) override;
    void ShootBullet(const MeshGunDesc& gun, const D3DXVECTOR3& origin, const Orientation& aim) override;
    D3DXVECTOR3 PlayerPosition() override;
};
