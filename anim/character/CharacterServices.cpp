/*
 * Forwards the engine's character creation, freeing, update and drawing to the global
 * CharactersMgr list, while rigid bodies are created directly and never enter that list.
 */
#include "anim/character/CharacterServices.h"

#include "anim/character/CharactersMgr.h"
#include "anim/rigid/ERigidBodyVerlet.h"

CharacterPayload* AnimPayloadFactory::NewCharacter(const char* fileName, EWorldObject* owner) {
    return CharactersMgr.AddCharacter(fileName, owner);
}

// A null pointer fails the cast and reaches delete, which does nothing with it.
void AnimPayloadFactory::FreeCharacter(CharacterPayload* c) {
    // Every character this factory hands out is one of the list's.
    if (auto* character = dynamic_cast<ZCharacterObject*>(c)) CharactersMgr.RemoveCharacter(character);
    else delete c;
}

RigidBodyPayload* AnimPayloadFactory::NewRigidBody() { return new ERigidBodyVerlet(); }

void EngineCharactersMgr::UpdateAllCharacters() { CharactersMgr.UpdateAllCharacters(); }

void RenderCharactersMgr::RenderAllCharacters() { CharactersMgr.RenderAllCharacters(); }
