// The rigid body in motion: the fall with no world, the accumulator's step
// counts, sleeping and waking, the write-back of the orientation, shots,
// bodies coming to rest on real mesh objects, the player's body in and out
// of the gathered triangles, and the contact trigger.
#include <cmath>

#include "core/base/Base.h"
#include "world/mesh/EMesh.h"
#include "tests/anim/RigidWorld.h"

namespace {

using namespace rigidtest;

class RigidStep : public RigidFixture {
protected:
    EWorldObject* Crate(const std::string& name, const D3DXVECTOR3& at, float half = 40) {
        return Physics(name, Shape().Box({-half, -half, -half}, {half, half, half}), at, kBox);
    }
    // Looks at particles only, which is enough for a box because its lowest point is a corner. The
    // body must be built, as particle 0 is read without a check.
    static float Lowest(const ERigidBodyVerlet& b) {
        float y = b.m_pParticles[0].pos.y;
        for (const RigidParticle& p : b.m_pParticles) y = std::fmin(y, p.pos.y);
        return y;
    }
    // Frames of 0.033 s until the body sleeps; the frames it took, or -1.
    static int UntilAsleep(EWorldObject* o, int limit) {
        for (int i = 1; i <= limit; ++i) {
            Frames(o, 1);
            if (!Body(o)->m_bAwake) return i;
        }
        return -1;
    }
};

}  // namespace

TEST_F(RigidStep, WithNoWorldABodyFallsByTheStepRule) {
    EWorldObject* crate = Crate("crate", {0, 500, 0});
    ERigidBodyVerlet& b = *Body(crate);
    b.Wake(100, false);
    // Step is called directly, past the accumulator, so the particles are checked and not the
    // object's position.
    for (int k = 0; k < 10; ++k) b.Step();
    // 0.2 x 0.66 more each step: 0.132 x (1 + 2 + ... + 10).
    ExpectNear(b.m_pParticles[0].pos, {-40, 460 - 7.26f, -40}, 2e-3f, "corner 0");
    ExpectNear(b.m_pParticles[6].pos, {40, 540 - 7.26f, 40}, 2e-3f, "corner 6");
    // A particle's speed is the gap between pos and prev: the tenth step alone covers 10 x 0.132.
    EXPECT_NEAR(b.m_pParticles[6].pos.y - b.m_pParticles[6].prev.y, -1.32f, 1e-3f);
}

TEST_F(RigidStep, TheAccumulatorRunsAtMostTwoStepsAndDropsTheRest) {
    struct Case {
        float frame;
        float drop;  // 1 step: 0.132; 2 steps: 0.132 + 0.264
        float left;
    };
    // A step takes 0.033 s, and a remainder of exactly zero still earns the second. 0.016 gives
    // one step and leaves -0.017; 0.033 reaches 0, steps again and leaves -0.033; 0.05 goes to
    // 0.017, then -0.016; 0.1 would have 0.034 left after two steps, which is thrown away.
    const Case cases[] = {{0.016f, 0.132f, -0.017f}, {0.033f, 0.396f, -0.033f}, {0.05f, 0.396f, -0.016f},
                          {0.1f, 0.396f, 0.0f}};
    EWorldObject* crate = Crate("crate", {0, 500, 0});
    ERigidBodyVerlet& b = *Body(crate);
    for (const Case& c : cases) {
        Engine.SetObjectPosition(crate, {0, 500, 0});
        // Building again puts the particles at the restored place and clears the accumulator and
        // update count, so no case inherits from the one before.
        Build(crate);
        b.Wake(100, false);
        Frames(crate, 1, c.frame);
        EXPECT_NEAR(PositionOf(crate).y, 500 - c.drop, 1e-3f) << c.frame;
        EXPECT_NEAR(b.m_fAccumulator, c.left, 1e-5f) << c.frame;
        EXPECT_EQ(b.m_iUpdateCount, 1) << c.frame;
        ExpectNear(b.m_vRestA, PositionOf(crate), 1e-4f, "rest point A is the centre");
        ExpectNear(b.m_vRestB, {0, 500, 0}, 1e-4f, "rest point B the one before");
    }
    // A second frame of 0.016 after the first: the -0.017 left keeps it from stepping.
    Engine.SetObjectPosition(crate, {0, 500, 0});
    Build(crate);
    b.Wake(100, false);
    // -0.017 + 0.016 is -0.001, still below zero, so neither the height nor the count moves again.
    Frames(crate, 2, 0.016f);
    EXPECT_NEAR(PositionOf(crate).y, 500 - 0.132f, 1e-3f);
    EXPECT_EQ(b.m_iUpdateCount, 1);
}

TEST_F(RigidStep, APushWhileAsleepWaitsForTheWake) {
    EWorldObject* crate = Crate("crate", {10, 500, 20});
    ERigidBodyVerlet& b = *Body(crate);
    RigidBodyParams p;
    b.GetParams(&p);
    // PushAll scales its vector by the shot impulse: 3 x 1.5 is the 4.5 used below. The push moves
    // pos but not prev, so it stays in the particles as speed until the body steps.
    p.m_fShotImpulse = 1.5f;
    b.SetParams(p);
    b.PushAll({0, 0, 3});
    Frames(crate, 3);
    ExpectNear(PositionOf(crate), {10, 500, 20}, 1e-5f, "asleep");
    b.Wake(0.05f, false);
    // Skipped frames must not spend the awake time either: three of them are 0.099 s, more than
    // the 0.05 s given, yet the body is still awake afterwards.
    Engine.m_bTimeSkip = 1;
    Frames(crate, 3);
    Engine.m_bTimeSkip = 0;
    ExpectNear(PositionOf(crate), {10, 500, 20}, 1e-5f, "while time skips");
    EXPECT_TRUE(b.m_bAwake);
    // Woken: 4.5 of push, then 4.5 per step for two steps.
    Frames(crate, 1);
    ExpectNear(PositionOf(crate), {10, 500 - 0.396f, 20 + 13.5f}, 1e-3f, "woken");
    EXPECT_TRUE(b.m_bAwake);
    Frames(crate, 1);  // 0.05 - 0.066 s: out of time
    EXPECT_FALSE(b.m_bAwake);
    const D3DXVECTOR3 slept = PositionOf(crate);
    Frames(crate, 5);
    ExpectNear(PositionOf(crate), slept, 1e-5f, "asleep again");
}

TEST_F(RigidStep, OrientationFollowsTheParticlesFromATurnedStart) {
    // Added through world.Add and not Physics, because the body takes its initial orientation from
    // the object when it is built: the turn has to be set before Build.
    EWorldObject* crate = world.Add("crate", Shape().Box({-30, -20, -10}, {30, 20, 10}), {5, 300, -8},
                                    STATE_DEFAULT, kBox);
    Orientation start;
    start.FromYawPitchRoll(0.7f, 0.2f, -0.1f);
    Engine.SetObjectOrientation(crate, start);
    Build(crate);
    ERigidBodyVerlet& b = *Body(crate);
    RigidBodyParams p;
    b.GetParams(&p);
    p.m_fGravity = 0;
    b.SetParams(p);
    // The rest shape turned 30 degrees about y, then 20 about x.
    D3DXMATRIX ry, rx, turn;
    D3DXMatrixRotationY(&ry, D3DXToRadian(30));
    D3DXMatrixRotationX(&rx, D3DXToRadian(20));
    D3DXMatrixMultiply(&turn, &ry, &rx);
    for (RigidParticle& q : b.m_pParticles) {
        D3DXVECTOR3 r;
        D3DXVec3TransformNormal(&r, &q.rest, &turn);
        // Equal pos and prev mean no speed, and a pure turn keeps the distances between particles,
        // so the sticks have nothing to correct and the pose survives the step.
        q.pos = q.prev = q.start = D3DXVECTOR3(5, 300, -8) + r;
    }
    b.Wake(10, false);
    Frames(crate, 1);
    D3DXQUATERNION qt, want;
    D3DXQuaternionRotationMatrix(&qt, &turn);
    // The rest offsets already include the starting orientation, so the particles show only the
    // turn since then. D3DXQuaternionMultiply applies its first rotation first: start, then turn.
    D3DXQuaternionMultiply(&want, &start.q, &qt);
    Orientation got;
    Engine.GetObjectOrientation(crate, &got);
    // q and -q are the same rotation, so the expected one takes the sign of the one returned.
    const float sign = (got.q.x * want.x + got.q.y * want.y + got.q.z * want.z + got.q.w * want.w) < 0 ? -1.f : 1.f;
    EXPECT_NEAR(got.q.x, sign * want.x, 1e-4f);
    EXPECT_NEAR(got.q.y, sign * want.y, 1e-4f);
    EXPECT_NEAR(got.q.z, sign * want.z, 1e-4f);
    EXPECT_NEAR(got.q.w, sign * want.w, 1e-4f);
    ExpectNear(PositionOf(crate), {5, 300, -8}, 1e-3f, "the centre stays");
}

TEST_F(RigidStep, AShotMovesTheThirdOfTheParticlesNearestItsLine) {
    EWorldObject* flat = Physics("flat", Shape().Floor(-40, -30, 40, 30, 0), {0, 0, 0}, kBox);
    EWorldObject* crate = Crate("crate", {0, 1000, 0});
    EWorldObject* cube = Cube24("cube24", 20, {0, 2000, 0});
    EWorldObject* keg = Physics("keg", Shape().Box({-20, -50, -20}, {20, 50, 20}), {0, 3000, 0}, kCylinder);
    const ERigidBodyVerlet& cb = *Body(cube);
    // Welding brings the cube's 24 vertices down to eight corners, whose indices are looked up by
    // place here; particle 8 is the centre. -1 matches no particle, so a corner not found fails
    // its case.
    auto at = [&](const D3DXVECTOR3& p) {
        for (size_t i = 0; i < cb.m_pParticles.size(); ++i) {
            const D3DXVECTOR3 d = cb.m_pParticles[i].pos - p;
            if (D3DXVec3Length(&d) < 1e-3f) return int(i);
        }
        return -1;
    };
    const float r = 21 / std::sqrt(2.0f);  // ring point 0 of the keg: (r, -50, r)
    struct Case {
        const char* what;
        EWorldObject* obj;
        D3DXVECTOR3 from, to;
        float strength;
        std::vector<int> moved;
        float push;
    };
    // The share is a third rounded down: 4 gives 1, 8 gives 2, 9 gives 3, 18 gives 6. Strength
    // counts only up to a limit: 0.333 x (40 + 30 + 0) = 23.31 for the flat, 0.333 x 120 = 39.96
    // for the crate. In the tie all eight corners are 56.57 from the line, and the lowest indices
    // win. On the keg, 0 and 8 lie on the line, one in each ring, with 1, 7, 9 and 15 beside them.
    const Case cases[] = {
        {"4: the corner by the line", flat, {30, 100, 20}, {30, -100, 20}, 500, {3}, 23.31f},
        {"8: the edge along the line", crate, {-100, 1040, 40}, {100, 1040, 40}, 10, {6, 7}, 10},
        {"8: all tie, first in order", crate, {-100, 1000, 0}, {100, 1000, 0}, 500, {0, 1}, 39.96f},
        {"9: the edge, then the centre", cube, {-100, 2020, 20}, {100, 2020, 20}, 5, {at({-20, 2020, 20}),
                                                                                 at({20, 2020, 20}), 8}, 5},
        {"18: the ring point and its neighbours", keg, {r, 3100, r}, {r, 2900, r}, 12, {0, 1, 7, 8, 9, 15}, 12},
        {"from = to pushes nothing", crate, {0, 1000, 0}, {0, 1000, 0}, 500, {}, 0},
    };
    for (const Case& c : cases) {
        ERigidBodyVerlet& b = *Body(c.obj);
        Build(c.obj);
        std::vector<D3DXVECTOR3> before;
        for (const RigidParticle& p : b.m_pParticles) before.push_back(p.pos);
        b.Shoot(c.from, c.to, c.strength);
        D3DXVECTOR3 dir = c.to - c.from;
        D3DXVec3Normalize(&dir, &dir);
        for (size_t i = 0; i < before.size(); ++i) {
            const bool chosen = std::find(c.moved.begin(), c.moved.end(), int(i)) != c.moved.end();
            // The push is the same for each chosen particle, whatever its distance, and shows in
            // pos at once without an Update.
            ExpectNear(b.m_pParticles[i].pos, before[i] + (chosen ? dir * c.push : D3DXVECTOR3(0, 0, 0)), 1e-3f,
                       std::string(c.what) + ", particle " + std::to_string(i));
        }
    }
}

TEST_F(RigidStep, ABoxDroppedOntoTheGroundComesToRestAndSleeps) {
    world.Add("ground", Shape().Floor(-400, -400, 400, 400, 0), {0, 0, 0});
    EWorldObject* crate = Crate("crate", {30, 140, -20});  // 100 above the ground
    Body(crate)->Wake(10, true);
    const int frames = UntilAsleep(crate, 320);
    ASSERT_GT(frames, 0) << "still awake after 10 s";
    // 320 frames are 10.56 s, more than the ten given, so the wait would also end on a timeout;
    // time left over shows that the body was found at rest.
    EXPECT_GT(Body(crate)->m_fAwakeSeconds, 0) << "asleep by the rest test, not by running out of time";
    const float bottom = Lowest(*Body(crate));
    EXPECT_GE(bottom, -0.01f);
    EXPECT_LE(bottom, 1.5f);
    // A box lying flat has its centre 40 above its lowest corner; balanced on an edge it would be
    // about 56.6.
    EXPECT_NEAR(PositionOf(crate).y, bottom + 40, 1.0f);
    EXPECT_NEAR(PositionOf(crate).x, 30, 2.0f);
}

TEST_F(RigidStep, TwoStackedBoxesRestOneOnTheOther) {
    world.Add("ground", Shape().Floor(-400, -400, 400, 400, 0), {0, 0, 0});
    EWorldObject* lower = Crate("lower", {0, 40.5f, 0});
    EWorldObject* upper = Crate("upper", {5, 160, -5}, 30);  // bottom 38.5 above the lower's top
    Body(lower)->Wake(10, true);
    Body(upper)->Wake(10, true);
    // The two take turns frame by frame, so each meets the other where it stands at that moment;
    // frames given to one already asleep do not move it.
    for (int i = 0; i < 320 && (Body(lower)->m_bAwake || Body(upper)->m_bAwake); ++i) {
        Frames(lower, 1);
        Frames(upper, 1);
    }
    EXPECT_FALSE(Body(lower)->m_bAwake);
    EXPECT_FALSE(Body(upper)->m_bAwake);
    const float lowerBottom = Lowest(*Body(lower));
    EXPECT_GE(lowerBottom, -0.01f);
    EXPECT_LE(lowerBottom, 1.5f);
    const float lowerTop = PositionOf(lower).y + 40;
    const float upperBottom = Lowest(*Body(upper));
    EXPECT_GE(upperBottom, lowerTop - 0.5f) << "the upper box stays out of the lower one";
    EXPECT_LE(upperBottom, lowerTop + 1.5f);
}

TEST_F(RigidStep, ThePlayersBodyIsGatheredOnlyWhenTheBodyCollidesWithThePlayer) {
    world.Add("ground", Shape().Floor(-2000, -400, 2000, 400, 0), {0, 0, 0});
    struct Case {
        uint8_t collide;
        uint32_t heroState;
        float x;
        float restsAbove;  // the surface the crate's bottom comes to rest on
    };
    // The hero stands 0..128, his box's twelve triangles (0x1000) standing
    // for his mesh; with collide 1 he is gathered even while he does not
    // collide, with collide 0 the crate falls through him even while he does.
    const Case cases[] = {{1, 0x1480, -600, 128}, {0, 0x148C, 600, 0}};
    for (const Case& c : cases) {
        EWorldObject* hero = world.AddHero({c.x, 64, 0}, c.heroState, 0x1040);
        ASSERT_NE(hero, nullptr);
        game.body = hero;
        EWorldObject* crate = Crate("crate" + std::to_string(c.collide), {c.x, 220, 0}, 20);
        ERigidBodyVerlet& b = *Body(crate);
        RigidBodyParams p;
        b.GetParams(&p);
        p.m_bCollideWithPlayer = c.collide;
        b.SetParams(p);
        // Both state words must read the same after every frame, so a change an Update makes to
        // them while gathering has to be undone before it returns.
        const uint32_t crateState = crate->m_dwState;
        b.Wake(10, true);
        for (int i = 0; i < 320 && b.m_bAwake; ++i) {
            Frames(crate, 1);
            ASSERT_EQ(crate->m_dwState, crateState) << "frame " << i;
            ASSERT_EQ(hero->m_dwState, c.heroState) << "frame " << i;
        }
        EXPECT_FALSE(b.m_bAwake);
        const float bottom = Lowest(b);
        EXPECT_GE(bottom, c.restsAbove - 0.5f) << int(c.collide);
        EXPECT_LE(bottom, c.restsAbove + 1.5f) << int(c.collide);
    }
}

TEST_F(RigidStep, TheContactTriggerFiresOnceForItsTarget) {
    struct Case {
        const char* what;
        const char* surface;  // the name of the mesh under the crate
        const char* target;   // the crate's action target
        float awake;          // seconds when woken
        bool fires;
    };
    // The contact counts when the awake time crosses a whole second or runs out: 1.02 falls to
    // 0.987 and 0.02 to -0.013, while 5.5 falls to 5.467 and is passed over.
    const Case cases[] = {
        {"the target, named in other case", "pallet", "PALLET", 1.02f, true},
        {"the target, the body falling asleep", "pallet", "pallet", 0.02f, true},
        {"another owner", "ground", "pallet", 1.02f, false},
        {"an empty name", "pallet", "", 1.02f, false},
        {"between whole seconds", "pallet", "pallet", 5.5f, false},
    };
    float x = 0;
    for (const Case& c : cases) {
        x += 1000;
        // The recordings last for the whole test, so each case clears what the one before it left.
        vars.set.clear(), vars.setters.clear();
        // Two triangles of the surface under the crate, its bottom 0.5 above.
        EWorldObject* surface = world.Add(std::string(c.surface) + std::to_string(int(x)),
                                          Shape().Floor(-100, -100, 100, 100, 0), {x, 0, 0});
        // Several cases share a surface name, so the object is added under a unique one and then
        // given the bare name the target is compared with.
        Engine.SetObjectName(surface, c.surface);
        EWorldObject* crate = Crate("crate" + std::to_string(int(x)), {x, 40.5f, 0});
        ActionParams a;
        Engine.GetActionParams(crate, &a);
        a.m_bEnabled = 1;
        a.m_bCanBeHeldUp = 1;
        StrCopy(a.m_szTargetMeshName, c.target);
        StrCopy(a.m_szSetIfOnTarget, "crate_on_pallet");
        Engine.SetActionParams(crate, a);
        Body(crate)->Wake(c.awake, true);
        Frames(crate, 1);
        ActionParams after;
        Engine.GetActionParams(crate, &after);
        auto* mesh = static_cast<EMesh*>(surface->m_pObject);
        if (c.fires) {
            // A list of exactly one name also fails a trigger that sets the variable twice in the
            // frame.
            EXPECT_EQ(vars.set, std::vector<std::string>{"crate_on_pallet"}) << c.what;
            EXPECT_EQ(vars.setters, std::vector<EWorldObject*>{crate}) << c.what;
            EXPECT_EQ(after.m_bEnabled, 0) << c.what;
            EXPECT_EQ(after.m_bCanBeHeldUp, 0) << c.what;
            EXPECT_EQ(mesh->m_pCarriedObject, crate) << c.what;
        } else {
            EXPECT_TRUE(vars.set.empty()) << c.what;
            EXPECT_EQ(after.m_bEnabled, 1) << c.what;
            EXPECT_EQ(after.m_bCanBeHeldUp, 1) << c.what;
            EXPECT_EQ(mesh->m_pCarriedObject, nullptr) << c.what;
        }
    }
}
