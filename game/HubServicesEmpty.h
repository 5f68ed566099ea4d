#pragma once
// What the hub asks of owners in core that are not built yet (the segment
// queries). Those owners cannot see the hub's seam, so their empty answers
// live beside it;
// the work that builds one replaces its class here with one that forwards to
// the owner.
#include "game/HubServices.h"

class HubQueryEmpty : public virtual HubQueryServices {
public:
    bool IntersectShootable(const D3DXVECTOR3&, const D3DXVECTOR3&, EWorldObject*, D3DXVECTOR3*) override {
        return false;  // Intersect::Segment with the shootable filter
    }
};
