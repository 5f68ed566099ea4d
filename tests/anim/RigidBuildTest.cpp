// The rigid body's build table, field by field, for each shape: the crate's
// box, a flat box, a welded cube of split vertices, a tall box as cylinder
// and as sphere, and the meshes whose points cannot be made.
#include <cmath>

#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "tests/anim/RigidWorld.h"

namespace {

using namespace rigidtest;

// Each test places an object with Physics, which also builds its body from the mesh and the shape
// flag, and then reads the finished tables through Body. The expected numbers are worked out from
// the mesh's extents and the object's position.
class RigidBuild : public RigidFixture {};

// The index of the particle at p, or -1.
int ParticleAt(const ERigidBodyVerlet& b, const D3DXVECTOR3& p) {
    // The first particle within a thousandth of a unit wins. Index 0 is a valid answer, so callers
    // must test for >= 0 and not for truth.
    for (size_t i = 0; i < b.m_pParticles.size(); ++i) {
        const D3DXVECTOR3 d = b.m_pParticles[i].pos - p;
        if (D3DXVec3Length(&d) < 1e-3f) return int(i);
    }
    return -1;
}

}  // namespace

TEST_F(RigidBuild, CrateBoxHasTheCornersSticksAndExtents) {
    const D3DXVECTOR3 at(100, 50, -30);
    EWorldObject* crate = Physics("crate", Shape().Box({-40, -40, -40}, {40, 40, 40}), at, kBox);
    const ERigidBodyVerlet& b = *Body(crate);
    ASSERT_TRUE(b.m_bBuilt);
    EXPECT_FALSE(b.m_bAwake);
    EXPECT_EQ(b.m_iShape, 1);
    // With no two corners coinciding, each of the eight corners keeps a particle of its own and
    // the table is the identity.
    EXPECT_EQ(b.m_pVeldTable, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(b.m_pParticles.size(), 8u);
    ExpectNear(b.m_pParticles[0].pos, {60, 10, -70}, 1e-3f, "corner 0");
    ExpectNear(b.m_pParticles[6].pos, {140, 90, 10}, 1e-3f, "corner 6");
    ExpectNear(b.m_pParticles[3].pos, {60, 90, -70}, 1e-3f, "corner 3");
    ExpectNear(b.m_pParticles[3].prev, {60, 90, -70}, 1e-3f, "at rest");
    ExpectNear(b.m_pParticles[3].start, {60, 90, -70}, 1e-3f, "at rest");
    // rest is measured from the object's position, while pos, prev and start are world points:
    // corner 5 rests at (40, -40, 40) though it stands at (140, 10, 10).
    ExpectNear(b.m_pParticles[5].rest, {40, -40, 40}, 1e-3f, "rest offset");
    ExpectNear(b.m_vCentre, at, 1e-3f, "centre");
    ASSERT_EQ(b.m_pFaces.size(), 12u);
    EXPECT_EQ(b.m_pFaces[2].v[0], 5);
    EXPECT_EQ(b.m_pFaces[2].v[1], 4);
    EXPECT_EQ(b.m_pFaces[2].v[2], 7);
    EXPECT_EQ(b.m_pFaces[11].v[2], 0);
    // Every pair of particles is joined once, 8 * 7 / 2 = 28. The pairs run (0, 1) to (0, 7), then
    // (1, 2) and on, so index 5 is (0, 6) and index 27 is (6, 7).
    ASSERT_EQ(b.m_pSticks.size(), 28u);
    EXPECT_EQ(b.m_pSticks[5].a, 0);  // (0, 6): the long diagonal
    EXPECT_EQ(b.m_pSticks[5].b, 6);
    // Lengths are stored squared: the diagonal of an 80 cube gives 3 * 80 * 80 = 19200, an edge
    // 6400.
    EXPECT_NEAR(b.m_pSticks[5].restSq, 19200.0f, 0.05f);
    EXPECT_EQ(b.m_pSticks[27].a, 6);
    EXPECT_EQ(b.m_pSticks[27].b, 7);
    EXPECT_NEAR(b.m_pSticks[27].restSq, 6400.0f, 0.05f);
    // Half the mean side, with 0.333 standing for a third: (80 + 80 + 80) * 0.333 * 0.5 = 39.96,
    // hence not quite 40.
    EXPECT_NEAR(b.m_fBodySize, 39.96f, 1e-3f);
    // The extents are the farthest particle's distance plus a tenth, the same on each axis: 1.1 *
    // 40 * sqrt(3) = 76.21. That leaves room for the box in any rotation.
    ExpectNear(b.m_vExtentMax, {76.21f, 76.21f, 76.21f}, 1e-2f, "extents");
    ExpectNear(b.m_vExtentMin, {-76.21f, -76.21f, -76.21f}, 1e-2f, "extents");
    EXPECT_EQ(b.m_iRef[0], 0);
    EXPECT_EQ(b.m_iRef[1], 1);
    ExpectNear(b.m_vRestA, at, 1e-3f, "rest point A");
    ExpectNear(b.m_vRestB, at, 1e-3f, "rest point B");
    EXPECT_EQ(Printed(), "");
    EXPECT_EQ(b.m_bHitUsed.size(), 8u);
    EXPECT_EQ(b.m_fHitDist.size(), 8u);
}

TEST_F(RigidBuild, FlatBoxWeldsItsCoincidingCorners) {
    EWorldObject* flat = Physics("flat", Shape().Floor(-40, -30, 40, 30, 0), {200, 5, 0}, kBox);
    const ERigidBodyVerlet& b = *Body(flat);
    ASSERT_TRUE(b.m_bBuilt);
    // With no height, corner 3 falls on 0, 2 on 1, 7 on 4 and 6 on 5. New particles are numbered
    // as they first appear, so corner 4 becomes particle 2 and corner 5 particle 3.
    EXPECT_EQ(b.m_pVeldTable, (std::vector<int32_t>{0, 1, 1, 0, 2, 3, 3, 2}));
    ASSERT_EQ(b.m_pParticles.size(), 4u);
    ExpectNear(b.m_pParticles[2].pos, {160, 5, 30}, 1e-3f, "particle 2");
    EXPECT_EQ(b.m_pSticks.size(), 6u);
    // Faces that collapse in the weld are kept, so the count stays at twelve even with four
    // particles.
    EXPECT_EQ(b.m_pFaces.size(), 12u);
    EXPECT_EQ(b.m_pFaces[0].v[2], 1);  // (0, 1, 2) collapses onto the edge 0-1
    EXPECT_NEAR(b.m_fBodySize, (80 + 0 + 60) * 0.333f * 0.5f, 1e-3f);
    // The farthest corner lies sqrt(40 * 40 + 30 * 30) = 50 from the centre, and x gets the full
    // 55 although the box reaches only 40 along it.
    EXPECT_NEAR(b.m_vExtentMax.x, 1.1f * 50, 1e-3f);
}

TEST_F(RigidBuild, WeldedCubeOfSplitVerticesHasEightParticlesAndItsCentre) {
    const D3DXVECTOR3 at(-50, 40, 70);
    EWorldObject* cube = Cube24("cube24", 20, at);
    const ERigidBodyVerlet& b = *Body(cube);
    ASSERT_TRUE(b.m_bBuilt);
    EXPECT_EQ(b.m_iShape, 0);
    ASSERT_EQ(b.m_pVeldTable.size(), 24u);
    // Twenty-four vertices weld to eight corners, and the welded shape adds a centre particle. The
    // sticks join that one too: 9 * 8 / 2 = 36.
    ASSERT_EQ(b.m_pParticles.size(), 9u);
    EXPECT_EQ(b.m_pSticks.size(), 36u);
    EXPECT_EQ(b.m_pFaces.size(), 12u);
    // Particles in the order their first vertex appears; the centre last.
    ExpectNear(b.m_pParticles.back().pos, at, 1e-3f, "centre particle");
    ExpectNear(b.m_pParticles.back().rest, {0, 0, 0}, 1e-6f, "centre rest");
    // Corners are looked up by position because particle numbers here follow the mesh's vertex
    // order, not the box's corner order.
    for (int corner = 0; corner < 8; ++corner) {
        D3DXVECTOR3 c[8];
        BoxCorners({-20, -20, -20}, {20, 20, 20}, c);
        EXPECT_GE(ParticleAt(b, c[corner] + at), 0) << corner;
    }
    // Each corner stands three times: the three entries name one particle.
    int uses[9] = {};
    for (int32_t p : b.m_pVeldTable) ++uses[p];
    for (int p = 0; p < 8; ++p) EXPECT_EQ(uses[p], 3) << p;
    // No vertex maps to the centre; it is tied to the corners by its sticks alone.
    EXPECT_EQ(uses[8], 0);
    EXPECT_EQ(Printed(), "");
}

TEST_F(RigidBuild, TallBoxAsCylinderAndAsSphere) {
    const Shape tall = Shape().Box({-20, -50, -20}, {20, 50, 20});
    const D3DXVECTOR3 at(300, 60, 10);
    EWorldObject* keg = Physics("keg", tall, at, kCylinder);
    const ERigidBodyVerlet& c = *Body(keg);
    ASSERT_TRUE(c.m_bBuilt);
    EXPECT_EQ(c.m_iShape, 2);
    // Two rings of eight points and the two ends of the axis make 18. The faces are 8 for each cap
    // and 16 for the side, 32 in all.
    EXPECT_EQ(c.m_pVeldTable.size(), 18u);
    ASSERT_EQ(c.m_pParticles.size(), 18u);
    EXPECT_EQ(c.m_pFaces.size(), 32u);
    EXPECT_EQ(c.m_pSticks.size(), 153u);
    EXPECT_NEAR(c.m_fBodySize, 50, 1e-3f);
    ExpectNear(c.m_pParticles[16].pos, {300, 10, 10}, 1e-3f, "bottom end");
    ExpectNear(c.m_pParticles[17].pos, {300, 110, 10}, 1e-3f, "top end");
    ExpectNear(c.m_vCentre, at, 1e-3f, "centre");
    // Radius 21 along the axis' perpendicular (1, 0, 1), a quarter turn on
    // at point 2, the top ring above the bottom one.
    const float r = 21 / std::sqrt(2.0f);
    ExpectNear(c.m_pParticles[0].pos, {300 + r, 10, 10 + r}, 1e-3f, "ring point 0");
    ExpectNear(c.m_pParticles[2].pos, {300 + r, 10, 10 - r}, 1e-3f, "ring point 2");
    ExpectNear(c.m_pParticles[10].pos, {300 + r, 110, 10 - r}, 1e-3f, "ring point 10");
    EXPECT_EQ(c.m_pFaces[0].v[2], 16);  // the bottom cap
    EXPECT_EQ(c.m_pFaces[8].v[2], 17);  // the top cap
    EXPECT_EQ(c.m_pFaces[16].v[2], 9);  // the side: (0, 1, 9), (0, 9, 8), (1, 2, 10), ...
    EXPECT_EQ(c.m_pFaces[17].v[2], 8);
    EXPECT_EQ(c.m_pFaces[18].v[0], 1);
    // The farthest points are on the rings, 21 out and 50 along the axis: 1.1 * 54.23 is about
    // 59.65.
    EXPECT_NEAR(c.m_vExtentMax.y, 1.1f * std::sqrt(21.0f * 21 + 50 * 50), 1e-2f);

    EWorldObject* ball = Physics("ball", tall, at + D3DXVECTOR3(0, 0, 200), kSphere);
    const ERigidBodyVerlet& s = *Body(ball);
    ASSERT_TRUE(s.m_bBuilt);
    EXPECT_EQ(s.m_iShape, 3);
    EXPECT_EQ(s.m_pVeldTable.size(), 20u);
    ASSERT_EQ(s.m_pParticles.size(), 20u);
    EXPECT_EQ(s.m_pFaces.size(), 36u);
    EXPECT_EQ(s.m_pSticks.size(), 190u);
    // Equal diagonals: the last, W3 - W5, gives the poles.
    ExpectNear(s.m_pParticles[18].pos, {280, 110, 190}, 1e-3f, "pole W3");
    // The poles are opposite corners of the box, so they lie on the same sphere as the other
    // points, whose radius is half the diagonal, about 57.45.
    ExpectNear(s.m_pParticles[19].pos, {320, 10, 230}, 1e-3f, "pole W5");
    const float radius = std::sqrt(40.0f * 40 + 100 * 100 + 40 * 40) * 0.5f;
    for (int i : {0, 7, 14}) EXPECT_NEAR(D3DXVec3Length(&s.m_pParticles[size_t(i)].rest), radius, 1e-2f) << i;
    // The size still comes from the box's sides, 180 * 0.333 * 0.5 = 29.97, and not from the
    // sphere's radius.
    EXPECT_NEAR(s.m_fBodySize, (40 + 100 + 40) * 0.333f * 0.5f, 1e-3f);
    EXPECT_EQ(s.m_pFaces[12].v[2], 13);  // the lower band starts (0, 1, 13)
}

TEST_F(RigidBuild, MeshesWithoutUsablePointsStayUnbuilt) {
    struct Case {
        const char* name;
        Shape shape;
        uint32_t flags;
        bool built;
        size_t particles;
        std::vector<std::string> lines;
    };
    const Shape point = Shape().Tri({5, 5, 5}, {5, 5, 5}, {5, 5, 5});
    // The box around this line has no height or depth, so its eight corners weld to two particles,
    // at x = -40 and x = 40. That is enough to build.
    const Shape line = Shape().Tri({-40, 0, 0}, {40, 0, 0}, {10, 0, 0});
    const std::string axis = "*** ERROR ERigidBodyVerlet.cpp *** Os Cylindra jest rowna zero!";
    const Case cases[] = {
        {"pointcyl", point, kCylinder, false, 0, {axis}},
        {"pointball", point, kSphere, false, 0,
         {axis, "*** ERROR ERigidBodyVerlet.cpp *** Dlugosc vRGora rowna zero!",
          "*** ERROR ERigidBodyVerlet.cpp *** Dlugosc vRDol rowna zero!"}},
        {"pointbox", point, kBox, false, 0, {}},
        {"linebox", line, kBox, true, 2, {}},
        {"pointweld", point, kWelded, true, 2,
         {"* RigidBodyVerlet.cpp * models\\fixture\\pointweld.x, ERROR: Nie mozna wybrac wektorow kierunkowych!"}},
    };
    float x = 0;
    for (const Case& c : cases) {
        // The console is emptied for each case, so that Printed holds only the lines of this
        // build.
        Console::Reset();
        EWorldObject* o = Physics(c.name, c.shape, {x += 500, 0, 0}, c.flags);
        ASSERT_NE(o, nullptr);
        const ERigidBodyVerlet& b = *Body(o);
        EXPECT_EQ(bool(b.m_bBuilt), c.built) << c.name;
        EXPECT_EQ(b.m_pParticles.size(), c.particles) << c.name;
        std::string want;
        for (const std::string& l : c.lines) want += l;
        EXPECT_EQ(Printed(), want) << c.name;
        if (c.built) {
            EXPECT_EQ(b.m_iRef[0], 0) << c.name;
            EXPECT_EQ(b.m_iRef[1], 1) << c.name;
        }
        // An unbuilt body is never stepped and keeps its object in place.
        o->m_pRigidBody->Wake(5, false);
        // Wake takes effect only on a built body, so the awake flag must match the built one.
        EXPECT_EQ(bool(b.m_bAwake), c.built) << c.name;
    }
}

TEST_F(RigidBuild, MemoryTagsFollowBuildAndRelease) {
    g_Settings.SystemDebug = 1;
    // Counting starts from nothing before the first body is made, so the exact numbers below
    // belong to this test alone.
    MemTracker::Reset();
    auto count = [](const char* tag) {
        for (int i = 0; i < MemTracker::kMaxTags; ++i) {
            const char* name = nullptr;
            int n = 0;
            // Names are compared as text, not by pointer. A tag that is not found counts as 0.
            if (MemTracker::Entry(i, name, n) && std::string(name) == tag) return n;
        }
        return 0;
    };
    const char* tables[] = {"m_pVeldTable", "m_pParticles", "m_pSticks", "m_pFaces", "m_bHitUsed", "m_fHitDist"};
    {
        ERigidBodyVerlet body;
        EXPECT_EQ(count("ERigidBodyVerlet_Constructor"), 1);
        EXPECT_EQ(count("m_pTrojkaty"), 1);
        EXPECT_EQ(count("m_pSubTrojkaty"), 1);
        EWorldObject* crate = Physics("crate", Shape().Box({-40, -40, -40}, {40, 40, 40}), {0, 0, 0}, kBox);
        EXPECT_EQ(count("ERigidBodyVerlet_Constructor"), 2);
        // The count is one, not two, because a body that was only constructed owns none of these
        // tables yet.
        for (const char* t : tables) EXPECT_EQ(count(t), 1) << t;
        Build(crate);  // a second build releases the first
        for (const char* t : tables) EXPECT_EQ(count(t), 1) << t;
        body.SetParams(RigidBodyParams{});
        body.Create(crate);  // welded from the same mesh
        for (const char* t : tables) EXPECT_EQ(count(t), 2) << t;
        // Release frees the crate's tables but not its body object, so its constructor tag is
        // still counted after the block.
        crate->m_pRigidBody->Release();
        for (const char* t : tables) EXPECT_EQ(count(t), 1) << t;
        EXPECT_EQ(count("CylinderVert"), 0);
    }
    // Leaving the block destroys the local body, and its tables must go with it.
    for (const char* t : tables) EXPECT_EQ(count(t), 0) << t;
    EXPECT_EQ(count("ERigidBodyVerlet_Constructor"), 1);
    g_Settings.SystemDebug = 0;
}
