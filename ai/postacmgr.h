#pragma once
// The characters manager: the interface the hub, the engine and the other
// managers use. One global module with static operations.
#include <cstdint>

#include "core/math/Orientation.h"
#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;

// A character description, as far as the callers outside the AI read it.
struct strpostacdsc {
    char name[32] = {};
    char default_faza[128] = {};   // the phase a new character starts in
    char socket_eyes[32] = {};     // sight is tested from this socket when named
    char hat_socket[32] = {};      // the hat is carried at this socket
    uint8_t nie_patrz_na_gracza = 0;  // never sees the player
};

// One live AI character, as far as the callers outside the AI read it.
struct strpostac {
    char name[64] = {};
    strpostacdsc* desc = nullptr;
    uint8_t ghost = 0;             // hidden: ghost phases, a pre-spawned respawn character
    uint8_t hiddenPrespawned = 0;  // held in reserve for a respawn point
    uint8_t shown = 1;
    EWorldObject* object = nullptr;       // its engine object
    EWorldObject* hat = nullptr;
    D3DXVECTOR3 position{0, 0, 0};
    Orientation facing;
    Orientation wantedFacing;
    D3DXVECTOR3 wantedFacingVector{0, 0, 0};
    int32_t routeCounter = 0;
    uint8_t seesPlayer = 0;
    int32_t phaseCounter = 0;
    float playerDistance = 0;       // to the camera, kept by the sight test
    uint8_t cameraInFront = 0;
    int32_t shotsSinceEstimate = 0; // blocked shots; above 4 the sight test refuses sight
    float sightTimer = 0;           // seconds to the next sight test; 0 forces one
};

class postacmgr {
public:
    static void LoadDescriptions();
    static void FreeDescriptions();
    static void OnEnterWorld();
    static void OnExitWorld();
    static void ReadObjects();            // characters from their placeholders
    static void Update();
    static void DebugDraw();
    static void OnExplosion(const D3DXVECTOR3& position, float strength);
    static void AddPostac(const char* description, const D3DXVECTOR3& position, const Orientation& orientation);
    static void FirstUpdate(strpostac* character);
    static void SetFaza(strpostac* character, const char* phase, int flag = 0);
    static void SetFazaByName(const char* character, const char* phase);
    // Whether the character sees the player: tested again once its sight
    // timer has run out (sooner the nearer the camera), else the last answer.
    static bool UpdateSight(strpostac* character);
    // Keeps the character's hat at its hat socket, or hides it.
    static void UpdateHat(strpostac* character);

    static inline uint8_t m_bEnabled = 0;           // no character updates while clear
    static inline strpostac* m_pLastAdded = nullptr; // set by AddPostac, null when none
};
