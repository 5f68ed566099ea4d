// World lights: the device light each one owns, the halos of point lights
// and their fades, the action motion, and the action itself.
#include "core/lights/ELight.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/base/Base.h"
#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/engine/ActionServices.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectDesc.h"
#include "core/engine/ObjectRef.h"
#include "core/queries/EIntersectSegment.h"

namespace {

// Keeps one device light in step with a world light whose rest position stays in m_Light, while
// m_vOffset carries the displacement made by the action motion. HandleAction checks its
// conditions, performs the immediate effects and sets flags; Update then advances the motion, the
// delayed pass-on and the halo fades from those flags, and picks the countdown to its next run.
// Position changes go through Apply, which hands the displaced copy to the device and moves the
// halos along. SaveGame and LoadGame store the same fields in one fixed order, so a change to one
// needs the same change in the other.
bool Debug() { return g_Settings.Debug != 0; }

// The owner's flag 0x100: a light that does not make the meshes re-pick.
constexpr uint32_t kFlagNoRecalc = 0x100;

// An empty name gives null without asking the engine, so unused name fields of the action block
// skip their steps.
EWorldObject* Named(const char* name) { return name[0] ? Engine.FindObjectByName(name, false) : nullptr; }

// A zero vector comes back unchanged instead of being divided by its zero length.
D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
    const float len = D3DXVec3Length(&v);
    return len > 0 ? v / len : v;
}

// The light record as stored: type, diffuse, specular and ambient (r, g, b,
// a), position, direction, range, falloff, the three attenuations, theta and
// phi. One field list for both directions; `L` is const for writing.
template <class IO, class L>
void LightRecordFields(IO& io, L& l) {
    // The enum travels through a 32-bit local. When writing, `l` is const, so the assignment back
    // has to be compiled out and not merely skipped at run time.
    uint32_t type = static_cast<uint32_t>(l.Type);
    io.U32(0, type);
    if constexpr (IO::kReading) l.Type = static_cast<pgfx::D3DLIGHTTYPE>(type);
    // The offsets add up to the record size: type 0-3, three colours of 16 bytes to 52, two
    // vectors of 12 to 76, seven floats of 4 to 104. Reordering a list here changes the stored
    // format.
    int off = 4;
    for (auto* c : {&l.Diffuse, &l.Specular, &l.Ambient}) {
        io.F32(off, c->r);
        io.F32(off + 4, c->g);
        io.F32(off + 8, c->b);
        io.F32(off + 12, c->a);
        off += 16;
    }
    for (auto* v : {&l.Position, &l.Direction}) {
        io.F32(off, v->x);
        io.F32(off + 4, v->y);
        io.F32(off + 8, v->z);
        off += 12;
    }
    for (auto* x : {&l.Range, &l.Falloff, &l.Attenuation0, &l.Attenuation1, &l.Attenuation2, &l.Theta, &l.Phi}) {
        io.F32(off, *x);
        off += 4;
    }
}

bool WriteLightRecord(FILE* f, const pgfx::D3DLIGHT8& l) {
    uint8_t image[ELight::kLightRecordSize] = {};
    blockimage::Writer w(image);
    LightRecordFields(w, l);
    return WriteBytes(f, image, ELight::kLightRecordSize) == ELight::kLightRecordSize;
}

// All 104 bytes must arrive before any is decoded, so a short read leaves `l` untouched.
bool ReadLightRecord(FILE* f, pgfx::D3DLIGHT8& l) {
    uint8_t image[ELight::kLightRecordSize];
    if (ReadBytes(f, image, ELight::kLightRecordSize) != ELight::kLightRecordSize) return false;
    blockimage::Reader r(image);
    LightRecordFields(r, l);
    return true;
}

bool WriteByte(FILE* f, uint8_t b) { return WriteBytes(f, &b, 1) == 1; }
bool ReadByte(FILE* f, uint8_t* b) { return ReadBytes(f, b, 1) == 1; }

}  // namespace

ELight::ELight() {
    MemTracker::Add("::ELight");
    ++g_iLiveDirectA;
}

// Undoes the constructor's two counts and nothing more. The device light and the halo objects are
// given up in Destroy.
ELight::~ELight() {
    MemTracker::Remove("::ELight");
    --g_iLiveDirectA;
}

// A light without an owner counts as recalculating. The owner must therefore be set before Create
// for its flag to hold back the first re-pick.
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

// The light goes dark before the meshes pick again. The halos belong to this light and are deleted
// here; clearing the pointers lets a second call pass over them.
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

// Overwrites the stored specular colour with the diffuse one, then adds the offset to a copy only.
// Were the moved position written back to m_Light, the next call would add the offset a second
// time. With a rest position of x = 100 and an offset of 20, the device gets 120 and m_Light keeps
// 100.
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

// Sets the rest position; an offset from a running or finished motion still comes on top. Lights
// with a range of 10 or less move without a re-pick of the meshes' lights.
void ELight::SetPosition(const D3DXVECTOR3& p) {
    m_Light.Position = p;
    Apply();
    if (m_Light.Range > 10 && OwnerRecalculates()) Engine.Services().RecalculateAllMeshLights();
}

// Turning needs no re-pick, because FindNearestLights scores by distance and range and never looks
// at the direction.
void ELight::SetOrientation(const Orientation& o) {
    Orientation copy = o;
    m_Light.Direction = *copy.GetForward();
    Apply();
}

void ELight::GetOrientation(Orientation* out) const {
    if (out) out->FromDirection(m_Light.Direction.x, m_Light.Direction.y, m_Light.Direction.z);
}

// Sets the switch without touching the device light: FindNearestLights passes over lights that are
// off, so the change reaches the meshes through the re-pick. Unlike Create and SetPosition, the
// two switch methods ask for it whatever the owner's flag says.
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
    // Any halo number but 0 and 1 is ignored. File and size are kept per halo, while camera facing
    // and range are shared, so setting one halo changes these for both.
    if (k < 0 || k > 1) return;
    m_bHaloOn[k] = enable ? 1 : 0;
    StrCopy(m_szHalo[k], file ? file : "");
    m_fHaloWidth[k] = width;
    m_fHaloHeight[k] = height;
    m_bHaloFaceCamera = faceCamera ? 1 : 0;
    m_fHaloRange = range;
    // Enabling without a file stores the settings and stops before the sprite object is touched.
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
        // The sprite starts at colour zero, and Update fades it in once the light is found
        // visible.
        Engine.SetSpriteColorF(halo, 0, 0, 0, 0);
        m_pHalo[k] = halo;
    } else {
        // A file the sprites cannot take leaves the halo empty; say which.
        std::string line = "*** Halo sprite could not be made: ";
        line += file;
        Console::Print(line.c_str());
    }
    // One fade state serves both halos. It restarts as hidden, and the short countdown brings the
    // first visibility test soon.
    m_bVisible = m_bFadeOut = m_bFadeIn = 0;
    m_fFade = 0;
    m_fUpdateCountdown = 0.1f;
    WriteTech("exiting SetSpriteProps");
}

// Null outputs are skipped, and an invalid halo number leaves all of them unwritten. The file name
// is cut to fileSize - 1 characters and always terminated.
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

// Dropping the height difference keeps the halos upright, turning about the vertical axis alone.
// With the camera straight above or below no direction is left, and they keep their last
// orientation.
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
    // With neither an enabled action nor a halo there is nothing to advance, so the camera and
    // visibility work is skipped.
    if (!m_Action.m_bEnabled && !hasHalo) return;

    D3DXVECTOR3 camera{0, 0, 0};
    Camera.GetPosition(&camera);
    const D3DXVECTOR3 pos = CurrentPosition();
    const D3DXVECTOR3 toCamera = camera - pos;
    m_fCameraDistance = D3DXVec3Length(&toCamera);
    // Distant lights update less often: the product is distance × MeshUpdateCoef / 3200 seconds.
    // With a coefficient of 1, a light 1600 units away waits 0.5 s, and from 3200 units on the
    // wait stays at 1 s.
    float timer = m_fCameraDistance * g_Settings.MeshUpdateCoef * 0.2f * 0.0015625f;
    if (timer > 1.0f) timer = 1.0f;
    // Motion and delay advance by the frame time, not by the time since the last Update. They need
    // a run per frame, or a distant light would move too slowly.
    if (m_bMoving || m_bDelayedAction) timer = 0.001f;
    m_fUpdateCountdown = timer;

    if (m_bMoving || m_bDelayedAction) MotionStep();

    if (m_bHaloFaceCamera && (m_bVisible || m_bFadeIn || m_bFadeOut)) FaceHalosToCamera(camera);
    if (m_bFadeOut) {
        // Fades count frame time too, hence the short countdown. At 6 per second a full fade lasts
        // about a sixth of a second: frames of 0.05 s give steps of 0.3, so a fade-out from 1 goes
        // 0.7, 0.4, 0.1 and is then clamped to 0.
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

    // A halo shows while the light is on, the frame counter has passed 149 and the camera is
    // within range. The cheap tests come first, so the segment query runs just for lights that
    // pass them.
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
        // Any hit between light and camera that the filter accepts hides the halo.
        visible = !IntersectSegment.Intersect(&q, &hit);
    }
    // m_bVisible changes when a fade ends, not when it starts. A fade under way therefore runs to
    // its end before the opposite one can begin, even if the view is blocked or freed in the
    // meantime.
    if (visible != (m_bVisible != 0)) {
        if (m_bVisible) m_bFadeOut = 1, m_bFadeIn = 0;
        else m_bFadeIn = 1, m_bFadeOut = 0;
    }
}

void ELight::MotionStep() {
    const ActionParams& a = m_Action;
    // The delay runs independently of the motion and may outlast it; Update keeps calling while
    // either flag is set. The flag is cleared before RunAction so that the pass-on happens once
    // per delay.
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
    // The scalar m_fOffset measures the way along the unit vector, and m_vOffset is rebuilt from
    // it, so errors do not pile up. With speed 50, max 100 and frames of 0.1 s, an outward run
    // adds 5 per step and ends clamped at 100; the next action runs back to 0.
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
    // Reached at the end of the way, and at once when the vector is nearly zero or there is no way
    // to go. m_bMovedOut flips in both cases, so even a light that does not move alternates
    // between the activate and deactivate halves of its action.
    m_bMoving = 0;
    m_bMovedOut = m_bMovedOut ? 0 : 1;
    if (m_bCameraByAction) Engine.AttachCamera(nullptr, nullptr);
    Apply();
    // `before` holds the offset from the start of this step, so a run that moved nothing causes no
    // re-pick.
    if (m_vOffset != before) Engine.Services().RecalculateAllMeshLights();
}

// ---- action ---------------------------------------------------------------------------------------

void ELight::HandleAction(uint8_t kind) {
    const ActionParams& a = m_Action;
    if (Debug()) Console::Print("ELight::HandleAction");
    // A light in motion refuses new actions, so a run cannot be reversed halfway. A nonzero kind
    // also needs m_bPlayerCanTrigger, and a once-only action stops after its first completed run.
    if (m_bMoving || !a.m_bEnabled) return;
    if (kind != 0 && !a.m_bPlayerCanTrigger) return;
    if (a.m_bOnceOnly && m_bDone) return;
    ActionServices& game = Actions();

    // Both variable tests come before any effect, so a refused action changes nothing and does not
    // count as done.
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
    // Path motion reacts to kind 0 alone and needs an owner. States other than 0 and 1 leave the
    // path speed as it is.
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
        // The offset was already reset for a fresh run, so this is the rest position then, and the
        // moved-out position on the way back. The player's body and hit box objects are placed
        // there as well to stay together with the player.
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
            // MotionStep detaches the camera at the end of the run only if this is set, so a
            // camera this action did not attach is left alone.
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
        // m_bMoving is already set here, so if RunAction leads back to this light during the call,
        // the first test refuses it and a ring of lights cannot recurse without end.
        if (a.m_fGiveActionDelay == 0) {
            if (Debug()) Console::Print2("Light wola przekazanie akcji na ", a.m_szGiveActionToMesh);
            Engine.RunAction(a.m_szGiveActionToMesh, 0);
            m_bDone = 1;
            return;
        }
        // The timer restarts from zero, so a further action before the delay has passed starts the
        // wait again.
        m_fDelayTimer = 0;
        m_bDelayedAction = 1;
    }
    m_bDone = 1;
}

// ---- save block -----------------------------------------------------------------------------------

bool ELight::SaveGame(FILE* f) const {
    if (!f) return false;
    // The order of the writes is the file format, including the reserved floats. After the first
    // failure `ok` keeps the later writes from running.
    bool ok = WriteByte(f, m_bFadeOut) && WriteByte(f, m_bFadeIn) && WriteByte(f, m_bVisible) &&
              WriteByte(f, m_bHaloFaceCamera) && WriteByte(f, m_bHaloOn[0]) && WriteByte(f, m_bHaloOn[1]);
    for (float v : {m_fCameraDistance, m_fHaloWidth[0], m_fHaloHeight[0], m_fHaloWidth[1], m_fHaloHeight[1],
                    m_fReserved[0], m_fFade, m_fHaloRange, m_fReserved[1]})
        ok = ok && WriteFloat(f, v);
    ok = ok && WriteObjectRef(f, m_pHalo[0]) && WriteObjectRef(f, m_pHalo[1]) && WriteLightRecord(f, m_Light) &&
         WriteString(f, m_szHalo[0]) && WriteString(f, m_szHalo[1]) && WriteByte(f, m_bOn) &&
         WriteActionParams(f, m_Action);
    for (uint8_t b : {m_bMoving, m_bMovedOut, m_bCameraByAction, m_bDelayedAction, m_bDone})
        ok = ok && WriteByte(f, b);
    return ok && WriteFloat(f, m_fOffset) && WriteFloat(f, m_fDelayTimer) && WriteVec3(f, m_vOffset);
}

bool ELight::LoadGame(FILE* f) {
    // The present halos go first, whatever the outcome, because the block brings its own halo
    // objects.
    for (EWorldObject*& halo : m_pHalo) {
        if (halo) Engine.DeleteObject(halo);
        halo = nullptr;
    }
    if (!f) return false;

    // Everything is read into a copy first: a damaged block changes none of
    // the light's fields.
    struct Block {
        uint8_t fadeOut = 0, fadeIn = 0, visible = 0, faceCamera = 0, haloOn[2] = {};
        float cameraDistance = 0, width[2] = {}, height[2] = {}, reserved[2] = {}, fade = 0, haloRange = 0;
        EWorldObject* halo[2] = {};
        pgfx::D3DLIGHT8 light{};
        char file[2][kHaloFileSize] = {};
        uint8_t on = 0;
        ActionParams action;
        uint8_t moving = 0, movedOut = 0, cameraByAction = 0, delayedAction = 0, done = 0;
        float offset = 0, delayTimer = 0;
        D3DXVECTOR3 vOffset{0, 0, 0};
    };
    // Two file names of 512 bytes and a whole action block make this large, so it lives on the
    // heap.
    auto b = std::make_unique<Block>();
    bool ok = ReadByte(f, &b->fadeOut) && ReadByte(f, &b->fadeIn) && ReadByte(f, &b->visible) &&
              ReadByte(f, &b->faceCamera) && ReadByte(f, &b->haloOn[0]) && ReadByte(f, &b->haloOn[1]);
    for (float* v : {&b->cameraDistance, &b->width[0], &b->height[0], &b->width[1], &b->height[1], &b->reserved[0],
                     &b->fade, &b->haloRange, &b->reserved[1]})
        ok = ok && ReadFloat(f, v);
    ok = ok && ReadObjectRef(f, &b->halo[0]) && ReadObjectRef(f, &b->halo[1]) && ReadLightRecord(f, b->light) &&
         ReadString(f, b->file[0]) && ReadString(f, b->file[1]) && ReadByte(f, &b->on) &&
         ReadActionParams(f, b->action);
    for (uint8_t* v : {&b->moving, &b->movedOut, &b->cameraByAction, &b->delayedAction, &b->done})
        ok = ok && ReadByte(f, v);
    ok = ok && ReadFloat(f, &b->offset) && ReadFloat(f, &b->delayTimer) && ReadVec3(f, b->vOffset);
    if (!ok) {
        // Halo objects read before the failure exist in the engine but belong to no light yet, so
        // they have to be deleted here.
        for (EWorldObject* halo : b->halo)
            if (halo) Engine.DeleteObject(halo);
        Console::Print("*** Light block cut short or damaged in the saved game");
        return false;
    }

    m_bFadeOut = b->fadeOut;
    m_bFadeIn = b->fadeIn;
    m_bVisible = b->visible;
    m_bHaloFaceCamera = b->faceCamera;
    for (int k = 0; k < 2; ++k) {
        m_bHaloOn[k] = b->haloOn[k];
        m_fHaloWidth[k] = b->width[k];
        m_fHaloHeight[k] = b->height[k];
        m_fReserved[k] = b->reserved[k];
        // The light takes over the halo objects from the block and from now on deletes them
        // itself.
        m_pHalo[k] = b->halo[k];
        std::memcpy(m_szHalo[k], b->file[k], sizeof m_szHalo[k]);
    }
    m_fFade = b->fade;
    m_fHaloRange = b->haloRange;
    m_Light = b->light;
    m_bOn = b->on;
    m_Action = b->action;
    m_bMoving = b->moving;
    m_bMovedOut = b->movedOut;
    m_bCameraByAction = b->cameraByAction;
    m_bDelayedAction = b->delayedAction;
    m_bDone = b->done;
    m_fOffset = b->offset;
    m_fDelayTimer = b->delayTimer;
    m_vOffset = b->vOffset;

    // Restores the brightness of a fade that was under way when the game was saved; Update carries
    // it on from m_fFade.
    SetHaloColours(m_fFade);
    // The stored camera distance was read just to keep the stream in step. A placeholder stands in
    // until the next Update measures it anew, 0.1 s from now.
    m_fCameraDistance = 1.0f;
    m_fUpdateCountdown = 0.1f;
    // The device light and the meshes' choice follow the loaded record, its
    // offset and its switch at once, not at the next motion step.
    Apply();
    Engine.Services().RecalculateAllMeshLights();
    return true;
}
