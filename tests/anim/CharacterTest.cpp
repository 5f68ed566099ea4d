// Character objects and their list on a small rig, with the engine clock set
// by the test: creation from the model directory, animations (unknown name,
// blend length 0, finished, blending, updating twice), sockets, segment
// tests (bones, whole body, filters, dead owners, distances), the save
// block, the manager's update and draw rules, memory tags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "anim/animation/SkinAnimation.h"
#include "anim/character/CharacterServices.h"
#include "anim/character/CharactersMgr.h"
#include "anim/ragdoll/ECharacterRagDoll.h"
#include "anim/skin/SkinMeshRegistry.h"
#include "anim/skin/SkinTags.h"
#include "core/base/Base.h"
#include "core/engine/CharacterHit.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectDesc.h"
#include "platform/fs/FileSystem.h"
#include "tests/anim/SkinTestSupport.h"
#include "tests/support/WorldSeamDoubles.h"

namespace {

using namespace skintest;

// A one-track animation on the spine: x 0, 10, 20 at ticks 0, 100, 200.
std::string Walk(const char* name, const char* bone = "Bip01_Spine") {
    // The file layout is one block per kind, not per key: a 128-byte animation name, a 128-byte
    // bone name, the key count, the three ticks, then the three matrices, 464 bytes in all. Both
    // names must be shorter than 128 characters, since the copy has no bound and the zero fill
    // supplies their terminator.
    std::string b(128, '\0');
    std::memcpy(b.data(), name, std::strlen(name));
    std::string n(128, '\0');
    std::memcpy(n.data(), bone, std::strlen(bone));
    b += n;
    const int32_t count = 3;
    b.append(reinterpret_cast<const char*>(&count), 4);
    for (uint32_t t : {0u, 100u, 200u}) b.append(reinterpret_cast<const char*>(&t), 4);
    for (float x : {0.0f, 10.0f, 20.0f}) {
        // The translation sits in the fourth row, so x is read back as _41 and y as _42. The
        // constant y of 20 matters to the spine twist test, which checks how the offset turns.
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, 20, 0);
        b.append(reinterpret_cast<const char*>(&m), 64);
    }
    return b;
}

// Fixture with one model directory on disk, one enabled owner and a clock that moves only when a
// test moves it. SetUp notes the memory tag counts before any character exists, and TearDown
// expects the same counts again, so whatever a test creates has to be gone once the manager's list
// is emptied.
class Character : public SkinData {
protected:
    void SetUp() override {
        SkinData::SetUp();
        SkinMeshRegistry.SetDevice(&dev);
        Engine.m_pDevice = &dev;
        dir.write("models/c/rig.x", ReadFixture("rig.x"));
        dir.write("models/c/animations/walk.bin", Walk("walk"));
        dir.write("models/c/animations/wave.bin", Walk("wave"));
        // The second number after the name comes back as the animation's yaw, 90 for "wave". The
        // last one is the rate in ticks per second, so the 200-tick tracks last 200 / 4800 s,
        // about 0.042 s.
        dir.write("models/c/animations/animations_desc.txt", "walk 0 0 0 4800\r\nwave 0 90 0 4800\r\n");
        // The number before the body part is the radius of the bone's sphere: 4 for the head, 3
        // for the neck and the calf. The bounds and the segment distances below depend on these
        // values.
        dir.write("models/c/physics.txt", "Bip01_Head 1 4 glowa\r\nBip01_Neck 1 3 szyja\r\nBip01_L_Calf 1 3 noga\r\n");
        // Three cases in one file: "dup" appears twice with x offsets 1 and 2, so a test can tell
        // which line answered; "ghost" names a bone the rig does not have; "knee" has both an
        // offset (y -1) and a 90 degree turn.
        dir.write("models/c/sockets.txt",
                  "dup Bip01_Head 1 0 0 0 0 0\r\ndup Bip01_Head 2 0 0 0 0 0\r\nghost Nobody 0 0 0 0 0 0\r\n"
                  "knee Bip01_L_Calf 0 -1 0 0 90 0\r\n");
        // Animations start at the clock's current value, so a test reaches tick n of one started
        // here by setting the clock to 10 + n / 4800.
        Engine.m_fWorldTime = 10.0f;
        Engine.m_fFrameTime = 0.02f;
        Engine.m_bTimeSkip = 0;
        owner.m_dwState = STATE_ENABLED;
        tags = {g_iLiveDirectB, g_iLiveIndirectB};
    }
    void TearDown() override {
        // The characters go first, while the device is still set, because they hold the meshes.
        // Only after that can the registry be expected empty and the tag counts be compared.
        CharactersMgr.RemoveAll();
        EXPECT_EQ(SkinMeshRegistry.First(), nullptr);
        EXPECT_EQ(g_iLiveDirectB, tags.first) << "memory tags back";
        EXPECT_EQ(g_iLiveIndirectB, tags.second);
        Engine.m_pDevice = nullptr;
        Engine.m_fWorldTime = Engine.m_fFrameTime = 0;
        SkinMeshRegistry.SetDevice(nullptr);
        SkinData::TearDown();
    }
    // Each call makes a new character of the same model for the same owner. The result is null
    // when creation fails, hence the ASSERT_NE after it in the tests.
    ZCharacterObject* Add() { return CharactersMgr.AddCharacter("models\\c\\rig.x", &owner); }

    testsupport::InertWorldSeams seams;  // the engine's and the meshes' services
    EWorldObject owner;
    std::pair<int, int> tags;
};

TEST_F(Character, CreateReadsTheModelDirectory) {
    // A failed creation, from a missing file or a null path, returns null and must leave nothing
    // in the list.
    EXPECT_EQ(CharactersMgr.AddCharacter("models\\c\\missing.x", &owner), nullptr);
    EXPECT_EQ(CharactersMgr.AddCharacter(nullptr, &owner), nullptr);
    EXPECT_EQ(CharactersMgr.First(), nullptr);
    ZCharacterObject* c = Add();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CharactersMgr.First(), c);
    EXPECT_EQ(c->m_pOwner, &owner);
    EXPECT_EQ(c->m_pRagDoll, nullptr) << "no rag-doll can be loaded yet";
    // The file says "walk": animation names are matched without regard to case.
    EXPECT_TRUE(c->HasAnimation("WALK"));
    EXPECT_FLOAT_EQ(c->FindAnimation("wave")->yaw, 90.0f);
    EXPECT_STREQ(c->m_pSkeleton->FindBone("Bip01_Head")->bodyPart, "glowa");
    EXPECT_FLOAT_EQ(c->m_fReach, 112.0f);
    EXPECT_EQ(c->m_iHiddenTexture, -1);
    EXPECT_FALSE(c->IsAnimationFinished());
    D3DXVECTOR3 s;
    c->GetScale(&s);
    EXPECT_EQ(s, D3DXVECTOR3(1, 1, 1));
    // A null output pointer must be accepted; the check is simply that the call returns.
    c->GetScale(nullptr);
    // Bounds over the three spheres at rest (mirror at the root).
    EXPECT_NEAR(c->m_vBoxMax.y, 112 - 12 + 4, 1e-4f) << "the head's sphere";
    EXPECT_NEAR(c->m_vBoxMin.y, 30 - 3, 1e-4f) << "the calf's sphere";
}

TEST_F(Character, AnimationClockBlendAndFinish) {
    ZCharacterObject* c = Add();
    ASSERT_NE(c, nullptr);
    ZMojNodes* spine = c->m_pSkeleton->FindBone("Bip01_Spine");
    EXPECT_FALSE(c->SetAnimation("nope", true, 0));
    EXPECT_EQ(c->m_pAnimation, nullptr);
    ASSERT_TRUE(c->SetAnimation("walk", false, 0));
    EXPECT_FALSE(c->SetAnimation("nope", true, 0));
    EXPECT_STREQ(c->m_pAnimation->name, "walk") << "an unknown name leaves it playing";
    // 150 ticks after the start lies midway between the keys at 100 (x 10) and 200 (x 20), so the
    // spine's x is 15.
    Engine.m_fWorldTime = 10.0f + 150.0f / 4800.0f;
    c->UpdateCharacter();
    EXPECT_EQ(c->m_bBlending, 0) << "blend length 0 goes straight to playing";
    EXPECT_NEAR(spine->local._41, 15.0f, 0.02f);
    // The clock does not move between the two updates, so the pose must come out bit for bit the
    // same: it follows from the clock and is not advanced by each call.
    const D3DXMATRIX once = spine->world;
    c->UpdateCharacter();
    EXPECT_EQ(std::memcmp(&once, &spine->world, sizeof once), 0) << "twice in one frame: no further";
    EXPECT_FALSE(c->IsAnimationFinished());
    // One second after the start is tick 4800, well past the last key at 200, and this animation
    // does not loop.
    Engine.m_fWorldTime = 11.0f;
    c->UpdateCharacter();
    EXPECT_TRUE(c->IsAnimationFinished());
    Engine.m_fWorldTime = 12.0f;
    c->UpdateCharacter();
    EXPECT_TRUE(c->IsAnimationFinished()) << "keeps reporting finished";
    ASSERT_TRUE(c->SetAnimation("walk", true, 0));
    Engine.m_fWorldTime = 20.0f;
    c->UpdateCharacter();
    EXPECT_FALSE(c->IsAnimationFinished()) << "a looping one never finishes";
    // A blend of one second to "wave", half way.
    ASSERT_TRUE(c->SetAnimation("wave", true, 1.0f));
    EXPECT_EQ(c->m_uBlendLength, 4800u);
    // The blend starts from the pose kept in blendSource. Half a second into a blend of one second
    // the weights are equal, so the expected x is from * 0.5 + 0 * 0.5.
    const float from = spine->blendSource._41;
    Engine.m_fWorldTime = 20.5f;
    c->UpdateCharacter();
    EXPECT_EQ(c->m_bBlending, 1);
    EXPECT_NEAR(spine->local._41, from * 0.5f, 0.05f) << "half way to the first key (x 0)";
    // A clock before the start counts as tick 0, not a huge one.
    Engine.m_fWorldTime = 1.0f;
    // The blend started at 20 s, so the elapsed time is now -19 s. Taken as a huge unsigned tick
    // it would be past the 4800 ticks of the blend and end it; the flag staying at 1 shows that it
    // was held at 0.
    c->UpdateCharacter();
    EXPECT_EQ(c->m_bBlending, 1);
}

TEST_F(Character, SocketsByNameNewestFirst) {
    ZCharacterObject* c = Add();
    ASSERT_NE(c, nullptr);
    c->UpdateCharacter();
    D3DXVECTOR3 p;
    // The lookup ignores case, and the orientation may be null when only the position is wanted.
    ASSERT_TRUE(c->GetSocket("DUP", &p, nullptr));
    const D3DXVECTOR3 head = c->m_pSkeleton->FindBone("Bip01_Head")->WorldPosition();
    EXPECT_NEAR(p.x, head.x + 2, 1e-4f) << "the later line wins";
    // Removal takes away one entry, the newest of that name, so the older "dup" with x offset 1
    // answers next.
    c->RemoveSocket("dup");
    ASSERT_TRUE(c->GetSocket("dup", &p, nullptr));
    EXPECT_NEAR(p.x, head.x + 1, 1e-4f) << "the earlier one remains";
    // The name is in sockets.txt but its bone cannot be found. Asking twice makes sure that the
    // first failed lookup leaves nothing behind that lets the second succeed.
    EXPECT_FALSE(c->GetSocket("ghost", &p, nullptr));
    EXPECT_FALSE(c->GetSocket("ghost", &p, nullptr)) << "false every time";
    EXPECT_FALSE(c->GetSocket("none", &p, nullptr));
    Orientation o;
    ASSERT_TRUE(c->GetSocket("knee", &p, &o));
    const D3DXVECTOR3 calf = c->m_pSkeleton->FindBone("Bip01_L_Calf")->WorldPosition();
    EXPECT_NEAR(p.y, calf.y - 1, 1e-4f);
    D3DXQUATERNION q;
    o.GetQuaternion(&q);
    EXPECT_NEAR(D3DXQuaternionLength(&q), 1.0f, 1e-4f);
}

TEST_F(Character, SegmentsHitBonesOrTheWholeBody) {
    ZCharacterObject* c = Add();
    ASSERT_NE(c, nullptr);
    c->SetPosition({100, 0, 0});
    // The new position reaches the bones only through an update; the head's world x is then 100.
    c->UpdateCharacter();
    const D3DXVECTOR3 head = c->m_pSkeleton->FindBone("Bip01_Head")->WorldPosition();
    ASSERT_NEAR(head.x, 100.0f, 1e-4f);
    // The segment is 100 long and runs through the head's centre. It meets the sphere of radius 4
    // after 50 - 4 = 46 units, a fraction of 0.46.
    const D3DXVECTOR3 a = head + D3DXVECTOR3(0, 0, -50), b = head + D3DXVECTOR3(0, 0, 50);
    CharacterHit hit;
    CharactersMgr.IntersectSegment(&a, &b, &hit, nullptr, nullptr, false, 0);
    ASSERT_EQ(hit.hit, 1);
    EXPECT_STREQ(hit.boneName, "Bip01_Head");
    EXPECT_EQ(hit.object, &owner);
    EXPECT_NEAR(hit.distance, 46.0f, 1e-3f) << "a fraction turned into world units";
    // Whole body: a start far enough from the centre.
    CharactersMgr.IntersectSegment(&a, &b, &hit, nullptr, nullptr, true, 10);
    // physics.txt gives this bone no sphere: a whole-body hit reports this fixed bone and body
    // part, and its distance is measured from the segment's start to the character's centre.
    EXPECT_STREQ(hit.boneName, "Bip01_Spine1");
    EXPECT_STREQ(hit.bodyPart, "tulow");
    const D3DXVECTOR3 toCentre = c->m_vCentre - a;
    EXPECT_NEAR(hit.distance, D3DXVec3Length(&toCentre), 1e-3f);
    CharactersMgr.IntersectSegment(&a, &b, &hit, nullptr, nullptr, true, 1000);
    EXPECT_STREQ(hit.boneName, "Bip01_Head") << "nearer than the whole-body distance: bone by bone";
    // The filter turns down every owner. The same hit record is used again, so this also checks
    // that a query without a result clears the hit left by the one before.
    auto refuse = [](EWorldObject*, void*) { return false; };
    CharactersMgr.IntersectSegment(&a, &b, &hit, refuse, nullptr, false, 0);
    EXPECT_EQ(hit.hit, 0);
    // The bit is added to the enabled state, so the owner is passed over although it is still
    // enabled.
    owner.m_dwState |= 0x80;
    CharactersMgr.IntersectSegment(&a, &b, &hit, nullptr, nullptr, false, 0);
    EXPECT_EQ(hit.hit, 0) << "dead or hidden from bullets";
}

TEST_F(Character, SaveBlockRoundTripsAndAShortBlockChangesNothing) {
    ZCharacterObject* c = Add();
    ASSERT_NE(c, nullptr);
    c->SetPosition({3, 4, 5});
    ASSERT_TRUE(c->SetAnimation("walk", true, 0.5f));
    // Every byte of the name is filled, so the writer has to put the terminator in itself.
    std::memset(c->m_szQueuedName, 'q', sizeof c->m_szQueuedName);  // no terminator
    Engine.m_fWorldTime = 10.2f;
    c->UpdateCharacter();
    FILE* f = pfs::Open("c1.bin", "wb");
    ASSERT_TRUE(c->SaveGame(f));
    std::fclose(f);
    const std::string first = dir.read("c1.bin");
    // The block has 465 fixed bytes, then two 64-byte matrices for each bone, then a 4-byte number
    // that is 0 when no rag-doll data follows.
    EXPECT_EQ(first.size(), 465u + 128u * c->m_pSkeleton->m_uBoneCount + 4u);
    // The terms before 127 add up to 140, where the queued name starts: matrix 64, position and
    // scale 24, quaternion 16, rag-doll fields 10, rest vectors 24, two flags. Byte 140 + 127 =
    // 267 is the name's last.
    EXPECT_EQ(first[64 + 24 + 16 + 1 + 4 + 1 + 4 + 24 + 1 + 1 + 127], 0) << "saved names end in a NUL";
    // A second character that has no animation yet, so "walk" can only come from the saved name,
    // looked up among its own animations.
    ZCharacterObject* d = Add();
    f = pfs::Open("c1.bin", "rb");
    ASSERT_TRUE(d->LoadGame(f));
    std::fclose(f);
    EXPECT_STREQ(d->m_pAnimation->name, "walk");
    EXPECT_EQ(d->m_vPosition, D3DXVECTOR3(3, 4, 5));
    f = pfs::Open("c2.bin", "wb");
    ASSERT_TRUE(d->SaveGame(f));
    std::fclose(f);
    std::string second = dir.read("c2.bin");
    // The wake time is set to now at loading; everything else is as saved.
    EXPECT_EQ(second.substr(0, 110), first.substr(0, 110));
    EXPECT_EQ(second.substr(114), first.substr(114));
    // 400 bytes end inside the animation name, which takes bytes 337 to 464. The position at byte
    // 64 is complete by then, so a loader that set members as it read would already have changed
    // it; the block has to be read whole before anything is applied.
    dir.write("short.bin", first.substr(0, 400));
    d->m_vPosition = {7, 7, 7};
    f = pfs::Open("short.bin", "rb");
    EXPECT_FALSE(d->LoadGame(f));
    std::fclose(f);
    EXPECT_EQ(d->m_vPosition, D3DXVECTOR3(7, 7, 7)) << "unchanged";
    EXPECT_FALSE(d->LoadGame(nullptr));
}

// A block built here field by field, little-endian at the stated offsets,
// with a distinct value in every field: loading it sets each member, and
// saving gives the same bytes back but for the wake time, which is now.
TEST_F(Character, SaveBlockFieldsAtTheirOffsets) {
    ZCharacterObject* c = Add();
    ASSERT_NE(c, nullptr);
    const uint32_t bones = c->m_pSkeleton->m_uBoneCount;
    std::string b;
    auto f32 = [&](float v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u8 = [&](uint8_t v) { b.push_back(char(v)); };
    // Copies the name with its NUL and fills the rest of the 128 bytes with the pad character.
    // Bytes after the NUL are part of the block too, and the round trip below compares them.
    auto name = [&](const char* n, char pad) {
        std::string field(128, pad);
        std::memcpy(field.data(), n, std::strlen(n) + 1);
        b += field;
    };
    for (int i = 0; i < 16; ++i) f32(float(i) + 0.5f);  // world matrix
    f32(11), f32(12), f32(-13);                         // position
    f32(1.5f), f32(2.5f), f32(3.5f);                    // scale
    // This quaternion has length 1 (0.36 + 0.64), as a rotation needs, and its four floats must
    // come back unchanged when the block is saved.
    f32(0), f32(0.6f), f32(0), f32(0.8f);               // orientation quaternion
    // The wake time starts at byte 110: 64 + 24 + 16 + 1 + 4 + 1. Its value 99 differs from the
    // clock of 42 set before loading, so it shows which of the two was taken.
    u8(1), f32(2.25f), u8(1), f32(99);                  // rag-doll on, seconds, awake, wake time
    f32(21), f32(22), f32(23), f32(24), f32(25), f32(26);
    u8(1), u8(1);                                       // sleep when still, queued
    name("wave", 'x');
    // The string still reads "wave", because its own NUL comes earlier; only the last byte of the
    // field is changed by saving.
    b.back() = 'y';                                     // a queued name without a NUL
    u8(1), f32(0.75f);                                  // queued loop, queued blend
    for (float v : {-1.0f, -2.0f, -3.0f, 4.0f, 5.0f, 6.0f, 1.5f, 1.5f, 1.5f}) f32(v);  // box, centre
    f32(7), f32(49), f32(112);                          // radius, its square, reach
    f32(0);                                             // reserved
    f32(8.5f);                                          // start time
    // The blend length is stored as whole ticks, not seconds: 360 is 0.075 s at 4800 ticks a
    // second.
    const uint32_t blend = 360;
    b.append(reinterpret_cast<const char*>(&blend), 4);
    u8(0), u8(1), u8(1), u8(0);                         // blending, from the rag-doll, loop, finished
    name("walk", '\0');
    ASSERT_EQ(b.size(), 465u);
    // 32 floats for each bone, its two matrices, each with a value of its own so that a matrix
    // read from the wrong place shows. The very last float must land in _44 of the last bone's
    // world matrix.
    for (uint32_t i = 0; i < bones * 32; ++i) f32(float(i) * 0.25f);
    const int32_t noRagDoll = 0;
    b.append(reinterpret_cast<const char*>(&noRagDoll), 4);
    dir.write("hand.bin", b);

    Engine.m_fWorldTime = 42.0f;
    FILE* f = pfs::Open("hand.bin", "rb");
    ASSERT_TRUE(c->LoadGame(f));
    std::fclose(f);
    EXPECT_FLOAT_EQ(c->m_WorldMatrix._11, 0.5f);
    EXPECT_FLOAT_EQ(c->m_WorldMatrix._44, 15.5f);
    EXPECT_EQ(c->m_vPosition, D3DXVECTOR3(11, 12, -13));
    EXPECT_EQ(c->m_vScale, D3DXVECTOR3(1.5f, 2.5f, 3.5f));
    EXPECT_EQ(c->m_bRagDollActive, 1);
    EXPECT_FLOAT_EQ(c->m_fRagDollSeconds, 2.25f);
    EXPECT_FLOAT_EQ(c->m_fWakeTime, 42.0f) << "now, not the saved time";
    EXPECT_EQ(c->m_vRestA, D3DXVECTOR3(21, 22, 23));
    EXPECT_EQ(c->m_vRestB, D3DXVECTOR3(24, 25, 26));
    EXPECT_STREQ(c->m_szQueuedName, "wave");
    EXPECT_FLOAT_EQ(c->m_fQueuedBlend, 0.75f);
    EXPECT_EQ(c->m_vBoxMin, D3DXVECTOR3(-1, -2, -3));
    EXPECT_EQ(c->m_vBoxMax, D3DXVECTOR3(4, 5, 6));
    EXPECT_FLOAT_EQ(c->m_fRadiusSq, 49);
    EXPECT_FLOAT_EQ(c->m_fStartTime, 8.5f);
    EXPECT_EQ(c->m_uBlendLength, 360u);
    EXPECT_EQ(c->m_bBlending, 0);
    EXPECT_EQ(c->m_bBlendFromRagDoll, 1);
    EXPECT_EQ(c->m_bLoop, 1);
    ASSERT_NE(c->m_pAnimation, nullptr);
    EXPECT_STREQ(c->m_pAnimation->name, "walk");
    const ZMojNodes* last = c->m_pSkeleton->m_tNodes.back();
    EXPECT_FLOAT_EQ(last->world._44, float(bones * 32 - 1) * 0.25f) << "the last bone's world, last";

    f = pfs::Open("again.bin", "wb");
    ASSERT_TRUE(c->SaveGame(f));
    std::fclose(f);
    std::string again = dir.read("again.bin"), want = b;
    const float now = 42.0f;
    // The expected bytes are the block as built with just two changes: the wake time at 110
    // becomes the current clock, and the queued name's last byte becomes 0.
    std::memcpy(want.data() + 110, &now, 4);
    want[140 + 127] = 0;  // the name's byte 127 is written as 0
    ASSERT_EQ(again.size(), want.size());
    // Counting up to the first mismatch makes a failure print the byte offset of the wrong field.
    // The sizes are asserted equal beforehand, which keeps the index inside both strings.
    size_t differ = 0;
    while (differ < want.size() && again[differ] == want[differ]) ++differ;
    EXPECT_EQ(differ, want.size()) << "the first byte that differs";
}

TEST_F(Character, ManagerUpdatesAndDrawsByTheOwnersBits) {
    ZCharacterObject* c = Add();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->SetAnimation("walk", true, 0));
    ZMojNodes* spine = c->m_pSkeleton->FindBone("Bip01_Spine");
    // Either condition alone is enough: an enabled owner, or the flag 0x200 on a disabled one.
    // With neither, the character is left alone. The rule for an awake rag-doll has its own test
    // below.
    const struct {
        uint32_t state, flags;
        bool updated;
    } rules[] = {{STATE_ENABLED, 0, true}, {0, 0x200, true}, {0, 0, false}};
    float t = 10;
    for (const auto& r : rules) {
        owner.m_dwState = r.state;
        owner.m_dwFlags = r.flags;
        // The track's x stays between 0 and 20, so -1 can only survive if no update took place.
        // The clock moves 50 ticks each round, so an update has a new pose to write.
        spine->local._41 = -1;
        t += 50.0f / 4800.0f;
        Engine.m_fWorldTime = t;
        CharactersMgr.UpdateAllCharacters();
        EXPECT_EQ(spine->local._41 != -1, r.updated) << r.state << " " << r.flags;
    }
    owner.m_dwState = STATE_ENABLED;
    dev.Clear();
    CharactersMgr.RenderAllCharacters();
    ASSERT_GE(dev.log.size(), 2u);
    // Drawing is bracketed by the cull mode: set to clockwise before the first character and put
    // back to counter-clockwise after the last, so later drawing finds it as it was.
    EXPECT_EQ(dev.log.front(), "rs " + std::to_string(D3DRS_CULLMODE) + "=" + std::to_string(D3DCULL_CW));
    EXPECT_EQ(dev.log.back(), "rs " + std::to_string(D3DRS_CULLMODE) + "=" + std::to_string(D3DCULL_CCW));
    EXPECT_EQ(spine->frame->m_pWorldMatrix, &spine->world) << "drawn with its own bones";
    owner.m_dwState = 0;
    // Cleared by hand so that a draw would show: drawing points the frame at the character's own
    // bone matrix, as checked above.
    spine->frame->m_pWorldMatrix = nullptr;
    CharactersMgr.RenderAllCharacters();
    EXPECT_EQ(spine->frame->m_pWorldMatrix, nullptr) << "only enabled owners are drawn";
    CharactersMgr.RemoveCharacter(c);
    EXPECT_EQ(CharactersMgr.First(), nullptr);
}

// The engine's type-6 path through the character list's factory: the slot
// owns a listed character, the engine's queries reach it, a missing model
// leaves the slot without one, and deleting the slot frees the character.
TEST_F(Character, EngineAddsAndDeletesCharactersThroughTheList) {
    // The engine keeps a pointer to this local factory, so it is set back to null at the end,
    // before the factory goes out of scope.
    AnimPayloadFactory factory;
    Engine.SetPayloadFactory(&factory);
    ObjectDesc d;
    d.type = OBJ_SKINNED;
    std::snprintf(d.fileName, sizeof d.fileName, "%s", "models\\c\\rig.x");
    d.position = D3DXVECTOR3(200, 0, -3500);
    EWorldObject* obj = Engine.AddObject(&d);
    ASSERT_NE(obj, nullptr);
    ZCharacterObject* c = CharactersMgr.First();
    ASSERT_NE(c, nullptr);
    // The slot holds its character as a WorldPayload pointer, so the two are compared as that
    // type.
    EXPECT_EQ(static_cast<WorldPayload*>(c), obj->m_pObject);
    EXPECT_EQ(c->m_pOwner, obj) << "the list knows the slot";
    D3DXVECTOR3 at{0, 0, 0};
    c->GetPosition(&at);
    EXPECT_FLOAT_EQ(at.x, 200);
    EXPECT_FLOAT_EQ(at.z, -3500);

    EXPECT_FALSE(Engine.SetObjectAnimation(obj, "nope", false, 0));
    EXPECT_TRUE(Engine.SetObjectAnimation(obj, "walk", false, 0));
    EXPECT_STREQ(obj->m_szAnimName, "walk");
    EXPECT_FALSE(Engine.IsAnimationFinished(obj));
    Engine.m_fWorldTime += 1.0f;  // 4800 ticks: past the 200-tick track
    CharactersMgr.UpdateAllCharacters();
    EXPECT_TRUE(Engine.IsAnimationFinished(obj));
    D3DXVECTOR3 knee{0, 0, 0};
    Orientation o;
    EXPECT_TRUE(Engine.GetObjectSocket(obj, "knee", &knee, &o));
    EXPECT_FALSE(Engine.GetObjectSocket(obj, "ghost", &knee, &o)) << "a socket on an unknown bone";

    std::snprintf(d.fileName, sizeof d.fileName, "%s", "models\\missing\\none.x");
    EWorldObject* missing = Engine.AddObject(&d);
    // AddObject succeeds even when the model cannot be loaded, so a non-null slot does not mean
    // there is a character; m_pObject has to be checked as well.
    ASSERT_NE(missing, nullptr) << "the slot stays live";
    EXPECT_EQ(missing->m_pObject, nullptr);
    EXPECT_EQ(CharactersMgr.First(), c) << "nothing listed for the missing model";
    EXPECT_FALSE(Engine.SetObjectAnimation(missing, "walk", false, 0));

    Engine.DeleteObject(missing);
    Engine.DeleteObject(obj);
    EXPECT_EQ(obj->m_pObject, nullptr);
    EXPECT_EQ(CharactersMgr.First(), nullptr) << "deleting the slot frees its character";
    EXPECT_EQ(SkinMeshRegistry.First(), nullptr) << "and its model";
    Engine.SetPayloadFactory(nullptr);
}

// A rag-doll that records what the character asks of it and answers
// "stepped this frame" as the test scripts.
class ScriptedRagDoll : public ECharacterRagDoll {
public:
    // The numbers are cut to integers to give exact strings to compare: a start value of 3 logs
    // "start 3", and a blend of 0.2 s, logged in hundredths, gives "blend 20". Updates are only
    // counted, so the log holds just the calls that change the rag-doll's state.
    void Start(float startValue, bool) override { log.push_back("start " + std::to_string(int(startValue))); }
    void Stop() override { log.push_back("stop"); }
    void Update() override { ++updates; }
    bool SteppedThisFrame() const override { return stepped; }
    void StartBlendBack(float seconds) override { log.push_back("blend " + std::to_string(int(seconds * 100))); }
    std::vector<std::string> log;
    int updates = 0;
    bool stepped = true;
};

TEST_F(Character, RagDollSleepsWhenStillAndBlendsBackIntoTheQueuedAnimation) {
    ZCharacterObject* c = Add();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->SetAnimation("walk", true, 0));
    auto* doll = new ScriptedRagDoll;  // the character owns and frees it
    c->m_pRagDoll = doll;
    // Freeing the character takes this count off again; without adding it here, the tag comparison
    // in TearDown would not balance.
    skintags::Add("ECharacterRagDoll");  // as a rag-doll that loads is counted
    auto frame = [&] {
        Engine.m_fWorldTime += Engine.m_fFrameTime;
        c->UpdateCharacter();
    };

    // Asked to sleep when still: a body that does not move falls asleep,
    // and a sleeping rag-doll is not stepped any more.
    c->StartRagDoll(10, 3, false, true);
    EXPECT_EQ(doll->log, std::vector<std::string>{"start 3"});
    EXPECT_TRUE(c->IsRagDollAwake());
    // Four frames are 0.08 s, far less than the 10 s asked for, so it is stillness and not the
    // timer that puts it to sleep. The limit also ends the loop if it never does.
    for (int i = 0; i < 4 && c->IsRagDollAwake(); ++i) frame();
    EXPECT_FALSE(c->IsRagDollAwake());
    const int stepped = doll->updates;
    EXPECT_GE(stepped, 1);
    frame();
    EXPECT_EQ(doll->updates, stepped) << "asleep: not stepped";
    c->WakeRagDoll(10);
    EXPECT_TRUE(c->IsRagDollAwake());

    // Seconds run out with an animation queued: it starts at half its blend,
    // blending back from the rag-doll, which is stepped on every frame of the
    // blend and stopped once it is over.
    doll->stepped = false;
    doll->log.clear();
    // With frames of 0.02 s the 0.03 s last into the second frame: 0.01 s is left after the first,
    // and the second uses it up. Sleeping when still is off, so only the timer can end it.
    c->StartRagDoll(0.03f, 1, false, false);
    c->m_bQueued = 1;
    std::snprintf(c->m_szQueuedName, sizeof c->m_szQueuedName, "%s", "wave");
    c->m_bQueuedLoop = 1;
    c->m_fQueuedBlend = 0.4f;
    frame();
    EXPECT_TRUE(c->IsRagDollAwake()) << "0.01 s left";
    EXPECT_FALSE(c->IsAnimationFinished()) << "an animation is queued";
    frame();
    EXPECT_FALSE(c->IsRagDollAwake());
    EXPECT_EQ(c->m_bQueued, 0);
    EXPECT_EQ(c->m_pAnimation, c->FindAnimation("wave"));
    EXPECT_EQ(c->m_uBlendLength, 960u) << "half of 0.4 s at 4800 ticks a second";
    // There is no "stop" yet: the rag-doll stays active through the blend, as the pose that the
    // animation is blended from.
    EXPECT_EQ(doll->log, (std::vector<std::string>{"start 1", "blend 20"}));
    const int before = doll->updates;
    // It no longer counts as awake here, yet it is stepped on each frame of the blend, unlike one
    // that has fallen asleep.
    frame();
    EXPECT_EQ(doll->updates, before + 1);
    frame();
    EXPECT_EQ(doll->updates, before + 2) << "a second update steps it again";
    EXPECT_EQ(c->m_bRagDollActive, 1);
    // Two frames of the blend have passed, 0.04 s; 0.2 s more makes 0.24 s, past its length of 0.2
    // s. This update stops the rag-doll instead of stepping it.
    Engine.m_fWorldTime += 0.2f;
    c->UpdateCharacter();
    EXPECT_EQ(c->m_bRagDollActive, 0);
    EXPECT_EQ(doll->log.back(), "stop");
    EXPECT_EQ(doll->updates, before + 2) << "the blend is over: the animation plays";
}

// The spine twist turns "Bip01_Spine1" about its own z axis after the
// animation is sampled (local x rotation), moving towards its target at half
// a radian a second.
// The list's third update rule: an owner neither enabled nor kept updated
// still has its character updated while the rag-doll is active and awake.
TEST_F(Character, ManagerUpdatesADisabledOwnersAwakeRagDoll) {
    ZCharacterObject* c = Add();
    ASSERT_NE(c, nullptr);
    auto* doll = new ScriptedRagDoll;
    c->m_pRagDoll = doll;
    skintags::Add("ECharacterRagDoll");
    owner.m_dwState = 0;
    owner.m_dwFlags = 0;
    CharactersMgr.UpdateAllCharacters();
    EXPECT_EQ(doll->updates, 0) << "no rag-doll running: not updated";
    c->StartRagDoll(10, 1, false, false);
    ASSERT_TRUE(c->IsRagDollAwake());
    CharactersMgr.UpdateAllCharacters();
    EXPECT_EQ(doll->updates, 1) << "awake: stepped though the owner is off";
    // Only the awake flag is cleared and the rag-doll stays active, so this shows that being
    // active is not enough for the update.
    c->m_bAwake = 0;
    CharactersMgr.UpdateAllCharacters();
    EXPECT_EQ(doll->updates, 1) << "asleep: left alone";
    owner.m_dwState = STATE_ENABLED;
}

TEST_F(Character, SpineTwistTurnsTheUpperSpineTowardsItsTarget) {
    std::string rig = ReadFixture("rig.x");
    // "Bip01_Spine" has 11 characters, so the "1" goes in right after it, and the search resumes
    // behind the inserted digit. Resuming any earlier could find the same name again and never
    // end.
    for (size_t at = rig.find("Bip01_Spine"); at != std::string::npos; at = rig.find("Bip01_Spine", at + 12))
        rig.insert(at + 11, "1");
    dir.write("models/t/rig.x", rig);
    dir.write("models/t/animations/walk.bin", Walk("walk", "Bip01_Spine1"));
    dir.write("models/t/animations/animations_desc.txt", "walk 0 0 0 4800\r\n");
    ZCharacterObject* c = CharactersMgr.AddCharacter("models\\t\\rig.x", &owner);
    ASSERT_NE(c, nullptr);
    ZMojNodes* spine1 = c->m_pSkeleton->FindBone("Bip01_Spine1");
    ASSERT_NE(spine1, nullptr);
    ASSERT_TRUE(c->SetAnimation("walk", false, 0));
    c->SetSpineTwist(0.5f);
    // The extra half tick keeps rounding of the float clock from landing on tick 99. The clock
    // then stays put, so the sampled pose is the same in each update and only the twist changes.
    Engine.m_fWorldTime = 10 + 100.5f / 4800.0f;  // tick 100: the track stands at (10, 20, 0)
    const struct {
        float twist;
    } steps[] = {{0.01f}, {0.02f}};
    // The twist moves by frame time, not by the clock: 0.5 rad/s * 0.02 s is 0.01 for each update,
    // even though the clock stands still.
    for (const auto& st : steps) {
        c->UpdateCharacter();
        const float cs = std::cos(st.twist), sn = std::sin(st.twist);
        EXPECT_NEAR(spine1->local._11, cs, 1e-5f);
        EXPECT_NEAR(spine1->local._12, sn, 1e-5f);
        EXPECT_NEAR(spine1->local._21, -sn, 1e-5f);
        // The offset turns with it: the rotation is applied after the local.
        EXPECT_NEAR(spine1->local._41, 10 * cs - 20 * sn, 1e-4f) << st.twist;
        // With a twist of 0.01 the offset (10, 20) turns to about (9.80, 20.10).
        EXPECT_NEAR(spine1->local._42, 10 * sn + 20 * cs, 1e-4f) << st.twist;
    }
    // The twist stands at 0.02 and a full step back would take it to 0.01, past the target, so the
    // step is cut short at 0.015.
    c->SetSpineTwist(0.015f);
    c->UpdateCharacter();
    EXPECT_NEAR(spine1->local._12, std::sin(0.015f), 1e-5f) << "stops at the target on the way back";
}

}  // namespace
