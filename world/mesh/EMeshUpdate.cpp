// The per-frame behaviour of a placed mesh: camera distance, sounds, action
// motion, touch trigger, sprite emitters, the update countdown, tank turret,
// spin-and-glide, visibility, the sprite substitute, nearest lights, the
// stencil shadow volume, the light ray, firing and the disappear countdown.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/Base.h"
#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/base/Random.h"
#include "world/mesh/EMesh.h"
#include "world/mesh/EMeshMgr.h"

namespace {

// A zero vector comes back as zero instead of being divided by zero.
D3DXVECTOR3 UnitOrOne(const D3DXVECTOR3& v) {
    float len = D3DXVec3Length(&v);
    if (len == 0) len = 1;
    return v / len;
}

D3DXVECTOR3 CameraPosition() {
    D3DXVECTOR3 p;
    Camera.GetPosition(&p);
    return p;
}

D3DXVECTOR3 CameraForward() {
    D3DXVECTOR3 f;
    Camera.GetForward(&f);
    return UnitOrOne(f);
}

int FrameCounter() { return Engine.Game().FrameCounter(); }

}  // namespace

// Firing counts among them: its shot and pause timers run on the frame time,
// so a firing mesh updated only now and then would fire many times slower
// than its settings say.
bool EMesh::NeedsFrequentUpdates() const {
    const ActionParams& a = m_ActionParams;
    // The substitute term covers the distance band in which the sprite already exists but has not
    // yet taken the mesh's place.
    return m_bActionRunning || (a.m_bGeneral2a && a.m_bEnabled) || m_bPassOnPending || m_Emitters[0].m_bEnabled ||
           m_Emitters[1].m_bEnabled || (m_dwStateCopy & 0x100) || (m_bSubstituteExists && !m_bReplacedBySprite) ||
           m_bSpinActive || m_Tank.active || m_bDisappearActive || m_bFiringEnabled;
}

// The distance, frame time and the copies of the owner's state and flags are refreshed first,
// because the steps called below read those members rather than the owner. VisibilityStep must
// then run before the substitute, light, shadow and light ray steps, which depend on its result.
void EMesh::Update() {
    if (!m_szPath[0] || !m_bCreated || !m_pOwner) return;
    MeshServices& s = Services();
    EWorldObject* owner = m_pOwner;
    const D3DXVECTOR3 eye = CameraPosition();

    const D3DXVECTOR3 toCamera = eye - m_vPosition;
    m_fCameraDistance = D3DXVec3Length(&toCamera);
    m_fDisappearRange = owner->m_fDisappearRange;
    m_fFrameTime = Engine.m_fFrameTime;

    if (!m_bFirstUpdateDone) {
        m_bFirstUpdateDone = 1;
        // Done on the first update, when the owner and its flags are known. The coordinates come
        // from this mesh's world matrix.
        if (owner->m_dwFlags & 0x80) GiveWorldPlaneTexCoords();
        ComputeRangeBounds();
    }

    m_dwStateCopy = owner->m_dwState;
    m_dwFlagsCopy = owner->m_dwFlags;
    if (owner->m_bDead && m_hLoopSound) SetSound(nullptr, 0, nullptr);

    // Called on each update from frame 10 on, but m_bRespawnAttempted lets the pre-spawn happen
    // only once.
    if (FrameCounter() >= 10) CacheActionParams();

    if (m_szBushWave[0]) {
        m_fBushTimer += m_fFrameTime;
        // The timer is reset only when the sound plays. After a long quiet spell, the first
        // movement inside the radius is therefore heard at once, and later ones at least one
        // interval apart.
        if (m_fBushTimer > m_fBushInterval && m_fCameraDistance < m_fRadius && Engine.Game().PlayerMoving()) {
            s.PlaySound3D(m_szBushWave, m_vPosition, 2048);
            s.AddNoise(m_vPosition);
            m_fBushTimer = 0;
        }
    }

    if (m_bPassOnPending || m_bActionRunning) ActionMotionStep();

    // The radius test comes first, so ContainsPoint runs only when the camera is already near the
    // mesh.
    if (FrameCounter() > 150 && !Engine.Game().InCutscene() && m_ActionParams.m_bGeneral2a &&
        m_ActionParams.m_bEnabled && m_ActionParams.m_bPlayerCanTrigger && m_fCameraDistance < m_fRadius) {
        if (ContainsPoint(eye)) s.HandleAction(owner, 1);
    }

    // The blocker flag still holds the previous update's result, since VisibilityStep runs further
    // down. While it is set the emitter clock stands still; beyond the disappear range the clock
    // runs on but nothing is emitted.
    if (!owner->m_bHiddenByBlockers && (m_Emitters[0].m_bEnabled || m_Emitters[1].m_bEnabled)) {
        m_fEmitterClock += m_fFrameTime;
        if (m_fDisappearRange < 1 || g_Settings.meshtospritecoef * m_fDisappearRange > m_fCameraDistance)
            RunSpriteEmitters();
    }

    if (!NeedsFrequentUpdates()) {
        m_bDynamic = 0;
        // The wait until the next update grows with distance. With a coefficient of 1, a camera
        // 3200 units away gives 3200 * 0.0000625 = 0.2, and the cap of 1.0 below is reached at
        // 16000 units.
        m_fUpdateCountdown = g_Settings.MeshUpdateCoef * m_fCameraDistance * 0.04f * 0.0015625f;
    } else {
        m_bDynamic = 1;
        m_fUpdateCountdown = 0.001f;
    }

    if (m_Tank.active && FrameCounter() > 150 && Engine.GetBezierMotionState(owner) != 0) {
        m_Tank.hull = owner;
        TankStep();
    }

    if (m_bSpinActive) SpinAndGlideStep();

    // Comes after the distance-based countdown, which would otherwise overwrite it. A mesh moving
    // on its path is updated often even if NeedsFrequentUpdates says no.
    if (owner->m_Bezier.m_bMoving) m_fUpdateCountdown = 0.001f;
    if (m_fUpdateCountdown > 1.0f) m_fUpdateCountdown = 1.0f;

    VisibilityStep();

    if (owner->m_bHiddenByBlockers) {
        if (m_pSubstitute) Engine.SetObjectState(m_pSubstitute, 0, 0x1);
    } else {
        if (m_pSubstitute) Engine.SetObjectState(m_pSubstitute, 1, 0x1);
        // With a substitute enabled, an invisible mesh skips both steps, so its sprite is neither
        // made nor removed until the mesh is visible again.
        if (!(m_bSubstituteEnabled && !m_bVisible)) {
            if (m_bSubstituteEnabled) SpriteSubstituteStep();
            if (m_bVisible && m_bLightsDirty) NearestLightsStep();
        }
        // Also called for an invisible mesh, because this step is what frees its volume.
        if (g_Settings.DrawStencilShadows) ShadowVolumeStep();
        if (g_Settings.drawlightrays) LightRayStep();
    }

    if (m_hLoopSound) {
        // Placed again on each update, so the sound follows a mesh that moves.
        s.SetSoundPlacement(m_hLoopSound, m_vPosition, m_fSoundRange);
        // An empty condition name counts as set. Losing the condition stops the sound just as
        // leaving its range does, and m_bSoundPlaying keeps a running loop from being started
        // again on each update.
        const bool conditionSet = !m_szSoundCondition[0] || s.IsGameVarSet(m_szSoundCondition);
        if (m_fCameraDistance > m_fSoundRange || !conditionSet) {
            if (m_bSoundPlaying) {
                s.StopSound(m_hLoopSound);
                m_bSoundPlaying = 0;
            }
        }
        if (conditionSet && m_fCameraDistance <= m_fSoundRange && !m_bSoundPlaying && FrameCounter() > 100) {
            m_bSoundPlaying = 1;
            s.PlaySound(m_hLoopSound, true);
        }
    }

    if (m_bFiringEnabled && FrameCounter() > 100) FiringStep();

    if (m_bDisappearActive) {
        m_fDisappearTime -= m_fFrameTime;
        if (m_fDisappearTime < 0) {
            Console::Print("bDestroyMe!");
            // The owner is only marked here, so the rest of this update can still use it.
            owner->m_bDeleteMe = 1;
        }
    }
}

// ---- visibility ---------------------------------------------------------------------------------

void EMesh::VisibilityStep() {
    EWorldObject* owner = m_pOwner;
    if (!owner) return;
    // Cleared on each pass, so the early returns below leave the object not hidden by blockers;
    // only the last test sets the flag again.
    owner->m_bHiddenByBlockers = 0;
    if (!(m_dwStateCopy & STATE_ENABLED)) {
        m_bVisible = 0;
        return;
    }
    m_bVisible = 1;
    // With the camera inside the mesh's size, the mesh stays visible whatever the view direction
    // or blockers.
    if (m_fCameraDistance < m_fSize) return;
    float disappear = m_fDisappearRange;
    if (g_Settings.TreesAlwaysFullDetail) disappear = 0;
    const float far = (m_dwFlagsCopy & 0x20) ? 20000.0f : Camera.GetFarZ();
    // Measured to the near edge of the mesh: with a size of 500 and a far limit of 10000, it
    // disappears beyond 10500 units.
    if (m_fCameraDistance - m_fSize > far) {
        m_bVisible = 0;
        return;
    }
    // A disappear range below 1 means no limit. With a coefficient of 1.5, a range of 1000 hides
    // the mesh beyond 1500 units.
    if (disappear >= 1 && g_Settings.meshtospritecoef * disappear < m_fCameraDistance) {
        m_bVisible = 0;
        return;
    }
    const D3DXVECTOR3 eye = CameraPosition();
    const D3DXVECTOR3 v = UnitOrOne(eye - m_vPosition);
    const D3DXVECTOR3 forward = CameraForward();
    // The vector runs from the mesh to the camera, so a mesh straight ahead gives -1. A value of
    // -0.5 or more means it lies 60 degrees or more off the view axis.
    if (!(D3DXVec3Dot(&v, &forward) < -0.5f)) {
        if (m_fRadius < 2048) {
            // The camera is at least m_fSize away by now, so this default limit hides the mesh.
            // Only a disappear range between 1 and the far limit can keep a small mesh visible off
            // to the side. Meshes with a radius of 2048 or more skip the test.
            float limit = m_fSize;
            if (disappear > 1 && disappear < far) limit = disappear;
            m_bVisible = m_fCameraDistance < limit ? 1 : 0;
        }
    }
    // The blocker query runs last, only for meshes that passed the tests above and lack flag
    // 0x8000.
    if (FrameCounter() > 150 && m_bVisible && !(m_dwFlagsCopy & 0x8000)) {
        if (Services().IsMeshHidden(eye, owner)) {
            owner->m_bHiddenByBlockers = 1;
            m_bVisible = 0;
        }
    }
}

// ---- sprite substitute ------------------------------------------------------------------------------

void EMesh::SpriteSubstituteStep() {
    m_bReplacedBySprite = 0;
    if (!m_bSubstituteEnabled) return;
    if (g_Settings.TreesAlwaysFullDetail) {
        RemoveSubstitute();
        return;
    }
    m_fSpriteFarDistance = g_Settings.meshtospritecoef * m_fSubstituteFactor;
    // With a far distance of 1000 the near one is 900: below 900 only the mesh is there, from 900
    // to 1000 mesh and sprite exist together, and beyond 1000 the mesh counts as replaced.
    m_fSpriteNearDistance = 0.9f * m_fSpriteFarDistance;
    if (m_bSubstituteExists && m_fSpriteNearDistance > m_fCameraDistance) RemoveSubstitute();
    if (!m_bSubstituteExists && m_fCameraDistance > m_fSpriteNearDistance) {
        // The sprite takes the width and height of the model's box, times the mesh's scale.
        const D3DXVECTOR3 scale(m_vScale.x * std::fabs(m_vBoxMax.x - m_vBoxMin.x),
                                m_vScale.y * std::fabs(m_vBoxMax.y - m_vBoxMin.y), 0);
        m_pSubstitute = Engine.AddSimpleObject(OBJ_SPRITE, m_szSubstituteSprite, 1, 8, &m_vPosition, &scale);
        // If no object could be made, m_bSubstituteExists stays 0 and the next pass tries again.
        if (m_pSubstitute) {
            D3DXVECTOR3 a, b;
            D3DXVec3TransformCoord(&a, &m_vBoxMin, &m_WorldMatrix);
            D3DXVec3TransformCoord(&b, &m_vBoxMax, &m_WorldMatrix);
            // The mesh's origin need not be the middle of its box, so the sprite is moved to the
            // midpoint of the two transformed corners.
            Engine.SetObjectPosition(m_pSubstitute, (a + b) * 0.5f);
            m_bSubstituteExists = 1;
        }
    }
    if (m_bSubstituteExists && m_fCameraDistance > m_fSpriteFarDistance) m_bReplacedBySprite = 1;
}

// ---- nearest lights ----------------------------------------------------------------------------------

void EMesh::NearestLightsStep() {
    MeshServices& s = Services();
    if (!m_LightControlParams.m_bUseNamedLights) {
        s.FindNearestLights(m_vPosition, m_NearestLights);
    } else {
        // Entry 0 matters most: CheckShadowVolume casts the shadow from it. Light index 0 means no
        // light, which is why the search below starts at 1.
        for (int i = 0; i < 7; ++i) m_NearestLights[i] = 0;
        int count = 0;
        for (int n = 0; n < 7; ++n) {
            const char* name = m_LightControlParams.m_szLight[n];
            if (!name[0]) continue;
            for (int i = 1; i < EEngine::kMaxLights; ++i) {
                LightPayload* light = Engine.m_pLights[i];
                if (!light || !s.IsLightOn(i)) continue;
                // The light's world object: the slot whose payload it is.
                EWorldObject* obj = nullptr;
                for (EWorldObject& o : Engine.m_Objects)
                    if (o.m_bActive && o.m_pObject == light) {
                        obj = &o;
                        break;
                    }
                if (obj && CompareNames(obj->m_szName, name) == 0) {
                    // Found lights are packed in the order of the names, with no gaps: if the
                    // first name's light is off, the second name's light goes into entry 0. Each
                    // name adds at most one light, so count stays within the seven entries.
                    m_NearestLights[count++] = i;
                    break;
                }
            }
        }
    }
    // The list is kept until something marks it dirty again.
    m_bLightsDirty = 0;
}

// ---- stencil shadow volume ------------------------------------------------------------------------------

void EMesh::ShadowVolumeStep() {
    if (!m_bVisible) {
        FreeShadowVolume();
        m_bShadowVolumeExists = 0;
        m_bShadowInRange = 0;
        return;
    }
    if (m_bDynamic) {
        m_fShadowCountdown -= m_fFrameTime;
        if (m_fShadowCountdown > 0) return;
        // A dynamic mesh is checked less often the further away it is: 640 units give a wait of
        // 0.9. A rebuild sets the countdown back to 0, so the next update checks again at once.
        m_fShadowCountdown = m_fCameraDistance * 0.9f * 0.0015625f;
    }
    if (m_dwStateCopy & STATE_STENCIL_SHADOW) {
        if (!m_pShadowVolume) {
            MeshShadowVolume* volume = Services().NewShadowVolume();
            if (volume) {
                // Paired with the Remove in FreeShadowVolume, so volumes must be freed through
                // that method to keep the count right.
                MemTracker::Add("EShadowVolume");
                m_pShadowVolume = volume;
                CheckShadowVolume();
            }
        }
        // The pointer is tested again because CheckShadowVolume frees the volume when the mesh has
        // lost its light.
        if (m_pShadowVolume) CheckShadowVolume();
        return;
    }
    if (m_pShadowVolume) {
        FreeShadowVolume();
        m_bShadowVolumeExists = 0;
    }
}

// Does nothing without a volume. It leaves m_bShadowVolumeExists alone, so callers clear that flag
// themselves; CheckShadowVolume relies on it to know that a new volume still has to be built.
void EMesh::FreeShadowVolume() {
    if (!m_pShadowVolume) return;
    delete m_pShadowVolume;
    m_pShadowVolume = nullptr;
    MemTracker::Remove("EShadowVolume");
}

// Compares the light and the mesh's rotation with the values stored at the last build and calls
// RebuildShadowVolume when they differ and the mesh is in range. State bit 0x40 selects the sun;
// otherwise the first of the nearest lights casts the shadow.
void EMesh::CheckShadowVolume() {
    bool changed = false;
    const bool sky = (m_dwStateCopy & 0x40) != 0;
    LightPayload* light = nullptr;
    if (!sky) {
        const int current = m_NearestLights[0];
        LightPayload* currentLight = (current > 0 && current < EEngine::kMaxLights) ? Engine.m_pLights[current] : nullptr;
        if (!currentLight) {
            if (m_iShadowLight == 0) return;
            FreeShadowVolume();
            m_bShadowVolumeExists = 0;
            m_bShadowInRange = 0;
            return;
        }
        if (m_iShadowLight != current) {
            m_iShadowLight = current;
            changed = true;
        }
        light = currentLight;
    }
    const D3DXQUATERNION& r = m_ShadowRotation.q;
    if (r.x != m_qRotation.x || r.y != m_qRotation.y || r.z != m_qRotation.z || r.w != m_qRotation.w) changed = true;
    // A volume not built yet (new, or made again after the mesh was out of
    // view) is built as soon as it is in range.
    if (!m_bShadowVolumeExists) changed = true;
    if (sky) {
        // The sun is stored only by a build, so that a move seen out of range
        // still rebuilds the volume once the mesh is back in range.
        const D3DXVECTOR3 d = g_vMainLightDir - m_vShadowLightPos;
        if (D3DXVec3Length(&d) > 8) changed = true;
    } else {
        D3DXVECTOR3 lp;
        light->GetPosition(&lp);
        const D3DXVECTOR3 d = lp - m_vShadowLightPos;
        // The comparison is with the position stored for the last build, so slow drift adds up: a
        // light creeping 0.02 per check triggers a rebuild on the third, at 0.06.
        if (D3DXVec3Length(&d) > 0.05f) changed = true;
    }
    const D3DXVECTOR3 toCamera = CameraPosition() - m_vPosition;
    // DrawShadowVolume reads this flag too, so a built volume out of range is kept but not drawn.
    m_bShadowInRange =
        (m_bVisible && g_Settings.shadowdistcoef * m_fShadowDistance > D3DXVec3Length(&toCamera)) ? 1 : 0;
    if (changed && m_bShadowInRange) {
        if (light) light->GetPosition(&m_vShadowLightPos);
        else m_vShadowLightPos = g_vMainLightDir;
        m_vShadowMeshPos = m_vPosition;
        m_ShadowRotation.SetQuaternion(m_qRotation);
        RebuildShadowVolume();
    }
}

// The volume is kept in model space, so the sun's direction is turned by the inverse of the mesh's
// rotation. The result points against g_vMainLightDir and is as long as the camera's far distance:
// for an unrotated mesh, (0, 8, 0) with a far distance of 10000 gives (0, -10000, 0).
D3DXVECTOR3 EMesh::SunVectorInModelSpace() const {
    D3DXVECTOR3 n = g_vMainLightDir;
    D3DXVec3Normalize(&n, &n);
    const D3DXVECTOR3 worldDir = n * -Camera.GetFarZ();
    D3DXQUATERNION inv;
    D3DXQuaternionInverse(&inv, &m_qRotation);
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &inv);
    D3DXVECTOR3 dir;
    D3DXVec3TransformNormal(&dir, &worldDir, &m);
    return dir;
}

void EMesh::RebuildShadowVolume() {
    // Nothing is built while the owner moves on its path, or for a mesh without a cache record.
    if (!m_pShadowVolume || (m_pOwner && m_pOwner->m_Bezier.m_bMoving) || !m_pRecord) return;
    const bool sky = (m_dwStateCopy & 0x40) != 0;
    D3DXVECTOR3 dir(0, 0, 0), lightPos(0, 0, 0);
    float range = 0;
    if (sky) {
        dir = SunVectorInModelSpace();
    } else {
        const int index = m_NearestLights[0];
        LightPayload* light = (index > 0 && index < EEngine::kMaxLights) ? Engine.m_pLights[index] : nullptr;
        if (!light) return;
        light->GetPosition(&lightPos);
        range = light->m_Light.Range;
    }
    // The buffer is created for the first build and used again by later ones, until the volume
    // itself is freed.
    if (!m_pShadowVolume->HasBuffer()) {
        if (sky) m_pShadowVolume->CreateBuffer(*this, dir);
        else m_pShadowVolume->CreatePointBuffer(*this, lightPos, m_WorldMatrix);
    }
    // The sun vector is already in model space; the light's position is in world space, so the
    // world matrix goes along with it.
    if (sky) m_pShadowVolume->BuildDirectional(*this, dir);
    else m_pShadowVolume->BuildPoint(*this, lightPos, m_WorldMatrix, range);
    m_bShadowVolumeExists = 1;
    m_bShadowInRange = 1;
    m_fShadowCountdown = 0;
    m_vShadowMeshPos = m_vPosition;
    if (!sky) m_vShadowLightPos = lightPos;
}

// ---- sprite emitters ---------------------------------------------------------------------------------

void EMesh::RunSpriteEmitters() {
    MeshServices& s = Services();
    // Both emitters are measured against the one shared clock, and a lifetime of 0 or less never
    // runs out. This comes before the view test, so emitters also expire while off screen.
    for (SpriteEmitterParams& e : m_Emitters)
        if (e.m_fEmitterLifetime > 0 && e.m_fEmitterLifetime < m_fEmitterClock) e.m_bEnabled = 0;

    const D3DXVECTOR3 v = UnitOrOne(CameraPosition() - m_vPosition);
    const D3DXVECTOR3 forwardView = CameraForward();
    // The same 60 degree limit as in VisibilityStep. Returning here also holds the interval
    // timers.
    if (D3DXVec3Dot(&v, &forwardView) > -0.5f) return;

    for (int k = 0; k < 2; ++k) {
        SpriteEmitterParams& e = m_Emitters[k];
        if (!e.m_bEnabled) continue;
        bool ok = true;
        if (e.m_szEmitIfSet[0] && !s.IsGameVarSet(e.m_szEmitIfSet)) ok = false;
        if (e.m_bOnlyWhileOnPath && Engine.GetBezierMotionState(m_pOwner) == 0) continue;
        if (!ok) continue;
        // Reached only when the emitter's conditions hold, so time spent with them unmet does not
        // count towards the interval.
        m_fEmitterTimers[k] += m_fFrameTime;
        if (m_fEmitterTimers[k] < e.m_fInterval) continue;
        // Set to zero rather than reduced by the interval, so an update adds at most one sprite
        // per emitter, however long the frame was.
        m_fEmitterTimers[k] = 0;

        Orientation o;
        o.SetQuaternion(m_qRotation);
        const D3DXVECTOR3 fwd = UnitOrOne(*o.GetForward()), right = UnitOrOne(*o.GetRight()),
                          up = UnitOrOne(*o.GetUp());
        // Offsets, like the velocity below, follow the mesh's own axes and turn with it.
        D3DXVECTOR3 point = m_vPosition + fwd * e.m_fOffsetForward + right * e.m_fOffsetRight + up * e.m_fOffsetUp;
        if (e.m_fSpread > 0) {
            for (float* c : {&point.x, &point.y, &point.z}) {
                // Each axis takes two draws, one for the amount and one for the sign. A spread of
                // 8 and a draw of 16384 shift the point by 2 units.
                const float r = float(GameRand());
                const float sign = (GameRand() & 1) ? 1.0f : -1.0f;
                *c += sign * e.m_fSpread * r / 65536.0f;
            }
        }
        const D3DXVECTOR3 velocity = fwd * e.m_fVelocityForward + right * e.m_fVelocityRight + up * e.m_fVelocityUp;

        const char* texture = e.m_szSprite[0];
        if (e.m_szSprite[1][0] || e.m_szSprite[2][0] || e.m_szSprite[3][0]) {
            const char* pick = nullptr;
            // Empty names are skipped by drawing again, up to four times. If each draw misses, the
            // first name that is filled is taken; the test above ensures there is one. With only
            // the first name filled, no draw is made.
            for (int tries = 0; tries < 4 && !pick; ++tries) {
                const int r = GameRand() % 4;
                if (e.m_szSprite[r][0]) pick = e.m_szSprite[r];
            }
            if (!pick) {
                pick = e.m_szSprite[3];
                for (int i = 0; i < 4; ++i)
                    if (e.m_szSprite[i][0]) {
                        pick = e.m_szSprite[i];
                        break;
                    }
            }
            texture = pick;
        }

        MeshSpriteEffect fx;
        fx.lifetime = e.m_fSpriteLife;
        fx.texture = texture;
        fx.point = point;
        fx.velocity = velocity;
        fx.size = e.m_fSize;
        fx.blendA = 0;
        fx.blendB = e.m_bMultiplicative;
        fx.fadeA = (!e.m_bAdditive && !e.m_bMultiplicative) ? 1 : 0;
        fx.fadeB = e.m_bFadeOut;
        fx.growth = e.m_fGrowth;
        s.AddSpriteEffect(fx);
    }
}

// ---- spin and glide ------------------------------------------------------------------------------------

void EMesh::SpinAndGlideStep() {
    m_fSpinElapsed += m_fFrameTime;
    if (m_fSpinElapsed >= m_fSpinDuration) {
        m_bSpinActive = 0;
        m_fSpinElapsed = m_fSpinDuration;
    }
    // The strength falls in a straight line to 0. With a duration of 2 and 0.5 elapsed it is 0.75,
    // so a speed of 100 over a frame of 0.1 moves 7.5 units. A duration of 0 gives no motion and
    // ends at the first step.
    const float k = m_fSpinDuration > 0 ? (m_fSpinDuration - m_fSpinElapsed) / m_fSpinDuration : 0;
    Orientation o;
    Engine.GetObjectOrientation(m_pOwner, &o);
    const float turn = m_fSpinAngularSpeed * m_fFrameTime * k;
    if (turn != 0) {
        const D3DXVECTOR3 up = UnitOrOne(*o.GetUp());
        o.Rotate(up, turn);
        Engine.SetObjectOrientation(m_pOwner, o);
    }
    const float step = m_fSpinSpeed * m_fFrameTime * k;
    D3DXVECTOR3 pos;
    Engine.GetObjectPosition(m_pOwner, &pos);
    // The forward vector is read after the turn, so the glide follows the spin in a curve.
    pos += UnitOrOne(*o.GetForward()) * step;
    Engine.SetObjectPosition(m_pOwner, pos);
}

// ---- world-plane texture coordinates -------------------------------------------------------------------

void EMesh::GiveWorldPlaneTexCoords() {
    if (!m_pRecord || !m_pSourceMesh || m_pRecord->bWorldTexCoordsGiven) return;
    // The record is shared, so the first mesh to get here decides the coordinates for all users of
    // the slot. The flag is set before the checks below, so a failed attempt is not repeated.
    m_pRecord->bWorldTexCoordsGiven = 1;
    // Vertex format 0x312 takes 48 bytes: position 12, normal 12 and three coordinate pairs of 8
    // each. Offset 40 below is therefore the third pair.
    if (m_pSourceMesh->GetNumBytesPerVertex() != 48) return;
    pgfx::BYTE* data = nullptr;
    if (FAILED(m_pSourceMesh->LockVertexBuffer(0, &data)) || !data) return;
    const pgfx::DWORD n = m_pSourceMesh->GetNumVertices();
    for (pgfx::DWORD i = 0; i < n; ++i) {
        pgfx::BYTE* v = data + size_t(i) * 48;
        D3DXVECTOR3 p, w;
        std::memcpy(&p, v, sizeof p);
        D3DXVec3TransformCoord(&w, &p, &m_WorldMatrix);
        // The texture repeats every 500 world units along x and z: x = 250 gives u = 0.5.
        const float uv[2] = {w.x * 0.002f, w.z * 0.002f};
        std::memcpy(v + 40, uv, sizeof uv);
    }
    m_pSourceMesh->UnlockVertexBuffer();
    // The draw mesh is a separate clone, so it must be made again to show the new coordinates.
    MeshMgr.RebuildDrawMesh(m_iMeshSlot);
}
