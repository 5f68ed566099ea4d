#pragma once
// The implementations core gives for the seams' owners that live in core:
// the focus manager, the console, the clock, the camera, the device's lights,
// the fonts, the loading screen and the engine's own steps, plus the
// forwards by which the engine's menu, save and hub queries reach the game
// layer's services (Engine.Game()). The program assembles its seams from
// these and the other owners' implementations (game/GameStart.cpp).
#include "core/engine/EEngine.h"
#include "core/engine/GameServices.h"

class FocusEngineServices : public virtual EngineFocusServices {
public:
    bool HasFocus() override;
};

class ConsoleEngineServices : public virtual EngineConsoleServices {
public:
    bool IsConsoleOpen() override;
    void OpenConsole() override;
};

class ClockEngineServices : public virtual EngineClockServices {
public:
    uint32_t Milliseconds() override;
};

// The menu, save-manager and hub queries and keys, answered by the game
// layer's services.
class GameEngineServices : public virtual EngineMenuServices,
                           public virtual EngineSaveServices,
                           public virtual EngineHubServices {
public:
    bool IsMenuOpen() override;
    bool IsMenuStartSceneShown() override;
    void MenuKeyDown(int key) override;
    bool IsSaveRestored() override;
    int PlayerUpdateCount() override;
    int HubFrameCounter() override;
    void HubKeyDown(int key) override;
    void HubKeyUp(int key) override;
};

class SceneEngineServices : public virtual EngineSceneServices {
public:
    void FirstUpdate(EEngine& engine) override;
    void SaveScreenshot() override;
};

class CameraEngineServices : public virtual EngineCameraServices {
public:
    float GetGamma() override;
    void SetGamma(float gamma) override;
    void GetCameraPosition(D3DXVECTOR3* out) override;
    void GetCameraViewDirection(D3DXVECTOR3* out) override;
    void SetCameraPosition(const D3DXVECTOR3& pos) override;
    void SetCameraOrientation(const Orientation& o) override;
    void SetupCameraRender() override;
    void UpdateListener() override;
};

class DeviceLightEngineServices : public virtual EngineDeviceLightServices {
public:
    void SetDeviceLight(int index, const pgfx::D3DLIGHT8& light) override;
    void EnableDeviceLight(int index, bool on) override;
};

class CameraLifecycleServices : public virtual LifecycleCameraServices {
public:
    void SetFarZ(float distance) override;
};

class FontLifecycleServices : public virtual LifecycleFontServices {
public:
    void LoadFonts() override;
    void ReleaseFonts() override;
};

class LoadingLifecycleServices : public virtual LifecycleLoadingServices {
public:
    void BeginLoadingBlock(const char* worldName) override;
    void AdvanceLoading(int steps) override;
    void DrawLoadingScreen(int stage) override;
    void EndLoadingBlock() override;
};

class FontRenderServices : public virtual RenderFontServices {
public:
    void FlushFonts() override;
};
