// Posing: the named particles placed around the bones of a skeleton pose,
// as boxes and rings around the pelvis, torso, head and limbs, and the joint
// particles (elbows, hips, knees) bent and ringed from the limb particles
// already placed.
#include <cmath>

#include "anim/ragdoll/RagDoll.h"
#include "anim/skeleton/ZMojSzkielet.h"
#include "core/math/Geometry.h"

namespace ragdoll {

namespace {

using V = D3DXVECTOR3;

// Divides without a zero check, so callers must pass a vector that has length; two bones at the
// same place would give non-finite directions here.
V Unit(const V& v) { return v / D3DXVec3Length(&v); }
V Cross(const V& a, const V& b) {
    V r;
    D3DXVec3Cross(&r, &a, &b);
    return r;
}
float Length(const V& v) { return D3DXVec3Length(&v); }
V Mid(const V& a, const V& b) { return (a + b) * 0.5f; }
// The rotation turning `from` onto `to`.
D3DXMATRIX Between(const V& from, const V& to) {
    // Only the matrix is wanted, so the axis and angle outputs stay null. Callers pass raw bone
    // offsets as well as unit vectors, since only the directions matter to the rotation.
    D3DXMATRIX k;
    RotationBetween(from, to, &k, nullptr, nullptr);
    return k;
}
V Turn(const D3DXMATRIX& k, const V& v) {
    V r;
    TransformPoint(&r, v, k);
    return r;
}

// Radians, about 7.1 degrees: the tilt that lifts the outer pelvis corners above the line through
// the thigh bones. Its cosine is about 0.992 and its sine about 0.124.
constexpr float kPelvisAngle = 0.12466270392263673f;

// A joint step: the bend part turns two particles about their origins by a
// share of the first pair's angle, the ring part places four particles
// around the joint.
struct Joint {
    // Two bend pairs. In each, the arm from o to p is turned towards the direction from o to q,
    // and the result is stored in first or second. p and q must not coincide with their o, or
    // there is no direction to measure.
    int8_t first, o1, p1, q1, second, o2, p2, q2;
    // Share of the first pair's angle that both pairs turn by: 0 would leave the arm where it is,
    // 1 would bring it onto the direction of q.
    float k;
    // The distance d1 to d2 is the side length of the ring. The a pair and the b pair each join
    // one particle above the joint to one below it, so their midpoints lie level with the joint on
    // two opposite sides.
    int8_t d1, d2, a1, a2, b1, b2;
    // upper and lower are the limb rings on either side of the joint, read only for their centres;
    // out receives the four new particles.
    int8_t upper[4], lower[4], out[4];
    // Which way each out particle goes along the ring's two half-side vectors; entry i belongs to
    // out[i].
    int8_t signV[4], signW[4];
};

// The values are positional and must follow the field order of Joint. S is joined to each literal,
// so "L_" makes "L_lokiec1". One macro serves both arms because PoseArm places equally numbered
// particles the same way on either side.
#define ELBOW(S, K)                                                                                             \
    {N(S "lokiec1"), N(S "ramie6"), N(S "ramie7"), N(S "przedramie6"), N(S "lokiec2"), N(S "ramie2"),          \
     N(S "ramie3"), N(S "przedramie5"), K, N(S "ramie6"), N(S "ramie2"), N(S "ramie6"), N(S "przedramie7"),    \
     N(S "przedramie8"), N(S "ramie2"), {N(S "ramie2"), N(S "ramie3"), N(S "ramie6"), N(S "ramie7")},          \
     {N(S "przedramie5"), N(S "przedramie6"), N(S "przedramie7"), N(S "przedramie8")},                         \
     {N(S "lokiec3"), N(S "lokiec4"), N(S "lokiec5"), N(S "lokiec6")}, {1, 1, -1, -1}, {-1, 1, 1, -1}}
// Works for both sides because PoseLeg does not mirror its numbering: udo1 and udo3 lie towards
// the right of the body on either leg. The hips are written out by hand below, as they share the
// unprefixed miednica5 and miednica6 and number their pelvis corners differently.
#define KNEE(S, K)                                                                                              \
    {N(S "kolano1"), N(S "udo3"), N(S "udo1"), N(S "lydka1"), N(S "kolano2"), N(S "udo4"), N(S "udo2"),        \
     N(S "lydka2"), K, N(S "udo4"), N(S "udo3"), N(S "udo4"), N(S "lydka7"), N(S "lydka8"), N(S "udo3"),       \
     {N(S "udo1"), N(S "udo2"), N(S "udo3"), N(S "udo4")},                                                     \
     {N(S "lydka1"), N(S "lydka2"), N(S "lydka7"), N(S "lydka8")},                                             \
     {N(S "kolano3"), N(S "kolano4"), N(S "kolano5"), N(S "kolano6")}, {1, 1, -1, -1}, {1, -1, -1, 1}}

// In the order of the joint steps: left and right elbow, hip, knee.
constexpr Joint kJoints[6] = {
    ELBOW("L_", 0.333f),
    ELBOW("P_", 0.333f),
    {N("L_poldupek1"), N("miednica5"), N("miednica6"), N("L_udo5"), N("L_poldupek2"), N("L_miednica2"),
     N("L_miednica3"), N("L_udo6"), 0.333f, N("miednica5"), N("L_miednica2"), N("L_udo9"), N("miednica5"),
     N("L_udo8"), N("L_miednica2"), {N("L_miednica2"), N("L_miednica3"), N("miednica5"), N("miednica6")},
     {N("L_udo5"), N("L_udo6"), N("L_udo8"), N("L_udo9")},
     {N("L_poldupek3"), N("L_poldupek4"), N("L_poldupek5"), N("L_poldupek6")}, {1, 1, -1, -1}, {-1, 1, -1, 1}},
    {N("P_poldupek1"), N("P_miednica1"), N("P_miednica4"), N("P_udo5"), N("P_poldupek2"), N("miednica5"),
     N("miednica6"), N("P_udo6"), 0.333f, N("miednica5"), N("P_miednica1"), N("miednica5"), N("P_udo8"),
     N("P_miednica1"), N("P_udo9"), {N("P_miednica1"), N("miednica5"), N("miednica6"), N("P_miednica4")},
     {N("P_udo5"), N("P_udo6"), N("P_udo8"), N("P_udo9")},
     {N("P_poldupek3"), N("P_poldupek4"), N("P_poldupek5"), N("P_poldupek6")}, {1, 1, -1, -1}, {1, -1, 1, -1}},
    KNEE("L_", 0.5f),
    KNEE("P_", 0.333f),
};
#undef ELBOW
#undef KNEE

}  // namespace

// Position of a named bone, taken from the translation row of its matrix. Set 1 reads the target
// pose, any other value the current one. The bone must exist, as it is dereferenced unchecked.
D3DXVECTOR3 ECharacterRagDoll::B(int named, int set) const {
    const ZMojNodes* n = m_pSkeleton->m_pNamed[named];
    const D3DXMATRIX& m = set == 1 ? n->targetWorld : n->world;
    return {m._41, m._42, m._43};
}

// The head bone's first child marks the top of the head, so the skeleton must have both nodes.
D3DXVECTOR3 ECharacterRagDoll::HeadTop(int set) const {
    const ZMojNodes* n = m_pSkeleton->m_pNamed[ZMojSzkielet::Head]->firstChild;
    const D3DXMATRIX& m = set == 1 ? n->targetWorld : n->world;
    return {m._41, m._42, m._43};
}

void ECharacterRagDoll::PoseFromSkeleton() {
    m_pSkeleton->StoreTargetOffsets(B(ZMojSzkielet::Spine, 0));
    PoseAll(0);
    // The body starts at rest.
    for (int i = 0; i < m_iParticleCount; ++i) {
        ZParticle& p = m_Particles[i];
        p.contacts = 0;
        // Must follow PoseAll, which writes only position; the other two copies would otherwise
        // keep the values of an earlier pose.
        p.previous = p.settled = p.position;
    }
}

// Pelvis, torso, legs and arms are worked out from bones alone, but the head measures the torso
// box, the elbows need the arm rings, the hips need pelvis and thighs, and the knees need both leg
// rings. Joint steps take no set because they read particles only, and none reads what another
// joint step wrote.
void ECharacterRagDoll::PoseAll(int set) {
    // Later steps read particles that earlier ones placed.
    PosePelvis(set);
    PoseTorso(set);
    PoseHead(set);
    PoseLeftLeg(set);
    PoseRightLeg(set);
    PoseLeftArm(set);
    PoseRightArm(set);
    PoseLeftElbow();
    PoseRightElbow();
    PoseLeftHip();
    PoseRightHip();
    PoseLeftKnee();
    PoseRightKnee();
}

void ECharacterRagDoll::PosePelvis(int set) {
    const V lt = B(ZMojSzkielet::LThigh, set), rt = B(ZMojSzkielet::RThigh, set);
    const V lu = B(ZMojSzkielet::LUpperArm, set), ru = B(ZMojSzkielet::RUpperArm, set);
    const V hm = Mid(lt, rt);
    // Half the distance between the thigh bones, which scales the pelvis to the character.
    const float w = Length(rt - hm);
    // Averages the shoulder line and the hip line, so a twisted body gets a side direction between
    // the two.
    const V s = Unit(((ru - lu) + (rt - lt)) / 2.0f);
    const V u = Unit(Mid(lu, ru) - hm);
    // s and u need not be at right angles, so their cross product is shorter than one and has to
    // be normalised.
    const V f = Unit(Cross(s, u));
    const float c = std::cos(kPelvisAngle), sn = std::sin(kPelvisAngle);
    // Twice the half width puts the outer corners beyond the thigh bones. With w = 10 they lie
    // about 19.8 out along s and 2.5 up along u. Averaging them with the central pair, as
    // WriteBackToSkeleton does, halves that to 9.9 and 1.2, close to the thigh bone again.
    const V right = hm + 2.0f * w * (c * s + sn * u), left = hm + 2.0f * w * (-c * s + sn * u);
    P(N("P_miednica1")) = right + 7.0f * f;
    P(N("P_miednica4")) = right - 7.0f * f;
    P(N("L_miednica2")) = left + 7.0f * f;
    P(N("L_miednica3")) = left - 7.0f * f;
    P(N("miednica5")) = hm + 7.0f * f;
    P(N("miednica6")) = hm - 7.0f * f;
}

void ECharacterRagDoll::PoseTorso(int set) {
    const V lt = B(ZMojSzkielet::LThigh, set), rt = B(ZMojSzkielet::RThigh, set);
    const V lu = B(ZMojSzkielet::LUpperArm, set), ru = B(ZMojSzkielet::RUpperArm, set);
    const V sh = Mid(lu, ru);
    const V s = Unit(((ru - lu) + (rt - lt)) / 2.0f);
    const V u = Unit(sh - Mid(lt, rt));
    const V f = Unit(Cross(s, Unit(Mid(lu, ru) - Mid(lt, rt))));
    const float w = Length(ru - sh);
    // Sign of each corner along the side, forward and up directions.
    struct Corner {
        int named;
        float s, f, u;
    };
    const Corner corners[8] = {{N("L_tulow1"), -1, 1, -1}, {N("L_tulow2"), -1, 1, 1}, {N("L_tulow3"), -1, -1, 1},
                               {N("L_tulow4"), -1, -1, -1}, {N("P_tulow1"), 1, 1, -1}, {N("P_tulow2"), 1, 1, 1},
                               {N("P_tulow3"), 1, -1, 1},  {N("P_tulow4"), 1, -1, -1}};
    // A box centred between the shoulders, 2w wide, 14 deep and 14 high. With w = 18, L_tulow1
    // with signs -1, 1, -1 lands 18 to the left, 7 forward and 7 down from the centre.
    for (const Corner& c : corners) P(c.named) = sh + c.s * w * s + c.f * 7.0f * f + c.u * 7.0f * u;
}

void ECharacterRagDoll::PoseHead(int set) {
    const V lu = B(ZMojSzkielet::LUpperArm, set), ru = B(ZMojSzkielet::RUpperArm, set);
    const V sp = B(ZMojSzkielet::Spine, set), nk = B(ZMojSzkielet::Neck, set), ht = HeadTop(set);
    const V s = Unit(ru - lu);
    const V u = Unit(Mid(lu, ru) - sp);
    const V f = Unit(Cross(s, u));
    // Tilts the body's directions by the turn that takes the spine-to-shoulders line onto the
    // neck-to-head-top line, so the head box leans with the head while keeping the body's facing.
    const D3DXMATRIX k = Between(u, ht - nk);
    const V s2 = Turn(k, s), f2 = Turn(k, f);
    // Half the width and half the depth of the torso box's top, read back from particles, so
    // PoseTorso must have run for the same set. The neck ring gets the same size as that top.
    const float wt = Length(P(N("P_tulow2")) - P(N("L_tulow2"))) / 2.0f;
    const float d = Length(P(N("P_tulow2")) - P(N("P_tulow3"))) / 2.0f;
    P(N("glowa1")) = nk + d * f2 + wt * s2;
    P(N("glowa2")) = nk + d * f2 - wt * s2;
    P(N("glowa3")) = nk - d * f2 - wt * s2;
    P(N("glowa4")) = nk - d * f2 + wt * s2;
    // The upper ring is 18 wide and 16.8 deep, reaching further forward than back, so its centre
    // lies 2.4 ahead of the head top.
    P(N("glowa5")) = ht + 10.8f * f2 + 9.0f * s2;
    P(N("glowa6")) = ht + 10.8f * f2 - 9.0f * s2;
    P(N("glowa7")) = ht - 6.0f * f2 - 9.0f * s2;
    P(N("glowa8")) = ht - 6.0f * f2 + 9.0f * s2;
}

namespace {

// A leg's particles, by its side's names.
struct LegNames {
    int thigh, calf, foot;
    // There is no udo7 here, so the index slips at the end: udo[5] is udo6, but udo[6] is udo8 and
    // udo[7] is udo9.
    int udo[8];    // udo1..6, 8, 9
    int lydka[8];  // lydka1..8
};
#define LEG(S, T, C, F)                                                                                         \
    {ZMojSzkielet::T, ZMojSzkielet::C, ZMojSzkielet::F,                                                        \
     {N(S "udo1"), N(S "udo2"), N(S "udo3"), N(S "udo4"), N(S "udo5"), N(S "udo6"), N(S "udo8"), N(S "udo9")}, \
     {N(S "lydka1"), N(S "lydka2"), N(S "lydka3"), N(S "lydka4"), N(S "lydka5"), N(S "lydka6"), N(S "lydka7"), \
      N(S "lydka8")}}
constexpr LegNames kLegs[2] = {LEG("L_", LThigh, LCalf, LFoot), LEG("P_", RThigh, RCalf, RFoot)};
#undef LEG

struct ArmNames {
    int upper, fore, hand;
    float outward;  // -1 for the left arm, +1 for the right
    // Unlike the thigh, these have no gap: index i holds the particle numbered i + 1.
    int ramie[8], przedramie[8];
};
#define ARM(S, UA, FA, HA, O)                                                                                   \
    {ZMojSzkielet::UA, ZMojSzkielet::FA, ZMojSzkielet::HA, O,                                                  \
     {N(S "ramie1"), N(S "ramie2"), N(S "ramie3"), N(S "ramie4"), N(S "ramie5"), N(S "ramie6"), N(S "ramie7"), \
      N(S "ramie8")},                                                                                          \
     {N(S "przedramie1"), N(S "przedramie2"), N(S "przedramie3"), N(S "przedramie4"), N(S "przedramie5"),      \
      N(S "przedramie6"), N(S "przedramie7"), N(S "przedramie8")}}
constexpr ArmNames kArms[2] = {ARM("L_", LUpperArm, LForearm, LHand, -1.0f),
                               ARM("P_", RUpperArm, RForearm, RHand, 1.0f)};
#undef ARM

}  // namespace

// Carries one frame down the leg: the body's directions are turned from straight down onto the
// thigh, then from the thigh onto the shin. Building each ring in the turned frame keeps it square
// to its bone and its numbering in line with the ring above.
static void PoseLeg(ECharacterRagDoll& d, const LegNames& leg, int set) {
    const V lt = d.B(ZMojSzkielet::LThigh, set), rt = d.B(ZMojSzkielet::RThigh, set);
    const V sp = d.B(ZMojSzkielet::Spine, set);
    const V th = d.B(leg.thigh, set), ca = d.B(leg.calf, set), ft = d.B(leg.foot, set);
    const V r = Unit(rt - lt);
    const V u = Unit(sp - Mid(lt, rt));
    const V f = Unit(Cross(r, u));
    // Half the distance between the thigh bones doubles as the half width of the leg rings, so leg
    // thickness follows hip width.
    const float m = Length(rt - lt) / 2.0f;
    const D3DXMATRIX k1 = Between(-u, ca - th);
    const V r1 = Turn(k1, r), f1 = Turn(k1, f);
    // Knee-end ring of the thigh, then its hip-end ring.
    d.P(leg.udo[0]) = ca + m * r1 + m * f1;
    d.P(leg.udo[1]) = ca - m * r1 + m * f1;
    d.P(leg.udo[2]) = ca + m * r1 - m * f1;
    d.P(leg.udo[3]) = ca - m * r1 - m * f1;
    // A tenth of the way down the thigh, leaving a gap at the hip for the joint ring: 4 below the
    // hip for a thigh 40 long.
    const V h10 = th + 0.1f * (ca - th);
    d.P(leg.udo[7]) = h10 + m * r1 + 7.0f * f1;  // udo9
    d.P(leg.udo[6]) = h10 - m * r1 + 7.0f * f1;  // udo8
    d.P(leg.udo[5]) = h10 - m * r1 - 7.0f * f1;  // udo6
    d.P(leg.udo[4]) = h10 + m * r1 - 7.0f * f1;  // udo5
    const D3DXMATRIX k2 = Between(ca - th, ft - ca);
    const V r2 = Turn(k2, r1), f2 = Turn(k2, f1);
    // Ankle ring, then the upper shin ring.
    d.P(leg.lydka[2]) = ft + m * f2 + m * r2;
    d.P(leg.lydka[3]) = ft + m * f2 - m * r2;
    d.P(leg.lydka[4]) = ft - m * f2 + m * r2;
    d.P(leg.lydka[5]) = ft - m * f2 - m * r2;
    // Likewise, the shin starts 15 percent below the knee so that PoseJoint has room between the
    // two rings.
    const V c15 = ca + 0.15f * (ft - ca);
    d.P(leg.lydka[0]) = c15 + m * f2 + m * r2;
    d.P(leg.lydka[1]) = c15 + m * f2 - m * r2;
    d.P(leg.lydka[7]) = c15 - m * f2 + m * r2;
    d.P(leg.lydka[6]) = c15 - m * f2 - m * r2;
}

// Same scheme as PoseLeg, but with fixed sizes: a 14 by 14 square at the shoulder and 6 by 6
// squares at elbow, forearm and wrist.
static void PoseArm(ECharacterRagDoll& d, const ArmNames& arm, int set) {
    const V lu = d.B(ZMojSzkielet::LUpperArm, set), ru = d.B(ZMojSzkielet::RUpperArm, set);
    const V sp = d.B(ZMojSzkielet::Spine, set);
    const V ua = d.B(arm.upper, set), fa = d.B(arm.fore, set), ha = d.B(arm.hand, set);
    const V g = Unit(ru - lu);
    const V u = Unit(Mid(lu, ru) - sp);
    const V f = Unit(Cross(g, u));
    // The untwisted arm points straight out sideways, which is -g on the left and +g on the right;
    // the sign comes from outward.
    const D3DXMATRIX k1 = Between(arm.outward * g, fa - ua);
    const V u1 = Turn(k1, u), f1 = Turn(k1, f);
    const int* r = arm.ramie;
    d.P(r[0]) = ua + 7.0f * f1 - 7.0f * u1;  // shoulder ring: ramie1, 4, 8, 5
    d.P(r[3]) = ua - 7.0f * f1 - 7.0f * u1;
    d.P(r[7]) = ua - 7.0f * f1 + 7.0f * u1;
    d.P(r[4]) = ua + 7.0f * f1 + 7.0f * u1;
    d.P(r[1]) = fa + 3.0f * f1 - 3.0f * u1;  // elbow ring: ramie2, 3, 7, 6
    d.P(r[2]) = fa - 3.0f * f1 - 3.0f * u1;
    d.P(r[6]) = fa - 3.0f * f1 + 3.0f * u1;
    d.P(r[5]) = fa + 3.0f * f1 + 3.0f * u1;
    const D3DXMATRIX k2 = Between(fa - ua, ha - fa);
    const V u2 = Turn(k2, u1), f2 = Turn(k2, f1);
    const int* p = arm.przedramie;
    d.P(p[0]) = ha + 3.0f * f2 - 3.0f * u2;  // wrist ring
    d.P(p[1]) = ha - 3.0f * f2 - 3.0f * u2;
    d.P(p[2]) = ha - 3.0f * f2 + 3.0f * u2;
    d.P(p[3]) = ha + 3.0f * f2 + 3.0f * u2;
    const V a16 = fa + 0.16f * (ha - fa);
    d.P(p[7]) = a16 + 3.0f * f2 - 3.0f * u2;  // forearm ring: przedramie8, 5, 6, 7
    d.P(p[4]) = a16 - 3.0f * f2 - 3.0f * u2;
    d.P(p[5]) = a16 - 3.0f * f2 + 3.0f * u2;
    d.P(p[6]) = a16 + 3.0f * f2 + 3.0f * u2;
}

void ECharacterRagDoll::PoseLeftLeg(int set) { PoseLeg(*this, kLegs[0], set); }
void ECharacterRagDoll::PoseRightLeg(int set) { PoseLeg(*this, kLegs[1], set); }
void ECharacterRagDoll::PoseLeftArm(int set) { PoseArm(*this, kArms[0], set); }
void ECharacterRagDoll::PoseRightArm(int set) { PoseArm(*this, kArms[1], set); }
// The numbers here and below are positions in kJoints, so reordering that table means changing
// these calls.
void ECharacterRagDoll::PoseLeftElbow() { PoseJoint(0); }
void ECharacterRagDoll::PoseRightElbow() { PoseJoint(1); }
void ECharacterRagDoll::PoseLeftHip() { PoseJoint(2); }
void ECharacterRagDoll::PoseRightHip() { PoseJoint(3); }
void ECharacterRagDoll::PoseLeftKnee() { PoseJoint(4); }
void ECharacterRagDoll::PoseRightKnee() { PoseJoint(5); }

void ECharacterRagDoll::PoseJoint(int index) {
    const Joint& j = kJoints[index];
    // Bend part: the second particle turns by the first pair's angle.
    V axis1, axis2;
    float angle1 = 0;
    const V arm1 = P(j.p1) - P(j.o1), arm2 = P(j.p2) - P(j.o2);
    // Only the first pair supplies an angle; the second pair supplies just its own axis, so both
    // particles bend by the same amount even when their own angles differ.
    RotationBetween(arm1, P(j.q1) - P(j.o1), nullptr, &axis1, &angle1);
    RotationBetween(arm2, P(j.q2) - P(j.o2), nullptr, &axis2, nullptr);
    // For a straight arm with a forearm 25 long, the forearm ring starts 4 past the elbow. From
    // ramie6, ramie7 is 6 across and przedramie6 is 6 across and 4 along, an angle of about 33.7
    // degrees, so a is about 11.2.
    const float a = j.k * angle1;
    D3DXMATRIX turn;
    D3DXMatrixRotationAxis(&turn, &axis1, a);
    // Turning keeps the arm's length, so the new particle stays as far from o1 as p1 is.
    const V first = P(j.o1) + Turn(turn, arm1);
    D3DXMatrixRotationAxis(&turn, &axis2, a);
    const V second = P(j.o2) + Turn(turn, arm2);
    P(j.first) = first;
    P(j.second) = second;

    // Ring part.
    const float d = Length(P(j.d1) - P(j.d2));
    // The middle of one face of the joint, halfway between the a and b midpoints; w then runs from
    // it towards the b side.
    const V g = Mid(Mid(P(j.a1), P(j.a2)), Mid(P(j.b1), P(j.b2)));
    V w = Mid(P(j.b1), P(j.b2)) - g;
    auto mean = [&](const int8_t (&four)[4]) { return (P(four[0]) + P(four[1]) + P(four[2]) + P(four[3])) / 4.0f; };
    const V cu = mean(j.upper), cl = mean(j.lower);
    // Points from that face into the limb, aiming 70 percent of the way from the upper ring's
    // centre to the lower one's.
    V v = (cu + 0.7f * (cl - cu)) - g;
    const float wl = Length(w), vl = Length(v);
    // Both vectors are scaled to half the ring's side. One of zero length is left as it is rather
    // than divided by zero, and the ring then collapses in that direction.
    if (wl > 0) w *= (d / 2.0f) / wl;
    if (vl > 0) v *= (d / 2.0f) / vl;
    const V c = g + v;
    // Since c is g + v, a signV of -1 lands back on the face at g and +1 lands 2v inside. For an
    // elbow d is 6, so two particles lie on the face and two 6 deeper, each 3 to one side along w.
    for (int i = 0; i < 4; ++i) P(j.out[i]) = c + float(j.signV[i]) * v + float(j.signW[i]) * w;
}

}  // namespace ragdoll

// ---- blend back and write-back -------------------------------------------------------

namespace ragdoll {

void ECharacterRagDoll::StartBlendBack(float seconds) {
    m_fBlendLength = seconds;
    m_bBlendingBack = 1;
    m_fBlendElapsed = 0;
    // The source must be saved before PoseAll(1), which overwrites position with the target pose.
    // On return position still holds that target pose, equal to blendTarget.
    for (int i = 0; i < m_iParticleCount; ++i) m_Particles[i].blendSource = m_Particles[i].position;
    PoseAll(1);
    for (int i = 0; i < m_iParticleCount; ++i) m_Particles[i].blendTarget = m_Particles[i].position;
}

namespace {

// Three directions, one per axis selector.
struct Frame {
    // In the order forward, up, side, for torso, hips, head and limbs alike; a node's axisSelector
    // picks one of them as its direction.
    V d[3];
};

V Mean4(const ECharacterRagDoll& d, int a, int b, int c, int e) {
    return (d.P(a) + d.P(b) + d.P(c) + d.P(e)) / 4.0f;
}

// A limb's frame from the targets: the body's side, up and forward
// directions turned with the upper bone, then with the lower one.
Frame LimbFrame(const V& side, const V& up, const V& outward, const V& top, const V& mid, const V& end) {
    // Rebuilds the frame chain of PoseLeg and PoseArm from averaged particle positions. All three
    // directions go through k1 and then k2, because k2 is measured from the already turned upper
    // bone.
    const V fw = Unit(Cross(side, up));
    const D3DXMATRIX k1 = Between(outward, mid - top);
    const D3DXMATRIX k2 = Between(mid - top, end - mid);
    return {{Turn(k2, Turn(k1, fw)), Turn(k2, Turn(k1, up)), Turn(k2, Turn(k1, side))}};
}

}  // namespace

void ECharacterRagDoll::WriteBackToSkeleton() {
    if (!m_pSkeleton) return;
    ZMojSzkielet& s = *m_pSkeleton;
    using S = ZMojSzkielet;
    s.MoveTargets(Mid(P(N("miednica5")), P(N("miednica6"))));

    // The centre of each side face of the torso box, which PoseTorso put around the upper arm
    // bones.
    const V cL = Mean4(*this, N("L_tulow1"), N("L_tulow2"), N("L_tulow3"), N("L_tulow4"));
    const V cP = Mean4(*this, N("P_tulow1"), N("P_tulow2"), N("P_tulow3"), N("P_tulow4"));
    const V hL = Mean4(*this, N("L_miednica2"), N("L_miednica3"), N("miednica5"), N("miednica6"));
    const V hP = Mean4(*this, N("P_miednica1"), N("P_miednica4"), N("miednica5"), N("miednica6"));
    // v runs from the pelvis to the shoulders. The spine and root bones are placed at fixed
    // fractions of it, so they follow the body's lean and scale.
    const V ms = Mid(cL, cP), mh = Mid(hL, hP), v = ms - mh;
    // Corners 1 and 4 are the bottom of the torso box, 2 and 3 the top.
    const V bc = Mean4(*this, N("L_tulow1"), N("L_tulow4"), N("P_tulow1"), N("P_tulow4"));
    const V tc = Mean4(*this, N("L_tulow2"), N("L_tulow3"), N("P_tulow2"), N("P_tulow3"));
    const V hc = Mean4(*this, N("glowa5"), N("glowa6"), N("glowa7"), N("glowa8"));

    const V across = Cross(cP - cL, v);
    // Crossing v with across gives a side direction at right angles to the spine even when the
    // shoulder line is not.
    const Frame torso{{Unit(across), Unit(v), Unit(Cross(v, across))}};
    const Frame hip{{Unit(Cross(hP - hL, v)), Unit(v), Unit(hP - hL)}};
    const Frame head{{P(N("glowa5")) - P(N("glowa8")), P(N("glowa8")) - P(N("glowa4")), P(N("glowa8")) - P(N("glowa7"))}};

    // The targets, worked out whether or not the skeleton has each bone.
    const V neck = bc + 0.66f * (tc - bc);
    const V spine = mh + 0.25f * v;
    // The average of a ring's four corners is the bone it was built around, so knees, ankles,
    // elbows and wrists come back by undoing PoseLeg and PoseArm.
    const V lCalf = Mean4(*this, N("L_udo1"), N("L_udo2"), N("L_udo3"), N("L_udo4"));
    const V lFoot = Mean4(*this, N("L_lydka3"), N("L_lydka4"), N("L_lydka5"), N("L_lydka6"));
    const V rCalf = Mean4(*this, N("P_udo1"), N("P_udo2"), N("P_udo3"), N("P_udo4"));
    const V rFoot = Mean4(*this, N("P_lydka3"), N("P_lydka4"), N("P_lydka5"), N("P_lydka6"));
    const V lFore = Mean4(*this, N("L_ramie2"), N("L_ramie3"), N("L_ramie6"), N("L_ramie7"));
    const V lHand = Mean4(*this, N("L_przedramie1"), N("L_przedramie2"), N("L_przedramie3"), N("L_przedramie4"));
    const V rFore = Mean4(*this, N("P_ramie2"), N("P_ramie3"), N("P_ramie6"), N("P_ramie7"));
    const V rHand = Mean4(*this, N("P_przedramie1"), N("P_przedramie2"), N("P_przedramie3"), N("P_przedramie4"));

    const V g = Unit(cP - cL), armUp = Unit(Mid(cL, cP) - spine);
    // The limb frames are used only for fingers and toes; the limb bones themselves are written
    // with the hip or torso frame.
    const Frame lArm = LimbFrame(g, armUp, -g, cL, lFore, lHand);
    const Frame rArm = LimbFrame(g, armUp, g, cP, rFore, rHand);
    const V j = Unit(hP - hL), legUp = Unit(neck - Mid(hL, hP));
    const Frame lShin = LimbFrame(j, legUp, -legUp, hL, lCalf, lFoot);
    const Frame rShin = LimbFrame(j, legUp, -legUp, hP, rCalf, rFoot);

    // A bone the skeleton lacks is passed over.
    auto target = [](ZMojNodes* n, const V& at) {
        if (n) n->targetPosition = at;
    };
    auto write = [](ZMojNodes* n, const V& at, const Frame& f) {
        if (!n) return;
        n->targetPosition = at;
        // A selector outside 0 to 2 leaves the node's direction untouched while its position is
        // still set.
        if (n->axisSelector >= 0 && n->axisSelector < 3) n->direction = f.d[n->axisSelector];
    };
    ZMojNodes* const* b = s.m_pNamed;
    ZMojNodes* headNode = b[S::Head];
    target(b[S::Neck], neck);
    target(b[S::LUpperArm], cL);
    target(b[S::RUpperArm], cP);
    target(b[S::LThigh], hL);
    target(b[S::RThigh], hP);
    // A negative factor goes down from the pelvis, against the spine: with v 40 long the root
    // lands 95.2 below.
    write(s.m_pRoot, mh - 2.38f * v, torso);
    write(b[S::SceneRoot], mh - 2.38f * v, torso);
    write(b[S::Footsteps], mh - 2.27f * v, torso);
    write(b[S::Bip01], mh + 0.02f * v, torso);
    write(b[S::Pelvis], mh + 0.02f * v, torso);
    write(b[S::Spine], spine, torso);
    write(b[S::Spine1], mh + 0.53f * v, torso);
    write(b[S::Neck], neck, torso);
    // 29 percent of the way from the neck to the centre of the upper head ring; the head's child
    // goes to that centre itself.
    write(headNode, neck + 0.29f * (hc - neck), head);
    write(headNode ? headNode->firstChild : nullptr, hc, head);
    // The weights put each clavicle 8 percent of the shoulder width off the middle, on its own
    // side: 3.2 for shoulders 40 apart.
    write(b[S::LClavicle], 0.58f * cL + 0.42f * cP, torso);
    write(b[S::RClavicle], 0.42f * cL + 0.58f * cP, torso);
    write(b[S::LThigh], hL, hip);
    write(b[S::LCalf], lCalf, hip);
    write(b[S::LFoot], lFoot, hip);
    write(b[S::RThigh], hP, hip);
    write(b[S::RCalf], rCalf, hip);
    write(b[S::RFoot], rFoot, hip);
    write(b[S::LUpperArm], cL, torso);
    write(b[S::LForearm], lFore, torso);
    write(b[S::LHand], lHand, torso);
    write(b[S::RUpperArm], cP, torso);
    write(b[S::RForearm], rFore, torso);
    write(b[S::RHand], rHand, torso);
    // Fingers carry on along the forearm; toes reach down and ahead of the foot.
    auto finger = [&](ZMojNodes* n, const V& hand, const V& fore, const Frame& f) {
        const V along = Unit(hand - fore);
        write(n, hand + 5.3f * along, f);
        // The second finger node sits 6.625 from the hand against 5.3 for the first. The check is
        // needed to read firstChild; write itself accepts a null child.
        if (n) write(n->firstChild, hand + 5.3f * 1.25f * along, f);
    };
    finger(b[S::RFinger0], rHand, rFore, rArm);
    finger(b[S::LFinger0], lHand, lFore, lArm);
    auto toe = [&](ZMojNodes* n, const V& foot, const Frame& f) {
        // 7 down against the shin's up direction and 6.1 along its forward one. The child keeps
        // the same drop and goes 6.71 forward.
        write(n, foot - 7.0f * f.d[1] + 6.1f * f.d[0], f);
        if (n) write(n->firstChild, foot - 7.0f * f.d[1] + 6.1f * 1.1f * f.d[0], f);
    };
    toe(b[S::LToe0], lFoot, lShin);
    toe(b[S::RToe0], rFoot, rShin);
}

}  // namespace ragdoll
