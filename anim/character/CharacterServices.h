#pragma once
// The character list as the engine reaches it: its factory makes every world
// kind the world layer makes plus the skinned characters, and the engine's
// update and render seams run the list.
#include "core/engine/EEngine.h"
#include "world/mesh/EMesh.h"

class AnimPayloadFactory : public WorldPayloadFactory {
public:
    // A character of the model in the list, owned by the slot; null when the
    // model cannot be made.
    CharacterPayload* NewCharacter(const char* fileName, EWorldObject* owner) override;
    void FreeCharacter(CharacterPayload* c) override;
    // The Verlet body of a physics mesh (anim/rigid).
    RigidBodyPayload* NewRigidBody() override;
};

class EngineCharactersMgr : public virtual EngineCharacterServices {
public:
    void UpdateAllCharacters() override;  // CharactersMgr::UpdateAllCharacters
};

class RenderCharactersMgr : public virtual RenderCharacterServices {
public:
    void RenderAllCharacters() override;  // CharactersMgr::RenderAllCharacters
};
