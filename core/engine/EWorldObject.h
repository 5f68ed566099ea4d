#pragma once
// One slot of the engine's fixed world-object table: the state every kind of
// world object shares (identity, name, placement, flags, death and hit
// behaviour, path motion, physics link) and a pointer to the object of its
// kind, which holds the kind's own state and its orientation.
#include <cstdint>

#include "core/engine/ParamBlocks.h"
#include "platform/d3dx/math/D3DXMath.h"

class WorldPayload;
class RigidBodyPayload;
class ShadowPayload;
struct BezierNode;  // a node of the path manager's list

// Object kinds (the slot's type code). Type 1 is never created.
enum WorldObjectType : int32_t {
    OBJ_MESH = 0,
    OBJ_POINT_LIGHT = 2,
    OBJ_SPOT_LIGHT = 3,
    OBJ_DIRECTIONAL_LIGHT = 4,
    OBJ_SPRITE = 5,
    OBJ_SKINNED = 6,
};

// State flag bits the engine reads (other bits belong to their readers).
enum : uint32_t {
    STATE_ENABLED = 0x1,
    STATE_COLLIDES = 0x4,
    STATE_REAL_TRIANGLES = 0x8,
    STATE_STENCIL_SHADOW = 0x10,
    STATE_HIDDEN_FROM_BULLETS = 0x80,
    STATE_FROZEN = 0x400,
    STATE_NO_DEPTH_TEST = 0x800,
    STATE_DEFAULT = 13,
};

// Flag bits the engine reads.
enum : uint32_t {
    FLAG_RECEIVES_SHADOWS = 0x80,
    FLAG_LIGHT_KEEPS_SELECTION = 0x100,
    FLAG_RIGID_BODY = 0x2000,
    FLAG_NO_TABLES = 0x10000,
    FLAG_PHYSICS_MODE1 = 0x20000,
};

// Identity of a world object that survives save and load.
struct ObjectHandle {
    uint32_t time = 0;   // millisecond clock when the slot was filled
    int32_t random = 0;  // a random draw made then
    int32_t slot = 0;    // the slot index
    bool operator==(const ObjectHandle& o) const { return time == o.time && random == o.random && slot == o.slot; }
};

// Path settings and running state of an object that travels along a Bezier
// path. The settings run from m_bActive to m_fLookAhead; the rest is running
// state that the path update writes.
struct BezierMotion {
    int32_t m_iMotionState = 0;        // 0 stopped, 1 moving, 2 slowing down, 3 speeding up
    uint8_t m_bActive = 0;             // the object has path settings
    uint8_t m_bStartAtOnce = 1;
    uint8_t m_bPlayerDriven = 0;       // moves only while the player stands on it
    uint8_t m_bPassBlockers = 1;
    char m_szStartNode[132] = {};
    uint32_t m_uLapLimit = 0;          // 0: no limit
    float m_fSpare = 0;                // kept with the settings, read by nothing
    uint8_t m_bLoopMode = 0;
    float m_fLapPeriod = 0;            // seconds
    float m_fLookAhead = 64;
    float m_qBaseRotation[4] = {0, 0, 0, 1};  // rotation when the path started
    uint8_t m_bStarted = 0;
    uint8_t m_bMoving = 0;
    uint8_t m_bSlowing = 0;
    uint8_t m_bHeld = 0;               // stopped by a blocker node
    uint8_t m_bSpeeding = 0;
    float m_fRamp = 0;                 // seconds of the running speed ramp
    float m_fRampDuration = 0;
    BezierNode* m_pStartNode = nullptr;
    double m_dDistance = 0;            // travelled from the start node
    float m_fSpeed = 0;
    uint32_t m_uLaps = 0;
    float m_fLapTimer = 0;
    uint8_t m_bEndReached = 0;
    int32_t m_iBombCount = 0;
    int32_t m_iBlockerCount = 0;
    BezierNode* m_pLastNode = nullptr;
    uint8_t m_bPaused = 0;
    float m_fPauseTimer = 0;
};

struct EWorldObject {
    static constexpr int kNameSize = 32;
    static constexpr int kFileNameSize = 129;

    uint8_t m_bActive = 0;
    uint8_t m_bHiddenByBlockers = 0;   // hidden by visibility blockers this frame
    int32_t m_iSlot = 0;
    ObjectHandle m_Handle;
    char m_szName[kNameSize] = {};     // at most 31 characters
    uint8_t m_bRestored = 0;           // matched or created while a save is read
    uint8_t m_bDeleteMe = 0;           // deleted at the end of the frame update
    char m_szAnimName[kNameSize] = {}; // animation last started on a skinned object
    uint8_t m_bAnimLoop = 0;
    char m_szFileName[kFileNameSize] = {};
    float m_fRange = 0;
    RigidBodyPayload* m_pRigidBody = nullptr;  // owned
    int32_t m_iSpriteSlot = 0;         // sprite manager handle of a sprite, 0 none
    int32_t m_iType = 0;
    uint32_t m_dwState = 0;
    uint32_t m_dwFlags = 0;
    uint32_t m_dwCollisionClass = 0;
    int32_t flags_backup_for_disabling = 0;
    uint8_t is_disabled = 0;
    uint8_t m_bLevelObject = 0;        // belongs to the loaded world
    D3DXVECTOR3 m_vStartPos{0, 0, 0};  // anchor of straight-line motion
    D3DXVECTOR3 m_vPos{0, 0, 0};
    float m_vSpare[6] = {};            // two vectors kept with the record, read by nothing here
    uint8_t m_bSocketLink = 0;
    EWorldObject* m_pSocketTarget = nullptr;
    char m_szSocketName[kNameSize] = {};
    char m_szSocketObjectName[kNameSize] = {};
    WorldPayload* m_pObject = nullptr; // owned
    // straight-line motion of a mesh
    uint8_t m_bStraightMoving = 0;
    D3DXVECTOR3 m_vStraightVelocity{0, 0, 0};
    float m_fStraightMax = 0;
    float m_fStraightTime = 0;
    uint8_t m_bStraightStopAtEnd = 0;
    uint8_t m_bStraightAtEnd = 0;
    uint8_t m_bStraightSpare = 0;      // kept with the record, read by nothing here
    uint8_t m_bCentre = 0;
    float m_fDisappearRange = 0;
    DeathParams m_DeathParams;
    float m_fHealth = 0;
    float m_fDeathTimer = 0;           // seconds until the death runs; 0 none
    uint8_t m_bDead = 0;
    // fly-away state
    float m_fSpinAngle = 0;
    float m_fSmokeTimer = 0;
    uint8_t m_bFalling = 0;
    D3DXVECTOR3 m_vFallVelocity{0, 0, 0};
    ShadowPayload* m_pShadowProjected = nullptr;  // owned
    BezierMotion m_Bezier;
    int32_t m_iCatchIndex = 0;
    int32_t m_iIntersectIndex = 0;
    int32_t m_iCanSeeThruIndex = 0;
    int32_t m_iRandom = 0;             // 50 to 99, read by the HUD

    // Back to an empty slot: every field zero, then the defaults of the death
    // block and of the path settings.
    void Reset() { *this = EWorldObject(); }
};
