// The rag-doll of the sample soldier on his own skeleton: the files the
// sample data gives him load, his rest pose gives the same particles twice,
// and at rest no half-space rule moves a pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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
    // The first step moves no head pair apart and collapses no pair but the
    // inner back of each buttock ring, which the rest pose leaves a little
    // below the thigh's hip ring.
    const std::vector<V> posed = Positions();
    doll.SatisfyHalfSpaceRules();
    const std::vector<V> after = Positions();
    const int kept[] = {N("L_udo5"), N("L_poldupek3"), N("P_udo6"), N("P_poldupek4")};
    for (int i = 0; i < doll.m_iParticleCount; ++i) {
        const ragdoll::ZParticle* p = &doll.m_Particles[i];
        const bool buttock = std::any_of(std::begin(kept), std::end(kept), [&](int k) { return doll.m_pNamed[k] == p; });
        if (!buttock) {
            EXPECT_EQ(after[size_t(i)], posed[size_t(i)]) << doll.m_Particles[i].name;
        }
    }
}

}  // namespace
