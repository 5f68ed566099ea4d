// Empty path manager: no side file is read and no level has paths yet. The
// world reader still calls Load, so a missing side file is no error.
#include "world/paths/BezierMgr.h"

bool BezierMgr::Load(const char* /*path*/) { return false; }
void BezierMgr::DeleteAll() {}
BezierNode* BezierMgr::FindNode(const char* /*name*/) { return nullptr; }
void BezierMgr::Update() {}
BezierNode* BezierMgr::First() { return nullptr; }
