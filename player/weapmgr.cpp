// The effects manager: what a request does beyond its own effect slot (an
// explosion's damage, dealt once when it is requested) and the segment trace
// that effects, characters and the engine use. The effect slots, their
// per-frame steps and what they show belong to the effects themselves; until
// they exist a request starts no visible effect.
#include "player/weapmgr.h"

#include <cmath>

#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/queries/EIntersectSegment.h"
#include "game/CMainGame.h"

EWorldObject* weapmgr::m_pLastTraceObject = nullptr;
int32_t weapmgr::m_iLastTraceTexture = 0;

void weapmgr::AddEffect(const EffectDesc* request) {
    if (!request || !g_Settings.UpdateWeapMgr) return;
    // The whole of an explosion's damage: the world's objects, then the
    // player and the characters, scaled by the request's damage factor.
    if (IsExplosionKind(request->kind) && request->damage) {
        Engine.ApplyExplosion(request->position);
        MainGame.OnExplosion(request->position, request->damageFactor);
    }
}

void weapmgr::ClearAll() {}
void weapmgr::Update() {}

int weapmgr::TraceSegment(D3DXVECTOR3* start, D3DXVECTOR3* end, EWorldObject* ignored, bool skipEffects,
                          EWorldObject* ignored2, bool skipLiving, int /*unused*/, bool /*unusedSwitch*/,
                          bool skipDead, bool refuseSkinned) {
    if (!start || !end) return 0;
    if (std::fabs(end->x - start->x) + std::fabs(end->y - start->y) + std::fabs(end->z - start->z) < 1.0f) return 0;

    g_ClassFilter.ignore[0] = ignored;
    g_ClassFilter.ignore[1] = ignored2;
    g_ClassFilter.skipClass4 = skipEffects ? 1 : 0;
    g_ClassFilter.skipClass2And32 = skipLiving ? 1 : 0;
    g_ClassFilter.skipClass16 = skipDead ? 1 : 0;
    SegmentQuery q;
    q.start = start;
    q.end = end;
    q.filter = FilterByClass;
    q.filterArg = ignored;
    HitInfo hit;
    if (!IntersectSegment.Intersect(&q, &hit) || !hit.hit) return 0;
    if (refuseSkinned && hit.onCharacter) return 0;

    *start = hit.point;
    *end = hit.normal;
    m_pLastTraceObject = hit.object;
    m_iLastTraceTexture = hit.texture;
    return 1;
}
