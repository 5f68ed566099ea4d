#pragma once
// The physics' collision table before it is built: nothing is registered.
#include "core/engine/EngineServices.h"

class EngineCollisionEmpty : public virtual EngineCollisionServices {
public:
    void CatchAddWorldObject(EWorldObject*) override {}     // ECatch::AddWorldObject
    void CatchRemoveWorldObject(EWorldObject*) override {}  // ECatch::RemoveWorldObject
    void CatchUpdateWorldObject(EWorldObject*) override {}  // ECatch::UpdateWorldObject
};
