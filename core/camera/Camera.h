#pragma once
// The one camera: view and projection (with the zoom of aimed weapons), camera
// shake and view kicks, fog, ambient and background colours, the far plane,
// the device's gamma ramp and the placement of the 3-D sound listener. Its
// state is part of every saved game.
//
// The global instance shares the class's name: `Camera.SetPosition(p)`. Where
// the type is needed beside the global, write `class Camera`.
//
// What the camera needs from owners outside core (mouse filter, sound
// listener, the held weapon, the player's view dip) it reaches through
// CameraServices, which the program installs at start-up.
#include <cstdint>
#include <cstdio>

#include "core/math/Orientation.h"
#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxTypes.h"

namespace pgfx {
class GfxDevice;
}

// The mouse filter (the input layer).
class CameraInputServices {
public:
    virtual ~CameraInputServices() = default;
    // The mouse filter's yaw and pitch after one run; false when there is no
    // mouse (the view is then left alone).
    virtual bool FilterMouse(float* yaw, float* pitch) = 0;
};

// The sound listener (SoundMgr).
class CameraSoundServices {
public:
    virtual ~CameraSoundServices() = default;
    // Places the listener (front and top vectors), committing the settings.
    virtual void PlaceListener(const D3DXVECTOR3& pos, const D3DXVECTOR3& front, const D3DXVECTOR3& top) = 0;
};

// The weapons (weapmgr).
class CameraWeaponServices {
public:
    virtual ~CameraWeaponServices() = default;
    // The held weapon's description has "alt_night_vision".
    virtual bool HeldWeaponHasNightVision() = 0;
};

// The player (Player).
class CameraPlayerServices {
public:
    virtual ~CameraPlayerServices() = default;
    // The player's view-dip amount (0 when none).
    virtual float PlayerViewDip() = 0;
};

// The whole seam, one interface per owner (see core/engine/EngineServices.h).
class CameraServices : public virtual CameraInputServices,
                       public virtual CameraSoundServices,
                       public virtual CameraWeaponServices,
                       public virtual CameraPlayerServices {};

class Camera {
public:
    static constexpr float kDefaultFov = 0.9424779f;   // 54 degrees, vertical
    static constexpr float kMaxPitch = 1.5330973f;

    Camera();
    virtual ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Where the camera reaches the rest (installed at start-up; no default).
    void SetServices(CameraServices* services) { m_pServices = services; }
    CameraServices& Services() { return *m_pServices; }
    bool HasServices() const { return m_pServices != nullptr; }
    // The device the camera sets states on; the device owner's global when
    // none was set (tests set their own).
    void SetDevice(pgfx::GfxDevice* device) { m_pDevice = device; }
    pgfx::GfxDevice* Device() const;
    // Wires the console's camera hooks (far plane, fog, ambient, gamma).
    void WireConsoleHooks();

    // ---- view and projection ------------------------------------------------
    void SetPosition(const D3DXVECTOR3& p);
    void GetPosition(D3DXVECTOR3* out) const { if (out) *out = position; }
    void SetOrientation(const Orientation& o);
    void SetYawPitch(float yaw, float pitch);
    void Update();
    void SetupRender() { BuildView(); }
    void UpdateMouseLook();
    void SetFarZ(float z);
    float GetFarZ() const { return farZ; }
    void SaveOrientation();
    void RestoreOrientation();
    void SetProjection();
    void BuildView();
    // The unit forward axis of the applied orientation.
    void GetForward(D3DXVECTOR3* out) const { if (out) *out = forwardAxis; }

    // ---- zoom and shake -------------------------------------------------------
    bool ZoomIn();
    void ZoomOut();
    void UpdateZoom();
    void Shake(float strength);

    // ---- colours, fog and lighting ----------------------------------------------
    void SetFogColor(uint32_t argb);
    uint32_t GetFogColor() const { return fogColor; }
    float GetFogR() const { return float((fogColor >> 16) & 0xFF); }
    float GetFogG() const { return float((fogColor >> 8) & 0xFF); }
    float GetFogB() const { return float(fogColor & 0xFF); }
    void SetFogR(float v);
    void SetFogG(float v);
    void SetFogB(float v);
    void SetFogFar(float d);
    void SetFogNear(float d);
    float GetFogFar() const { return fogFar; }
    float GetFogNear() const { return fogNear; }
    void FogOn();
    void FogOff();
    bool IsFogOn() const { return fogOn != 0; }
    void SetAmbientColor(uint32_t argb);
    uint32_t GetAmbientColor() const { return ambientColor; }
    float GetAmbientR() const { return float((ambientColor >> 16) & 0xFF); }
    float GetAmbientG() const { return float((ambientColor >> 8) & 0xFF); }
    float GetAmbientB() const { return float(ambientColor & 0xFF); }
    void SetAmbientR(float v);
    void SetAmbientG(float v);
    void SetAmbientB(float v);
    void SetBackgroundColor(uint32_t argb) { backgroundColor = argb; }
    uint32_t GetBackgroundColor() const { return backgroundColor; }
    void LightingOn();
    void LightingOff();
    bool IsLightingOn() const;
    void ApplyDeviceState();

    // ---- gamma ---------------------------------------------------------------------
    void SetGamma(float g);
    void SetGammaR(float g);
    void SetGammaG(float g);
    void SetGammaB(float g);
    float GetGamma() const { return gamma; }
    float GetGammaR() const { return gammaR; }
    float GetGammaG() const { return gammaG; }
    float GetGammaB() const { return gammaB; }
    void BuildGammaRamp();
    // The ramp BuildGammaRamp last made (also set on the device).
    const pgfx::D3DGAMMARAMP& Ramp() const { return m_Ramp; }

    // ---- sound listener and saving --------------------------------------------------
    void UpdateListener();
    bool SaveGame(FILE* f) const;
    bool LoadGame(FILE* f);

    // ---- fields, in the order of the record ------------------------------------------
    Orientation target;
    Orientation applied;
    uint32_t ambientColor = 0;
    uint32_t fogColor = 0;
    float fogFar = 10000.0f;
    float fogNear = 0.0f;
    uint8_t fogOn = 0;
    float listenerCountdown = 0;
    float gamma = 1, gammaR = 1, gammaG = 1, gammaB = 1;
    float ambient[4] = {};
    D3DXVECTOR3 worldUp{0, 1, 0};
    uint8_t orthographic = 0;
    float orthoHeight = 0;
    uint8_t followPlayer = 1;
    D3DXVECTOR3 recoilDirection{0, 0, 0};
    float recoilMax = 0;
    float recoil = 0;
    float farZ = 10240.0f;
    float frameTime = 0;
    uint8_t zoomed = 0, zoomingIn = 0, zoomingOut = 0;
    float zoom = 1.0f;
    float shakePhase = 0, shakeStrength = 0;
    Orientation targetBackup;
    Orientation appliedBackup;
    D3DXMATRIX projection;
    D3DXMATRIX view;
    uint32_t backgroundColor = 0;
    D3DXVECTOR3 position{1, 1600, -128};
    D3DXVECTOR3 forwardAxis{0, 0, 1};
    D3DXVECTOR3 rightAxis{1, 0, 0};
    D3DXVECTOR3 upAxis{0, 1, 0};
    D3DXVECTOR3 lookAt{0, 0, 0};
    float kickPitch = 0, kickYaw = 0;

private:
    void RecomputeAxes(Orientation& o);
    void SetFloatState(uint32_t state, float value);

    CameraServices* m_pServices = nullptr;
    pgfx::GfxDevice* m_pDevice = nullptr;
    pgfx::D3DGAMMARAMP m_Ramp{};
};

extern class Camera Camera;
