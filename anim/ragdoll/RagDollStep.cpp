// The rag-doll's fixed step: impulses and twitches, Verlet integration, the
// two constraint solvers, the half-space rules and the sticks against the
// world's triangles around the body.
#include <algorithm>
#include <cmath>

#include "anim/character/ZCharacterObject.h"
#include "anim/collision/ECatchTriangles.h"
#include "anim/ragdoll/RagDoll.h"
#include "core/base/Random.h"
#include "core/engine/EEngine.h"
#include "core/math/Geometry.h"

namespace ragdoll {

namespace {

// The particle sets that impulses and twitches push, by named index.
struct Set {
    int count;
    // The longest list is a leg's, with 26 entries. One of more than 28 would overrun the array in
    // a constant expression and fail to compile.
    int at[28];
};

constexpr Set Range(std::initializer_list<int> a) {
    Set s{0, {}};
    for (int i : a) s.at[s.count++] = i;
    return s;
}

constexpr Set kHead = Range({N("glowa1"), N("glowa2"), N("glowa3"), N("glowa4"), N("glowa5"), N("glowa6"),
                             N("glowa7"), N("glowa8")});
constexpr Set kUpperTorso = Range({N("P_tulow1"), N("P_tulow2"), N("P_tulow3"), N("P_tulow4"), N("L_tulow1"),
                                   N("L_tulow2"), N("L_tulow3"), N("L_tulow4")});
// Shares four tulow particles with the upper torso, so impulses to both groups add up there, while
// the opposite pushes of the last twitch cancel on them.
constexpr Set kLowerTorso = Range({N("P_miednica1"), N("P_miednica4"), N("L_miednica2"), N("L_miednica3"),
                                   N("miednica5"), N("miednica6"), N("P_tulow1"), N("P_tulow4"), N("L_tulow1"),
                                   N("L_tulow4")});
#define ARM(S)                                                                                                  \
    Range({N(S "tulow1"), N(S "tulow2"), N(S "tulow3"), N(S "tulow4"), N(S "ramie1"), N(S "ramie2"),            \
           N(S "ramie3"), N(S "ramie4"), N(S "ramie5"), N(S "ramie6"), N(S "ramie7"), N(S "ramie8"),            \
           N(S "lokiec1"), N(S "lokiec2"), N(S "lokiec3"), N(S "lokiec4"), N(S "lokiec5"), N(S "lokiec6"),      \
           N(S "przedramie5"), N(S "przedramie6"), N(S "przedramie7"), N(S "przedramie8")})
// The miednica names are passed whole because their numbers differ between the sides. lydka3 to
// lydka6 belong to FOOT, so a leg impulse reaches them only through the constraints.
#define LEG(S, M1, M2)                                                                                          \
    Range({N(M1), N(M2), N(S "poldupek1"), N(S "poldupek2"), N(S "poldupek3"), N(S "poldupek4"),                \
           N(S "poldupek5"), N(S "poldupek6"), N(S "udo1"), N(S "udo2"), N(S "udo3"), N(S "udo4"), N(S "udo5"),  \
           N(S "udo6"), N(S "udo8"), N(S "udo9"), N(S "kolano1"), N(S "kolano2"), N(S "kolano3"),               \
           N(S "kolano4"), N(S "kolano5"), N(S "kolano6"), N(S "lydka1"), N(S "lydka2"), N(S "lydka7"),         \
           N(S "lydka8")})
#define KNEE(S)                                                                                                 \
    Range({N(S "udo1"), N(S "udo2"), N(S "udo3"), N(S "udo4"), N(S "kolano1"), N(S "kolano2"), N(S "kolano3"),  \
           N(S "kolano4"), N(S "kolano5"), N(S "kolano6"), N(S "lydka1"), N(S "lydka2"), N(S "lydka7"),         \
           N(S "lydka8")})
#define FOOT(S) Range({N(S "lydka3"), N(S "lydka4"), N(S "lydka5"), N(S "lydka6")})
#define ELBOW(S)                                                                                                \
    Range({N(S "ramie2"), N(S "ramie3"), N(S "ramie6"), N(S "ramie7"), N(S "lokiec1"), N(S "lokiec2"),          \
           N(S "lokiec3"), N(S "lokiec4"), N(S "lokiec5"), N(S "lokiec6"), N(S "przedramie5"),                  \
           N(S "przedramie6"), N(S "przedramie7"), N(S "przedramie8")})
#define WRIST(S) Range({N(S "przedramie1"), N(S "przedramie2"), N(S "przedramie3"), N(S "przedramie4")})

constexpr Set kLeftArm = ARM("L_"), kRightArm = ARM("P_");
constexpr Set kLeftLeg = LEG("L_", "L_miednica2", "L_miednica3"), kRightLeg = LEG("P_", "P_miednica1", "P_miednica4");
constexpr Set kLeftKnee = KNEE("L_"), kRightKnee = KNEE("P_");
constexpr Set kLeftFoot = FOOT("L_"), kRightFoot = FOOT("P_");
constexpr Set kLeftElbow = ELBOW("L_"), kRightElbow = ELBOW("P_");
constexpr Set kLeftWrist = WRIST("L_"), kRightWrist = WRIST("P_");
#undef ARM
#undef LEG
#undef KNEE
#undef FOOT
#undef ELBOW
#undef WRIST

// The impulse groups' sets, by group number.
constexpr const Set* kGroupSet[7] = {&kHead, &kUpperTorso, &kLowerTorso, &kLeftArm, &kRightArm, &kLeftLeg, &kRightLeg};
constexpr int kGroupOrder[7] = {0, 3, 4, 5, 6, 1, 2};

// The twitches of groups 7 to 11: the pair whose direction they push along
// and their two pushes.
struct Twitch {
    float k;
    // The push points from `to` towards `from`, as the direction is P(from) - P(to).
    int from, to;
    const Set* first;
    float firstScale;
    const Set* second;
    float secondScale;
};
// Row i runs on impulse timer 7 + i, so the order of the rows is tied to the group numbers.
constexpr Twitch kTwitches[5] = {
    {1.0f, N("L_miednica2"), N("L_miednica3"), &kLeftKnee, 0.15f, &kLeftFoot, -0.31f},
    {1.0f, N("P_miednica1"), N("P_miednica4"), &kRightKnee, 0.15f, &kRightFoot, -0.31f},
    {0.6f, N("L_miednica3"), N("L_miednica2"), &kLeftElbow, 0.06f, &kLeftWrist, -0.1f},
    {0.6f, N("P_miednica4"), N("P_miednica1"), &kRightElbow, 0.06f, &kRightWrist, -0.1f},
    {0.8f, N("P_miednica4"), N("P_miednica1"), &kUpperTorso, 0.19f, &kLowerTorso, -0.19f},
};

D3DXVECTOR3 Unit(const D3DXVECTOR3& v) { return v / D3DXVec3Length(&v); }

}  // namespace

// Shifts position but not previous, so Integrate counts the push again as velocity. From rest, a
// push of 0.07 gives 0.14 in that step before gravity. A particle with contacts gets only the
// shift.
static void PushSet(ECharacterRagDoll& d, const Set& s, const D3DXVECTOR3& v) {
    for (int i = 0; i < s.count; ++i) d.P(s.at[i]) += v;
}

void ECharacterRagDoll::Update() {
    const float dt = Engine.m_fFrameTime;
    if (m_bBlendingBack) {
        m_fBlendElapsed += dt;
        // A blend length of 0 counts as finished, which also keeps it from being a divisor. At 0.3
        // into a blend of 1.2, f is 0.25.
        const bool moving = m_fBlendLength > 0 && m_fBlendElapsed < m_fBlendLength;
        const float f = moving ? m_fBlendElapsed / m_fBlendLength : 1.0f;
        for (int i = 0; i < m_iParticleCount; ++i) {
            ZParticle& p = m_Particles[i];
            p.position = moving ? p.blendSource + (p.blendTarget - p.blendSource) * f : p.blendTarget;
        }
        WriteBackToSkeleton();
        return;
    }
    // The accumulator may go below zero, and later frames pay that back. With a step of 0.02 and
    // frames of 0.03, the first frame takes two steps and leaves -0.01; the next needs only one.
    m_fAccumulator += dt;
    m_bStepped = 0;
    if (m_fAccumulator > 0) {
        if (m_bPrecise) GatherTriangles();
        const int iterations = m_bPrecise ? 4 : 1;
        for (int step = 0; step < 2 && m_fAccumulator > 0; ++step) {
            ApplyImpulses();
            m_bStepped = 1;
            Integrate();
            for (int it = 0; it < iterations; ++it) {
                // Set again in each iteration because the solvers move glowa8 like any other
                // particle and drag it off the point.
                if (m_bPinned) P(N("glowa8")) = m_vPinPoint;
                SatisfyDistanceConstraints();
                SatisfySelfCollisionConstraints();
                SatisfyHalfSpaceRules();
                // Comes last so that the other solvers cannot press a stick back through a
                // triangle later in the same iteration.
                if (m_bPrecise) CollideSticks();
            }
            for (int i = 0; i < m_iParticleCount; ++i) m_Particles[i].settled = m_Particles[i].position;
            m_fAccumulator -= m_fStepLength;
            m_fSimulatedTime += m_fStepLength;
        }
        // Time beyond two steps a frame is dropped: a slow frame rate slows the fall.
        if (m_fAccumulator > 0) m_fAccumulator = 0;
        WriteBackToSkeleton();
    }
    if (!m_bPinned) m_vPinPoint = P(N("glowa8"));
}

void ECharacterRagDoll::ApplyImpulses() {
    for (int i = 0; i < m_iParticleCount; ++i) m_Particles[i].stepStart = m_Particles[i].position;
    for (int g : kGroupOrder) {
        if (m_fImpulseTimer[g] > 0) {
            // A timer of 0.05 with a step of 0.02 gives three pushes, at 0.05, 0.03 and 0.01, and
            // then rests below zero.
            m_fImpulseTimer[g] -= m_fStepLength;
            PushSet(*this, *kGroupSet[g], m_vImpulse[g]);
        }
    }
    if (!m_bPinned) {
        const D3DXVECTOR3 d = Unit(P(N("P_tulow1")) - P(N("L_tulow1"))) * 0.07f;
        PushSet(*this, kRightLeg, d);
        PushSet(*this, kLeftLeg, -d);
    }
    for (int i = 0; i < 5; ++i) {
        const Twitch& tw = kTwitches[i];
        float& t = m_fImpulseTimer[7 + i];
        // A timer that has run out is refilled to between 0.9 and just under 0.9 + k, and nothing
        // is pushed until it falls below 0.9. With k = 0.6 and a remainder of 5000 it starts at
        // 1.2 and waits about 0.3. From 0.9 down to 0.1 both sets are pushed, after that only the
        // second.
        if (t <= 0) {
            t = 0.9f + 0.0001f * float(GameRand() % 10000) * tw.k;
        } else if (t < 0.9f) {
            if (t > 0.1f) PushSet(*this, *tw.first, Unit(P(tw.from) - P(tw.to)) * tw.firstScale);
            PushSet(*this, *tw.second, Unit(P(tw.from) - P(tw.to)) * tw.secondScale);
        }
        t -= m_fStepLength;
    }
    for (int i = 0; i < m_iParticleCount; ++i) {
        ZParticle& p = m_Particles[i];
        const D3DXVECTOR3 moved = p.position - p.stepStart;
        const float len = D3DXVec3Length(&moved);
        // Caps the sum of this step's pushes at one unit, since overlapping sets add up: a shift
        // of (3, 4, 0) becomes (0.6, 0.8, 0). Velocity the particle already had is not limited
        // here.
        if (len > 1.0f) p.position = p.stepStart + moved / len;
    }
}

void ECharacterRagDoll::Integrate() {
    for (int i = 0; i < m_iParticleCount; ++i) {
        ZParticle& p = m_Particles[i];
        if (p.contacts != 0) {
            // Its stick touched the world in the last step: it loses its velocity.
            p.previous = p.position;
            p.position.y -= kGravity;
            p.contacts = 0;
        } else {
            // The distance covered since previous serves as the velocity. kGravity is a drop per
            // step, not per second, so changing the step length changes how fast the body falls.
            D3DXVECTOR3 next = 2.0f * p.position - p.previous;
            next.y -= kGravity;
            p.previous = p.position;
            p.position = next;
        }
    }
}

void ECharacterRagDoll::SatisfyDistanceConstraints() {
    for (int i = 0; i < m_iDistanceCount; ++i) {
        const DistanceEntry& e = m_SDCTable[i];
        D3DXVECTOR3& a = *e.a;
        D3DXVECTOR3& b = *e.b;
        const D3DXVECTOR3 d = b - a;
        // The usual correction is a multiple of d, so it could not part two ends that lie at one
        // point.
        if (std::fabs(d.x) <= 0.01f && std::fabs(d.y) <= 0.01f && std::fabs(d.z) <= 0.01f) {
            // Coincident: push them apart along the diagonal.
            a -= D3DXVECTOR3(0.1f, 0.1f, 0.1f);
            b += D3DXVECTOR3(0.1f, 0.1f, 0.1f);
            continue;
        }
        // First-order correction without a square root, half to each end.
        const float f = e.lengthSq / (e.lengthSq + D3DXVec3Dot(&d, &d)) - 0.5f;
        // A negative f draws the ends together. For a length of 10 and ends 12 apart, f is 100 /
        // 244 - 0.5 = -0.09 and the new distance is about 9.84; repeated iterations bring it
        // nearer to 10.
        a -= f * d;
        b += f * d;
    }
}

void ECharacterRagDoll::SatisfySelfCollisionConstraints() {
    for (int i = 0; i < m_iSelfCollisionCount; ++i) {
        const DistanceEntry& e = m_SSCDCTable[i];
        D3DXVECTOR3& a = *e.a;
        D3DXVECTOR3& b = *e.b;
        const D3DXVECTOR3 d = b - a;
        const float dd = D3DXVec3Dot(&d, &d);
        // Only pairs farther apart than their limit are drawn in; nearer ones stay free. With a
        // limit of 10 and a distance of 20, f is -0.3 and the pair ends 8 apart.
        if (dd <= e.lengthSq) continue;
        const float f = e.lengthSq / (dd + e.lengthSq) - 0.5f;
        a -= f * d;
        b += f * d;
    }
}

void ECharacterRagDoll::GatherTriangles() {
    EWorldObject* body = Engine.HasGameServices() ? Engine.Game().PlayerBodyObject() : nullptr;
    const uint32_t kept = Engine.GetObjectState(body);
    // Out of the catch tables while the body gathers, so the player's own
    // body gives it no triangles.
    if (body) Engine.SetObjectState(body, kept & ~0x4u, 0x4u);
    const D3DXVECTOR3 centre = (m_pOwner->m_vBoxMin + m_pOwner->m_vBoxMax) * 0.5f;
    const D3DXVECTOR3 half = (m_pOwner->m_vBoxMax - m_pOwner->m_vBoxMin) * (0.5f * 1.1f);
    // The owner's box is where the body was; a body falling fast leaves it
    // within the frame's two steps and would pass through a floor it never
    // gathered, so the box reaches down as far as its fastest particle
    // falls in those steps.
    float fall = 0;
    for (int i = 0; i < m_iParticleCount; ++i)
        fall = std::max(fall, m_Particles[i].previous.y - m_Particles[i].position.y);
    D3DXVECTOR3 lo = centre - half;
    // If the last step fell by `fall`, the next two fall by fall + kGravity and fall + 2 *
    // kGravity, which add up to this amount.
    lo.y -= 2 * fall + 3 * kGravity;
    int count = 0;
    CatchTriangles.Collect(lo, centre + half, &count, m_pCharacterCollisionTrojkaty, kMaxTriangles, 1);
    m_uTriangleCount = uint32_t(count);
    // Stick serials count up from 0, so this value marks a triangle no stick has touched since the
    // gathering.
    for (uint32_t i = 0; i < m_uTriangleCount; ++i) m_pCharacterCollisionTrojkaty[i].spare = 0xFFFFFFFFu;
    m_iStickSerial = 0;
    if (body) Engine.SetObjectState(body, kept, 0xFFFFFFFFu);
}

namespace {

bool BoxesTouch(const D3DXVECTOR3& amin, const D3DXVECTOR3& amax, const D3DXVECTOR3& bmin,
                  const D3DXVECTOR3& bmax) {
    return amin.x <= bmax.x && bmin.x <= amax.x && amin.y <= bmax.y && bmin.y <= amax.y && amin.z <= bmax.z &&
           bmin.z <= amax.z;
}

bool Crosses(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const strCollisionTriangle& t) {
    return IntersectSegmentTriangleN(a, b, t.vertices[0], t.vertices[1], t.vertices[2], t.normal);
}

}  // namespace

// The serial rises for each stick, even one skipped by `continue`, and runs on through all
// iterations of the frame. Marks left by earlier sticks therefore never match the current one.
void ECharacterRagDoll::CollideSticks() {
    strCollisionTriangle* tris = m_pCharacterCollisionTrojkaty;
    for (strDistanceConstraint* c = m_pDistance; c; c = c->next, ++m_iStickSerial) {
        D3DXVECTOR3& a = c->a->position;
        D3DXVECTOR3& b = c->b->position;
        const D3DXVECTOR3 start = a;
        D3DXVECTOR3 lo, hi;
        D3DXVec3Minimize(&lo, &a, &b);
        D3DXVec3Maximize(&hi, &a, &b);
        const uint32_t serial = uint32_t(m_iStickSerial);
        bool moved = false;
        // Leaving one triangle can carry the stick into another, so the list is run again until a
        // pass moves nothing, or 30 passes are done.
        for (int pass = 0; pass < 30; ++pass) {
            bool movedThisPass = false;
            for (uint32_t i = 0; i < m_uTriangleCount; ++i) {
                strCollisionTriangle& t = tris[i];
                if (!BoxesTouch(lo, hi, t.boxMin, t.boxMax) || !Crosses(a, b, t)) continue;
                // Both ends and the box shift by the same vector, so the stick keeps its length
                // and direction and the box still fits it.
                a += t.normal, b += t.normal, lo += t.normal, hi += t.normal;
                t.spare = serial;
                movedThisPass = true;
            }
            if (!movedThisPass) break;
            moved = true;
        }
        if (!moved) continue;
        // Slide back towards where the stick was, in halving steps, as far as
        // it stays clear of the triangles it touched.
        D3DXVECTOR3 back = (start - a) * 0.5f;
        // Each clear trial becomes the base for the next, half as long. If all eight are clear,
        // the stick regains 255/256 of the way; otherwise it stops short of the triangles marked
        // with its serial.
        for (int k = 0; k < 8; ++k, back *= 0.5f) {
            const D3DXVECTOR3 a2 = a + back, b2 = b + back;
            bool clear = true;
            for (uint32_t i = 0; i < m_uTriangleCount && clear; ++i)
                if (tris[i].spare == serial && Crosses(a2, b2, tris[i])) clear = false;
            if (clear) a = a2, b = b2;
        }
        // Integrate tests this only for nonzero, so it does no harm that several sticks and
        // iterations raise it for one particle.
        ++c->a->contacts;
        ++c->b->contacts;
    }
}

}  // namespace ragdoll
