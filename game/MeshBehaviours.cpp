// The tank turret's gun is an item description; its bullets are the held
// weapon's, fired with no shooter.
#include "game/MeshBehaviours.h"

#include "core/base/Base.h"
#include "game/CMainGame.h"
#include "player/c_bronie.h"
#include "player/itemmgr.h"

bool MeshWeaponGame::FindGun(const char* name, MeshGunDesc* out) {
    stritemdsc* d = itemmgr::FindDesc(name);
    if (!d || !out) return false;
    *out = MeshGunDesc{};
    out->item = d;
    const char* sound = d->sound_shoot_enemy[0][0] ? d->sound_shoot_enemy[0] : d->sound_shoot;
    StrCopy(out->shotSound, sound);
    out->loudness = d->glosnosc;
    out->muzzleFlash = d->sprite_lezacy_oko_0[0] != 0;
    out->flashSize = d->skala_sprite_lezacy_oko_0;
    return true;
}

void MeshWeaponGame::ShootBullet(const MeshGunDesc& gun, const D3DXVECTOR3& origin, const Orientation& aim) {
    bronie.Shoot(nullptr, gun.item, origin, aim, 0, 0, 0);
}

D3DXVECTOR3 MeshWeaponGame::PlayerPosition() { return MainGame.m_Player.m_vPosition; }
