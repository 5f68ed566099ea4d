#pragma once
// What the engine's object table and frame update call in the rest of the
// program: the characters, paths, grass, camera, collision tables, device
// lights, input, menu, hub and the engine operations that live with other
// topics (first frame of a world, falling meshes, death, screenshots, light
// recalculation, tree shadow).
//
// The owners install their implementation with EEngine::SetServices when
// they start. Every operation of the base class is the empty one: nothing
// happens and every query gives the answer of a program with nothing else
// running (focus held, no menu, no keys down). Tests record the calls.
#include <cstdint>

#include "core/math/Orientation.h"
#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxTypes.h"

class EEngine;
struct EWorldObject;
struct BezierNode;

class EngineServices {
public:
    virtual ~EngineServices() = default;

    // --- state of other subsystems ---------------------------------------
    virtual bool HasFocus() { return true; }                 // the focus manager's on-focus byte
    virtual bool IsKeyboardAcquired() { return false; }      // the key manager holds the keyboard
    virtual bool IsConsoleOpen();                            // Console::IsOpen
    virtual bool IsMenuOpen() { return false; }
    virtual bool IsMenuStartSceneShown() { return false; }   // the menu's 3-D start scene
    virtual bool IsSaveRestored() { return false; }          // the save manager's restored flag
    virtual int PlayerUpdateCount() { return 0; }            // frames the player has updated
    virtual int HubFrameCounter() { return 0; }              // frames since the world started
    virtual bool IsActionDown(int /*action*/) { return false; }
    virtual uint32_t Milliseconds();                         // the millisecond clock

    // --- keyboard and console ---------------------------------------------
    virtual void InitKeyboard() {}        // creates and acquires the keyboard device
    virtual void ReleaseKeyboard() {}     // releases it
    virtual void OpenConsole();           // Console::Open
    virtual void SaveKeyConfig() {}       // writes "save\keys.cfg"
    virtual void MenuKeyDown(int /*key*/) {}  // CMenu::OnKeyDown
    virtual void HubKeyDown(int /*key*/) {}   // CMainGame::OnKeyDown
    virtual void HubKeyUp(int /*key*/) {}     // CMainGame::OnKeyUp
    virtual float GetGamma() { return 1.0f; }
    virtual void SetGamma(float /*gamma*/) {}  // clamps

    // --- frame steps owned elsewhere --------------------------------------
    virtual void FirstUpdate(EEngine& /*engine*/) {}    // the first frame of a world
    virtual void UpdateAllCharacters() {}
    virtual void UpdateBezierPaths() {}
    virtual void UpdateTreeShadow() {}
    virtual void UpdateFallingMeshes() {}
    virtual void UpdatePlants() {}
    virtual void UpdateListener() {}
    virtual void RecalculateAllMeshLights() {}
    virtual void SaveScreenshot() {}
    virtual void HandleObjectDeath(EWorldObject* /*obj*/) {}
    virtual void StopNonLoopingSounds() {}
    virtual void FadeFromBlack() {}

    // --- camera ----------------------------------------------------------
    virtual void GetCameraPosition(D3DXVECTOR3* /*out*/) {}
    virtual void GetCameraViewDirection(D3DXVECTOR3* /*out*/) {}
    virtual void SetCameraPosition(const D3DXVECTOR3& /*pos*/) {}
    virtual void SetCameraOrientation(const Orientation& /*o*/) {}
    virtual void SetupCameraRender() {}

    // --- device lights ---------------------------------------------------
    virtual void SetDeviceLight(int /*index*/, const pgfx::D3DLIGHT8& /*light*/) {}
    virtual void EnableDeviceLight(int /*index*/, bool /*on*/) {}

    // --- collision and segment tables --------------------------------------
    virtual void CatchAddWorldObject(EWorldObject* /*obj*/) {}
    virtual void CatchRemoveWorldObject(EWorldObject* /*obj*/) {}
    virtual void CatchUpdateWorldObject(EWorldObject* /*obj*/) {}
    virtual void IntersectAddObject(EWorldObject* /*obj*/) {}
    virtual void IntersectRemoveObject(EWorldObject* /*obj*/) {}
    virtual void IntersectUpdateObject(EWorldObject* /*obj*/) {}

    // --- paths and caches --------------------------------------------------
    virtual BezierNode* FindBezierNode(const char* /*name*/) { return nullptr; }
    virtual void CacheTexture(const char* /*fileName*/) {}
    virtual void CacheWave(const char* /*fileName*/) {}
};

// The services of a program where nothing else is installed.
EngineServices& EmptyEngineServices();
