// Animations of a skinned model: the .x animation sets stored as the file
// gives them, every refused key; the binary animation layout, its bad
// tracks; the sampling table; "animations_desc.txt".
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "anim/animation/SkinAnimation.h"
#include "anim/animation/ZCAnimationNode.h"
#include "tests/anim/SkinTestSupport.h"

namespace {

using namespace skintest;

// ---- .x animation sets ------------------------------------------------------------

class AnimationSets : public SkinData, public ::testing::WithParamInterface<const char*> {};

// The parameter is just the file suffix, so the text and the binary fixture must give the same
// tree. The walk below leans on its shape: the set is the root's first child, the loose animation
// is the set's next sibling, and A and B are the set's children.
TEST_P(AnimationSets, KeysAreStoredAsTheFileGivesThem) {
    CSkinMesh root;
    ASSERT_TRUE(root.Load((std::string("skin\\anim_sets") + GetParam()).c_str(), &dev)) << Lines();
    ZCAnimationNode* top = root.m_pAnimationRoot;
    ASSERT_NE(top, nullptr);
    auto* set = static_cast<ZCAnimationNode*>(top->m_pFirstChild);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->m_Name, "Wave");
    auto* loose = static_cast<ZCAnimationNode*>(set->m_pNext);
    ASSERT_NE(loose, nullptr) << "the top-level animation hangs under the root";
    EXPECT_EQ(loose->m_FrameName, "B");
    auto* a = static_cast<ZCAnimationNode*>(set->m_pFirstChild);
    auto* b = static_cast<ZCAnimationNode*>(a->m_pNext);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->m_FrameName, "A");
    EXPECT_EQ(a->m_pFrame, root.FindFrame("A"));
    EXPECT_EQ(b->m_pFrame, root.FindFrame("B"));
    // Two animations may drive one frame: the loose one and the set's B both resolve to the same
    // frame pointer.
    EXPECT_EQ(loose->m_pFrame, root.FindFrame("B"));
    // Rotation: w first in the file, last in the key.
    ASSERT_EQ(a->m_cRotationKeys, 2u);
    EXPECT_EQ(a->aRotationKey[1].time, 160u);
    EXPECT_FLOAT_EQ(a->aRotationKey[0].x, 0.1f);
    EXPECT_FLOAT_EQ(a->aRotationKey[0].z, 0.3f);
    EXPECT_FLOAT_EQ(a->aRotationKey[0].w, 0.9f);
    EXPECT_FLOAT_EQ(a->aRotationKey[1].w, 0.5f);
    ASSERT_EQ(a->m_cScaleKeys, 1u);
    EXPECT_EQ(a->aScaleKey[0].time, 40u);
    EXPECT_FLOAT_EQ(a->aScaleKey[0].y, 2.5f);
    ASSERT_EQ(a->m_cPositionKeys, 2u);
    EXPECT_EQ(a->aPositionKey[1].time, 80u);
    EXPECT_FLOAT_EQ(a->aPositionKey[1].z, 9.0f);
    ASSERT_EQ(a->m_cMatrixKeys, 1u);
    EXPECT_EQ(a->aMatrixKey[0].time, 20u);
    // The sixteen numbers are kept row by row, so index 13 is row 3, column 1: the 12 of the last
    // row 11, 12, 13, 1.
    EXPECT_FLOAT_EQ(a->aMatrixKey[0].m[13], 12.0f);
    EXPECT_FLOAT_EQ(b->aPositionKey[0].x, -1.0f);
    // A key kind without a block leaves its count at 0.
    EXPECT_EQ(b->m_cRotationKeys, 0u);
}

// The name comes from the index, 0 for Text and any other for Binary. A third value would need its
// own name, since gtest requires the names within a suite to be unique.
INSTANTIATE_TEST_SUITE_P(Encodings, AnimationSets, ::testing::Values(".x", ".bin.x"),
                         [](const auto& info) { return std::string(info.index ? "Binary" : "Text"); });

// Each case is one text edit to a file that loads, so the refusal can be put down to that edit
// alone.
TEST_F(SkinData, EachBadAnimationFailsTheFile) {
    const std::string good = ReadFixture("anim_sets.x");
    struct Case {
        const char* what;
        std::string from, to;
    };
    // The two width cases lower the stated value count together with the values. Count and data
    // still agree, and what is left to refuse is a width that does not fit the key type.
    const Case cases[] = {
        {"a second frame reference", "  { A }\n", "  { A }\n  { B }\n"},
        {"a second position block", "  AnimationKey { 4;", "  AnimationKey { 2; 1; 1; 3; 0, 0, 0;;; }\n  AnimationKey { 4;"},
        {"a second rotation block", "  AnimationKey { 1;", "  AnimationKey { 0; 1; 1; 4; 1, 0, 0, 0;;; }\n  AnimationKey { 1;"},
        {"a key type 3", "AnimationKey { 1; 1; 40;", "AnimationKey { 3; 1; 40;"},
        {"a position key of two values", "0; 3; 4, 5, 6;;", "0; 2; 4, 5;;"},
        {"a matrix key of twelve values", "20; 16; 1,0,0,0, 0,1,0,0, 0,0,1,0, 11,12,13,1;;", "20; 12; 1,0,0,0, 0,1,0,0, 0,0,1,0;;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps the edits from piling up.
        std::string text = good;
        const size_t at = text.find(c.from);
        // If the fixture is reworded and the pattern is gone, the case stops here instead of
        // loading an unedited file.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        dir.write("skin/bad_anim.x", text);
        // Reset first, so the message looked for below belongs to this case and not to the one
        // before.
        Console::Reset();
        auto* root = new CSkinMesh;
        EXPECT_FALSE(root->Load("skin\\bad_anim.x", &dev));
        EXPECT_TRUE(Printed("RootFrame.Load failed in CSkinMesh.cpp")) << Lines();
        // The model is deleted after its failed load, so the destructor also runs on a tree that
        // was given up part way.
        delete root;
    }
}

// ---- binary animations ---------------------------------------------------------

D3DXMATRIX TurnY(float degrees, float x) {
    D3DXMATRIX m;
    // Row 0 of the result is (cos, 0, -sin): 90 degrees gives _11 = 0 and _13 = -1, the values the
    // tests read back.
    D3DXMatrixRotationY(&m, degrees * 3.14159265f / 180.0f);
    // Must follow the rotation call, which writes all sixteen elements and would set this one back
    // to 0.
    m._41 = x;
    return m;
}

// One track as Bin writes it. The times and the keys are written as they stand, so a well-formed
// track needs the two vectors to be of equal length.
struct TrackSpec {
    std::string name;
    std::vector<uint32_t> times;
    std::vector<D3DXMATRIX> keys;
    // The mark for no override lies below -1 because -1 is itself one of the bad counts a test has
    // to write.
    int32_t countOverride = -2;  // written instead of the key count when > -2
};

// Builds the layout in memory: a 128-byte animation name, then for each track a 128-byte name, a
// 4-byte count, 4 bytes per time and 64 per matrix. Track A with three keys takes 128 + 4 + 12 +
// 192 = 336 bytes. No number of tracks is written anywhere. The cut keeps that many bytes from the
// start.
std::string Bin(const std::string& name, const std::vector<TrackSpec>& tracks, size_t cut = std::string::npos) {
    std::string b(128, '\0');
    // A shorter name is padded with zeros; one of 128 bytes or more fills the field and leaves no
    // terminator.
    std::memcpy(b.data(), name.data(), std::min<size_t>(name.size(), 128));
    auto put = [&](const void* p, size_t n) { b.append(static_cast<const char*>(p), n); };
    for (const TrackSpec& t : tracks) {
        std::string n(128, '\0');
        std::memcpy(n.data(), t.name.data(), std::min<size_t>(t.name.size(), 128));
        b += n;
        // The override changes this field alone; the times and keys that follow stay as given, so
        // count and data can disagree.
        const int32_t count = t.countOverride > -2 ? t.countOverride : int32_t(t.times.size());
        put(&count, 4);
        // All the times come first and then all the matrices, not in pairs.
        put(t.times.data(), t.times.size() * 4);
        put(t.keys.data(), t.keys.size() * 64);
    }
    return cut == std::string::npos ? b : b.substr(0, cut);
}

// Track "A" at 0, 100, 200 (x 0, 10, 20; turned 0, 90, 180 about y), "B"
// one key at 50, "Nope" matching no frame.
std::vector<TrackSpec> Table() {
    // A moves 0.1 and turns 0.9 degrees per tick, so expected values are the tick scaled: 150
    // gives x 15 and 135 degrees. Neighbouring keys are 90 degrees apart, which leaves no doubt
    // about the shorter way round.
    return {{"A", {0, 100, 200}, {TurnY(0, 0), TurnY(90, 10), TurnY(180, 20)}},
            {"B", {50}, {TurnY(30, 7)}},
            {"Nope", {0, 10}, {TurnY(0, 1), TurnY(0, 2)}}};
}

// Gives each named frame a matrix of the test's own as animation target. Sampling writes through
// the frames' pointers, and the tests read the results from the map.
class BinAnimation : public SkinData {
protected:
    void SetUp() override {
        SkinData::SetUp();
        root = new CSkinMesh;
        ASSERT_TRUE(root->Load("skin\\two_bones.x", &dev)) << Lines();
        for (const char* f : {"Root", "A", "B"}) {
            ZCFrameNode* fr = root->FindFrame(f);
            // No key has x = -99, so a matrix that sampling never wrote can be told from one it
            // did.
            targets[f] = TurnY(0, -99);  // a sentinel
            // A std::map keeps its elements in place as more are added, so the pointer stays good
            // through the later insertions.
            fr->m_pAnimTarget = &targets[f];
        }
    }
    void TearDown() override {
        delete root;
        SkinData::TearDown();
    }
    CSkinMesh* root = nullptr;
    std::map<std::string, D3DXMATRIX> targets;
};

TEST_F(BinAnimation, HandBuiltFileLoadsIntoThoseRecordsTracksReversed) {
    std::string name(128, 'w');  // no terminator: byte 127 is forced to 0
    dir.write("walk.bin", Bin(name, Table()));
    ASSERT_TRUE(root->LoadBinAnimation("walk.bin"));
    // The failed load must leave the list alone: the head read next is still the animation from
    // walk.bin.
    EXPECT_FALSE(root->LoadBinAnimation("missing.bin"));
    const ZSkinMeshVoAnimation* a = root->m_pAnimations;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a->name), std::string(127, 'w'));
    // The layout carries no speed, so 4800 is what a newly loaded animation has until a
    // description line changes it.
    EXPECT_FLOAT_EQ(a->ticksPerSecond, 4800.0f);
    EXPECT_FLOAT_EQ(a->rotation._11, 1.0f);
    const ZSkinMeshNodeAnimation* t = a->tracks;
    std::vector<std::string> order;
    for (; t; t = t->next) order.push_back(t->name);
    EXPECT_EQ(order, (std::vector<std::string>{"Nope", "B", "A"}));
    // Tracks come out last first, so A, written first, is the third link.
    const ZSkinMeshNodeAnimation* tA = a->tracks->next->next;
    EXPECT_EQ(tA->keyCount, 3u);
    EXPECT_EQ(tA->dwTime, (std::vector<uint32_t>{0, 100, 200}));
    EXPECT_FLOAT_EQ(tA->Mat[1]._41, 10.0f);
    EXPECT_NEAR(tA->Mat[1]._13, -1.0f, 1e-6f);
    EXPECT_EQ(tA->targets[0], root->FindFrame("A"));
    EXPECT_EQ(a->tracks->targets[0], nullptr) << "Nope drives no frame";
    // The name was cut to 127 characters on loading, so the lookup uses that length too.
    EXPECT_EQ(root->FindAnimation(std::string(127, 'W').c_str()), a) << "any case";
    EXPECT_EQ(root->FindAnimation(nullptr), nullptr);
    // An empty file is an animation without a name or tracks.
    dir.write("empty.bin", "");
    ASSERT_TRUE(root->LoadBinAnimation("empty.bin"));
    // The newest animation is the head of the list, which is why the nameless one is found here
    // and no longer the first.
    EXPECT_STREQ(root->m_pAnimations->name, "");
    EXPECT_EQ(root->m_pAnimations->tracks, nullptr);
}

TEST_F(BinAnimation, BadTracksEndTheFileKeepingTheTracksBefore) {
    struct Case {
        const char* what;
        int32_t count;  // of the second track
        size_t cut;
    };
    // The cut keeps the 128-byte file name, the 336 bytes of A, B's name, count and two times, and
    // 64 of B's 128 key bytes: 668 bytes, ending between B's two keys.
    const Case cases[] = {{"a negative count", -1, std::string::npos},
                          {"a count past the file", 1000000, std::string::npos},
                          {"a file cut inside the second track's keys", 2, 128 + (128 + 4 + 12 + 192) + 128 + 4 + 8 + 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Console::Reset();
        std::vector<TrackSpec> tracks = Table();
        // In the first two cases a well-formed Nope still follows B. It must not be loaded, since
        // a wrong count leaves no way to tell where the next track begins.
        tracks[1] = {"B", {5, 6}, {TurnY(1, 1), TurnY(2, 2)}, c.count};
        dir.write("bad.bin", Bin("bad", tracks, c.cut));
        // Empties the list, so the head below is this case's animation.
        root->FreeBinAnimations();
        // A bad track does not fail the load: the result is true and A, read before it, stays
        // usable.
        EXPECT_TRUE(root->LoadBinAnimation("bad.bin"));
        ASSERT_NE(root->m_pAnimations, nullptr);
        const ZSkinMeshNodeAnimation* t = root->m_pAnimations->tracks;
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->name, "A");
        EXPECT_EQ(t->next, nullptr);
        EXPECT_TRUE(Printed("Bad animation track B in bad.bin")) << Lines();
        EXPECT_NE(dir.read("!error.txt").find("Bad animation track B in bad.bin"), std::string::npos);
    }
}

struct Sample {
    const char* what;
    uint32_t ticks;
    bool loop;
    float ax, bx;      // expected x of A and B
    float ayaw;        // A's turn about y, degrees
    bool end;
};

TEST_F(BinAnimation, SamplingTable) {
    dir.write("t.bin", Bin("t", Table()));
    ASSERT_TRUE(root->LoadBinAnimation("t.bin"));
    const ZSkinMeshVoAnimation* a = root->m_pAnimations;
    // Looping takes the tick modulo the last time, so 200 and 400 both sample 0. Without looping
    // the tick is held at 199, one short of the end: x 19.9 and 179.1 degrees. Tick 20 lies before
    // B's first key at 50, and B then gives that key unblended.
    const Sample table[] = {
        {"looping inside", 150, true, 15, 7, 135, true},
        {"looping at the last time samples 0", 200, true, 0, 7, 0, true},
        {"looping at twice the last time", 400, true, 0, 7, 0, true},
        {"not looping before the end", 199, false, 19.9f, 7, 179.1f, false},
        {"not looping at the end holds last - 1", 200, false, 19.9f, 7, 179.1f, true},
        {"not looping far past the end", 10000, false, 19.9f, 7, 179.1f, true},
        {"a first key after t", 20, false, 2, 7, 18, false},
    };
    for (const Sample& s : table) {
        SCOPED_TRACE(s.what);
        // Put back for each row, or a value left by the row before could pass for a new one.
        for (auto& [n, m] : targets) m = TurnY(0, -99);
        // Starts as true, so a row that expects false shows that the call wrote it.
        bool end = true;
        root->SampleAnimation(s.ticks, a, s.loop, end);
        EXPECT_EQ(end, s.end);
        const D3DXMATRIX& ma = targets["A"];
        EXPECT_NEAR(ma._41, s.ax, 1e-3f);
        EXPECT_NEAR(targets["B"]._41, s.bx, 1e-4f);
        // A point on +x turned by the yaw: (cos, 0, -sin) in D3DX's convention.
        EXPECT_NEAR(ma._11, std::cos(s.ayaw * 3.14159265f / 180), 2e-3f);
        EXPECT_NEAR(ma._13, -std::sin(s.ayaw * 3.14159265f / 180), 2e-3f);
        EXPECT_NEAR(targets["B"]._13, -0.5f, 1e-4f) << "B's one key: 30 degrees";
        EXPECT_FLOAT_EQ(targets["Root"]._41, -99.0f) << "no track drives Root";
    }
}

TEST_F(BinAnimation, LastTimeZeroHoldsTheFirstKeyAndUnorderedTimesStayInside) {
    dir.write("z.bin", Bin("z", {{"A", {0}, {TurnY(0, 4)}}, {"B", {0, 300, 100}, {TurnY(0, 0), TurnY(0, 30), TurnY(0, 10)}}}));
    ASSERT_TRUE(root->LoadBinAnimation("z.bin"));
    for (bool loop : {true, false})
        for (uint32_t ticks : {0u, 50u, 99u, 150u, 5000u}) {
            bool end = true;
            root->SampleAnimation(ticks, root->m_pAnimations, loop, end);
            EXPECT_FLOAT_EQ(targets["A"]._41, 4.0f);
            const float bx = targets["B"]._41;
            // With times out of order the blend must still stay between two keys and not run past
            // them: B's x keeps within its least and greatest key.
            EXPECT_GE(bx, 0.0f);
            EXPECT_LE(bx, 30.0f);
        }
    // Looping at 150: t = 50, between the keys at 0 and 300.
    bool end = true;
    // The length is the last key's time, 100, not the largest, 300, hence t = 150 - 100 = 50.
    // Between x 0 at 0 and x 30 at 300 that gives 30 * 50 / 300 = 5.
    root->SampleAnimation(150, root->m_pAnimations, true, end);
    EXPECT_NEAR(targets["B"]._41, 5.0f, 1e-4f);
}

TEST_F(BinAnimation, DescriptionTurnsAndRetimesByName) {
    dir.write("t.bin", Bin("test", Table()));
    dir.write("u.bin", Bin("other", Table()));
    ASSERT_TRUE(root->LoadBinAnimation("t.bin"));
    ASSERT_TRUE(root->LoadBinAnimation("u.bin"));
    // The numbers are pitch, yaw, roll and an optional speed. Lines match the name stored inside
    // the animation, in any case, not its file name, and a line that matches none does not fail
    // the file.
    dir.write("desc.txt", "TEST 0 90 0 2400\r\nother 10 20 30\r\nmissing 1 2 3 4\r\n");
    EXPECT_FALSE(root->LoadAnimationsDesc("nothing.txt"));
    EXPECT_FALSE(root->LoadAnimationsDesc(nullptr));
    ASSERT_TRUE(root->LoadAnimationsDesc("desc.txt"));
    const ZSkinMeshVoAnimation* t = root->FindAnimation("test");
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(t->yaw, 90.0f);
    EXPECT_FLOAT_EQ(t->pitch, 0.0f);
    EXPECT_FLOAT_EQ(t->ticksPerSecond, 2400.0f);
    D3DXMATRIX y;
    D3DXMatrixRotationY(&y, 3.14159265f / 2);
    // Pitch and roll are 0, so the whole matrix must equal a plain quarter turn about y. The loop
    // reads the sixteen floats in a row from _11.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR((&t->rotation._11)[i], (&y._11)[i], 1e-5f) << i;
    const ZSkinMeshVoAnimation* o = root->FindAnimation("OTHER");
    EXPECT_FLOAT_EQ(o->pitch, 10.0f);
    EXPECT_FLOAT_EQ(o->yaw, 20.0f);
    EXPECT_FLOAT_EQ(o->roll, 30.0f);
    // A line without a speed does not keep the 4800 from loading; it sets 0.
    EXPECT_FLOAT_EQ(o->ticksPerSecond, 0.0f) << "three numbers: no speed";
}

}  // namespace
