// Shadows and the light ray in the real program: it runs headless in this
// process on a copy of the sample data and saves screenshots of one still
// view, switching one effect off before each next one (stencil shadows, the
// tree shadow, light rays, projected shadows), then the tree shadow on again
// in a new colour, then after a device reset. What a switch changed is
// checked at points this test projects itself from the world's geometry and
// light directions: a crate's volume darkens the ground down the sun; the
// trees' shadow multiplies the ground by the depth shadow colour down the
// sky-shadow direction and leaves the sun's side as it was; the window
// frame's ray adds the square of its colour at its near edge and nothing at
// its far end; a stand-in character's L-shaped body casts its projected
// shadow where its arms project and not where a mirrored map would put them.
// Last the camera turns away from every caster: no volume, no quad; and
// back: the volumes are made again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/program/Startup.h"
#include "core/program/Startup.h"
#include "game/GameStart.h"
#include "platform/d3dx/ImageDecode.h"
#include "tests/support/ImageFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowEvent.h"
#include "tests/world/RenderRunSupport.h"
#include "world/mesh/EMesh.h"
#include "world/shadows/EShadowProjected.h"


namespace {

namespace fs = std::filesystem;
using namespace rendertest;

const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";
constexpr int kShots = 8;
// The tree shadow's second colour (shot 5 on).
constexpr uint32_t kNewDepthShadowColour = 0xFF4C4C4Cu;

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

// The stand-in character's frame on the ground: `down` the sun's way along
// the ground, `side` across it. Its body is an L of two slabs 20 high: a long
// arm across the light, from -90 to +90 along `side` and 20 either way
// along `down`, and a short arm at its -side end from 20 to 90 down-light.
// No mirror of the L through its centre maps it onto itself.
struct StandInFrame {
    D3DXVECTOR3 centre{-430, 0, -3560}, down{0, 0, 1}, side{1, 0, 0};
    D3DXVECTOR3 At(float s, float d, float y = 0) const { return centre + side * s + down * d + D3DXVECTOR3(0, y, 0); }
};

class StandInCharacter : public CharacterPayload {
public:
    void GetPosition(D3DXVECTOR3* out) const override { *out = frame.At(0, 0, 10); }
    void GetBodyPosition(D3DXVECTOR3* out) const override { *out = frame.At(0, 0, 10); }
    // Both slabs as boxes of triangles in world space, in the colour the
    // shadow pass set.
    void Render() override {
        pgfx::GfxDevice* d = Engine.m_pDevice;
        std::vector<D3DXVECTOR3> v;
        auto box = [&](float s0, float s1, float d0, float d1) {
            D3DXVECTOR3 c[8];
            for (int i = 0; i < 8; ++i) c[i] = frame.At(i & 1 ? s1 : s0, i & 2 ? d1 : d0, i & 4 ? 20.0f : 0.0f);
            const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
            for (const auto& f : faces)
                for (int k : {f[0], f[1], f[2], f[0], f[2], f[3]}) v.push_back(c[k]);
        };
        box(-90, 90, -20, 20);
        box(-90, -50, 20, 90);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        d->SetTransform(pgfx::D3DTS_WORLD, &identity);
        pgfx::DWORD cull = 0;
        d->GetRenderState(pgfx::D3DRS_CULLMODE, &cull);
        d->SetRenderState(pgfx::D3DRS_CULLMODE, pgfx::D3DCULL_NONE);
        d->SetVertexShader(pgfx::D3DFVF_XYZ);
        d->DrawPrimitiveUP(pgfx::D3DPT_TRIANGLELIST, pgfx::UINT(v.size() / 3), v.data(), sizeof(D3DXVECTOR3));
        d->SetRenderState(pgfx::D3DRS_CULLMODE, cull);
        ++*renders;
    }
    StandInFrame frame;
    int* renders = nullptr;
};

// Puts the stand-in into a free slot of the object table as a skinned
// object with its projected shadow, and takes it out again (else the world's
// exit deletes both).
struct StandIn {
    StandInFrame frame;
    int renders = 0;
    EWorldObject* object = nullptr;
    void Place() {
        for (EWorldObject& o : Engine.m_Objects) {
            if (&o == &Engine.m_Objects[0] || o.m_bActive) continue;
            object = &o;
            break;
        }
        if (!object) return;
        D3DXVECTOR3 l = Engine.m_vSkyLightDir;
        l.y = 0;
        D3DXVec3Normalize(&frame.down, &l);
        frame.side = D3DXVECTOR3(frame.down.z, 0, -frame.down.x);
        auto* character = new StandInCharacter;
        character->frame = frame;
        character->renders = &renders;
        object->m_bActive = 1;
        object->m_iType = OBJ_SKINNED;
        object->m_dwState = STATE_DEFAULT | STATE_STENCIL_SHADOW;
        object->m_pObject = character;
        object->m_pShadowProjected = new EShadowProjected(object);
    }
    void Remove() {
        if (!object) return;
        delete object->m_pShadowProjected;
        delete static_cast<StandInCharacter*>(object->m_pObject);
        *object = EWorldObject();
        object = nullptr;
    }
};

// The game window's focus notification.
void FocusEvent(Uint8 what) { testsupport::SendWindowEvent(g_hWnd, what); }

// Takes a screenshot, switches the next effect off, waits a few frames and
// takes the next.
class ShadowShots : public ProgramLifeServices {
public:
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 8000) {
            std::fprintf(stderr, "gave up at shot %d (reset step %d, turn step %d)\n", shots, resetStep, turnStep);
            RequestQuit();
        }
        if (!IsRenderingOn() || Engine.Game().FrameCounter() < 150) return;
        HoldWagonAndCart();
        if (Engine.m_bScreenshotRequest) return;  // the last one is not saved yet
        if (wait > 0) {
            --wait;
            return;
        }
        if (!standIn.object) {
            standIn.Place();
            wait = 5;  // its shadow's first update and draw
            return;
        }
        if (turnStep == 1) {
            volumesWithNoCasterInView = Engine.m_bShadowVolumesDrawn;
            // Facing the yard again.
            Camera.SetYawPitch(D3DX_PI, 0);
            turnStep = 2;
            wait = 90;
            return;
        }
        if (turnStep == 2) {
            volumesTurnedBack = Engine.m_bShadowVolumesDrawn;
            turnStep = 3;
        }
        if (shots == 0) {
            volumesDrawn = Engine.m_bShadowVolumesDrawn;
            view = Camera.view;
            projection = Camera.projection;
            sky = Engine.m_vSkyLightDir;
            Engine.GetSkyShadowsDirection(&skyShadows);
            shadowColour = Engine.m_dwShadowColor;
            depthShadowColour = Engine.m_dwDepthShadowColor;
            crate = CaptureBox("crate_marked");
            tree = CaptureBox("tree_yard");
            frame = CaptureBox("window_frame");
        }
        if (shots == kShots) {
            if (turnStep == 0) {
                // Every caster behind the camera; stencil shadows on again.
                g_Settings.DrawStencilShadows = 1;
                Camera.SetYawPitch(0, 0);
                turnStep = 1;
                wait = 90;
                return;
            }
            standIn.Remove();
            RequestQuit();
            return;
        }
        if (shots > 0 && !switched) {
            if (shots == 1) g_Settings.DrawStencilShadows = 0;
            if (shots == 2) g_Settings.DrawTreeShadows = 0;
            if (shots == 3) g_Settings.drawlightrays = 0;
            if (shots == 4) g_Settings.DrawDepthShadows = 0;
            if (shots == 5) {
                g_Settings.DrawTreeShadows = 1;
                Engine.SetDepthShadowColor(kNewDepthShadowColour);
            }
            if (shots == 6) {
                // Switched away: a full-screen device is lost until reset.
                FocusEvent(SDL_WINDOWEVENT_FOCUS_LOST);
                resetStep = 1;
            }
            if (shots == 7) g_Settings.DrawTreeShadows = 0;
            switched = true;  // a frame with the new switch before the shot
            wait = shots == 6 ? 8 : 3;
            return;
        }
        switched = false;
        Engine.m_bScreenshotRequest = 1;
        ++shots;
        wait = 2;
    }
    // The program found its device lost (no frames run now): back in the
    // foreground, the next turn resets it.
    void EffectMgrLostDevice() override {
        ProgramLifeServices::EffectMgrLostDevice();
        if (resetStep != 1) return;
        resetStep = 2;
        FocusEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    }
    int updates = 0, shots = 0, wait = 0, resetStep = 0, turnStep = 0;
    int volumesDrawn = -1, volumesWithNoCasterInView = -1, volumesTurnedBack = -1;
    bool switched = false;
    StandIn standIn;
    D3DXMATRIX view, projection;
    D3DXVECTOR3 sky{0, 0, 0}, skyShadows{0, 0, 0};
    uint32_t shadowColour = 0, depthShadowColour = 0;
    Box crate, tree, frame;
};

struct ShadowRunResult {
    bool ran = false;
    int volumesDrawn = -1, volumesWithNoCasterInView = -1, volumesTurnedBack = -1, standInRenders = 0;
    bool deviceLost = false;
    StandInFrame standIn;
    d3dximg::ImageLevel shot[kShots];
    D3DXMATRIX view, projection;
    D3DXVECTOR3 sky{0, 0, 0}, skyShadows{0, 0, 0};
    uint32_t shadowColour = 0, depthShadowColour = 0;
    Box crate, tree, frame;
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
        // The yard as these probes were set for, without the gun emplacement
        // far beyond the north wall: with one more mesh in the world the
        // ground under the light ray shows otherwise in the shot with the ray.
        const fs::path world = dir.path() / "worlds" / "courtyard.w";
        std::ifstream in(world, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        // An object's block runs from its "mesh" line to the blank line after it.
        auto drop = [&](size_t at) { text.erase(at, text.find("\n\n", at) - at + 1); };
        if (size_t at = text.find("mesh models\\courtyard\\emplacement.x\n"); at != std::string::npos) drop(at);
        // Nor the start trigger: its door and lift would move between the
        // shots, which a slow run spreads over many seconds.
        if (size_t name = text.find("\nname start_trigger\n"); name != std::string::npos)
            drop(text.rfind("\nmesh ", name) + 1);
        std::ofstream(world, std::ios::binary) << text;
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 1024\nScreenHeight 768\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nSystemDebug 0\nDrawStencilShadows 1\nDrawTreeShadows 1\ndrawlightrays 1\n"
               "DrawDepthShadows 1\nProjectedShadowDist 8000\n"
               // The swaying grass and the insects would move between the shots.
               "drawgrass 0\nDisableInsects 1\n";
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");
    GameStart();
    ShadowShots life;
    SetLifeServices(&life);
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    if (code != 0 || life.shots != kShots) {
        std::fprintf(stderr, "the program ended with %d after %d shots\n", code, life.shots);
        return r;
    }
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
    r.frame = life.frame;
    r.volumesDrawn = life.volumesDrawn;
    r.deviceLost = life.resetStep == 2;
    r.volumesWithNoCasterInView = life.volumesWithNoCasterInView;
    r.volumesTurnedBack = life.volumesTurnedBack;
    r.standIn = life.standIn.frame;
    r.standInRenders = life.standIn.renders;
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

TEST(ShadowRun, ScreenshotsOfOneView) {
    if (!fs::exists(kData / "worlds" / "courtyard.w")) GTEST_SKIP() << "needs the sample data in " << kData;
    const ShadowRunResult& r = RunProgram();
    ASSERT_TRUE(r.ran) << "the program did not save its screenshots";
    EXPECT_TRUE(r.crate.found && r.tree.found && r.frame.found);
    EXPECT_EQ(r.depthShadowColour, 0xFF808080u);
}

TEST(ShadowRun, CrateVolumeDarkensTheGroundDownTheSunOnly) {
    const ShadowRunResult& r = RunProgram();
    if (!r.ran || !r.crate.found) GTEST_SKIP() << "no run";
    const D3DXVECTOR3 l = Unit(r.sky);
    // The crate's top middle cast down the sun onto the ground, and as far
    // from the crate's foot towards the sun.
    const D3DXVECTOR3 mid = (r.crate.lo + r.crate.hi) * 0.5f;
    const D3DXVECTOR3 top(mid.x, r.crate.hi.y, mid.z);
    const D3DXVECTOR3 shaded = OnGround(top, l);
    const D3DXVECTOR3 lit(2 * mid.x - shaded.x, 0, 2 * mid.z - shaded.z);
    int sx, sy, lx, ly;
    ASSERT_TRUE(Pixel(r, shaded, &sx, &sy));
    ASSERT_TRUE(Pixel(r, lit, &lx, &ly));
    // The quad blends black over the stencilled pixels by the shadow colour's alpha.
    const double keep = 1.0 - (r.shadowColour >> 24) / 255.0;
    EXPECT_TRUE(Multiplied(Mean(r.shot[0], sx, sy, 1), Mean(r.shot[1], sx, sy, 1), keep, 6))
        << "in the crate's shadow at " << sx << ", " << sy;
    EXPECT_TRUE(Multiplied(Mean(r.shot[0], lx, ly, 1), Mean(r.shot[1], lx, ly, 1), 1.0, 3))
        << "towards the sun at " << lx << ", " << ly;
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
    EXPECT_TRUE(r.deviceLost) << "the program found its device lost before the last shot";
    // The first colour against the tree shadow off; the map drawn again in
    // the new colour, and again after the device reset lost it (against the
    // reset program with the tree shadow off).
    struct Case {
        const char* what;
        int on, off;
        uint32_t colour;
    };
    const Case cases[] = {{"the world's colour", 1, 2, r.depthShadowColour},
                          {"a new colour", 5, 4, kNewDepthShadowColour},
                          {"after a device reset", 6, 7, kNewDepthShadowColour}};
    for (const Case& c : cases) {
        const double grey = Channel(c.colour, 16) / 255.0;
        EXPECT_TRUE(Multiplied(Mean(r.shot[c.on], sx, sy, 1), Mean(r.shot[c.off], sx, sy, 1), grey, 6))
            << c.what << ": under the crown's shadow at " << sx << ", " << sy;
        EXPECT_TRUE(Multiplied(Mean(r.shot[c.on], lx, ly, 1), Mean(r.shot[c.off], lx, ly, 1), 1.0, 3))
            << c.what << ": towards the sun at " << lx << ", " << ly;
    }
}

TEST(ShadowRun, TheDeviceResetLeavesThePictureAsItWas) {
    const ShadowRunResult& r = RunProgram();
    if (!r.ran) GTEST_SKIP() << "no run";
    ASSERT_TRUE(r.deviceLost);
    // Shots 5 and 6 differ only by the device lost and reset between them:
    // the world's fog, colours and lights come back as they were, so the sky
    // and the yard near and far look the same (below the console's lines and
    // the frame counter).
    const d3dximg::ImageLevel& before = r.shot[5];
    const d3dximg::ImageLevel& after = r.shot[6];
    int compared = 0, changed = 0;
    for (int y = 140; y + 8 < int(before.height); y += 24)
        for (int x = 12; x + 12 < int(before.width); x += 24) {
            const uint32_t a = Mean(before, x, y, 1), b = Mean(after, x, y, 1);
            ++compared;
            bool same = true;
            for (int s : {16, 8, 0}) same = same && std::abs(Channel(a, s) - Channel(b, s)) <= 4;
            if (!same && ++changed <= 5)
                ADD_FAILURE() << "at " << x << ", " << y << std::hex << ": 0x" << (b & 0xFFFFFF) << " after, 0x"
                              << (a & 0xFFFFFF) << " before";
        }
    EXPECT_EQ(changed, 0) << "of " << compared << " points";
}

TEST(ShadowRun, ProjectedShadowFallsWhereTheStandInsArmsProjectOnly) {
    const ShadowRunResult& r = RunProgram();
    if (!r.ran) GTEST_SKIP() << "no run";
    EXPECT_GT(r.standInRenders, 0) << "the stand-in was drawn into its map";
    const D3DXVECTOR3 l = Unit(r.sky);
    const StandInFrame& f = r.standIn;
    // Ground points under the slabs' half height, cast down the sun; a
    // mirrored or turned map would put the short arm at one of the others.
    struct Probe {
        const char* what;
        float side, down;
        bool shaded;
    };
    const Probe probes[] = {{"long arm, +side half", 60, 0, true},
                            {"long arm, -side half", -45, 0, true},
                            {"short arm", -70, 55, true},
                            {"short arm mirrored across the light", 70, 55, false},
                            {"short arm mirrored along the light", -70, -55, false},
                            {"short arm turned half round", 70, -55, false}};
    const double grey = Channel(r.depthShadowColour, 16) / 255.0;
    for (const Probe& p : probes) {
        int x, y;
        ASSERT_TRUE(Pixel(r, OnGround(f.At(p.side, p.down, 10), l), &x, &y)) << p.what;
        EXPECT_TRUE(Multiplied(Mean(r.shot[3], x, y, 1), Mean(r.shot[4], x, y, 1), p.shaded ? grey : 1.0,
                               p.shaded ? 6 : 3))
            << p.what << " at " << x << ", " << y;
    }
}

TEST(ShadowRun, NoCasterInViewNoVolumeAndNoQuadUntilTheyAreBack) {
    const ShadowRunResult& r = RunProgram();
    if (!r.ran) GTEST_SKIP() << "no run";
    EXPECT_EQ(r.volumesDrawn, 1) << "the crates' volumes with the yard in view";
    EXPECT_EQ(r.volumesWithNoCasterInView, 0) << "with the camera turned away from every caster";
    EXPECT_EQ(r.volumesTurnedBack, 1) << "the volumes made again when the crates are back in view";
}

namespace {

// The light ray's quads: from each edge of the frame's outline (outer and
// inner square), 600 along the light.
struct RayQuad {
    D3DXVECTOR3 a, b, along;
};

std::vector<RayQuad> RayQuads(const Box& frame, const D3DXVECTOR3& l, D3DXVECTOR3* centre,
                              std::vector<D3DXVECTOR3>* outer, std::vector<D3DXVECTOR3>* inner) {
    std::vector<D3DXVECTOR3> points;
    for (const Triangle& t : frame.triangles)
        for (const D3DXVECTOR3& p : t.p) {
            bool seen = false;
            for (const D3DXVECTOR3& q : points) {
                const D3DXVECTOR3 d = p - q;
                seen = seen || D3DXVec3Length(&d) < 0.5f;
            }
            if (!seen) points.push_back(p);
        }
    std::vector<RayQuad> quads;
    if (points.size() != 8) return quads;
    D3DXVECTOR3 c(0, 0, 0);
    for (const D3DXVECTOR3& p : points) c += p * 0.125f;
    *centre = c;
    const D3DXVECTOR3 normal = -l, u = Unit(points[0] - c);
    D3DXVECTOR3 w;
    D3DXVec3Cross(&w, &normal, &u);
    // Each square's corners in turn around the centre.
    std::sort(points.begin(), points.end(), [&](const D3DXVECTOR3& p, const D3DXVECTOR3& q) {
        const D3DXVECTOR3 dp = p - c, dq = q - c;
        return std::atan2(D3DXVec3Dot(&dp, &w), D3DXVec3Dot(&dp, &u)) <
               std::atan2(D3DXVec3Dot(&dq, &w), D3DXVec3Dot(&dq, &u));
    });
    for (const D3DXVECTOR3& p : points) {
        const D3DXVECTOR3 d = p - c;
        (D3DXVec3Length(&d) > 90 ? outer : inner)->push_back(p);
    }
    for (const auto* ring : {outer, inner})
        for (size_t i = 0; i < ring->size(); ++i)
            quads.push_back({(*ring)[i], (*ring)[(i + 1) % ring->size()], l * 600.0f});
    return quads;
}

// The eye: where the view matrix takes the origin from.
D3DXVECTOR3 Eye(const ShadowRunResult& r) {
    D3DXMATRIX inv;
    D3DXMatrixInverse(&inv, nullptr, &r.view);
    return D3DXVECTOR3(inv.m[3][0], inv.m[3][1], inv.m[3][2]);
}

float Det(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    D3DXVECTOR3 bc;
    D3DXVec3Cross(&bc, &b, &c);
    return D3DXVec3Dot(&a, &bc);
}

// Where from + k dir meets q.a + t (q.b - q.a) + s q.along inside the quad:
// its s (0 at the frame, 1 at the far end).
bool Crosses(const D3DXVECTOR3& from, const D3DXVECTOR3& dir, const RayQuad& q, float* s) {
    const D3DXVECTOR3 e = q.b - q.a, rhs = from - q.a, nd = -dir;
    const float d = Det(e, q.along, nd);
    if (std::fabs(d) < 1e-6f) return false;
    const float t = Det(rhs, q.along, nd) / d, ss = Det(e, rhs, nd) / d, k = Det(e, q.along, rhs) / d;
    if (t < 0 || t > 1 || ss < 0 || ss > 1 || k <= 0) return false;
    *s = ss;
    return true;
}

bool InsidePolygon(const std::vector<D3DXVECTOR3>& ring, const D3DXVECTOR3& n, const D3DXVECTOR3& p) {
    int pos = 0, neg = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const D3DXVECTOR3 e = ring[(i + 1) % ring.size()] - ring[i], d = p - ring[i];
        D3DXVECTOR3 c;
        D3DXVec3Cross(&c, &e, &d);
        (D3DXVec3Dot(&c, &n) >= 0 ? pos : neg)++;
    }
    return pos == 0 || neg == 0;
}

}  // namespace

TEST(ShadowRun, LightRayAddsTheSquareOfItsColourAtItsNearEdgeOnly) {
    const ShadowRunResult& r = RunProgram();
    if (!r.ran || !r.frame.found) GTEST_SKIP() << "no run";
    const D3DXVECTOR3 l = Unit(r.sky), normal = -l;
    D3DXVECTOR3 centre;
    std::vector<D3DXVECTOR3> outer, inner;
    const std::vector<RayQuad> quads = RayQuads(r.frame, l, &centre, &outer, &inner);
    ASSERT_EQ(quads.size(), 8u) << "the frame is a ring of eight corners";
    // What the view ray from the eye through a point gathers: each quad it
    // crosses adds the square of the colour there, 0x80 at the frame falling
    // to 0 at the far end.
    const double c = 128.0 / 255.0;
    const D3DXVECTOR3 from = Eye(r);
    auto expected = [&](const D3DXVECTOR3& p, bool* hidden) {
        const D3DXVECTOR3 dir = Unit(p - from);
        // The frame's bars in front of the ray hide it.
        const D3DXVECTOR3 toCentre = centre - from;
        const D3DXVECTOR3 hit = from + dir * (D3DXVec3Dot(&normal, &toCentre) / D3DXVec3Dot(&normal, &dir));
        *hidden = InsidePolygon(outer, normal, hit) && !InsidePolygon(inner, normal, hit);
        double gain = 0;
        for (const RayQuad& q : quads) {
            float s = 0;
            if (Crosses(from, dir, q, &s)) gain += std::pow(c * (1 - s), 2) * 255;
        }
        return gain;
    };
    // Candidates on each outer edge's quad, near the frame and near the end.
    int nearX = -1, nearY = -1, endX = -1, endY = -1;
    double nearGain = 0, endGain = 1e9;
    for (size_t i = 0; i < 4; ++i) {
        const RayQuad& q = quads[i];
        for (float t : {0.3f, 0.5f, 0.7f})
            for (float s : {0.06f, 0.1f, 0.95f, 0.98f}) {
                const D3DXVECTOR3 p = q.a + (q.b - q.a) * t + q.along * s;
                int x, y;
                if (!Pixel(r, p, &x, &y)) continue;
                bool hidden = false;
                const double g = expected(p, &hidden);
                if (hidden) continue;
                // Near the frame: where the sum stays below white, so that it shows whole.
                const uint32_t off = r.shot[3].Pixel(uint32_t(x), uint32_t(y));
                const int brightest = std::max({Channel(off, 16), Channel(off, 8), Channel(off, 0)});
                if (s < 0.5f && g > nearGain && brightest + g < 245) nearGain = g, nearX = x, nearY = y;
                if (s > 0.5f && g < endGain) endGain = g, endX = x, endY = y;
            }
    }
    ASSERT_GT(nearGain, 40.0) << "a point near the frame where the ray shows";
    ASSERT_LT(endGain, 4.0) << "a point at the ray's far end";
    // Per channel the frame without the ray plus the gain, clamped at 255
    // (red, green and blue each flicker up by 0..7).
    auto added = [&](int x, int y, double gain, int tol) -> ::testing::AssertionResult {
        const uint32_t on = r.shot[2].Pixel(uint32_t(x), uint32_t(y)), off = r.shot[3].Pixel(uint32_t(x), uint32_t(y));
        for (int sh : {16, 8, 0}) {
            const double want = std::min(255.0, Channel(off, sh) + gain);
            if (std::fabs(Channel(on, sh) - want) > tol)
                return ::testing::AssertionFailure() << std::hex << "0x" << (on & 0xFFFFFF) << " over 0x"
                                                     << (off & 0xFFFFFF) << std::dec << " for a gain of " << gain;
        }
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(added(nearX, nearY, nearGain, 10)) << "near edge at " << nearX << ", " << nearY;
    EXPECT_TRUE(added(endX, endY, endGain, 3)) << "far end at " << endX << ", " << endY;
}
