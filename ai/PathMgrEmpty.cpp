// The navigation graph before it is built: no graph file, nothing generated.
#include "ai/PathMgr.h"

void PathMgr::OnEnterWorld() {}
void PathMgr::OnExitWorld() {}
void PathMgr::FreeAll() {}
bool PathMgr::HasPathFile() { return false; }
bool PathMgr::Load() { return false; }
bool PathMgr::Save() { return false; }
void PathMgr::Generate(const D3DXVECTOR3& /*start*/, const PathGenerationParams& /*params*/,
                       EWorldObject* /*source*/) {}
void PathMgr::DebugDraw() {}
