#pragma once
// The player's held weapon: the interface the hub and the engine use.
#include <cstdint>

#include "core/math/Orientation.h"
#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;
struct stritemdsc;

class c_bronie {
public:
    c_bronie() = default;
    virtual ~c_bronie() = default;

    void Release();                  // world exit
    void SelectSlot(int slot);       // draws the weapon of that slot
    void Shoot(EWorldObject* shooter, stritemdsc* weapon, const D3DXVECTOR3& origin, const Orientation& o,
               int a, int b, int c);
    void SpawnImpactDust(const D3DXVECTOR3& position, const D3DXVECTOR3& normal, bool big);
    void SpawnSparks(const D3DXVECTOR3& position, const D3DXVECTOR3& normal);

    stritemdsc* m_pHeld = nullptr;   // description of the weapon in hand, null with none
    uint8_t m_bAim = 0;              // the weapon is aimed
};

extern c_bronie bronie;
