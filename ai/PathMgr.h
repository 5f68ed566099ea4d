#pragma once
// The navigation graph of the current world: the interface the hub uses.
// One global module with static operations.
#include "core/engine/ParamBlocks.h"
#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;

class PathMgr {
public:
    static void OnEnterWorld();
    static void OnExitWorld();
    static void FreeAll();
    // The world's graph file (the world name with ".pth" appended) exists.
    static bool HasPathFile();
    static bool Load();
    static bool Save();
    static void Generate(const D3DXVECTOR3& start, const PathGenerationParams& params, EWorldObject* source);
    static void DebugDraw();
};
