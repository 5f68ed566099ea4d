#pragma once
// The player's sliding collision: the body's axis-aligned box (the body
// mesh's box around its origin, never rotated) moved through the world's
// gathered triangles. A move pushes a body that starts inside geometry out
// along the triangles' normals, sweeps the box by halving, slides along what
// it meets (two bounces at most), tries a step of 18 up, four sideways
// detours of 8 round corners, spreads large corrections over later frames at
// a minimum speed, snaps down onto ground up to 4 below and says whether the
// body stands. Being pushed out of an object flagged 0x400000 sets the game
// variable "failed". Main thread only; not re-entrant; nothing is allocated
// per move.
#include <cstdint>
#include <memory>

#include "anim/collision/ECatchTriangles.h"
#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;

// What a sweep of the body box found.
struct SweepResult {
    uint8_t hit = 0;      // the box met a triangle
    uint8_t stuck = 0;    // it touched triangles at the start and could not advance
    D3DXVECTOR3 stop{0, 0, 0};
    float fraction = 0;   // the part of the move made, in sixteenths
    D3DXVECTOR3 normal{0, 0, 0};  // of the triangle that stopped it
};

// The body's box around its origin.
struct BodyBox {
    D3DXVECTOR3 mn{0, 0, 0}, mx{0, 0, 0};
};

class EPlayerCollision {
public:
    static constexpr int kMaxTriangles = 6000;
    static constexpr float kStepHeight = 18.0f;
    static constexpr float kCacheGrowth = 31.0f;
    static constexpr float kFloorNormalY = 0.7f;
    static constexpr float kCarrySpeed = 145.0f;
    static constexpr int kPushPasses = 40;

    EPlayerCollision();
    EPlayerCollision(const EPlayerCollision&) = delete;
    EPlayerCollision& operator=(const EPlayerCollision&) = delete;

    // Replaces *wanted by the position the body may take (the caller places
    // it); true when a collision move was made. `force` runs the move even
    // for a wanted position within 0.001 of the current one.
    bool Move(EWorldObject* body, D3DXVECTOR3* wanted, uint8_t* onGround, bool force);
    bool IsOnGround() const { return onFloor != 0; }
    // The body's box at the position touches no world triangle.
    bool IsBoxFree(EWorldObject* body, const D3DXVECTOR3* position);

    // ---- the steps of a move -------------------------------------------------------------
    void Gather(const BodyBox& box, const D3DXVECTOR3& current, const D3DXVECTOR3& wanted);
    void Sweep(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const BodyBox& box, SweepResult* out);
    void SlideMove(D3DXVECTOR3* position, D3DXVECTOR3* velocity, const BodyBox& box);
    static void ClipVelocity(const D3DXVECTOR3& v, const D3DXVECTOR3& normal, D3DXVECTOR3* out, float overbounce);
    void PushOut(D3DXVECTOR3* position, const BodyBox& box);
    bool BoxTouches(const D3DXVECTOR3& position, const BodyBox& box) const;
    bool FindContactNormal(const D3DXVECTOR3& position, const BodyBox& box, const D3DXVECTOR3& reference,
                           D3DXVECTOR3* normal) const;
    bool HighestContact(D3DXVECTOR3* point, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                        const BodyBox& box) const;
    bool SweptBoxHits(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const BodyBox& box) const;
    // The prism between two corresponding faces of the box at both ends of a
    // sweep: p[0..3] the end face lower on the axis, p[4..7] the other, p[i+4]
    // opposite p[i], each face's corners in order round its edge.
    static bool PrismHitsTriangleX(const D3DXVECTOR3 p[8], const strCollisionTriangle& t);
    static bool PrismHitsTriangleY(const D3DXVECTOR3 p[8], const strCollisionTriangle& t);
    static bool PrismHitsTriangleZ(const D3DXVECTOR3 p[8], const strCollisionTriangle& t);

    // ---- state -------------------------------------------------------------------------------
    int32_t triangleCount = 0;
    std::unique_ptr<strCollisionTriangle[]> triangles;
    D3DXVECTOR3 cacheMin{0, 0, 0}, cacheMax{0, 0, 0};
    D3DXVECTOR3 contactNormal{0, 1, 0};
    uint8_t onFloor = 1;
    uint8_t carryPending = 0;
    D3DXVECTOR3 carryDir{0, 0, 0};
    float carryLeft = 0;

    // Gatherings made by sweeps that left the cache box (for tests).
    int regathers = 0;

private:
    void Regather(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx);
};

// The one instance.
extern EPlayerCollision PlayerCollision;
