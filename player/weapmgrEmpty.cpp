// The effects manager before effects are built: requests are dropped.
#include "player/weapmgr.h"

void weapmgr::AddEffect(const EffectDesc* /*request*/) {}
void weapmgr::ClearAll() {}
void weapmgr::Update() {}
int weapmgr::TraceSegment(D3DXVECTOR3* /*start*/, D3DXVECTOR3* /*end*/, EWorldObject* /*ignored*/,
                          bool /*skipEffects*/, EWorldObject* /*ignored2*/, bool /*skipLiving*/, int /*unused*/,
                          bool /*unusedSwitch*/, bool /*skipDead*/, bool /*refuseSkinned*/) {
    return 0;
}
