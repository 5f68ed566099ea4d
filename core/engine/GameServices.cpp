/*
 * Forwards calls made through the engine's service interfaces to the global objects that do the
 * work. The lifecycle methods go straight to the camera, mouse, fonts and console. The engine's
 * menu, save and hub questions take a second hop through Engine.Game(), while focus and keyboard
 * calls go directly to their managers. No result is kept here, so each answer reflects the
 * target's state at the moment of the call.
 */
#include "core/engine/GameServices.h"

#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/input/CmdMgr.h"
#include "core/input/Mouse.h"
#include "core/draw/EFont.h"
#include "core/program/FacusMgr.h"
#include "core/console/GlobalSettings.h"

bool GameServices::IsGameRunning() { return g_Settings.GameRunning != 0; }

void LifecycleServices::SetFarZ(float distance) { Camera.SetFarZ(distance); }
// The window travels as void* and is cast back unchecked, so the caller must pass a real HWND.
void LifecycleServices::MouseInit(void* window) { Mouse.Init(static_cast<psys::HWND>(window)); }
void LifecycleServices::LoadFonts() { EFont::LoadFonts(); }
void LifecycleServices::ReleaseFonts() { EFont::Release(); }
void LifecycleServices::BeginLoadingBlock(const char* worldName) { Console::BeginLoadingBlock(worldName); }
void LifecycleServices::AdvanceLoading(int steps) { Console::AdvanceLoading(steps); }
void LifecycleServices::DrawLoadingScreen(int stage) { Console::DrawLoadingScreen(stage); }
void LifecycleServices::EndLoadingBlock() { Console::EndLoadingBlock(); }

GameServices& EmptyGameServices() {
    static GameServices services;
    return services;
}

LifecycleServices& EmptyLifecycleServices() {
    static LifecycleServices services;
    return services;
}

// Any non-zero byte counts as focus, so 1 and 2 both give true.
bool EngineServicesWithGame::HasFocus() { return FacusMgr.m_bOnFocus != 0; }
bool EngineServicesWithGame::IsMenuOpen() { return Engine.Game().IsMenuOpen(); }
bool EngineServicesWithGame::IsMenuStartSceneShown() { return Engine.Game().IsMenuStartSceneShown(); }
bool EngineServicesWithGame::IsSaveRestored() { return Engine.Game().IsSaveRestored(); }
int EngineServicesWithGame::PlayerUpdateCount() { return Engine.Game().PlayerUpdateCount(); }
int EngineServicesWithGame::HubFrameCounter() { return Engine.Game().FrameCounter(); }
void EngineServicesWithGame::MenuKeyDown(int key) { Engine.Game().MenuKeyDown(key); }
void EngineServicesWithGame::HubKeyDown(int key) { Engine.Game().OnKeyDown(key); }
void EngineServicesWithGame::HubKeyUp(int key) { Engine.Game().OnKeyUp(key); }
// Runs on the engine passed in, not on the global Engine that the neighbouring methods use.
void EngineServicesWithGame::FirstUpdate(EEngine& engine) { engine.FirstUpdate(); }
bool EngineServicesWithGame::IsKeyboardAcquired() { return CmdMgr.acquired != 0; }
bool EngineServicesWithGame::IsActionDown(int action) { return CmdMgr.IsActionDown(action); }
// Reads the global engine's window handle at call time, so m_hWnd must be set before the keyboard
// is started.
void EngineServicesWithGame::InitKeyboard() { CmdMgr.Init(static_cast<psys::HWND>(Engine.m_hWnd)); }
void EngineServicesWithGame::ReleaseKeyboard() { CmdMgr.Release(); }
void EngineServicesWithGame::SaveKeyConfig() { CmdMgr.SaveCfg(); }
