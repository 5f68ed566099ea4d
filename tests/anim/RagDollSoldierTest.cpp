// The rag-doll of the sample soldier on his own skeleton: the files the
// sample data gives him load, his rest pose gives the same particles twice,
// and at rest no half-space rule moves a pair.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "anim/character/ZCharacterObject.h"
#include "anim/ragdoll/RagDoll.h"
#include "anim/skin/SkinMeshRegistry.h"
#include "core/base/Random.h"
#include "core/engine/EEngine.h"
#include "platform/fs/FileSystem.h"
#include "tests/anim/SkinTestSupport.h"

namespace {

using ragdoll::ECharacterRagDoll;
using ragdoll::N;
using V = D3DXVECTOR3;
namespace fs = std::filesystem;

const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

class SoldierDoll : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kData / "models" / "postacie" / "zolnierz" / "death" / "particles.txt"))
            GTEST_SKIP() << "needs the sample data in " << kData;
        previous = fs::current_path();
        fs::current_path(kData);
        pfs::SetDataRoot(kData.string().c_str());
        Console::Reset();
        TextureMgr.SetDevice(&dev);
        g_EffectMgr.SetDevice(&dev);
        TextureMgr.Init();
        SkinMeshRegistry.SetDevice(&dev);
        Engine.m_pDevice = &dev;
        ASSERT_TRUE(soldier.Create("models\\postacie\\zolnierz\\zolnierz.x", nullptr));
    }
    void TearDown() override {
        if (previous.empty()) return;
        soldier.Destroy();
        Engine.m_pDevice = nullptr;
        SkinMeshRegistry.SetDevice(nullptr);
        TextureMgr.DeleteAll();
        TextureMgr.Shutdown();
        TextureMgr.SetDevice(nullptr);
        g_EffectMgr.SetDevice(nullptr);
        fs::current_path(previous);
        pfs::SetDataRoot(previous.string().c_str());
    }
    std::vector<V> Positions() const {
        std::vector<V> r;
        for (int i = 0; i < doll.m_iParticleCount; ++i) r.push_back(doll.m_Particles[i].position);
        return r;
    }

    skintest::RecordingDevice dev;
    fs::path previous;
    ZCharacterObject soldier;
    ECharacterRagDoll doll;
};

TEST_F(SoldierDoll, AtRestNoRuleMovesAPair) {
    ASSERT_TRUE(doll.Load(&soldier, "models\\postacie\\zolnierz\\death")) << skintest::Lines();
    EXPECT_EQ(doll.m_iParticleCount, 122);
    EXPECT_GT(doll.m_iDistanceCount, 700);
    EXPECT_EQ(doll.m_iSelfCollisionCount, 10);
    doll.Start(0.9f, true);
    const std::vector<V> once = Positions();
    doll.PoseFromSkeleton();
    EXPECT_EQ(Positions(), once) << "posing twice gives the same positions";
    // At rest no pair lies the wrong way round: not the inner back of either
    // buttock ring (L_udo5 and L_poldupek3, P_udo6 and P_poldupek4, which the
    // rest pose can leave below the thigh's hip ring), and no head pair is
    // closer than 30, so the rules move nothing.
    auto rulesMoveNothing = [&] {
        const std::vector<V> before = Positions();
        doll.SatisfyHalfSpaceRules();
        const std::vector<V> after = Positions();
        for (int i = 0; i < doll.m_iParticleCount; ++i)
            EXPECT_EQ(after[size_t(i)], before[size_t(i)]) << doll.m_Particles[i].name;
    };
    rulesMoveNothing();
    // Nor in any iteration of the first step, after gravity, the legs'
    // spread and the constraints have moved the body.
    doll.ApplyImpulses();
    doll.Integrate();
    for (int it = 0; it < 4; ++it) {
        SCOPED_TRACE("iteration " + std::to_string(it));
        doll.SatisfyDistanceConstraints();
        doll.SatisfySelfCollisionConstraints();
        rulesMoveNothing();
    }
}

TEST_F(SoldierDoll, AtRestTheWriteBackPutsEveryBoneBackInItsPlace) {
    ASSERT_TRUE(doll.Load(&soldier, "models\\postacie\\zolnierz\\death")) << skintest::Lines();
    ZMojSzkielet& s = *soldier.m_pSkeleton;
    // The bones his mesh is skinned to.
    const char* const drawn[] = {"Bip01_Pelvis", "Bip01_Spine", "Bip01_Spine1", "Bip01_Neck", "Bip01_Head",
                                 "Bip01_L_UpperArm", "Bip01_L_Forearm", "Bip01_L_Hand", "Bip01_R_UpperArm",
                                 "Bip01_R_Forearm", "Bip01_R_Hand", "Bip01_L_Thigh", "Bip01_L_Calf",
                                 "Bip01_L_Foot", "Bip01_R_Thigh", "Bip01_R_Calf", "Bip01_R_Foot", "mauser",
                                 "Granaty", "Manierka"};
    std::vector<V> rest;
    for (const char* b : drawn) {
        ASSERT_NE(s.FindBone(b), nullptr) << b;
        rest.push_back(s.FindBone(b)->WorldPosition());
    }
    doll.Start(0.9f, true);
    EXPECT_FALSE(doll.IsLyingFlat());
    EXPECT_EQ(doll.m_bLyingFlat, 0);
    // Rest lengths are the distances of the pose they were measured on.
    doll.PoseFromSkeleton();
    for (const ragdoll::strDistanceConstraint* c = doll.m_pDistance; c; c = c->next) {
        const V d = c->b->position - c->a->position;
        EXPECT_NEAR(D3DXVec3Length(&d), c->rest, 1e-4f) << c->a->name << " " << c->b->name;
    }
    doll.WriteBackToSkeleton();
    s.PoseFromTargets();
    for (size_t i = 0; i < rest.size(); ++i) {
        const V moved = s.FindBone(drawn[i])->WorldPosition() - rest[i];
        EXPECT_LT(D3DXVec3Length(&moved), 2.0f) << drawn[i];
    }
}

TEST_F(SoldierDoll, TheCharactersBlockSavedLoadedAndSavedAgainIsTheSame) {
    ASSERT_NE(soldier.m_pRagDoll, nullptr) << "the soldier has his doll";
    Engine.m_fFrameTime = 0.02f;
    soldier.StartRagDoll(20, 0.9f, false, true);
    soldier.PushRagDoll({3, 0, -2});
    for (int i = 0; i < 30; ++i) soldier.UpdateCharacter();
    auto save = [](const ZCharacterObject& c) {
        FILE* f = std::tmpfile();
        EXPECT_TRUE(c.SaveGame(f));
        std::string bytes(size_t(std::ftell(f)), '\0');
        std::rewind(f);
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        return bytes;
    };
    const std::string first = save(soldier);
    ZCharacterObject second;
    ASSERT_TRUE(second.Create("models\\postacie\\zolnierz\\zolnierz.x", nullptr));
    FILE* f = std::tmpfile();
    std::fwrite(first.data(), 1, first.size(), f);
    std::rewind(f);
    ASSERT_TRUE(second.LoadGame(f));
    // A block cut inside the doll's part is refused.
    std::rewind(f);
    ASSERT_EQ(ftruncate(fileno(f), off_t(first.size() - 100)), 0);
    Console::Reset();
    EXPECT_FALSE(second.LoadGame(f));
    std::fclose(f);
    second.m_fWakeTime = soldier.m_fWakeTime;  // loading wakes at the clock's time
    EXPECT_EQ(save(second), first);
    second.Destroy();
}

}  // namespace
