// Damage, death and falling: hits and blasts take health, a death runs the
// object's death block (explosion, sound, flight, replacement, glass, the
// objects it passes its death or its action on to), and objects that fly
// away fall until their trace meets the world. Also the throw of a carried
// object.
#include <string>

#include "core/base/Base.h"
#include "core/base/Random.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/engine/ActionServices.h"
#include "core/engine/EEngine.h"
#include "core/engine/EffectDesc.h"

namespace {

constexpr float kBlastRadius = 640.0f;
// Turns a distance into a fraction of the radius, so 320 gives 0.5. It has to change together with
// kBlastRadius, or damage would no longer reach zero at the edge.
constexpr float kBlastFalloff = 0.0015625f;  // 1 / 640
constexpr float kBlastDamage = 600.0f;
constexpr float kBlastPush = 0.03125f;       // 1 / 32
constexpr float kGravity = 620.0f;
constexpr float kMaxFallSpeed = 6400.0f;
constexpr float kTraceAhead = 4.0f;
constexpr float kDeathSoundRange = 2000.0f;
constexpr float kPaneLife = 120.0f;
// A death deferred past the depth bound waits this long: it runs at the next
// frame's death timers.
constexpr float kDeferredDeath = 1e-6f;

bool Debug() { return g_Settings.Debug != 0; }

void DebugLine(const char* a, const char* b) {
    if (Debug()) Console::Print2(a, b);
}

// One explosion of the death block: kind by size, the hit sprite's lifetime
// and texture, at the object.
EffectDesc Explosion(const EWorldObject& obj, int32_t size) {
    const DeathParams& dp = obj.m_DeathParams;
    EffectDesc e;
    e.Reset();
    e.kind = ExplosionKindOfSize(size);
    e.lifetime = dp.m_fHitSpriteLife;
    e.file = dp.m_szHitEmitSpriteName;
    e.position = obj.m_vPos;
    return e;
}

// The smoke that a replacement mesh emits from both of its emitters.
SpriteEmitterParams ReplacementSmoke(float runningTime) {
    SpriteEmitterParams e;
    e.m_bEnabled = 1;
    e.m_szEmitIfSet[0] = 0;
    StrCopy(e.m_szSprite[0], "dym_black_06.tga");
    e.m_szSprite[1][0] = e.m_szSprite[2][0] = e.m_szSprite[3][0] = 0;
    e.m_bAdditive = 0;
    e.m_bMultiplicative = 0;
    e.m_bFadeOut = 1;
    e.m_fSize = 96;
    e.m_fInterval = 0.2f;
    e.m_fGrowth = 0.2f;
    e.m_fOffsetForward = 128;
    e.m_fOffsetUp = 0;
    e.m_fOffsetRight = 0;
    e.m_fSpriteLife = 6;
    e.m_fSpread = 172;
    e.m_fVelocityForward = 0;
    e.m_fVelocityUp = 48;
    e.m_fVelocityRight = 0;
    e.m_fEmitterLifetime = runningTime;
    e.m_bOnlyWhileOnPath = 0;
    return e;
}

// (rand() / 65536) x 0.8 x size, its sign from one more draw (odd +, even -).
float SmokeOffset(float size) {
    const float magnitude = static_cast<float>(GameRand()) / 65536.0f * 0.8f * size;
    return (GameRand() & 1) ? magnitude : -magnitude;
}

// An object pointer may outlive the object it was looked up for. The handle saved at lookup tells
// whether the pointer still means the same object.
bool SameObject(const EWorldObject* obj, const ObjectHandle& handle) {
    return obj && obj->m_bActive && obj->m_Handle == handle;
}

}  // namespace

// Returns true when this hit brought health to zero or below and the death was handed to
// HandleObjectDeath, which may still refuse or defer it. Kind 0 needs the bullets switch and kind
// 1 the melee switch; other kinds pass with the destructible check alone. An already dead object
// takes no more damage.
bool EEngine::ApplyDamage(EWorldObject* obj, const D3DXVECTOR3& point, const D3DXVECTOR3& direction, float amount,
                          int kind) {
    if (!obj) return false;
    const DeathParams& dp = obj->m_DeathParams;
    if (!dp.m_bDestructible || obj->m_bDead) return false;
    if (kind == 0 && !dp.m_bBulletsDamage) return false;
    if (kind == 1 && !dp.m_bMeleeDamage) return false;
    if (dp.m_szHandleDeathIf[0] && !Actions().CheckVariable(dp.m_szHandleDeathIf)) return false;

    // Health goes down before the sprite is added, so the killing hit shows its sprite too.
    obj->m_fHealth -= amount;
    if (dp.m_bHitEmitSprite) {
        EffectDesc e;
        e.Reset();
        e.kind = EFFECT_SPRITE;
        e.lifetime = dp.m_fHitSpriteLife;
        e.file = dp.m_szHitEmitSpriteName;
        e.position = point;
        e.scale = D3DXVECTOR3(dp.m_fHitSpriteSize, dp.m_fHitSpriteSize, dp.m_fHitSpriteSize);
        e.fade1 = e.fade2 = 1;
        e.growth = 0.6f;
        m_pServices->AddEffect(e);
    }
    if (obj->m_fHealth > 0) return false;
    // The hit point and direction go along because the glass branch of the death needs both.
    HandleObjectDeath(obj, &point, &direction);
    return true;
}

// Push and damage are decided separately. A rigid body within the radius is pushed even when
// something shields it or it can't be destroyed, while damage also needs the explosion switch and
// a clear trace from the centre.
void EEngine::ApplyExplosion(const D3DXVECTOR3& centre) {
    for (EWorldObject& o : m_Objects) {
        if (!o.m_bActive || (o.m_iType != OBJ_MESH && o.m_iType != OBJ_POINT_LIGHT)) continue;
        const D3DXVECTOR3 away = o.m_vPos - centre;
        const float d = D3DXVec3Length(&away);

        if ((o.m_dwFlags & FLAG_RIGID_BODY) && d < kBlastRadius) {
            D3DXVECTOR3 dir;
            D3DXVec3Normalize(&dir, &away);
            // The push weakens linearly with distance: at 320 it is (640 - 320) / 32 = 10, close
            // to the centre it nears 20, and at the edge it fades to nothing.
            const D3DXVECTOR3 impulse = dir * ((kBlastRadius - d) * kBlastPush);
            PushObject(&o, impulse);
            const D3DXVECTOR3 lift(0, 8, 0);
            PushObjectAt(&o, o.m_vPos + lift, o.m_vPos + impulse + lift, 1.3f, 10.0f, 0, 4, 6);
        }

        const DeathParams& dp = o.m_DeathParams;
        if (!dp.m_bDestructible || !dp.m_bExplosionsDamage || d > kBlastRadius) continue;
        D3DXVECTOR3 from = centre;
        D3DXVECTOR3 to = o.m_vPos;
        GetObjectPosition(&o, &to);
        if (m_pServices->TraceSegment(&from, &to, &o)) continue;  // something stands between
        // At distance 320 this takes (1 - 0.5) x 600 = 300 health; at 640 it takes nothing.
        o.m_fHealth -= (1.0f - d * kBlastFalloff) * kBlastDamage;
        // The death is put on a timer instead of being run here, so the adding and deleting of
        // objects that a death does stays out of this loop over m_Objects. The delay grows with
        // distance, from 0.1 at the centre to 1.1 at the edge, so nearer objects go first.
        if (o.m_fHealth <= 0) o.m_fDeathTimer = d * kBlastFalloff + 0.1f;
    }
}

void EEngine::HandleObjectDeath(EWorldObject* obj, const D3DXVECTOR3* point, const D3DXVECTOR3* direction) {
    // Deaths nest through actions (a death runs an action that kills another
    // object). Past the bound the death waits for the next frame's timers,
    // so no chain can exhaust the stack.
    if (m_iDeathDepth >= kMaxDeathDepth) {
        // Only a live object that hasn't died yet is deferred; null or dead ones are dropped
        // without a trace.
        if (obj && obj->m_bActive && !obj->m_bDead) {
            obj->m_fDeathTimer = kDeferredDeath;
            Console::Print2("Death chain too deep, the next frame goes on with ", obj->m_szName);
        }
        return;
    }
    ++m_iDeathDepth;

    // Only the first object may be given as it is; one reached through the
    // chain must still be the object that was looked up.
    bool chained = false;
    ObjectHandle expected;
    // Objects that die with no pause are handled by another turn of this loop, not by a nested
    // call, so a long chain adds no depth. A ring ends by itself: if A destroys B and B destroys
    // A, the loop comes back to A and finds it dead.
    while (obj && obj->m_bActive && !obj->m_bDead && (!chained || obj->m_Handle == expected)) {
        // The block is copied: the actions run below may change the table.
        const DeathParams dp = obj->m_DeathParams;
        DebugLine("EEngine::HandleObjectDeath ", obj->m_szName);
        if (dp.m_szHandleDeathIf[0] && !Actions().CheckVariable(dp.m_szHandleDeathIf)) {
            if (Debug()) {
                std::string line = std::string("Wymagana zmienna ") + dp.m_szHandleDeathIf + " ale nie ustawiona!";
                Console::Print(line.c_str());
            }
            // Leaves by break, not return, so that the depth counter is still lowered at the end.
            // The object stays alive, with its health as it is.
            break;
        }

        // The player lets go of what dies in his hands.
        if (obj == m_pGame->PlayerMountedGun()) m_pGame->LeaveMountedGun();
        if (obj == m_pGame->PlayerCarriedObject()) m_pGame->DropCarriedObject();

        // Marked dead before any effect or action runs, so an action below that leads back to this
        // object finds the mark and doesn't run its death twice.
        obj->m_bDead = 1;
        if (MeshPayload* mesh = MeshOf(obj)) mesh->SetSound(nullptr, 0, nullptr);
        SetObjectState(obj, STATE_HIDDEN_FROM_BULLETS, STATE_HIDDEN_FROM_BULLETS);

        if (dp.m_bExplodeOnDeath) {
            EffectDesc e = Explosion(*obj, dp.m_iDeathExplosionSize);
            e.damageFactor = dp.m_fExplosionPowerCoef;
            m_pServices->AddEffect(e);
        }

        if (dp.m_bPlayDeathSound && dp.m_szSoundName[0])
            m_pServices->PlaySound3D(dp.m_szSoundName, obj->m_vPos, kDeathSoundRange);

        if (dp.m_bFlyAway) {
            obj->m_bFalling = 1;
            Orientation o;
            GetObjectOrientation(obj, &o);
            D3DXVECTOR3 forward;
            D3DXVec3Normalize(&forward, o.GetForward());
            // The start velocity is the unit forward vector, scaled by the path speed if the
            // object was moving on one, plus the added speed. With forward (1, 0, 0), speed 500
            // and added (0, 200, 0) it is (500, 200, 0). This must come before the path flags are
            // cleared below.
            if (obj->m_Bezier.m_bMoving) forward *= obj->m_Bezier.m_fSpeed;
            obj->m_vFallVelocity = forward + D3DXVECTOR3(dp.m_vAddSpeed[0], dp.m_vAddSpeed[1], dp.m_vAddSpeed[2]);
            obj->m_fSpinAngle = 0;
            obj->m_fSmokeTimer = 0;
        }

        obj->m_Bezier.m_bActive = 0;
        obj->m_Bezier.m_bMoving = 0;
        obj->m_bStraightMoving = 0;

        EWorldObject* next = nullptr;
        ObjectHandle nextHandle;
        if (dp.m_bDestroyObject) {
            // The next victim is looked up before the action runs, and its handle is kept, because
            // the action or the deletion below may remove it.
            next = FindObjectByName(dp.m_szDestroyObjectName);
            if (next) nextHandle = next->m_Handle;
        }

        if (dp.m_bActivateObject) {
            DebugLine("Przekazuje akcje na ", dp.m_szActivateObjectName);
            // The action runs at once, inside this death, and may start further deaths; this is
            // the nesting that m_iDeathDepth counts.
            RunAction(dp.m_szActivateObjectName, 0);
        }

        if (dp.m_szSetWhenDead[0]) Actions().SetVariable(dp.m_szSetWhenDead, obj);

        // Has to come before the deletion below, since the replacement reads position,
        // orientation, scale, state and flags from the dead object.
        if (dp.m_szCreateMeshOnDeath[0]) CreateDeathReplacement(obj, dp);

        // Glass needs a hit point and a direction, so a death reached through the chain, where
        // both are null, makes no pane.
        if (dp.m_bShatterLikeGlass && point && direction && obj->m_iType == OBJ_MESH) {
            int slot = 0;
            while (slot < kMaxPanes && m_pPanes[slot]) ++slot;
            // With all slots taken the object still dies, just without a pane. A null from NewPane
            // leaves the slot free.
            if (slot < kMaxPanes) {
                if (PanePayload* pane = m_pPayloads->NewPane(obj, *point, *direction)) {
                    m_pPanes[slot] = pane;
                    m_fPaneLife[slot] = kPaneLife;
                    MemTracker::Add("m_pPanes");
                    ++g_iLiveDirectA;
                }
            }
        }

        // From here on obj must not be read; what follows uses the copied block and the saved
        // handle.
        if (dp.m_bDeleteAfterDeath) DeleteObject(obj);

        // Ends the chain if the action or the deletion above took the next object away, which
        // includes an object that names itself and was just deleted.
        if (!next || !SameObject(next, nextHandle)) break;
        if (dp.m_fDestroyOtherPause == 0) {
            DebugLine("Zabijam obiekt ", dp.m_szDestroyObjectName);
            obj = next;
            expected = nextHandle;
            chained = true;
            // The hit belongs to the first object alone, so it isn't passed on to the others.
            point = direction = nullptr;
        } else {
            DebugLine("Wlaczam oczekiwanie na smierc dla ", dp.m_szDestroyObjectName);
            // With a pause the next object gets a timer and this chain ends here.
            next->m_fDeathTimer = dp.m_fDestroyOtherPause;
            break;
        }
    }
    --m_iDeathDepth;
}

void EEngine::CreateDeathReplacement(EWorldObject* dead, const DeathParams& dp) {
    DebugLine("Podmieniam na mesha ", dp.m_szCreateMeshOnDeath);
    ObjectDesc desc;
    desc.type = OBJ_MESH;
    desc.state = 0;
    StrCopy(desc.fileName, dp.m_szCreateMeshOnDeath);
    desc.position = dead->m_vPos;
    GetObjectOrientation(dead, &desc.orientation);
    GetObjectScale(dead, &desc.scale);
    EWorldObject* obj = AddObject(&desc);
    // If the mesh can't be added, the death goes on without a replacement.
    if (!obj) return;

    obj->m_bLevelObject = 1;
    SetObjectDisappearRange(obj, GetObjectDisappearRange(dead));
    // The full mask overwrites the whole state word. The dead object was hidden from bullets a
    // moment ago, so that bit is taken out to keep the replacement from inheriting it.
    SetObjectState(obj, dead->m_dwState & ~STATE_HIDDEN_FROM_BULLETS, 0xFFFFFFFFu);
    SetObjectFlags(obj, dead->m_dwFlags, 0xFFFFFFFFu);
    SetMeshShadowDistance(obj, GetMeshShadowDistance(dead));
    if (dp.m_szCreatedMeshName[0]) SetObjectName(obj, dp.m_szCreatedMeshName);
    SetObjectScale(obj, desc.scale);

    if (dp.m_bCreatedMeshSmokes) {
        const SpriteEmitterParams smoke = ReplacementSmoke(dp.m_fSmokeGenerationTime);
        SetSpriteEmitterParams(obj, &smoke, &smoke);
    }
    MeshPayload* mesh = MeshOf(obj);
    if (dp.m_bCreatedMeshSpins && mesh)
        mesh->SetSpinAndGlide(true, dp.m_fSpinGlideTime, dp.m_fGlideSpeed, dp.m_fSpinSpeed);
    if (dp.m_bCreatedMeshDisappears) {
        Console::PrintFloat("Ustawiam czas znikniecia na ", dp.m_fTimeToDisappear);
        if (mesh) mesh->SetDisappearTimer(true, dp.m_fTimeToDisappear);
    }
}

// Each falling object takes one step per frame: gravity, speed limit, trace ahead, then either
// landing or a move with spin and smoke. Nothing advances while the game isn't running.
void EEngine::UpdateFallingMeshes() {
    if (!m_pGame->IsGameRunning()) return;
    const float dt = m_fFrameTime;
    for (EWorldObject& o : m_Objects) {
        if (!o.m_bActive || !o.m_pObject || !o.m_bFalling) continue;
        const DeathParams& dp = o.m_DeathParams;

        D3DXVECTOR3& v = o.m_vFallVelocity;
        const bool wasRising = v.y > 0;
        v.y -= dt * kGravity;
        const float speed = D3DXVec3Length(&v);
        // Scales the whole vector, so the direction is kept and only the length is cut to the
        // limit.
        if (speed > kMaxFallSpeed) v *= kMaxFallSpeed / speed;
        const bool nowFalling = v.y <= 0;

        D3DXVECTOR3 from = o.m_vPos;
        // Looks four frames of travel ahead: at speed 1000 and a frame of 0.02 the trace covers 80
        // units while the object moves 20. Landing is thus noticed before the object reaches the
        // surface.
        D3DXVECTOR3 to = o.m_vPos + v * (dt * kTraceAhead);
        const bool hit = m_pServices->TraceSegment(&from, &to, &o);

        // The top is the frame where the vertical speed goes from positive to zero or below. An
        // object that starts level or downwards has no such frame and so no explosion at the top.
        if (wasRising && nowFalling && dp.m_bExplodeAtTop) m_pServices->AddEffect(Explosion(o, dp.m_iFlightExplosionSize));

        if (hit) {
            // The fall ends where the object is, without this frame's move. It stays there unless
            // a ground mesh is named, in which case a rigid body takes its place and it is
            // deleted.
            o.m_bFalling = 0;
            if (dp.m_bExplodeOnLanding) m_pServices->AddEffect(Explosion(o, dp.m_iFlightExplosionSize));
            if (dp.m_szCreateMeshOnGroundHit[0]) {
                ObjectDesc desc;
                desc.type = OBJ_MESH;
                desc.state = static_cast<int32_t>(o.m_dwState);
                desc.flags = static_cast<int32_t>(o.m_dwFlags);
                StrCopy(desc.fileName, dp.m_szCreateMeshOnGroundHit);
                desc.position = o.m_vPos;
                GetObjectOrientation(&o, &desc.orientation);
                if (EWorldObject* wreck = AddObject(&desc)) {
                    SetObjectFlags(wreck, FLAG_RIGID_BODY | FLAG_PHYSICS_MODE1, FLAG_RIGID_BODY | FLAG_PHYSICS_MODE1);
                    PushObject(wreck, D3DXVECTOR3(0, -1, 0));
                }
                DeleteObject(&o);
            }
            // The object may have been deleted just above, so the rest of the step must not touch
            // it.
            continue;
        }

        SetObjectPosition(&o, o.m_vPos + v * dt);
        o.m_fSpinAngle += dt;
        D3DXVECTOR3 dir;
        D3DXVec3Normalize(&dir, &v);
        Orientation turn;
        turn.FromDirection(dir.x, dir.y, dir.z);
        // The orientation is rebuilt from the flight direction each frame, so the angle passed is
        // the total since the fall began, not this frame's part.
        turn.Rotate(dir, o.m_fSpinAngle);
        SetObjectOrientation(&o, turn);

        if (dp.m_bFallDownEmit) {
            o.m_fSmokeTimer -= dt;
            // The timer starts at zero when the object dies, so the first puff comes with the
            // first step that takes time. After that there is at most one puff a frame, however
            // short the interval.
            if (o.m_fSmokeTimer < 0) {
                o.m_fSmokeTimer = dp.m_fFallSpriteInterval;
                const float s = dp.m_fFallSpriteSize;
                EffectDesc e;
                e.Reset();
                e.kind = EFFECT_SPRITE;
                e.lifetime = dp.m_fFallSpriteLife;
                e.file = dp.m_szFallDownEmitSpriteName;
                e.scale = D3DXVECTOR3(s, s, s);
                // Drawn into separate variables because C++ leaves the order of evaluating
                // function arguments open, and each call takes two numbers from the random
                // sequence.
                const float dx = SmokeOffset(s);
                const float dy = SmokeOffset(s);
                const float dz = SmokeOffset(s);
                e.position = o.m_vPos + D3DXVECTOR3(dx, dy, dz);
                // CompareNames gives 0 on a match, so fade1 is set for this one texture and
                // cleared for others.
                e.fade1 = CompareNames(dp.m_szFallDownEmitSpriteName, "spr_wybuch_03.tga") == 0 ? 1 : 0;
                e.fade2 = 1;
                e.growth = 0.4f;
                m_pServices->AddEffect(e);
            }
        }
    }
}

void EEngine::ThrowObject(EWorldObject* obj) {
    if (!MeshOf(obj)) return;
    SetObjectFlags(obj, FLAG_RIGID_BODY | FLAG_PHYSICS_MODE1, FLAG_RIGID_BODY | FLAG_PHYSICS_MODE1);
    // The flags are set first, and the body is then checked: without one the mesh isn't pushed but
    // still gets its collision state below.
    if (obj->m_pRigidBody) {
        // Starts at zero, so if the call leaves it unwritten the push is zero, not garbage.
        D3DXVECTOR3 view{0, 0, 0};
        m_pServices->GetCameraViewDirection(&view);
        PushObject(obj, view * 2.0f);
    }
    SetObjectState(obj, STATE_COLLIDES, STATE_COLLIDES);
}
