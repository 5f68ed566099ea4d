// A character's sight of the player (the refusals, the throttle and what a
// test sets) and its hat at the hat socket, on an empty world.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai/postacmgr.h"
#include "core/base/Base.h"
#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "tests/support/SeamDoubles.h"

namespace {

// Stands in for the game: the tests set its fields and the sight code reads them back through
// these calls. The starting 200 frames are enough for a sight test to run, while 149 are too few.
class SightGame final : public testsupport::InertGameServices {
public:
    int frames = 200;
    bool dead = false, cutscene = false;
    int FrameCounter() override { return frames; }
    bool PlayerDead() override { return dead; }
    bool InCutscene() override { return cutscene; }
};

// A skinned body with one socket, "head_hat", at (5, 170, -3).
class Body final : public CharacterPayload {
public:
    // Either output may be null and is then left alone. Any other socket name fails, which the
    // "helmet" case of the hat test relies on.
    bool GetSocket(const char* name, D3DXVECTOR3* pos, Orientation* o) override {
        if (std::string(name) != "head_hat") return false;
        if (pos) *pos = D3DXVECTOR3(5, 170, -3);
        if (o) o->FromYawPitchRoll(0.25f, 0, 0);
        return true;
    }
};

// The engine, the camera and the settings are globals, so this fixture borrows two engine slots,
// points them at its own payload members and gives everything back in TearDown.
class Sight : public ::testing::Test {
public:
    testsupport::InertSeams seams;
    SightGame game;
    GlobalSettings saved;
    strpostacdsc desc;
    strpostac c;
    Body body;
    MeshPayload hatPayload;
    EWorldObject* object = nullptr;
    EWorldObject* hat = nullptr;

    // Also called by hand inside a test, so it rebuilds every input from scratch. The settings are
    // copied before a case changes them; a second SetUp without a TearDown between would save the
    // changed ones.
    void SetUp() override {
        game.frames = 200;
        game.dead = game.cutscene = false;
        desc = strpostacdsc();
        c = strpostac();
        saved = g_Settings;
        Engine.SetGameServices(&game);
        Engine.m_bCameraAttached = 0;
        Engine.m_fFrameTime = 0.02f;
        Camera.SetFarZ(10240);
        Camera.SetPosition(D3DXVECTOR3(0, 100, 0));
        object = Engine.Slot(500);
        object->Reset();
        object->m_bActive = 1;
        object->m_iType = OBJ_SKINNED;
        object->m_pObject = &body;
        object->m_dwState = 0x0D;
        hat = Engine.Slot(501);
        hat->Reset();
        hat->m_bActive = 1;
        hat->m_iType = OBJ_MESH;
        hat->m_pObject = &hatPayload;
        c.desc = &desc;
        c.object = object;
        c.hat = hat;
        c.position = D3DXVECTOR3(0, 0, 3200);  // 3201.6 from the camera
        c.facing.FromYawPitchRoll(3.14159265f, 0, 0);  // looking back toward the camera
    }
    void TearDown() override {
        // The payloads are members of the fixture, so the slots let go of them before the reset
        // and keep no pointer to them afterwards.
        for (EWorldObject* o : {object, hat}) {
            o->m_pObject = nullptr;
            o->Reset();
        }
        Engine.SetGameServices(nullptr);
        Engine.m_fFrameTime = 0;
        g_Settings = saved;
    }
};

TEST_F(Sight, EachRefusalAnswersNoWithoutTesting) {
    struct Case {
        const char* name;
        void (*set)(Sight&);
    };
    // Each entry spoils one condition of a setup in which the player would otherwise be seen.
    const Case cases[] = {
        {"invisible", [](Sight&) { g_Settings.invisible = 1; }},
        {"camera held", [](Sight&) { Engine.m_bCameraAttached = 1; }},
        {"never looks at the player", [](Sight& t) { t.desc.nie_patrz_na_gracza = 1; }},
        {"player dead", [](Sight& t) { t.game.dead = true; }},
        {"cutscene", [](Sight& t) { t.game.cutscene = true; }},
        {"frame 149", [](Sight& t) { t.game.frames = 149; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh fixture for each case keeps one refusal from hiding the next.
        SetUp();
        k.set(*this);
        // The stored answer is yes and the timer has run out, so a no can come neither from the
        // last answer nor from the throttle. The distance of 5 is a marker: a test that ran would
        // replace it with about 3201.6.
        c.seesPlayer = 1;
        c.sightTimer = 0;
        c.playerDistance = 5;
        EXPECT_FALSE(postacmgr::UpdateSight(&c));
        EXPECT_FLOAT_EQ(c.playerDistance, 5) << "no test ran";
        TearDown();
    }
    EXPECT_FALSE(postacmgr::UpdateSight(nullptr));
}

TEST_F(Sight, ATestSetsDistanceThrottleAndFrontThenTheLastAnswerStands) {
    g_Settings.MeshUpdateCoef = 2.0f;
    EXPECT_TRUE(postacmgr::UpdateSight(&c));  // nothing in the empty world between
    const float d = std::sqrt(3200.0f * 3200.0f + 100.0f * 100.0f);
    EXPECT_NEAR(c.playerDistance, d, 0.01f);
    // With the coefficient at 2 this is 3201.56 * 2 * 0.45 * 0.0015625, about 4.50, so a farther
    // character waits longer for its next test.
    EXPECT_NEAR(c.sightTimer, d * 2.0f * 0.45f * 0.0015625f, 1e-4f);
    EXPECT_EQ(c.cameraInFront, 1);

    // Within the throttle the last answer stands, whatever it was.
    c.seesPlayer = 0;
    // The move would change the distance if a test ran; the old 3201.6 below shows that none did.
    c.position = D3DXVECTOR3(0, 0, 20000);
    EXPECT_FALSE(postacmgr::UpdateSight(&c));
    EXPECT_NEAR(c.playerDistance, d, 0.01f);

    // Once it runs out, a camera beyond 12000 is not seen; facing away, not in front.
    c.sightTimer = 0;
    c.facing = Orientation();
    EXPECT_FALSE(postacmgr::UpdateSight(&c));
    // The distance, about 20000.25, is stored even though the answer is no.
    EXPECT_NEAR(c.playerDistance, std::sqrt(20000.0f * 20000.0f + 100.0f * 100.0f), 0.1f);
    EXPECT_EQ(c.cameraInFront, 0);

    // More than four blocked shots since the last estimate: no sight.
    c.position = D3DXVECTOR3(0, 0, 3200);
    // Each test that runs winds the timer up again, so it is cleared before every call. Back at
    // 3200 the range is no obstacle, which leaves the shot count to decide: 5 refuses, 4 does not.
    c.sightTimer = 0;
    c.shotsSinceEstimate = 5;
    EXPECT_FALSE(postacmgr::UpdateSight(&c));
    c.sightTimer = 0;
    c.shotsSinceEstimate = 4;
    // He still faces away here, so facing sets cameraInFront but does not refuse sight.
    EXPECT_TRUE(postacmgr::UpdateSight(&c));
}

TEST_F(Sight, HatSitsAtItsSocketOnlyWhileTheCharacterShows) {
    struct Case {
        const char* name;
        uint8_t shown, ghost;
        uint32_t state;
        const char* socket;
        bool onHead;
    };
    const Case cases[] = {
        {"shown", 1, 0, 0x0D, "head_hat", true},
        {"not shown", 0, 0, 0x0D, "head_hat", false},
        {"hidden", 1, 1, 0x0D, "head_hat", false},
        {"not enabled", 1, 0, 0x0C, "head_hat", false},
        {"no such socket", 1, 0, 0x0D, "helmet", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c.shown = k.shown;
        c.ghost = k.ghost;
        object->m_dwState = k.state;
        StrCopy(desc.hat_socket, k.socket);
        // These starting values differ from what either outcome expects of the state, and from the
        // flags and position of a placed hat, so a call that did nothing would fail every case.
        hat->m_dwState = 0x0F;
        hat->m_dwFlags = 0x2;
        hat->m_vPos = D3DXVECTOR3(0, 0, 0);
        postacmgr::UpdateHat(&c);
        if (k.onHead) {
            EXPECT_EQ(hat->m_dwState, 0x81u);
            EXPECT_EQ(hat->m_dwFlags, 0x1040u);
            EXPECT_FLOAT_EQ(hat->m_vPos.x, 5);
            EXPECT_FLOAT_EQ(hat->m_vPos.y, 170);
            EXPECT_FLOAT_EQ(hat->m_vPos.z, -3);
        } else {
            // Only bit 0, the enabled bit, separates this from the 0x81 of a worn hat. The flags
            // keep their starting 0x2, since a hat that is not placed has just its state
            // rewritten.
            EXPECT_EQ(hat->m_dwState, 0x80u);
            EXPECT_EQ(hat->m_dwFlags, 0x2u);
        }
    }
}

}  // namespace
