/*
 * Moves a body's box through the world triangles: it slides along walls, climbs steps, goes round
 * corners and settles on ground. Move gathers one triangle list around start and target, frees the
 * body from what it overlaps, compares several slides and writes the chosen position to `wanted`.
 * The box tests read this shared list, which is complete only inside the cached box; Sweep checks
 * that and gathers anew when its path leaves it, while the single box tests do not. The carry
 * fields and contactNormal outlive a call, so a long correction is handed out over later moves.
 */
#include "anim/collision/EPlayerCollision.h"

#include <algorithm>
#include <cmath>

#include "anim/collision/EBoxCollision.h"
#include "core/engine/ActionServices.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/math/Geometry.h"
#include "core/queries/BoxTree.h"

EPlayerCollision PlayerCollision;

namespace {

constexpr uint32_t kFailsPlayer = 0x400000;  // pushing the body out of it fails the mission

float& At(D3DXVECTOR3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float At(const D3DXVECTOR3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// The unit vector, or zero for a vector without length.
D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
    const float l = Length(v);
    return l > 0 ? v * (1.0f / l) : D3DXVECTOR3(0, 0, 0);
}

// The triangle touches the box (its own box first, then the exact test).
bool Touches(const strCollisionTriangle& t, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
    return BoxesOverlap(t.boxMin, t.boxMax, mn, mx) && 
           TriangleBoxOverlap(t.vertices[0], t.vertices[1], t.vertices[2], mn, mx);
}

// The box around the body at both positions. On a diagonal path it also covers corners the body
// never passes through, so it serves for gathering and early rejection.
void Union(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const BodyBox& box, D3DXVECTOR3* mn, D3DXVECTOR3* mx) {
    const D3DXVECTOR3 a0 = a + box.mn, a1 = a + box.mx, b0 = b + box.mn, b1 = b + box.mx;
    D3DXVec3Minimize(mn, &a0, &b0);
    D3DXVec3Maximize(mx, &a1, &b1);
}

// Side planes of a prism and its twelve edges and face triangles, in corner
// numbers of the prism.
constexpr int kSides[4][4] = {{0, 3, 7, 4}, {1, 2, 6, 5}, {3, 2, 6, 7}, {0, 1, 5, 4}};
constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                               {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
constexpr int kFaces[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {0, 3, 7}, {0, 7, 4},
                               {1, 2, 6}, {1, 6, 5}, {3, 2, 6}, {3, 6, 7}, {0, 1, 5}, {0, 5, 4}};

// Expects the corners in MakePrism's order: 0 to 3 on the end face with the lower coordinate on
// `axis`, 4 to 7 on the other. The tests go from cheap to costly: a vertex inside, all vertices
// beyond one plane, then edge crossings.
bool PrismHitsTriangle(int axis, const D3DXVECTOR3 p[8], const strCollisionTriangle& t) {
    const D3DXVECTOR3* v = t.vertices;
    const float lo = At(p[0], axis), hi = At(p[4], axis);
    D3DXVECTOR3 centre(0, 0, 0);
    for (int i = 0; i < 8; ++i) centre += p[i];
    centre *= 0.125f;

    // Each side plane's normal turned to the inside. A prism whose end faces
    // lie in one plane (a sweep across its own face) has no inside: its side
    // planes are that plane, and only the crossings below can hit.
    D3DXVECTOR3 normals[4];
    bool solid = true;
    for (int s = 0; s < 4; ++s) {
        const D3DXVECTOR3& q0 = p[kSides[s][0]];
        // Entries 0, 1 and 3 of a side are a corner and its two neighbours, so the product of the
        // two edges stands square on the side.
        D3DXVECTOR3 n = Cross(p[kSides[s][1]] - q0, p[kSides[s][3]] - q0);
        const float inward = Dot(centre - q0, n);
        if (!(inward != 0)) solid = false;
        normals[s] = inward < 0 ? -n : n;
    }
    float side[3][4];
    // The normals are not unit vectors, so these values are not distances; only their signs are
    // used.
    for (int k = 0; k < 3; ++k)
        for (int s = 0; s < 4; ++s) side[k][s] = Dot(v[k] - p[kSides[s][0]], normals[s]);

    // 1. A vertex inside.
    if (solid)
        for (int k = 0; k < 3; ++k) {
            const float a = At(v[k], axis);
            // Limits are inclusive, so a vertex lying on a face counts as a hit.
            if (a >= lo && a <= hi && side[k][0] >= 0 && side[k][1] >= 0 && side[k][2] >= 0 && side[k][3] >= 0)
                return true;
        }
    // 2. All three vertices beyond one plane.
    if (At(v[0], axis) < lo && At(v[1], axis) < lo && At(v[2], axis) < lo) return false;
    if (At(v[0], axis) > hi && At(v[1], axis) > hi && At(v[2], axis) > hi) return false;
    if (solid)
        for (int s = 0; s < 4; ++s)
            if (side[0][s] < 0 && side[1][s] < 0 && side[2][s] < 0) return false;
    // 3. A prism edge through the triangle.
    for (const auto& e : kEdges)
        if (IntersectSegmentTriangle(p[e[0]], p[e[1]], v[0], v[1], v[2])) return true;
    // 4. A triangle edge through a face of the prism.
    for (int k = 0; k < 3; ++k) {
        // Needed besides test 3: a thin triangle can pierce a face without any prism edge passing
        // through it.
        const D3DXVECTOR3 &a = v[k], &b = v[(k + 1) % 3];
        for (const auto& f : kFaces)
            if (IntersectSegmentTriangle(a, b, p[f[0]], p[f[1]], p[f[2]])) return true;
    }
    return false;
}

// The prism between the faces on `axis` (the minimum face when `maxFace` is
// false) of the box at a and at b, and its box.
void MakePrism(int axis, bool maxFace, const D3DXVECTOR3& aMin, const D3DXVECTOR3& aMax, const D3DXVECTOR3& bMin,
               const D3DXVECTOR3& bMax, D3DXVECTOR3 p[8], D3DXVECTOR3* mn, D3DXVECTOR3* mx) {
    // The two axes across the face: 1 and 2 for x, 0 and 2 for y, 0 and 1 for z.
    const int u = axis == 0 ? 1 : 0, w = axis == 2 ? 1 : 2;
    const float fa = At(maxFace ? aMax : aMin, axis), fb = At(maxFace ? bMax : bMin, axis);
    // The end with the lower coordinate comes first, whatever the direction of travel, because
    // PrismHitsTriangle takes lo from corner 0 and hi from corner 4. A face going from 10 at a to
    // 4 at b puts b's end into corners 0 to 3.
    const bool aFirst = fa <= fb;
    const D3DXVECTOR3* lowMin = aFirst ? &aMin : &bMin;
    const D3DXVECTOR3* lowMax = aFirst ? &aMax : &bMax;
    const D3DXVECTOR3* highMin = aFirst ? &bMin : &aMin;
    const D3DXVECTOR3* highMax = aFirst ? &bMax : &aMax;
    const float lowFace = aFirst ? fa : fb, highFace = aFirst ? fb : fa;
    for (int half = 0; half < 2; ++half) {
        const D3DXVECTOR3& lo = half ? *highMin : *lowMin;
        const D3DXVECTOR3& hi = half ? *highMax : *lowMax;
        const float face = half ? highFace : lowFace;
        // round the face: (u0, w0), (u1, w0), (u1, w1), (u0, w1)
        const float us[4] = {At(lo, u), At(hi, u), At(hi, u), At(lo, u)};
        const float ws[4] = {At(lo, w), At(lo, w), At(hi, w), At(hi, w)};
        for (int i = 0; i < 4; ++i) {
            D3DXVECTOR3& c = p[half * 4 + i];
            At(c, axis) = face;
            At(c, u) = us[i];
            At(c, w) = ws[i];
        }
    }
    *mn = *mx = p[0];
    for (int i = 1; i < 8; ++i) {
        D3DXVec3Minimize(mn, mn, &p[i]);
        D3DXVec3Maximize(mx, mx, &p[i]);
    }
}

}  // namespace

EPlayerCollision::EPlayerCollision() : triangles(new strCollisionTriangle[kMaxTriangles]) {}

bool EPlayerCollision::PrismHitsTriangleX(const D3DXVECTOR3 p[8], const strCollisionTriangle& t) {
    return PrismHitsTriangle(0, p, t);
}
bool EPlayerCollision::PrismHitsTriangleY(const D3DXVECTOR3 p[8], const strCollisionTriangle& t) {
    return PrismHitsTriangle(1, p, t);
}
bool EPlayerCollision::PrismHitsTriangleZ(const D3DXVECTOR3 p[8], const strCollisionTriangle& t) {
    return PrismHitsTriangle(2, p, t);
}

// ---- gathering ----------------------------------------------------------------------------

void EPlayerCollision::Gather(const BodyBox& box, const D3DXVECTOR3& current, const D3DXVECTOR3& wanted) {
    // The player's own body is taken out of the tables while gathering.
    EWorldObject* self = Engine.Game().PlayerBodyObject();
    const uint32_t saved = self ? Engine.GetObjectState(self) : 0;
    if (self) Engine.SetObjectState(self, 0, STATE_COLLIDES);
    Union(current, wanted, box, &cacheMin, &cacheMax);
    const D3DXVECTOR3 grow(kCacheGrowth, kCacheGrowth, kCacheGrowth);
    // The slides, detours and put-downs of a move leave the straight path, so the list has to
    // reach beyond the two end boxes.
    cacheMin -= grow;
    cacheMax += grow;
    triangleCount = 0;
    CatchTriangles.Collect(cacheMin, cacheMax, &triangleCount, triangles.get(), kMaxTriangles, 0);
    if (self) Engine.SetObjectState(self, saved, 0xffffffffu);
}

void EPlayerCollision::Regather(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
    // Unlike a move's gathering this one leaves the body's bit alone, so a
    // registered body can gather its own box here.
    cacheMin = mn;
    cacheMax = mx;
    // The new list replaces the old one, so later tests of the same move see only what lies around
    // this box.
    triangleCount = 0;
    CatchTriangles.Collect(cacheMin, cacheMax, &triangleCount, triangles.get(), kMaxTriangles, 0);
    ++regathers;
}

// ---- box tests ----------------------------------------------------------------------------

bool EPlayerCollision::BoxTouches(const D3DXVECTOR3& position, const BodyBox& box) const {
    const D3DXVECTOR3 mn = position + box.mn, mx = position + box.mx;
    for (int i = 0; i < triangleCount; ++i)
        if (Touches(triangles[i], mn, mx)) return true;
    return false;
}

// Picks the touching triangle whose normal points most against the reference. For (0, -1, 0) a
// floor normal (0, 1, 0) gives -1 and a wall gives 0, so the floor wins; on a tie the first one
// stays. `normal` is left alone when nothing touches.
bool EPlayerCollision::FindContactNormal(const D3DXVECTOR3& position, const BodyBox& box,
                                         const D3DXVECTOR3& reference, D3DXVECTOR3* normal) const {
    const D3DXVECTOR3 mn = position + box.mn, mx = position + box.mx;
    int best = -1;
    float bestDot = 0;
    for (int i = 0; i < triangleCount; ++i) {
        if (!Touches(triangles[i], mn, mx)) continue;
        const float d = Dot(triangles[i].normal, reference);
        if (best < 0 || d < bestDot) best = i, bestDot = d;
    }
    if (best < 0) return false;
    *normal = triangles[best].normal;
    return true;
}

bool EPlayerCollision::HighestContact(D3DXVECTOR3* point, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                                      const BodyBox& box) const {
    D3DXVECTOR3 mn, mx, corners[8], found[kBoxTriangleMaxPoints];
    Union(from, to, box, &mn, &mx);
    BoxCorners(mn, mx, corners);
    *point = mn;
    // The search starts at the minimum corner of the box. If no contact lies above its bottom, the
    // result is true with that corner as the point, so only the height is meaningful then.
    bool any = false;
    for (int i = 0; i < triangleCount; ++i) {
        const strCollisionTriangle& t = triangles[i];
        // A triangle whose box misses the box has no contact points with it.
        if (!BoxesOverlap(t.boxMin, t.boxMax, mn, mx)) continue;
        // Reset for each triangle, so `found` holds the points of one triangle at a time.
        int n = 0;
        if (!IntersectBoxTriangle(t.vertices[0], t.vertices[1], t.vertices[2], mn, mx, corners, &n, found)) continue;
        any = true;
        for (int k = 0; k < n; ++k)
            if (found[k].y > point->y) *point = found[k];
    }
    return any;
}

// A box moved in a straight line covers its two end boxes and the prisms drawn by its six faces,
// so these eight shapes are tested. k / 2 gives the axis and an odd k the maximum face: k = 3 is
// the upper y face.
bool EPlayerCollision::SweptBoxHits(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const BodyBox& box) const {
    const D3DXVECTOR3 aMin = from + box.mn, aMax = from + box.mx, bMin = to + box.mn, bMax = to + box.mx;
    D3DXVECTOR3 prism[6][8], pMin[6], pMax[6];
    for (int k = 0; k < 6; ++k) MakePrism(k / 2, k % 2 != 0, aMin, aMax, bMin, bMax, prism[k], &pMin[k], &pMax[k]);
    // Both ends and every prism lie inside the box of the two ends: a
    // triangle that misses it can hit none of them.
    D3DXVECTOR3 uMin, uMax;
    D3DXVec3Minimize(&uMin, &aMin, &bMin);
    D3DXVec3Maximize(&uMax, &aMax, &bMax);
    for (int i = 0; i < triangleCount; ++i) {
        const strCollisionTriangle& t = triangles[i];
        if (!BoxesOverlap(t.boxMin, t.boxMax, uMin, uMax)) continue;
        // The end boxes also settle a sweep of no length, whose prisms are all flat.
        if (Touches(t, aMin, aMax) || Touches(t, bMin, bMax)) return true;
        for (int k = 0; k < 6; ++k) {
            if (!BoxesOverlap(t.boxMin, t.boxMax, pMin[k], pMax[k])) continue;
            const int axis = k / 2;
            const bool hit = axis == 0 ? PrismHitsTriangleX(prism[k], t)
                             : axis == 1 ? PrismHitsTriangleY(prism[k], t)
                                         : PrismHitsTriangleZ(prism[k], t);
            if (hit) return true;
        }
    }
    return false;
}

// ---- sweep and slide ------------------------------------------------------------------------

void EPlayerCollision::Sweep(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const BodyBox& box,
                             SweepResult* out) {
    D3DXVECTOR3 mn, mx;
    Union(from, to, box, &mn, &mx);
    mn -= D3DXVECTOR3(1, 1, 1);
    mx += D3DXVECTOR3(1, 1, 1);
    const bool inside = mn.x >= cacheMin.x && mn.y >= cacheMin.y && mn.z >= cacheMin.z && mx.x <= cacheMax.x &&
                        mx.y <= cacheMax.y && mx.z <= cacheMax.z;
    // Without this check a path leaving the cached box would count as free just because its
    // triangles were not gathered.
    if (!inside) Regather(mn, mx);

    out->stuck = 0;
    if (!SweptBoxHits(from, to, box)) {
        out->hit = 0;
        out->stop = to;
        out->fraction = 1;
        // A free sweep reports the direction back along the path, or zero if there was no motion.
        // A put-down that meets nothing thus gives (0, 1, 0).
        out->normal = Unit(from - to);
        return;
    }
    out->hit = 1;
    const D3DXVECTOR3 move = to - from, d = Unit(move);
    D3DXVECTOR3 current = from;
    float fraction = 0;
    // Halving search for the free part of the path, to a sixteenth. With an obstacle at 0.7, 0.5
    // is free, 0.75 hits, then 0.625 and 0.6875 are free. The result is at most 0.9375, so a hit
    // never reports the full move.
    for (float weight : {0.5f, 0.25f, 0.125f, 0.0625f}) {
        const D3DXVECTOR3 candidate = current + move * weight;
        // Tested from the start each time, so the whole path up to the candidate is free and not
        // only its last piece.
        if (!SweptBoxHits(from, candidate, box)) {
            current = candidate;
            fraction += weight;
        }
    }
    // Stuck means that no step was free and the box already touches something at the start. The
    // normal is not written in this case, so callers must look at `stuck` first.
    if (fraction == 0 && BoxTouches(from, box)) {
        out->stuck = 1;
        out->stop = from;
        out->fraction = 0;
        return;
    }
    out->stop = current;
    out->fraction = fraction;
    // The stop lies short of the obstacle, so contact is looked for 1, 2 and 3 units further on.
    // On a long move the gap can be larger: a sixteenth of 80 is 5. The reversed direction then
    // serves as the normal.
    for (int k = 1; k <= 3; ++k)
        if (FindContactNormal(current + d * float(k), box, d, &out->normal)) return;
    out->normal = -d;
}

// Takes out the part of v that runs into the plane. An overbounce above 1 leaves a slight motion
// away from it: (100, 0, 5) against the normal (-1, 0, 0) with 1.01 becomes (-1, 0, 5).
void EPlayerCollision::ClipVelocity(const D3DXVECTOR3& v, const D3DXVECTOR3& normal, D3DXVECTOR3* out,
                                    float overbounce) {
    const float back = Dot(v, normal) * overbounce;
    D3DXVECTOR3 r = v - normal * back;
    // Drops tiny remainders so they do not build up into drift. The work is done in r because
    // SlideMove passes the same vector as input and output.
    for (int a = 0; a < 3; ++a)
        if (At(r, a) > -0.1f && At(r, a) < 0.1f) At(r, a) = 0;
    *out = r;
}

// Here velocity is the displacement of the whole move, and `time` is the share of it still to be
// used. On return it holds the displacement as the contacts bent it.
void EPlayerCollision::SlideMove(D3DXVECTOR3* position, D3DXVECTOR3* velocity, const BodyBox& box) {
    D3DXVECTOR3 pos = *position, vel = *velocity;
    const D3DXVECTOR3 entry = vel;
    D3DXVECTOR3 planes[2];
    int planeCount = 0;
    float time = 1;
    for (int bump = 0; bump < 2; ++bump) {
        SweepResult r;
        Sweep(pos, pos + vel * time, box, &r);
        if (r.stuck) {
            vel = D3DXVECTOR3(0, 0, 0);
            break;
        }
        // After real progress the earlier planes belong to another place and no longer restrict
        // the motion.
        if (r.fraction > 0) {
            pos = r.stop;
            planeCount = 0;
        }
        if (!r.hit) break;
        // A stop at 0.75 leaves 0.25 of the move for the next bump.
        time *= 1 - r.fraction;
        D3DXVECTOR3 n = r.normal;
        if (n.y < kFloorNormalY) n.y = 0;  // a wall: level, but not renormalised
        planes[planeCount++] = n;

        // Looks for a plane whose clipped velocity does not run into the other one.
        bool found = false;
        for (int i = 0; i < planeCount && !found; ++i) {
            ClipVelocity(vel, planes[i], &vel, 1.01f);
            found = true;
            for (int j = 0; j < planeCount; ++j)
                if (j != i && Dot(vel, planes[j]) < 0) found = false;
        }
        if (!found) {
            if (planeCount != 2) {
                vel = D3DXVECTOR3(0, 0, 0);
                break;
            }
            // Two planes that block each other leave only the line they share. Walls with normals
            // (1, 0, 0) and (0, 0, 1) give (0, -1, 0), so only vertical motion remains.
            const D3DXVECTOR3 crease = Cross(planes[0], planes[1]);
            vel = crease * Dot(crease, vel);
        }
        // A velocity turned square to the entry direction or against it would send the body back
        // and forth in a corner, so the level motion ends here; the vertical part is kept.
        if (Dot(vel, entry) <= 0) {
            vel.x = 0;
            vel.z = 0;
            break;
        }
    }
    *position = pos;
    *velocity = vel;
}

// Each touching triangle pushes the body one unit along its normal. The position is tested again
// for every triangle, so later ones see the body already moved. The pass limit ends the work when
// opposite faces keep pushing it to and fro.
void EPlayerCollision::PushOut(D3DXVECTOR3* position, const BodyBox& box) {
    for (int pass = 0; pass < kPushPasses; ++pass) {
        bool moved = false;
        for (int i = 0; i < triangleCount; ++i) {
            const strCollisionTriangle& t = triangles[i];
            if (!Touches(t, *position + box.mn, *position + box.mx)) continue;
            D3DXVECTOR3 n = t.normal;
            // A ceiling must not press the body into the floor. Its normal (0, -1, 0) becomes zero
            // here and does not count as movement.
            if (n.y < 0) n.y = 0;
            if (n.x != 0 || n.y != 0 || n.z != 0) moved = true;
            *position += n;
            if (t.owner && (Engine.GetObjectFlags(t.owner) & kFailsPlayer)) Actions().SetVariable("failed", nullptr);
        }
        if (!moved) break;
    }
}

// ---- the move -----------------------------------------------------------------------------

bool EPlayerCollision::Move(EWorldObject* body, D3DXVECTOR3* wanted, uint8_t* onGround, bool force) {
    // `wanted` comes in as the target and goes out as the position reached. The body itself is
    // repositioned here only when a carry runs out; otherwise applying the result is left to the
    // caller.
    BodyBox box;
    if (!wanted || !ObjectMeshBox(body, &box.mn, &box.mx)) return false;

    // 2. A carried-over correction goes on first, along its direction.
    if (carryPending) {
        D3DXVECTOR3 current(0, 0, 0);
        Engine.GetObjectPosition(body, &current);
        // The larger of the distance asked for and the carry speed's share of this frame, so the
        // carry is worked off even when no motion is asked for.
        const float s = std::max(Length(*wanted - current), kCarrySpeed * Engine.m_fFrameTime);
        if (s < carryLeft) {
            *wanted = current + carryDir * s;
            carryLeft -= s;
            if (onGround) *onGround = 1;
            return true;
        }
        // What is left is shorter than this frame's share, so the body is put at the end of the
        // carry and an ordinary move towards `wanted` follows from there.
        Engine.SetObjectPosition(body, current + carryDir * carryLeft);
        carryPending = 0;
        carryDir = D3DXVECTOR3(0, 0, 0);
        carryLeft = 0;
    }

    // 3.-4.
    D3DXVECTOR3 current(0, 0, 0);
    Engine.GetObjectPosition(body, &current);
    // Written so that a distance that is NaN also counts as no motion. `force` lets even a
    // standing body go through the whole move.
    if (!(Length(*wanted - current) >= 0.001f) && !force) {
        *wanted = current;
        return false;
    }
    // The steps above work without onGround; from here on it is required.
    if (!onGround) return false;
    *onGround = 0;
    const D3DXVECTOR3 target = *wanted;
    Gather(box, current, target);

    // 5. Out of whatever the body stands in.
    if (BoxTouches(current, box)) PushOut(&current, box);
    // PushOut may have changed `current`, so the move is measured from the freed position to the
    // unchanged target.
    const D3DXVECTOR3 start = current, move = target - start;

    // 6. Plain slide.
    D3DXVECTOR3 p1 = start, v = move;
    SlideMove(&p1, &v, box);

    // 7. The same slide a step higher, then put down.
    const D3DXVECTOR3 up(0, kStepHeight, 0);
    D3DXVECTOR3 p2 = start + up;
    // Under a low ceiling the raised box would start inside something, so this slide then begins
    // at the start height.
    if (BoxTouches(p2, box)) p2 = start;
    v = move;
    SlideMove(&p2, &v, box);
    SweepResult down;
    Sweep(p2, p2 - up, box, &down);
    // A put-down that starts stuck finds no ground: the last normal stays.
    if (!down.stuck) contactNormal = down.normal;
    const D3DXVECTOR3 stepped = down.stop;

    // 8. Keep the plain slide when the step found no floor or went less far.
    D3DXVECTOR3 result;
    if (contactNormal.y < kFloorNormalY || Length(stepped - start) < Length(p1 - start)) {
        result = p1;
        // Looks 2 units below the plain slide for its ground. The downward reference picks the
        // normal that points up the most, and with nothing there the normal becomes straight up.
        if (!FindContactNormal(p1 - D3DXVECTOR3(0, 2, 0), box, D3DXVECTOR3(0, -1, 0), &contactNormal))
            contactNormal = D3DXVECTOR3(0, 1, 0);
    } else {
        result = stepped;
    }

    // 9. Round corners: four sideways detours, the one that ends nearest the target.
    float best = Length(target - result);
    const bool floor = contactNormal.y >= kFloorNormalY;
    const D3DXVECTOR3 sideways[4] = {{8, 0, 0}, {-8, 0, 0}, {0, 0, 8}, {0, 0, -8}};
    for (const D3DXVECTOR3& side : sideways) {
        // Starts from the best result so far, so a detour that helped is the base of the next one.
        D3DXVECTOR3 probe = result + side;
        if (floor) probe.y += 8;
        if (BoxTouches(probe, box)) continue;
        // The first slide goes sideways, the second heads for the target from wherever the first
        // one ended.
        D3DXVECTOR3 q = result, step = probe - result;
        SlideMove(&q, &step, box);
        step = target - q;
        SlideMove(&q, &step, box);
        const float d = Length(target - q);
        // A detour must end strictly nearer to the target, so on a tie the earlier result stays.
        if (d < best) result = q, best = d;
    }

    // 10.
    onFloor = contactNormal.y >= kFloorNormalY ? 1 : 0;

    // 11. A body that went more than 2 further than asked takes the step path
    // instead, spread over the next frames.
    const float m = Length(move), r = Length(result - start);
    if (m > 0 && r > 0 && m + 2 < r) {
        SweepResult rise;
        Sweep(start, start + up, box, &rise);
        if (!rise.stuck) {
            // The raised slide tries at least 42 units, so that a short move can get past the edge
            // of a step: m = 10 is scaled by 4.2, while m = 50 stays as it is.
            D3DXVECTOR3 q = rise.stop, step = move * (std::max(m, 42.0f) / m);
            SlideMove(&q, &step, box);
            SweepResult fall;
            Sweep(q, q - up, box, &fall);
            if (!fall.stuck) {
                const D3DXVECTOR3 delta = fall.stop - start;
                const float L = Length(delta);
                if (L >= 0.01f) {
                    // Only the distance asked for is covered now and the rest is carried: m = 10
                    // and L = 30 give 10 in this call and leave 20 in carryLeft.
                    if (m <= L) {
                        carryDir = delta * (1.0f / L);
                        carryLeft = L - m;
                        carryPending = 1;
                        result = start + carryDir * m;
                    } else {
                        result = fall.stop;
                    }
                }
            }
        }
    }

    // 12. Down onto ground up to 4 below, unless jumping.
    if (!Engine.Game().PlayerJumpFlag()) {
        D3DXVECTOR3 contact;
        // Sets the bottom of the box 0.03 above the highest contact, and min keeps this from
        // raising the body. With the contact at 10 and box.mn.y at -20 the limit is 30.03: a
        // height of 32 comes down to it, 30 stays.
        if (HighestContact(&contact, result, result - D3DXVECTOR3(0, 4, 0), box))
            result.y = std::min(result.y, contact.y + std::fabs(box.mn.y) + 0.03f);
    }

    // 13.
    if (BoxTouches(result - D3DXVECTOR3(0, 1, 0), box)) *onGround = 1;
    *wanted = result;
    // onGround says that something lies within 1 below the result, whatever its slope, while
    // onFloor judges the slope of the last contact normal.
    return true;
}

// Tests the box at the given position only, not the way there. False also stands for a null
// position or a body without a mesh box, and the call replaces the gathered triangle list.
bool EPlayerCollision::IsBoxFree(EWorldObject* body, const D3DXVECTOR3* position) {
    BodyBox box;
    if (!position || !ObjectMeshBox(body, &box.mn, &box.mx)) return false;
    D3DXVECTOR3 current(0, 0, 0);
    Engine.GetObjectPosition(body, &current);
    Gather(box, current, *position);
    return !BoxTouches(*position, box);
}
