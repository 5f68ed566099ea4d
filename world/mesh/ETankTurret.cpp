// The tank turret: a hull mesh whose path names "maus_body_bez_center" gets
// a turret object on its first step. While the hull moves on its path the
// turret rides on it, turns toward the camera at 0.07 radians a second and,
// with the camera in front, fires its machine gun (real bullets of the
// "MG34" description) and every 20 seconds its cannon (a shell aimed at the
// player).
#include <cmath>

#include "core/base/Base.h"
#include "core/base/Random.h"
#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "core/engine/EffectDesc.h"
#include "core/engine/ObjectDesc.h"
#include "world/mesh/EMesh.h"
#include "world/mesh/MeshShots.h"

using namespace meshshots;

namespace {

constexpr const char* kTurretFile = "prefabs\\pojazdy\\czolgi\\maus_wieza_bez_center.x";
constexpr float kTurnRate = 0.07f;          // radians per second
constexpr float kMachineGunRange = 6096;
constexpr float kCannonNearest = 2048;

D3DXVECTOR3 CameraPosition() {
    D3DXVECTOR3 p;
    Camera.GetPosition(&p);
    return p;
}

// Each component a random value of the generator times `k`, with a random sign.
D3DXVECTOR3 Jitter(float k) {
    D3DXVECTOR3 j;
    for (float* c : {&j.x, &j.y, &j.z}) {
        const float sign = RandomSign();
        *c = sign * float(GameRand()) * k;
    }
    return j;
}

void AddSmoke(const char* texture, float lifetime, const D3DXVECTOR3& at, const D3DXVECTOR3& velocity, float scale,
              uint8_t fade, float growth) {
    EffectDesc e;
    e.kind = EFFECT_SPRITE;
    e.file = texture;
    e.lifetime = lifetime;
    e.flag = 1;
    e.position = at;
    e.velocity = velocity;
    e.scale = D3DXVECTOR3(scale, scale, scale);
    e.fade1 = e.fade2 = fade;
    e.growth = growth;
    Engine.Services().AddEffect(e);
}

}  // namespace

void EMesh::TankStep() {
    TankTurret& t = m_Tank;
    if (!t.turretCreated) {
        ObjectDesc d;
        d.type = 0;
        d.state = 0x55;
        d.flags = 0;
        d.collisionClass = 0;
        d.range = 640;
        d.centre = 0;  // the turret's file is modelled about the hull's origin
        StrCopy(d.fileName, kTurretFile);
        t.turret = Engine.AddObject(&d);
        if (t.turret) t.turretHandle = t.turret->m_Handle;
        t.turretCreated = 1;
        t.mgTimer = t.cannonTimer = 0;
        t.yaw = 0;
    }

    t.frameTime = Engine.m_fFrameTime;
    Engine.GetObjectPosition(t.hull, &t.hullPosition);
    Engine.GetObjectOrientation(t.hull, &t.hullOrientation);
    // The engine may have deleted the turret (a world exit deletes every object).
    if (t.turret && !(t.turret->m_bActive && t.turret->m_Handle == t.turretHandle)) t.turret = nullptr;
    if (t.turret) Engine.SetObjectPosition(t.turret, t.hullPosition);

    Orientation turret;
    turret = t.hullOrientation;
    t.up = Unit(*turret.GetUp());
    if (t.yaw != 0) turret.Rotate(t.up, t.yaw);
    t.forward = Unit(*turret.GetForward());
    t.right = Unit(*turret.GetRight());

    const D3DXVECTOR3 v = CameraPosition() - t.hullPosition;
    t.cameraDistance = D3DXVec3Length(&v);
    const D3DXVECTOR3 h = Unit(D3DXVECTOR3(v.x, 0, v.z));
    t.side = D3DXVec3Dot(&h, &t.right);

    if (t.side > 0) t.yaw += kTurnRate * t.frameTime;
    else if (t.side < 0) t.yaw -= kTurnRate * t.frameTime;
    if (t.yaw > kPi) t.yaw -= 2 * kPi;
    else if (t.yaw < -kPi) t.yaw += 2 * kPi;

    if (t.turret) Engine.SetObjectOrientation(t.turret, turret);
    t.cameraInFront = D3DXVec3Dot(&h, &t.forward) > 0 ? 1 : 0;

    t.mgTimer += t.frameTime;
    if (t.cameraInFront && t.side > -0.3f && t.side < 0.3f && t.mgTimer > 0.08f &&
        t.cameraDistance < kMachineGunRange) {
        TankMachineGunBurst();
        t.mgTimer = 0;
        if (GameRand() % 32 == 0) t.mgTimer = -1.0f - RandomFloat(2.0f);  // a pause of 1 to 3 seconds
    }

    t.cannonTimer += t.frameTime;
    if (t.cameraInFront && t.side > -0.1f && t.side < 0.1f && t.cannonTimer > 20.0f &&
        t.cameraDistance > kCannonNearest) {
        TankCannonShot();
        t.cannonTimer = 0;
    }
}

void EMesh::TankMachineGunBurst() {
    const TankTurret& t = m_Tank;
    MeshGunDesc gun;
    if (!Services().FindGun("MG34", &gun)) return;

    const D3DXVECTOR3 muzzle = t.hullPosition - t.right * 43.0f + t.up * 172.0f + t.forward * 160.0f;
    const D3DXVECTOR3 camera = CameraPosition();
    D3DXVECTOR3 start = muzzle, end = camera;
    if (Engine.Services().TraceSegment(&start, &end, Engine.Game().PlayerHitBoxObject())) return;  // no line of fire

    if (gun.shotSound[0]) Services().PlaySound3D(gun.shotSound, muzzle, 6.0f * gun.loudness);
    if (gun.muzzleFlash) {
        const float s = gun.flashSize != 0 ? gun.flashSize : 64.0f;
        AddSprite(kShotSprites[GameRand() % 4], 0.32f, muzzle, D3DXVECTOR3(s, s, s));
    }
    const D3DXVECTOR3 dir = Unit(camera - muzzle);
    AddCrossedFlashes(muzzle + dir * 38.4f, dir, D3DXVECTOR3(57.6f, 96, 57.6f));

    Orientation aim;
    aim.FromDirection(dir.x, dir.y, dir.z);
    Services().ShootBullet(gun, muzzle, aim);
}

void EMesh::TankCannonShot() {
    const TankTurret& t = m_Tank;
    // The player's death ends the tank's shots at him.
    if (Engine.Game().PlayerDead()) return;
    const D3DXVECTOR3 p = t.hullPosition + t.up * 172.0f + t.forward * 480.0f;
    Services().PlaySound3D("sounds\\weapons\\czolg_strzal.wav", p, 24000);

    for (int i = 0; i < 2; ++i) AddSmoke("spr_dymek_beton.tga", 2.0f, p, t.forward * 40.0f, 180, 1, 1.1f);
    for (int i = 0; i < 15; ++i)
        AddSmoke("spr_dymek_wibuch.tga", 2.0f, p, (t.forward + Jitter(0.000009155274f)) * 220.0f, 220, 0, 0.8f);
    for (int i = 0; i < 4; ++i)
        AddSmoke("spr_dymek_wibuch.tga", 1.0f, p, (t.forward + Jitter(0.0000030517579f)) * (460.0f + 32.0f * float(i)),
                 140, 0, 0.6f);

    D3DXVECTOR3 u = Unit(Services().PlayerPosition() - p);
    u.y -= 0.01f + RandomFloat(0.02f);
    const float xUp = RandomFloat(0.002f);
    u.x += xUp - RandomFloat(0.002f);
    const float zUp = RandomFloat(0.002f);
    u.z += zUp - RandomFloat(0.002f);
    EffectDesc shell;
    shell.kind = EFFECT_ROCKET;
    shell.file = "prefabs\\obiekty\\bronie\\wyrzutnia_rakieta.x";
    shell.lifetime = 8.0f;
    shell.flag = 1;
    shell.position = p;
    shell.orientation = &t.hullOrientation;
    shell.extra = 1;
    shell.damageFactor = 1.0f;
    shell.damage = 1;
    shell.velocity = u * 4680.0f;
    Engine.Services().AddEffect(shell);
}

void EMesh::RemoveTankTurret() {
    EWorldObject* turret = m_Tank.turret;
    if (turret && turret->m_bActive && turret->m_Handle == m_Tank.turretHandle) Engine.DeleteObject(turret);
    m_Tank.turret = nullptr;
    m_Tank.turretCreated = 0;
    m_Tank.active = 0;
}
