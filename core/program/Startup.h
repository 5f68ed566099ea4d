#pragma once
// Program start-up helpers and the program's life: what the main loop, the
// device owner (D3DMain) and the focus manager (FacusMgr) call in the rest of
// the program.
//
// The program's life is one fixed order of calls into the engine, the game
// hub, the multiplayer module, the input layer, the camera and the frame
// passes. Those owners are reached through LifeServices, so that the order is
// written once (WinMain, D3DMain, FacusMgr) and tests can run the real
// sequence against recording doubles.
#include <cstdint>

#include "platform/sys/SysWindow.h"

namespace pgfx {
class GfxDevice;
}

namespace startup {

// The game's window class name and title (one string for both).
inline constexpr const char* kWindowName = "Dravik 2 Kaldwen";

// True when another copy of the game already runs: a window of the game's
// class and title exists in this process, or another process holds the
// instance lock of this data directory. When it returns false this process
// holds the lock until it ends.
bool IsAnotherInstanceRunning();

}  // namespace startup

// ---- the program (core/WinMain.cpp) ---------------------------------------------
extern void* g_hInstance;     // the module instance given to WinMain
extern psys::HWND g_hWnd;     // the one window
extern uint8_t g_bQuitting;   // shutdown has begun: Quit runs at most once

// The whole life of the program; the exit code.
int WinMain(void* instance, void* previousInstance, const char* commandLine, int showCommand);
// The window procedure of the game's window class.
psys::LRESULT WndProc(psys::HWND hwnd, psys::UINT message, psys::WPARAM wParam, psys::LPARAM lParam);
// The one shutdown: releases the device owner (world, hub, engine, input,
// device) and posts the quit message; later calls do nothing.
void Quit();
// The entry app/main.cpp calls.
int GameMain(int argc, char** argv);

// ---- the program's life seam, one pure interface per owner -------------------------

// Multiplayer (CMulti).
class LifeMultiServices {
public:
    virtual ~LifeMultiServices() = default;
    virtual void MultiOnEngineStart() = 0;     // after the logs and settings, before the window
    virtual void MultiOnEngineShutdown() = 0;  // after the engine and the device are gone
};

// The start-up dialogs.
class LifeDialogServices {
public:
    virtual ~LifeDialogServices() = default;
    virtual void RunLauncherDialog(psys::HWND owner) = 0;
    virtual void RunMultiplayerDialog(psys::HWND owner) = 0;
};

// The game hub (CMainGame) and its menu.
class LifeHubServices {
public:
    virtual ~LifeHubServices() = default;
    virtual void HubInit() = 0;
    virtual void HubUpdate() = 0;
    virtual void HubRender() = 0;
    virtual void HubRelease() = 0;
    virtual bool IsMenuOpen() = 0;
};

// The engine (EEngine).
class LifeEngineServices {
public:
    virtual ~LifeEngineServices() = default;
    // The device the engine draws with, then EEngine::Init.
    virtual void EngineInit(pgfx::GfxDevice* device, psys::HWND window) = 0;
    virtual void EngineRelease() = 0;
    virtual void EngineOnExitWorld() = 0;
    virtual bool EngineUpdate() = 0;
    virtual void EnginePrerender() = 0;
    virtual void EngineRender() = 0;            // the 3-D scene
    virtual bool IsRenderingOn() = 0;           // the engine's rendering-on byte
    virtual bool HasPendingWorld() = 0;
    // Clears the save manager's restored flag and starts the pending world.
    virtual void StartPendingWorld() = 0;
    virtual bool IsQuitRequested() = 0;         // the engine's quit byte
    virtual void RequestQuit() = 0;
    virtual bool IsScreenshotRequested() = 0;
    virtual void SaveScreenshot() = 0;
    virtual void EngineOnKeyDown(int key) = 0;
    virtual void EngineOnKeyUp(int key) = 0;
    virtual void AcquireKeyboard() = 0;
    virtual void ReleaseKeyboard() = 0;
    virtual void EngineOnLostDevice() = 0;
    virtual void EngineOnResetDevice() = 0;
    virtual void ApplyPointLights() = 0;        // every live point light sets its device light again
};

// The sprite manager (SpriteMgr).
class LifeSpriteServices {
public:
    virtual ~LifeSpriteServices() = default;
    virtual void SpriteMgrUpdate() = 0;
};

// The console (Console).
class LifeConsoleServices {
public:
    virtual ~LifeConsoleServices() = default;
    virtual void ConsoleRender() = 0;
    virtual bool IsConsoleOpen() = 0;
};

// The input layer (keyboard and mouse devices, CmdMgr).
class LifeInputServices {
public:
    virtual ~LifeInputServices() = default;
    // The input layer's interface object, or null when it cannot be made (the
    // keyboard and mouse then fail quietly).
    virtual void* CreateDirectInput() = 0;
    virtual void ReleaseDirectInput(void* input) = 0;
    virtual void MouseInit() = 0;               // for the engine's window; starts the 2 ms input timer
    virtual void MouseRelease() = 0;
    virtual void MouseSaveState() = 0;
    virtual void MouseRestoreState() = 0;
    virtual void MouseUpdate() = 0;             // WM_TIMER
    virtual void CmdMgrPoll() = 0;              // WM_TIMER, after the mouse
};

// The effect files (EffectMgr).
class LifeEffectServices {
public:
    virtual ~LifeEffectServices() = default;
    virtual void EffectMgrLostDevice() = 0;
    virtual void EffectMgrResetDevice() = 0;
};

// The camera (Camera).
class LifeCameraServices {
public:
    virtual ~LifeCameraServices() = default;
    // The camera's part of the base render states: fog off, fog colour 0,
    // fog far 10000, fog near 0.
    virtual void CameraInitRenderStates(pgfx::GfxDevice* device) = 0;
    virtual uint32_t CameraBackgroundColor() = 0;   // the frame's clear colour (ARGB)
    virtual uint32_t CameraGetFogColor() = 0;
    virtual void CameraSetFogColor(uint32_t argb) = 0;
    virtual void CameraGetFogDistances(float* farDistance, float* nearDistance) = 0;
    virtual void CameraSetFogDistances(float farDistance, float nearDistance) = 0;
    virtual float CameraGetGamma() = 0;
    virtual void CameraSetGamma(float gamma) = 0;   // rebuilds the gamma ramp
    virtual void CameraApplyDeviceState() = 0;      // ambient, far plane, fog colour and distances
};

class LifeServices : public virtual LifeMultiServices,
                     public virtual LifeDialogServices,
                     public virtual LifeHubServices,
                     public virtual LifeEngineServices,
                     public virtual LifeSpriteServices,
                     public virtual LifeConsoleServices,
                     public virtual LifeInputServices,
                     public virtual LifeEffectServices,
                     public virtual LifeCameraServices {};

// Core's own wiring of the life seam for the owners core holds or reaches
// (the engine and its game and lifecycle services, the dialogs, the console,
// the effect files through the lifecycle, the camera); the program joins it
// with the sprite and input owners' implementations.
class CoreLifeServices : public virtual LifeMultiServices,
                         public virtual LifeDialogServices,
                         public virtual LifeHubServices,
                         public virtual LifeEngineServices,
                         public virtual LifeConsoleServices,
                         public virtual LifeEffectServices,
                         public virtual LifeCameraServices {
public:
    void MultiOnEngineStart() override;
    void MultiOnEngineShutdown() override;
    void RunLauncherDialog(psys::HWND owner) override;
    void RunMultiplayerDialog(psys::HWND owner) override;
    void HubInit() override;
    void HubUpdate() override;
    void HubRender() override;
    void HubRelease() override;
    bool IsMenuOpen() override;
    void EngineInit(pgfx::GfxDevice* device, psys::HWND window) override;
    void EngineRelease() override;
    void EngineOnExitWorld() override;
    bool EngineUpdate() override;
    void EnginePrerender() override;
    void EngineRender() override;
    bool IsRenderingOn() override;
    bool HasPendingWorld() override;
    void StartPendingWorld() override;
    bool IsQuitRequested() override;
    void RequestQuit() override;
    bool IsScreenshotRequested() override;
    void SaveScreenshot() override;
    void EngineOnKeyDown(int key) override;
    void EngineOnKeyUp(int key) override;
    void AcquireKeyboard() override;
    void ReleaseKeyboard() override;
    void EngineOnLostDevice() override;
    void EngineOnResetDevice() override;
    void ApplyPointLights() override;
    void ConsoleRender() override;
    bool IsConsoleOpen() override;
    void EffectMgrLostDevice() override;
    void EffectMgrResetDevice() override;
    void CameraInitRenderStates(pgfx::GfxDevice* device) override;
    uint32_t CameraBackgroundColor() override;
    uint32_t CameraGetFogColor() override;
    void CameraSetFogColor(uint32_t argb) override;
    void CameraGetFogDistances(float* farDistance, float* nearDistance) override;
    void CameraSetFogDistances(float farDistance, float nearDistance) override;
    float CameraGetGamma() override;
    void CameraSetGamma(float gamma) override;
    void CameraApplyDeviceState() override;
};

// The services the program's life runs with, installed at start-up (the
// program's assembly; tests install their doubles and put back the one
// they found).
LifeServices& Life();
LifeServices* InstalledLifeServices();
void SetLifeServices(LifeServices* services);

namespace startup {

// The name of the first seam that has no installation, or null when every
// one has: the engine's services, game, lifecycle and render services, the
// camera's services, the screen textures, the program's life, the mesh
// services, the world reader's services, the hub's services and every
// console hook. Checked before the first world starts.
const char* MissingSeam();

// A further seam to check, held by a folder core does not see (the world's
// meshes and reader, the game hub): its name and a test of its installation.
void AddSeamCheck(const char* name, bool (*installed)());

}  // namespace startup
