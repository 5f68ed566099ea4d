// The engine half of every frame: clock, engine keys, sky light, moving and
// path meshes, the pass over the world-object slots, the steps of the other
// subsystems in their fixed order, deferred deletions and automatic
// screenshots; the camera attachment and the pre-render step.
#include <cmath>
#include <cstdio>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/base/Timer.h"

namespace {

// Seconds since the first reading, in double precision: frame times stay
// exact however long the machine has been running.
double ProgramClock() {
    static const double start = Timer(TIMER_ABSOLUTE);
    return Timer(TIMER_ABSOLUTE) - start;
}

// Engine key actions (the key manager's action numbers).
constexpr int kActionSpace = 7;
constexpr int kActionConsole = 10;
constexpr int kActionEscape = 11;
constexpr int kActionScreenshot = 13;
constexpr int kActionGammaUp = 22;
constexpr int kActionGammaDown = 23;

int ChannelValue(float v) {
    // Written as a negated test so that NaN ends at 0 together with zero and negative values. Both
    // bounds come before the cast, because converting a float outside int's range is undefined;
    // 180.9 is cut to 180.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<int>(v);
}

}  // namespace

bool EEngine::CountTimes() {
    const double now = m_pClock ? m_pClock() : ProgramClock();
    if (now == m_dLastTime) return false;
    double dt = now - m_dLastTime;
    // The cap comes before the fast-forward factor, so a skipped sequence can advance up to 100
    // times kMaxFrameTime in one frame: a real 0.02 seconds counts as 2. m_dLastTime keeps the
    // unscaled clock.
    if (dt > kMaxFrameTime) dt = kMaxFrameTime;
    m_fFrameTime = static_cast<float>(dt);
    if (m_bTimeSkip) m_fFrameTime *= 100.0f;
    m_dLastTime = now;

    m_fFpsTime += m_fFrameTime;
    ++m_iFpsFrames;
    // The rate is averaged over a little more than half a second: frames of 0.03 seconds reach
    // 0.51 at the 17th, giving 17 / 0.51, about 33.
    if (m_fFpsTime > 0.5f) {
        m_fFps = static_cast<float>(m_iFpsFrames) / m_fFpsTime;
        m_fFpsTime = 0;
        m_iFpsFrames = 0;
    }
    m_fWorldTime += m_fFrameTime;
    return true;
}

bool EEngine::Update() {
    EngineServices& s = *m_pServices;
    // Leaving before CountTimes keeps the old clock reading while the focus is elsewhere. The
    // first frame afterwards then sees the whole gap, which the cap in CountTimes cuts to
    // kMaxFrameTime.
    if (!s.HasFocus() || !m_bInitialised) return false;
    if (!CountTimes()) return false;

    if (!s.IsKeyboardAcquired() && !s.IsConsoleOpen() && !s.IsMenuOpen()) AcquireKeyboard();

    // A fast-forwarded camera sequence has just ended.
    if (!m_bCameraAttached && m_bTimeSkip) {
        // m_bCameraAttached comes from the last Prerender. This frame's time has already been
        // multiplied by CountTimes; normal speed begins with the next one.
        s.StopNonLoopingSounds();
        s.FadeFromBlack();
        m_bTimeSkip = 0;
    }

    m_fLightRecalcTimer += m_fFrameTime;
    WriteTech(" ");
    WriteTech("*** Engine::Update()");

    if (!m_bWorldStarted) s.FirstUpdate(*this);

    WriteTech("Before UpdateSkyLight");
    UpdateSkyLight();

    const bool menuOpen = s.IsMenuOpen();
    if (!menuOpen) {
        // UpdateSlots builds this count anew for Render. With the menu open neither step runs, so
        // the last count stays and Render can still draw the rays of the halted world.
        m_iLightRayCount = 0;
        WriteTech("Before UpdateAllCharacters");
        if (g_Settings.UpdateModels) s.UpdateAllCharacters();
        WriteTech("Before HandleInput");
        HandleInput();
        WriteTech("Before UpdateMovingMeshes");
        UpdateMovingMeshes();
        WriteTech("Before UpdateMovingMeshesOnBezier");
        // Right after a saved game is restored the paths wait until the
        // player has settled for three frames.
        if (!(s.IsSaveRestored() && s.PlayerUpdateCount() < 3)) UpdateMovingMeshesOnBezier();
        WriteTech("Before MainUpdateLoop");
        UpdateSlots();
    } else if (s.IsMenuStartSceneShown()) {
        UpdateMenuScene();
    }

    WriteTech("Update EngineTreeShadow");
    if (g_Settings.DrawTreeShadows) s.UpdateTreeShadow();
    WriteTech("Before UpdateFallingMeshes");
    s.UpdateFallingMeshes();
    WriteTech("Before PlantMgr.Update");
    s.UpdatePlants();
    WriteTech("Before Console.Update");
    WriteTech("Before Camera.UpdateListener");
    s.UpdateListener();
    WriteTech("Before UpdatePanes");
    UpdatePanes();
    WriteTech("Before CameraUpdate");
    if (m_bAurora) UpdateAurora();
    if (m_bLightRecalcPending) s.RecalculateAllMeshLights();

    // Marked objects are deleted after the passes above, so one marked halfway through stays valid
    // for the steps that still use it in this frame. The mark is cleared first so that it cannot
    // pass to the slot's next object.
    for (EWorldObject& o : m_Objects) {
        if (o.m_bActive && o.m_bDeleteMe) {
            o.m_bDeleteMe = 0;
            DeleteObject(&o);
        }
    }

    if (s.HubFrameCounter() > 200 && g_Settings.AutoScreenshotTime > 0) {
        m_fAutoScreenshotTimer -= m_fFrameTime;
        if (m_fAutoScreenshotTimer <= 0) {
            s.SaveScreenshot();
            m_fAutoScreenshotTimer = g_Settings.AutoScreenshotTime;
        }
    }

    Console::SetVar("TotalObjects", static_cast<float>(m_iObjectCount), 0);
    WriteTech("*** exiting  Engine::Update()");
    return true;
}

void EEngine::UpdateSlots() {
    const float dt = m_fFrameTime;
    const bool depthShadows = g_Settings.g_bHasShadowDepthFormat && g_Settings.DrawDepthShadows;
    for (EWorldObject& o : m_Objects) {
        if (!o.m_bActive || (o.m_dwState & STATE_FROZEN)) continue;

        if (MeshPayload* mesh = MeshOf(&o)) {
            // The payload updates only when its countdown has run out. The countdown is not
            // refilled here, so a value left at or below zero means an update on every frame. The
            // light ray and the rigid body are handled each frame regardless.
            mesh->m_fUpdateCountdown -= dt;
            if (mesh->m_fUpdateCountdown <= 0) mesh->Update();
            if (mesh->HasReadyLightRay()) ++m_iLightRayCount;
            if (o.m_pRigidBody) o.m_pRigidBody->Update();
        } else if (o.m_iType == OBJ_POINT_LIGHT && o.m_pObject && g_Settings.UpdateLights) {
            LightPayload* light = static_cast<LightPayload*>(o.m_pObject);
            light->m_fUpdateCountdown -= dt;
            if (light->m_fUpdateCountdown <= 0) light->Update();
        } else if (o.m_iType == OBJ_SKINNED && o.m_pShadowProjected && depthShadows) {
            o.m_pShadowProjected->m_fUpdateCountdown -= dt;
            if (o.m_pShadowProjected->m_fUpdateCountdown <= 0) o.m_pShadowProjected->Update();
        }

        // The link follows when either end is enabled, and a failed socket lookup leaves the
        // object where it was. If the target sits in a later slot, its own update has not run yet,
        // so the follower takes the position from before this frame's step.
        if (o.m_bSocketLink && o.m_pSocketTarget &&
            ((o.m_dwState | o.m_pSocketTarget->m_dwState) & STATE_ENABLED)) {
            D3DXVECTOR3 pos{0, 0, 0};
            Orientation rot;
            if (GetObjectSocket(o.m_pSocketTarget, o.m_szSocketName, &pos, &rot)) {
                SetObjectPosition(&o, pos);
                SetObjectOrientation(&o, rot);
            }
        }

        // A timer has to be positive to be counted, so the death is handled once and not again on
        // later frames. With 0.05 seconds left and frames of 0.02 it comes on the third frame.
        if (o.m_fDeathTimer > 0) {
            o.m_fDeathTimer -= dt;
            if (o.m_fDeathTimer <= 0) m_pServices->HandleObjectDeath(&o);
        }
    }
}

void EEngine::UpdateMenuScene() {
    m_pServices->UpdateAllCharacters();
    const float dt = m_fFrameTime;
    for (EWorldObject& o : m_Objects) {
        // The scene behind the menu gets a smaller pass: meshes update every frame without their
        // countdown, and lights, socket links, rigid bodies and death timers rest.
        if (!o.m_bActive || (o.m_dwState & STATE_FROZEN)) continue;
        if (MeshPayload* mesh = MeshOf(&o)) {
            mesh->Update();
        } else if (o.m_iType == OBJ_SKINNED && o.m_pShadowProjected && g_Settings.g_bHasShadowDepthFormat) {
            o.m_pShadowProjected->m_fUpdateCountdown -= dt;
            if (o.m_pShadowProjected->m_fUpdateCountdown <= 0) o.m_pShadowProjected->Update();
        }
    }
}

void EEngine::HandleInput() {
    EngineServices& s = *m_pServices;
    if (!s.IsKeyboardAcquired()) return;

    // The stored key state turns a held key into a single action, taken on the frame where the key
    // is down and was up before.
    const bool shot = s.IsActionDown(kActionScreenshot);
    if (shot && !m_bScreenshotKey) s.SaveScreenshot();
    m_bScreenshotKey = shot ? 1 : 0;

    const bool console = s.IsActionDown(kActionConsole);
    if (console && !m_bConsoleKey) s.OpenConsole();
    m_bConsoleKey = console ? 1 : 0;

    if (!s.IsMenuOpen()) {
        if (s.IsActionDown(kActionGammaUp)) {
            s.SetGamma(s.GetGamma() + m_fFrameTime * 0.5f);
            s.SaveKeyConfig();
        }
        if (s.IsActionDown(kActionGammaDown)) {
            s.SetGamma(s.GetGamma() - m_fFrameTime * 0.5f);
            s.SaveKeyConfig();
        }
    }

    // Works only during an attached camera sequence. CountTimes applies the faster time from the
    // next frame, and Update clears the flag once the camera is no longer attached.
    if (m_bCameraAttached && (s.IsActionDown(kActionSpace) || s.IsActionDown(kActionEscape))) m_bTimeSkip = 1;
}

// ---- sky light -------------------------------------------------------------------

void EEngine::UpdateSkyLight() {
    const D3DXCOLOR c(m_dwSkyLightColor);
    pgfx::D3DCOLORVALUE v{c.r, c.g, c.b, c.a};
    m_SkyLight.Diffuse = v;
    m_SkyLight.Specular = v;
    m_SkyLight.Ambient = v;
    m_SkyLight.Direction = m_vSkyLightDir;
    g_vMainLightDir = m_vSkyLightDir;
    m_pServices->SetDeviceLight(0, m_SkyLight);
    // Index 0 belongs to the sky light; the loop in Render that switches lights off starts at 1
    // and leaves this one on.
    m_pServices->EnableDeviceLight(0, true);
}

void EEngine::SetSkyLightR(float v) {
    // The mask keeps green and blue and clears red along with the top byte. With 0x00102030 and
    // 180 (0xB4) the result is 0x00B42030. The device light takes the new colour at the next
    // UpdateSkyLight.
    m_dwSkyLightColor = (m_dwSkyLightColor & 0x0000FFFFu) | (static_cast<uint32_t>(ChannelValue(v)) << 16);
}

void EEngine::SetSkyLightG(float v) {
    m_dwSkyLightColor = (m_dwSkyLightColor & 0x00FF00FFu) | (static_cast<uint32_t>(ChannelValue(v)) << 8);
}

void EEngine::SetSkyLightB(float v) {
    m_dwSkyLightColor = (m_dwSkyLightColor & 0x00FFFF00u) | static_cast<uint32_t>(ChannelValue(v));
}

void EEngine::GetSkyLightR(float* out) const { if (out) *out = static_cast<float>((m_dwSkyLightColor >> 16) & 0xFF); }
void EEngine::GetSkyLightG(float* out) const { if (out) *out = static_cast<float>((m_dwSkyLightColor >> 8) & 0xFF); }
void EEngine::GetSkyLightB(float* out) const { if (out) *out = static_cast<float>(m_dwSkyLightColor & 0xFF); }

// ---- moving meshes, paths, panes, aurora ---------------------------------------------

void EEngine::UpdateMovingMeshes() {
    for (EWorldObject& o : m_Objects) {
        MeshPayload* mesh = MeshOf(&o);
        if (!mesh || !o.m_bStraightMoving) continue;
        if (o.m_bStraightStopAtEnd && o.m_bStraightAtEnd) continue;
        float t = o.m_fStraightTime + m_fFrameTime;
        // The offset is computed from the anchor and the total time instead of adding small steps,
        // so rounding errors do not pile up. With speed 2 and a limit of 10, a time of 5.1 gives
        // 10.2, past the limit.
        const D3DXVECTOR3 travelled = o.m_vStraightVelocity * t;
        if (D3DXVec3Length(&travelled) > o.m_fStraightMax) {
            if (o.m_bStraightStopAtEnd) {
                o.m_bStraightAtEnd = 1;
                t = o.m_fStraightMax;  // the limit's value taken as a time
            } else {
                t = 0;  // the motion starts again from the anchor
            }
        }
        o.m_fStraightTime = t;
        o.m_vPos = o.m_vStartPos + o.m_vStraightVelocity * t;
        mesh->SetPosition(o.m_vPos);
    }
}

void EEngine::UpdateMovingMeshesOnBezier() {
    if (g_Settings.UpdateModels) m_pServices->UpdateBezierPaths();
}

void EEngine::UpdatePanes() {
    for (int i = 0; i < kMaxPanes; ++i) {
        PanePayload* pane = m_pPanes[i];
        if (!pane) continue;
        m_fPaneLife[i] -= m_fFrameTime;
        if (m_fPaneLife[i] > 0) {
            pane->Update();
        } else {
            // The engine owns the pane: Destroy, delete and the emptied slot go together, and the
            // two counters undo what LoadPanes added.
            pane->Destroy();
            delete pane;
            m_pPanes[i] = nullptr;
            MemTracker::Remove("m_pPanes");
            --g_iLiveDirectA;
        }
    }
}

void EEngine::UpdateAurora() {
    if (m_fAuroraPause > 0) {
        m_fAuroraPause -= m_fFrameTime;
        if (m_fAuroraPause <= 0) {
            m_fAuroraFrameTimer = 0.2f;
            m_fAuroraPause = 0;
            m_iAuroraFrame = 0;
        }
        return;
    }
    // A run started after a pause shows frame 0 for 0.2 seconds and frames 1 to 30 for 0.1 each,
    // about 3.2 seconds. The step after 30 sets 31 and a pause of 4 seconds plus a random part,
    // during which RenderAurora draws nothing.
    m_fAuroraFrameTimer -= m_fFrameTime;
    if (m_fAuroraFrameTimer <= 0) {
        m_fAuroraFrameTimer = 0.1f;
        if (m_iAuroraFrame + 1 > 30) {
            m_iAuroraFrame = 31;
            m_fAuroraPause = 4.0f + RandomFloat(6.0f);
        } else {
            ++m_iAuroraFrame;
        }
    }
}

// ---- camera attachment and pre-render ---------------------------------------------------

void EEngine::AttachCamera(EWorldObject* object, EWorldObject* target) {
    // The old object gets its state back before a new one is saved. If the same object is attached
    // again, this order saves its real state and not the hidden one set below.
    if (m_pCameraObject) SetObjectState(m_pCameraObject, m_dwCameraSavedState, 0xFFFFFFFFu);
    m_pCameraTarget = target;
    m_pCameraObject = object;
    if (object) {
        m_dwCameraSavedState = object->m_dwState;
        // Hidden from bullets and collisions while the camera sits in it.
        SetObjectState(object, STATE_HIDDEN_FROM_BULLETS, 0xFFFFFFFFu);
        D3DXVECTOR3 pos = object->m_vPos;
        GetObjectPosition(object, &pos);
        m_pServices->SetCameraPosition(pos);
    }
    ForceUpdateAll();
    m_pServices->FadeFromBlack();
}

void EEngine::Prerender() {
    EngineServices& s = *m_pServices;
    if (m_pCrosshair && m_pCrosshair->m_bActive) {
        D3DXVECTOR3 cam{0, 0, 0}, view{0, 0, 1};
        s.GetCameraPosition(&cam);
        s.GetCameraViewDirection(&view);
        SetObjectPosition(m_pCrosshair, cam + view * 8.0f);
        SetObjectScale(m_pCrosshair, D3DXVECTOR3(0.3f, 0.3f, 0.3f));
        SetSpriteColorF(m_pCrosshair, 0.01f, 0.01f, 0.01f, 0.01f);
    }

    // Worked out anew each frame: the flag stays 0 unless both ends are meshes, and the next
    // Update reads it to end a fast-forward.
    m_bCameraAttached = 0;
    if (m_pCameraTarget && MeshOf(m_pCameraObject) && MeshOf(m_pCameraTarget)) {
        D3DXVECTOR3 cam{0, 0, 0}, target{0, 0, 0};
        GetObjectPosition(m_pCameraObject, &cam);
        GetObjectPosition(m_pCameraTarget, &target);
        const D3DXVECTOR3 dir = target - cam;
        Orientation o;
        o.FromDirection(dir.x, dir.y, dir.z);
        s.SetCameraPosition(cam);
        s.SetCameraOrientation(o);
        m_bCameraAttached = 1;
        s.SetupCameraRender();
        if (g_Settings.Debug > 2) {
            char line[160];
            std::snprintf(line, sizeof line, "%s->%s: %f", m_pCameraObject->m_szName, m_pCameraTarget->m_szName,
                          static_cast<double>(D3DXVec3Length(&dir)));
            Console::Print(line);
        }
    }
}

// ---- keys ---------------------------------------------------------------------------

void EEngine::OnKeyDown(int key) {
    // One receiver gets the key: an open console comes before an open menu, and the hub is reached
    // only when both are closed.
    if (m_pServices->IsConsoleOpen()) Console::OnKey(key);
    else if (m_pServices->IsMenuOpen()) m_pServices->MenuKeyDown(key);
    else m_pServices->HubKeyDown(key);
}

void EEngine::OnKeyUp(int key) {
    if (m_pServices->IsConsoleOpen() || m_pServices->IsMenuOpen()) return;
    m_pServices->HubKeyUp(key);
}

void EEngine::AcquireKeyboard() {
    // The flag pairs InitKeyboard with ReleaseKeyboard, so a repeated call in either direction
    // does nothing.
    if (m_bKeyboardAcquired) return;
    m_bKeyboardAcquired = 1;
    m_pServices->InitKeyboard();
}

void EEngine::ReleaseKeyboard() {
    if (!m_bKeyboardAcquired) return;
    m_bKeyboardAcquired = 0;
    m_pServices->ReleaseKeyboard();
}
