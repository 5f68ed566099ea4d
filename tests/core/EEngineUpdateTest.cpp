// The engine's frame update: the order of its steps, the clock with its
// clamp and time skip, the engine keys, the menu, deferred deletions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "tests/core/EEngineFakes.h"

using namespace enginetest;

namespace {

double g_now = 0;
double TestClock() { return g_now; }

// A rig whose engine runs on the test clock, initialised, world started.
struct UpdateRig : EngineRig {
    UpdateRig() {
        g_now = 100.0;
        engine->SetClock(&TestClock);
        engine->m_dLastTime = 100.0;
        engine->m_bInitialised = 1;
        engine->m_bWorldStarted = 1;
        engine->m_bKeyboardAcquired = 1;
        g_Settings = GlobalSettings();
    }
    ~UpdateRig() { g_Settings = GlobalSettings(); }
    bool Frame(double seconds) {
        g_now += seconds;
        log.clear();
        return engine->Update();
    }
};

bool Has(const Log& log, const std::string& entry) { return std::find(log.begin(), log.end(), entry) != log.end(); }

}  // namespace

TEST(EEngineUpdate, StepsRunInTheirFixedOrder) {
    UpdateRig r;
    EWorldObject* wall = r.Add(OBJ_MESH);                     // slot 0
    EWorldObject* lamp = r.Add(OBJ_POINT_LIGHT, "");          // slot 1
    EWorldObject* guard = r.Add(OBJ_SKINNED, "g.x", "guard");  // slot 2
    EWorldObject* gun = r.Add(OBJ_MESH);                      // slot 3
    EWorldObject* frozen = r.Add(OBJ_MESH);                   // slot 4
    EWorldObject* doomed = r.Add(OBJ_MESH);                   // slot 5
    r.engine->LinkObjectBySocket(gun, true, "guard", "hand");
    r.Payload<FakeCharacter>(guard)->m_pos = D3DXVECTOR3(5, 0, 0);
    frozen->m_dwState |= STATE_FROZEN;
    frozen->m_fDeathTimer = 0.01f;
    wall->m_fDeathTimer = 0.01f;
    doomed->m_bDeleteMe = 1;
    r.engine->m_bLightRecalcPending = 1;
    r.engine->m_bWorldStarted = 0;
    g_Settings.g_bHasShadowDepthFormat = 1;
    g_Settings.AutoScreenshotTime = 1.0f;
    r.services.m_hubFrames = 201;
    r.services.m_keys[13] = true;  // F8: the engine keys run between characters and paths
    auto* pane = new FakePane(r.log);
    r.engine->m_pPanes[7] = pane;
    r.engine->m_fPaneLife[7] = 1.0f;
    (void)lamp;

    ASSERT_TRUE(r.Frame(0.02));
    const Log want = {
        "first-update", "sky-light 0", "characters", "screenshot", "bezier",
        // the slot pass: mesh, light, character shadow, linked mesh, death timer
        "mesh0", "death0", "light1", "shadow2", "mesh3", "mesh5",
        "tree-shadow", "falling", "plants", "listener", "pane", "recalc-lights",
        // the deferred deletion at the end of the same frame
        "destroy-mesh5", "catch-remove5", "isect-remove5",
        // then the automatic screenshot
        "screenshot"};
    EXPECT_EQ(r.log, want);
    EXPECT_FALSE(doomed->m_bActive);
    EXPECT_EQ(r.Payload<FakeMesh>(gun)->m_pos, D3DXVECTOR3(5, 10, 0));  // on the guard's hand socket
    EXPECT_FLOAT_EQ(frozen->m_fDeathTimer, 0.01f);                       // frozen: untouched

    // The switches of the console variables gate their steps.
    g_Settings.UpdateModels = 0;
    g_Settings.UpdateLights = 0;
    g_Settings.DrawTreeShadows = 0;
    g_Settings.DrawDepthShadows = 0;
    r.engine->m_bLightRecalcPending = 0;
    ASSERT_TRUE(r.Frame(0.02));
    for (const char* skipped : {"characters", "bezier", "light1", "shadow2", "tree-shadow", "first-update"})
        EXPECT_FALSE(Has(r.log, skipped)) << skipped;
    EXPECT_TRUE(Has(r.log, "mesh0"));
    EXPECT_FALSE(Has(r.log, "death0"));  // a death runs once

    // Right after a saved game is restored the paths wait for three player frames.
    g_Settings.UpdateModels = 1;
    r.services.m_restored = true;
    r.services.m_playerFrames = 2;
    ASSERT_TRUE(r.Frame(0.02));
    EXPECT_TRUE(Has(r.log, "characters"));
    EXPECT_FALSE(Has(r.log, "bezier"));
    r.services.m_playerFrames = 3;
    ASSERT_TRUE(r.Frame(0.02));
    EXPECT_TRUE(Has(r.log, "bezier"));
}

TEST(EEngineUpdate, NothingRunsWithoutFocusOrElapsedTime) {
    UpdateRig r;
    r.Add(OBJ_MESH);
    EXPECT_FALSE(r.Frame(0.0));
    EXPECT_TRUE(r.log.empty());
    r.services.m_focus = false;
    EXPECT_FALSE(r.Frame(0.1));
    EXPECT_TRUE(r.log.empty());
    r.services.m_focus = true;
    r.engine->m_bInitialised = 0;
    EXPECT_FALSE(r.Frame(0.1));
    EXPECT_TRUE(r.log.empty());
}

TEST(EEngineUpdate, ClockClampTimeSkipAndPrecision) {
    UpdateRig r;
    struct Case {
        double step;
        bool skip;
        float frame;
    } cases[] = {{0.016, false, 0.016f}, {2.0, false, 0.5f}, {2.0, true, 50.0f}, {0.01, true, 1.0f}};
    for (const Case& c : cases) {
        r.engine->m_bTimeSkip = c.skip;
        r.engine->m_bCameraAttached = c.skip;  // the skip lasts while the camera is attached
        ASSERT_TRUE(r.Frame(c.step));
        EXPECT_NEAR(r.engine->m_fFrameTime, c.frame, 1e-4f) << c.step << " " << c.skip;
    }

    // After eleven days of uptime a 60 Hz frame still measures 1/60 s.
    r.engine->m_bTimeSkip = 0;
    r.engine->m_bCameraAttached = 0;
    g_now = 1.0e6;
    r.engine->m_dLastTime = 1.0e6;
    ASSERT_TRUE(r.Frame(1.0 / 60.0));
    EXPECT_NEAR(r.engine->m_fFrameTime, 1.0f / 60.0f, 1e-6f);
    const float before = r.engine->m_fWorldTime;
    ASSERT_TRUE(r.Frame(1.0 / 60.0));
    EXPECT_NEAR(r.engine->m_fWorldTime - before, 1.0f / 60.0f, 1e-4f);
}

TEST(EEngineUpdate, TimeSkipIsLatchedByItsKeysUntilTheAttachmentEnds) {
    UpdateRig r;
    EWorldObject* cam = r.Add(OBJ_MESH, "cam.x", "cam");
    EWorldObject* target = r.Add(OBJ_MESH, "t.x", "target");
    r.Payload<FakeMesh>(target)->m_pos = D3DXVECTOR3(0, 0, 100);
    cam->m_dwState = 0x5;
    r.engine->AttachCamera(cam, target);
    EXPECT_EQ(cam->m_dwState, STATE_HIDDEN_FROM_BULLETS);
    r.engine->Prerender();
    ASSERT_EQ(r.engine->m_bCameraAttached, 1);

    r.services.m_keys[7] = true;  // Space
    ASSERT_TRUE(r.Frame(0.01));
    r.services.m_keys[7] = false;
    EXPECT_EQ(r.engine->m_bTimeSkip, 1);
    ASSERT_TRUE(r.Frame(0.01));
    EXPECT_NEAR(r.engine->m_fFrameTime, 1.0f, 1e-4f);  // still skipping with the key released

    r.engine->AttachCamera(nullptr, nullptr);
    EXPECT_EQ(cam->m_dwState, 0x5u);  // restored
    r.engine->Prerender();
    EXPECT_EQ(r.engine->m_bCameraAttached, 0);
    ASSERT_TRUE(r.Frame(0.01));
    EXPECT_EQ(r.engine->m_bTimeSkip, 0);
    EXPECT_TRUE(Has(r.log, "stop-sounds"));
    EXPECT_TRUE(Has(r.log, "fade"));
    ASSERT_TRUE(r.Frame(0.01));
    EXPECT_NEAR(r.engine->m_fFrameTime, 0.01f, 1e-4f);

    // Escape does not latch without an attached camera.
    r.services.m_keys[11] = true;
    ASSERT_TRUE(r.Frame(0.01));
    EXPECT_EQ(r.engine->m_bTimeSkip, 0);
}

TEST(EEngineUpdate, EngineKeys) {
    UpdateRig r;
    int shots = 0, saves = 0;
    r.services.m_keys[13] = true;  // F8 held over three frames
    r.services.m_keys[22] = true;  // Home held
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(r.Frame(0.5));
        shots += static_cast<int>(std::count(r.log.begin(), r.log.end(), "screenshot"));
        saves += static_cast<int>(std::count(r.log.begin(), r.log.end(), "save-keys"));
    }
    EXPECT_EQ(shots, 1);
    EXPECT_EQ(saves, 3);
    EXPECT_NEAR(r.services.m_gamma, 1.75f, 1e-5f);
    r.services.m_keys[13] = false;
    ASSERT_TRUE(r.Frame(0.5));
    r.services.m_keys[13] = true;
    ASSERT_TRUE(r.Frame(0.5));
    EXPECT_TRUE(Has(r.log, "screenshot"));  // pressed again
    EXPECT_NEAR(r.services.m_gamma, 2.0f, 1e-5f);  // clamped by the camera

    // Keys are not read while the key manager lacks the keyboard.
    r.services.m_keyboard = false;
    r.services.m_keys[10] = true;
    ASSERT_TRUE(r.Frame(0.5));
    EXPECT_FALSE(Has(r.log, "open-console"));
}

TEST(EEngineUpdate, MenuHoldsTheWorldStill) {
    UpdateRig r;
    EWorldObject* mesh = r.Add(OBJ_MESH);
    r.Payload<FakeMesh>(mesh)->m_nextCountdown = 10;  // would wait ten seconds normally
    mesh->m_fDeathTimer = 0.01f;
    r.engine->m_pPanes[0] = new FakePane(r.log);
    r.engine->m_fPaneLife[0] = 0.5f;
    r.services.m_menu = true;

    ASSERT_TRUE(r.Frame(0.1));
    EXPECT_FALSE(Has(r.log, "mesh0"));
    EXPECT_FALSE(Has(r.log, "characters"));
    EXPECT_FLOAT_EQ(mesh->m_fDeathTimer, 0.01f);
    EXPECT_TRUE(Has(r.log, "pane"));  // glass and grass still run
    EXPECT_TRUE(Has(r.log, "plants"));

    r.services.m_menuScene = true;
    ASSERT_TRUE(r.Frame(0.1));
    ASSERT_TRUE(r.Frame(0.1));
    EXPECT_TRUE(Has(r.log, "characters"));
    EXPECT_TRUE(Has(r.log, "mesh0"));  // every frame, no countdown
    EXPECT_FLOAT_EQ(mesh->m_fDeathTimer, 0.01f);

    // A pane's life ends: destroyed and its slot emptied.
    r.services.m_menu = false;
    ASSERT_TRUE(r.Frame(0.5));
    EXPECT_TRUE(Has(r.log, "pane-destroy"));
    EXPECT_EQ(r.engine->m_pPanes[0], nullptr);
}

TEST(EEngineUpdate, StraightMotionStopsOrStartsAgain) {
    UpdateRig r;
    EWorldObject* lift = r.Add(OBJ_MESH);
    EWorldObject* belt = r.Add(OBJ_MESH);
    r.engine->SetObjectPosition(lift, D3DXVECTOR3(0, 10, 0));
    r.engine->SetStraightMoving(lift, true, D3DXVECTOR3(0, 4, 0), 8, true);
    r.engine->SetStraightMoving(belt, true, D3DXVECTOR3(2, 0, 0), 3, false);
    ASSERT_TRUE(r.Frame(0.5));
    EXPECT_EQ(lift->m_vPos, D3DXVECTOR3(0, 12, 0));
    EXPECT_EQ(belt->m_vPos, D3DXVECTOR3(1, 0, 0));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(r.Frame(0.5));
    // 4 x 2 s = 8 is not past the limit; the next step is, and the limit's
    // value (8) is then taken as the time.
    EXPECT_EQ(lift->m_vPos, D3DXVECTOR3(0, 18, 0));
    EXPECT_EQ(belt->m_vPos, D3DXVECTOR3(0, 0, 0));  // 4 > 3: back to the anchor
    ASSERT_TRUE(r.Frame(0.5));
    EXPECT_EQ(lift->m_bStraightAtEnd, 1);
    EXPECT_EQ(lift->m_vPos, D3DXVECTOR3(0, 42, 0));
    EXPECT_EQ(r.Payload<FakeMesh>(lift)->m_pos, lift->m_vPos);
    ASSERT_TRUE(r.Frame(0.5));
    EXPECT_EQ(lift->m_vPos, D3DXVECTOR3(0, 42, 0));  // stays at its end
}

TEST(EEngineUpdate, AutoScreenshotsAndObjectCount) {
    UpdateRig r;
    g_Settings.AutoScreenshotTime = 1.0f;
    r.services.m_hubFrames = 200;
    ASSERT_TRUE(r.Frame(0.5));
    EXPECT_FALSE(Has(r.log, "screenshot"));  // not before frame 201
    r.services.m_hubFrames = 201;
    int shots = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(r.Frame(0.5));
        shots += static_cast<int>(std::count(r.log.begin(), r.log.end(), "screenshot"));
    }
    EXPECT_EQ(shots, 3);  // at once, then every second
    r.Add(OBJ_MESH);
    ASSERT_TRUE(r.Frame(0.5));
    float total = -1;
    ASSERT_TRUE(Console::GetVar("TotalObjects", total));
    EXPECT_FLOAT_EQ(total, 1.0f);
}

TEST(EEngineUpdate, SkyLightChannelsThroughTheConsole) {
    UpdateRig r;
    r.engine->WireConsoleHooks();
    r.engine->SetSkyLightColor(0xFF102030u);
    Console::Set("skylightg", "200.9", 0);  // truncated, alpha cleared
    float g = 0;
    r.engine->GetSkyLightG(&g);
    EXPECT_FLOAT_EQ(g, 200);
    uint32_t c = 0;
    r.engine->GetSkyLightColor(&c);
    EXPECT_EQ(c, 0x0010C830u);
    r.engine->SetSkyLightR(-5);
    r.engine->SetSkyLightB(1000);
    r.engine->GetSkyLightColor(&c);
    EXPECT_EQ(c, 0x0000C8FFu);

    // The frame builds light 0 from the colour and the direction.
    g_ConsoleHooks.SetSkyLightDirection(0, -1, 0);
    ASSERT_TRUE(r.Frame(0.1));
    EXPECT_FLOAT_EQ(r.services.m_sky.Diffuse.g, 200.0f / 255.0f);
    EXPECT_FLOAT_EQ(r.services.m_sky.Ambient.b, 1.0f);
    EXPECT_FLOAT_EQ(r.services.m_sky.Direction.y, -1.0f);
    EXPECT_EQ(g_vMainLightDir, D3DXVECTOR3(0, -1, 0));

    g_ConsoleHooks.RequestQuit();
    EXPECT_EQ(r.engine->m_bQuit, 1);
    g_ConsoleHooks = ConsoleHooks();
}

TEST(EEngineUpdate, AuroraPlaysItsPicturesThenPauses) {
    UpdateRig r;
    r.engine->m_bAurora = 1;
    for (int i = 1; i <= 30; ++i) {
        ASSERT_TRUE(r.Frame(0.125));
        ASSERT_EQ(r.engine->m_iAuroraFrame, i);
    }
    ASSERT_TRUE(r.Frame(0.125));
    EXPECT_EQ(r.engine->m_iAuroraFrame, 31);  // the last picture, then hidden
    EXPECT_GE(r.engine->m_fAuroraPause, 4.0f);
    EXPECT_LT(r.engine->m_fAuroraPause, 10.0f);
    int frames = 0;
    while (r.engine->m_fAuroraPause > 0 && frames < 100) {
        ASSERT_TRUE(r.Frame(0.5));
        ++frames;
    }
    EXPECT_GE(frames, 8);
    EXPECT_LE(frames, 20);
    EXPECT_EQ(r.engine->m_iAuroraFrame, 0);
    EXPECT_FLOAT_EQ(r.engine->m_fAuroraFrameTimer, 0.2f);
}

TEST(EEngineUpdate, PrerenderPlacesTheCrosshairInFrontOfTheCamera) {
    struct CameraServices : RecordingServices {
        using RecordingServices::RecordingServices;
        void GetCameraPosition(D3DXVECTOR3* out) override { *out = D3DXVECTOR3(1, 2, 3); }
        // A direction off every axis, so no two components can trade places unseen.
        void GetCameraViewDirection(D3DXVECTOR3* out) override { *out = D3DXVECTOR3(0.48f, 0.6f, 0.64f); }
    };
    UpdateRig r;
    CameraServices camera(r.log);
    r.engine->SetServices(&camera);
    EWorldObject* cross = r.Add(OBJ_SPRITE, "cross.spr");
    r.engine->m_pCrosshair = cross;
    r.engine->Prerender();
    FakeSprite* s = r.Payload<FakeSprite>(cross);
    EXPECT_NEAR(s->m_pos.x, 1 + 8 * 0.48f, 1e-5f);
    EXPECT_NEAR(s->m_pos.y, 2 + 8 * 0.6f, 1e-5f);
    EXPECT_NEAR(s->m_pos.z, 3 + 8 * 0.64f, 1e-5f);
    EXPECT_EQ(s->m_scale, D3DXVECTOR3(0.3f, 0.3f, 0.3f));
    EXPECT_EQ(s->m_colour, 0x02020202u);
    EXPECT_EQ(r.engine->m_bCameraAttached, 0);
    r.engine->DeleteObject(cross);
    EXPECT_EQ(r.engine->m_pCrosshair, nullptr);
    r.engine->SetServices(&r.services);
}
