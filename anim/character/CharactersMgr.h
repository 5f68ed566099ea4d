#pragma once
// The list of skinned characters: updated, drawn and ray-tested for the engine.
#include "anim/character/ZCharacterObject.h"

class CharactersMgrImpl {
public:
    ~CharactersMgrImpl();  // removes every character
    // A character of the model, pushed at the front; null when the path is
    // null or the model cannot be made.
    ZCharacterObject* AddCharacter(const char* modelPath, EWorldObject* owner);
    // Unlinks (a character not in the list is still destroyed) and frees it.
    void RemoveCharacter(ZCharacterObject* character);
    void RemoveAll();
    // Characters that have an owner which is enabled (state 0x1), kept
    // updated (flag 0x200), or whose rag-doll is active and awake.
    void UpdateAllCharacters();
    // Clockwise culling, each character whose owner is enabled, then back.
    void RenderAllCharacters();
    // Clears the hit flag, tests every character in list order; a hit's
    // fraction becomes a distance from the start.
    void IntersectSegment(const D3DXVECTOR3* start, const D3DXVECTOR3* end, CharacterHit* hit, HitFilter filter,
                          void* user, bool wholeBody, float wholeBodyDistance);

    ZCharacterObject* First() const { return m_pHead; }

private:
    ZCharacterObject* m_pHead = nullptr;
};

extern CharactersMgrImpl CharactersMgr;
