/*
 * Passes the engine's collision-table calls, for adding, removing and updating one object or
 * rebuilding everything, straight to the shared CatchTriangles; the class keeps no state of its
 * own.
 */
#pragma once
// The engine's collision table: kept by the catch triangles.
#include "anim/collision/ECatchTriangles.h"
#include "core/engine/EngineServices.h"

class EngineCatchTables : public virtual EngineCollisionServices {
public:
    void CatchAddWorldObject(EWorldObject* obj) override { CatchTriangles.AddWorldObject(obj); }
    void CatchRemoveWorldObject(EWorldObject* obj) override { CatchTriangles.RemoveWorldObject(obj); }
    void CatchUpdateWorldObject(EWorldObject* obj) override { CatchTriangles.UpdateWorldObject(obj); }
    void CatchRebuildAll() override { CatchTriangles.RebuildAll(); }
};
