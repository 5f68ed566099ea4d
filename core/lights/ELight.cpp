// World lights: the device light each one owns, the halos of point lights
// and their fades, the action motion, and the action itself.
#include "core/lights/ELight.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/base/Base.h"
#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/ActionServices.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectDesc.h"
#include "core/queries/EIntersectSegment.h"

namespace {

bool Debug() { return g_Settings.Debug != 0; }

// The owner's flag 0x100: a light that does not make the meshes re-pick.
constexpr uint32_t kFlagNoRecalc = 0x100;

EWorldObject* Named(const char* name) { return name[0] ? Engine.FindObjectByName(name, false) : nullptr; }

D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
    const float len = D3DXVec3Length(&v);
    return len > 0 ? v / len : v;
}

}  // namespace

bool ELight::OwnerRecalculates() const { return !m_pOwner || !(m_pOwner->m_dwFlags & kFlagNoRecalc); }

D3DXVECTOR3 ELight::CurrentPosition() const {
    return D3DXVECTOR3(m_Light.Position.x, m_Light.Position.y, m_Light.Position.z) + m_vOffset;
}

void ELight::Create(const pgfx::D3DLIGHT8& light) {
    WriteTech("ELight::Create");
    m_fUpdateCountdown = kDefaultUpdateTimer;
    m_Light = light;
    EngineServices& s = Engine.Services();
    s.SetDeviceLight(m_iIndex, m_Light);
    s.EnableDeviceLight(m_iIndex, true);
    if (OwnerRecalculates()) s.RecalculateAllMeshLights();
    WriteTech("exiting ELight::Create");
}

void ELight::Destroy() {
    WriteTech("ELight::Destroy");
    if (!Engine.m_pDevice) Console::Print("No fakin interface!");
    EngineServices& s = Engine.Services();
    s.EnableDeviceLight(m_iIndex, false);
    WriteTech("ELight::Destroy 1");
    if (OwnerRecalculates()) s.RecalculateAllMeshLights();
    WriteTech("ELight::Destroy 2");
    for (EWorldObject*& halo : m_pHalo) {
        if (halo) Engine.DeleteObject(halo);
        halo = nullptr;
    }
    WriteTech("ELight::Destroy exit");
}

void ELight::Apply() {
    m_Light.Specular = m_Light.Diffuse;
    pgfx::D3DLIGHT8 moved = m_Light;
    const D3DXVECTOR3 p = CurrentPosition();
    moved.Position = p;
    Engine.Services().SetDeviceLight(m_iIndex, moved);
    for (EWorldObject* halo : m_pHalo)
        if (halo) Engine.SetObjectPosition(halo, p);
}

void ELight::Enable(bool on) { Engine.Services().EnableDeviceLight(m_iIndex, on); }

void ELight::SetPosition(const D3DXVECTOR3& p) {
    m_Light.Position = p;
    Apply();
    if (m_Light.Range > 10 && OwnerRecalculates()) Engine.Services().RecalculateAllMeshLights();
}

void ELight::SetOrientation(const Orientation& o) {
    Orientation copy = o;
    m_Light.Direction = *copy.GetForward();
    Apply();
}

void ELight::GetOrientation(Orientation* out) const {
    if (out) out->FromDirection(m_Light.Direction.x, m_Light.Direction.y, m_Light.Direction.z);
}

void ELight::TurnOn() {
    m_bOn = 1;
    Engine.Services().RecalculateAllMeshLights();
}

void ELight::TurnOff() {
    m_bOn = 0;
    Engine.Services().RecalculateAllMeshLights();
}

// ---- halos ----------------------------------------------------------------------------------------

void ELight::SetSpriteProps(bool enable, const char* file, float width, float height, bool faceCamera, float range,
                            int k) {
    if (k < 0 || k > 1) return;
    m_bHaloOn[k] = enable ? 1 : 0;
    StrCopy(m_szHalo[k], file ? file : "");
    m_fHaloWidth[k] = width;
    m_fHaloHeight[k] = height;
    m_bHaloFaceCamera = faceCamera ? 1 : 0;
    m_fHaloRange = range;
    if (enable && (!file || !file[0])) return;

    if (m_pHalo[k]) Engine.DeleteObject(m_pHalo[k]);
    m_pHalo[k] = nullptr;
    if (!enable) return;

    WriteTech("SetSpriteProps");
    WriteTech(file);
    ObjectDesc d;
    d.type = OBJ_SPRITE;
    StrCopy(d.fileName, file);
    d.scale = D3DXVECTOR3(width, height, 1);
    d.state = faceCamera ? 0x803 : 0x801;
    d.flags = 0x401;
    d.position = CurrentPosition();
    if (EWorldObject* halo = Engine.AddObject(&d)) {
        Engine.SetObjectScale(halo, D3DXVECTOR3(width, height, width));
        Engine.SetObjectPosition(halo, CurrentPosition());
        Engine.SetSpriteColorF(halo, 0, 0, 0, 0);
        m_pHalo[k] = halo;
    }
    m_bVisible = m_bFadeOut = m_bFadeIn = 0;
    m_fFade = 0;
    m_fUpdateCountdown = 0.1f;
    WriteTech("exiting SetSpriteProps");
}

void ELight::GetSpriteProps(bool* enable, char* file, int fileSize, float* width, float* height, bool* faceCamera,
                            float* range, int k) const {
    if (k < 0 || k > 1) return;
    if (enable) *enable = m_bHaloOn[k] != 0;
    if (file && fileSize > 0) std::snprintf(file, size_t(fileSize), "%s", m_szHalo[k]);
    if (width) *width = m_fHaloWidth[k];
    if (height) *height = m_fHaloHeight[k];
    if (faceCamera) *faceCamera = m_bHaloFaceCamera != 0;
    if (range) *range = m_fHaloRange;
}

void ELight::SetHaloColours(float v) {
    for (EWorldObject* halo : m_pHalo)
        if (halo) Engine.SetSpriteColorF(halo, v, v, v, v);
}

void ELight::FaceHalosToCamera(const D3DXVECTOR3& camera) {
    D3DXVECTOR3 d = camera - CurrentPosition();
    d.y = 0;
    if (D3DXVec3Length(&d) <= 0) return;
    Orientation o;
    o.FromDirection(d.x, 0, d.z);
    for (EWorldObject* halo : m_pHalo)
        if (halo) Engine.SetObjectOrientation(halo, o);
}

// ---- update ---------------------------------------------------------------------------------------

void ELight::Update() {
    m_fFrameTime = Engine.m_fFrameTime;
    const bool hasHalo = m_pHalo[0] || m_pHalo[1];
    if (!m_Action.m_bEnabled && !hasHalo) return;

    D3DXVECTOR3 camera{0, 0, 0};
    Camera.GetPosition(&camera);
    const D3DXVECTOR3 pos = CurrentPosition();
    const D3DXVECTOR3 toCamera = camera - pos;
    m_fCameraDistance = D3DXVec3Length(&toCamera);
    float timer = m_fCameraDistance * g_Settings.MeshUpdateCoef * 0.2f * 0.0015625f;
    if (timer > 1.0f) timer = 1.0f;
    if (m_bMoving || m_bDelayedAction) timer = 0.001f;
    m_fUpdateCountdown = timer;

    if (m_bMoving || m_bDelayedAction) MotionStep();

    if (m_bHaloFaceCamera && (m_bVisible || m_bFadeIn || m_bFadeOut)) FaceHalosToCamera(camera);
    if (m_bFadeOut) {
        m_fUpdateCountdown = 0.001f;
        m_fFade -= m_fFrameTime * 6;
        if (m_fFade <= 0) {
            m_fFade = 0;
            m_bFadeOut = 0;
            m_bVisible = 0;
        }
        SetHaloColours(m_fFade);
    }
    if (m_bFadeIn) {
        m_fUpdateCountdown = 0.001f;
        m_fFade += m_fFrameTime * 6;
        if (m_fFade >= 1) {
            m_fFade = 1;
            m_bFadeIn = 0;
            m_bVisible = 1;
        }
        SetHaloColours(m_fFade);
    }

    bool visible = m_bOn && Engine.Services().HubFrameCounter() > 149 && m_fCameraDistance <= m_fHaloRange;
    if (visible) {
        SegmentQuery q;
        q.start = &pos;
        q.end = &camera;
        q.filter = FilterNotPlayerSolid;
        q.filterArg = nullptr;
        q.useCanSeeThru = 1;
        q.wholeBody = 1;
        q.wholeBodyDistance = 1.0f;
        HitInfo hit;
        visible = !IntersectSegment.Intersect(&q, &hit);
    }
    if (visible != (m_bVisible != 0)) {
        if (m_bVisible) m_bFadeOut = 1, m_bFadeIn = 0;
        else m_bFadeIn = 1, m_bFadeOut = 0;
    }
}

void ELight::MotionStep() {
    const ActionParams& a = m_Action;
    if (m_bDelayedAction) {
        m_fDelayTimer += m_fFrameTime;
        if (m_fDelayTimer >= a.m_fGiveActionDelay) {
            m_bDelayedAction = 0;
            Engine.RunAction(a.m_szGiveActionToMesh, 0);
        }
    }
    if (!m_bMoving) return;
    const D3DXVECTOR3 v(a.m_fMoving[0], a.m_fMoving[1], a.m_fMoving[2]);
    const float speed = a.m_fMoving[3], max = a.m_fMoving[4];
    const D3DXVECTOR3 before = m_vOffset;
    if (D3DXVec3Length(&v) > 0.001f && (m_bMovedOut ? m_fOffset != 0 : m_fOffset < max)) {
        const D3DXVECTOR3 u = Unit(v);
        m_fOffset += m_bMovedOut ? -speed * m_fFrameTime : speed * m_fFrameTime;
        m_vOffset = u * m_fOffset;
        bool ended = false;
        if (m_bMovedOut && m_fOffset <= 0) {
            m_fOffset = 0;
            m_vOffset = D3DXVECTOR3(0, 0, 0);
            ended = true;
        } else if (!m_bMovedOut && m_fOffset >= max) {
            m_fOffset = max;
            m_vOffset = u * max;
            ended = true;
        }
        if (!ended) {
            Apply();
            Engine.Services().RecalculateAllMeshLights();
            return;
        }
    }
    m_bMoving = 0;
    m_bMovedOut = m_bMovedOut ? 0 : 1;
    if (m_bCameraByAction) Engine.AttachCamera(nullptr, nullptr);
    Apply();
    if (m_vOffset != before) Engine.Services().RecalculateAllMeshLights();
}

// ---- action ---------------------------------------------------------------------------------------

void ELight::HandleAction(uint8_t kind) {
    const ActionParams& a = m_Action;
    if (Debug()) Console::Print("ELight::HandleAction");
    if (m_bMoving || !a.m_bEnabled) return;
    if (kind != 0 && !a.m_bPlayerCanTrigger) return;
    if (a.m_bOnceOnly && m_bDone) return;
    ActionServices& game = Actions();

    if (a.m_szActionIf[0] && !game.CheckVariable(a.m_szActionIf)) {
        if (Debug()) Console::Print3("Jest ActionIf ", a.m_szActionIf, " a zmienna nie ustawiona, wychodze!");
        return;
    }
    if (a.m_szActionIfNot[0] && game.CheckVariable(a.m_szActionIfNot)) {
        if (Debug()) Console::Print3("Jest ActionIfNot ", a.m_szActionIfNot, " a zmienna ustawiona, wychodze!");
        return;
    }
    if (Debug()) Console::Print("W srodku, uruchamiam akcje");

    // 4: objectives and hint
    if (a.m_szDisplayObjective[0]) game.AddPrimaryObjective(a.m_szDisplayObjective);
    if (a.m_szRemoveObjective[0]) game.RemoveObjective(a.m_szRemoveObjective);
    if (a.m_szDisplayHint[0]) game.ShowObjectiveHint(a.m_szDisplayHint);

    // 5: a kill, at once or after a delay
    RunKillStep(a);

    // 6: a fresh run starts from the light's own position
    if (!m_bMovedOut) {
        m_vOffset = D3DXVECTOR3(0, 0, 0);
        m_fOffset = 0;
    }

    // 7: the sound and the variables of the half being played
    const char* wave = m_bMovedOut ? a.m_szSoundDeactivate : a.m_szSoundActivate;
    if (wave[0]) Engine.Services().PlaySound3D(wave, CurrentPosition(), a.m_fSoundsRange);
    const char* set = m_bMovedOut ? a.m_szDestSet : a.m_szDefaultSet;
    const char* unset = m_bMovedOut ? a.m_szDestUnset : a.m_szDefaultUnset;
    if (set[0]) game.SetVariable(set, m_pOwner);
    if (unset[0]) game.UnsetVariable(unset, m_pOwner);

    // 8, 9: AI action, path motion
    if (a.m_szActivateAiAction[0]) game.RunAiAction(a.m_szActivateAiAction);
    if (kind == 0 && a.m_bSwitchMovingOnAction && m_pOwner) {
        const int state = Engine.GetBezierMotionState(m_pOwner);
        if (state == 0) Engine.SpeedUpOnPath(m_pOwner, 2.0f);
        else if (state == 1) Engine.SlowDownOnPath(m_pOwner, 2.0f);
    }

    // 10: blocker passage
    if (EWorldObject* obj = Named(a.m_szAllowPassingBlockers)) Engine.SetPassingThroughBlockers(obj, true);
    if (EWorldObject* obj = Named(a.m_szForbidPassingBlockers)) Engine.SetPassingThroughBlockers(obj, false);

    // 11: vehicles
    RunVehicleSteps(a);

    // 12: a forced character phase
    RunPhaseStep(a);

    // 13: the player teleported to the light
    if (a.m_bTeleportPlayerHere) {
        const D3DXVECTOR3 here = CurrentPosition();
        game.SetPlayerPosition(here);
        if (EWorldObject* body = Engine.Game().PlayerBodyObject()) Engine.SetObjectPosition(body, here);
        if (EWorldObject* box = Engine.Game().PlayerHitBoxObject()) Engine.SetObjectPosition(box, here);
    }

    // 14: marks (the text is cut to the mark name's 63 characters)
    if (a.m_szRemoveMark[0]) game.RemoveMark(a.m_szRemoveMark);
    if (a.m_szAddMark[0]) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %d %.2f %.2f", a.m_szAddMark, int(a.m_iMarkType), double(a.m_fMarkHeight),
                      double(a.m_fMarkSize));
        game.AddMark(text);
    }

    // 15: the camera at a named object while the motion runs
    m_bCameraByAction = 0;
    if (a.m_bCameraPositionMesh) {
        if (EWorldObject* cam = Named(a.m_szCameraPositionMesh)) {
            Engine.AttachCamera(cam, m_pOwner);
            m_bCameraByAction = 1;
        }
    }

    // 16: the motion starts
    m_bMoving = 1;

    // 17: the light switched
    if (a.m_bSwitchLight) {
        if (m_bOn) {
            if (Debug()) Console::Print("Jest On, wylaczam!");
            TurnOff();
        } else {
            if (Debug()) Console::Print("Jest Off, wlaczam!");
            TurnOn();
        }
        Engine.Services().RecalculateAllMeshLights();
    }

    // 18: pass-on, at once or by the motion step
    if (a.m_szGiveActionToMesh[0]) {
        if (a.m_fGiveActionDelay == 0) {
            if (Debug()) Console::Print2("Light wola przekazanie akcji na ", a.m_szGiveActionToMesh);
            Engine.RunAction(a.m_szGiveActionToMesh, 0);
            m_bDone = 1;
            return;
        }
        m_fDelayTimer = 0;
        m_bDelayedAction = 1;
    }
    m_bDone = 1;
}
