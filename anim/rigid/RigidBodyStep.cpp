// The rigid body's frame: the fixed steps, the write-back of centre and
// orientation, sleep, the gathering of world triangles, the collision passes
// and the contact trigger.
#include <algorithm>
#include <cmath>

#include "anim/rigid/ERigidBodyVerlet.h"
#include "anim/rigid/RigidBodyMath.h"
#include "core/base/Base.h"
#include "core/engine/ActionServices.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/math/Geometry.h"

using namespace rigid;

namespace {

// Moves an awake body through one frame and makes its world object follow. Update gathers nearby
// triangles once, then runs one or two steps against that set. A step moves the particles,
// alternates stick relaxation with face collision, pushes out remaining crossings and finally
// sweeps ahead. The passes share the gathered buffer and its mark bits, so SelectTriangles must
// run before CollectSubTriangles, and that before the crossing tests on the copies. Centre and
// orientation are then read from the particles, and the last two centres feed the sleep test and
// the next gather.
constexpr int kRelaxations = 4;
constexpr int kContactPasses = 4;
constexpr int kResolvePasses = 30;
constexpr float kNearlyCoincident = 0.01f;
constexpr float kSubBoxGrowth = 1.1f;
constexpr float kSweepMin = 0.05f;
constexpr float kSweepAhead = 1.3f;
constexpr float kSweepPush = 0.69f;
constexpr int kSweepParticles = 4;
constexpr float kTriggerDrop = 2.0f;

// mn and mx must already hold a real point, as zeros would pull the origin into the box.
void Grow(D3DXVECTOR3& mn, D3DXVECTOR3& mx, const D3DXVECTOR3& p) {
    D3DXVec3Minimize(&mn, &mn, &p);
    D3DXVec3Maximize(&mx, &mx, &p);
}

bool BoxesTouch(const D3DXVECTOR3& amin, const D3DXVECTOR3& amax, const D3DXVECTOR3& bmin, const D3DXVECTOR3& bmax) {
    // Equality counts as touching, so the flat box of an axis-aligned triangle can still be found.
    return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y && amin.z <= bmax.z &&
           amax.z >= bmin.z;
}

// The face (three points) and the triangle cross: an edge of the face through
// the triangle, or an edge of the triangle through the face. The crossing
// point of the first edge that crosses goes to *point when asked.
bool Crosses(const D3DXVECTOR3* f, const strCollisionTriangle& t, D3DXVECTOR3* point = nullptr) {
    const D3DXVECTOR3* v = t.vertices;
    // Both loops are needed: when a small triangle pierces the middle of a large face, no edge of
    // the face meets it, and only the triangle's own edges show the crossing.
    for (int e = 0; e < 3; ++e) {
        const D3DXVECTOR3& a = f[e];
        const D3DXVECTOR3& b = f[(e + 1) % 3];
        if (point ? IntersectSegmentTriangleHit(a, b, v[0], v[1], v[2], t.normal, point)
                  : IntersectSegmentTriangleN(a, b, v[0], v[1], v[2], t.normal))
            return true;
    }
    for (int e = 0; e < 3; ++e) {
        const D3DXVECTOR3& a = v[e];
        const D3DXVECTOR3& b = v[(e + 1) % 3];
        if (point ? IntersectSegmentTriangleAt(a, b, f[0], f[1], f[2], point)
                  : IntersectSegmentTriangle(a, b, f[0], f[1], f[2]))
            return true;
    }
    return false;
}

}  // namespace

// ---- the frame ----------------------------------------------------------------------

void ERigidBodyVerlet::Update() {
    if (Engine.m_bTimeSkip || !m_bBuilt || !m_bAwake) return;
    const float frame = Engine.m_fFrameTime;
    const int secondsBefore = int(m_fAwakeSeconds);
    m_fAccumulator += frame;
    if (m_fAccumulator > 0) {
        // Gathers for the largest number of steps, as the loop below has yet to show how many will
        // run.
        GatherTriangles(kMaxSteps);
        int steps = 0;
        do {
            Step();
            m_fAccumulator -= m_Params.m_fStepLength;
            // With a step of 0.03 and a frame of 0.05, the accumulator goes 0.05, 0.02, -0.01: two
            // steps, with the overshoot carried as a debt into the next frame.
            ++steps;
        } while (m_fAccumulator >= 0 && steps < kMaxSteps);
        // Time beyond two steps is dropped, so a long frame slows the body instead of leaving a
        // growing backlog.
        if (m_fAccumulator > 0) m_fAccumulator = 0;
        UpdateCentreAndOrientation();
        ++m_iUpdateCount;
        if (m_bSleepWhenStill && m_iUpdateCount > 5) {
            // The limit follows the frame time, capped so that a slow frame doesn't pass real
            // motion off as rest. Two successive moves of the centre must be under it, so a single
            // slow update, as at the top of a throw, is not enough.
            const float limit = m_Params.m_fSleepFactor * std::fmin(frame, 0.0666f);
            if (Distance(m_vCentre, m_vRestA) < limit && Distance(m_vRestA, m_vRestB) < limit) m_bAwake = 0;
        }
        // Shifted only after the test above, and B before A; otherwise the distances compared
        // would be zero.
        m_vRestB = m_vRestA;
        m_vRestA = m_vCentre;
    }
    m_fAwakeSeconds -= frame;
    if (m_fAwakeSeconds < 0) m_bAwake = 0;
    // Checks the trigger on falling asleep and when the whole seconds left change: 3.1 to 2.9 runs
    // it, 3.8 to 3.5 does not.
    if (!m_bAwake || int(m_fAwakeSeconds) != secondsBefore) RunContactTrigger();
}

void ERigidBodyVerlet::UpdateCentreAndOrientation() {
    const size_t n = m_pParticles.size();
    // Each branch finds the same point that the build measured the rest offsets from; a different
    // one would shift the mesh against its particles.
    if (m_iShape == 1) {
        D3DXVECTOR3 sum{0, 0, 0};
        for (const RigidParticle& p : m_pParticles) sum += p.pos;
        m_vCentre = sum / float(n);
    } else if (m_iShape == 2 || m_iShape == 3) {
        m_vCentre = (m_pParticles[n - 2].pos + m_pParticles[n - 1].pos) * 0.5f;
    } else {
        m_vCentre = m_pParticles[n - 1].pos;
    }
    Engine.SetObjectPosition(m_pOwner, m_vCentre);

    // R1 turns A's rest offset onto A's offset now; R2 then turns the plane
    // of A and B about A's offset until B lies in it as it does now.
    const RigidParticle& a = m_pParticles[size_t(m_iRef[0])];
    const RigidParticle& b = m_pParticles[size_t(m_iRef[1])];
    const D3DXVECTOR3 u = a.pos - m_vCentre;
    D3DXMATRIX r1, r2, r;
    RotationBetween(a.rest, u, &r1, nullptr, nullptr);
    D3DXVECTOR3 bTurned;
    D3DXVec3TransformNormal(&bTurned, &b.rest, &r1);
    const D3DXVECTOR3 v = b.pos - m_vCentre;
    D3DXVECTOR3 n1, n2;
    // Both normals are perpendicular to A's offset, so turning one onto the other is a turn about
    // that offset and leaves A where R1 put it.
    D3DXVec3Cross(&n1, &u, &bTurned);
    D3DXVec3Cross(&n2, &u, &v);
    RotationBetween(n1, n2, &r2, nullptr, nullptr);
    // D3DX multiplies row vectors, so R1 acts first and R2 second. In the same way the initial
    // orientation comes before the turn below. The turn is measured from the build pose, not the
    // last frame, so errors don't add up.
    D3DXMatrixMultiply(&r, &r1, &r2);
    D3DXQUATERNION turn, q;
    D3DXQuaternionRotationMatrix(&turn, &r);
    D3DXQuaternionMultiply(&q, &m_qInitial, &turn);
    Orientation o;
    o.SetQuaternion(q);
    Engine.SetObjectOrientation(m_pOwner, o);
}

// ---- gathering ----------------------------------------------------------------------

void ERigidBodyVerlet::GatherTriangles(int steps) {
    EWorldObject* player = Engine.HasGameServices() ? Engine.Game().PlayerBodyObject() : nullptr;
    const uint32_t ownState = m_pOwner ? m_pOwner->m_dwState : 0;
    const uint32_t playerState = player ? player->m_dwState : 0;
    // The body's own mesh must not be gathered, or it would collide with itself. The player's bit
    // is forced to the parameter's choice, and both are put back after the collection, so no
    // return may come between.
    if (m_pOwner) Engine.SetObjectState(m_pOwner, 0, STATE_COLLIDES);
    if (player) Engine.SetObjectState(player, m_Params.m_bCollideWithPlayer ? uint32_t(STATE_COLLIDES) : 0u, STATE_COLLIDES);

    const float reach = 0.2f * m_Params.m_fGravity + 1.1f;
    D3DXVECTOR3 ahead = (m_vRestA - m_vRestB) * reach;
    // Doubles once per step. With gravity 5 the reach is 2.1, so a last move of 3 over two steps
    // extends the box by 3 * 2.1 * 4 = 25.2, and its floor drops by 4.2.
    for (int k = 0; k < steps; ++k) ahead *= 2.0f;
    const float fall = float(steps) * reach;
    const D3DXVECTOR3 end = m_vRestA + ahead;
    D3DXVECTOR3 mn = m_vRestA + m_vExtentMin, mx = m_vRestA + m_vExtentMax;
    Grow(mn, mx, end + m_vExtentMin);
    Grow(mn, mx, end + m_vExtentMax);
    mn -= D3DXVECTOR3(1, 1, 1);
    mx += D3DXVECTOR3(1, 1, 1);
    mn.y -= fall;
    m_vGatherMin = mn, m_vGatherMax = mx;
    m_iNumTrojkaty = 0;
    CatchTriangles.Collect(mn, mx, &m_iNumTrojkaty, m_pTrojkaty.get(), kMaxTriangles, 2);
    // The later loops run to this count without a bound of their own, so it has to stay within the
    // buffer.
    m_iNumTrojkaty = std::clamp(m_iNumTrojkaty, 0, int(kMaxTriangles));

    if (m_pOwner) Engine.SetObjectState(m_pOwner, ownState, STATE_COLLIDES);
    if (player) Engine.SetObjectState(player, playerState, STATE_COLLIDES);
}

// ---- the step -----------------------------------------------------------------------

void ERigidBodyVerlet::Step() {
    const float drop = 0.2f * m_Params.m_fGravity;
    for (RigidParticle& p : m_pParticles) {
        // The velocity is pos minus prev. A particle going from y = 10 to 9 under gravity 5 lands
        // at 7: one down from its speed, one from the drop. The step length does not enter, so
        // changing it changes how fast the body falls in real time.
        D3DXVECTOR3 next = p.pos * 2.0f - p.prev;
        next.y -= drop;
        p.prev = p.pos;
        p.pos = next;
    }
    for (int pass = 0; pass < kRelaxations; ++pass) {
        for (const RigidStick& s : m_pSticks) {
            D3DXVECTOR3& pi = m_pParticles[size_t(s.a)].pos;
            D3DXVECTOR3& pj = m_pParticles[size_t(s.b)].pos;
            const D3DXVECTOR3 d = pj - pi;
            // So short a stick gives no usable direction, so its ends are forced apart along a
            // fixed diagonal.
            if (std::fabs(d.x) <= kNearlyCoincident && std::fabs(d.y) <= kNearlyCoincident &&
                std::fabs(d.z) <= kNearlyCoincident) {
                pi -= D3DXVECTOR3(0.1f, 0.1f, 0.1f);
                pj += D3DXVECTOR3(0.1f, 0.1f, 0.1f);
                continue;
            }
            // Corrects the length without a square root. A rest length of 10 stretched to 12 gives
            // 100 / 244 - 0.5 = -0.09; each end moves in by about 1.08 and the stick becomes 9.84.
            // At rest length m is zero.
            const float m = s.restSq / (s.restSq + D3DXVec3Dot(&d, &d)) - 0.5f;
            pi -= d * m;
            pj += d * m;
        }
        // The starts are included because CollideFaces follows each face from its start to its
        // present place.
        D3DXVECTOR3 mn = m_pParticles[0].pos, mx = mn;
        for (const RigidParticle& p : m_pParticles) Grow(mn, mx, p.pos), Grow(mn, mx, p.start);
        if (SelectTriangles(mn, mx) > 0) CollideFaces();
    }
    // Selects again, as the last collision pass moved particles, and around end positions only,
    // since the crossings to resolve are those of the faces where they now stand.
    D3DXVECTOR3 mn = m_pParticles[0].pos, mx = mn;
    for (const RigidParticle& p : m_pParticles) Grow(mn, mx, p.pos);
    if (SelectTriangles(mn, mx) > 0) ResolveContacts();
    Sweep();
    // Moved up only here: the four passes and the sweep all measure from where the step began.
    for (RigidParticle& p : m_pParticles) p.start = p.pos;
}

int ERigidBodyVerlet::SelectTriangles(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx) {
    m_iNumSelected = 0;
    for (int i = 0; i < m_iNumTrojkaty; ++i) {
        strCollisionTriangle& t = m_pTrojkaty[i];
        if (BoxesTouch(t.boxMin, t.boxMax, mn, mx)) {
            t.spare |= kSelected;
            ++m_iNumSelected;
        } else {
            // Cleared explicitly, because the same buffer is selected from several times per step
            // and an old mark would let a distant triangle in.
            t.spare &= ~kSelected;
        }
    }
    return m_iNumSelected;
}

// The selected triangles whose boxes touch the box of the six points, grown
// about its centre by a tenth.
int ERigidBodyVerlet::CollectSubTriangles(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    D3DXVECTOR3 mn = a[0], mx = a[0];
    for (int k = 0; k < 3; ++k) Grow(mn, mx, a[k]), Grow(mn, mx, b[k]);
    const D3DXVECTOR3 c = (mn + mx) * 0.5f;
    // A box 10 wide becomes 11 wide, while an axis with no extent stays flat.
    const D3DXVECTOR3 half = (mx - mn) * (0.5f * kSubBoxGrowth);
    mn = c - half, mx = c + half;
    m_iNumSubTrojkaty = 0;
    for (int i = 0; i < m_iNumTrojkaty && m_iNumSubTrojkaty < kMaxTriangles; ++i) {
        const strCollisionTriangle& t = m_pTrojkaty[i];
        if ((t.spare & kSelected) && BoxesTouch(t.boxMin, t.boxMax, mn, mx)) m_pSubTrojkaty[m_iNumSubTrojkaty++] = t;
    }
    return m_iNumSubTrojkaty;
}

bool ERigidBodyVerlet::FaceCrossesSub(const D3DXVECTOR3* face) const {
    for (int i = 0; i < m_iNumSubTrojkaty; ++i)
        if (Crosses(face, m_pSubTrojkaty[i])) return true;
    return false;
}

// Moves the moving vertices from their starts toward their targets as far
// as the face can go without crossing a sub-triangle: the whole way when
// that is clear, else by halving steps.
void ERigidBodyVerlet::MoveToContact(D3DXVECTOR3* start, const D3DXVECTOR3* target, const bool* moving) const {
    D3DXVECTOR3 d[3];
    for (int k = 0; k < 3; ++k) d[k] = moving[k] ? target[k] - start[k] : D3DXVECTOR3(0, 0, 0);
    for (int pass = 0; pass < kContactPasses; ++pass) {
        D3DXVECTOR3 tried[3];
        for (int k = 0; k < 3; ++k) tried[k] = start[k] + d[k];
        // For a move of 8 with a wall at 5.5, the passes try 8 (crosses), 4 (clear), 6 (crosses)
        // and 5 (clear), and the vertex stops at 5. If no try is clear, start is left as it was.
        if (!FaceCrossesSub(tried)) {
            for (int k = 0; k < 3; ++k) start[k] = tried[k];
            if (pass == 0) return;
        }
        for (D3DXVECTOR3& v : d) v *= 0.5f;
    }
}

void ERigidBodyVerlet::CollideFaces() {
    for (const RigidFace& f : m_pFaces) {
        for (int k = 0; k < 3; ++k) {
            m_vFaceStart[k] = m_pParticles[size_t(f.v[k])].start;
            m_vFaceEnd[k] = m_pParticles[size_t(f.v[k])].pos;
        }
        if (CollectSubTriangles(m_vFaceStart, m_vFaceEnd) == 0) continue;
        // How far each vertex can go alone, then all three together toward it.
        D3DXVECTOR3 limit[3];
        // Each vertex is tried with the other two held at their starts, so one blocked corner does
        // not shorten the reach of the others.
        for (int k = 0; k < 3; ++k) {
            D3DXVECTOR3 start[3] = {m_vFaceStart[0], m_vFaceStart[1], m_vFaceStart[2]};
            bool moving[3] = {false, false, false};
            moving[k] = true;
            MoveToContact(start, m_vFaceEnd, moving);
            limit[k] = start[k];
        }
        D3DXVECTOR3 start[3] = {m_vFaceStart[0], m_vFaceStart[1], m_vFaceStart[2]};
        const bool all[3] = {true, true, true};
        // The solo limits can still cross when combined, so the whole face is moved toward them
        // under the same test.
        MoveToContact(start, limit, all);
        // Written at once, so a later face sharing the particle works from the corrected place.
        // prev stays, so pulling pos back also takes away the speed lost at the wall.
        for (int k = 0; k < 3; ++k) m_pParticles[size_t(f.v[k])].pos = start[k];
    }
}

void ERigidBodyVerlet::ResolveContacts() {
    for (const RigidFace& f : m_pFaces) {
        D3DXVECTOR3 face[3], start[3];
        for (int k = 0; k < 3; ++k) {
            face[k] = m_pParticles[size_t(f.v[k])].pos;
            start[k] = m_pParticles[size_t(f.v[k])].start;
        }
        if (CollectSubTriangles(face, start) == 0) continue;
        for (int k = 0; k < 3; ++k) {
            bool pushed = false;
            // Pushes this one vertex along the normals of the triangles crossed until a full pass
            // finds none, or gives up after 30. The pushes stay in face, so the next vertex starts
            // from the improved pose.
            for (int pass = 0; pass < kResolvePasses; ++pass) {
                bool crossed = false;
                for (int i = 0; i < m_iNumSubTrojkaty; ++i)
                    if (Crosses(face, m_pSubTrojkaty[i])) {
                        face[k] += m_pSubTrojkaty[i].normal;
                        crossed = pushed = true;
                    }
                if (!crossed) break;
            }
            if (pushed) {
                RigidParticle& p = m_pParticles[size_t(f.v[k])];
                // Setting prev as well stops the particle, so the push-out is not read as speed on
                // the next step.
                p.pos = p.prev = face[k];
            }
        }
    }
}

void ERigidBodyVerlet::Sweep() {
    const size_t n = m_pParticles.size();
    D3DXVECTOR3 now{0, 0, 0}, before{0, 0, 0};
    for (const RigidParticle& p : m_pParticles) now += p.pos, before += p.start;
    const D3DXVECTOR3 d = (now - before) / float(n);
    const float moved = D3DXVec3Length(&d);
    // Below this mean shift there is no reliable direction to look ahead in.
    if (moved < kSweepMin) return;
    for (int i = 0; i < m_iNumTrojkaty; ++i) m_pTrojkaty[i].spare &= ~kTouched;
    // The look-ahead has a fixed length of 1.3 whatever the speed; only the push below grows with
    // the movement.
    const D3DXVECTOR3 ahead = Unit(d) * kSweepAhead;
    m_iNumContacts = 0;
    for (const RigidFace& f : m_pFaces) {
        D3DXVECTOR3 face[3];
        for (int k = 0; k < 3; ++k) face[k] = m_pParticles[size_t(f.v[k])].pos + ahead;
        // Runs over the whole gathered set, as the shifted faces may leave the box the last
        // selection was made for.
        for (int i = 0; i < m_iNumTrojkaty; ++i) {
            D3DXVECTOR3 point;
            if (!Crosses(face, m_pTrojkaty[i], &point)) continue;
            m_pTrojkaty[i].spare |= kTouched;
            // Points past the array's end are dropped, but their triangles are already marked, so
            // the summed normal misses none.
            if (m_iNumContacts < kMaxContacts) m_vContacts[m_iNumContacts++] = point;
        }
    }
    if (m_iNumContacts == 0) return;
    D3DXVECTOR3 normal{0, 0, 0};
    // A triangle counts once however many faces reached it. Opposing normals can cancel, and then
    // the push is zero.
    for (int i = 0; i < m_iNumTrojkaty; ++i)
        if (m_pTrojkaty[i].spare & kTouched) normal += m_pTrojkaty[i].normal;
    const D3DXVECTOR3 push = Unit(normal) * (kSweepPush * moved);
    for (size_t i = 0; i < n; ++i) {
        // Negative means no contact compared yet. The result is stored by particle number, as
        // PushNearest expects.
        float best = -1;
        for (int c = 0; c < m_iNumContacts; ++c) {
            const float dist = Distance(m_pParticles[i].pos, m_vContacts[c]);
            if (best < 0 || dist < best) best = dist;
        }
        m_fHitDist[i] = best;
    }
    // Pushing just the four particles nearest the contacts makes the body turn as well as bounce.
    // A mean shift of 2 gives a push of 1.38.
    PushNearest(kSweepParticles, push);
}

// ---- the contact trigger ------------------------------------------------------------

void ERigidBodyVerlet::RunContactTrigger() {
    if (!m_pOwner) return;
    ActionParams action;
    Engine.GetActionParams(m_pOwner, &action);
    if (!action.m_szTargetMeshName[0]) return;
    // Sweep leaves its marks in the same bit, and they belong to faces shifted another way.
    for (int i = 0; i < m_iNumTrojkaty; ++i) m_pTrojkaty[i].spare &= ~kTouched;
    bool any = false;
    const D3DXVECTOR3 down{0, kTriggerDrop, 0};
    for (const RigidFace& f : m_pFaces) {
        D3DXVECTOR3 face[3];
        // A resting body stands clear of its floor, so the faces are lowered by 2 to make them
        // cross it.
        for (int k = 0; k < 3; ++k) face[k] = m_pParticles[size_t(f.v[k])].pos - down;
        for (int i = 0; i < m_iNumTrojkaty; ++i)
            if (Crosses(face, m_pTrojkaty[i])) {
                // The loop goes on after a hit, because the named mesh may own a triangle other
                // than the first one touched.
                m_pTrojkaty[i].spare |= kTouched;
                any = true;
            }
    }
    if (!any) return;
    std::vector<EWorldObject*> seen;
    for (int i = 0; i < m_iNumTrojkaty; ++i) {
        EWorldObject* target = m_pTrojkaty[i].owner;
        if (!(m_pTrojkaty[i].spare & kTouched) || !target || target->m_iType != OBJ_MESH || !target->m_pObject)
            continue;
        // Handles a mesh once, however many of its triangles were touched.
        if (std::find(seen.begin(), seen.end(), target) != seen.end()) continue;
        seen.push_back(target);
        // The search continues after a match, so if two touched meshes bear the name, both are
        // linked, the later one in the buffer last.
        if (CompareNames(target->m_szName, action.m_szTargetMeshName) != 0) continue;
        action.m_bEnabled = 0;
        action.m_bCanBeHeldUp = 0;
        Engine.SetActionParams(m_pOwner, action);
        Engine.LinkToCarrier(m_pOwner, target);
        if (action.m_szSetIfOnTarget[0]) Actions().SetVariable(action.m_szSetIfOnTarget, m_pOwner);
    }
}
