#pragma once
// The hub's segment test, answered by the segment queries.
#include "game/HubServices.h"

// The shootable test with the given object (the player's body) ignored.
class HubQuerySegments : public virtual HubQueryServices {
public:
    bool IntersectShootable(const D3DXVECTOR3& from, const D3DXVECTOR3& to, EWorldObject* ignored,
                            D3DXVECTOR3* hit) override;
};
