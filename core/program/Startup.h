#pragma once
// Program start-up helpers and the program's life: what the main loop, the
// device owner (D3DMain) and the focus manager (FacusMgr) call in the rest of
// the program.
//
// The program's life is one fixed order of calls into the engine, the game
// hub, the multiplayer module, the input layer, the camera and the frame
// passes. Those owners are reached through LifeServices, so that the order is
// written once (WinMain, D3DMain, FacusMgr) and tests can run the real
// sequence against recording doubles. The base class is the program's own
// wiring: each operation forwards to its owner where the owner exists
// (EEngine and its game and lifecycle services, the camera, the console), and
// does what a program without that owner does where it does not exist yet
// (no input layer: no mouse and keyboard devices; no sprite manager).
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

class LifeServices {
public:
    virtual ~LifeServices() = default;

    // --- multiplayer (CMulti) ---------------------------------------------------
    virtual void MultiOnEngineStart();     // after the logs and settings, before the window
    virtual void MultiOnEngineShutdown();  // after the engine and the device are gone

    // --- start-up dialogs ---------------------------------------------------------
    virtual void RunLauncherDialog(psys::HWND owner);
    virtual void RunMultiplayerDialog(psys::HWND owner);

    // --- game hub (CMainGame) -------------------------------------------------------
    virtual void HubInit();
    virtual void HubUpdate();
    virtual void HubRender();
    virtual void HubRelease();
    virtual bool IsMenuOpen();

    // --- engine (EEngine) -----------------------------------------------------------
    // The device the engine draws with, then EEngine::Init.
    virtual void EngineInit(pgfx::GfxDevice* device, psys::HWND window);
    virtual void EngineRelease();
    virtual void EngineOnExitWorld();
    virtual bool EngineUpdate();
    virtual void EnginePrerender();
    virtual void EngineRender();                // the 3-D scene
    virtual bool IsRenderingOn();               // the engine's rendering-on byte
    virtual bool HasPendingWorld();
    // Clears the save manager's restored flag and starts the pending world.
    virtual void StartPendingWorld();
    virtual bool IsQuitRequested();             // the engine's quit byte
    virtual void RequestQuit();
    virtual bool IsScreenshotRequested();
    virtual void SaveScreenshot();
    virtual void EngineOnKeyDown(int key);
    virtual void EngineOnKeyUp(int key);
    virtual void AcquireKeyboard();
    virtual void ReleaseKeyboard();
    virtual void EngineOnLostDevice();
    virtual void EngineOnResetDevice();
    virtual void ApplyPointLights();            // every live point light sets its device light again

    // --- passes of the frame owned elsewhere -------------------------------------------
    virtual void SpriteMgrUpdate();
    virtual void ConsoleRender();
    virtual bool IsConsoleOpen();

    // --- input layer --------------------------------------------------------------------
    // The input layer's interface object, or null when it cannot be made (the
    // keyboard and mouse then fail quietly).
    virtual void* CreateDirectInput();
    virtual void ReleaseDirectInput(void* input);
    virtual void MouseInit();                   // for the engine's window; starts the 2 ms input timer
    virtual void MouseRelease();
    virtual void MouseSaveState();
    virtual void MouseRestoreState();
    virtual void MouseUpdate();                 // WM_TIMER
    virtual void CmdMgrPoll();                  // WM_TIMER, after the mouse

    // --- effect files (EffectMgr) -----------------------------------------------------
    virtual void EffectMgrLostDevice();
    virtual void EffectMgrResetDevice();

    // --- camera -------------------------------------------------------------------------
    // The camera's part of the base render states: fog off, fog colour 0,
    // fog far 10000, fog near 0.
    virtual void CameraInitRenderStates(pgfx::GfxDevice* device);
    virtual uint32_t CameraBackgroundColor();   // the frame's clear colour (ARGB)
    virtual uint32_t CameraGetFogColor();
    virtual void CameraSetFogColor(uint32_t argb);
    virtual float CameraGetGamma();
    virtual void CameraSetGamma(float gamma);   // rebuilds the gamma ramp
    virtual void CameraApplyDeviceState();      // ambient, far plane, fog colour and distances
};

// The services the program's life runs with (never null: the program's own
// when none was set). Tests install doubles and put back null afterwards.
LifeServices& Life();
void SetLifeServices(LifeServices* services);
