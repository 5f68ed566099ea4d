#pragma once
// The effects manager: the interface the hub, the engine and the weapons use
// (the request record is core/engine/EffectDesc.h). One global module with
// static operations.
#include <cstdint>

#include "core/engine/EffectDesc.h"
#include "core/engine/EngineServices.h"
#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;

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

    // What the last trace that hit met: its object and the texture slot of
    // the face.
    static EWorldObject* m_pLastTraceObject;
    static int32_t m_iLastTraceTexture;
};

// The effects manager as the engine reaches it.
class EngineWeapmgrServices : public virtual EngineEffectServices {
public:
    void AddEffect(const EffectDesc& request) override { weapmgr::AddEffect(&request); }
    bool TraceSegment(D3DXVECTOR3* start, D3DXVECTOR3* end, EWorldObject* ignored) override {
        return weapmgr::TraceSegment(start, end, ignored, false, nullptr, false, 0, false, false, false) != 0;
    }
};
