// The decorative firing of a mesh (a distant gun emplacement): bursts of
// tracers with muzzle flashes and smoke, and the shot sound near the camera.
// Nothing here damages; every effect is a request to the effects manager.
#include <cmath>

#include "core/base/Base.h"
#include "core/base/Random.h"
#include "core/engine/EEngine.h"
#include "core/engine/EffectDesc.h"
#include "world/mesh/EMesh.h"
#include "world/mesh/MeshShots.h"

namespace meshshots {

// FiringStep switches between a pause and a burst. Both states share m_fShotTimer, which counts up
// to the pause length while pausing and down to zero between shots, so it is cleared at each
// change of state. A due shot places the muzzle by the mesh's rotation, bends the direction by a
// random spread, picks its flashes by camera distance and passes filled EffectDesc requests to the
// engine's services. Unit divides a zero vector by 1, so it comes back as zero.
D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
    float len = D3DXVec3Length(&v);
    if (len == 0) len = 1;
    return v / len;
}

float RandomSign() { return (GameRand() & 1) ? 1.0f : -1.0f; }

void AddSprite(const char* texture, float lifetime, const D3DXVECTOR3& at, const D3DXVECTOR3& scale) {
    EffectDesc e;
    e.kind = EFFECT_SPRITE;
    e.file = texture;
    e.lifetime = lifetime;
    e.position = at;
    e.scale = scale;
    e.fade2 = 1;
    Engine.Services().AddEffect(e);
}

void AddCrossedFlashes(const D3DXVECTOR3& at, const D3DXVECTOR3& dir, const D3DXVECTOR3& scale) {
    // Two oriented quads along the shot: the first stood up across the
    // direction, the second turned a quarter about its own up axis.
    Orientation f;
    f.FromDirection(-dir.x, -dir.y, -dir.z);
    f.Rotate(*f.GetRight(), -kHalfPi);
    for (int i = 0; i < 2; ++i) {
        if (i == 1) f.Rotate(*f.GetUp(), -kHalfPi);
        EffectDesc e;
        e.kind = EFFECT_SPRITE;
        e.file = "spr_wylot.tga";
        e.lifetime = 0.5f;
        e.position = at;
        e.scale = scale;
        // The request holds the address of the local f, which turns again on the second pass and
        // is gone after the return, so the pointer is valid just for the AddEffect call.
        e.orientation = &f;
        e.fade2 = 1;
        Engine.Services().AddEffect(e);
    }
}

}  // namespace meshshots

using namespace meshshots;

void EMesh::FiringStep() {
    if (m_bPausing) {
        m_fShotTimer += m_fFrameTime;
        if (m_fShotTimer < m_fPauseLength) return;
        // A base of 5 with a random part of 3 gives 5 to 7 shots. The test keeps a random part of
        // 0 out of the modulo.
        m_iBurstLength = m_iBurstBase + (m_iBurstRandom > 0 ? GameRand() % m_iBurstRandom : 0);
        m_bPausing = 0;
        // With the timer at 0, the subtraction below makes the first shot of the burst due in this
        // same step.
        m_fShotTimer = 0;
    }
    m_fShotTimer -= m_fFrameTime;
    if (m_fShotTimer > 0) return;
    m_fShotTimer = m_bFiringDetailed ? 0.08f : 0.2f;

    Orientation o;
    GetRotation(&o);
    const D3DXVECTOR3 muzzle = m_vPosition + Unit(*o.GetForward()) * m_fMuzzleForward +
                               Unit(*o.GetRight()) * m_fMuzzleRight + Unit(*o.GetUp()) * m_fMuzzleUp;

    // The spread: half of each angle (degrees) either way.
    const float yawSign = RandomSign();
    // The factor is pi / 360, degrees to radians and halved at once: a spread of 10 gives at most
    // 0.087 radians, which is 5 degrees.
    const float yaw = yawSign * RandomFloat(m_fYawSpread * 0.008726646f);
    if (std::fabs(yaw) > 0.01f) o.Rotate(*o.GetUp(), yaw);
    const float pitchSign = RandomSign();
    const float pitch = pitchSign * RandomFloat(m_fPitchSpread * 0.008726646f);
    if (std::fabs(pitch) > 0.01f) o.Rotate(*o.GetRight(), pitch);

    const D3DXVECTOR3 d = Unit(*o.GetForward());
    const int r = GameRand();
    D3DXVECTOR3 soundAt = muzzle;

    if (m_fCameraDistance < 8000 && m_bFiringDetailed) {
        for (int i = 1; i <= 4; ++i) {
            // The sprites shrink away from the muzzle: sizes 146, 103, 84 and 73 at distances 32,
            // 64, 96 and 128.
            const float s = 146.0f / std::sqrt(float(i));
            AddSprite(RandomShotSprite(), 0.3f, muzzle + d * (32.0f * float(i)), D3DXVECTOR3(s, s, s));
        }
        AddCrossedFlashes(muzzle + d * 117.6f, d, D3DXVECTOR3(117.6f, 196, 117.6f));

        EffectDesc smoke;
        smoke.kind = EFFECT_SPRITE;
        smoke.file = "spr_dymek_1.tga";
        smoke.lifetime = 0.3f + RandomFloat(0.3f);
        smoke.flag = 1;
        smoke.position = muzzle;
        smoke.velocity = d * (256.0f + RandomFloat(256));
        smoke.scale = D3DXVECTOR3(196, 196, 196);
        smoke.gravityClass = 0;
        smoke.fade1 = smoke.fade2 = 1;
        smoke.growth = 0.9f;
        Engine.Services().AddEffect(smoke);
    } else if (m_fCameraDistance < 16000) {
        // A near mesh without detailed firing also comes here. From 16000 on there is no flash and
        // the tracer alone is sent.
        EffectDesc flash;
        flash.kind = EFFECT_SPRITE;
        flash.file = kShotSprites[r % 4];
        flash.lifetime = 0.5f;
        flash.flag = 0;
        flash.position = muzzle + d * 81.6f;
        flash.scale = D3DXVECTOR3(136, 136, 136);
        flash.fade2 = 1;
        flash.flags3[1] = 1;
        Engine.Services().AddEffect(flash);
        soundAt = flash.position;
    }

    EffectDesc tracer;
    tracer.kind = EFFECT_TRACER;
    tracer.file = "";
    tracer.position = muzzle;
    tracer.velocity = d * 9000.0f;
    tracer.scale = D3DXVECTOR3(9, 440, 9);
    tracer.lifetime = 1.6f;
    tracer.flag = 1;
    tracer.gravityClass = 0;
    tracer.source = m_pOwner;  // the tracer passes through its own mesh
    Engine.Services().AddEffect(tracer);

    if (m_fCameraDistance < 6000 && m_szFiringSound[0]) Services().PlaySound3D(m_szFiringSound, soundAt, 6000);

    // The count is tested after the shot, so even a burst length of 0 fires once before the pause.
    if (++m_iShotsFired >= m_iBurstLength) {
        m_fShotTimer = 0;
        m_iShotsFired = 0;
        m_bPausing = 1;
        m_fPauseLength = m_fPauseBase + RandomFloat(m_fPauseRandom);
    }
}
