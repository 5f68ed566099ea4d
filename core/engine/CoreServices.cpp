/*
 * Passes calls made through the engine's service interfaces on to the globals and static functions
 * that do the work: FacusMgr, Console, the wave clock, Camera, EFont and Engine. The classes hold
 * no data, so each answer reflects those globals at the moment of the call. The menu, save and hub
 * calls go through Engine.Game(), which dereferences a pointer without testing it, so
 * SetGameServices must have run first. Only the device light calls check their target and
 * arguments.
 */
#include "core/engine/CoreServices.h"

#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/draw/EFont.h"
#include "core/engine/EEngine.h"
#include "core/program/FacusMgr.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/wave/WaveClock.h"

bool FocusEngineServices::HasFocus() { return FacusMgr.m_bOnFocus != 0; }

bool ConsoleEngineServices::IsConsoleOpen() { return Console::IsOpen(); }
void ConsoleEngineServices::OpenConsole() { Console::Open(); }

// Handle time stamps come from the multimedia millisecond clock.
uint32_t ClockEngineServices::Milliseconds() { return pwave::TimeGetTime(); }

bool GameEngineServices::IsMenuOpen() { return Engine.Game().IsMenuOpen(); }
bool GameEngineServices::IsMenuStartSceneShown() { return Engine.Game().IsMenuStartSceneShown(); }
void GameEngineServices::MenuKeyDown(int key) { Engine.Game().MenuKeyDown(key); }
bool GameEngineServices::IsSaveRestored() { return Engine.Game().IsSaveRestored(); }
int GameEngineServices::PlayerUpdateCount() { return Engine.Game().PlayerUpdateCount(); }
int GameEngineServices::HubFrameCounter() { return Engine.Game().FrameCounter(); }
void GameEngineServices::HubKeyDown(int key) { Engine.Game().OnKeyDown(key); }
void GameEngineServices::HubKeyUp(int key) { Engine.Game().OnKeyUp(key); }

// Works on the engine the caller passes in, while SaveScreenshot below goes to the global one.
void SceneEngineServices::FirstUpdate(EEngine& engine) { engine.FirstUpdate(); }
void SceneEngineServices::SaveScreenshot() { Engine.SaveScreenshot(); }

float CameraEngineServices::GetGamma() { return Camera.GetGamma(); }
void CameraEngineServices::SetGamma(float gamma) { Camera.SetGamma(gamma); }
void CameraEngineServices::GetCameraPosition(D3DXVECTOR3* out) { Camera.GetPosition(out); }
void CameraEngineServices::GetCameraViewDirection(D3DXVECTOR3* out) { Camera.GetForward(out); }
void CameraEngineServices::SetCameraPosition(const D3DXVECTOR3& pos) { Camera.SetPosition(pos); }
void CameraEngineServices::SetCameraOrientation(const Orientation& o) { Camera.SetOrientation(o); }
void CameraEngineServices::SetupCameraRender() { Camera.SetupRender(); }
void CameraEngineServices::UpdateListener() { Camera.UpdateListener(); }

// Does nothing while the engine has no device. The sign test must come before the cast: -1 turned
// into an unsigned DWORD would name a huge light number.
void DeviceLightEngineServices::SetDeviceLight(int index, const pgfx::D3DLIGHT8& light) {
    if (Engine.m_pDevice && index >= 0) Engine.m_pDevice->SetLight(pgfx::DWORD(index), &light);
}
void DeviceLightEngineServices::EnableDeviceLight(int index, bool on) {
    if (Engine.m_pDevice && index >= 0) Engine.m_pDevice->LightEnable(pgfx::DWORD(index), on ? 1 : 0);
}

void CameraLifecycleServices::SetFarZ(float distance) { Camera.SetFarZ(distance); }
void FontLifecycleServices::LoadFonts() { EFont::LoadFonts(); }
void FontLifecycleServices::ReleaseFonts() { EFont::Release(); }
void LoadingLifecycleServices::BeginLoadingBlock(const char* worldName) { Console::BeginLoadingBlock(worldName); }
void LoadingLifecycleServices::AdvanceLoading(int steps) { Console::AdvanceLoading(steps); }
void LoadingLifecycleServices::DrawLoadingScreen(int stage) { Console::DrawLoadingScreen(stage); }
void LoadingLifecycleServices::EndLoadingBlock() { Console::EndLoadingBlock(); }

// Nothing is queued between the two calls, so text must have reached EFont before this runs.
void FontRenderServices::FlushFonts() {
    EFont::BeginRender();
    EFont::EndRender();
}
