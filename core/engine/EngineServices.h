#pragma once
// What the engine's object table and frame update call in the rest of the
// program, grouped by the owner that answers each call: one pure interface
// per owner. `EngineServices` is the whole seam the engine holds
// (EEngine::SetServices); it joins the owners' interfaces as virtual bases,
// so the program assembles its services from one implementation per owner
// and the compiler refuses an assembly that leaves any call unanswered.
// Owners that are not built yet install their explicit `*Empty`
// implementation (in the owner's folder); tests install recording doubles
// that implement the whole seam.
#include <cstdint>

#include "core/math/Orientation.h"
#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxTypes.h"

class EEngine;
struct EWorldObject;
struct BezierNode;
struct EffectDesc;

// The focus manager (FacusMgr).
class EngineFocusServices {
public:
    virtual ~EngineFocusServices() = default;
    virtual bool HasFocus() = 0;  // the focus manager's on-focus byte
};

// The console (Console).
class EngineConsoleServices {
public:
    virtual ~EngineConsoleServices() = default;
    virtual bool IsConsoleOpen() = 0;  // Console::IsOpen
    virtual void OpenConsole() = 0;    // Console::Open
};

// The multimedia millisecond clock.
class EngineClockServices {
public:
    virtual ~EngineClockServices() = default;
    virtual uint32_t Milliseconds() = 0;  // handle time stamps
};

// The key manager (CmdMgr) and the keyboard device.
class EngineInputServices {
public:
    virtual ~EngineInputServices() = default;
    virtual bool IsKeyboardAcquired() = 0;   // the key manager holds the keyboard
    virtual bool IsActionDown(int action) = 0;
    virtual void InitKeyboard() = 0;         // creates and acquires the keyboard device
    virtual void ReleaseKeyboard() = 0;      // releases it
    virtual void SaveKeyConfig() = 0;        // writes "save\keys.cfg"
};

// The menu (CMenu).
class EngineMenuServices {
public:
    virtual ~EngineMenuServices() = default;
    virtual bool IsMenuOpen() = 0;
    virtual bool IsMenuStartSceneShown() = 0;  // the menu's 3-D start scene
    virtual void MenuKeyDown(int key) = 0;     // CMenu::OnKeyDown
};

// The save manager (SaveMgr).
class EngineSaveServices {
public:
    virtual ~EngineSaveServices() = default;
    virtual bool IsSaveRestored() = 0;  // the save manager's restored flag
};

// The game hub (CMainGame) and the player it holds.
class EngineHubServices {
public:
    virtual ~EngineHubServices() = default;
    virtual int PlayerUpdateCount() = 0;  // frames the player has updated
    virtual int HubFrameCounter() = 0;    // frames since the world started
    virtual void HubKeyDown(int key) = 0;  // CMainGame::OnKeyDown
    virtual void HubKeyUp(int key) = 0;    // CMainGame::OnKeyUp
};

// The HUD (c_panel).
class EngineHudServices {
public:
    virtual ~EngineHudServices() = default;
    virtual void FadeFromBlack() = 0;  // c_panel::FadeFromBlack
};

// The engine's own steps that the program routes through the seam, so that
// tests can watch them: the first frame of a world and screenshots.
class EngineSceneServices {
public:
    virtual ~EngineSceneServices() = default;
    virtual void FirstUpdate(EEngine& engine) = 0;  // EEngine::FirstUpdate
    virtual void SaveScreenshot() = 0;              // EEngine::SaveScreenshot
};

// The engine's death handling and falling meshes, routed through the seam
// like the scene steps above (the program answers with the engine's own,
// core/engine/DeathServices.h).
class EngineDeathServices {
public:
    virtual ~EngineDeathServices() = default;
    virtual void HandleObjectDeath(EWorldObject* obj) = 0;  // EEngine::HandleObjectDeath
    virtual void UpdateFallingMeshes() = 0;                 // EEngine::UpdateFallingMeshes
};

// The camera (Camera).
class EngineCameraServices {
public:
    virtual ~EngineCameraServices() = default;
    virtual float GetGamma() = 0;
    virtual void SetGamma(float gamma) = 0;  // clamps
    virtual void GetCameraPosition(D3DXVECTOR3* out) = 0;
    virtual void GetCameraViewDirection(D3DXVECTOR3* out) = 0;
    virtual void SetCameraPosition(const D3DXVECTOR3& pos) = 0;
    virtual void SetCameraOrientation(const Orientation& o) = 0;
    virtual void SetupCameraRender() = 0;
    virtual void UpdateListener() = 0;  // Camera::UpdateListener
};

// The device's lights (the device owner).
class EngineDeviceLightServices {
public:
    virtual ~EngineDeviceLightServices() = default;
    virtual void SetDeviceLight(int index, const pgfx::D3DLIGHT8& light) = 0;
    virtual void EnableDeviceLight(int index, bool on) = 0;
};

// The point lights (ELight) and the meshes' nearest-light tables.
class EngineLightServices {
public:
    virtual ~EngineLightServices() = default;
    virtual void RecalculateAllMeshLights() = 0;
};

// The skinned characters (CharactersMgr).
class EngineCharacterServices {
public:
    virtual ~EngineCharacterServices() = default;
    virtual void UpdateAllCharacters() = 0;
};

// The Bezier paths (BezierMgr).
class EnginePathServices {
public:
    virtual ~EnginePathServices() = default;
    virtual void UpdateBezierPaths() = 0;
    virtual BezierNode* FindBezierNode(const char* name) = 0;
};

// The tree shadow.
class EngineShadowServices {
public:
    virtual ~EngineShadowServices() = default;
    virtual void UpdateTreeShadow() = 0;
};

// Grass and insects (PlantMgr).
class EnginePlantServices {
public:
    virtual ~EnginePlantServices() = default;
    virtual void UpdatePlants() = 0;
};

// The sound manager (SoundMgr).
class EngineSoundServices {
public:
    virtual ~EngineSoundServices() = default;
    virtual void StopNonLoopingSounds() = 0;
    virtual void CacheWave(const char* fileName) = 0;
    // A one-shot 3-D sound (a death sound).
    virtual void PlaySound3D(const char* wave, const D3DXVECTOR3& pos, float range) = 0;  // SoundMgr::PlaySound3D
};

// The effects manager (weapmgr).
class EngineEffectServices {
public:
    virtual ~EngineEffectServices() = default;
    virtual void AddEffect(const EffectDesc& request) = 0;  // weapmgr::AddEffect
    // weapmgr::TraceSegment with one object ignored and every class switch
    // off: true on a hit, which overwrites start with the hit point and end
    // with the surface normal.
    virtual bool TraceSegment(D3DXVECTOR3* start, D3DXVECTOR3* end, EWorldObject* ignored) = 0;
};

// The collision tables of the physics (the "catch" table).
class EngineCollisionServices {
public:
    virtual ~EngineCollisionServices() = default;
    virtual void CatchAddWorldObject(EWorldObject* obj) = 0;
    virtual void CatchRemoveWorldObject(EWorldObject* obj) = 0;
    virtual void CatchUpdateWorldObject(EWorldObject* obj) = 0;
    virtual void CatchRebuildAll() = 0;  // ECatchTriangles::RebuildAll
};

// The segment-query tables (Intersect).
class EngineQueryServices {
public:
    virtual ~EngineQueryServices() = default;
    virtual void IntersectAddObject(EWorldObject* obj) = 0;
    virtual void IntersectRemoveObject(EWorldObject* obj) = 0;
    virtual void IntersectUpdateObject(EWorldObject* obj) = 0;
    virtual void IntersectRebuildAll() = 0;  // EIntersectSegment::RebuildAll
};

// The texture manager (ETextureMgr).
class EngineTextureServices {
public:
    virtual ~EngineTextureServices() = default;
    virtual void CacheTexture(const char* fileName) = 0;  // ETextureMgr::GetTexture
};

// The whole seam.
class EngineServices : public virtual EngineFocusServices,
                       public virtual EngineConsoleServices,
                       public virtual EngineClockServices,
                       public virtual EngineInputServices,
                       public virtual EngineMenuServices,
                       public virtual EngineSaveServices,
                       public virtual EngineHubServices,
                       public virtual EngineHudServices,
                       public virtual EngineSceneServices,
                       public virtual EngineDeathServices,
                       public virtual EngineCameraServices,
                       public virtual EngineDeviceLightServices,
                       public virtual EngineLightServices,
                       public virtual EngineCharacterServices,
                       public virtual EnginePathServices,
                       public virtual EngineShadowServices,
                       public virtual EnginePlantServices,
                       public virtual EngineSoundServices,
                       public virtual EngineEffectServices,
                       public virtual EngineCollisionServices,
                       public virtual EngineQueryServices,
                       public virtual EngineTextureServices {};
