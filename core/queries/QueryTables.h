/*
 * Forwards the engine's calls to add, remove, update and rebuild objects straight to the shared
 * IntersectSegment; the class keeps no state or checks of its own.
 */
#pragma once
// The engine's segment-query tables: kept by the segment queries.
#include "core/engine/EngineServices.h"
#include "core/queries/EIntersectSegment.h"

class EngineQueryTables : public virtual EngineQueryServices {
public:
    void IntersectAddObject(EWorldObject* obj) override { IntersectSegment.AddObject(obj); }
    void IntersectRemoveObject(EWorldObject* obj) override { IntersectSegment.RemoveObject(obj); }
    void IntersectUpdateObject(EWorldObject* obj) override { IntersectSegment.UpdateObject(obj); }
    void IntersectRebuildAll() override { IntersectSegment.RebuildAll(); }
};
