// The effect manager: effects kept by name, the last-error message of a
// failed creation, effects without a valid technique, device loss, and the
// four bump effects the texture manager makes at start.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "tests/support/TempDir.h"
#include "tests/world/FakeTextureDevice.h"
#include "world/texture/ETextureMgr.h"
#include "world/effects/EffectMgr.h"

namespace {

// A small effect the tests expect to compile: one texture parameter and one technique with a
// single pass. The technique's name, T, is read back from the record by the first test.
const char* kGood = "texture tDif;\ntechnique T { pass P { Texture[0] = <tDif>; ColorOp[0] = Modulate; } }\n";

class EffectMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager gets its device before Init. A test body then finds it ready, and TearDown
        // releases the effects while the device still exists.
        mgr.SetDevice(&dev);
        mgr.Init();
    }
    void TearDown() override { mgr.Release(); }

    testsupport::TempDataDir dir{"effectmgr"};
    // Members are destroyed in reverse order, so the manager goes first and the device it points
    // to outlives it.
    testgfx::FakeDevice dev;
    EffectMgr mgr;
};

TEST_F(EffectMgrTest, ANameIsMadeOnceWhateverTheFile) {
    dir.write("effects/a.fx", kGood);
    EffectRecord* first = mgr.CreateEffect("Bump", "effects\\a.fx");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->technique.Name, "T");
    EXPECT_STREQ(first->file, "effects\\a.fx");
    // The file other.fx is never written, so a manager that tried to open it would fail and return
    // null. The lower-case name also shows that letter case does not count in the lookup.
    EXPECT_EQ(mgr.CreateEffect("bump", "effects\\other.fx"), first) << "found by name; the file is not read";
    EXPECT_EQ(mgr.FindEffect("BUMP"), first);
    EXPECT_EQ(mgr.FindEffect("Water"), nullptr);
    // The search for Water found nothing, yet it leaves no message: only a failed creation is
    // expected to set one.
    EXPECT_STREQ(mgr.LastError(), "");
}

TEST_F(EffectMgrTest, AFailedCompileLeavesItsMessage) {
    dir.write("effects/bad.fx", "technique T {\n pass P { ColourOp[0] = Modulate; } }\n");
    EXPECT_EQ(mgr.CreateEffect("Bad", "effects\\bad.fx"), nullptr);
    EXPECT_STREQ(mgr.LastError(),
                 "effect Bad (effects\\bad.fx) create error D3DXERR_INVALIDDATA (2905): "
                 "effects\\bad.fx(2): unknown state 'ColourOp'!");
    // The second failure has to replace the first message. A file that cannot be opened gives the
    // same error code, but no line number after its name.
    EXPECT_EQ(mgr.CreateEffect("Gone", "effects\\gone.fx"), nullptr);
    EXPECT_STREQ(mgr.LastError(),
                 "effect Gone (effects\\gone.fx) create error D3DXERR_INVALIDDATA (2905): "
                 "effects\\gone.fx: cannot open file!");
    // A failed creation must not leave a half-made record in the list.
    EXPECT_EQ(mgr.Head(), nullptr);
}

TEST_F(EffectMgrTest, AnEffectWhoseTechniquesAllFailGivesNone) {
    // Technique A uses the refused operation. Technique B needs a vertex shader, while FakeDevice
    // reports zeroed shader caps and inherits a CreateShaderProgram that returns null.
    dev.refusedColorOps = {24};  // DotProduct3
    dir.write("effects/dot3.fx",
              "technique A { pass P { ColorOp[0] = DotProduct3; } }\n"
              "technique B { pass P { VertexShader = decl { float v0[3]; } asm { vs.1.1\n mov oPos, v0 }; } }\n");
    EXPECT_EQ(mgr.CreateEffect("Dot3", "effects\\dot3.fx"), nullptr);
    EXPECT_EQ(mgr.FindEffect("Dot3"), nullptr);
}

TEST_F(EffectMgrTest, DeviceLossReachesEveryEffect) {
    dir.write("effects/a.fx", kGood);
    EffectRecord* r = mgr.CreateEffect("A", "effects\\a.fx");
    ASSERT_NE(r, nullptr);
    mgr.OnLostDevice();
    pgfx::UINT passes = 0;
    EXPECT_NE(r->effect->Begin(&passes, 0), D3D_OK) << "a lost effect does not run";
    mgr.OnResetDevice();
    EXPECT_EQ(r->effect->Begin(&passes, 0), D3D_OK);
    // Only the Begin that succeeded is paired with an End.
    r->effect->End();
}

TEST_F(EffectMgrTest, TheTextureManagerMakesTheFourBumpEffects) {
    // The sample data's effect files, and one of them broken.
    for (const char* name : {"bump.fx", "bumped_specular.fx", "bump_plus_specular.fx"}) {
        std::FILE* f = std::fopen((std::string(GAME_SOURCE_DIR) + "/data/effects/" + name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
        dir.write(std::string("effects/") + name, text);
    }
    // The text stops inside the technique, so this one effect fails to compile while the other
    // three are good.
    dir.write("effects/bump_water.fx", "technique {");
    const GlobalSettings saved = g_Settings;
    g_Settings.raporttechs = 1;
    Console::Reset();
    EffectMgr& global = g_EffectMgr;
    // At start-up the texture manager is started before the effect manager
    // is given the device: the effects are still made, on the textures' device.
    global.SetDevice(nullptr);
    {
        ETextureMgr tm;
        tm.SetDevice(&dev);
        tm.Init();
        ASSERT_NE(tm.m_hBump, nullptr);
        // The texture manager's handle is the very record the global manager holds under that
        // name, not a copy. This test works on g_EffectMgr rather than on the fixture's own
        // manager.
        EXPECT_EQ(tm.m_hBump, global.FindEffect("Bump"));
        EXPECT_NE(tm.m_hBumpedSpecular, nullptr);
        EXPECT_NE(tm.m_hBumpPlusSpecular, nullptr);
        EXPECT_EQ(tm.m_hBumpWater, nullptr);
        tm.Shutdown();
        EXPECT_EQ(global.Head(), nullptr) << "shut down with the texture manager";
    }
    // The global manager lives longer than the fixture's device, so its pointer is cleared before
    // the device goes.
    global.SetDevice(nullptr);
    g_Settings = saved;
    const std::string techs = dir.read("!techs.txt");
    EXPECT_NE(techs.find("m_hBump Created!\n"), std::string::npos);
    EXPECT_NE(techs.find("m_hBumpPlusSpecular Created!\n"), std::string::npos);
    EXPECT_NE(techs.find("m_hBumpWater Failed!\n"), std::string::npos);
    // Only the first two failures go to the console.
    for (int i = 0; i < Console::kScrollLines; ++i) EXPECT_STRNE(Console::Line(i), "m_hBumpWater Failed!");
}

}  // namespace
