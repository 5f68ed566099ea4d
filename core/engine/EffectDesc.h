#pragma once
// The request record of the effects manager: what the engine, the hub and the
// weapons fill to start one effect (the manager lives with the player; the
// record is shared by everyone who asks for an effect).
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

// The explosion kind of a size code of the world's death parameters: 0 small,
// 1 medium, 2 large; any other code counts as small.
inline int32_t ExplosionKindOfSize(int32_t size) {
    if (size == 1) return EFFECT_EXPLOSION_MEDIUM;
    if (size == 2) return EFFECT_EXPLOSION_LARGE;
    return EFFECT_EXPLOSION_SMALL;
}

inline bool IsExplosionKind(int32_t kind) {
    return kind == EFFECT_EXPLOSION_SMALL || kind == EFFECT_EXPLOSION_MEDIUM || kind == EFFECT_EXPLOSION_LARGE;
}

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
