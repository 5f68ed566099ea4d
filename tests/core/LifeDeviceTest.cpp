// The device owner: creation with its format fallbacks, the stencil search
// and its resets, the caps, the base render states, the frame's order and
// shutdown, over a graphics interface and services that record.
#include <gtest/gtest.h>

#include <cstring>

#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "tests/core/LifeDoubles.h"
#include "tests/support/TempDir.h"

namespace {

using namespace lifetest;

// Init writes what it finds into the global g_Settings, so both SetUp and TearDown put the whole
// structure back to its defaults; without that, one test's caps or switches would carry over into
// the next. TearDown runs before the members are destroyed, so a device that a test leaves open is
// released by LifeScope with default settings already in place.
class LifeDevice : public ::testing::Test {
protected:
    void SetUp() override {
        g_Settings = GlobalSettings{};
        g_Settings.raporttechs = 1;
    }
    void TearDown() override { g_Settings = GlobalSettings{}; }

    std::string Newest() { return Console::Line(Console::kScrollLines - 1); }
    // Compares whole lines and scans the complete buffer, because Init can print further lines
    // after the one that is looked for.
    bool ConsoleHas(const std::string& text) {
        for (int i = 0; i < Console::kScrollLines; ++i)
            if (text == Console::Line(i)) return true;
        return false;
    }

    // Declared before the scope, so it is built first and destroyed last: a release done by the
    // LifeScope destructor still finds the directory there.
    testsupport::TempDataDir m_dir{"life-device"};
    LifeScope s;
};

// Each row gives the bit depth, the formats the fake accepts, the formats expected to be asked for
// in order, and the outcome. In the third row R5G6B5 is refused and X1R5G5B5 taken, so A1R5G5B5 is
// not asked for. With 32 bits there is no second format: X8R8G8B8 is asked for three times before
// Init gives up.
TEST_F(LifeDevice, CreationTriesTheFormatsOfTheModeAndFailsWithTheModeBox) {
    struct Case {
        int bits;
        std::set<D3DFORMAT> accepted;
        // Includes the accepted format as its last entry, which is why tried.back() below is the
        // format in use after a success.
        std::vector<D3DFORMAT> tried;
        bool ok;
    } cases[] = {
        {32, {D3DFMT_X8R8G8B8}, {D3DFMT_X8R8G8B8}, true},
        {32, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5}, {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8}, false},
        {16, {D3DFMT_X1R5G5B5}, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, true},
        {16, {D3DFMT_A1R5G5B5}, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5}, true},
        {16, {D3DFMT_X8R8G8B8}, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.tried.size() << " tries");
        // The error text is compared as a whole further down, so the file has to start absent in
        // each round.
        std::remove("!error.txt");
        s.log.clear();
        g_Settings.bitdepth = c.bits;
        g_Settings.screenwidth = 800;
        g_Settings.screenheight = 600;
        s.d3d.backBufferFormats = c.accepted;
        s.d3d.tried.clear();
        g_D3DMain.Init(nullptr);
        // The fake notes the format before it decides, so refused attempts are in the list too.
        EXPECT_EQ(s.d3d.tried, c.tried);
        EXPECT_EQ(g_D3DMain.m_bOK != 0, c.ok);
        EXPECT_EQ(g_pD3DInterface != nullptr, c.ok);
        if (c.ok) {
            EXPECT_EQ(g_PresentParams.BackBufferFormat, c.tried.back()) << "the format that worked stays";
            EXPECT_EQ(g_PresentParams.BackBufferWidth, 800u);
            EXPECT_EQ(g_PresentParams.BackBufferHeight, 600u);
            EXPECT_EQ(g_PresentParams.FullScreen_PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE)
                << "a frame never waits for the vertical sync";
            EXPECT_FALSE(g_PresentParams.Windowed);
            EXPECT_EQ(g_PresentParams.SwapEffect, D3DSWAPEFFECT_DISCARD);
            // The next round needs a start without a device. The failing branch has no such call,
            // because there Init itself must have cleaned up.
            g_D3DMain.Release();
        } else {
            EXPECT_EQ(m_dir.read("!error.txt"), "First CreateDevice failed\n");
            EXPECT_EQ(Count(s.log, "EngineInit"), 0);
            // The factory took one reference for Init, and nothing in this branch releases it, so
            // zero shows that Init dropped it on its way out.
            EXPECT_EQ(s.d3d.refs, 0u) << "the interface object is given back";
        }
        // Creation asks for D16 at every attempt, also where a stencil format is available; that
        // one arrives later through Reset.
        for (const D3DPRESENT_PARAMETERS& p : s.d3d.created) EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D16);
        s.d3d.created.clear();
    }
}

// Init has two early exits here. Without an interface nothing exists yet, so the log stays empty.
// Without a display mode the interface is already held and has to be released, which leaves
// InterfaceFreed as the last entry and no CreateDevice.
TEST_F(LifeDevice, NoInterfaceOrNoDisplayModeEndsBeforeAnyDevice) {
    // Makes CreateFakeInterface return null.
    NextInterface() = nullptr;
    g_D3DMain.Init(nullptr);
    EXPECT_FALSE(g_D3DMain.m_bOK);
    EXPECT_TRUE(s.log.empty());
    EXPECT_NE(m_dir.read("!techs.txt").find("Invalid DX Version\n"), std::string::npos);

    NextInterface() = &s.d3d;
    s.d3d.displayModeOk = false;
    g_D3DMain.Init(nullptr);
    EXPECT_FALSE(g_D3DMain.m_bOK);
    EXPECT_EQ(Count(s.log, "CreateDevice"), 0);
    EXPECT_EQ(s.log.back(), "InterfaceFreed");
}

// The search runs in two steps: first for a format with at least 4 stencil bits, then for any
// stencil at all. D24S8 and D24X4S4 satisfy the first step. D15S1 has one bit, so it is found in
// the second step, after the first has left its message. D24X8 and D32 have no stencil bits, so
// both steps fail in the last row.
TEST_F(LifeDevice, StencilSearchPicksTheFirstFormatWithEnoughBitsOrRunsWithout) {
    struct Case {
        std::set<D3DFORMAT> depth;
        D3DFORMAT expected;  // UNKNOWN: no stencil format, no reset
        // Also true for D15S1, where the start still ends with a working stencil buffer.
        bool fourBitsFailed;
    } cases[] = {
        {{D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X4S4}, D3DFMT_D24S8, false},
        {{D3DFMT_D24X4S4}, D3DFMT_D24X4S4, false},
        {{D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D32}, D3DFMT_D15S1, true},
        {{D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32}, D3DFMT_UNKNOWN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "expected format " << c.expected);
        std::remove("!error.txt");
        // Set again in each round, since Init writes 0 here when it finds no stencil format.
        g_Settings.DrawStencilShadows = 1;
        // A format has to pass both the surface check and the match with the back buffer, so both
        // sets get the same content here; the end of the test pulls them apart.
        s.d3d.depthFormats = s.d3d.matchFormats = c.depth;
        s.d3d.device.resets.clear();
        g_D3DMain.Init(nullptr);
        ASSERT_TRUE(g_D3DMain.m_bOK);
        // When the first search succeeds there may be no error file at all, so its absence counts
        // as an empty text.
        const std::string errors = m_dir.exists("!error.txt") ? m_dir.read("!error.txt") : "";
        EXPECT_EQ(errors.find("4-bit stencil failed") != std::string::npos, c.fourBitsFailed);
        if (c.expected == D3DFMT_UNKNOWN) {
            // The device was created with D16 already, so running without stencil needs no reset.
            EXPECT_TRUE(s.d3d.device.resets.empty());
            EXPECT_NE(errors.find("Second FindStencilFormat failed"), std::string::npos);
            EXPECT_TRUE(ConsoleHas("Running game WITHOUT stencil shadows!"));
            EXPECT_EQ(g_PresentParams.AutoDepthStencilFormat, D3DFMT_D16);
            // The caps allow stencil, but the back buffer has none: stencil
            // shadows stay off, also if the console asks for them later.
            EXPECT_EQ(g_Settings.g_bHasStencil, 0);
            EXPECT_EQ(g_Settings.DrawStencilShadows, 0);
        } else {
            ASSERT_EQ(s.d3d.device.resets.size(), 1u);
            EXPECT_EQ(s.d3d.device.resets[0].AutoDepthStencilFormat, c.expected);
            EXPECT_EQ(g_PresentParams.AutoDepthStencilFormat, c.expected);
            EXPECT_EQ(g_Settings.g_bHasStencil, 1);
            EXPECT_EQ(g_Settings.DrawStencilShadows, 1) << "the configured value comes back";
        }
        g_D3DMain.Release();
    }
    // A format that only the surface check accepts does not qualify.
    s.d3d.depthFormats = {D3DFMT_D24S8};
    // D24S8 now passes the surface check alone and D16 the match alone, so no format passes both.
    s.d3d.matchFormats = {D3DFMT_D16};
    // Left open at the end; the LifeScope destructor releases it.
    g_D3DMain.Init(nullptr);
    EXPECT_EQ(g_Settings.g_bHasStencil, 0);
}

// Picking a stencil format costs a reset, and that reset can fail. The fallback is a second reset
// to D16; if this fails as well there is no usable device, and Init has to undo its work before
// the engine starts.
TEST_F(LifeDevice, AFailedStencilResetFallsBackToD16AndTwoFailuresEndTheStart) {
    g_Settings.DrawStencilShadows = 1;
    // One queued answer: the D24S8 reset gets the error, and the D16 reset finds the queue empty
    // and gets D3D_OK.
    s.d3d.device.resetResults = {D3DERR_INVALIDCALL};
    g_D3DMain.Init(nullptr);
    ASSERT_TRUE(g_D3DMain.m_bOK);
    ASSERT_EQ(s.d3d.device.resets.size(), 2u);
    EXPECT_EQ(s.d3d.device.resets[0].AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(s.d3d.device.resets[1].AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(g_PresentParams.AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(g_Settings.g_bHasStencil, 0) << "the D16 buffer has no stencil";
    EXPECT_EQ(g_Settings.DrawStencilShadows, 0);
    g_D3DMain.Release();

    // The first half has logged an EngineInit and a DeviceFreed of its own, which would spoil the
    // two counts at the end.
    s.log.clear();
    s.d3d.device.resetResults = {D3DERR_INVALIDCALL, D3DERR_OUTOFVIDEOMEMORY};
    g_D3DMain.Init(nullptr);
    EXPECT_FALSE(g_D3DMain.m_bOK);
    EXPECT_EQ(g_pD3DInterface, nullptr);
    EXPECT_EQ(Count(s.log, "EngineInit"), 0);
    // The entry is written when the device's reference count reaches zero. No Release is called
    // after this Init, so Init must have given the device back.
    EXPECT_EQ(Count(s.log, "DeviceFreed"), 1);
}

// Runs all four combinations. Four samples are used for offered and wanted together, while
// g_bMultisample4 follows the offer alone: with offered true and wanted 0 it is 1, yet the device
// is created without multisampling.
TEST_F(LifeDevice, AntialiasingOnlyWhereTheDeviceOffersFourSamples) {
    for (bool offered : {false, true}) {
        for (int wanted : {0, 1}) {
            g_Settings.EnableAntialiasing = static_cast<unsigned char>(wanted);
            s.d3d.multisample = offered;
            // Emptied so that at(0) is the first creation of this round.
            s.d3d.created.clear();
            g_D3DMain.Init(nullptr);
            ASSERT_TRUE(g_D3DMain.m_bOK);
            const bool four = offered && wanted;
            EXPECT_EQ(s.d3d.created.at(0).MultiSampleType, four ? D3DMULTISAMPLE_4_SAMPLES : D3DMULTISAMPLE_NONE);
            // The same value is checked in the kept parameters, because a later reset of the
            // device is made from them.
            EXPECT_EQ(g_PresentParams.MultiSampleType, four ? D3DMULTISAMPLE_4_SAMPLES : D3DMULTISAMPLE_NONE);
            EXPECT_EQ(g_Settings.g_bMultisample4, offered ? 1 : 0);
            g_D3DMain.Release();
        }
    }
}

TEST_F(LifeDevice, CapsBecomeTheSettingsTheRestOfTheProgramReads) {
    // A reference into the fake device, so the changes made further down are what the second Init
    // reads.
    D3DCAPS8& caps = s.d3d.device.caps;
    caps.MaxActiveLights = 16;
    caps.MaxTextureWidth = 4096;
    caps.MaxTextureHeight = 1024;
    // Three stages together with the bump operation bit are enough for g_bHasBumpEnvMap. The
    // second half keeps the bit and lowers the stages to 2, which turns the setting off.
    caps.MaxTextureBlendStages = 3;
    caps.TextureOpCaps = D3DTEXOPCAPS_BUMPENVMAP;
    caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
    caps.MaxVertexBlendMatrices = 4;
    g_Settings.ForceSmallerTextures = 1;
    s.d3d.depthFormats = s.d3d.matchFormats = {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8};
    g_D3DMain.Init(nullptr);
    ASSERT_TRUE(g_D3DMain.m_bOK);
    // Also a reference: after the second Init the same name shows the new values.
    const GlobalSettings& g = g_Settings;
    EXPECT_EQ(g.g_iMaxActiveLights, 8) << "capped";
    EXPECT_EQ(g.g_iMaxTextureWidth, 4096);
    EXPECT_EQ(g.g_iMaxTextureHeight, 1024);
    // The smaller side decides: 4096 wide and 1024 high gives 1024.
    EXPECT_EQ(g.g_iMaxTextureSize, 1024);
    EXPECT_EQ(g.g_iMaxTextureBlendStages, 3);
    EXPECT_EQ(g.g_iMaxVertexBlendMatrices, 4);
    EXPECT_EQ(g.g_bHasBumpEnvMap, 1);
    EXPECT_EQ(g.g_bHasPixelShader1, 1);
    // The fake reports 64u << 20 bytes, that is 67108864, which is stored as 64.
    EXPECT_EQ(g.g_iTextureMemoryMB, 64);
    EXPECT_EQ(g.g_iTextureDivisor, 2);
    EXPECT_EQ(g.g_bHasShadowDepthFormat, 1);
    EXPECT_EQ(g.g_ShadowDepthFormat, unsigned(D3DFMT_D24S8)) << "D32 and D15S1 come first but are refused";
    const std::string techs = m_dir.read("!techs.txt");
    // The report carries the capped number, not the 16 of the device.
    EXPECT_NE(techs.find("MaxActiveLights == 8\n"), std::string::npos);
    EXPECT_NE(techs.find("MaxTextureSize == 1024\n"), std::string::npos);
    g_D3DMain.Release();

    // Two stages are too few for bump mapping; no pixel shader; stencil caps
    // without positional lights switch stencil shadows off.
    caps.MaxTextureBlendStages = 2;
    caps.MaxActiveLights = 5;  // below the cap: kept
    caps.PixelShaderVersion = 0;
    // Takes away the positional lights bit that the fake sets in its constructor, while the
    // stencil caps stay as they were.
    caps.VertexProcessingCaps = 0;
    g_Settings.DrawStencilShadows = 1;
    g_Settings.ForceSmallerTextures = 0;
    // With D24S8 gone from the sets, the shadow depth search moves on to D24X8.
    s.d3d.depthFormats = s.d3d.matchFormats = {D3DFMT_D24X8};
    g_D3DMain.Init(nullptr);
    EXPECT_EQ(g.g_bHasBumpEnvMap, 0);
    EXPECT_EQ(g.g_bHasPixelShader1, 0);
    EXPECT_EQ(g.g_iMaxActiveLights, 5);
    EXPECT_EQ(g.g_bHasStencil, 0);
    EXPECT_EQ(g.DrawStencilShadows, 0);
    EXPECT_EQ(g.g_iTextureDivisor, 1);
    EXPECT_EQ(g.g_ShadowDepthFormat, unsigned(D3DFMT_D24X8));
}

TEST_F(LifeDevice, InitStartsInputThenEngineThenTheBaseRenderStates) {
    g_Settings.WireFrame = 1;
    // CreateDirectInput now returns null, and the start has to go on to EngineInit all the same.
    s.life.inputAvailable = false;
    // Every state starts at a value none of them is set to, so a state the
    // start-up leaves alone cannot pass for one it sets to 0.
    std::map<DWORD, DWORD>& st = s.d3d.device.states;
    for (DWORD k : {D3DRS_ZENABLE, D3DRS_CULLMODE, D3DRS_FILLMODE, D3DRS_LIGHTING, D3DRS_DITHERENABLE, D3DRS_CLIPPING,
                    D3DRS_NORMALIZENORMALS, D3DRS_SPECULARENABLE, D3DRS_SHADEMODE, D3DRS_FOGTABLEMODE,
                    D3DRS_FOGVERTEXMODE, D3DRS_RANGEFOGENABLE, D3DRS_SOFTWAREVERTEXPROCESSING})
        st[k] = 0xBADu;
    g_D3DMain.Init(nullptr);
    ASSERT_TRUE(g_D3DMain.m_bOK);
    // Reset here is the switch to the stencil format that the fake offers by default. The render
    // target is fetched after it, because Direct3D 8 does not reset a device while such a surface
    // is still held.
    EXPECT_EQ(Only(s.log, {"CreateDevice", "Reset", "GetRenderTarget", "CreateDirectInput", "EngineInit",
                           "CameraInitRenderStates"}),
              (Log{"CreateDevice", "Reset", "GetRenderTarget", "CreateDirectInput", "EngineInit",
                   "CameraInitRenderStates"}));
    EXPECT_EQ(g_pDirectInput, nullptr) << "runs without an input layer";
    EXPECT_EQ(g_pRenderTarget, &s.d3d.device.target);
    EXPECT_EQ(st[D3DRS_ZENABLE], DWORD(D3DZB_TRUE));
    EXPECT_EQ(st[D3DRS_CULLMODE], DWORD(D3DCULL_CCW));
    // Follows from WireFrame = 1 above.
    EXPECT_EQ(st[D3DRS_FILLMODE], DWORD(D3DFILL_WIREFRAME));
    EXPECT_EQ(st[D3DRS_LIGHTING], 1u);
    EXPECT_EQ(st[D3DRS_DITHERENABLE], 0u);
    EXPECT_EQ(st[D3DRS_CLIPPING], 1u);
    EXPECT_EQ(st[D3DRS_NORMALIZENORMALS], 1u);
    EXPECT_EQ(st[D3DRS_SPECULARENABLE], 0u);
    EXPECT_EQ(st[D3DRS_SHADEMODE], DWORD(D3DSHADE_GOURAUD));
    EXPECT_EQ(st[D3DRS_FOGTABLEMODE], DWORD(D3DFOG_NONE));
    EXPECT_EQ(st[D3DRS_FOGVERTEXMODE], DWORD(D3DFOG_LINEAR));
    EXPECT_EQ(st[D3DRS_RANGEFOGENABLE], 0u);
    EXPECT_EQ(st[D3DRS_SOFTWAREVERTEXPROCESSING], 0u);
}

TEST_F(LifeDevice, TheProgramsOwnCameraStartsWithTheFogOff) {
    Log log;
    // A device of its own, apart from the fixture's, since nothing is started through Init in this
    // test.
    FakeDevice device(log);
    device.states[D3DRS_FOGENABLE] = 1;
    device.states[D3DRS_FOGCOLOR] = 0xFF808080u;
    // Render states are DWORDs, so a float travels as its bit pattern; that is also why the
    // results are copied out with memcpy instead of being converted.
    device.states[D3DRS_FOGSTART] = device.states[D3DRS_FOGEND] = 0x3F800000u;  // 1.0: neither value set below
    g_pD3DInterface = &device;  // the camera draws on the program's device
    CoreLifeServices program;
    program.CameraInitRenderStates(&device);
    // The fake is a local object, so the global pointer must not outlive this test.
    g_pD3DInterface = nullptr;
    EXPECT_EQ(program.CameraGetFogColor(), 0u);
    // Both start away from the expected 10000 and 0.
    float fogEnd = 0, fogStart = 1;
    std::memcpy(&fogEnd, &device.states[D3DRS_FOGEND], 4);
    std::memcpy(&fogStart, &device.states[D3DRS_FOGSTART], 4);
    EXPECT_EQ(device.states[D3DRS_FOGENABLE], 0u);
    EXPECT_EQ(device.states[D3DRS_FOGCOLOR], 0u);
    EXPECT_EQ(fogEnd, 10000.0f);
    EXPECT_EQ(fogStart, 0.0f);
}

TEST_F(LifeDevice, AFrameRunsItsPassesInOrderAndOnlyWithFocusAndDevice) {
    g_Settings.DrawStencilShadows = 1;
    g_D3DMain.Init(nullptr);
    ASSERT_TRUE(g_D3DMain.m_bOK);
    // Render draws with focus alone, and this test does not run FacusMgr.Init, so the flag is set
    // by hand.
    FacusMgr.m_bOnFocus = 1;
    s.life.screenshot = true;
    s.log.clear();
    EXPECT_EQ(g_D3DMain.Render(), D3D_OK);
    // The whole log is compared, so an extra call fails as well as a missing one. The screenshot
    // comes after Present, when the frame is complete.
    EXPECT_EQ(s.log, (Log{"EnginePrerender", "SpriteMgrUpdate", "Clear", "BeginScene", "EngineRender", "HubRender",
                          "ConsoleRender", "EndScene", "Present", "SaveScreenshot"}));
    EXPECT_EQ(s.d3d.device.clearFlags.back(), DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL));

    // Stencil shadows switched off: no stencil clear; and without stencil
    // support the switch is put back off at every frame.
    g_Settings.DrawStencilShadows = 0;
    g_D3DMain.Render();
    EXPECT_EQ(s.d3d.device.clearFlags.back(), DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
    // A clear that names the stencil fails on a depth buffer without one, so the support flag has
    // to win over the switch: DrawStencilShadows goes in as 1 and comes out as 0.
    g_Settings.g_bHasStencil = 0;
    g_Settings.DrawStencilShadows = 1;
    g_D3DMain.Render();
    EXPECT_EQ(s.d3d.device.clearFlags.back(), DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
    EXPECT_EQ(g_Settings.DrawStencilShadows, 0);

    // Without focus nothing is drawn or presented; a lost device gives its code.
    s.log.clear();
    FacusMgr.m_bOnFocus = 0;
    // Lack of focus is no error, hence D3D_OK although nothing was drawn.
    EXPECT_EQ(g_D3DMain.Render(), D3D_OK);
    FacusMgr.m_bOnFocus = 1;
    s.d3d.device.level = D3DERR_DEVICELOST;
    EXPECT_EQ(g_D3DMain.Render(), D3DERR_DEVICELOST);
    // Covers both calls: not even EnginePrerender ran in either of them.
    EXPECT_TRUE(s.log.empty());
}

// The order follows the dependencies: the world is left while the engine still exists, the engine
// goes while the device still exists, and the render target goes before the device that owns it.
// The three Freed entries are written when a count reaches zero, so a leaked reference would show
// as a missing entry.
TEST_F(LifeDevice, ReleaseLeavesTheWorldThenHubEngineInputAndDevice) {
    g_D3DMain.Init(nullptr);
    ASSERT_TRUE(g_D3DMain.m_bOK);
    ASSERT_NE(g_pDirectInput, nullptr);
    s.log.clear();
    g_D3DMain.Release();
    EXPECT_EQ(s.log, (Log{"EngineOnExitWorld", "HubRelease", "EngineRelease", "ReleaseDirectInput",
                          "RenderTargetFreed", "DeviceFreed", "InterfaceFreed"}));
    EXPECT_EQ(g_pD3DInterface, nullptr);
    EXPECT_EQ(g_pRenderTarget, nullptr);
    EXPECT_EQ(g_pDirectInput, nullptr);
    EXPECT_FALSE(g_D3DMain.m_bOK);
}

// No Init here: the messages are handled without a device. A timer message updates the mouse first
// and then polls the commands; the paint message is answered with 0 and leaves no entry.
TEST_F(LifeDevice, WindowMessagesReachTheEngineKeysAndTheInputTimer) {
    EXPECT_EQ(g_D3DMain.OnWindowMessage(nullptr, psys::WM_KEYDOWN, 65, 0), 0);
    EXPECT_EQ(g_D3DMain.OnWindowMessage(nullptr, psys::WM_KEYUP, 66, 0), 0);
    EXPECT_EQ(g_D3DMain.OnWindowMessage(nullptr, psys::WM_TIMER, 0, 0), 0);
    EXPECT_EQ(g_D3DMain.OnWindowMessage(nullptr, psys::WM_PAINT, 0, 0), 0);
    EXPECT_EQ(s.log, (Log{"KeyDown 65", "KeyUp 66", "MouseUpdate", "CmdMgrPoll"}));
}

}  // namespace
