// The snow clouds, the lens flare and the snow over real engine objects: sprite
// objects made through the engine, meshes in the segment tables for the
// ground, the roofs and the walls, and a device double that keeps the bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/base/Random.h"
#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/GameServices.h"
#include "tests/support/CollisionWorld.h"
#include "tests/support/SeamDoubles.h"
#include "tests/world/SpriteTestSupport.h"
#include "world/sky/lensflare.h"
#include "world/sprites/SpriteMgr.h"
#include "world/texture/ETextureMgr.h"
#include "world/weather/Snow.h"
#include "world/weather/SnowClouds.h"

using namespace testsupport;

namespace {

// The game side the three managers read: the level's flare script, the
// pause, the cutscene and the player's frame counter.
class WeatherGame : public InertGameServices {
public:
    // Without a level it returns false and leaves the caller's struct untouched. With one it fills
    // in just the flare script path, cut to the field's size by snprintf.
    bool GetLevelLoadingInfo(LevelLoadingInfo* out) override {
        if (!hasLevel) return false;
        std::snprintf(out->lensflare, sizeof out->lensflare, "%s", levelFlare.c_str());
        return true;
    }
    bool InCutscene() override { return cutscene; }
    int PlayerFrameCounter() override { return frames; }
    bool hasLevel = false;
    std::string levelFlare;
    bool cutscene = false;
    // Starts below the 120 frames that Snow.Render waits for, so a test that wants flakes drawn
    // must raise it first.
    int frames = 0;
};

// Fixture that ties the sprite, texture and snow managers to the device double and the engine to
// the game double. These managers are globals that outlive a test, so whatever SetUp binds,
// TearDown must unbind before the doubles, which are members here, are destroyed.
class Weather : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_Settings;
        savedPos = Camera.position;
        savedFwd = Camera.forwardAxis;
        Engine.SetGameServices(&game);
        TextureMgr.SetDevice(&dev);
        TextureMgr.Init();
        SpriteMgr.SetDevice(&dev);
        SpriteMgr.Init();
        Snow.SetDevice(&dev);
        // Several expected values rest on this step. In one frame layer 0 of the snow falls 32 *
        // 0.05 = 1.6 units, and the cloud cycle advances by 0.05 / 14 of a turn.
        Engine.m_fFrameTime = 0.05f;
        Engine.m_bCameraAttached = 0;
        // A fixed seed makes the draws from the game's generator repeat from run to run, so the
        // tests that count flakes see the same ones.
        GameSrand(7);
    }
    // Runs from users to owners: the weather managers let go of their objects before the engine
    // deletes the world's, and sprites and textures go while their managers still have a device.
    void TearDown() override {
        lensflare.Release();
        SnowClouds.Release();
        Snow.Release();
        Snow.SetDevice(nullptr);
        Engine.DeleteWorldObjects(true);
        SpriteMgr.DeleteAll();
        SpriteMgr.SetDevice(nullptr);
        TextureMgr.Shutdown();
        TextureMgr.SetDevice(nullptr);
        Engine.SetGameServices(nullptr);
        g_Settings = saved;
        Camera.position = savedPos;
        Camera.forwardAxis = savedFwd;
        Engine.m_bCameraAttached = 0;
    }
    // An unchecked cast, valid just for objects made from a sprite, such as clouds and flare
    // elements. The marker is a mesh and must not be passed here.
    static const strSingleSprite* Sprite(EWorldObject* obj) { return static_cast<const strSingleSprite*>(obj->m_pObject); }
    static D3DXVECTOR3 Pos(EWorldObject* obj) {
        D3DXVECTOR3 p{0, 0, 0};
        Engine.GetObjectPosition(obj, &p);
        return p;
    }
    // The colour is stored in eight bits a channel, so 0.5 comes back as 127/255 or 128/255. That
    // is why the callers allow a difference of 1/255.
    static float Alpha(EWorldObject* obj) { return float(Sprite(obj)->color >> 24) / 255.0f; }
    static float Red(EWorldObject* obj) { return float((Sprite(obj)->color >> 16) & 0xFF) / 255.0f; }
    // Makes the object that SnowClouds.Init looks for by the name "snow_cloud"; with no such
    // object the clouds stay disabled. EXPECT stands here instead of ASSERT because a fatal
    // assertion needs a function returning void.
    EWorldObject* Marker(const D3DXVECTOR3& at) {
        EWorldObject* m = world.Add("marker", Shape().Box({-4, -4, -4}, {4, 4, 4}), at, 0x80 | 1, 0x10000);
        EXPECT_NE(m, nullptr);
        if (m) Engine.SetObjectName(m, "snow_cloud");
        return m;
    }

    WeatherGame game;
    CollisionWorld world{"weather"};
    spritetest::SpriteDevice dev;
    GlobalSettings saved;
    D3DXVECTOR3 savedPos, savedFwd;
};

// ---- snow clouds --------------------------------------------------------------------

bool NoGround(const D3DXVECTOR3&, const D3DXVECTOR3&, float*) { return false; }
// The end points of the latest trace; each call overwrites them, so after Init they belong to the
// last cloud traced.
D3DXVECTOR3 g_TraceFrom, g_TraceTo;
// The ground rises by 0.001 per unit of x, so a cloud traced at the wrong column gets a wrong
// height. At x 1000 the ground is 101 and the cloud stands at 357.
bool GroundAt100(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float* y) {
    g_TraceFrom = from;
    g_TraceTo = to;
    *y = 100.0f + from.x * 0.001f;
    return true;
}

// Rows run along z and columns along x, with cell [6][6] over the marker. Cell [8][7] is thus two
// spacings on in z and one in x: 4096, 4192.
TEST_F(Weather, CloudGridReachesSixSpacingsBackAndFourAheadAtTheGroundPlusAQuarterOfTheHeight) {
    Marker({1000, 50, -2000});
    SnowClouds.Init(GroundAt100);
    ASSERT_EQ(SnowClouds.m_bEnabled, 1);
    EXPECT_EQ(SnowClouds.m_bShown, 1);
    // The trace of the last cloud: from 2048 above the marker, 40960 down.
    EXPECT_FLOAT_EQ(g_TraceFrom.y, 50 + 2048);
    // With the marker at 50 the trace runs from 2098 down to -38862.
    EXPECT_FLOAT_EQ(g_TraceTo.y, 50 + 2048 - 40960);
    // Row by row from the negative corner; a sprite group of one texture
    // holds 96 sprites, so the clouds after the 96th are never made and every
    // later step skips them.
    struct Case { int r, c; float x, z; } cases[] = {
        {0, 0, 1000 - 6 * 3096.0f, -2000 - 6 * 3096.0f},
        {0, 10, 1000 + 4 * 3096.0f, -2000 - 6 * 3096.0f},
        {6, 6, 1000, -2000},
        {8, 7, 1000 + 1 * 3096.0f, -2000 + 2 * 3096.0f},
    };
    for (const Case& k : cases) {
        EWorldObject* cloud = SnowClouds.m_pClouds[k.r][k.c];
        ASSERT_NE(cloud, nullptr);
        const D3DXVECTOR3 p = Pos(cloud);
        EXPECT_FLOAT_EQ(p.x, k.x);
        EXPECT_FLOAT_EQ(p.z, k.z);
        EXPECT_FLOAT_EQ(p.y, 100.0f + k.x * 0.001f + 256.0f);
        // The base must equal the position at Init, since Update adds the bobbing to the base and
        // measures the camera's distance from it.
        EXPECT_FLOAT_EQ(SnowClouds.m_vBase[k.r][k.c].y, p.y);
        EXPECT_STREQ(cloud->m_szFileName, "spr_chmura_sniegu0.tga");
        EXPECT_FLOAT_EQ(Sprite(cloud)->size.x, 6096);
        EXPECT_FLOAT_EQ(Sprite(cloud)->size.y, 1024);
    }
    // Eight full rows of 11 make 88 clouds and columns 0 to 7 of row 8 bring them to 96, so [8][7]
    // is the last one made and [8][8] the first left null.
    EXPECT_EQ(SnowClouds.m_pClouds[8][8], nullptr);
    EXPECT_EQ(SnowClouds.m_pClouds[10][10], nullptr);
    SnowClouds.Update();
    // The twelfth row and column stay unused.
    for (int i = 0; i < SnowClouds::kGrid; ++i) {
        EXPECT_EQ(SnowClouds.m_pClouds[11][i], nullptr);
        EXPECT_EQ(SnowClouds.m_pClouds[i][11], nullptr);
    }
}

TEST_F(Weather, CloudWithoutGroundStandsAtTheMarkerPlus256) {
    Marker({-300, 700, 40});
    // A trace that finds nothing and no trace at all must give the same height, 700 + 256.
    // NoGround doesn't write its output, so the height can't be taken from there. The explicit
    // conversions give the list a single element type.
    for (CloudGroundTrace t : {CloudGroundTrace(NoGround), CloudGroundTrace(nullptr)}) {
        SnowClouds.Init(t);
        ASSERT_NE(SnowClouds.m_pClouds[3][8], nullptr);
        EXPECT_FLOAT_EQ(Pos(SnowClouds.m_pClouds[3][8]).y, 956);
        // The marker outlives the release, so the second pass finds it again and builds a fresh
        // grid.
        SnowClouds.Release();
    }
}

// One cloud is followed through the whole sequence, and each step starts from the state the last
// one left: the colour held at 5000 is the one set at 10000, and the clock value kept over the
// pause is compared again after the switch.
TEST_F(Weather, CloudFadeBobbingPauseAndSwitch) {
    Marker({0, 0, 0});
    SnowClouds.Init(NoGround);
    EWorldObject* near = SnowClouds.m_pClouds[6][6];  // base (0, 256, 0)
    // Its base is 18576 back in both x and z, about 25200 from the first camera position and so
    // well past 9288.
    EWorldObject* far = SnowClouds.m_pClouds[0][0];
    ASSERT_NE(near, nullptr);
    // 1548 from the near cloud's base: colour 0.5; the far one beyond 9288: 0.75.
    Camera.position = {0, 256, -1548};
    SnowClouds.m_fPhase[6][6] = 0.25f;  // sine 1 at time 0 (+ one frame)
    SnowClouds.Update();
    EXPECT_NEAR(Red(near), 0.5f, 1.0f / 255);
    EXPECT_NEAR(Alpha(near), 0.5f, 1.0f / 255);
    EXPECT_NEAR(Red(far), 0.75f, 1.0f / 255);
    // One frame into the 14 second cycle, u is about 0.2536. The sine is taken at a whole step of
    // 4096, here 1038 and not 1038.63, giving 95.978 instead of 95.976. The tolerance of 1e-3 is
    // tight enough to tell these apart.
    const float u = 0.25f + 0.05f / 14.0f;
    const float s = std::sin(float(int(u * 4096)) * 6.2831855f / 4096) * 96;
    EXPECT_NEAR(Pos(near).x, s, 1e-3);
    EXPECT_NEAR(Pos(near).y, 256 + s, 1e-3);
    EXPECT_NEAR(Pos(near).z, s, 1e-3);

    // 9000, then 5000 away: the colour stays what it was.
    Camera.position = {0, 256, 10000};
    // The distance is now 10000, past 9288, which sets 0.75. The next position, at 5000, falls in
    // the range where the cloud keeps the colour it last had.
    SnowClouds.Update();
    const uint32_t at10000 = Sprite(near)->color;
    EXPECT_NEAR(Red(near), 0.75f, 1.0f / 255);
    Camera.position = {0, 256, 5000};
    SnowClouds.Update();
    // Compared as a whole packed value, so not even a rounding step in one channel is allowed.
    EXPECT_EQ(Sprite(near)->color, at10000);

    // A pause freezes the cycle.
    const float t = SnowClouds.m_fTime;
    const D3DXVECTOR3 p = Pos(near);
    g_Settings.GameRunning = 0;
    SnowClouds.Update();
    EXPECT_FLOAT_EQ(SnowClouds.m_fTime, t);
    EXPECT_FLOAT_EQ(Pos(near).x, p.x);
    g_Settings.GameRunning = 1;

    // Off hides every cloud and stops the clock; on shows them where they were.
    g_Settings.DrawSnowClouds = 0;
    SnowClouds.Update();
    EXPECT_EQ(SnowClouds.m_bShown, 0);
    // Bit 0 of the object state is the one that shows or hides it. The cloud objects themselves
    // stay alive while switched off.
    EXPECT_EQ(Engine.GetObjectState(near) & 1, 0u);
    EXPECT_EQ(Engine.GetObjectState(far) & 1, 0u);
    EXPECT_FLOAT_EQ(SnowClouds.m_fTime, t);
    g_Settings.DrawSnowClouds = 1;
    SnowClouds.Update();
    EXPECT_EQ(Engine.GetObjectState(near) & 1, 1u);
    // The cycle goes on from where it stopped. This cloud is close to the crest of its sine, where
    // one more frame moves it by only about 0.17, so a jump to another phase would stand out.
    EXPECT_NEAR(Pos(near).x, p.x, 2.0f);
}

TEST_F(Weather, CloudCycleWrapsAfterFourteenSeconds) {
    Marker({0, 0, 0});
    SnowClouds.Init(NoGround);
    Engine.m_fFrameTime = 5.0f;
    for (int i = 0; i < 3; ++i) SnowClouds.Update();
    // The clock goes 5, 10, 15, and 15 wraps to 1. The remainder is kept; a reset to 0 would make
    // the clouds jump.
    EXPECT_FLOAT_EQ(SnowClouds.m_fTime, 1.0f);
}

TEST_F(Weather, ReleasedCloudsAreForgottenByAWorldWithoutMarker) {
    EWorldObject* m = Marker({0, 0, 0});
    SnowClouds.Init(NoGround);
    ASSERT_EQ(SnowClouds.m_bEnabled, 1);
    SnowClouds.Release();
    EXPECT_EQ(SnowClouds.m_bEnabled, 0);
    Engine.DeleteObject(m);
    Engine.DeleteWorldObjects(true);
    // The old cloud objects have been deleted by now, so a pointer left in the grid would dangle.
    // Init must leave the grid null even though it finds no marker to build from.
    SnowClouds.Init(NoGround);
    EXPECT_EQ(SnowClouds.m_bEnabled, 0);
    SnowClouds.Update();  // walks nothing: clean under the address sanitizer
    for (auto& row : SnowClouds.m_pClouds)
        for (auto* c : row) EXPECT_EQ(c, nullptr);
}

// ---- lens flare ---------------------------------------------------------------------

// Eleven elements: texture, brightness, offset, size, additive.
std::string FlareScript(int elements = 11) {
    // Writes five lines an element with CRLF ends, so the reader has to strip the carriage return
    // for the texture names to match. Element 3 is the additive one. With fewer than eleven
    // elements the text simply ends early.
    std::string s;
    for (int i = 0; i < elements; ++i) {
        char block[160];
        std::snprintf(block, sizeof block, "flare%d.tga\r\n%.2f\r\n%.1f\r\n%.2f\r\n%d\r\n", i, 0.3 + 0.05 * i,
                      1.0 + i, 0.1 + 0.01 * i, i == 3 ? 1 : 0);
        s += block;
    }
    return s;
}

class Flare : public Weather {
protected:
    // The base SetUp has to come first, because it saves the camera that is changed here. The sun
    // direction has length 2 on purpose: the manager must normalise it, as the last flare test
    // checks with z -1.
    void SetUp() override {
        Weather::SetUp();
        world.dir().write("scripts/cs/lensflare.txt", FlareScript());
        Engine.SetSkyShadowsDirection(D3DXVECTOR3{0, 0, -2});  // the sun lies towards +z
        Camera.position = {10, 20, 30};
        Camera.forwardAxis = {0, 0, 1};
    }
};

TEST_F(Flare, ScriptElementsAndTheDeadAheadColours) {
    lensflare.Init();
    ASSERT_EQ(lensflare.m_bActive, 1);
    EXPECT_EQ(lensflare.m_bShown, 0);
    for (int i = 0; i < 11; ++i) {
        ASSERT_NE(lensflare.m_pElements[i], nullptr) << i;
        EXPECT_EQ(std::string(lensflare.m_pElements[i]->m_szFileName), "flare" + std::to_string(i) + ".tga");
        EXPECT_EQ(Engine.GetObjectState(lensflare.m_pElements[i]) & 1, 0u);
    }
    EXPECT_EQ(Engine.GetObjectFlags(lensflare.m_pElements[3]) & 1, 1u);
    EXPECT_EQ(Engine.GetObjectFlags(lensflare.m_pElements[4]) & 1, 0u);
    // Element 3, the disc, is 40 times larger than its script size gives the others: 0.13 * 128 *
    // 40 = 665.6 against 0.15 * 128 = 19.2 for element 5.
    EXPECT_FLOAT_EQ(Sprite(lensflare.m_pElements[3])->size.x, (0.1f + 0.03f) * 128 * 40);
    EXPECT_FLOAT_EQ(Sprite(lensflare.m_pElements[5])->size.x, (0.1f + 0.05f) * 128);

    lensflare.Update();
    ASSERT_EQ(lensflare.m_bShown, 1);
    // The strength m is (1.1309735 - sine) * 0.8841941, which comes to 1 when the sun is dead
    // ahead. Rings take the fourth root of m times their brightness, so 0.3 gives about 0.74. The
    // glow, element 10, takes the square of (m - 0.5) * 2 * 0.8, which is 0.64.
    const float m = 1.1309735f * 0.8841941f;
    ASSERT_NEAR(m, 1.0f, 1e-5);
    EXPECT_NEAR(Red(lensflare.m_pElements[0]), std::pow(m * 0.3f, 0.25f), 1.0f / 255);
    EXPECT_NEAR(Red(lensflare.m_pElements[7]), std::pow(m * 0.65f, 0.25f), 1.0f / 255);
    const float g = (m - 0.5f) * 2 * 0.8f;
    EXPECT_NEAR(Red(lensflare.m_pElements[10]), g * g, 1.0f / 255);
    EXPECT_EQ(Engine.GetObjectState(lensflare.m_pElements[10]) & 1, 1u);

    // P = C + 32 z; Q = C + 32 z: D is zero, every ring sits on P; the disc
    // 48 times as far: C + 1536 z.
    EXPECT_NEAR(Pos(lensflare.m_pElements[3]).z, 30 + 1536, 1e-2);
    EXPECT_NEAR(Pos(lensflare.m_pElements[10]).z, 30 + 32, 1e-3);
}

TEST_F(Flare, RingsLieOnTheLineFromTheSunThroughTheViewCentre) {
    lensflare.Init();
    Camera.forwardAxis = {0.2f, 0, 0.9797959f};
    lensflare.Update();
    ASSERT_EQ(lensflare.m_bShown, 1);
    const D3DXVECTOR3 c = Camera.position;
    const D3DXVECTOR3 p{c.x, c.y, c.z + 32};
    const D3DXVECTOR3 q{c.x + 32 * 0.2f, c.y, c.z + 32 * 0.9797959f};
    // Here P is (10, 20, 62), Q has x 16.4, and D is a twentieth of the way between them, 0.32 in
    // x.
    const D3DXVECTOR3 d{0.05f * (q.x - p.x), 0, 0.05f * (q.z - p.z)};
    for (int i : {0, 2, 4, 9}) {
        // The first three elements lie on the far side of the sun, the others towards the view
        // centre. Element 2 has k = -3 and x 9.04; element 9 has k = 10 and x 13.2, half way to
        // the centre. Elements 3 and 10 are left out, being the disc and the glow.
        const float k = (i < 3 ? -1.0f : 1.0f) * (1.0f + float(i));
        EXPECT_NEAR(Pos(lensflare.m_pElements[i]).x, p.x + k * d.x, 1e-3) << i;
        EXPECT_NEAR(Pos(lensflare.m_pElements[i]).z, p.z + k * d.z, 1e-3) << i;
    }
}

TEST_F(Flare, HiddenBehindAttachedInCutsceneAndBeyondTheCone) {
    lensflare.Init();
    struct Case { const char* what; D3DXVECTOR3 forward; bool attached, cutscene; } cases[] = {
        {"sun behind", {0, 0, -1}, false, false},
        {"sun beside", {1, 0, 0}, false, false},
        {"camera attached", {0, 0, 1}, true, false},
        {"cutscene", {0, 0, 1}, false, true},
    };
    for (const Case& k : cases) {
        // Every case first brings the flare back with the plain view, so the hiding that follows
        // can come only from the one condition the case changes.
        Camera.forwardAxis = {0, 0, 1};
        Engine.m_bCameraAttached = 0;
        game.cutscene = false;
        lensflare.Update();
        ASSERT_EQ(lensflare.m_bShown, 1) << k.what;
        Camera.forwardAxis = k.forward;
        Engine.m_bCameraAttached = k.attached;
        game.cutscene = k.cutscene;
        lensflare.Update();
        EXPECT_EQ(lensflare.m_bShown, 0) << k.what;
        EXPECT_EQ(Engine.GetObjectState(lensflare.m_pElements[3]) & 1, 0u) << k.what;
    }
}

TEST_F(Flare, GlowOffBelowHalfAndRingsFaint) {
    lensflare.Init();
    // Horizontal sine 0.7: l = 0.4309735, m = 0.381.
    Camera.forwardAxis = {0.7f, 0, 0.7141428f};
    lensflare.Update();
    ASSERT_EQ(lensflare.m_bShown, 1);
    const float m = (1.1309735f - 0.7f) * 0.8841941f;
    // With m at 0.381 the term (m - 0.5) * 2 is negative, and squaring it would give a faint
    // positive glow again. The element therefore has to be hidden, not just coloured.
    EXPECT_EQ(Engine.GetObjectState(lensflare.m_pElements[10]) & 1, 0u);
    EXPECT_NEAR(Red(lensflare.m_pElements[1]), std::pow(m * 0.35f, 0.25f), 1.0f / 255);
}

TEST_F(Flare, NearZeroDenominatorsCountAsOneHundredth) {
    lensflare.Init();
    // Sun straight down the y axis: |S.xz| = 0, and the forward has no x, y.
    lensflare.m_vSunDir = {0, -1, 0};
    // The members are set directly and ComputeSunAngles is called alone, since Update would fetch
    // the sun direction from the engine again. Here numerator and denominator are both zero, and
    // the division would give NaN without the replacement.
    lensflare.m_vCamForward = {0, 0, 1};
    lensflare.ComputeSunAngles();
    EXPECT_FLOAT_EQ(lensflare.m_fHorizontalSine, 0.0f);
    lensflare.m_vSunDir = {0.00005f, 0.6f, 0.8f};
    lensflare.m_vCamForward = {0.00001f, 0.00001f, 1};
    lensflare.ComputeSunAngles();
    // |S.xy| |F.xy| is below 0.0001: vertical sine = (F.x S.y - S.x F.y) / 0.01.
    EXPECT_NEAR(lensflare.m_fVerticalSine, (0.00001f * 0.6f - 0.00005f * 0.00001f) / 0.01f, 1e-7);
    EXPECT_NEAR(lensflare.m_fHorizontalSine, (0.8f * 0.00001f - 0.00005f * 1.0f) / (0.8f * 1.0f), 1e-6);
}

TEST_F(Flare, WallHidesTheFlareWithinAFifthOfASecondAndItsRemovalShowsIt) {
    lensflare.Init();
    Engine.m_fFrameTime = 0.1f;  // 0.2 is two frames exactly in floats
    lensflare.m_fOcclusionTimer = 0;  // the first update asks
    lensflare.Update();
    ASSERT_EQ(lensflare.m_bShown, 1);
    // The wall stands 370 ahead of the camera, across its line to the sun.
    EWorldObject* wall = world.Add("wall", Shape().Box({-500, -500, 0}, {500, 500, 20}), {10, 20, 400});
    ASSERT_NE(wall, nullptr);
    int frames = 0;
    while (lensflare.m_bShown && frames < 10) lensflare.Update(), ++frames;
    EXPECT_EQ(lensflare.m_bShown, 0);
    EXPECT_LE(frames * 0.1f, 0.2f + 1e-4);
    // The update before the wall was added has just asked and got a clear view, so the flare must
    // outlast the first 0.1 s frame. The loops stop at 10 frames so that a flare that never
    // changes fails the test and doesn't hang it.
    EXPECT_GE(frames, 2) << "the answer is cached between queries";
    Engine.DeleteObject(wall);
    frames = 0;
    while (!lensflare.m_bShown && frames < 10) lensflare.Update(), ++frames;
    EXPECT_EQ(lensflare.m_bShown, 1);
    EXPECT_LE(frames * 0.1f, 0.2f + 1e-4);
}

TEST_F(Flare, MissingScriptShortScriptLevelScriptAndDisabled) {
    // The level's own script wins over the default one.
    world.dir().write("scripts/cs/own.txt", FlareScript(2));
    game.hasLevel = true;
    // The path has backslashes although the file was written with forward slashes, so this also
    // checks that the loader resolves game paths.
    game.levelFlare = "scripts\\cs\\own.txt";
    lensflare.Init();
    ASSERT_NE(lensflare.m_pElements[0], nullptr);
    EXPECT_STREQ(lensflare.m_pElements[0]->m_szFileName, "flare0.tga");
    // Missing lines read as empty: the later elements have size 0 and no texture.
    EXPECT_FLOAT_EQ(lensflare.m_fSize[5], 0.0f);
    EXPECT_FLOAT_EQ(lensflare.m_fBrightness[5], 0.0f);
    lensflare.Update();
    lensflare.Release();
    for (auto* e : lensflare.m_pElements) EXPECT_EQ(e, nullptr);
    EXPECT_EQ(lensflare.m_bActive, 0);

    game.levelFlare = "scripts\\cs\\missing.txt";
    lensflare.Init();
    EXPECT_EQ(lensflare.m_bActive, 1);
    // The default script written by SetUp still exists, yet no element is made: a level script
    // that can't be found is not replaced by the default. The flare counts as active all the same.
    for (auto* e : lensflare.m_pElements) EXPECT_EQ(e, nullptr);
    lensflare.Update();  // moves and colours nothing
    lensflare.Release();

    game.hasLevel = false;
    g_Settings.DisableLensFlares = 1;
    // The object count shows that a disabled flare creates nothing in the engine, not even hidden
    // elements.
    const int before = Engine.ObjectCount();
    lensflare.Init();
    EXPECT_EQ(lensflare.m_bActive, 0);
    EXPECT_EQ(Engine.ObjectCount(), before);
    lensflare.Update();
    // The sun direction is still refreshed, normalised.
    EXPECT_FLOAT_EQ(lensflare.m_vSunDir.z, -1.0f);
}

// ---- snow ---------------------------------------------------------------------------

class SnowTest : public Weather {
protected:
    // The identity orientation makes a flake quad's right and up the world's x and y, which the
    // vertex check relies on. With SnowPhysics 0 the floor is taken as 240 below the camera,
    // without regard to meshes.
    void SetUp() override {
        Weather::SetUp();
        Camera.position = {100, 200, 300};
        Camera.applied = Orientation();
        g_Settings.SnowPhysics = 0;
    }
    float Y(int layer, int i) const { return Snow.m_vPos[layer][i].y; }
};

TEST_F(SnowTest, FlakeCountsAndTheBlockCopy) {
    Snow.Init();
    ASSERT_EQ(Snow.m_bInitialised, 1);
    ASSERT_EQ(dev.buffers.size(), 2u);
    // One buffer a layer, sized for the maximum: 4096 flakes * 6 vertices * 24 bytes = 589824.
    EXPECT_EQ(dev.buffers[0].length, 589824u);
    struct Case { int setting, count; } cases[] = {{0, 0}, {240, 240}, {10000, 4096}, {-1, 4096}};
    game.frames = 120;
    for (const Case& k : cases) {
        g_Settings.SnowNumFlakes = k.setting;
        // Update turns the setting into the count that Render draws, so it has to run after each
        // change. Settings over 4096 and the negative one both end at 4096.
        Snow.Update();
        EXPECT_EQ(Snow.m_iCount, k.count) << k.setting;
        dev.draws.clear();
        Snow.Render();
        if (k.count == 0) {
            EXPECT_TRUE(dev.draws.empty());
            continue;
        }
        ASSERT_EQ(dev.draws.size(), 2u);
        EXPECT_EQ(dev.draws[0].triangles, pgfx::UINT(2 * k.count));
        EXPECT_EQ(dev.draws[1].stride, 24u);
    }
    // The buffer holds the quads of the layer's flakes, swayed.
    const auto* v = reinterpret_cast<const SnowVertex*>(dev.buffers[1].vb->bytes.get());
    // The last case left 4096 flakes, so the quad of flake 4095 is filled. Layer 1 sways half a
    // turn away from layer 0, by 1.5 in x and 2 in z; the added 2 is the quad's half size.
    const float a = Snow.m_fClock * 4;
    const D3DXVECTOR3& f = Snow.m_vPos[1][4095];
    const SnowVertex& top = v[4095 * 6 + 1];  // P + U + R
    EXPECT_NEAR(top.x, f.x + 1.5f * std::sin(a + 3.1415927f) + 2, 1e-3);
    EXPECT_NEAR(top.y, f.y + 2, 1e-3);
    EXPECT_NEAR(top.z, f.z + 2 * std::cos(a + 3.1415927f), 1e-3);
    EXPECT_EQ(top.color, 0xFFFFFFFFu);
    EXPECT_EQ(top.u, 1.0f);
    EXPECT_EQ(top.v, 0.0f);
}

TEST_F(SnowTest, NoSnowInTheFirst120Frames) {
    Snow.Init();
    Snow.Update();
    game.frames = 119;
    Snow.Render();
    EXPECT_TRUE(dev.draws.empty());
    game.frames = 120;
    Snow.Render();
    EXPECT_EQ(dev.draws.size(), 2u);
}

TEST_F(SnowTest, InitialFlakesFillTheBoxAndNewOnesTheUpperHalf) {
    Snow.Init();
    float lo = 1e9f, hi = -1e9f;
    // The box reaches 600 above and below the camera's 200. With 4096 flakes the lowest and
    // highest are all but certain to come within 100 of its ends.
    for (int i = 0; i < 4096; ++i) lo = std::fmin(lo, Y(0, i)), hi = std::fmax(hi, Y(0, i));
    EXPECT_LT(lo, 200 - 500);
    EXPECT_GT(hi, 200 + 500);
    EXPECT_GE(lo, 200 - 600);
    for (int i = 0; i < 64; ++i) Snow.RespawnFlake(i, false, 0);
    for (int i = 0; i < 64; ++i) EXPECT_GE(Y(0, i), 200.0f) << i;
}

TEST_F(SnowTest, SidewaysWrapVerticalRespawnAndTheFloor) {
    g_Settings.SnowNumFlakes = 4;
    Snow.Init();
    // With no time passing the flakes don't fall, so any change of position comes from the wrap or
    // the respawn.
    Engine.m_fFrameTime = 0;
    Snow.m_vPos[0][0] = {100 + 1399, 200, 300};    // stays: inside
    Snow.m_vPos[0][1] = {100 - 1401, 150, 300 + 5};  // wraps in x
    Snow.m_vPos[0][2] = {100, 200, 300 + 1401};     // wraps in z
    Snow.m_vPos[0][3] = {100, 200 - 239, 300};      // above the floor, kept
    for (int i = 0; i < 4; ++i) Snow.m_fGround[0][i] = 200 - 240;
    Snow.Update();
    EXPECT_FLOAT_EQ(Snow.m_vPos[0][0].x, 100 + 1399);
    // The box is 2800 wide, so a flake 1401 to one side comes back 1399 on the other: -1301 + 2800
    // = 1499. Its height is kept, as the next line checks.
    EXPECT_FLOAT_EQ(Snow.m_vPos[0][1].x, 100 + 1399);
    EXPECT_FLOAT_EQ(Snow.m_vPos[0][1].y, 150);
    EXPECT_FLOAT_EQ(Snow.m_vPos[0][2].z, 300 - 1399);
    EXPECT_FLOAT_EQ(Y(0, 3), 200 - 239);
    // One unit more: below the floor, placed anew in the upper half.
    Snow.m_vPos[0][3].y = 200 - 241;
    Snow.Update();
    EXPECT_GE(Y(0, 3), 200.0f);
    // A fast vertical camera move places them anew round the new height.
    Camera.position.y = 5000;
    // The flakes near 200 are now far more than 600 below the camera. They are placed afresh
    // instead of being shifted, and their floor is worked out again as 5000 - 240 = 4760.
    Snow.Update();
    for (int i = 0; i < 4; ++i) EXPECT_GE(Y(0, i), 5000.0f) << i;
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(Snow.m_fGround[0][i], 5000 - 240) << i;
}

TEST_F(SnowTest, PauseFreezesTheFlakesButNotTheSway) {
    g_Settings.SnowNumFlakes = 8;
    Snow.Init();
    const D3DXVECTOR3 p = Snow.m_vPos[0][5];
    const float clock = Snow.m_fClock;
    g_Settings.GameRunning = 0;
    Snow.Update();
    EXPECT_FLOAT_EQ(Snow.m_vPos[0][5].x, p.x);
    EXPECT_FLOAT_EQ(Snow.m_vPos[0][5].y, p.y);
    EXPECT_GT(Snow.m_fClock, clock);
    g_Settings.GameRunning = 1;
    Snow.Update();
    // Layer 0 falls along (-12, -32, -8) a second, so one frame moves a flake by -0.6 in x and
    // -1.6 in y.
    EXPECT_NEAR(Snow.m_vPos[0][5].y, p.y - 32 * 0.05f, 1e-3);
    EXPECT_NEAR(Snow.m_vPos[0][5].x, p.x - 12 * 0.05f, 1e-3);
}

// Where the segment from p along w crosses the plane y = h, when it does.
bool Crosses(const D3DXVECTOR3& p, const D3DXVECTOR3& w, float h, float* x, float* z) {
    // A positive product means both ends lie on the same side of the plane; an end on the plane
    // counts as a crossing. The second test prevents a division by zero for a level segment lying
    // in the plane. On false x and z are not written.
    if ((p.y - h) * (p.y + w.y - h) > 0 || w.y == 0) return false;
    const float t = (h - p.y) / w.y;
    *x = p.x + t * w.x;
    *z = p.z + t * w.z;
    return true;
}

TEST_F(SnowTest, RoofDiscardsAFlakeAndTheGroundSetsItsHeight) {
    g_Settings.SnowPhysics = 1;
    Camera.position = {0, 0, 0};
    // A roof over the half x < 0 at 900, a floor at -100 under x > 0.
    world.Add("roof", Shape().Box({-3000, 900, -3000}, {0, 920, 3000}), {0, 0, 0});
    world.Add("floor", Shape().Box({0, -120, -3000}, {3000, -100, 3000}), {0, 0, 0});
    Snow.Init();
    // Layer 0 falls along (-12, -32, -8): 1024 units of it, backwards and forwards.
    const float l = std::sqrt(12.0f * 12 + 32 * 32 + 8 * 8);
    // The scaled vector is about (350, 934, 233), so a flake below about -34 can't reach the roof
    // at 900 and is rightly kept.
    const D3DXVECTOR3 up{12 / l * 1024, 32 / l * 1024, 8 / l * 1024}, down{-up.x, -up.y, -up.z};
    int underRoof = 0, overFloor = 0, open = 0;
    auto inside = [](float x, float z, float x0, float x1) {
        // The margin of 5 leaves out hits close to an edge, where rounding could decide between
        // hit and miss.
        return x > x0 + 5 && x < x1 - 5 && z > -2995 && z < 2995;
    };
    for (int i = 0; i < 4096; ++i) {
        const D3DXVECTOR3& p = Snow.m_vPos[0][i];
        // An x of exactly -1e8 marks a discarded flake. The value is far outside the snow box, so
        // no placed flake can be mistaken for one.
        if (p.x == -1e8f) {
            ++underRoof;
            continue;
        }
        float x = 0, z = 0;
        EXPECT_FALSE(Crosses(p, up, 900, &x, &z) && inside(x, z, -3000, 0)) << i << " sees the roof";
        if (Crosses(p, down, -100, &x, &z) && inside(x, z, 0, 3000)) {
            ++overFloor;
            EXPECT_NEAR(Snow.m_fGround[0][i], -100, 0.5f) << i;
        } else if (!Crosses(p, down, -100, &x, &z) && !Crosses(p, down, -120, &x, &z)) {
            // These flakes started below the slab's underside at -120. Those that pass the floor's
            // height beyond its edges fall into neither group.
            ++open;
            EXPECT_FLOAT_EQ(Snow.m_fGround[0][i], -240) << i << ": nothing below, the floor under the camera";
        }
    }
    // Without these minimum counts the loop could pass with a branch that was never entered.
    EXPECT_GT(underRoof, 200);
    EXPECT_GT(overFloor, 100);
    EXPECT_GT(open, 100);
    // The next update places each discarded flake anew; none stays under cover.
    g_Settings.SnowNumFlakes = 4096;
    Snow.Update();
    for (int i = 0; i < 4096; ++i) {
        const D3DXVECTOR3& p = Snow.m_vPos[0][i];
        // A new position can land under the roof again, in which case the flake is discarded once
        // more and waits for a later update.
        if (p.x == -1e8f) continue;  // discarded again
        float x = 0, z = 0;
        EXPECT_FALSE(Crosses(p, up, 900, &x, &z) && inside(x, z, -3000, 0)) << i;
    }
}

}  // namespace
