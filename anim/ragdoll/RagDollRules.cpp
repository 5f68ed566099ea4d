// The half-space rules that keep a particle body from folding through
// itself: for each body region, planes through three particles and pairs of
// particles that must lie one way round with respect to them. A pair the
// wrong way round collapses onto its midpoint and, for some box-shaped
// regions, is pushed a little past it to the allowed side. The head keeps
// its distance from the torso with four minimum-distance pairs.
//
// The whole set is one constant table run by one loop, in table order.
#include <span>

#include "anim/ragdoll/RagDoll.h"

namespace ragdoll {

// Pair order matters in plane rows: SatisfyHalfSpaceRow takes a as x and b as y and tests the sign
// of x - y, so swapping the names reverses the side the pair is kept on. Minimum-distance pairs
// work either way round.
#define P2(a, b) {N(a), N(b)}
// Swapping a row's first two plane particles turns its normal round and reverses the rule for all
// its pairs; the elbow rows list those two in opposite order for the left and right arm. The pair
// count must match the pairs written, since the loop stops at it and would skip the rest. The last
// two numbers size the extra push. The Fold rows keep them at 0, because the push goes to the side
// that Box allows.
constexpr PlaneRow kRules[] = {
    // 1 left knee
    {1, Rule::Fold, N("L_udo3"), N("L_udo2"), N("L_udo4"), 2, {P2("L_kolano1", "L_udo1"), P2("L_kolano2", "L_udo2")}, 0, 0},
    {1, Rule::Fold, N("L_udo3"), N("L_kolano2"), N("L_udo4"), 2, {P2("L_kolano3", "L_kolano1"), P2("L_kolano4", "L_kolano2")}, 0, 0},
    {1, Rule::Fold, N("L_kolano6"), N("L_kolano4"), N("L_kolano5"), 2, {P2("L_lydka1", "L_kolano3"), P2("L_lydka2", "L_kolano4")}, 0, 0},
    // 2 right knee
    {2, Rule::Fold, N("P_udo3"), N("P_udo2"), N("P_udo4"), 2, {P2("P_kolano1", "P_udo1"), P2("P_kolano2", "P_udo2")}, 0, 0},
    {2, Rule::Fold, N("P_udo3"), N("P_kolano2"), N("P_udo4"), 2, {P2("P_kolano3", "P_kolano1"), P2("P_kolano4", "P_kolano2")}, 0, 0},
    {2, Rule::Fold, N("P_kolano6"), N("P_kolano4"), N("P_kolano5"), 2, {P2("P_lydka1", "P_kolano3"), P2("P_lydka2", "P_kolano4")}, 0, 0},
    // 3 left hip
    {3, Rule::Fold, N("miednica6"), N("L_miednica2"), N("L_miednica3"), 3,
     {P2("L_poldupek2", "L_miednica3"), P2("L_poldupek1", "miednica6"), P2("L_udo9", "miednica5")}, 0, 0},
    {3, Rule::Fold, N("L_poldupek3"), N("L_udo8"), N("L_poldupek4"), 2, {P2("L_udo6", "L_poldupek4"), P2("L_udo5", "L_poldupek3")}, 0, 0},
    // 4 right hip
    {4, Rule::Fold, N("P_miednica4"), N("miednica5"), N("miednica6"), 3,
     {P2("P_poldupek2", "miednica6"), P2("P_poldupek1", "P_miednica4"), P2("P_udo8", "miednica5")}, 0, 0},
    {4, Rule::Fold, N("P_poldupek3"), N("P_udo8"), N("P_poldupek4"), 2, {P2("P_udo6", "P_poldupek4"), P2("P_udo5", "P_poldupek3")}, 0, 0},
    // 5 left elbow
    {5, Rule::Fold, N("L_lokiec1"), N("L_ramie2"), N("L_ramie6"), 2, {P2("L_lokiec1", "L_ramie7"), P2("L_lokiec2", "L_ramie3")}, 0, 0},
    {5, Rule::Fold, N("L_ramie2"), N("L_lokiec1"), N("L_lokiec2"), 2, {P2("L_lokiec3", "L_lokiec1"), P2("L_lokiec4", "L_lokiec2")}, 0, 0},
    {5, Rule::Fold, N("L_lokiec5"), N("L_lokiec3"), N("L_lokiec4"), 2,
     {P2("L_przedramie6", "L_lokiec3"), P2("L_przedramie5", "L_lokiec4")}, 0, 0},
    // 6 right elbow
    {6, Rule::Fold, N("P_ramie2"), N("P_lokiec1"), N("P_ramie6"), 2, {P2("P_lokiec1", "P_ramie7"), P2("P_lokiec2", "P_ramie3")}, 0, 0},
    {6, Rule::Fold, N("P_lokiec1"), N("P_ramie2"), N("P_lokiec2"), 2, {P2("P_lokiec3", "P_lokiec1"), P2("P_lokiec4", "P_lokiec2")}, 0, 0},
    {6, Rule::Fold, N("P_lokiec3"), N("P_lokiec5"), N("P_lokiec4"), 2,
     {P2("P_przedramie6", "P_lokiec3"), P2("P_przedramie5", "P_lokiec4")}, 0, 0},
    // 7 torso
    {7, Rule::Box, N("P_tulow1"), N("L_tulow4"), N("P_tulow4"), 4,
     {P2("P_tulow2", "P_tulow1"), P2("P_tulow3", "P_tulow4"), P2("L_tulow2", "L_tulow1"), P2("L_tulow3", "L_tulow4")}, 0.025f, 0.05f},
    {7, Rule::Box, N("L_tulow2"), N("P_tulow1"), N("P_tulow2"), 4,
     {P2("P_tulow4", "P_tulow1"), P2("P_tulow3", "P_tulow2"), P2("L_tulow3", "L_tulow2"), P2("L_tulow4", "L_tulow1")}, 0.005f, 1},
    // 8 head
    {8, Rule::Box, N("glowa1"), N("glowa3"), N("glowa4"), 4,
     {P2("glowa5", "glowa1"), P2("glowa6", "glowa2"), P2("glowa7", "glowa3"), P2("glowa8", "glowa4")}, 0, 0},
    {8, Rule::Box, N("glowa6"), N("glowa1"), N("glowa5"), 4,
     {P2("glowa8", "glowa5"), P2("glowa7", "glowa6"), P2("glowa3", "glowa2"), P2("glowa4", "glowa1")}, 0, 0},
    {8, Rule::Box, N("glowa7"), N("glowa2"), N("glowa6"), 4,
     {P2("glowa5", "glowa6"), P2("glowa8", "glowa7"), P2("glowa4", "glowa3"), P2("glowa1", "glowa2")}, 0, 0},
    {8, Rule::MinDistance, 0, 0, 0, 4,
     {P2("glowa5", "P_tulow1"), P2("glowa6", "L_tulow1"), P2("glowa7", "L_tulow4"), P2("glowa8", "P_tulow4")}, 0, 0},
    // 9 left shin
    {9, Rule::Box, N("L_lydka7"), N("L_lydka1"), N("L_lydka8"), 4,
     {P2("L_lydka3", "L_lydka1"), P2("L_lydka4", "L_lydka2"), P2("L_lydka6", "L_lydka7"), P2("L_lydka5", "L_lydka8")}, 0, 0},
    {9, Rule::Box, N("L_lydka2"), N("L_lydka3"), N("L_lydka1"), 4,
     {P2("L_lydka8", "L_lydka1"), P2("L_lydka7", "L_lydka2"), P2("L_lydka6", "L_lydka4"), P2("L_lydka5", "L_lydka3")}, 0, 0},
    {9, Rule::Box, N("L_lydka7"), N("L_lydka4"), N("L_lydka2"), 4,
     {P2("L_lydka1", "L_lydka2"), P2("L_lydka8", "L_lydka7"), P2("L_lydka5", "L_lydka6"), P2("L_lydka3", "L_lydka4")}, 0, 0},
    // 10 left thigh
    {10, Rule::Box, N("L_udo6"), N("L_udo9"), N("L_udo5"), 4,
     {P2("L_udo1", "L_udo9"), P2("L_udo2", "L_udo8"), P2("L_udo4", "L_udo6"), P2("L_udo3", "L_udo5")}, 0.004f, 1},
    {10, Rule::Box, N("L_udo8"), N("L_udo1"), N("L_udo9"), 4,
     {P2("L_udo5", "L_udo9"), P2("L_udo6", "L_udo8"), P2("L_udo4", "L_udo2"), P2("L_udo3", "L_udo1")}, 0.004f, 1},
    {10, Rule::Box, N("L_udo6"), N("L_udo2"), N("L_udo8"), 4,
     {P2("L_udo9", "L_udo8"), P2("L_udo5", "L_udo6"), P2("L_udo3", "L_udo4"), P2("L_udo1", "L_udo2")}, 0.004f, 1},
    // 11 right shin: two knee pairs more on the second plane
    {11, Rule::Box, N("P_lydka7"), N("P_lydka1"), N("P_lydka8"), 4,
     {P2("P_lydka3", "P_lydka1"), P2("P_lydka4", "P_lydka2"), P2("P_lydka6", "P_lydka7"), P2("P_lydka5", "P_lydka8")}, 0, 0},
    {11, Rule::Box, N("P_lydka2"), N("P_lydka3"), N("P_lydka1"), 6,
     {P2("P_lydka8", "P_lydka1"), P2("P_lydka7", "P_lydka2"), P2("P_lydka6", "P_lydka4"), P2("P_lydka5", "P_lydka3"),
      P2("P_kolano6", "P_kolano3"), P2("P_kolano5", "P_kolano4")}, 0, 0},
    {11, Rule::Box, N("P_lydka7"), N("P_lydka4"), N("P_lydka2"), 4,
     {P2("P_lydka1", "P_lydka2"), P2("P_lydka8", "P_lydka7"), P2("P_lydka5", "P_lydka6"), P2("P_lydka3", "P_lydka4")}, 0, 0},
    // 12 right thigh
    {12, Rule::Box, N("P_udo6"), N("P_udo9"), N("P_udo5"), 4,
     {P2("P_udo1", "P_udo9"), P2("P_udo2", "P_udo8"), P2("P_udo4", "P_udo6"), P2("P_udo3", "P_udo5")}, 0.004f, 1},
    {12, Rule::Box, N("P_udo8"), N("P_udo1"), N("P_udo9"), 4,
     {P2("P_udo5", "P_udo9"), P2("P_udo6", "P_udo8"), P2("P_udo4", "P_udo2"), P2("P_udo3", "P_udo1")}, 0.004f, 1},
    {12, Rule::Box, N("P_udo6"), N("P_udo2"), N("P_udo8"), 4,
     {P2("P_udo9", "P_udo8"), P2("P_udo5", "P_udo6"), P2("P_udo3", "P_udo4"), P2("P_udo1", "P_udo2")}, 0.004f, 1},
    // 13 left forearm
    {13, Rule::Box, N("L_przedramie8"), N("L_przedramie6"), N("L_przedramie7"), 4,
     {P2("L_przedramie4", "L_przedramie7"), P2("L_przedramie3", "L_przedramie6"), P2("L_przedramie2", "L_przedramie5"),
      P2("L_przedramie1", "L_przedramie8")}, 0, 0},
    {13, Rule::Box, N("L_przedramie6"), N("L_przedramie2"), N("L_przedramie3"), 4,
     {P2("L_przedramie4", "L_przedramie3"), P2("L_przedramie7", "L_przedramie6"), P2("L_przedramie8", "L_przedramie5"),
      P2("L_przedramie1", "L_przedramie2")}, 0, 0},
    {13, Rule::Box, N("L_przedramie6"), N("L_przedramie4"), N("L_przedramie7"), 4,
     {P2("L_przedramie1", "L_przedramie4"), P2("L_przedramie2", "L_przedramie3"), P2("L_przedramie5", "L_przedramie6"),
      P2("L_przedramie8", "L_przedramie7")}, 0, 0},
    // 14 left upper arm
    {14, Rule::Box, N("L_ramie1"), N("L_ramie8"), N("L_ramie5"), 4,
     {P2("L_ramie6", "L_ramie5"), P2("L_ramie7", "L_ramie8"), P2("L_ramie3", "L_ramie4"), P2("L_ramie2", "L_ramie1")}, 0, 0},
    {14, Rule::Box, N("L_ramie6"), N("L_ramie1"), N("L_ramie5"), 4,
     {P2("L_ramie8", "L_ramie5"), P2("L_ramie7", "L_ramie6"), P2("L_ramie3", "L_ramie2"), P2("L_ramie4", "L_ramie1")}, 0, 0},
    {14, Rule::Box, N("L_ramie7"), N("L_ramie5"), N("L_ramie8"), 4,
     {P2("L_ramie1", "L_ramie5"), P2("L_ramie2", "L_ramie6"), P2("L_ramie3", "L_ramie7"), P2("L_ramie4", "L_ramie8")}, 0, 0},
    // 15 right forearm
    {15, Rule::Box, N("P_przedramie5"), N("P_przedramie7"), N("P_przedramie6"), 4,
     {P2("P_przedramie4", "P_przedramie7"), P2("P_przedramie3", "P_przedramie6"), P2("P_przedramie2", "P_przedramie5"),
      P2("P_przedramie1", "P_przedramie8")}, 0, 0},
    {15, Rule::Box, N("P_przedramie7"), N("P_przedramie1"), N("P_przedramie4"), 4,
     {P2("P_przedramie3", "P_przedramie4"), P2("P_przedramie6", "P_przedramie7"), P2("P_przedramie5", "P_przedramie8"),
      P2("P_przedramie2", "P_przedramie1")}, 0, 0},
    {15, Rule::Box, N("P_przedramie7"), N("P_przedramie3"), N("P_przedramie6"), 4,
     {P2("P_przedramie1", "P_przedramie4"), P2("P_przedramie2", "P_przedramie3"), P2("P_przedramie5", "P_przedramie6"),
      P2("P_przedramie8", "P_przedramie7")}, 0, 0},
    // 16 right upper arm
    {16, Rule::Box, N("P_ramie8"), N("P_ramie1"), N("P_ramie5"), 4,
     {P2("P_ramie6", "P_ramie5"), P2("P_ramie7", "P_ramie8"), P2("P_ramie3", "P_ramie4"), P2("P_ramie2", "P_ramie1")}, 0, 0},
    {16, Rule::Box, N("P_ramie5"), N("P_ramie2"), N("P_ramie6"), 4,
     {P2("P_ramie8", "P_ramie5"), P2("P_ramie7", "P_ramie6"), P2("P_ramie3", "P_ramie2"), P2("P_ramie4", "P_ramie1")}, 0, 0},
    {16, Rule::Box, N("P_ramie8"), N("P_ramie6"), N("P_ramie7"), 4,
     {P2("P_ramie1", "P_ramie5"), P2("P_ramie2", "P_ramie6"), P2("P_ramie3", "P_ramie7"), P2("P_ramie4", "P_ramie8")}, 0, 0},
};
#undef P2

// The span points at the table itself, which lives as long as the program, so a caller may keep
// it.
std::span<const PlaneRow> HalfSpaceRules() { return kRules; }

// A row writes straight into the particle positions, so later rows work on what earlier ones left
// and may partly undo them; reordering the table changes the result. Update calls this once in
// each solver iteration, and the repeats in precise mode let the constraints settle against each
// other.
void ECharacterRagDoll::SatisfyHalfSpaceRules() {
    for (const PlaneRow& row : kRules) SatisfyHalfSpaceRow(row);
}

// Moves current positions and leaves the previous ones alone, so Integrate turns each correction
// into velocity unless the particle has a contact. The two particles of a pair move by opposite
// amounts, which keeps their midpoint in place.
void ECharacterRagDoll::SatisfyHalfSpaceRow(const PlaneRow& row) {
    // These rows have no plane and hold 0 as filler for its three particles, so they must be
    // finished before the normal is built.
    if (row.rule == Rule::MinDistance) {
        for (int i = 0; i < row.pairCount; ++i) {
            D3DXVECTOR3& x = P(row.pairs[i][0]);
            D3DXVECTOR3& y = P(row.pairs[i][1]);
            const D3DXVECTOR3 d = x - y;
            const float dd = D3DXVec3Dot(&d, &d);
            if (dd >= 900.0f) continue;
            // The minimum is 30 units, compared as a square. The pair is lengthened by the factor
            // 1 + 2e: at 20 units apart dd is 400, e is 900 / 1300 - 0.5 = 0.192, and the new
            // distance is about 27.7. It nears 30 without passing it, so more iterations close the
            // gap. With both particles at one point d is zero and nothing moves.
            const float e = 900.0f / (dd + 900.0f) - 0.5f;
            x += e * d;
            y -= e * d;
        }
        return;
    }
    // One plane for all its pairs, from the positions before them.
    const D3DXVECTOR3 u = P(row.p1) - P(row.p3), v = P(row.p2) - P(row.p3);
    D3DXVECTOR3 n;
    // The normal keeps its raw length, twice the area of the triangle. The side test needs only
    // the sign, but the push grows with that length. If the three particles fall in one line the
    // normal is zero, each side comes out as 0 and the row does nothing.
    D3DXVec3Cross(&n, &u, &v);
    // For the first torso row the factors give 0.025 * 0.05 = 0.00125, so a right-angled triangle
    // with legs of 20 units, whose normal is 400 long, yields a push of 0.5 for each particle.
    const D3DXVECTOR3 push = n * row.scale * row.rescale;
    for (int i = 0; i < row.pairCount; ++i) {
        D3DXVECTOR3& x = P(row.pairs[i][0]);
        D3DXVECTOR3& y = P(row.pairs[i][1]);
        const D3DXVECTOR3 d = x - y;
        // Measures how far x lies ahead of y along the normal. The plane's place in space drops
        // out; only its direction counts.
        const float side = D3DXVec3Dot(&d, &n);
        // Fold leaves a pair alone when x is level with y or ahead of it, Box when x is level or
        // behind. Written as negations, the tests also skip a pair whose side is not a number.
        if (row.rule == Rule::Fold ? !(side < 0) : !(side > 0)) continue;
        // Drops the separation in all directions, not just along the normal. If a stick joins the
        // two and they are still together when SatisfyDistanceConstraints next runs, its
        // coincident case parts them.
        x = y = (x + y) * 0.5f;
        // Moving x against the normal and y along it leaves x behind, as Box wants. With a push of
        // 0.5 straight up and a midpoint at height 10, x ends at 9.5 and y at 10.5.
        if (row.scale != 0) {
            x -= push;
            y += push;
        }
    }
}

}  // namespace ragdoll
