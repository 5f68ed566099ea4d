// The held weapon before weapons are built: the player holds nothing.
#include "player/c_bronie.h"

c_bronie bronie;

void c_bronie::Release() {}
void c_bronie::SelectSlot(int /*slot*/) {}
void c_bronie::Shoot(EWorldObject* /*shooter*/, stritemdsc* /*weapon*/, const D3DXVECTOR3& /*origin*/,
                     const Orientation& /*o*/, int /*a*/, int /*b*/, int /*c*/) {}
void c_bronie::SpawnImpactDust(const D3DXVECTOR3& /*position*/, const D3DXVECTOR3& /*normal*/, bool /*big*/) {}
void c_bronie::SpawnSparks(const D3DXVECTOR3& /*position*/, const D3DXVECTOR3& /*normal*/) {}
