#pragma once
// The characters manager: the interface the hub, the engine and the other
// managers use. One global module with static operations.
#include <cstdint>

#include "core/math/Orientation.h"
#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;
struct strpostacdsc;

// One live AI character, as far as the callers outside the AI read it.
struct strpostac {
    char name[64] = {};
    strpostacdsc* desc = nullptr;
    uint8_t ghost = 0;
    uint8_t hiddenPrespawned = 0;
    EWorldObject* object = nullptr;       // its engine object
    EWorldObject* hat = nullptr;
    D3DXVECTOR3 position{0, 0, 0};
    Orientation facing;
    Orientation wantedFacing;
    D3DXVECTOR3 wantedFacingVector{0, 0, 0};
    int32_t routeCounter = 0;
    uint8_t seesPlayer = 0;
    int32_t phaseCounter = 0;
    float playerDistance = 0;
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

    static inline uint8_t m_bEnabled = 0;           // no character updates while clear
    static inline strpostac* m_pLastAdded = nullptr; // set by AddPostac, null when none
};
