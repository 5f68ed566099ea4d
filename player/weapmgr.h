#pragma once
// The effects manager and its request record: the interface the hub, the
// engine and the weapons use. One global module with static operations.
#include <cstdint>

#include "platform/d3dx/math/D3DXMath.h"

class Orientation;
struct EWorldObject;

enum EffectKind : int32_t {
    EFFECT_SPRITE = 1,
    EFFECT_EXPLOSION_SMALL = 8,
    EFFECT_ROCKET = 14,
    EFFECT_TRACER = 32,
    EFFECT_BOMB = 37,
    EFFECT_EXPLOSION_MEDIUM = 40,
    EFFECT_EXPLOSION_LARGE = 44,
};

// One effect request; the caller keeps it.
struct EffectDesc {
    int32_t kind = EFFECT_SPRITE;
    float lifetime = 5.0f;
    uint8_t flag = 0;
    const char* file = nullptr;          // texture or model
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 velocity{0, 0, 0};
    int32_t gravityClass = 1;
    float rotation = 0;
    D3DXVECTOR3 scale{1, 1, 1};
    D3DXVECTOR3 colour{1, 1, 1};
    float range = 0;
    uint8_t blend1 = 0, blend2 = 0;
    EWorldObject* source = nullptr;      // segment tests ignore it
    uint8_t fade1 = 0, fade2 = 0;
    float growth = 0;
    const Orientation* orientation = nullptr;
    uint8_t flags3[3] = {};
    float damageFactor = 1.0f;
    uint8_t damage = 1;
    uint8_t cameraRelative = 0;
    uint8_t extra = 0;

    // Back to the defaults above.
    void Reset() { *this = EffectDesc(); }
};

class weapmgr {
public:
    static void AddEffect(const EffectDesc* request);
    static void ClearAll();
    static void Update();
    // A segment query with the collision-class filter; non-zero on a hit,
    // which overwrites `start` with the hit point and `end` with the normal.
    static int TraceSegment(D3DXVECTOR3* start, D3DXVECTOR3* end, EWorldObject* ignored, bool skipEffects,
                            EWorldObject* ignored2, bool skipLiving, int unused, bool unusedSwitch,
                            bool skipDead, bool refuseSkinned);
};
