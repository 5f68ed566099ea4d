// Grass, insects, snow, the lens flare and the snow clouds on the real device
// (an OpenGL context, offscreen under the tests' video driver). Each probe
// lies where the test projects a cell's quad, an insect, a flake, a flare
// element or a cloud, or just beside it; each colour is worked out here from
// the solid textures the test writes and the blend the pass sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/base/Random.h"
#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/GameServices.h"
#include "tests/platform/GfxTestSupport.h"
#include "tests/platform/ImageWriters.h"
#include "tests/support/CollisionWorld.h"
#include "tests/support/SeamDoubles.h"
#include "tests/world/RenderRunSupport.h"
#include "world/grass/PlantMgr.h"
#include "world/sky/lensflare.h"
#include "world/sprites/SpriteMgr.h"
#include "world/texture/ETextureMgr.h"
#include "world/weather/Snow.h"
#include "world/weather/SnowClouds.h"

using namespace pgfx;
using namespace gfxtest;
using testsupport::Shape;

namespace {

constexpr UINT kW = 160, kH = 120;
constexpr uint32_t kBackground = 0xFF304060u;
constexpr float kNear = 1.0f, kFar = 20000.0f;

struct Colour {
    double r, g, b;
};
Colour Of(uint32_t argb) { return {Channel(argb, 16) / 255.0, Channel(argb, 8) / 255.0, Channel(argb, 0) / 255.0}; }
// Source over the background at `alpha` (source alpha, inverse source alpha).
uint32_t Over(uint32_t src, double alpha, uint32_t bg = kBackground) {
    const Colour s = Of(src), b = Of(bg);
    return Rgb(s.r * alpha + b.r * (1 - alpha), s.g * alpha + b.g * (1 - alpha), s.b * alpha + b.b * (1 - alpha));
}

// A normal sprite of an opaque texture and colour c on all four channels:
// texture x c, blended by its alpha c.
uint32_t SpriteOver(uint32_t texture, double c) {
    const Colour t = Of(texture);
    return Over(Rgb(t.r * c, t.g * c, t.b * c), c);
}

std::string SolidTga(uint32_t argb) {
    return imgwrite::Tga(4, 4, std::vector<uint32_t>(16, argb), {2, 32, false, false, 8, 24, ""});
}

// The game side the managers read: the pause and the player's frames.
class PixelGame : public testsupport::InertGameServices {
public:
    bool IsGameRunning() override { return running; }
    int PlayerFrameCounter() override { return frames; }
    bool running = true;
    int frames = 200;
};

// Grass: the tufts' lower left tile (the first quad with flip 0) is red at
// alpha 100 in its upper half and green at alpha 200 in its lower half; the
// other tiles are clear.
constexpr uint32_t kTuftTop = 0xFFDC3C3Cu, kTuftBottom = 0xFF3CDC3Cu;
constexpr uint32_t kSolidGrass = 0xFFC8B43Cu, kBee = 0xFFFFC800u;
constexpr uint32_t kFlake0 = 0xFFF0F0FFu, kFlake1 = 0xFF96C8FFu;
constexpr uint32_t kSun = 0xFFFF8040u, kGlow = 0xFF64C8FFu, kCloud = 0xFFC8DCFFu;

std::string TuftsTga() {
    std::vector<uint32_t> px(64, 0);
    for (int y = 4; y < 8; ++y)
        for (int x = 0; x < 4; ++x)
            px[size_t(y) * 8 + size_t(x)] = y < 6 ? ((kTuftTop & 0xFFFFFF) | 0x64000000u)
                                                  : ((kTuftBottom & 0xFFFFFF) | 0xC8000000u);
    return imgwrite::Tga(8, 8, px, {2, 32, false, false, 8, 24, ""});
}

class WeatherPixels : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        if (HasFatalFailure()) return;
        CreateDevice(Params(true, kW, kH));
        if (HasFatalFailure()) return;
        saved = g_Settings;
        savedCamera[0] = Camera.position;
        savedCamera[1] = Camera.forwardAxis;
        savedCamera[2] = Camera.rightAxis;
        savedCamera[3] = Camera.upAxis;
        savedApplied = Camera.applied;
        savedFar = Camera.farZ;
        for (const auto& [name, bytes] :
             std::vector<std::pair<const char*, std::string>>{{"tufts.tga", TuftsTga()},
                                                              {"solid.tga", SolidTga(kSolidGrass)},
                                                              {"spr_pszczola_00.tga", SolidTga(kBee)},
                                                              {"spr_dmuchawiec_00.tga", SolidTga(kBee)},
                                                              {"spr_snowflake1.tga", SolidTga(kFlake0)},
                                                              {"spr_snowflake2.tga", SolidTga(kFlake1)},
                                                              {"sun.tga", SolidTga(kSun)},
                                                              {"glow.tga", SolidTga(kGlow)},
                                                              {"spr_chmura_sniegu0.tga", SolidTga(kCloud)}})
            world.dir().write(std::string("textures/") + name, bytes);
        Engine.SetGameServices(&game);
        Engine.m_pDevice = dev;
        TextureMgr.SetDevice(dev);
        TextureMgr.Init();
        SpriteMgr.SetDevice(dev);
        SpriteMgr.Init();
        PlantMgr.SetDevice(dev);
        Snow.SetDevice(dev);
        D3DXMatrixIdentity(&PlantMgr.m_SwayA);
        D3DXMatrixIdentity(&PlantMgr.m_SwayB);
        Engine.m_fFrameTime = 0.05f;
        Engine.m_bCameraAttached = 0;
        Camera.farZ = kFar;
        g_Settings.g_iMaxVertexBlendMatrices = 4;
        GameSrand(5);
    }
    void TearDown() override {
        lensflare.Release();
        SnowClouds.Release();
        Snow.Release();
        Snow.SetDevice(nullptr);
        PlantMgr.OnExitWorld();
        PlantMgr.m_iWindowWidth = 0;
        for (Insect& in : PlantMgr.m_Insects) in = Insect();
        PlantMgr.SetDevice(nullptr);
        Engine.DeleteWorldObjects(true);
        SpriteMgr.DeleteAll();
        SpriteMgr.SetDevice(nullptr);
        TextureMgr.Shutdown();
        TextureMgr.SetDevice(nullptr);
        Engine.m_pDevice = nullptr;
        Engine.SetGameServices(nullptr);
        g_Settings = saved;
        Camera.position = savedCamera[0];
        Camera.forwardAxis = savedCamera[1];
        Camera.rightAxis = savedCamera[2];
        Camera.upAxis = savedCamera[3];
        Camera.applied = savedApplied;
        Camera.farZ = savedFar;
        DeviceFixture::TearDown();
    }

    // The camera at `eye`, turned by yaw and pitch (radians), its projection
    // `zoom` times narrower than 90 degrees.
    void Look(const D3DXVECTOR3& eye, float yaw, float pitch, float zoom) {
        Orientation o;
        o.FromYawPitchRoll(yaw, pitch, 0);
        Camera.applied = o;
        Camera.target = o;
        auto unit = [](const D3DXVECTOR3* v) {
            D3DXVECTOR3 u;
            D3DXVec3Normalize(&u, v);
            return u;
        };
        Camera.forwardAxis = unit(o.GetForward());
        Camera.rightAxis = unit(o.GetRight());
        Camera.upAxis = unit(o.GetUp());
        Camera.position = eye;
        const D3DXVECTOR3 at = eye + Camera.forwardAxis;
        D3DXMatrixLookAtLH(&view, &eye, &at, &Camera.upAxis);
        D3DMATRIX pm = Perspective(kNear, kFar);
        pm.m[0][0] = pm.m[1][1] = zoom;
        std::memcpy(&proj, &pm, sizeof pm);
        dev->SetTransform(D3DTS_VIEW, &view);
        dev->SetTransform(D3DTS_PROJECTION, &pm);
        dev->SetRenderState(D3DRS_LIGHTING, 0);
    }
    bool Project(const D3DXVECTOR3& p, int* x, int* y) const {
        return rendertest::Project(p, view, proj, int(kW), int(kH), x, y);
    }
    uint32_t PixelAt(const std::vector<uint32_t>& px, const D3DXVECTOR3& p) const {
        int x = 0, y = 0;
        EXPECT_TRUE(Project(p, &x, &y)) << p.x << ", " << p.y << ", " << p.z << " is off screen";
        return At(px, std::clamp(x, 0, int(kW) - 1), std::clamp(y, 0, int(kH) - 1));
    }
    std::vector<uint32_t> Frame(const std::function<void()>& draw) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        dev->BeginScene();
        dev->SetRenderState(D3DRS_ZENABLE, 1);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        draw();
        dev->EndScene();
        return Read();
    }
    std::vector<uint32_t> SpriteFrame() {
        return Frame([] {
            SpriteMgr.Update();
            SpriteMgr.Render();
        });
    }
    static int Drawn(const std::vector<uint32_t>& px) {
        int n = 0;
        for (uint32_t c : px) n += !Near(c, kBackground, 2);
        return n;
    }

    // A row of `cols` cells 48 apart along x round the origin, present where
    // `present` has '#', each a quad of `width` x 64 facing -z from y 0 up.
    void GrassRow(const char* present, float width, const char* texture) {
        const unsigned cols = unsigned(std::strlen(present));
        PlantMgr.FreeGrass();
        PlantMgr.m_uColumns = cols;
        PlantMgr.m_uRows = 1;
        PlantMgr.m_vOrigin = {0, 0, 0};
        PlantMgr.m_vSize = {float(cols * 48), 200, 48};
        PlantMgr.m_pCells = new GrassCell[cols]();
        const int slot = TextureMgr.GetTexture(texture);
        ASSERT_NE(slot, 0) << texture;
        for (unsigned c = 0; c < cols; ++c) {
            GrassCell& cell = PlantMgr.m_pCells[c];
            cell.present = present[c] == '#';
            cell.position = {float(c * 48) - float(cols * 24) + 24, 32, 0};
            cell.direction = {1, 0, 0};
            cell.size = {width, 64, width};
            cell.phase = 0.25f;
            cell.texture = slot;
        }
        PlantMgr.m_Kinds[0].texture = slot;
        PlantMgr.m_iWindowWidth = 0;
    }
    std::vector<uint32_t> GrassFrame() {
        return Frame([] { PlantMgr.Render(); });
    }

    PixelGame game;
    testsupport::CollisionWorld world{"weather-pixels"};
    GlobalSettings saved;
    D3DXVECTOR3 savedCamera[4];
    Orientation savedApplied;
    float savedFar = 0;
    D3DXMATRIX view, proj;
};

// ---- grass and insects ----------------------------------------------------------------

TEST_F(WeatherPixels, TuftsShowWhereTheCellProjectsKeyedByTheAlphaTest) {
    // The middle cell of five; its first quad is 100 wide, x -50..50.
    GrassRow("..#..", 100, "tufts.tga");
    g_Settings.g_iMaxVertexBlendMatrices = 0;  // no sway
    Look({0, 32, -150}, 0, 0, 1);
    // Probes on the quad: x -20 and 30 (u 0.15 and 0.39 of the left tile),
    // y 48 (the alpha-100 half) and 12 (the alpha-200 half).
    const D3DXVECTOR3 top{-20, 48, 0}, bottom{30, 12, 0};
    struct Case {
        const char* what;
        int drawgrass, detailed;
        uint32_t top, bottom;
    } cases[] = {
        {"alpha test at 119", 1, 1, kBackground, Over(kTuftBottom, 200 / 255.0)},
        {"no alpha test without detailedgrass", 1, 0, Over(kTuftTop, 100 / 255.0), Over(kTuftBottom, 200 / 255.0)},
        {"drawgrass 0: the bare ground", 0, 1, kBackground, kBackground},
    };
    for (const Case& k : cases) {
        g_Settings.drawgrass = uint8_t(k.drawgrass);
        g_Settings.detailedgrass = uint8_t(k.detailed);
        PlantMgr.m_iBlockX = 999999999;  // refill for this row
        PlantMgr.Update();
        const std::vector<uint32_t> px = GrassFrame();
        EXPECT_TRUE(Near(PixelAt(px, top), k.top, 3)) << k.what;
        EXPECT_TRUE(Near(PixelAt(px, bottom), k.bottom, 3)) << k.what;
        // Beside the quad, over the absent cells on either side.
        EXPECT_TRUE(Near(PixelAt(px, {60, 12, 0}), kBackground, 2)) << k.what;
        EXPECT_TRUE(Near(PixelAt(px, {-90, 12, 0}), kBackground, 2)) << k.what;
    }
}

TEST_F(WeatherPixels, WindMovesTheTopEdgeByTheWeightedSwayAndKeepsTheBottom) {
    // One cell (column 0, row 0: parity 0, so the tops weigh 0.75 of A and
    // 0.25 of B with phase 0.25), solid, its right edge at x 64.
    GrassRow("#", 128, "solid.tga");
    Look({50, 32, -110}, 0, 0, 3);
    PlantMgr.m_fWindClock = 0.7f - Engine.m_fFrameTime;
    PlantMgr.Update();
    const float t = PlantMgr.m_fWindClock;
    const D3DXVECTOR3 a{3 * std::sin(2.25f * t), 0, -4 * std::sin(1.35f * t)};
    const D3DXVECTOR3 b{-3 * std::cos(2.35f * t), 0, 4 * std::cos(2.0f * t)};
    const D3DXVECTOR3 shift = a * 0.75f + b * 0.25f;
    const std::vector<uint32_t> px = GrassFrame();
    // The quad's right edge on the pixel rows of heights 60 and 4: the first
    // column right of the middle that shows the background.
    auto edge = [&](float y) {
        int x = 0, row = 0;
        Project({64, y, 0}, &x, &row);
        int col = int(kW) / 2;
        while (col < int(kW) && !Near(At(px, col, row), kBackground, 2)) ++col;
        return col;
    };
    auto expected = [&](float y, const D3DXVECTOR3& top) {
        const float k = y / 64;
        int x = 0, row = 0;
        Project({64 + top.x * k, y, top.z * k}, &x, &row);
        return x;
    };
    for (float y : {60.0f, 4.0f}) EXPECT_NEAR(edge(y), expected(y, shift), 1.5) << "height " << y;
    EXPECT_GE(expected(60, shift) - expected(60, {0, 0, 0}), 3) << "the sway must show at the top";
    EXPECT_LE(expected(4, shift) - expected(4, {0, 0, 0}), 1) << "and hardly at the foot";
}

TEST_F(WeatherPixels, InsectIsDrawnAfterTheGrassAndMovesWithSwayA) {
    GrassRow("#", 128, "solid.tga");
    g_Settings.detailedgrass = 0;  // the grass writes no depth
    Look({0, 32, -110}, 0, 0, 3);
    PlantMgr.InitInsects();
    PlantMgr.m_fWindClock = 0.7f - Engine.m_fFrameTime;
    PlantMgr.Update();
    ASSERT_GT(PlantMgr.m_Kinds[0].quads, 0);
    // A bee 10 behind the grass quad: drawn after it, it shows over it.
    Insect& bee = PlantMgr.m_Insects[0];
    bee.alive = 1;
    bee.kind = 0;
    bee.halfSize = 1.8f;
    bee.position = {-12, 40, 10};
    PlantMgr.FillInsects();
    ASSERT_EQ(PlantMgr.m_iInsectQuads[0], 1);
    const D3DXVECTOR3 a{PlantMgr.m_SwayA._41, PlantMgr.m_SwayA._42, PlantMgr.m_SwayA._43};
    ASSERT_GT(a.x, 2.5f) << "sway A moves the bee further than its half size";
    const std::vector<uint32_t> px = GrassFrame();
    EXPECT_TRUE(Near(PixelAt(px, bee.position + a), kBee, 3));
    // Where it would stand unmoved, and above it: the grass.
    EXPECT_TRUE(Near(PixelAt(px, bee.position), kSolidGrass, 3));
    EXPECT_TRUE(Near(PixelAt(px, bee.position + a + D3DXVECTOR3(0, 3.5f, 0)), kSolidGrass, 3));
}

// ---- snow -----------------------------------------------------------------------------

TEST_F(WeatherPixels, FlakesWhereTheirPositionsProjectWithTheirLayersSwayNoneBeforeFrame120) {
    g_Settings.SnowPhysics = 0;
    g_Settings.SnowNumFlakes = 3;
    game.running = false;  // the flakes stay where the test puts them
    Look({0, 100, 0}, 0, 0, 1);
    Snow.Init();
    ASSERT_EQ(Snow.m_bInitialised, 1);
    const D3DXVECTOR3 flakes[2][3] = {{{-20, 110, 60}, {15, 92, 45}, {28, 104, 70}},
                                      {{-8, 96, 50}, {6, 112, 55}, {-30, 90, 65}}};
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < 3; ++i) Snow.m_vPos[l][i] = flakes[l][i];
    // After the update the clock is pi / 8: a = pi / 2, so layer 0 sways by
    // (2, 0, 0) and layer 1 by (-1.5, 0, 0).
    Snow.m_fClock = 3.14159265f / 8 - Engine.m_fFrameTime;
    Snow.Update();
    const D3DXVECTOR3 sway[2] = {{2, 0, 0}, {-1.5f, 0, 0}};
    const uint32_t colour[2] = {kFlake0, kFlake1};
    for (int frames : {120, 119}) {
        game.frames = frames;
        const std::vector<uint32_t> px = Frame([] { Snow.Render(); });
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 3; ++i) {
                const D3DXVECTOR3 p = flakes[l][i] + sway[l];
                const uint32_t want = frames >= 120 ? colour[l] : kBackground;
                EXPECT_TRUE(Near(PixelAt(px, p), want, 3)) << "frame " << frames << " layer " << l << " flake " << i;
                // The quad is 4 units across: nothing 3.5 above it, nor where
                // the opposite sway would put it.
                EXPECT_TRUE(Near(PixelAt(px, p + D3DXVECTOR3(0, 3.5f, 0)), kBackground, 2)) << l << " " << i;
                EXPECT_TRUE(Near(PixelAt(px, flakes[l][i] - sway[l] * 1.5f), kBackground, 2)) << l << " " << i;
            }
        if (frames < 120) EXPECT_EQ(Drawn(px), 0);
    }
}

TEST_F(WeatherPixels, NoFlakeFallsUnderARoof) {
    g_Settings.SnowPhysics = 1;
    g_Settings.SnowNumFlakes = 4096;
    game.running = true;
    // Looking straight down from 100 under the roof's underside.
    Look({0, 100, 0}, 0, 1.5707963f, 1);
    auto frame = [&] {
        Snow.Init();
        Snow.Update();
        std::vector<uint32_t> px = Frame([] { Snow.Render(); });
        Snow.Release();
        return px;
    };
    EXPECT_GT(Drawn(frame()), 20) << "in the open, flakes fall below the camera";
    EWorldObject* roof = world.Add("roof", Shape().Box({-3500, 200, -3500}, {3500, 220, 3500}), {0, 0, 0});
    ASSERT_NE(roof, nullptr);
    EXPECT_EQ(Drawn(frame()), 0);
}

// ---- lens flare -----------------------------------------------------------------------

// A flare script whose elements are of size 0 (nothing drawn) but element
// `only`, of that texture, brightness, size and blend. A sprite group's
// buffer is made for the blend of its first sprite, so the others name a
// picture of their own.
std::string FlareScript(int only, const char* texture, double brightness, double size, int additive) {
    std::string s;
    char block[160];
    for (int i = 0; i < 11; ++i) {
        std::snprintf(block, sizeof block, "%s\n%.4f\n%.1f\n%.4f\n%d\n", i == only ? texture : "unused.tga",
                      i == only ? brightness : 0.5, 1.0 + i, i == only ? size : 0.0, i == only ? additive : 0);
        s += block;
    }
    return s;
}

TEST_F(WeatherPixels, FlareDeadAheadDiscAddsGlowBlendsNoneBehind) {
    Engine.SetSkyShadowsDirection(D3DXVECTOR3{0, 0, -1});  // the sun lies towards +z
    const float m = 1.1309735f * 0.8841941f;
    const float disc = std::pow(m * 0.4096f, 0.25f), glow = std::pow((m - 0.5f) * 2 * 0.9f, 2.0f);
    const Colour sun = Of(kSun), bg = Of(kBackground);
    // The disc is additive: the background plus the square of texture x colour.
    const uint32_t discWant = Rgb(bg.r + std::pow(sun.r * disc, 2), bg.g + std::pow(sun.g * disc, 2),
                                  bg.b + std::pow(sun.b * disc, 2));
    struct Case {
        const char* what;
        int element;
        const char* texture;
        double brightness, size;
        int additive;
        float depth, beside;  // its distance ahead, and a point off its quad
        uint32_t want;
    } cases[] = {
        {"sun disc, 1536 ahead", 3, "sun.tga", 0.4096, 0.08, 1, 1536, 260, discWant},
        {"glow, 32 ahead", 10, "glow.tga", 0.9, 0.2, 0, 32, 16, SpriteOver(kGlow, glow)},
    };
    for (const Case& k : cases) {
        world.dir().write("scripts/cs/lensflare.txt",
                          FlareScript(k.element, k.texture, k.brightness, k.size, k.additive));
        lensflare.Init();
        ASSERT_NE(lensflare.m_pElements[k.element], nullptr) << k.what;
        Look({0, 0, 0}, 0, 0, 1);
        lensflare.m_fOcclusionTimer = 0;
        lensflare.Update();
        ASSERT_EQ(lensflare.m_bShown, 1) << k.what;
        std::vector<uint32_t> px = SpriteFrame();
        EXPECT_TRUE(Near(PixelAt(px, {0, 0, k.depth}), k.want, 3)) << k.what;
        EXPECT_TRUE(Near(PixelAt(px, {k.beside, 0, k.depth}), kBackground, 2)) << k.what;
        EXPECT_TRUE(Near(PixelAt(px, {0, -k.beside, k.depth}), kBackground, 2)) << k.what;
        // The sun behind the camera: nothing at all.
        Look({0, 0, 0}, 3.14159265f, 0, 1);
        lensflare.Update();
        px = SpriteFrame();
        EXPECT_EQ(Drawn(px), 0) << k.what;
        lensflare.Release();
    }
}

TEST_F(WeatherPixels, WallHidesTheDiscWithinAFifthOfASecondAndItsRemovalShowsIt) {
    Engine.SetSkyShadowsDirection(D3DXVECTOR3{0, 0, -1});
    world.dir().write("scripts/cs/lensflare.txt", FlareScript(3, "sun.tga", 0.4096, 0.08, 1));
    lensflare.Init();
    Look({0, 0, 0}, 0, 0, 1);
    lensflare.m_fOcclusionTimer = 0;
    Engine.m_fFrameTime = 0.1f;  // 0.2 is two frames exactly in floats
    lensflare.Update();
    auto discShown = [&] { return !Near(PixelAt(SpriteFrame(), {0, 0, 1536}), kBackground, 2); };
    ASSERT_TRUE(discShown());
    // Frames of 0.1 s: two make 0.2 s.
    auto framesUntil = [&](bool shown) {
        int n = 0;
        while (discShown() != shown && n < 10) {
            lensflare.Update();
            ++n;
        }
        return n;
    };
    EWorldObject* wall = world.Add("wall", Shape().Box({-400, -400, 200}, {400, 400, 220}), {0, 0, 0});
    ASSERT_NE(wall, nullptr);
    const int hide = framesUntil(false);
    EXPECT_EQ(hide, 2) << "the answer is kept for 0.2 s, then asked again";
    Engine.DeleteObject(wall);
    const int show = framesUntil(true);
    EXPECT_GE(show, 1);
    EXPECT_LE(show, 2);
}

// ---- snow clouds ----------------------------------------------------------------------

TEST_F(WeatherPixels, CloudDrawnAtTheColourOfItsDistance) {
    game.running = true;
    EWorldObject* marker = world.Add("marker", Shape().Box({-4, -4, -4}, {4, 4, 4}), {0, 0, 0}, 0x80 | 1, 0x10000);
    ASSERT_NE(marker, nullptr);
    Engine.SetObjectName(marker, "snow_cloud");
    SnowClouds.Init(nullptr);  // no ground: every cloud at the marker's height + 256
    ASSERT_EQ(SnowClouds.m_bEnabled, 1);
    EWorldObject* cloud = SnowClouds.m_pClouds[6][6];  // the one over the marker
    ASSERT_NE(cloud, nullptr);
    struct Case {
        float distance, colour;
    } cases[] = {{1548, 0.5f}, {1000, 1000 / 3096.0f}, {10000, 0.75f}};
    for (const Case& k : cases) {
        Look({0, 256, -k.distance}, 0, 0, 1);
        SnowClouds.Update();
        for (auto& row : SnowClouds.m_pClouds)
            for (EWorldObject* c : row)
                if (c && c != cloud) Engine.SetObjectState(c, 0, 0xFFFFFFFFu);
        D3DXVECTOR3 at{0, 0, 0};
        Engine.GetObjectPosition(cloud, &at);
        const std::vector<uint32_t> px = SpriteFrame();
        EXPECT_TRUE(Near(PixelAt(px, at), SpriteOver(kCloud, k.colour), 3)) << k.distance;
        // Above its top edge (half of 1024, and the bobbing's 96).
        EXPECT_TRUE(Near(PixelAt(px, at + D3DXVECTOR3(0, std::max(700.0f, 0.14f * k.distance), 0)), kBackground, 2))
            << k.distance;
    }
}

}  // namespace
