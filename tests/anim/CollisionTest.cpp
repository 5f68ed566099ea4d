// The box queries (MovePlayer, Wybij_Ponad_Grunt, the contact points) and the
// player's sliding collision over a fixture world of real mesh objects: the
// expected positions are worked out from the rules of each step (sweeps
// advance in sixteenths of their move, walls are levelled, the step is 18,
// the snap puts the box 0.03 above the highest contact).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anim/collision/EBoxCollision.h"
#include "anim/collision/EPlayerCollision.h"
#include "core/console/Console.h"
#include "core/engine/ActionServices.h"
#include "tests/support/SeamDoubles.h"
#include "tests/support/CollisionWorld.h"

namespace {

using testsupport::Shape;

// "failed" and every other variable the collision sets; the player's body.
using RecordingVars = testsupport::RecordingVarServices;
using PlayerGame = testsupport::PlayerBodyGame;

const D3DXVECTOR3 kUp(0, 1, 0);

// A slope rising along +x through (x0, 0, *) whose normal has the given y.
Shape Slope(float x0, float normalY) {
    const float t = std::sqrt(1 - normalY * normalY) / normalY;
    const float xa = x0 - 100, xb = x0 + 300;
    return Shape().Quad({xa, (xa - x0) * t, -300}, {xa, (xa - x0) * t, 300}, {xb, (xb - x0) * t, 300},
                        {xb, (xb - x0) * t, -300});
}
float SlopeRest(float normalY) {  // the body's height resting 0.03 above it at x0
    return 16 * std::sqrt(1 - normalY * normalY) / normalY + 64.03f;
}

class Collision : public ::testing::Test {
protected:
    testsupport::CollisionWorld world{"collision"};
    PlayerGame game;
    RecordingVars vars;
    EWorldObject* body = nullptr;

    void SetUp() override {
        m_savedGame = Engine.HasGameServices() ? &Engine.Game() : nullptr;
        Engine.SetGameServices(&game);
        SetActionServices(&vars);
        Engine.m_fFrameTime = 0.02f;
        PlayerCollision.contactNormal = kUp;
        PlayerCollision.onFloor = 1;
        PlayerCollision.carryPending = 0;
        PlayerCollision.carryLeft = 0;
        PlayerCollision.carryDir = D3DXVECTOR3(0, 0, 0);
        body = world.AddHero({0, 64.03f, 0}, 0x480, 0x11040);
        ASSERT_NE(body, nullptr);
        game.body = body;
    }
    void TearDown() override {
        SetActionServices(nullptr);
        Engine.SetGameServices(m_savedGame);
        Engine.m_fFrameTime = 0;
    }

    EWorldObject* Floor(const std::string& name, float x, float y, float half = 400) {
        return world.Add(name, Shape().Floor(-half, -half, half, half, 0), {x, y, 0});
    }
    // The walls of the yard: each a solid box.
    EWorldObject* Block(const std::string& name, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, uint32_t flags = 0) {
        return world.Add(name, Shape().Box(lo, hi), {0, 0, 0}, STATE_DEFAULT, flags);
    }
    void Place(const D3DXVECTOR3& p) { Engine.SetObjectPosition(body, p); }
    D3DXVECTOR3 BodyAt() {
        D3DXVECTOR3 p;
        Engine.GetObjectPosition(body, &p);
        return p;
    }

private:
    GameServices* m_savedGame = nullptr;
};

void ExpectNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

}  // namespace

// ---- the box queries ----------------------------------------------------------------------------

TEST_F(Collision, BoxQueries) {
    // A crate whose corner the body's box meets at its own corner.
    world.Add("crate", Shape().Box({0, 0, 0}, {40, 40, 40}), {20100, 0, 100});
    // A steep face (normal y 0.45) through the box, and nothing else.
    const float steep = std::sqrt(1 - 0.45f * 0.45f) / 0.45f;
    world.Add("steep", Shape().Quad({-50, -50 * steep, -100}, {-50, -50 * steep, 100}, {50, 50 * steep, 100},
                                    {50, 50 * steep, -100}),
              {40000, 100, 0});
    // Small level patches inside the box footprint: at bottom + margin, just below it.
    world.Add("patch", Shape().Floor(-8, -8, 8, 8, 0), {50000, 46, 0});
    world.Add("patch", Shape().Floor(-8, -8, 8, 8, 0), {60000, 45.99f, 0});
    // A sunk start in a block 18 high, a floor at 0 under it.
    Floor("floor", 4000, 0);
    Block("step18", {4050, 0, -200}, {4300, 18, 200});

    EBoxCollision& q = CollisionQuery.m_BoxCollision;
    struct Case {
        const char* name;
        D3DXVECTOR3 at;
        bool touches;
        bool written;
        float outY;
    } cases[] = {
        {"corner to corner", {20156, 104, 156}, true, true, 104},
        {"just past the corner", {20156.5f, 104, 156}, false, false, 0},
        {"empty space", {30000, 500, 0}, false, false, 0},
        {"a steep wall never lifts", {40000, 100, 0}, true, true, 100},
        {"ground at bottom + margin does not count", {50000, 100, 0}, true, true, 100},
        {"ground just below it does", {60000, 100, 0}, true, true, 45.99f + 64},
        {"sunk 8 into the step: up onto its top", {4100, 74, 0}, true, true, 82},
    };
    const D3DXVECTOR3 sentinel(-7, -7, -7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(q.MovePlayer(body, c.at), c.touches);
        Place(c.at);
        D3DXVECTOR3 out = sentinel;
        q.Wybij_Ponad_Grunt(body, &out, 10);
        if (c.name[0] == 's') {  // the sunk start asks with the player's margin
            out = sentinel;
            q.Wybij_Ponad_Grunt(body, &out, 96);
        }
        if (!c.written) {
            EXPECT_EQ(out, sentinel);
            continue;
        }
        EXPECT_FLOAT_EQ(out.x, c.at.x);
        EXPECT_NEAR(out.y, c.outY, 1e-3);
        EXPECT_FLOAT_EQ(out.z, c.at.z);
        EXPECT_EQ(BodyAt(), c.at) << "the object itself is not moved";
        EXPECT_EQ(body->m_dwState, 0x480u) << "its state comes back whole";
    }
    EXPECT_FALSE(q.MovePlayer(nullptr, {0, 0, 0}));
    D3DXVECTOR3 out = sentinel;
    q.Wybij_Ponad_Grunt(nullptr, &out, 96);
    EXPECT_EQ(out, sentinel);
}

TEST_F(Collision, NearlyFullTriangleBufferIsReportedWithNothingLost) {
    // 4950 and 4949 small triangles inside the box.
    for (int n : {4950, 4949}) {
        Shape s;
        for (int i = 0; i < n; ++i) {
            const float x = float(i % 70) * 0.4f - 14, z = float(i / 70) * 0.4f - 14;
            s.Tri({x, 0, z}, {x, 0, z + 0.3f}, {x + 0.3f, 0, z});
        }
        world.Add("soup" + std::to_string(n), s, {70000.0f + float(n - 4949) * 1000, 100, 0});
    }
    const char* line = "*** MovePlayer *** Collision Triangles Buffer OVERFLOW!";
    EBoxCollision& q = CollisionQuery.m_BoxCollision;
    EXPECT_TRUE(q.MovePlayer(body, {70000, 100, 0}));
    EXPECT_EQ(q.TriangleCount(), 4949);
    EXPECT_FALSE(world.dir().exists("!error.txt"));
    EXPECT_TRUE(q.MovePlayer(body, {71000, 100, 0}));
    EXPECT_EQ(q.TriangleCount(), 4950) << "nothing lost";
    ASSERT_TRUE(world.dir().exists("!error.txt"));
    EXPECT_EQ(world.dir().read("!error.txt"), std::string(line) + "\n");
    EXPECT_EQ(std::string(Console::Line(Console::kScrollLines - 1)), line);
}

TEST(BoxEdges, ContactPointsStopThirtyEightShortOfTheBuffer) {
    static D3DXVECTOR3 points[EBoxCollision::kMaxPoints];
    int32_t offsets[3];
    strCollisionTriangle t[2] = {};
    // A level triangle through the middle of the box, and one far away.
    t[0].vertices[0] = {-50, 0, -50}, t[0].vertices[1] = {-50, 0, 150}, t[0].vertices[2] = {150, 0, -50};
    t[0].boxMin = {-50, 0, -50}, t[0].boxMax = {150, 0, 150};
    t[1].vertices[0] = {500, 0, 0}, t[1].vertices[1] = {500, 0, 9}, t[1].vertices[2] = {509, 0, 0};
    t[1].boxMin = {500, 0, 0}, t[1].boxMax = {509, 0, 9};
    const D3DXVECTOR3 mn(-10, -10, -10), mx(10, 10, 10);
    EBoxCollision& q = CollisionQuery.m_BoxCollision;

    int count = 84961;
    q.IntersectBoxEdges(mn, mx, 2, t, &count, points, offsets);
    EXPECT_EQ(offsets[0], 84961);
    EXPECT_EQ(offsets[1], 84965) << "the four upright edges cross it";
    EXPECT_EQ(offsets[2], 84965);
    for (int i = 84961; i < 84965; ++i) EXPECT_EQ(points[i].y, 0);

    count = 84962;
    q.IntersectBoxEdges(mn, mx, 2, t, &count, points, offsets);
    EXPECT_EQ(count, 84962);
    EXPECT_EQ(offsets[0], 84962);
    EXPECT_EQ(offsets[2], 84962);

    count = 7;
    q.IntersectBoxEdges(mn, mx, 0, t, &count, points, offsets);
    EXPECT_EQ(offsets[0], 7) << "no triangles: the closing offset only";
}

// ---- the player's move --------------------------------------------------------------------------

TEST_F(Collision, MoveCases) {
    Floor("floor", 0, 0);
    Floor("floor", 1000, 0);
    Floor("floor", 2000, 0);
    Floor("floor", 3000, 0);
    Floor("floor", 4000, 0);
    Floor("floor", 5000, 0);
    Floor("floor", 10000, 0);
    Floor("floor", 11000, 0);
    // A wall facing -x; its face's diagonal stays clear of the body, so one
    // triangle pushes it.
    Block("wall", {1100, -100, -40}, {1150, 300, 600});
    Block("wall_fail", {2100, -100, -40}, {2150, 300, 600}, 0x400000);
    // A wall at 45 degrees facing (-1, 0, 1).
    world.Add("wall45", Shape().Quad({-200, -100, -200}, {200, -100, 200}, {200, 300, 200}, {-200, 300, -200}),
              {3100, 0, 0});
    Block("step18", {4050, 0, -200}, {4300, 18, 200});
    Block("step185", {5050, 0, -200}, {5300, 18.5f, 200});
    world.Add("slope71", Slope(0, 0.71f), {6000, 0, 0});
    world.Add("slope69", Slope(0, 0.69f), {7000, 0, 0});
    Floor("ledge39", 8000, -3.9f);
    Floor("ledge41", 9000, -4.1f);
    Block("post", {10016.5f, 0, 10}, {10200, 300, 300});

    struct Case {
        const char* name;
        D3DXVECTOR3 start, wanted;
        uint32_t jumping;
        bool force;
        bool result;
        D3DXVECTOR3 end;
        uint8_t onFloor, onGround;
    } cases[] = {
        // Within 0.001: nothing runs and the on-ground byte is left alone (7).
        {"under 0.001", {0, 64.03f, 0}, {0.0005f, 64.03f, 0}, 0, false, false, {0, 64.03f, 0}, 1, 7},
        // Forced: the step's rise of 1.125 (15/16 of the put-down) is taken
        // back by the first detour, the snap keeps 0.03 above the floor.
        {"under 0.001, forced", {0, 64.03f, 0}, {0.0005f, 64.03f, 0}, 0, true, true, {0.0005f, 64.03f, 0}, 1, 1},
        // 0.5 from the wall: no sixteenth of the move is free, the clipped
        // velocity reverses and loses x and z.
        {"90 degree wall stops", {1083.5f, 64.03f, 0}, {1093.5f, 64.03f, 0}, 0, false, true, {1083.5f, 64.03f, 0},
         1, 1},
        // Pushed out by 1 a pass until the face no longer cuts the box, then
        // along the wall; the +z detour drops the step's rise.
        {"5 into a wall: pushed out", {1089, 64.03f, 100}, {1089, 64.03f, 110}, 0, false, true,
         {1084, 64.03f, 110}, 1, 1},
        {"5 into a failing wall", {2089, 64.03f, 100}, {2089, 64.03f, 110}, 0, false, true, {2084, 64.03f, 110},
         1, 1},
        // 10 towards a step of 18: over it at 18.03, the put-down finds its
        // top at once; 12 < 20.59 gone, so the step path of 42 is spread:
        // this frame 10 along (42, 18, 0).
        {"step 18 climbed", {4033.5f, 64.03f, 0}, {4043.5f, 64.03f, 0}, 0, false, true,
         {4033.5f + 420 / std::sqrt(2088.0f), 64.03f + 180 / std::sqrt(2088.0f), 0}, 1, 1},
        {"step 18.5 not", {5033.5f, 64.03f, 0}, {5043.5f, 64.03f, 0}, 0, false, true, {5033.5f, 64.03f, 0}, 1, 1},
        // Along the slopes with a fall of 2 (what gravity asks): the put-down
        // meets the slope, whose normal decides (the end, marked NaN here, is
        // checked below: the gentle slope's snap leaves it 0.03 above).
        {"slope 0.71 is ground", {6000, SlopeRest(0.71f), 0}, {6000, SlopeRest(0.71f) - 2, 10}, 0, false, true,
         {NAN, 0, 0}, 1, 1},
        {"slope 0.69 is not", {7000, SlopeRest(0.69f), 0}, {7000, SlopeRest(0.69f) - 2, 10}, 0, false, true,
         {NAN, 0, 0}, 0, 1},
        // The put-down of 18 meets nothing: its normal is up, the snap decides.
        {"ledge 3.9 below pulls down", {8000, 64, 0}, {8010, 64, 0}, 0, false, true, {8010, 60.13f, 0}, 1, 1},
        {"ledge 3.9 while jumping", {8000, 64, 0}, {8010, 64, 0}, 1, false, true, {8010, 64, 0}, 1, 0},
        {"ledge 4.1 below never", {9000, 64, 0}, {9010, 64, 0}, 0, false, true, {9010, 64, 0}, 1, 0},
        // A post overlapping the box by 6 in z, 0.5 ahead: the -z detour (last
        // of the four) ends nearest: 3/16 of (20, -8, 8) from 8 up and 8 aside,
        // where the post's -x face turns it to (-0.2, -8, 8), of which 1/16 of
        // the remaining 13/16 is free. 6.09 up: no snap, not on ground.
        {"corner passed by a detour", {10000, 64.03f, 0}, {10020, 64.03f, 0}, 0, false, true,
         {10000 + 3.75f - 0.1625f / 16, 64.03f + 8 - 1.5f - 6.5f / 16, -8 + 1.5f + 6.5f / 16}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerCollision.contactNormal = kUp;
        PlayerCollision.carryPending = 0;
        vars.set.clear();
        game.jumping = c.jumping;
        Place(c.start);
        D3DXVECTOR3 wanted = c.wanted;
        uint8_t onGround = 7;
        EXPECT_EQ(PlayerCollision.Move(body, &wanted, &onGround, c.force), c.result);
        if (!std::isnan(c.end.x)) ExpectNear(wanted, c.end, 2e-3f, "end");
        if (c.start.x == 6000) {
            const float t = std::sqrt(1 - 0.71f * 0.71f) / 0.71f;
            EXPECT_NEAR(wanted.y, (wanted.x + 16 - 6000) * t + 64.03f, 2e-3f) << "0.03 above the slope";
            EXPECT_LT(wanted.x, 6000.0f) << "and down it";
        }
        EXPECT_EQ(PlayerCollision.onFloor, c.onFloor);
        EXPECT_EQ(PlayerCollision.IsOnGround(), c.onFloor != 0);
        EXPECT_EQ(int(onGround), int(c.onGround));
        EXPECT_EQ(BodyAt(), c.start) << "the caller places the body";
        const bool failing = std::string(c.name).find("failing") != std::string::npos;
        if (failing) {
            ASSERT_FALSE(vars.set.empty());
            EXPECT_EQ(vars.set[0], "failed");
            EXPECT_EQ(vars.setters[0], nullptr);
        } else {
            EXPECT_TRUE(vars.set.empty()) << vars.set.size() << " variables set";
        }
    }
    game.jumping = 0;
}

TEST_F(Collision, WallAtFortyFiveDegreesIsSlidAlong) {
    Floor("floor", 3000, 0);
    world.Add("wall45", Shape().Quad({-200, -100, -200}, {200, -100, 200}, {200, 300, 200}, {-200, 300, -200}),
              {3100, 0, 0});
    Place({3060, 64.03f, 0});
    D3DXVECTOR3 wanted(3090, 64.03f, 0);
    uint8_t onGround = 0;
    ASSERT_TRUE(PlayerCollision.Move(body, &wanted, &onGround, false));
    // The corner (max x, min z) meets the face after 8 of x: 1/4 of the move
    // is free; the clip by (-1, 0, 1)/sqrt 2 with 1.01 leaves (14.85, 0,
    // 15.15), of which the remaining 3/4 runs clear along the face.
    ExpectNear(wanted, {3060 + 7.5f + 14.85f * 0.75f, 64.03f, 15.15f * 0.75f}, 2e-3f, "slid along");
    EXPECT_EQ(onGround, 1);
    EXPECT_EQ(PlayerCollision.onFloor, 1);
}

TEST_F(Collision, SteepSlopeIsAWallWhileSliding) {
    world.Add("slope71", Slope(0, 0.71f), {6000, 0, 0});
    world.Add("slope69", Slope(0, 0.69f), {7000, 0, 0});
    const BodyBox box{{-16, -64, -16}, {16, 64, 16}};
    for (float ny : {0.71f, 0.69f}) {
        SCOPED_TRACE(ny);
        const float x = ny > 0.7f ? 6000 : 7000;
        const D3DXVECTOR3 start(x, SlopeRest(ny), 0);
        Place(start);
        D3DXVECTOR3 wanted = start + D3DXVECTOR3(10, 0, 0);
        PlayerCollision.Gather(box, start, wanted);
        D3DXVECTOR3 p = start, v(10, 0, 0);
        PlayerCollision.SlideMove(&p, &v, box);
        if (ny > 0.7f) {
            EXPECT_GT(p.y, start.y + 4) << "up along the ground";
        } else {
            EXPECT_EQ(p, start) << "a levelled normal gives no climb";
        }
    }
}

// A body that starts squeezed between two walls 30 apart (it is 32 wide)
// cannot be pushed free, so the put-down of the step attempt starts stuck:
// the contact normal stays what the last move left.
TEST_F(Collision, StuckPutDownKeepsTheLastNormal) {
    Floor("floor", 11000, 0);
    Block("squeeze_l", {10900, -100, -300}, {10985, 300, 300});
    Block("squeeze_r", {11015, -100, -300}, {11100, 300, 300});
    const D3DXVECTOR3 slope(-0.704f, 0.71f, 0);
    for (const D3DXVECTOR3& before : {kUp, slope}) {
        PlayerCollision.contactNormal = before;
        Place({11000, 64.03f, 0});
        D3DXVECTOR3 wanted(11000, 64.03f, 5);
        uint8_t onGround = 0;
        EXPECT_TRUE(PlayerCollision.Move(body, &wanted, &onGround, false));
        EXPECT_EQ(PlayerCollision.contactNormal, before);
        EXPECT_EQ(PlayerCollision.onFloor, 1);
        EXPECT_EQ(onGround, 1);
    }
}

// The climb of 18 is spread: the rest of the step path follows frame by
// frame at max(|wanted - current|, 145 x frame time) along it, with no
// collision, until what is left is used; then the body is put at the end.
TEST_F(Collision, CarryOverFrameByFrame) {
    Floor("floor", 4000, 0);
    Block("step18", {4050, 0, -200}, {4300, 18, 200});
    const D3DXVECTOR3 start(4033.5f, 64.03f, 0);
    Place(start);
    D3DXVECTOR3 wanted = start + D3DXVECTOR3(10, 0, 0);
    uint8_t onGround = 0;
    ASSERT_TRUE(PlayerCollision.Move(body, &wanted, &onGround, false));
    const D3DXVECTOR3 path(42, 18, 0);  // up 18, 42 along, put down at once on the top
    const float L = std::sqrt(2088.0f);
    const D3DXVECTOR3 dir = path / L;
    ASSERT_EQ(PlayerCollision.carryPending, 1);
    EXPECT_NEAR(PlayerCollision.carryLeft, L - 10, 1e-3);
    ExpectNear(PlayerCollision.carryDir, dir, 1e-5f, "direction");
    ExpectNear(wanted, start + dir * 10, 1e-3f, "first frame");

    Engine.m_fFrameTime = 0.05f;  // 7.25 a frame at least
    // Each frame asks for something else; only its length counts.
    const struct { D3DXVECTOR3 ask; float advance; } frames[] = {
        {{0, 0, -1}, 7.25f}, {{0, 0, 9}, 9}, {{-3, 0, 0}, 7.25f}, {{0, 2, 0}, 7.25f}};
    D3DXVECTOR3 at = wanted;
    float left = L - 10;
    for (const auto& f : frames) {
        Place(at);
        D3DXVECTOR3 w = at + f.ask;
        onGround = 0;
        ASSERT_TRUE(PlayerCollision.Move(body, &w, &onGround, false));
        left -= f.advance;
        at = at + dir * f.advance;
        ExpectNear(w, at, 2e-3f, "carried");
        EXPECT_NEAR(PlayerCollision.carryLeft, left, 2e-3f);
        EXPECT_EQ(onGround, 1);
    }
    // 4.94 left: this frame's 7.25 uses it up; the body is put at the path's end.
    ASSERT_NEAR(left, L - 10 - 30.75f, 1e-3);
    Place(at);
    D3DXVECTOR3 w = at;
    onGround = 0;
    PlayerCollision.Move(body, &w, &onGround, true);
    EXPECT_EQ(PlayerCollision.carryPending, 0);
    ExpectNear(BodyAt(), start + path, 2e-3f, "placed at the end");
}

// A registered body (state 0x4) is left out of a move's gathering, but a
// sweep that leaves the cache box gathers again with the body in: the step
// path's rise then starts stuck in the body's own box, and the climb is
// taken in one frame instead of being spread.
TEST_F(Collision, RegatherWithTheBodyRegistered) {
    Floor("floor", 4000, 0);
    Block("step18", {4050, 0, -200}, {4300, 18, 200});
    const D3DXVECTOR3 start(4033.5f, 64.03f, 0);
    for (bool registered : {false, true}) {
        SCOPED_TRACE(registered);
        PlayerCollision.carryPending = 0;
        Engine.SetObjectFlags(body, registered ? 0x1040 : 0x11040, 0xffffffffu);
        Engine.SetObjectState(body, registered ? 0x485 : 0x480, 0xffffffffu);
        Place(start);
        D3DXVECTOR3 wanted = start + D3DXVECTOR3(10, 0, 0);
        uint8_t onGround = 0;
        PlayerCollision.regathers = 0;
        ASSERT_TRUE(PlayerCollision.Move(body, &wanted, &onGround, false));
        EXPECT_GT(PlayerCollision.regathers, 0) << "the 42 of the step path leaves the cache";
        EXPECT_EQ(body->m_dwState, registered ? 0x485u : 0x480u);
        if (registered) {
            EXPECT_EQ(PlayerCollision.carryPending, 0);
            ExpectNear(wanted, start + D3DXVECTOR3(10, 18, 0), 2e-3f, "on the step at once");
        } else {
            EXPECT_EQ(PlayerCollision.carryPending, 1);
            ExpectNear(wanted, start + D3DXVECTOR3(42, 18, 0) * (10 / std::sqrt(2088.0f)), 2e-3f, "spread");
        }
        EXPECT_EQ(onGround, 1);
    }
}

TEST_F(Collision, IsBoxFreeAndNullArguments) {
    Floor("floor", 4000, 0);
    Block("step18", {4050, 0, -200}, {4300, 18, 200});
    const D3DXVECTOR3 over(4100, 82.03f, 0), in(4100, 81.5f, 0);
    EXPECT_TRUE(PlayerCollision.IsBoxFree(body, &over));
    EXPECT_FALSE(PlayerCollision.IsBoxFree(body, &in));
    EXPECT_FALSE(PlayerCollision.IsBoxFree(nullptr, &over));
    EXPECT_FALSE(PlayerCollision.IsBoxFree(body, nullptr));
    D3DXVECTOR3 w(1, 2, 3);
    uint8_t g = 9;
    EXPECT_FALSE(PlayerCollision.Move(nullptr, &w, &g, true));
    EXPECT_EQ(w, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(g, 9);
    EXPECT_FALSE(PlayerCollision.Move(body, nullptr, &g, true));
    // Without an on-ground byte a real move gives false.
    Place(over);
    w = over + D3DXVECTOR3(5, 0, 0);
    EXPECT_FALSE(PlayerCollision.Move(body, &w, nullptr, false));
}
