// The focus manager: what each answer of the device leads to, the order in
// which a lost device is given up and rebuilt, and a failed reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "tests/core/LifeDoubles.h"
#include "tests/support/TempDir.h"

namespace {

using namespace lifetest;

class LifeFocus : public ::testing::Test {
protected:
    void SetUp() override {
        g_Settings = GlobalSettings{};
        g_D3DMain.Init(nullptr);
        // A fatal failure in SetUp makes the framework skip the test body, which could do nothing
        // useful without a device.
        ASSERT_TRUE(g_D3DMain.m_bOK);
        FacusMgr.Init();
        s.log.clear();
    }
    void TearDown() override { g_Settings = GlobalSettings{}; }

    FakeDevice& device() { return s.d3d.device; }
    // Counts backwards: 0 is the newest line, 1 the one before it.
    std::string Line(int fromNewest) { return Console::Line(Console::kScrollLines - 1 - fromNewest); }

    testsupport::TempDataDir m_dir{"life-focus"};
    LifeScope s;
};

// What has to survive is read first: the mouse state and the fog are saved before the mouse is
// released.
const Log kLose = {"MouseSaveState",  "CameraGetFogColor", "CameraGetFogDistances",
                   "MouseRelease",    "ReleaseKeyboard",   "EffectMgrLostDevice"};
// The engine's resources and the render target go before Reset, since Direct3D 8 refuses a reset
// while they are held. Fog comes last because CameraInitRenderStates sets it to its base values on
// the way; restored earlier, the saved values would be overwritten.
const Log kGain = {"EngineOnLostDevice", "RenderTargetFreed", "Reset", "MouseInit", "MouseRestoreState",
                   "AcquireKeyboard", "ReleaseKeyboard", "AcquireKeyboard", "CameraInitRenderStates",
                   "GetRenderTarget", "CameraGetGamma", "CameraSetGamma", "CameraApplyDeviceState",
                   "EffectMgrResetDevice", "EngineOnResetDevice", "ApplyPointLights", "CameraSetFogColor",
                   "CameraSetFogDistances"};

TEST_F(LifeFocus, LosingAndRegainingTheDeviceGivesUpAndRebuildsInOrder) {
    s.life.fogColor = 0xFF336699u;
    s.life.fogFar = 3500.0f;
    s.life.fogNear = 1200.0f;
    s.life.gamma = 1.4f;
    EXPECT_TRUE(FacusMgr.TestCooperativeLevel());
    EXPECT_TRUE(s.log.empty()) << "a ready device with focus needs nothing";

    device().level = D3DERR_DEVICELOST;
    EXPECT_FALSE(FacusMgr.TestCooperativeLevel());
    EXPECT_EQ(s.log, kLose);
    EXPECT_FALSE(FacusMgr.m_bOnFocus);
    EXPECT_EQ(FacusMgr.m_dwSavedFogColor, 0xFF336699u);
    EXPECT_FLOAT_EQ(FacusMgr.m_fSavedFogFar, 3500.0f);
    EXPECT_FLOAT_EQ(FacusMgr.m_fSavedFogNear, 1200.0f);

    // Still lost: nothing more is given up.
    s.log.clear();
    EXPECT_FALSE(FacusMgr.TestCooperativeLevel());
    EXPECT_TRUE(s.log.empty());

    // Meanwhile the fog changed (a frame of the menu, a script; the base
    // render states of the reset set colour 0, far 10000 and near 0): the
    // saved colour and distances come back as the last steps.
    s.life.fogColor = 0;
    s.life.fogFar = 10000.0f;
    s.life.fogNear = 0.0f;
    // The device can be reset now. The fake's Reset puts the level back to D3D_OK, so the last
    // call of this test finds a ready device.
    device().level = D3DERR_DEVICENOTRESET;
    EXPECT_FALSE(FacusMgr.TestCooperativeLevel()) << "the frame after the reset is the first drawn";
    EXPECT_EQ(s.log, kGain);
    EXPECT_TRUE(FacusMgr.m_bOnFocus);
    EXPECT_EQ(s.life.fogColor, 0xFF336699u);
    EXPECT_FLOAT_EQ(s.life.fogFar, 3500.0f);
    EXPECT_FLOAT_EQ(s.life.fogNear, 1200.0f);
    EXPECT_FLOAT_EQ(s.life.gamma, 1.4f) << "the same gamma ramp is built again";
    // The first reset is the stencil switch during Init, the second the one just made.
    ASSERT_EQ(device().resets.size(), 2u);
    EXPECT_EQ(std::memcmp(&device().resets[1], &g_PresentParams, sizeof g_PresentParams), 0)
        << "the reset uses the kept present parameters";
    EXPECT_EQ(g_pRenderTarget, &device().target);
    // One reference: the old one was dropped before the reset and a new one taken after it.
    EXPECT_EQ(device().target.refs, 1u);
    EXPECT_TRUE(FacusMgr.TestCooperativeLevel());
}

TEST_F(LifeFocus, TheKeyboardStaysWithTheConsoleOrTheMenu) {
    s.life.consoleOpen = true;
    FacusMgr.LoseFocus();
    EXPECT_EQ(Count(s.log, "ReleaseKeyboard"), 0);
    // One of the two is open in each round, so each has to be enough by itself to keep the
    // keyboard calls away.
    for (bool console : {true, false}) {
        s.life.consoleOpen = console;
        s.life.menuOpen = !console;
        s.log.clear();
        FacusMgr.GainFocus();
        EXPECT_TRUE(FacusMgr.m_bOnFocus);
        EXPECT_EQ(Count(s.log, "AcquireKeyboard") + Count(s.log, "ReleaseKeyboard"), 0)
            << (console ? "console" : "menu") << " open";
        EXPECT_EQ(Count(s.log, "MouseInit"), 1);
    }
}

TEST_F(LifeFocus, AReadyDeviceWithoutFocusIsResetAndOtherAnswersCountAsUsable) {
    // Device and manager now disagree: the device is ready but the flag says no focus. The manager
    // takes this as a missed change and runs the complete rebuild, so the call still returns
    // false.
    FacusMgr.m_bOnFocus = 0;
    EXPECT_FALSE(FacusMgr.TestCooperativeLevel());
    EXPECT_EQ(Line(0), "*** TestCooperativeLevel()==D3D_OK, but m_bOnFocus==false!");
    EXPECT_EQ(s.log, kGain);
    EXPECT_TRUE(FacusMgr.m_bOnFocus);

    s.log.clear();
    // Neither lost nor waiting for a reset, so the frame may go on and nothing is given up.
    device().level = D3DERR_DRIVERINTERNALERROR;
    EXPECT_TRUE(FacusMgr.TestCooperativeLevel());
    EXPECT_TRUE(s.log.empty());

    g_D3DMain.Release();
    EXPECT_FALSE(FacusMgr.TestCooperativeLevel()) << "no device";
}

TEST_F(LifeFocus, AFailedResetPrintsItsCodeAndEndsTheProgram) {
    struct Case {
        HRESULT code;
        const char* second;  // null: only the first line
    } cases[] = {
        {E_OUTOFMEMORY, "Out of memory!"},
        {D3DERR_OUTOFVIDEOMEMORY, "Out of video memory!"},
        {D3DERR_INVALIDCALL, "Invalid call!"},
        {D3DERR_DRIVERINTERNALERROR, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FacusMgr.LoseFocus();
        // A failed round leaves the pointer null. Fetching the target again lets RenderTargetFreed
        // appear in the log of each round.
        if (!g_pRenderTarget) device().GetRenderTarget(&g_pRenderTarget);
        // Emptied after the fetch above, because the fake logs that call as well.
        s.log.clear();
        s.life.quit = false;
        // Shows where the output of this round begins: with no second message, the marker is
        // directly above the first line.
        Console::Print("marker");
        device().resetResults = {c.code};
        device().level = D3DERR_DEVICENOTRESET;
        EXPECT_FALSE(FacusMgr.TestCooperativeLevel());
        // The code is printed as a signed decimal, so E_OUTOFMEMORY, 0x8007000E, reads
        // -2147024882.
        const std::string first = "Reset failed! " + std::to_string(int(c.code));
        if (c.second) {
            EXPECT_EQ(Line(1), first);
            EXPECT_EQ(Line(0), c.second);
        } else {
            EXPECT_EQ(Line(1), "marker");
            EXPECT_EQ(Line(0), first);
        }
        EXPECT_EQ(s.log, (Log{"EngineOnLostDevice", "RenderTargetFreed", "Reset", "RequestQuit"}))
            << "nothing is rebuilt on a device that was not reset";
        EXPECT_TRUE(s.life.quit);
        EXPECT_FALSE(FacusMgr.m_bOnFocus);
        // The pointer is cleared before the reset, so after a failure nothing refers to the
        // released surface.
        EXPECT_EQ(g_pRenderTarget, nullptr);
    }
}

}  // namespace
