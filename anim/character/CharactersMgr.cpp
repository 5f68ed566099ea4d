/*
 * Owns the skinned characters in a singly linked list and runs creation, update, drawing and ray
 * tests over it. A character joins the list once its model is made and is deleted on removal or
 * with the manager.
 */
#include "anim/character/CharactersMgr.h"

#include "core/engine/CharacterHit.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "platform/gfx/GfxDevice.h"

CharactersMgrImpl CharactersMgr;

CharactersMgrImpl::~CharactersMgrImpl() { RemoveAll(); }

ZCharacterObject* CharactersMgrImpl::AddCharacter(const char* modelPath, EWorldObject* owner) {
    if (!modelPath) return nullptr;
    auto* c = new ZCharacterObject;
    // Linking waits for success, so the list never holds a half-made character.
    if (!c->Create(modelPath, owner)) {
        delete c;
        return nullptr;
    }
    c->m_pNext = m_pHead;
    m_pHead = c;
    return c;
}

void CharactersMgrImpl::RemoveCharacter(ZCharacterObject* character) {
    if (!character) return;
    // Walking the links themselves lets the head be unlinked like any other entry.
    for (ZCharacterObject** p = &m_pHead; *p; p = &(*p)->m_pNext)
        if (*p == character) {
            *p = character->m_pNext;
            break;
        }
    delete character;
}

void CharactersMgrImpl::RemoveAll() {
    while (ZCharacterObject* c = m_pHead) {
        m_pHead = c->m_pNext;
        delete c;
    }
}

void CharactersMgrImpl::UpdateAllCharacters() {
    for (ZCharacterObject* c = m_pHead; c; c = c->m_pNext) {
        const EWorldObject* o = c->m_pOwner;
        if (!o) continue;
        // A disabled owner's character still updates with flag 0x200 set or its ragdoll awake;
        // drawing requires the enabled state.
        if ((o->m_dwState & STATE_ENABLED) || (o->m_dwFlags & 0x200) || c->IsRagDollAwake()) c->UpdateCharacter();
    }
}

void CharactersMgrImpl::RenderAllCharacters() {
    pgfx::GfxDevice* d = Engine.m_pDevice;
    if (!d) return;
    // Characters are drawn with the opposite culling, which is put back to CCW afterwards.
    d->SetRenderState(pgfx::D3DRS_CULLMODE, pgfx::D3DCULL_CW);
    for (ZCharacterObject* c = m_pHead; c; c = c->m_pNext)
        if (c->m_pOwner && (c->m_pOwner->m_dwState & STATE_ENABLED)) c->Render();
    d->SetRenderState(pgfx::D3DRS_CULLMODE, pgfx::D3DCULL_CCW);
}

void CharactersMgrImpl::IntersectSegment(const D3DXVECTOR3* start, const D3DXVECTOR3* end, CharacterHit* hit,
                                         HitFilter filter, void* user, bool wholeBody, float wholeBodyDistance) {
    if (!start || !end || !hit) return;
    hit->hit = 0;
    for (ZCharacterObject* c = m_pHead; c; c = c->m_pNext)
        c->IntersectSegment(*start, *end, *hit, filter, user, wholeBody, wholeBodyDistance);
    if (hit->hit) {
        const D3DXVECTOR3 seg = *end - *start;
        // Turns a fraction of the segment into world units: 0.25 along 2000 units becomes 500.
        hit->distance *= D3DXVec3Length(&seg);
    }
}
