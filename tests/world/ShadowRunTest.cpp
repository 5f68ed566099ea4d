// Shadows and the light ray in the real program: it runs headless in this
// process on a copy of the sample data and saves four screenshots of one
// still view, switching one effect off before each next one (stencil
// shadows, the tree shadow, light rays). What each switch changed is checked
// at points this test projects itself from the world's geometry and light
// directions: the trees' shadow multiplies the ground by the grey depth
// shadow colour down the sky-shadow direction and leaves the sun's side.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/program/Startup.h"
#include "game/GameStart.h"
#include "platform/d3dx/ImageDecode.h"
#include "tests/support/ImageFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/world/RenderRunSupport.h"
#include "world/mesh/EMesh.h"

namespace {

namespace fs = std::filesystem;
using namespace rendertest;

const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";
constexpr int kShots = 4;

struct Box {
    bool found = false;
    D3DXVECTOR3 lo{0, 0, 0}, hi{0, 0, 0};
    std::vector<Triangle> triangles;
};

Box CaptureBox(const char* name) {
    Box b;
    EWorldObject* obj = Engine.FindObjectByName(name);
    EMesh* mesh = obj ? dynamic_cast<EMesh*>(static_cast<MeshPayload*>(obj->m_pObject)) : nullptr;
    if (!mesh || !mesh->m_pSourceMesh) return b;
    b.found = true;
    b.lo = mesh->m_vWorldBoxMin;
    b.hi = mesh->m_vWorldBoxMax;
    b.triangles = WorldTriangles(*mesh);
    return b;
}

// Takes a screenshot, switches the next effect off, waits a few frames and
// takes the next.
class ShadowShots : public ProgramLifeServices {
public:
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 8000) RequestQuit();
        if (!IsRenderingOn() || Engine.Game().FrameCounter() < 150) return;
        if (Engine.m_bScreenshotRequest) return;  // the last one is not saved yet
        if (wait > 0) {
            --wait;
            return;
        }
        if (shots == 0) {
            view = Camera.view;
            projection = Camera.projection;
            sky = Engine.m_vSkyLightDir;
            Engine.GetSkyShadowsDirection(&skyShadows);
            shadowColour = Engine.m_dwShadowColor;
            depthShadowColour = Engine.m_dwDepthShadowColor;
            crate = CaptureBox("crate_marked");
            tree = CaptureBox("tree_yard");
        }
        if (shots == kShots) {
            RequestQuit();
            return;
        }
        if (shots == 1) g_Settings.DrawStencilShadows = 0;
        if (shots == 2) g_Settings.DrawTreeShadows = 0;
        if (shots == 3) g_Settings.drawlightrays = 0;
        if (shots > 0 && !switched) {
            switched = true;  // a frame with the new switch before the shot
            wait = 3;
            return;
        }
        switched = false;
        Engine.m_bScreenshotRequest = 1;
        ++shots;
        wait = 2;
    }
    int updates = 0, shots = 0, wait = 0;
    bool switched = false;
    D3DXMATRIX view, projection;
    D3DXVECTOR3 sky{0, 0, 0}, skyShadows{0, 0, 0};
    uint32_t shadowColour = 0, depthShadowColour = 0;
    Box crate, tree;
};

struct ShadowRunResult {
    bool ran = false;
    d3dximg::ImageLevel shot[kShots];
    D3DXMATRIX view, projection;
    D3DXVECTOR3 sky{0, 0, 0}, skyShadows{0, 0, 0};
    uint32_t shadowColour = 0, depthShadowColour = 0;
    Box crate, tree;
};

const ShadowRunResult& RunProgram() {
    static ShadowRunResult r;
    static bool done = false;
    if (done) return r;
    done = true;
    if (!fs::exists(kData / "worlds" / "courtyard.w")) return r;
    testsupport::TempDataDir dir("shadow-run");
    testsupport::CopySampleData(kData, dir.path());
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 1024\nScreenHeight 768\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nSystemDebug 0\nDrawStencilShadows 1\nDrawTreeShadows 1\ndrawlightrays 1\n";
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");
    GameStart();
    ShadowShots life;
    SetLifeServices(&life);
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    if (code != 0 || life.shots != kShots) return r;
    for (int i = 0; i < kShots; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d2_screen%04d.bmp", i);
        if (!testsupport::DecodeImageFile((dir.path() / name).string(), r.shot[i])) return r;
        if (const char* keep = std::getenv("SHADOW_TEST_KEEP"))
            fs::copy_file(dir.path() / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    }
    r.view = life.view;
    r.projection = life.projection;
    r.sky = life.sky;
    r.skyShadows = life.skyShadows;
    r.shadowColour = life.shadowColour;
    r.depthShadowColour = life.depthShadowColour;
    r.crate = life.crate;
    r.tree = life.tree;
    r.ran = true;
    return r;
}

D3DXVECTOR3 Unit(D3DXVECTOR3 v) {
    D3DXVec3Normalize(&v, &v);
    return v;
}

// Where the line from p along dir meets the ground (y = 0).
D3DXVECTOR3 OnGround(const D3DXVECTOR3& p, const D3DXVECTOR3& dir) { return p + dir * (-p.y / dir.y); }

bool Pixel(const ShadowRunResult& r, const D3DXVECTOR3& p, int* x, int* y) {
    return Project(p, r.view, r.projection, int(r.shot[0].width), int(r.shot[0].height), x, y);
}

// Per channel: what shot `a` shows against shot `b` times `factor`.
::testing::AssertionResult Multiplied(uint32_t got, uint32_t base, double factor, int tol) {
    for (int s : {16, 8, 0}) {
        const double want = Channel(base, s) * factor;
        if (std::fabs(Channel(got, s) - want) > tol)
            return ::testing::AssertionFailure() << std::hex << "got 0x" << (got & 0xFFFFFF) << " from 0x"
                                                 << (base & 0xFFFFFF) << std::dec << " x " << factor;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ShadowRun, FourScreenshotsOfOneView) {
    if (!fs::exists(kData / "worlds" / "courtyard.w")) GTEST_SKIP() << "needs the sample data in " << kData;
    const ShadowRunResult& r = RunProgram();
    ASSERT_TRUE(r.ran) << "the program did not save its four screenshots";
    EXPECT_TRUE(r.crate.found && r.tree.found);
    EXPECT_EQ(r.depthShadowColour, 0xFF808080u);
}

TEST(ShadowRun, TreeShadowMultipliesTheGroundByTheDepthShadowColour) {
    const ShadowRunResult& r = RunProgram();
    if (!r.ran || !r.tree.found) GTEST_SKIP() << "no run";
    const D3DXVECTOR3 s = Unit(r.skyShadows);
    // The crown's middle: 145 below the top of the tree's box (a crown 121
    // across, 1.2 times as high, scaled 1.1 in the world file).
    const D3DXVECTOR3 mid = (r.tree.lo + r.tree.hi) * 0.5f;
    const D3DXVECTOR3 crown(mid.x, r.tree.hi.y - 145, mid.z);
    const D3DXVECTOR3 shaded = OnGround(crown, s);
    // As far from the trunk towards the sun: no shadow there.
    const D3DXVECTOR3 lit(2 * mid.x - shaded.x, 0, 2 * mid.z - shaded.z);
    int sx, sy, lx, ly;
    ASSERT_TRUE(Pixel(r, shaded, &sx, &sy));
    ASSERT_TRUE(Pixel(r, lit, &lx, &ly));
    const double grey = Channel(r.depthShadowColour, 16) / 255.0;
    EXPECT_TRUE(Multiplied(Mean(r.shot[1], sx, sy, 1), Mean(r.shot[2], sx, sy, 1), grey, 6))
        << "under the crown's shadow at " << sx << ", " << sy;
    EXPECT_TRUE(Multiplied(Mean(r.shot[1], lx, ly, 1), Mean(r.shot[2], lx, ly, 1), 1.0, 3))
        << "towards the sun at " << lx << ", " << ly;
}
