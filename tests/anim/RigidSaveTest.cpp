// The rigid body's save block as the body writes and reads it: every field
// from its own place in the body, a second save byte for byte the first, a
// block that does not fit the rebuilt body dropped with the stream in step,
// and blocks cut short refused without a change.
#include <cstring>

#include "tests/anim/RigidWorld.h"
#include "tests/support/ByteFiles.h"

namespace {

using namespace rigidtest;

// Saving leaves the body const, so these bytes also serve as a snapshot: equal bytes before and
// after a call mean that nothing the block holds has changed.
std::vector<uint8_t> Saved(const ERigidBodyVerlet& b) {
    return testsupport::BytesWrittenBy([&](FILE* f) { return b.SaveGame(f); });
}
using testsupport::TempFileOf;

class RigidSave : public RigidFixture {
protected:
    // Eight corner particles, 28 sticks (8 x 7 / 2 pairs) and twelve face triangles: these counts
    // fix the block's length.
    EWorldObject* Crate(const std::string& name, const D3DXVECTOR3& at) {
        return Physics(name, Shape().Box({-40, -40, -40}, {40, 40, 40}), at, kBox);
    }
};

}  // namespace

TEST_F(RigidSave, EveryFieldComesFromItsOwnPlaceInTheBody) {
    EWorldObject* crate = Crate("crate", {10, 200, 30});
    ERigidBodyVerlet& b = *Body(crate);
    b.Wake(7.25f, true);
    // Frame 1 runs two steps and leaves -0.033, frame 2 brings that to 0, which starts no step,
    // and frame 3 steps again. The update count is 2 because it counts frames that stepped, while
    // the awake time drops by 0.033 in all three.
    Frames(crate, 3);  // at 0.033 s a frame steps twice, the next not at all
    // Set after the frames, since stepping would overwrite the accumulator and the rest point.
    b.m_fAccumulator = -0.0125f;
    b.m_vRestB = {1, 2, 3};
    RigidBodyParams p;
    b.GetParams(&p);
    p.m_fSleepFactor = 0.375f, p.m_iValue3 = 9, p.m_bCollideWithPlayer = 0;
    b.SetParams(p);
    b.m_qInitial = {0.5f, -0.5f, 0.5f, 0.5f};
    b.m_iRef[0] = 4, b.m_iRef[1] = 2;

    FILE* f = TempFileOf(Saved(b));
    RigidBodyBlock got;
    ASSERT_TRUE(ReadRigidBodyBlock(f, got));
    std::fclose(f);
    EXPECT_EQ(got.built, 1);
    EXPECT_EQ(got.awake, 1);
    EXPECT_FLOAT_EQ(got.awakeSeconds, 7.25f - 3 * 0.033f);
    EXPECT_EQ(got.sleepWhenStill, 1);
    EXPECT_FLOAT_EQ(got.accumulator, -0.0125f);
    EXPECT_EQ(got.shape, 1);
    EXPECT_EQ(got.updateCount, 2);
    EXPECT_FLOAT_EQ(got.bodySize, 39.96f);
    EXPECT_EQ(got.weld, b.m_pVeldTable);
    ASSERT_EQ(got.particles.size(), 8u);
    ExpectNear(got.particles[5].pos, b.m_pParticles[5].pos, 0, "position");
    ExpectNear(got.particles[5].prev, b.m_pParticles[5].prev, 0, "previous");
    // Corner 5 relative to the centre; its place in the world would be near (50, 160, 70).
    ExpectNear(got.particles[5].rest, {40, -40, 40}, 1e-4f, "rest offset");
    ASSERT_EQ(got.sticks.size(), 28u);
    EXPECT_EQ(got.sticks[9].a, b.m_pSticks[9].a);
    EXPECT_EQ(got.sticks[9].b, b.m_pSticks[9].b);
    EXPECT_FLOAT_EQ(got.sticks[9].restSq, b.m_pSticks[9].restSq);
    ASSERT_EQ(got.faces.size(), 12u);
    EXPECT_EQ(got.faces[7].v[1], 6);
    ExpectNear(got.extentMin, b.m_vExtentMin, 0, "extents");
    EXPECT_FLOAT_EQ(got.params.m_fSleepFactor, 0.375f);
    EXPECT_EQ(got.params.m_iValue3, 9);
    EXPECT_EQ(got.params.m_bCollideWithPlayer, 0);
    ExpectNear(got.centre, PositionOf(crate), 1e-5f, "centre");
    // The last frame stepped, so rest point A was set to the centre; B keeps the value written by
    // hand.
    ExpectNear(got.restA, b.m_vCentre, 0, "rest point A");
    ExpectNear(got.restB, {1, 2, 3}, 0, "rest point B");
    EXPECT_FLOAT_EQ(got.initial.y, -0.5f);
    EXPECT_FLOAT_EQ(got.initial.w, 0.5f);
    EXPECT_EQ(got.ref[0], 4);
    EXPECT_EQ(got.ref[1], 2);
}

TEST_F(RigidSave, LoadedIntoTheRebuiltBodyItGivesTheSameParticlesAndASecondSaveIdentical) {
    world.Add("ground", Shape().Floor(-400, -400, 400, 400, 0), {0, 0, 0});
    EWorldObject* crate = Crate("crate", {0, 100, 0});
    ERigidBodyVerlet& b = *Body(crate);
    b.Wake(10, true);
    b.Shoot({-100, 120, 30}, {100, 120, 30}, 25);
    Frames(crate, 20);
    const std::vector<uint8_t> first = Saved(b);
    EXPECT_EQ(first.size(), 1499u);
    const D3DXVECTOR3 where = PositionOf(crate);

    // The loaders build the body from the object as placed, then read.
    Engine.SetObjectPosition(crate, {0, 100, 0});
    // LoadGame needs a built body whose tables fit the block, so Build comes first.
    Build(crate);
    FILE* f = TempFileOf(first);
    ASSERT_TRUE(b.LoadGame(f, crate));
    std::fclose(f);
    EXPECT_EQ(Saved(b), first);
    EXPECT_EQ(b.m_pOwner, crate);
    // Both go on alike: the loaded body steps as the saved one did.
    ERigidBodyVerlet twin;
    RigidBodyParams p;
    b.GetParams(&p);
    // The twin is not the crate's own body, so Frames does not reach it. It gets the same
    // parameters, is built and loaded, and is then updated by hand at the frame time Frames left
    // in the engine.
    twin.SetParams(p);
    twin.Create(crate);
    f = TempFileOf(first);
    ASSERT_TRUE(twin.LoadGame(f, crate));
    std::fclose(f);
    Frames(crate, 5);
    for (int i = 0; i < 5; ++i) twin.Update();
    for (size_t i = 0; i < b.m_pParticles.size(); ++i)
        ExpectNear(twin.m_pParticles[i].pos, b.m_pParticles[i].pos, 0, "particle " + std::to_string(i));
    EXPECT_NE(where.y, 100.0f);
}

TEST_F(RigidSave, ABlockThatDoesNotFitTheBodyIsDroppedAndTheStreamStaysInStep) {
    EWorldObject* crate = Crate("crate", {0, 100, 0});
    EWorldObject* keg = Physics("keg", Shape().Box({-20, -50, -20}, {20, 50, 20}), {300, 60, 0}, kCylinder);
    std::vector<uint8_t> bytes = Saved(*Body(crate));
    // A stick that names particle 8 of eight.
    std::vector<uint8_t> badStick = bytes;
    // Byte 535: 23 bytes of single fields, then four bytes ahead of each table, passing eight
    // 4-byte weld entries, eight 48-byte particles and three 28-byte sticks. The index written
    // into stick 3 is one past the last particle, 7.
    const size_t stick3 = 23 + 4 + 8 * 4 + 4 + 8 * 48 + 4 + 3 * 28;
    const int32_t eight = 8;
    std::memcpy(badStick.data() + stick3 + 4, &eight, 4);
    struct Case {
        const char* what;
        EWorldObject* into;
        std::vector<uint8_t> block;
        const char* line;
    };
    const Case cases[] = {
        {"a box block into a cylinder", keg, bytes, "* Rigid Body Verlet * save block dropped: its tables do not fit the body"},
        {"a stick naming no particle", crate, badStick, "* Rigid Body Verlet * save block dropped: a stick names no particle"},
    };
    for (const Case& c : cases) {
        ERigidBodyVerlet& b = *Body(c.into);
        // The blocks were saved before this wake, so one applied even in part could show in the
        // bytes compared below.
        b.Wake(3, true);
        const std::vector<uint8_t> before = Saved(b);
        std::vector<uint8_t> stream = c.block;
        // A marker after the block: fgetc finds it only if LoadGame consumed the dropped block
        // exactly. Such a block still returns true, unlike one cut short.
        stream.push_back(0x5A);
        Console::Reset();
        FILE* f = TempFileOf(stream);
        EXPECT_TRUE(b.LoadGame(f, c.into)) << c.what;
        EXPECT_EQ(std::fgetc(f), 0x5A) << c.what;
        std::fclose(f);
        EXPECT_EQ(Printed(), c.line) << c.what;
        EXPECT_EQ(Saved(b), before) << c.what;
    }
}

TEST_F(RigidSave, ABlockCutShortIsRefusedAndChangesNothing) {
    EWorldObject* crate = Crate("crate", {0, 100, 0});
    ERigidBodyVerlet& b = *Body(crate);
    b.Wake(4, true);
    Frames(crate, 2);
    const std::vector<uint8_t> block = Saved(b);
    Build(crate);
    const std::vector<uint8_t> before = Saved(b);
    // Lengths 0 to 39 are each tried, then 40, 77 and on by 37 up to 1446, then each one to 1498,
    // a byte short of the whole block.
    for (size_t n = 0; n < block.size(); n += (n < 40 || n > 1440) ? 1 : 37) {
        FILE* f = TempFileOf(std::vector<uint8_t>(block.begin(), block.begin() + long(n)));
        EXPECT_FALSE(b.LoadGame(f, crate)) << "cut at " << n;
        std::fclose(f);
        // The same body takes the next cut, so the loop stops at the first that leaves a mark.
        ASSERT_EQ(Saved(b), before) << "cut at " << n;
    }
    EXPECT_FALSE(b.LoadGame(nullptr, crate));
    EXPECT_FALSE(b.SaveGame(nullptr));
}
