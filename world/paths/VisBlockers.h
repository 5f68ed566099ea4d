#pragma once
// Visibility blockers: the quads of the level's "visibility_blocker.x" meshes,
// turned into world-space triangles once the world file is read. They answer
// whether a mesh is completely hidden from the eye and whether a segment
// crosses any of them.
//
// There is one table; its operations are static members working on it.
#include <cstdint>

#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;

constexpr int MAX_VISIBILITY_BLOCKERS = 50;

struct VisBlocker {
    uint8_t inUse = 0;
    // Triangle 0 is points 0, 1, 2; triangle 1 is points 3, 4, 5.
    D3DXVECTOR3 points[6] = {};
};

class VisBlockers {
public:
    // Every record free, count 0 (start-up, shut-down, world exit).
    static void Clear();
    // Takes the first free record for the mesh object; false for no object
    // or when all records are in use.
    static bool AddBlocker(EWorldObject* obj);
    // Fills record `index` from the object's mesh; false for no object or an
    // index out of range.
    static bool BuildBlocker(EWorldObject* obj, int index);
    // Every test point of the mesh lies behind some blocker triangle.
    static bool IsMeshHidden(const D3DXVECTOR3* eye, EWorldObject* obj);
    // The segment crosses a triangle of a record in use.
    static bool IsSegmentBlocked(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
};
