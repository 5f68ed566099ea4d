#pragma once
// The segment queries and catch triangles reach the skinned characters
// through the character list.
#include "anim/character/CharactersMgr.h"
#include "anim/collision/ECatchTriangles.h"
#include "core/queries/EIntersectSegment.h"

class CharacterQueriesLink : public CharacterQueries {
public:
    void IntersectSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& end, CharacterHit* out, SegmentFilter filter,
                          void* filterArg, bool wholeBody, float wholeBodyDistance) override {
        CharactersMgr.IntersectSegment(&start, &end, out, filter, filterArg, wholeBody, wholeBodyDistance);
    }
};

// A character's position, bounding radius squared and bone-sphere box.
class CharacterBoundsLink : public CharacterBounds {
public:
    bool GetBounds(EWorldObject* obj, D3DXVECTOR3* centre, float* radiusSq, D3DXVECTOR3* boxMin,
                   D3DXVECTOR3* boxMax) override {
        for (ZCharacterObject* c = CharactersMgr.First(); c; c = c->m_pNext)
            if (c->m_pOwner == obj) {
                *centre = c->m_vPosition;
                *radiusSq = c->m_fRadiusSq;
                *boxMin = c->m_vBoxMin;
                *boxMax = c->m_vBoxMax;
                return true;
            }
        return false;
    }
};
