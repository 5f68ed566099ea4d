// Program start-up helpers and the program's own wiring of LifeServices.
#include "core/program/Startup.h"

#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/program/D3DMain.h"
#include "core/program/Dialogs.h"
#include "core/engine/EEngine.h"
#include "core/input/CmdMgr.h"
#include "core/input/Mouse.h"
#include "platform/input/InputDevice.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/sys/InstanceLock.h"
#include "platform/sys/SysWindow.h"

namespace startup {

bool IsAnotherInstanceRunning() {
    // This process already has the game's window (a second start from inside).
    if (psys::FindWindow(kWindowName, kWindowName)) return true;
    // Another process runs in this data directory.
    return !psys::AcquireInstanceLock(kWindowName);
}

}  // namespace startup

namespace {

LifeServices* g_pLife = nullptr;

}  // namespace

LifeServices& Life() {
    static LifeServices program;
    return g_pLife ? *g_pLife : program;
}

void SetLifeServices(LifeServices* services) { g_pLife = services; }

// ---- multiplayer and dialogs ----------------------------------------------------------

void LifeServices::MultiOnEngineStart() { Engine.Game().MultiOnEngineStart(); }
void LifeServices::MultiOnEngineShutdown() { Engine.Game().MultiOnEngineShutdown(); }
void LifeServices::RunLauncherDialog(psys::HWND owner) { ::RunLauncherDialog(owner); }
void LifeServices::RunMultiplayerDialog(psys::HWND owner) { ::RunMultiplayerDialog(owner); }

// ---- game hub ---------------------------------------------------------------------------

void LifeServices::HubInit() { Engine.Game().Init(); }
void LifeServices::HubUpdate() { Engine.Game().Update(); }
void LifeServices::HubRender() { Engine.Game().Render(); }
void LifeServices::HubRelease() { Engine.Game().Release(); }
bool LifeServices::IsMenuOpen() { return Engine.Game().IsMenuOpen(); }

// ---- engine -----------------------------------------------------------------------------

void LifeServices::EngineInit(pgfx::GfxDevice* device, psys::HWND window) {
    Engine.SetDevice(device);
    // The console's engine commands (quit, screenshot, keyboard, runworld)
    // reach this engine from now on.
    Engine.WireConsoleHooks();
    Engine.WireLifecycleHooks();
    Engine.Init(window);
}
void LifeServices::EngineRelease() {
    Engine.Release();
    // The device goes next: nothing of the engine's may reach it afterwards.
    Engine.SetDevice(nullptr);
}
void LifeServices::EngineOnExitWorld() { Engine.OnExitWorld(); }
bool LifeServices::EngineUpdate() { return Engine.Update(); }
void LifeServices::EnginePrerender() { Engine.Prerender(); }
void LifeServices::EngineRender() { Engine.Render(); }
bool LifeServices::IsRenderingOn() { return Engine.m_bRenderingOn != 0; }
bool LifeServices::HasPendingWorld() { return Engine.HasPendingWorld(); }
void LifeServices::StartPendingWorld() { Engine.StartPendingWorld(); }
bool LifeServices::IsQuitRequested() { return Engine.m_bQuit != 0; }
void LifeServices::RequestQuit() { Engine.RequestQuit(); }
bool LifeServices::IsScreenshotRequested() { return Engine.m_bScreenshotRequest != 0; }
void LifeServices::SaveScreenshot() { Engine.SaveScreenshot(); }  // takes the request
void LifeServices::EngineOnKeyDown(int key) { Engine.OnKeyDown(key); }
void LifeServices::EngineOnKeyUp(int key) { Engine.OnKeyUp(key); }
void LifeServices::AcquireKeyboard() { Engine.AcquireKeyboard(); }
void LifeServices::ReleaseKeyboard() { Engine.ReleaseKeyboard(); }
void LifeServices::EngineOnLostDevice() { Engine.OnLostDevice(); }
void LifeServices::EngineOnResetDevice() { Engine.OnResetDevice(); }
void LifeServices::ApplyPointLights() {
    for (EWorldObject& o : Engine.m_Objects) {
        if (o.m_bActive && o.m_iType == OBJ_POINT_LIGHT && o.m_pObject) static_cast<LightPayload*>(o.m_pObject)->Apply();
    }
}

// ---- frame passes owned elsewhere ---------------------------------------------------------

// No sprite manager yet: nothing to prepare.
void LifeServices::SpriteMgrUpdate() {}
void LifeServices::ConsoleRender() { Console::Render(); }
bool LifeServices::IsConsoleOpen() { return Console::IsOpen(); }

// ---- input layer ----------------------------------------------------------------------------

// Null when the input layer cannot be made: the keyboard and mouse then fail quietly.
void* LifeServices::CreateDirectInput() {
    pinput::InputInterface* input = nullptr;
    return SUCCEEDED(pinput::CreateInputInterface(&input)) ? input : nullptr;
}
void LifeServices::ReleaseDirectInput(void* input) {
    if (input) static_cast<pinput::InputInterface*>(input)->Release();
}
void LifeServices::MouseInit() { Mouse.Init(static_cast<psys::HWND>(Engine.m_hWnd)); }
void LifeServices::MouseRelease() { Mouse.Release(); }
void LifeServices::MouseSaveState() { Mouse.SaveState(); }
void LifeServices::MouseRestoreState() { Mouse.RestoreState(); }
void LifeServices::MouseUpdate() { Mouse.Update(); }
void LifeServices::CmdMgrPoll() { CmdMgr.Poll(); }

// ---- effect files -----------------------------------------------------------------------------

void LifeServices::EffectMgrLostDevice() { Engine.Lifecycle().EffectMgrLostDevice(); }
void LifeServices::EffectMgrResetDevice() { Engine.Lifecycle().EffectMgrResetDevice(); }

// ---- camera ---------------------------------------------------------------------------------

void LifeServices::CameraInitRenderStates(pgfx::GfxDevice* /*device: the camera's own*/) {
    Camera.FogOff();
    Camera.SetFogColor(0);
    Camera.SetFogFar(10000.0f);
    Camera.SetFogNear(0.0f);
}
uint32_t LifeServices::CameraBackgroundColor() { return Camera.GetBackgroundColor(); }
uint32_t LifeServices::CameraGetFogColor() { return Camera.GetFogColor(); }
void LifeServices::CameraSetFogColor(uint32_t argb) { Camera.SetFogColor(argb); }
float LifeServices::CameraGetGamma() { return Camera.GetGamma(); }
void LifeServices::CameraSetGamma(float gamma) { Camera.SetGamma(gamma); }
void LifeServices::CameraApplyDeviceState() { Camera.ApplyDeviceState(); }
