#pragma once
// What the game hub calls in managers of the engine and the world that it
// reaches by interface: key configuration, sound and music, camera, mouse
// filter, 2-D text, memory counters, the device's texture memory and the
// world segment query. Their owners (or the
// program's assembly of services) install an implementation with
// SetHubServices; every operation of the base class is the empty one,
// except those of managers core already has: the camera (Camera), 2-D text
// (EFont) and the memory counters (MemTracker).
// The focus state, action keys and the key-file save go through the engine's
// EngineServices, the loading screen through its LifecycleServices.
#include <cstdint>

#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;

class HubServices {
public:
    virtual ~HubServices() = default;

    // --- key configuration (CmdMgr) ------------------------------------------
    virtual void SetDefaultConfig();          // CmdMgr
    virtual void LoadCfg();                   // "save\keys.cfg"

    // --- sound and music (SoundMgr) ---------------------------------------------
    virtual void SetListenerPosition(const D3DXVECTOR3& /*position*/) {}
    virtual void StopMusic() {}
    virtual void DeleteMusic() {}
    virtual void PlayMusic(const char* /*file*/, bool /*repeat*/) {}
    virtual void PauseMusic() {}
    virtual void SetMusicVolume(float /*volume*/) {}
    virtual void SetMasterVolume(float /*volume*/) {}
    virtual int32_t CreateSound(const char* /*file*/) { return 0; }  // handle, 0 = none
    virtual void PlaySound(int32_t /*handle*/, bool /*loop*/) {}
    virtual void StopSound(int32_t /*handle*/) {}

    // --- camera, mouse, 2-D ------------------------------------------------------
    virtual void CameraUpdate();
    virtual void GetCameraPosition(D3DXVECTOR3* out);
    virtual void GetCameraDirection(D3DXVECTOR3* out);   // unit forward axis
    virtual void SetMouseSmoothing(float value);  // MouseFilter::SetSmoothing
    virtual void DrawText(const char* text, float x, float y, uint32_t argb, int font, float scale);
    virtual void DrawMemCounters();           // MemTracker::DrawCounters

    // --- device and world queries --------------------------------------------------------
    virtual int AvailableTextureMemMB() { return 0; }
    // A shootable-filter segment test; true on a hit, with its point.
    virtual bool IntersectShootable(const D3DXVECTOR3& /*from*/, const D3DXVECTOR3& /*to*/,
                                    EWorldObject* /*ignored*/, D3DXVECTOR3* /*hit*/) {
        return false;
    }
};

// The installed services (the empty ones until an owner installs its own).
HubServices& Hub();
void SetHubServices(HubServices* services);
