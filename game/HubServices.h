#pragma once
// What the game hub calls in managers of the engine and the world that it
// reaches by interface, one pure interface per owner joined in `HubServices`
// (see core/engine/EngineServices.h): key configuration and the mouse filter,
// sound and music, the camera, 2-D text, the memory counters, the device's
// texture memory and the world segment query. The program installs the seam
// with SetHubServices at start-up; there is no default.
// The focus state, action keys and the key-file save go through the engine's
// EngineServices, the loading screen through its LifecycleServices.
#include <cstdint>

#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;

// The key manager (CmdMgr) and the mouse filter.
class HubInputServices {
public:
    virtual ~HubInputServices() = default;
    virtual void SetDefaultConfig() = 0;
    virtual void LoadCfg() = 0;                  // "save\keys.cfg"
    virtual void SetMouseSmoothing(float value) = 0;
};

// The sound manager (SoundMgr): sounds and music.
class HubSoundServices {
public:
    virtual ~HubSoundServices() = default;
    virtual void SetListenerPosition(const D3DXVECTOR3& position) = 0;
    virtual void StopMusic() = 0;
    virtual void DeleteMusic() = 0;
    virtual void PlayMusic(const char* file, bool repeat) = 0;
    virtual void PauseMusic() = 0;
    virtual void SetMusicVolume(float volume) = 0;
    virtual void SetMasterVolume(float volume) = 0;
    virtual int32_t CreateSound(const char* file) = 0;  // handle, 0 = none
    virtual void PlaySound(int32_t handle, bool loop) = 0;
    virtual void StopSound(int32_t handle) = 0;
};

// The camera (Camera).
class HubCameraServices {
public:
    virtual ~HubCameraServices() = default;
    virtual void CameraUpdate() = 0;
    virtual void GetCameraPosition(D3DXVECTOR3* out) = 0;
    virtual void GetCameraDirection(D3DXVECTOR3* out) = 0;  // unit forward axis
};

// 2-D text (EFont) and the memory counters (MemTracker).
class HubTextServices {
public:
    virtual ~HubTextServices() = default;
    virtual void DrawText(const char* text, float x, float y, uint32_t argb, int font, float scale) = 0;
    virtual void DrawMemCounters() = 0;  // MemTracker::DrawCounters
};

// The graphics device (the device owner).
class HubDeviceServices {
public:
    virtual ~HubDeviceServices() = default;
    // The device's available texture memory in MB (GetAvailableTextureMem).
    virtual int AvailableTextureMemMB() = 0;
};

// The segment queries (Intersect).
class HubQueryServices {
public:
    virtual ~HubQueryServices() = default;
    // A shootable-filter segment test; true on a hit, with its point.
    virtual bool IntersectShootable(const D3DXVECTOR3& from, const D3DXVECTOR3& to, EWorldObject* ignored,
                                    D3DXVECTOR3* hit) = 0;
};

class HubServices : public virtual HubInputServices,
                    public virtual HubSoundServices,
                    public virtual HubCameraServices,
                    public virtual HubTextServices,
                    public virtual HubDeviceServices,
                    public virtual HubQueryServices {};

// The owners core holds: the key manager and mouse filter, the camera, the
// fonts and memory counters, and the engine's device.
class InputHubServices : public virtual HubInputServices {
public:
    void SetDefaultConfig() override;
    void LoadCfg() override;
    void SetMouseSmoothing(float value) override;
};

class CameraHubServices : public virtual HubCameraServices {
public:
    void CameraUpdate() override;
    void GetCameraPosition(D3DXVECTOR3* out) override;
    void GetCameraDirection(D3DXVECTOR3* out) override;
};

class TextHubServices : public virtual HubTextServices {
public:
    void DrawText(const char* text, float x, float y, uint32_t argb, int font, float scale) override;
    void DrawMemCounters() override;
};

class DeviceHubServices : public virtual HubDeviceServices {
public:
    int AvailableTextureMemMB() override;
};

// The installed services.
HubServices& Hub();
void SetHubServices(HubServices* services);
bool HasHubServices();
