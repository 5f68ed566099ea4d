#pragma once
// The path manager's answers to the engine's path seam.
#include "core/engine/EngineServices.h"
#include "world/paths/BezierMgr.h"

class EnginePathsBezier : public virtual EnginePathServices {
public:
    void UpdateBezierPaths() override { BezierMgr::Update(); }
    BezierNode* FindBezierNode(const char* name) override { return BezierMgr::FindNode(name); }
};
