#pragma once
// The segment-query tables before they are built: nothing is registered.
#include "core/engine/EngineServices.h"

class EngineQueryEmpty : public virtual EngineQueryServices {
public:
    void IntersectAddObject(EWorldObject*) override {}     // Intersect::AddObject
    void IntersectRemoveObject(EWorldObject*) override {}  // Intersect::RemoveObject
    void IntersectUpdateObject(EWorldObject*) override {}  // Intersect::UpdateObject
};
