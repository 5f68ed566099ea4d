// The skin-mesh registry: one entry per path (any case), counted; models of
// one directory sharing one animation list through at most 12 slots; the
// failed and the overlong path reported as missing models; memory tags back
// to their counts once every model is released.
#include <gtest/gtest.h>

#include "anim/animation/SkinAnimation.h"
#include "anim/skin/SkinMeshRegistry.h"
#include "tests/anim/SkinTestSupport.h"

namespace {

using namespace skintest;

// Builds the bytes of a one-key animation file: two 128-byte zero-padded names (animation, then
// frame), a 4-byte count, a 4-byte time and a 64-byte matrix, 328 bytes in all. Names must stay
// under 128 characters, or the copy overruns its field or leaves no terminating zero. The
// translation x lands in _41, which is what the tests read back after sampling.
std::string Bin(const std::string& name, const std::string& frame, float x) {
    std::string b(128, '\0');
    std::memcpy(b.data(), name.data(), name.size());
    std::string n(128, '\0');
    std::memcpy(n.data(), frame.data(), frame.size());
    b += n;
    const int32_t count = 1;
    const uint32_t time = 10;
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, 0, 0);
    b.append(reinterpret_cast<const char*>(&count), 4);
    b.append(reinterpret_cast<const char*>(&time), 4);
    b.append(reinterpret_cast<const char*>(&m), 64);
    return b;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// three times in "aaaa".
int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Entries fetched through the fixture's Get are released in TearDown. A test that calls
// SkinMeshRegistry.Get directly must release the result itself, or the check for an empty registry
// fails.
class Registry : public SkinData {
protected:
    void SetUp() override {
        SkinData::SetUp();
        SkinMeshRegistry.SetDevice(&dev);
        const std::string model = ReadFixture("two_bones.x");
        // Fourteen models are two more than the twelve slots of one list, enough to start a second
        // list and to have another model join it.
        for (int i = 0; i < 14; ++i) dir.write("models/team/m" + std::to_string(i) + ".x", model);
        dir.write("models/team/animations/walk.bin", Bin("walk", "A", 3));
        dir.write("models/team/animations/aim.bin", Bin("aim", "B", 5));
        dir.write("models/alone/solo.x", model);
        // The baseline is taken after the base set-up and before a model is loaded, so a later
        // difference comes from the test's own models.
        tags = {g_iLiveDirectB, g_iLiveIndirectB};
    }
    void TearDown() override {
        // Entries go first, while the device and the texture manager are still up; the counts
        // below can match only after that.
        for (ZVoSkinMesh* e : held) SkinMeshRegistry.Release(e);
        EXPECT_EQ(SkinMeshRegistry.First(), nullptr) << "every entry released";
        EXPECT_EQ(g_iLiveDirectB, tags.first);
        EXPECT_EQ(g_iLiveIndirectB, tags.second);
        SkinMeshRegistry.SetDevice(nullptr);
        SkinData::TearDown();
    }
    ZVoSkinMesh* Get(const std::string& path) {
        ZVoSkinMesh* e = SkinMeshRegistry.Get(path.c_str());
        // A path fetched twice is held twice, which gives one Release for each counted reference.
        if (e) held.push_back(e);
        return e;
    }
    static std::string Model(int i) { return "models\\team\\m" + std::to_string(i) + ".x"; }

    std::vector<ZVoSkinMesh*> held;
    std::pair<int, int> tags;
};

TEST_F(Registry, OnePathOneEntryCountedAndDestroyedAtTheLastRelease) {
    ZVoSkinMesh* a = SkinMeshRegistry.Get("models\\alone\\solo.x");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SkinMeshRegistry.Get("MODELS\\Alone\\SOLO.X"), a);
    EXPECT_EQ(a->references, 2);
    EXPECT_STREQ(a->path, "models\\alone\\solo.x");
    EXPECT_EQ(a->root->m_pAnimations, nullptr) << "no animations folder";
    SkinMeshRegistry.Release(a);
    EXPECT_EQ(SkinMeshRegistry.First(), a);
    EXPECT_EQ(a->references, 1);
    // This release destroys the entry, so from here on only First() is checked and a is no longer
    // dereferenced.
    SkinMeshRegistry.Release(a);
    EXPECT_EQ(SkinMeshRegistry.First(), nullptr);
    // Has no expectation of its own: releasing null just has to return.
    SkinMeshRegistry.Release(nullptr);
    // Spelt another way: a second entry.
    ZVoSkinMesh* b = Get("models\\alone\\solo.x");
    // The doubled separator is not folded when paths are compared, unlike the letter case above.
    ZVoSkinMesh* c = Get("models\\alone\\\\solo.x");
    ASSERT_TRUE(b && c);
    EXPECT_NE(b, c);
    EXPECT_NE(b->root, c->root);
}

TEST_F(Registry, ModelsOfOneDirectoryShareTheAnimationsInTwelveSlots) {
    ZVoSkinMesh* first = Get(Model(0));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->root->HasAnimation("walk") && first->root->HasAnimation("aim"));
    EXPECT_STREQ(first->root->m_pAnimations->name, "walk") << "files in sorted order, each pushed at the front";
    ZVoSkinMesh* second = Get(Model(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->root->m_pAnimations, first->root->m_pAnimations) << "read no file of its own";
    ASSERT_NE(second->root->m_pSharedSets, nullptr);
    EXPECT_EQ(second->root->m_pSharedSets, first->root->m_pSharedSets);
    EXPECT_EQ(first->root->Slot(), 0);
    EXPECT_EQ(second->root->Slot(), 1);
    const ZSkinMeshNodeAnimation* track = first->root->FindAnimation("walk")->tracks;
    // The track is shared, but it keeps one frame pointer per slot, so each model is animated
    // through its own slot number.
    EXPECT_EQ(track->targets[0], first->root->FindFrame("A"));
    EXPECT_EQ(track->targets[1], second->root->FindFrame("A")) << "its own frames in slot 1";
    // Sampling for the second model writes its frame.
    D3DXMATRIX target;
    second->root->FindFrame("A")->m_pAnimTarget = &target;
    bool end = true;
    // The only key is at time 10, so sampling at 5 has no second key to blend with and should give
    // that key's matrix, x = 3.
    second->root->SampleAnimation(5, second->root->FindAnimation("walk"), true, end);
    EXPECT_FLOAT_EQ(target._41, 3.0f);

    std::vector<ZVoSkinMesh*> team{first, second};
    // Models 2 to 11 take the remaining ten slots; model 12 finds the list full and starts
    // another, where model 13 gets slot 1.
    for (int i = 2; i < 14; ++i) team.push_back(Get(Model(i)));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(team[size_t(i)]->root->m_pAnimations, first->root->m_pAnimations) << i;
    EXPECT_EQ(first->root->m_pSharedSets->count, 12);
    ZVoSkinMesh* thirteenth = team[12];
    EXPECT_NE(thirteenth->root->m_pAnimations, first->root->m_pAnimations) << "the list was full: read again";
    EXPECT_TRUE(thirteenth->root->HasAnimation("walk"));
    EXPECT_EQ(team[13]->root->m_pAnimations, thirteenth->root->m_pAnimations) << "the fourteenth joins it";
    EXPECT_EQ(team[13]->root->Slot(), 1);
}

TEST_F(Registry, ReleasingTheReaderKeepsTheAnimationsForTheOthers) {
    // Fetched past the fixture's Get because the test releases it below; holding it as well would
    // release it twice.
    ZVoSkinMesh* first = SkinMeshRegistry.Get(Model(0).c_str());
    ZVoSkinMesh* second = Get(Model(1));
    ASSERT_TRUE(first && second);
    SkinMeshRegistry.Release(first);
    ASSERT_TRUE(second->root->HasAnimation("aim"));
    D3DXMATRIX target;
    second->root->FindFrame("B")->m_pAnimTarget = &target;
    bool end = true;
    second->root->SampleAnimation(0, second->root->FindAnimation("aim"), false, end);
    // 5 is the x that SetUp gave the key of "aim", so the shared data is still readable after its
    // first user has gone.
    EXPECT_FLOAT_EQ(target._41, 5.0f);
    EXPECT_EQ(second->root->m_pSharedSets->count, 1);
}

TEST_F(Registry, FailedAndOverlongPathsAreReportedAtEachGet) {
    EXPECT_EQ(SkinMeshRegistry.Get("models\\team\\missing.x"), nullptr);
    // The second call shows that a failure is not remembered: the path is tried and reported
    // again, hence two lines in the log.
    EXPECT_EQ(SkinMeshRegistry.Get("models\\team\\missing.x"), nullptr);
    EXPECT_EQ(SkinMeshRegistry.First(), nullptr) << "not registered";
    EXPECT_EQ(Occurrences(dir.read("!error.txt"), "There's no skinmesh: models\\team\\missing.x"), 2);
    // The directory part is 12 characters, so 12 + 244 + 2 makes 258, and two more make 260.
    const std::string longPath = "models\\team\\" + std::string(244, 'x') + ".x";  // 258 ... +
    const std::string tooLong = longPath + "xx";                                     // 260 characters
    ASSERT_EQ(tooLong.size(), 260u);
    dir.write("models/team/" + std::string(246, 'x') + ".x", ReadFixture("two_bones.x"));
    EXPECT_EQ(SkinMeshRegistry.Get(tooLong.c_str()), nullptr);
    // Only the first four x's are searched for, so the match does not depend on how much of the
    // long path the message prints.
    EXPECT_EQ(Occurrences(dir.read("!error.txt"), "There's no skinmesh: models\\team\\xxxx"), 1);
}

}  // namespace
