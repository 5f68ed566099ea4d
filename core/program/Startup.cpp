// Program start-up helpers and the program's own wiring of LifeServices.
#include "core/program/Startup.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/console/ConsoleHooks.h"
#include "core/draw/ERect.h"
#include "core/program/D3DMain.h"
#include "core/program/Dialogs.h"
#include "core/engine/EEngine.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/sys/InstanceLock.h"
#include "platform/sys/SysWindow.h"

namespace startup {

// The window test comes first, so a second start inside this process answers true without trying
// to take the lock.
bool IsAnotherInstanceRunning() {
    // This process already has the game's window (a second start from inside).
    if (psys::FindWindow(kWindowName, kWindowName)) return true;
    // Another process runs in this data directory.
    return !psys::AcquireInstanceLock(kWindowName);
}

}  // namespace startup

namespace {

// Only a borrowed pointer: nothing here deletes it, so whoever installs the services must keep
// them alive while they are in use.
LifeServices* g_pLife = nullptr;

}  // namespace

// Dereferences without a test, so services must be installed before the first call. Code that has
// to ask whether they are there uses InstalledLifeServices, which can return null.
LifeServices& Life() { return *g_pLife; }
LifeServices* InstalledLifeServices() { return g_pLife; }

void SetLifeServices(LifeServices* services) { g_pLife = services; }

namespace startup {

namespace {

// The name is kept as a bare pointer, so the text passed to AddSeamCheck must live as long as the
// list; a string literal does.
struct SeamCheck {
    const char* name;
    bool (*installed)();
};

// The list is a function-local static, built on first use. AddSeamCheck can therefore be called
// from another file's static initialiser without depending on the order in which files are
// initialised.
std::vector<SeamCheck>& ExtraSeams() {
    static std::vector<SeamCheck> seams;
    return seams;
}

// The name of the first unwired console hook, kept for the message.
std::string& HookSeamName() {
    // Static storage keeps the text alive after MissingSeam returns a pointer into it. The next
    // call that finds an unwired hook overwrites it.
    static std::string name;
    return name;
}

}  // namespace

// Names are compared by their text, not by address. Adding a name a second time changes nothing:
// the first test stays in force and the new one is dropped.
void AddSeamCheck(const char* name, bool (*installed)()) {
    for (const SeamCheck& c : ExtraSeams())
        if (std::strcmp(c.name, name) == 0) return;
    ExtraSeams().push_back({name, installed});
}

// Looks in three stages and stops at the first gap: core's own seams, then the added ones in the
// order they were registered, then the console hooks. A caller therefore learns of one gap per
// call, and null means that every stage passed.
const char* MissingSeam() {
    // Each test is a lambda without captures, which converts to a plain function pointer. It reads
    // the state when it is called, so a later call to MissingSeam sees installations made since.
    const SeamCheck core[] = {
        {"EngineServices", [] { return Engine.HasServices(); }},
        {"GameServices", [] { return Engine.HasGameServices(); }},
        {"LifecycleServices", [] { return Engine.HasLifecycleServices(); }},
        {"RenderServices", [] { return Engine.HasRenderServices(); }},
        {"CameraServices", [] { return Camera.HasServices(); }},
        {"ScreenTextures", [] { return HasScreenTextures(); }},
        {"LifeServices", [] { return InstalledLifeServices() != nullptr; }},
    };
    for (const SeamCheck& c : core)
        if (!c.installed()) return c.name;
    for (const SeamCheck& c : ExtraSeams())
        if (!c.installed()) return c.name;
    if (const char* hook = FirstUnwiredHook(g_ConsoleHooks)) {
        // The prefix tells a hook from a seam in the message: a hook reported as "abc" comes back
        // as "ConsoleHooks::abc".
        HookSeamName() = std::string("ConsoleHooks::") + hook;
        return HookSeamName().c_str();
    }
    return nullptr;
}

}  // namespace startup

// ---- multiplayer and dialogs ----------------------------------------------------------

void CoreLifeServices::MultiOnEngineStart() { Engine.Game().MultiOnEngineStart(); }
// The multiplayer calls and the hub calls below all go through Engine.Game(), so the game services
// must be installed by then; MissingSeam tests this under "GameServices".
void CoreLifeServices::MultiOnEngineShutdown() { Engine.Game().MultiOnEngineShutdown(); }
// The leading :: selects the free function from Dialogs.h. Without it the name would find this
// member, which would call itself without end. The same holds for the multiplayer dialog.
void CoreLifeServices::RunLauncherDialog(psys::HWND owner) { ::RunLauncherDialog(owner); }
void CoreLifeServices::RunMultiplayerDialog(psys::HWND owner) { ::RunMultiplayerDialog(owner); }

// ---- game hub ---------------------------------------------------------------------------

void CoreLifeServices::HubInit() { Engine.Game().Init(); }
void CoreLifeServices::HubUpdate() { Engine.Game().Update(); }
void CoreLifeServices::HubRender() { Engine.Game().Render(); }
void CoreLifeServices::HubRelease() { Engine.Game().Release(); }
bool CoreLifeServices::IsMenuOpen() { return Engine.Game().IsMenuOpen(); }

// ---- engine -----------------------------------------------------------------------------

void CoreLifeServices::EngineInit(pgfx::GfxDevice* device, psys::HWND window) {
    // The device and both sets of hooks are in place before Init runs, so whatever Init reaches
    // can already use them.
    Engine.SetDevice(device);
    // The console's engine commands (quit, screenshot, keyboard, runworld)
    // reach this engine from now on.
    Engine.WireConsoleHooks();
    Engine.WireLifecycleHooks();
    Engine.Init(window);
}
void CoreLifeServices::EngineRelease() {
    // Release comes while the engine still holds its device, so resources can be given back
    // through it; clearing the pointer first would take that away.
    Engine.Release();
    // The device goes next: nothing of the engine's may reach it afterwards.
    Engine.SetDevice(nullptr);
}
void CoreLifeServices::EngineOnExitWorld() { Engine.OnExitWorld(); }
bool CoreLifeServices::EngineUpdate() { return Engine.Update(); }
void CoreLifeServices::EnginePrerender() { Engine.Prerender(); }
void CoreLifeServices::EngineRender() { Engine.Render(); }
bool CoreLifeServices::IsRenderingOn() { return Engine.m_bRenderingOn != 0; }
bool CoreLifeServices::HasPendingWorld() { return Engine.HasPendingWorld(); }
void CoreLifeServices::StartPendingWorld() { Engine.StartPendingWorld(); }
bool CoreLifeServices::IsQuitRequested() { return Engine.m_bQuit != 0; }
void CoreLifeServices::RequestQuit() { Engine.RequestQuit(); }
bool CoreLifeServices::IsScreenshotRequested() { return Engine.m_bScreenshotRequest != 0; }
void CoreLifeServices::SaveScreenshot() { Engine.SaveScreenshot(); }  // takes the request
void CoreLifeServices::EngineOnKeyDown(int key) { Engine.OnKeyDown(key); }
void CoreLifeServices::EngineOnKeyUp(int key) { Engine.OnKeyUp(key); }
void CoreLifeServices::AcquireKeyboard() { Engine.AcquireKeyboard(); }
void CoreLifeServices::ReleaseKeyboard() { Engine.ReleaseKeyboard(); }
void CoreLifeServices::EngineOnLostDevice() { Engine.OnLostDevice(); }
void CoreLifeServices::EngineOnResetDevice() { Engine.OnResetDevice(); }
// A device reset discards the lights set on it, so GainFocus calls this to set them again from the
// world's objects.
void CoreLifeServices::ApplyPointLights() {
    for (EWorldObject& o : Engine.m_Objects) {
        // The type test must come before the cast, since m_pObject is treated as a LightPayload
        // only for point lights. Inactive objects and those without a payload are passed over.
        if (o.m_bActive && o.m_iType == OBJ_POINT_LIGHT && o.m_pObject) static_cast<LightPayload*>(o.m_pObject)->Apply();
    }
}

// ---- frame passes owned elsewhere ---------------------------------------------------------

void CoreLifeServices::ConsoleRender() { Console::Render(); }
bool CoreLifeServices::IsConsoleOpen() { return Console::IsOpen(); }

// ---- effect files -----------------------------------------------------------------------------

void CoreLifeServices::EffectMgrLostDevice() { Engine.Lifecycle().EffectMgrLostDevice(); }
void CoreLifeServices::EffectMgrResetDevice() { Engine.Lifecycle().EffectMgrResetDevice(); }

// ---- camera ---------------------------------------------------------------------------------

void CoreLifeServices::CameraInitRenderStates(pgfx::GfxDevice* /*device: the camera's own*/) {
    // These calls change the camera's own fog values, not just the device. That is why the focus
    // manager reads the fog before a reset and puts it back afterwards.
    Camera.FogOff();
    Camera.SetFogColor(0);
    Camera.SetFogFar(10000.0f);
    Camera.SetFogNear(0.0f);
}
uint32_t CoreLifeServices::CameraBackgroundColor() { return Camera.GetBackgroundColor(); }
uint32_t CoreLifeServices::CameraGetFogColor() { return Camera.GetFogColor(); }
void CoreLifeServices::CameraSetFogColor(uint32_t argb) { Camera.SetFogColor(argb); }
// Both pointers are written without a test, so neither may be null.
void CoreLifeServices::CameraGetFogDistances(float* farDistance, float* nearDistance) {
    *farDistance = Camera.GetFogFar();
    *nearDistance = Camera.GetFogNear();
}
// The far distance comes first, as in the getter. Both are floats, so swapped arguments would
// compile without a warning and turn the fog range round.
void CoreLifeServices::CameraSetFogDistances(float farDistance, float nearDistance) {
    Camera.SetFogFar(farDistance);
    Camera.SetFogNear(nearDistance);
}
float CoreLifeServices::CameraGetGamma() { return Camera.GetGamma(); }
void CoreLifeServices::CameraSetGamma(float gamma) { Camera.SetGamma(gamma); }
void CoreLifeServices::CameraApplyDeviceState() { Camera.ApplyDeviceState(); }
