#pragma once
// The Bezier paths before they are built: no path moves, no node is found.
#include "core/engine/EngineServices.h"

class EnginePathEmpty : public virtual EnginePathServices {
public:
    void UpdateBezierPaths() override {}                         // BezierMgr::Update
    BezierNode* FindBezierNode(const char*) override { return nullptr; }  // BezierMgr::FindNode
};
