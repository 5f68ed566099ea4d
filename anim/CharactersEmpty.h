#pragma once
// The skinned characters before they are built: none to update or draw.
#include "core/engine/EEngine.h"

class EngineCharacterEmpty : public virtual EngineCharacterServices {
public:
    void UpdateAllCharacters() override {}  // CharactersMgr::UpdateAllCharacters
};

class RenderCharacterEmpty : public virtual RenderCharacterServices {
public:
    void RenderAllCharacters() override {}  // CharactersMgr::RenderAllCharacters
};
