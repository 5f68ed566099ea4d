#pragma once
// The input layer as the engine, its lifecycle, the program's life and the
// camera reach it: the key manager (CmdMgr), the mouse and its filter, and
// the input layer's interface object. The program joins these into its
// seams (game/GameStart.cpp).
#include "core/camera/Camera.h"
#include "core/engine/GameServices.h"
#include "core/program/Startup.h"

// The keyboard, the actions and the key file.
class InputEngineServices : public virtual EngineInputServices {
public:
    bool IsKeyboardAcquired() override;
    bool IsActionDown(int action) override;
    void InitKeyboard() override;  // for the engine's window
    void ReleaseKeyboard() override;
    void SaveKeyConfig() override;
};

class InputLifecycleServices : public virtual LifecycleInputServices {
public:
    void MouseInit(void* window) override;  // Mouse::Init; also starts the 2 ms input timer
};

class InputLifeServices : public virtual LifeInputServices {
public:
    // Null when the input layer cannot be made: the keyboard and mouse then fail quietly.
    void* CreateDirectInput() override;
    void ReleaseDirectInput(void* input) override;
    void MouseInit() override;
    void MouseRelease() override;
    void MouseSaveState() override;
    void MouseRestoreState() override;
    void MouseUpdate() override;
    void CmdMgrPoll() override;
};

// One filter step on the mouse's angles.
class InputCameraServices : public virtual CameraInputServices {
public:
    bool FilterMouse(float* yaw, float* pitch) override;
};
