#pragma once
// Body-against-world collision by boxes: the mesh box of an object, placed at
// a position (moved there, neither rotated nor scaled), against the world
// triangles gathered around it (catch triangles, kind 0). Contact points are
// kept per triangle: the points of triangle i run from offset i up to, not
// including, offset i + 1. The buffers are made once, with the instance; a
// query allocates nothing and overwrites them. Main thread only.
#include <cstdint>
#include <memory>

#include "anim/collision/ECatchTriangles.h"
#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;

class EBoxCollision {
public:
    static constexpr int kMaxTriangles = 5000;
    static constexpr int kMaxPoints = 85000;
    // Room kept for one triangle's contact points.
    static constexpr int kPointsPerTriangle = 38;
    // Buffers reported once a count comes this close to its limit.
    static constexpr int kWarnMargin = 50;

    EBoxCollision();
    EBoxCollision(const EBoxCollision&) = delete;
    EBoxCollision& operator=(const EBoxCollision&) = delete;

    // The contact points of the box with each of the triangles, appended at
    // *pointCount; offsets[0..count] as above. A triangle gets none once
    // fewer than 39 places are left.
    void IntersectBoxEdges(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, int triangleCount,
                           const strCollisionTriangle* triangles, int* pointCount, D3DXVECTOR3* points,
                           int32_t* offsets) const;
    // The object's mesh box at the position touches at least one world
    // triangle. False for a null object or one without a mesh.
    bool MovePlayer(EWorldObject* obj, const D3DXVECTOR3& position);
    // The object's position with its height raised so that the bottom of its
    // mesh box rests on the highest walkable contact (normal y at least 0.5)
    // below bottom + margin. The object is not moved; nothing is written
    // when nothing lies around the box, for a null object or one without a
    // mesh.
    void Wybij_Ponad_Grunt(EWorldObject* obj, D3DXVECTOR3* out, float margin);

    // What the last query left (read by tests and the benchmark).
    int TriangleCount() const { return m_iTriangleCount; }
    int PointCount() const { return m_iPointCount; }
    const strCollisionTriangle* Triangles() const { return m_pTriangles.get(); }
    const D3DXVECTOR3* Points() const { return m_pPoints.get(); }
    const int32_t* Offsets() const { return m_pOffsets.get(); }

private:
    // Gathers around the box; reports a near-full buffer under `who`.
    bool Gather(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const char* who);
    // Contact points of the gathered triangles; reports a near-full buffer.
    void Contacts(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const char* who);

    std::unique_ptr<strCollisionTriangle[]> m_pTriangles;
    std::unique_ptr<int32_t[]> m_pOffsets;
    std::unique_ptr<D3DXVECTOR3[]> m_pPoints;
    int m_iTriangleCount = 0;
    int m_iPointCount = 0;
};

// The mesh box of an object relative to its origin; false for a null object,
// an object that is not a mesh or has no mesh payload.
bool ObjectMeshBox(EWorldObject* obj, D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax);

// The holder of the one box collision, alive for the whole run.
class ECollisionQuery {
public:
    virtual ~ECollisionQuery() = default;
    EBoxCollision m_BoxCollision;
};

extern ECollisionQuery CollisionQuery;
