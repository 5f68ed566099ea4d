// A mesh's action: the guards on game variables, the effects in their fixed
// order, and the motion that plays over the following frames and flips the
// mesh between its two states.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/Base.h"
#include "core/base/Random.h"
#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/ActionServices.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "world/mesh/EMesh.h"

namespace {

bool Debug() { return g_Settings.Debug != 0; }

D3DXVECTOR3 NormalisedOrOne(D3DXVECTOR3 v) {
    float len = D3DXVec3Length(&v);
    if (len == 0) len = 1;
    return v / len;
}

D3DXVECTOR3 ForwardOf(const D3DXQUATERNION& q) {
    Orientation o;
    o.SetQuaternion(q);
    return NormalisedOrOne(*o.GetForward());
}

// The named object, or null for an empty name or no match.
EWorldObject* Named(const char* name) { return name[0] ? Engine.FindObjectByName(name, false) : nullptr; }

// One of the player's shot axes: a magnitude draw, then a sign draw.
float ShotAxis() {
    const float magnitude = float(GameRand()) * 0.30517578125f;
    return (GameRand() & 1) ? magnitude : -magnitude;
}

void SetBlockerPassage(const char* name, bool on, const char* found, const char* missing) {
    if (!name[0]) return;
    if (EWorldObject* obj = Named(name)) {
        if (Debug()) Console::Print2(found, name);
        Engine.SetPassingThroughBlockers(obj, on);
    } else if (Debug()) {
        Console::Print3(missing, name, " ale nie ma obiektu!");
    }
}

// One action turn toward its target (toggled 0) or back to 0 (toggled 1);
// true while it goes on.
bool TurnStep(float& turn, float target, float step, bool back) {
    if (target == 0) return false;
    if (!back) {
        if (std::fabs(target) <= std::fabs(turn)) return false;
        turn += target > 0 ? step : -step;
        if ((target > 0 && turn >= target) || (target < 0 && turn <= target)) {
            turn = target;
            return false;
        }
        return true;
    }
    if (turn == 0) return false;
    if (turn > 0) {
        turn -= step;
        if (turn <= 0) turn = 0;
    } else {
        turn += step;
        if (turn >= 0) turn = 0;
    }
    return turn != 0;
}

}  // namespace

void EMesh::HandleAction(uint8_t byPlayer) {
    const ActionParams& a = m_ActionParams;
    ActionServices& game = Actions();

    if (m_bActionRunning || !a.m_bEnabled) return;
    if (byPlayer && !a.m_bPlayerCanTrigger) return;
    if (a.m_bOnceOnly && m_bActionDoneOnce) return;
    if (a.m_szActionIf[0] && !game.CheckVariable(a.m_szActionIf)) {
        if (Debug()) Console::Print3("Jest ActionIf ", a.m_szActionIf, " a zmienna nie ustawiona, wychodze!");
        return;
    }
    if (a.m_szActionIfNot[0] && game.CheckVariable(a.m_szActionIfNot)) {
        if (Debug()) Console::Print3("Jest ActionIfNot ", a.m_szActionIfNot, " a zmienna ustawiona, wychodze!");
        return;
    }

    // 1
    if (Debug()) Console::Print("W srodku, uruchamiam akcje");
    m_fActionTime = 0;
    const bool playerDead = Engine.Game().PlayerDead();

    // 2: an explosion at the player
    if (a.m_bGeneral3[1] && !playerDead) {
        ActionEffect e;
        e.position = game.PlayerPosition();
        game.AddEffect(e);
    }

    // 3: objectives and hints
    if (a.m_szDisplayObjective[0]) game.AddPrimaryObjective(a.m_szDisplayObjective);
    if (a.m_szRemoveObjective[0]) game.RemoveObjective(a.m_szRemoveObjective);
    if (a.m_szDisplayHint[0]) game.ShowObjectiveHint(a.m_szDisplayHint);

    // 4: a push of another mesh, rigid-body physics on first
    if (EWorldObject* obj = Named(a.m_szPushObject); obj && obj->m_iType == OBJ_MESH) {
        if (!(obj->m_dwFlags & 0x2000)) Engine.SetObjectFlags(obj, 0x22000, 0x22000);
        Engine.PushObject(obj, ForwardOf(m_qRotation) * a.m_fPushObjForce);
    }

    // 5: health drained per second of frame time
    if (a.m_fTakeHealthAway != 0 && !playerDead) game.ChangePlayerHealth(-a.m_fTakeHealthAway * m_fFrameTime);

    // 6: a shot at the player
    if (a.m_bGeneral3[2] && Engine.Game().FrameCounter() > 150 && !playerDead) {
        D3DXVECTOR3 dir{0, 0, 0};
        dir.x = ShotAxis();
        dir.z = ShotAxis();
        game.PlayerOnHit(dir, 61.0f);
        game.PlaySound2D("sounds\\hero\\wcialo1.wav", 1.0f, 0);
    }

    // 7: a kill, at once or after a delay
    RunKillStep(a);

    // 8: a fresh run starts from the base placement
    if (!m_bActionToggled) {
        m_vActionOffset = D3DXVECTOR3(0, 0, 0);
        m_fDistanceTravelled = 0;
        m_fActionTurns[0] = m_fActionTurns[1] = m_fActionTurns[2] = 0;
    }

    // 9: the sound of the half being played
    const char* wave = m_bActionToggled ? a.m_szSoundDeactivate : a.m_szSoundActivate;
    if (wave[0]) Services().PlaySound3D(wave, m_vPosition, a.m_fSoundsRange);

    // 10, 11: music and the next world
    if (a.m_szPlayMusic[0]) game.StartMusic(a.m_szPlayMusic);
    if (a.m_szStartWorld[0]) StrCopy(Engine.m_szPendingWorld, a.m_szStartWorld);

    // 12, 13: game variables of the half being played
    const char* set = m_bActionToggled ? a.m_szDestSet : a.m_szDefaultSet;
    const char* unset = m_bActionToggled ? a.m_szDestUnset : a.m_szDefaultUnset;
    if (set[0]) game.SetVariable(set, m_pOwner);
    if (unset[0]) game.UnsetVariable(unset, m_pOwner);
    if (CompareNames(a.m_szDefaultSet, "mg34_shoot") == 0) m_bActionToggled = 1;

    // 14, 15: AI action and impact effects
    if (a.m_szActivateAiAction[0]) game.RunAiAction(a.m_szActivateAiAction);
    if (a.m_bEmitBulletHitEffects) {
        const D3DXVECTOR3 d = ForwardOf(m_qRotation);
        game.SpawnImpactDust(m_vPosition, d, true);
        if (GameRand() % 4 == 0) game.SpawnSparks(m_vPosition, d);
    }

    // 16: a respawned character
    if (a.m_szRespawnCharacterName[0]) {
        if (Debug()) Console::Print2("Respawnuje postac ", a.m_szRespawnCharacterName);
        Services().RespawnCharacter(*this);
    }

    // 17: path motion started or stopped
    if (!byPlayer && a.m_bSwitchMovingOnAction) {
        const int state = Engine.GetBezierMotionState(m_pOwner);
        if (state == 0) Engine.SpeedUpOnPath(m_pOwner, 2.0f);
        else if (state == 1) Engine.SlowDownOnPath(m_pOwner, 2.0f);
    }

    // 18, 19: blocker passage
    SetBlockerPassage(a.m_szAllowPassingBlockers, true, "Wlaczam PassingThroughBlockers dla ",
                      "Chce Wlaczyc PassingThroughBlockers dla ");
    SetBlockerPassage(a.m_szForbidPassingBlockers, false, "WYlaczam PassingThroughBlockers dla ",
                      "Chce WYlaczyc PassingThroughBlockers dla ");

    // 20: vehicles
    RunVehicleSteps(a);

    // 21: a forced character phase
    RunPhaseStep(a);

    // 22: the player teleported here, looking along the mesh
    if (a.m_bTeleportPlayerHere) {
        game.SetPlayerPosition(m_vPosition);
        if (EWorldObject* body = Engine.Game().PlayerBodyObject()) Engine.SetObjectPosition(body, m_vPosition);
        if (EWorldObject* box = Engine.Game().PlayerHitBoxObject()) Engine.SetObjectPosition(box, m_vPosition);
        Orientation o;
        o.SetQuaternion(m_qRotation);
        D3DXVECTOR3 f = *o.GetForward();
        f.y = 0;
        f = NormalisedOrOne(f);
        float yaw = std::acos(std::clamp(f.z, -1.0f, 1.0f));
        if (f.x < 0) yaw = -yaw;
        game.SetMouseYaw(yaw);
        Camera.SetOrientation(o);
    }

    // 23, 24: HUD marks
    if (a.m_szRemoveMark[0]) game.RemoveMark(a.m_szRemoveMark);
    if (a.m_szAddMark[0]) {
        char text[96];
        std::snprintf(text, sizeof text, "%s %d %.2f %.2f", a.m_szAddMark, int(a.m_iMarkType), double(a.m_fMarkHeight),
                      double(a.m_fMarkSize));
        game.AddMark(text);
    }

    // 25: pass-on, at once or by the motion step
    if (a.m_szGiveActionToMesh[0]) {
        if (a.m_fGiveActionDelay == 0) {
            if (Debug()) Console::Print2("Mesh wola przekazanie akcji na ", a.m_szGiveActionToMesh);
            Engine.RunAction(a.m_szGiveActionToMesh, 0);
        } else {
            m_fPassOnTimer = 0;
            m_bPassOnPending = 1;
        }
    }

    // 26: a camera cut while the action runs
    m_bCameraHeldByAction = 0;
    if (a.m_bCameraPositionMesh) {
        if (EWorldObject* seat = Named(a.m_szCameraPositionMesh)) {
            Engine.AttachCamera(seat, m_pOwner);
            m_bCameraHeldByAction = 1;
        }
    }

    // 27
    m_bActionRunning = 1;
    m_bActionDoneOnce = 1;
}

void EMesh::ActionMotionStep() {
    if (m_pOwner && m_pOwner->m_bDead) return;
    const ActionParams& a = m_ActionParams;

    if (m_bPassOnPending) {
        m_fPassOnTimer += m_fFrameTime;
        if (m_fPassOnTimer >= a.m_fGiveActionDelay) {
            m_bPassOnPending = 0;
            Engine.RunAction(a.m_szGiveActionToMesh, 0);
        }
    }
    if (!m_bActionRunning) return;

    m_fActionTime += m_fFrameTime;
    const bool back = m_bActionToggled != 0;
    bool goesOn = false;

    const D3DXVECTOR3 d{a.m_fMoving[0], a.m_fMoving[1], a.m_fMoving[2]};
    const float distance = a.m_fMoving[4];
    if (D3DXVec3Length(&d) > 0.001f && ((!back && m_fDistanceTravelled < distance) || (back && m_fDistanceTravelled != 0))) {
        const D3DXVECTOR3 unit = NormalisedOrOne(d);
        m_fDistanceTravelled += a.m_fMoving[3] * m_fFrameTime * (back ? -1.0f : 1.0f);
        m_vActionOffset = unit * m_fDistanceTravelled;
        if (!back && m_fDistanceTravelled >= distance) {
            m_fDistanceTravelled = distance;
            m_vActionOffset = unit * distance;
        } else if (back && m_fDistanceTravelled <= 0) {
            m_fDistanceTravelled = 0;
            m_vActionOffset = D3DXVECTOR3(0, 0, 0);
        } else {
            goesOn = true;
        }
    }

    // The turns about forward, right and up aim at rotation values 1, 3 and 2.
    const float step = (a.m_fRotation[3] + m_fActionTime * a.m_fRotationAcceleration) * m_fFrameTime;
    const float targets[3] = {a.m_fRotation[0], a.m_fRotation[2], a.m_fRotation[1]};
    for (int i = 0; i < 3; ++i)
        if (TurnStep(m_fActionTurns[i], targets[i], step, back)) goesOn = true;

    if (!goesOn) {
        m_bActionRunning = 0;
        m_bActionToggled = uint8_t(1 - m_bActionToggled);
        if (m_bCameraHeldByAction && Engine.CameraRequester() == m_pOwner) {
            Engine.AttachCamera(nullptr, nullptr);
            Engine.Services().FadeFromBlack();
        }
    }
    RebuildTransform();
}
