// A mesh's block of a save game: every field at the offset its order gives,
// a mesh saved mid-action that resumes, and the rigid body's block behind
// its flag, with and without physics on the loading side.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/engine/ParamBlocks.h"
#include "core/engine/RigidBodyBlock.h"
#include "tests/support/WorldSeamDoubles.h"
#include "world/mesh/EMesh.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A body whose block is a tag and a value; it records its calls.
class BlockBody : public RigidBodyPayload {
public:
    explicit BlockBody(std::vector<std::string>& log) : m_log(log) {}
    void Create(EWorldObject*) override { m_log.push_back("create"); }
    bool SaveGame(FILE* f) const override { return WriteInt(f, 0x59444F42) && WriteFloat(f, m_value); }
    // The call is logged before anything is read, so a load that fails still shows up. The tag
    // check makes a load that starts at the wrong byte answer false.
    bool LoadGame(FILE* f) override {
        int32_t tag = 0;
        m_log.push_back("load");
        return ReadInt(f, &tag) && tag == 0x59444F42 && ReadFloat(f, &m_value);
    }
    std::vector<std::string>& m_log;
    float m_value = 0;
};

class BodyFactory : public PayloadFactory {
public:
    explicit BodyFactory(std::vector<std::string>& log) : m_log(log) {}
    // Null stands for a game that cannot make bodies. Otherwise the body ends up with the object,
    // and TearDown deletes it there.
    RigidBodyPayload* NewRigidBody() override { return m_makes ? new BlockBody(m_log) : nullptr; }
    std::vector<std::string>& m_log;
    bool m_makes = true;
};

// log is declared before factory because the factory and its bodies keep a reference to it. The
// factory is installed in the global Engine, so TearDown has to take it out before the fixture is
// gone.
class MeshSave : public ::testing::Test {
protected:
    testsupport::InertWorldSeams seams;
    std::vector<std::string> log;
    BodyFactory factory{log};
    std::vector<EWorldObject*> used;

    void SetUp() override {
        Engine.SetPayloadFactory(&factory);
        Console::Reset();
    }
    void TearDown() override {
        // Mesh() puts nothing but an EMesh into these slots, which makes the static_cast valid.
        // Body and mesh are deleted through the slot's pointers first, and the slot is reset after
        // that; where there is no body, deleting null does nothing.
        for (EWorldObject* o : used) {
            delete o->m_pRigidBody;
            delete static_cast<EMesh*>(o->m_pObject);
            o->Reset();
        }
        Engine.SetPayloadFactory(nullptr);
    }
    // A mesh in a slot of its own (from 300 on), not made from a file.
    EMesh* Mesh() {
        // The number grows with used, so a saving and a loading mesh in one test get slots 300 and
        // 301. TearDown deletes the mesh, so callers must not.
        EWorldObject* o = Engine.Slot(300 + int(used.size()));
        o->Reset();
        o->m_bActive = 1;
        o->m_iType = OBJ_MESH;
        EMesh* m = new EMesh();
        m->SetOwner(o);
        o->m_pObject = m;
        used.push_back(o);
        return m;
    }
    static Bytes Save(const EMesh& m) {
        FILE* f = std::tmpfile();
        EXPECT_TRUE(m.SaveGame(f));
        // The file started empty, so the position after the save is the size of the block.
        Bytes b(size_t(std::ftell(f)));
        std::rewind(f);
        EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
        std::fclose(f);
        return b;
    }
    // Loads `b` followed by `tail`; true when the mesh read all of `b` and
    // left the file at `tail`.
    static bool Load(EMesh& m, const Bytes& b, bool* inStep = nullptr) {
        // The tail shows a load that reads too little as well as one that reads too much. It also
        // means that up to four bytes missing from a cut block are filled from "TAIL", so the load
        // must notice wrong values and not just the end of the file.
        FILE* f = std::tmpfile();
        if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
        std::fputs("TAIL", f);
        std::rewind(f);
        const bool ok = m.LoadGame(f);
        char tail[5] = {};
        if (inStep) *inStep = std::fread(tail, 1, 4, f) == 4 && std::string(tail) == "TAIL";
        std::fclose(f);
        return ok;
    }
};

// A reading cursor over the saved bytes.
struct Cursor {
    const Bytes& b;
    size_t at = 0;
    uint8_t Byte() { return b.at(at++); }
    int32_t Int() {
        int32_t v;
        // Asking for the last of the four bytes first makes a read past the end throw before
        // anything is copied.
        std::memcpy(&v, &b.at(at + 3) - 3, 4);
        at += 4;
        return v;
    }
    float Float() {
        float v;
        std::memcpy(&v, &b.at(at + 3) - 3, 4);
        at += 4;
        return v;
    }
    std::string Text() {
        const int32_t n = Int();
        std::string s(reinterpret_cast<const char*>(&b.at(at)), size_t(n));
        at += size_t(n);
        return s;
    }
    bool Image(const uint8_t* image, size_t n) {
        // The cursor moves on by n even when the bytes differ, so one wrong block does not shift
        // the checks after it.
        const bool same = at + n <= b.size() && std::memcmp(b.data() + at, image, n) == 0;
        at += n;
        return same;
    }
};

// Most numbers differ from one another, so fields swapped in the save show up. The motion fields
// agree among themselves: 44.5 units travelled along the first axis give the offset (44.5, 0, 0),
// and base 100 + 44.5 gives the position 144.5.
void Distinct(EMesh& m) {
    m.m_ActionParams.m_bEnabled = 1;
    StrCopy(m.m_ActionParams.m_szGiveActionToMesh, "gate");
    m.m_ActionParams.m_fMoving[0] = 1;
    m.m_ActionParams.m_fMoving[3] = 20;   // units per second
    m.m_ActionParams.m_fMoving[4] = 100;  // distance
    m.m_ActionParams.m_fRotation[2] = 45;
    m.m_ActionParams.m_fRotation[3] = 30;  // degrees per second
    m.m_bActionRunning = 1;
    m.m_bActionToggled = 0;
    m.m_bSubstituteExists = 1;
    m.m_bLightRayDrawn = 0;
    m.m_bThrown = 1;
    m.m_bFiringEnabled = 1;
    m.m_bCameraHeldByAction = 0;
    m.m_bLightsDirty = 1;
    m.m_bLightRayFlag = 0;
    m.m_bVisible = 1;
    m.m_bShadowInRange = 1;
    m.m_bPausing = 1;
    m.m_bPassOnPending = 0;
    m.m_bActionDoneOnce = 1;
    m.m_iShotsFired = 7;
    m.m_fPauseLength = 1.25f;
    m.m_fCameraDistance = 333;
    m.m_fDistanceTravelled = 44.5f;
    m.m_fActionTurns[0] = 5;
    m.m_fActionTurns[1] = 6;
    m.m_fActionTurns[2] = 7;
    m.m_fPassOnTimer = 0.75f;
    m.m_fPauseBase = 3.5f;
    m.m_fPauseRandom = 1.5f;
    m.m_fYawSpread = 2.25f;
    m.m_fPitchSpread = 4.75f;
    m.m_fShotTimer = 0.125f;
    m.m_fEmitterTimers[0] = 9.5f;
    m.m_fEmitterTimers[1] = 10.5f;
    StrCopy(m.m_szSoundWave, "sounds\\hum.wav");
    m.m_fSoundRange = 640;
    m.m_iBurstLength = 5;
    m.m_qBaseRotation = D3DXQUATERNION(0.1f, 0.2f, 0.3f, 0.9f);
    m.m_qRotation = D3DXQUATERNION(0.4f, 0.5f, 0.6f, 0.7f);
    m.m_iBurstBase = 4;
    m.m_iBurstRandom = 6;
    StrCopy(m.m_szPath, "models\\gun.x");
    m.m_Emitters[0].m_fEmitterLifetime = 2.5f;
    m.m_Emitters[1].m_fEmitterLifetime = 3.5f;
    StrCopy(m.m_szSubstituteSprite, "sprites\\far.spr");
    m.m_vActionOffset = {44.5f, 0, 0};
    m.m_vThrownVelocity = {-1, -2, -3};
    m.m_vBasePosition = {100, 200, 300};
    m.m_vPosition = {144.5f, 200, 300};
    m.m_vScale = {1.5f, 2.5f, 3.5f};
    m.m_vCarryOffset = {8, 9, 10};
    m.m_fEmitterClock = 12.75f;
    m.m_bSpinActive = 1;
    m.m_fSpinDuration = 13;
    m.m_fSpinElapsed = 14;
    m.m_fSpinAngularSpeed = 15;
    m.m_fSpinSpeed = 16;
    m.m_bDisappearActive = 0;
    m.m_fDisappearTime = 17;
}

TEST_F(MeshSave, EveryFieldAtItsPlace) {
    EMesh& m = *Mesh();
    Distinct(m);
    const Bytes b = Save(m);
    Cursor c{b};

    uint8_t action[ActionParams::kImageSize];
    EncodeActionParams(m.m_ActionParams, action);
    EXPECT_TRUE(c.Image(action, sizeof action));
    const uint8_t bytes[18] = {1, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1};
    // The fixed part adds up as follows: the action image ends at 1912, 18 flag bytes reach 1930,
    // the shot count 1934, fifteen floats 1994 and the burst length 1998. Two quaternions (32
    // bytes) and two integers (8) then lead to 2038, where the first text begins.
    ASSERT_EQ(c.at, 1912u);
    EXPECT_TRUE(c.Image(bytes, sizeof bytes));
    EXPECT_EQ(c.Int(), 7);
    const float floats[] = {1.25f, 333, 44.5f, 5, 6, 7, 0.75f, 3.5f, 1.5f, 2.25f, 4.75f, 0.125f, 9.5f, 10.5f, 640};
    for (float v : floats) EXPECT_FLOAT_EQ(c.Float(), v) << "at " << c.at - 4;
    EXPECT_EQ(c.Int(), 5);
    ASSERT_EQ(c.at, 1998u);
    for (float v : {0.1f, 0.2f, 0.3f, 0.9f, 0.4f, 0.5f, 0.6f, 0.7f}) EXPECT_FLOAT_EQ(c.Float(), v);
    EXPECT_EQ(c.Int(), 4);
    EXPECT_EQ(c.Int(), 6);
    ASSERT_EQ(c.at, 2038u);
    // A text is saved as a 4-byte length and its characters, so offsets from here on depend on the
    // strings. The comparison of c.at with b.size() at the end proves that nothing is left over.
    EXPECT_EQ(c.Text(), "models\\gun.x");
    EXPECT_EQ(c.Text(), "sounds\\hum.wav");
    uint8_t emitter[SpriteEmitterParams::kImageSize];
    EncodeSpriteEmitterParams(m.m_Emitters[0], emitter);
    EXPECT_TRUE(c.Image(emitter, sizeof emitter));
    EncodeSpriteEmitterParams(m.m_Emitters[1], emitter);
    EXPECT_TRUE(c.Image(emitter, sizeof emitter));
    EXPECT_EQ(c.Text(), "sprites\\far.spr");
    const float vectors[] = {44.5f, 0, 0, -1, -2, -3, 100, 200, 300, 144.5f, 200, 300, 1.5f, 2.5f, 3.5f, 8, 9, 10, 12.75f};
    for (float v : vectors) EXPECT_FLOAT_EQ(c.Float(), v) << "at " << c.at - 4;
    EXPECT_EQ(c.Byte(), 1);
    for (float v : {13.0f, 14.0f, 15.0f, 16.0f}) EXPECT_FLOAT_EQ(c.Float(), v);
    EXPECT_EQ(c.Byte(), 0);
    EXPECT_FLOAT_EQ(c.Float(), 17);
    EXPECT_EQ(c.Byte(), 0) << "no cached respawn character";
    EXPECT_EQ(c.Int(), 0) << "no rigid body";
    EXPECT_EQ(c.at, b.size());
}

TEST_F(MeshSave, AMeshSavedMidActionResumesItsOffsetTurnsAndRunning) {
    EMesh& a = *Mesh();
    Distinct(a);
    a.m_bPassOnPending = 1;
    a.RebuildTransform();
    const Bytes b = Save(a);

    EMesh& r = *Mesh();
    bool inStep = false;
    ASSERT_TRUE(Load(r, b, &inStep));
    EXPECT_TRUE(inStep);
    EXPECT_EQ(r.m_bActionRunning, 1);
    EXPECT_EQ(r.m_vActionOffset, a.m_vActionOffset);
    EXPECT_FLOAT_EQ(r.m_fDistanceTravelled, 44.5f);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(r.m_fActionTurns[i], a.m_fActionTurns[i]);
    EXPECT_EQ(r.m_vPosition, D3DXVECTOR3(144.5f, 200, 300)) << "base position + offset";
    EXPECT_STREQ(r.m_ActionParams.m_szGiveActionToMesh, "gate");
    EXPECT_EQ(r.m_vScale, a.m_vScale);
    EXPECT_STREQ(r.m_szSoundWave, "sounds\\hum.wav");
    EXPECT_FLOAT_EQ(r.m_fSoundRange, 640);
    EXPECT_STREQ(r.m_szSubstituteSprite, "sprites\\far.spr");
    EXPECT_FLOAT_EQ(r.m_Emitters[1].m_fEmitterLifetime, 3.5f);
    EXPECT_EQ(r.m_iBurstBase, 4);
    EXPECT_EQ(r.m_bThrown, 1);
    // What the load sets afresh.
    EXPECT_EQ(r.m_bSubstituteExists, 0);
    EXPECT_FLOAT_EQ(r.m_fCameraDistance, 1.0f);
    EXPECT_FLOAT_EQ(r.m_fUpdateCountdown, 0.001f);

    // Both go on the same way: the offset grows at 20 per second, the up
    // turn at 30 degrees per second, until the distance is reached.
    for (EMesh* m : {&a, &r}) {
        // Half a second at 20 units per second adds 10, so 44.5 becomes 54.5. That is short of the
        // 100 to go, so the action must still be running afterwards.
        m->m_bPassOnPending = 0;
        m->m_fFrameTime = 0.5f;
        m->ActionMotionStep();
    }
    EXPECT_FLOAT_EQ(r.m_fDistanceTravelled, 54.5f);
    EXPECT_FLOAT_EQ(r.m_fDistanceTravelled, a.m_fDistanceTravelled);
    EXPECT_EQ(r.m_vActionOffset, a.m_vActionOffset);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(r.m_fActionTurns[i], a.m_fActionTurns[i]);
    EXPECT_EQ(r.m_bActionRunning, 1);
}

TEST_F(MeshSave, TheBodysBlockFollowsItsFlag) {
    EMesh& a = *Mesh();
    auto* body = new BlockBody(log);
    body->m_value = 21.5f;
    a.Owner()->m_pRigidBody = body;
    a.Owner()->m_dwFlags = FLAG_RIGID_BODY;
    const Bytes b = Save(a);
    // The save ends in three 4-byte values: the flag, the body's tag and its value. That puts the
    // flag 12 bytes and the tag 8 bytes before the end.
    ASSERT_GE(b.size(), 12u);
    int32_t has = 0, tag = 0;
    std::memcpy(&has, b.data() + b.size() - 12, 4);
    std::memcpy(&tag, b.data() + b.size() - 8, 4);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(tag, 0x59444F42);

    // The loading object lost its physics flag: the flag comes back and a
    // body is made and built before it reads its block.
    EMesh& r = *Mesh();
    // Emptied so that the log holds the calls of this load alone; their order is checked below.
    log.clear();
    bool inStep = false;
    ASSERT_TRUE(Load(r, b, &inStep));
    EXPECT_TRUE(inStep);
    ASSERT_NE(r.Owner()->m_pRigidBody, nullptr);
    EXPECT_TRUE(r.Owner()->m_dwFlags & FLAG_RIGID_BODY);
    EXPECT_FLOAT_EQ(static_cast<BlockBody*>(r.Owner()->m_pRigidBody)->m_value, 21.5f);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "create");
    EXPECT_EQ(log.back(), "load");
}

TEST_F(MeshSave, ABodysBlockWithNoPhysicsToTakeItIsPassedOver) {
    // A block saved with a body of three particles and two sticks, loaded
    // where no body can be made.
    EMesh& a = *Mesh();
    Bytes b = Save(a);
    // Without a body the save ends in a 4-byte 0. Its lowest byte comes first, so setting that to
    // 1 makes the flag announce a body's block, which is appended below.
    b[b.size() - 4] = 1;
    RigidBodyBlock block;
    block.particles.resize(3);
    block.sticks.resize(2);
    block.weld = {0, 1, 2};
    FILE* f = std::tmpfile();
    ASSERT_TRUE(WriteRigidBodyBlock(f, block));
    Bytes body(size_t(std::ftell(f)));
    std::rewind(f);
    ASSERT_EQ(std::fread(body.data(), 1, body.size(), f), body.size());
    std::fclose(f);
    b.insert(b.end(), body.begin(), body.end());

    // No body can be made now, yet the load has to read through the whole block, or whatever
    // follows the mesh in the save would be read from the wrong place.
    factory.m_makes = false;
    EMesh& r = *Mesh();
    bool inStep = false;
    EXPECT_TRUE(Load(r, b, &inStep));
    EXPECT_TRUE(inStep) << "the file stands just past the body's block";
    EXPECT_EQ(r.Owner()->m_pRigidBody, nullptr);
    EXPECT_STREQ(Console::Line(Console::kScrollLines - 1), "FATAL: object has no physics, but save tries to read it!");

    // Cut inside the body's block: false.
    EXPECT_FALSE(Load(*Mesh(), Bytes(b.begin(), b.end() - 20)));
}

TEST_F(MeshSave, CutAndDamagedBlocksAnswerFalse) {
    EMesh& a = *Mesh();
    Distinct(a);
    const Bytes whole = Save(a);
    // The cuts fall in different parts of the layout: 1911 is one byte short of the action image,
    // 1920 lies among the flag bytes, 1997 leaves three bytes of the burst length, 2040 splits the
    // length of the path and 2060 the second text. size - 30 leaves one byte of the emitter clock.
    // With size - 1 the body flag takes its last byte from "TAIL" and becomes 0x54000000, which is
    // neither 0 nor 1.
    for (size_t cut : {size_t(0), size_t(1000), size_t(1911), size_t(1920), size_t(1997), size_t(2040),
                       size_t(2060), whole.size() - 700, whole.size() - 30, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        EMesh& r = *Mesh();
        EXPECT_FALSE(Load(r, Bytes(whole.begin(), whole.begin() + long(cut))));
    }
    // A body flag other than 0 or 1, and a text length the file cannot hold.
    Bytes flag = whole;
    flag[flag.size() - 4] = 7;
    EXPECT_FALSE(Load(*Mesh(), flag));
    Bytes text = whole;
    const int32_t huge = 1 << 30;
    // At 2038 stands the length of the first text, the path.
    std::memcpy(text.data() + 2038, &huge, 4);
    EXPECT_FALSE(Load(*Mesh(), text));

    // Texts of the raw blocks without their NUL end inside their fields.
    Bytes raw = whole;
    // These 160 bytes fill five fields of 32 without a single NUL. The load still succeeds, but a
    // name has to end at 31 characters and a NUL; otherwise strlen would run on into the next
    // field.
    std::memset(raw.data() + 2, 'v', 32 * 5);  // the action's first five variable names
    EMesh& r = *Mesh();
    ASSERT_TRUE(Load(r, raw));
    EXPECT_EQ(std::strlen(r.m_ActionParams.m_szActionIf), 31u);
    EXPECT_EQ(std::strlen(r.m_ActionParams.m_szDestUnset), 31u);
}

}  // namespace
