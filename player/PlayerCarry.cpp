// The player's carried object: letting go of it.
#include "core/engine/EEngine.h"
#include "player/Player.h"
#include "player/c_bronie.h"

void Player::DropCarriedObject() {
    EWorldObject* obj = m_pCarriedObject;
    if (!obj) return;
    Engine.SetObjectScale(obj, m_vCarriedScale);
    Engine.ThrowObject(obj);
    Engine.SetObjectState(obj, 0, STATE_COLLIDES);
    bronie.SelectSlot(m_iSlotAfterDrop);
    m_pCarriedObject = nullptr;
}
