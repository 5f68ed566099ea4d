// Empty blocker table: every blocker mesh is accepted and nothing is hidden
// or blocked, so a level reads as if it had no occluders.
#include "world/paths/VisBlockers.h"

void VisBlockers::Clear() {}
bool VisBlockers::AddBlocker(EWorldObject* obj) { return obj != nullptr; }
bool VisBlockers::BuildBlocker(EWorldObject* obj, int index) {
    return obj != nullptr && index >= 0 && index < MAX_VISIBILITY_BLOCKERS;
}
bool VisBlockers::IsMeshHidden(const D3DXVECTOR3* /*eye*/, EWorldObject* /*obj*/) { return false; }
bool VisBlockers::IsSegmentBlocked(const D3DXVECTOR3* /*a*/, const D3DXVECTOR3* /*b*/) { return false; }
