/*
 * Answers the hub's shootable test by packing both ends, the filter and the ignored object into
 * one query for the shared segment intersector.
 */
#include "game/HubQuerySegments.h"

#include "core/queries/EIntersectSegment.h"

bool HubQuerySegments::IntersectShootable(const D3DXVECTOR3& from, const D3DXVECTOR3& to, EWorldObject* ignored,
                                          D3DXVECTOR3* hit) {
    SegmentQuery q;
    q.start = &from;
    q.end = &to;
    q.filter = FilterShootable;
    q.filterArg = ignored;
    HitInfo result;
    if (!IntersectSegment.Intersect(&q, &result)) return false;
    if (hit) *hit = result.point;
    return true;
}
