/*
 * Forwards the engine's, program's and camera's input calls to the global CmdMgr, Mouse and
 * MouseFilter, which hold the state. The interface made here must reach g_pDirectInput before the
 * keyboard or mouse is initialised, since both take it from there.
 */
#include "core/input/InputServices.h"

#include "core/engine/EEngine.h"
#include "core/input/CmdMgr.h"
#include "core/input/Mouse.h"
#include "platform/input/InputDevice.h"

bool InputEngineServices::IsKeyboardAcquired() { return CmdMgr.acquired != 0; }
bool InputEngineServices::IsActionDown(int action) { return CmdMgr.IsActionDown(action); }
void InputEngineServices::InitKeyboard() { CmdMgr.Init(static_cast<psys::HWND>(Engine.m_hWnd)); }
void InputEngineServices::ReleaseKeyboard() { CmdMgr.Release(); }
void InputEngineServices::SaveKeyConfig() { CmdMgr.SaveCfg(); }

void InputLifecycleServices::MouseInit(void* window) { Mouse.Init(static_cast<psys::HWND>(window)); }

void* InputLifeServices::CreateDirectInput() {
    pinput::InputInterface* input = nullptr;
    return SUCCEEDED(pinput::CreateInputInterface(&input)) ? input : nullptr;
}
void InputLifeServices::ReleaseDirectInput(void* input) {
    // The pointer must be one that CreateDirectInput returned, as the cast cannot check it.
    if (input) static_cast<pinput::InputInterface*>(input)->Release();
}
void InputLifeServices::MouseInit() { Mouse.Init(static_cast<psys::HWND>(Engine.m_hWnd)); }
void InputLifeServices::MouseRelease() { Mouse.Release(); }
void InputLifeServices::MouseSaveState() { Mouse.SaveState(); }
void InputLifeServices::MouseRestoreState() { Mouse.RestoreState(); }
void InputLifeServices::MouseUpdate() { Mouse.Update(); }
void InputLifeServices::CmdMgrPoll() { CmdMgr.Poll(); }

bool InputCameraServices::FilterMouse(float* yaw, float* pitch) {
    // Without a ready mouse the outputs stay untouched.
    if (!Mouse.ready) return false;
    // Each call adds a sample, even with null outputs, so a second call per frame changes the
    // smoothing.
    MouseFilter.Update();
    if (yaw) *yaw = MouseFilter.out[0];
    if (pitch) *pitch = MouseFilter.out[1];
    return true;
}
