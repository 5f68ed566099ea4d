#pragma once
// The local player: its world state as the hub, the engine and the other
// subsystems read it, and the operations the hub calls. The player's own
// update, input, physics and camera fill these operations in.
#include <cstdint>

#include "core/math/Orientation.h"
#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;

class Player {
public:
    Player() = default;
    virtual ~Player() = default;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // --- the hub's calls -----------------------------------------------------
    virtual void OnEnterWorld();
    virtual void OnExitWorld();
    virtual void Update();
    virtual bool DispatchInput();       // the frame's input, by control mode
    virtual void RememberInventory();   // carried over to the next world
    virtual void RestoreInventory();
    virtual void Jump();
    virtual void OnExplosion(const D3DXVECTOR3& position, float strength);

    // --- engine-side calls ---------------------------------------------------
    virtual void GiveWeapon(const char* name);
    virtual void ChangeHealth(float amount);
    virtual void OnHit(const D3DXVECTOR3& direction, float damage);
    virtual void StartDriving(const char* objectName);
    virtual void StopDriving();
    virtual void StartFlying(const char* objectName);
    virtual void StopFlying();
    virtual void StartRockets(const char* objectName);
    virtual void StopRockets();
    virtual void LeaveMountedGun();
    // Lets go of the carried object: its own scale back, thrown along the
    // view, the weapon held before drawn again.
    virtual void DropCarriedObject();

    // --- fields others read ------------------------------------------------------
    D3DXVECTOR3 m_vPosition{0, 0, 0};
    EWorldObject* m_pBodyObject = nullptr;     // standing or crouching body
    EWorldObject* m_pHitBoxObject = nullptr;
    EWorldObject* m_pGroundObject = nullptr;   // what the player stands on
    EWorldObject* m_pMountedGun = nullptr;
    EWorldObject* m_pCarriedObject = nullptr;  // held up in front of the view
    D3DXVECTOR3 m_vCarriedScale{1, 1, 1};      // its scale before it was shrunk
    int32_t m_iSlotAfterDrop = 0;              // weapon slot drawn again when it is dropped
    int32_t m_iUpdateCounter = 0;              // updates since the world started or was restored
    int32_t m_iFrameCounter = 0;               // frames since the world started
    uint32_t m_dwJumping = 0;
    float m_fViewDip = 0;
    uint8_t m_bDead = 0;
    uint8_t m_bMoving = 0;
    uint8_t m_bActionsToggle = 0;              // the toggle of key action 18
    uint8_t m_bMissionFailed = 0;
    float m_fMissionFailedTimer = 0;
};
