// The world reader over small fixture worlds: every object and level-wide
// value checked field by field, then the line, number and name rules.
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorldSeamDoubles.h"
#include "tests/world/EWorldMgrFakes.h"
#include "world/reader/EWorldMgr.h"

using namespace worldtest;

namespace {

// Drives the global WorldMgr over world files in a temporary data directory, with recording
// doubles standing in for meshes, lights and the level-wide services. The fixture class empties
// the shared Engine and plugs the doubles in before a test, then unplugs them afterwards. Between
// those steps a test puts a world into the directory, calls LoadWorld and reads the outcome from
// the engine's slots, the doubles and "!error.txt". Fixture files run through one parameterised
// test whose table pairs a file with a checking function; most later tests build their text in
// memory. Engine, settings and console outlive a single load, so tests that load in a loop delete
// the old objects first.
constexpr float kDeg = 3.14159265358979323846f / 180.0f;
// First line of a too-long report, compared character for character. The reader follows it with a
// label line, for example "sound activate" or "mesh_into_sprite"; for an object's name that label
// is empty, which is why some expected texts have two newlines in a row.
const char* const kTooLong = "ERROR: safe_string_copy() Source String Too Long!";

// Shared set-up for the tests that load a world. The factory and services are members, while
// Engine and WorldMgr are globals holding pointers to them, so the pointers are set and cleared
// around each test.
class WorldReader : public ::testing::Test {
protected:
    testsupport::InertWorldSeams seams;
    // Objects left in the engine go first, so slot positions start from an empty table. The paths
    // flag is zeroed because it is checked both ways: 1 after a successful load of "level.w", 0
    // after a failed load.
    void SetUp() override {
        Engine.DeleteWorldObjects(true);
        Engine.SetPayloadFactory(&factory);
        WorldMgr.SetServices(&services);
        Engine.m_bPathsJustLoaded = 0;
    }
    // Objects are deleted while the doubles are still plugged in. The two pointers are then nulled
    // because factory and services are destroyed with this fixture, and the globals would
    // otherwise keep pointing at them. The sky mesh is not one of the object slots and has its own
    // delete call.
    void TearDown() override {
        Engine.DeleteWorldObjects(true);
        Engine.DeleteSkyMesh();
        Engine.SetPayloadFactory(nullptr);
        WorldMgr.SetServices(nullptr);
        // Resetting the trace switch here rather than in the test that turns it on means it is
        // restored even when an ASSERT leaves that test early.
        g_Settings.raporttechs = 0;
    }

    // The copy uses forward slashes and the load uses a backslash, the separator the reader is
    // normally given. The result is LoadWorld's own, so callers must assert it.
    bool LoadFixture(const std::string& name) {
        testsupport::CopyFixture(dir, "worlds/" + name, "worlds/" + name);
        return WorldMgr.LoadWorld(("worlds\\" + name).c_str());
    }
    // Reuses one file name, so a second call replaces the first text. It does not delete objects
    // from an earlier load; loops that call it do so themselves.
    bool LoadText(const std::string& text) {
        dir.write("worlds/t.w", text);
        return WorldMgr.LoadWorld("worlds\\t.w");
    }
    // Collects active objects in slot order. The checks index this list as if it were file order,
    // which relies on the table being empty before the load so that objects fill it from the
    // front.
    std::vector<EWorldObject*> Objects() {
        std::vector<EWorldObject*> out;
        for (int i = 0; i < EEngine::kMaxObjects; ++i)
            if (Engine.Slot(i)->m_bActive) out.push_back(Engine.Slot(i));
        return out;
    }
    // A missing error file counts as no errors, so comparing with "" covers both the absent and
    // the empty file.
    std::string Errors() { return dir.exists("!error.txt") ? dir.read("!error.txt") : std::string(); }

    testsupport::TempDataDir dir{"worldreader"};
    RecFactory factory;
    RecServices services;
};

// Uses EXPECT rather than ASSERT, so one wrong component does not hide the other two.
void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

void ExpectColour(const pgfx::D3DCOLORVALUE& c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c.r, r);
    EXPECT_FLOAT_EQ(c.g, g);
    EXPECT_FLOAT_EQ(c.b, b);
    EXPECT_FLOAT_EQ(c.a, a);
}

// Builds the expected direction with the engine's own Orientation class. The checks therefore
// cover which angle goes where and the change from degrees to radians, not the trigonometry
// itself. The vector is returned by value because the local orientation ends with the call.
D3DXVECTOR3 Forward(float yawDeg, float pitchDeg) {
    Orientation o;
    o.FromYawPitchRoll(yawDeg * kDeg, pitchDeg * kDeg, 0);
    return *o.GetForward();
}

// The start value is one no test expects, so if GetVar leaves v unwritten the comparison fails
// instead of passing on a leftover 0.
float Var(const char* name) {
    float v = -12345;
    Console::GetVar(name, v);
    return v;
}

// ---- the fixture worlds ----------------------------------------------------------

struct Fixture {
    // File name below "worlds/". The part before the first dot also becomes the test's name, so it
    // must be unique in the table.
    const char* file;
    // Returns void because the ASSERT macros inside it use a plain return; such a return leaves
    // only the check, not the calling test. The last argument is the text of "!error.txt" after
    // the load.
    std::function<void(WorldReader&, std::vector<EWorldObject*>&, RecServices&, const std::string& errors)> check;
};

// GoogleTest finds this by argument type and uses it to describe the parameter; without it a
// failure would show the struct as raw bytes.
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.file; }

// WorldReader already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class WorldFixtures : public WorldReader, public ::testing::WithParamInterface<Fixture> {};

// Must stay above the INSTANTIATE line: both are set up during static initialisation, in order of
// definition within this source, and ValuesIn copies the entries at that moment.
const Fixture kFixtures[] = {
    {"level.w",
     [](WorldReader&, std::vector<EWorldObject*>& o, RecServices& s, const std::string& errors) {
         EXPECT_EQ(errors, "");
         EXPECT_FLOAT_EQ(s.farZ, 8000.5f);
         EXPECT_EQ(s.fogColour, 0xFF000000u);
         EXPECT_FLOAT_EQ(s.fogFar, 5000);
         EXPECT_FLOAT_EQ(s.fogNear, 100);
         EXPECT_TRUE(s.fogOn);
         EXPECT_EQ(s.ambient, 0xFF808080u);
         EXPECT_EQ(s.background, 0xFFFFFFFFu);
         // ASSERT, because the next line dereferences the pointer. The same pattern guards the
         // object count before the list is indexed.
         ASSERT_NE(Engine.m_hSkyMesh, nullptr);
         // The space in "dome sphere.x" shows that the file name is taken from the rest of the
         // line, not from a single word.
         EXPECT_EQ(static_cast<RecMesh*>(Engine.m_hSkyMesh)->m_file, "models\\sky\\dome sphere.x");
         EXPECT_EQ(Engine.m_dwShadowColor, 0x6F000000u);
         EXPECT_EQ(Engine.m_dwDepthShadowColor, 0x7F000000u);
         EXPECT_FLOAT_EQ(Var("SkyLightRotation"), 90);
         EXPECT_FLOAT_EQ(Var("SkyLightPitch"), 30);
         EXPECT_FLOAT_EQ(Var("SkyShadowsRotation"), 180);
         EXPECT_FLOAT_EQ(Var("SkyShadowsPitch"), 45);
         // The console variables hold angles in degrees, while the engine holds direction vectors
         // made from them. Rotation 90 with pitch 30 gives the light, 180 with 45 the shadows;
         // differing pairs would expose a mix-up between the two.
         D3DXVECTOR3 light = Forward(90, 30), shadows = Forward(180, 45);
         ExpectVec(Engine.m_vSkyLightDir, light.x, light.y, light.z);
         ExpectVec(Engine.m_vSkyShadowsDir, shadows.x, shadows.y, shadows.z);
         EXPECT_EQ(Engine.m_dwSkyLightColor, 0xFFFFFF00u);
         EXPECT_EQ(Engine.m_bPathsJustLoaded, 1);

         ASSERT_EQ(o.size(), 3u);
         EWorldObject* crate = o[0];
         RecMesh* m = MeshOf(crate);
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(crate->m_bLevelObject, 1);
         EXPECT_STREQ(crate->m_szFileName, "models\\crate.x");
         EXPECT_TRUE(m->m_centre);
         EXPECT_STREQ(crate->m_szName, "crate_1");
         // 4294967295 is the largest 32-bit unsigned value, so a read that stopped at the signed
         // limit of 2147483647 would fail here.
         EXPECT_EQ(crate->m_Handle.time, 4294967295u);
         EXPECT_EQ(crate->m_Handle.random, 789);
         EXPECT_EQ(crate->m_Handle.slot, 42);
         ExpectVec(m->m_pos, 10.5f, -2, 300);
         ExpectVec(crate->m_vPos, 10.5f, -2, 300);
         // A turn of 90 degrees about the y axis uses the half angle: y is sin 45 and w is cos 45,
         // both 0.70710678.
         EXPECT_FLOAT_EQ(m->m_rot.q.y, 0.70710678f);
         EXPECT_FLOAT_EQ(m->m_rot.q.w, 0.70710678f);
         ExpectVec(m->m_scale, 2, 1, 3);
         EXPECT_EQ(crate->m_dwState, 5u);
         EXPECT_EQ(crate->m_dwFlags, 128u);
         EXPECT_FLOAT_EQ(crate->m_fDisappearRange, 5000);
         EXPECT_FLOAT_EQ(m->m_shadowDist, 700);
         EXPECT_EQ(crate->m_dwCollisionClass, 0x80000u);
         EXPECT_EQ(crate->flags_backup_for_disabling, 77);
         EXPECT_EQ(crate->is_disabled, 1);

         EWorldObject* door = o[1];
         EXPECT_FALSE(MeshOf(door)->m_centre);
         // The services record the angles in degrees as pitch, yaw, roll. FromYawPitchRoll below
         // takes yaw first, so the 10 and the 90 change places.
         EXPECT_EQ(s.angles[door], (std::vector<float>{10, 90, 5}));
         Orientation want;
         want.FromYawPitchRoll(90 * kDeg, 10 * kDeg, 5 * kDeg);
         EXPECT_FLOAT_EQ(MeshOf(door)->m_rot.q.x, want.q.x);
         EXPECT_FLOAT_EQ(MeshOf(door)->m_rot.q.y, want.q.y);
         EXPECT_FLOAT_EQ(MeshOf(door)->m_rot.q.z, want.q.z);
         EXPECT_EQ(door->m_dwState, 12u);  // 13 without the enabled bit
         EXPECT_EQ(door->m_dwCollisionClass, 0x20000u);

         EWorldObject* lamp = o[2];
         RecLight* l = LightOf(lamp);
         ASSERT_NE(l, nullptr);
         EXPECT_EQ(lamp->m_bLevelObject, 1);
         EXPECT_STREQ(lamp->m_szName, "lamp");
         ExpectVec(l->m_Light.Position, 1, 2, 3);
         EXPECT_FLOAT_EQ(l->m_Light.Range, 900);
         ExpectColour(l->m_Light.Diffuse, 1, 0.5f, 0.25f, 0);
         ExpectColour(l->m_Light.Ambient, 0.1f, 0.2f, 0.3f, 0.5f);  // alpha kept from creation
         ExpectColour(l->m_Light.Specular, 0.4f, 0.5f, 0.6f, 0);
         EXPECT_FLOAT_EQ(l->m_Light.Attenuation0, 1);
         EXPECT_FLOAT_EQ(l->m_Light.Attenuation1, 0.01f);
         EXPECT_FLOAT_EQ(l->m_Light.Attenuation2, 0.0001f);
         EXPECT_EQ(lamp->m_dwState, 0u);
     }},
    {"behaviour.w",
     [](WorldReader&, std::vector<EWorldObject*>& o, RecServices& s, const std::string& errors) {
         EXPECT_EQ(errors, "");
         ASSERT_EQ(o.size(), 3u);
         EWorldObject* tower = o[0];
         RecMesh* m = MeshOf(tower);
         EXPECT_EQ(tower->m_bStraightMoving, 1);
         ExpectVec(tower->m_vStraightVelocity, 0, 10, -5);
         EXPECT_FLOAT_EQ(tower->m_fStraightMax, 300);
         EXPECT_EQ(tower->m_bStraightStopAtEnd, 1);
         const BezierMotion& b = tower->m_Bezier;
         EXPECT_STREQ(b.m_szStartNode, "gate node");  // kept by the later settings line
         EXPECT_EQ(b.m_uLapLimit, 3u);
         EXPECT_EQ(b.m_bActive, 1);
         EXPECT_FLOAT_EQ(b.m_fSpare, 7.5f);
         EXPECT_EQ(b.m_bLoopMode, 1);
         EXPECT_FLOAT_EQ(b.m_fLapPeriod, 20);
         EXPECT_EQ(b.m_bStartAtOnce, 0);  // 2 is not 1
         EXPECT_EQ(b.m_bPlayerDriven, 1);
         EXPECT_EQ(b.m_bPassBlockers, 1);
         EXPECT_FLOAT_EQ(b.m_fLookAhead, 96);
         EXPECT_EQ(m->m_sound, "sounds\\hum.wav");
         EXPECT_FLOAT_EQ(m->m_soundRange, 800);
         EXPECT_EQ(m->m_soundIf, "");  // "sound_for_mesh" after the condition clears it
         EXPECT_EQ(m->m_bush, "sounds\\bush.wav");
         EXPECT_FLOAT_EQ(m->m_bushInterval, 1.5f);
         const RecMesh::Shoot& sh = m->m_shoot;
         EXPECT_TRUE(sh.enabled);
         EXPECT_FLOAT_EQ(sh.yawSpread, 5);
         EXPECT_FLOAT_EQ(sh.pitchSpread, 6);
         EXPECT_FLOAT_EQ(sh.burstBase, 4);
         EXPECT_FLOAT_EQ(sh.burstRandom, 2);
         EXPECT_FLOAT_EQ(sh.pauseBase, 2.5f);
         EXPECT_FLOAT_EQ(sh.pauseRandom, 0.5f);
         EXPECT_TRUE(sh.detailed);
         EXPECT_STREQ(sh.sound, "sounds\\mg.wav");  // shoot2 keeps what shoot3 gave
         EXPECT_FLOAT_EQ(sh.offForward, 10);
         EXPECT_FLOAT_EQ(sh.offRight, 20);
         EXPECT_FLOAT_EQ(sh.offUp, 30);
         EXPECT_TRUE(m->m_ray);
         EXPECT_FLOAT_EQ(m->m_rayLength, 512);
         EXPECT_EQ(m->m_rayColour, 0x80FFFFFFu);
         EXPECT_TRUE(m->m_intoSprite);
         EXPECT_FLOAT_EQ(m->m_intoSpriteFactor, 3000);
         EXPECT_EQ(m->m_intoSpriteFile, "sprites\\tower.spr");

         RecMesh* bell = MeshOf(o[1]);
         EXPECT_EQ(bell->m_sound, "sounds\\bell.wav");
         // The opposite outcome to the first mesh in this world: here the condition survives next
         // to its sound.
         EXPECT_EQ(bell->m_soundIf, "bell_on");
         EXPECT_STREQ(bell->m_shoot.sound, "");  // "shoot_from_mesh" resets settings 8 to 12
         EXPECT_FALSE(bell->m_shoot.detailed);
         EXPECT_FLOAT_EQ(bell->m_shoot.burstBase, 1);

         EWorldObject* light = o[2];
         EXPECT_STREQ(light->m_Bezier.m_szStartNode, "lamp_node");
         EXPECT_EQ(light->m_Bezier.m_bActive, 1);
         EXPECT_EQ(light->m_Bezier.m_bStartAtOnce, 1);
         EXPECT_EQ(light->m_Bezier.m_bPassBlockers, 0);
         EXPECT_FLOAT_EQ(light->m_Bezier.m_fLookAhead, 64);
         const LightHaloParams& h0 = s.halos[light][0];
         EXPECT_TRUE(h0.enabled);
         EXPECT_STREQ(h0.file, "sprites\\halo.tga");  // kept by the options line
         EXPECT_FLOAT_EQ(h0.width, 32);
         EXPECT_FLOAT_EQ(h0.height, 48);
         EXPECT_TRUE(h0.faceCamera);
         EXPECT_FLOAT_EQ(h0.range, 1200);
         const LightHaloParams& h1 = s.halos[light][1];
         EXPECT_TRUE(h1.enabled);
         EXPECT_STREQ(h1.file, "sprites\\halo2.tga");
         EXPECT_FLOAT_EQ(h1.width, 16);
         EXPECT_FALSE(h1.faceCamera);
         EXPECT_FLOAT_EQ(h1.range, 700);
     }},
    {"blocks.w",
     [](WorldReader&, std::vector<EWorldObject*>& o, RecServices&, const std::string& errors) {
         EXPECT_EQ(errors, "");
         ASSERT_EQ(o.size(), 2u);
         RecMesh* m = MeshOf(o[0]);
         const ActionParams& a = m->m_action;
         EXPECT_EQ(a.m_bEnabled, 1);
         EXPECT_EQ(a.m_bPlayerCanTrigger, 1);
         EXPECT_STREQ(a.m_szActionIf, "door_open");
         EXPECT_STREQ(a.m_szSoundActivate, "sounds\\creak open.wav");
         EXPECT_FLOAT_EQ(a.m_fSoundsRange, 900);
         EXPECT_EQ(a.m_bCameraPositionMesh, 1);
         EXPECT_STREQ(a.m_szCameraPositionMesh, "cam_spot");
         const float moving[5] = {0, 1, 0, 40, 128}, rotation[4] = {0, 90, 0, 2};
         for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(a.m_fMoving[i], moving[i]);
         for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(a.m_fRotation[i], rotation[i]);
         EXPECT_STREQ(a.m_szGiveActionToMesh, "gate");
         EXPECT_FLOAT_EQ(a.m_fGiveActionDelay, 1.5f);
         EXPECT_EQ(a.m_bGeneral2a, 0);
         EXPECT_EQ(a.m_bOnceOnly, 1);
         EXPECT_STREQ(a.m_szRespawnCharacterName, "guard");
         EXPECT_FLOAT_EQ(a.m_fRespawnValue1, 2.5f);
         EXPECT_EQ(a.m_iRespawnValue2, 7);  // read as a real, truncated
         EXPECT_FLOAT_EQ(a.m_fRespawnValues[2], 3);
         EXPECT_STREQ(a.m_szRespawnPhase0, "do_strzalu");  // untouched default
         EXPECT_EQ(a.m_bGeneral3[0], 1);
         EXPECT_EQ(a.m_bGeneral3[1], 0);
         EXPECT_EQ(a.m_bGeneral3[2], 1);
         EXPECT_EQ(a.m_iMarkType, 1);
         EXPECT_FLOAT_EQ(a.m_fMarkHeight, 32);
         EXPECT_FLOAT_EQ(a.m_fMarkSize, 16);
         EXPECT_STREQ(a.m_szPlayMusic, "music\\alarm.ogg");
         EXPECT_FLOAT_EQ(a.m_fRotationAcceleration, 0.25f);
         EXPECT_STREQ(a.m_szStartWorld, "worlds\\next.w");
         EXPECT_EQ(a.m_bEmitBulletHitEffects, 1);
         EXPECT_EQ(a.m_bSwitchLight, 0);  // a light-only keyword on a mesh

         const DeathParams& d = o[0]->m_DeathParams;
         EXPECT_EQ(d.m_bDestructible, 1);
         EXPECT_EQ(d.m_bActivateObject, 0);
         EXPECT_EQ(d.m_bDestroyObject, 1);
         EXPECT_EQ(d.m_bDeleteAfterDeath, 0);
         EXPECT_EQ(d.m_bExplosionsDamage, 1);
         EXPECT_EQ(d.m_bMeleeDamage, 1);
         EXPECT_EQ(d.m_bBulletsDamage, 1);
         EXPECT_EQ(d.m_bPlayDeathSound, 1);
         EXPECT_FLOAT_EQ(d.m_fHealth, 25);
         // Health from the death settings must reach two places, the settings block and the
         // object's own health field.
         EXPECT_FLOAT_EQ(o[0]->m_fHealth, 25);
         EXPECT_STREQ(d.m_szSoundName, "sounds\\boom.wav");
         EXPECT_EQ(d.m_bHitEmitSprite, 1);
         EXPECT_EQ(d.m_bFlyAway, 1);
         EXPECT_EQ(d.m_bFallDownEmit, 0);
         EXPECT_EQ(d.m_bExplodeOnDeath, 1);
         EXPECT_FLOAT_EQ(d.m_fHitSpriteSize, 10);
         EXPECT_FLOAT_EQ(d.m_fFallSpriteInterval, 0.5f);
         EXPECT_EQ(d.m_iDeathExplosionSize, 2);
         EXPECT_EQ(d.m_iFlightExplosionSize, 1);
         ExpectVec(D3DXVECTOR3(d.m_vAddSpeed), 0, 0, 0);  // no arguments: zeros, not the default
         EXPECT_EQ(d.m_bCreatedMeshSmokes, 1);
         EXPECT_EQ(d.m_bCreatedMeshSpins, 1);
         EXPECT_FLOAT_EQ(d.m_fSpinSpeed, 180);
         EXPECT_STREQ(d.m_szCreatedMeshName, "wreck");
         EXPECT_FLOAT_EQ(d.m_fSmokeGenerationTime, 90);
         EXPECT_FLOAT_EQ(d.m_fExplosionPowerCoef, 1.0f);

         const SpriteEmitterParams& e0 = m->m_emit[0];
         EXPECT_EQ(e0.m_bEnabled, 1);
         EXPECT_EQ(e0.m_bAdditive, 1);
         EXPECT_EQ(e0.m_bMultiplicative, 0);
         EXPECT_EQ(e0.m_bFadeOut, 1);
         EXPECT_FLOAT_EQ(e0.m_fSize, 32);
         EXPECT_FLOAT_EQ(e0.m_fInterval, 0.2f);
         EXPECT_FLOAT_EQ(e0.m_fGrowth, 1.5f);
         EXPECT_FLOAT_EQ(e0.m_fOffsetForward, 1);
         EXPECT_FLOAT_EQ(e0.m_fOffsetUp, 2);
         EXPECT_FLOAT_EQ(e0.m_fOffsetRight, 3);
         EXPECT_FLOAT_EQ(e0.m_fSpriteLife, 4);
         EXPECT_FLOAT_EQ(e0.m_fSpread, 64);
         EXPECT_FLOAT_EQ(e0.m_fVelocityForward, 5);
         EXPECT_FLOAT_EQ(e0.m_fVelocityUp, 6);
         EXPECT_FLOAT_EQ(e0.m_fVelocityRight, 7);
         EXPECT_STREQ(e0.m_szSprite[0], "sprites\\smoke.spr");
         // Only part of this second emitter is described in the world. It can hold a sprite and a
         // condition while still disabled, and what was not given must keep its default.
         const SpriteEmitterParams& e1 = m->m_emit[1];
         EXPECT_STREQ(e1.m_szEmitIfSet, "burning");
         EXPECT_STREQ(e1.m_szSprite[3], "sprites\\fire.spr");
         EXPECT_EQ(e1.m_bOnlyWhileOnPath, 1);
         EXPECT_FLOAT_EQ(e1.m_fSize, 64);  // defaults of an untouched field
         EXPECT_EQ(e1.m_bEnabled, 0);

         EXPECT_EQ(m->m_rigid.m_iShape, 2);
         EXPECT_FLOAT_EQ(m->m_rigid.m_fGravity, 1.5f);
         EXPECT_FLOAT_EQ(m->m_rigid.m_fStepLength, 0.033f);
         EXPECT_EQ(m->m_rigid.m_iValue3, 4);
         EXPECT_EQ(m->m_rigid.m_iValue5, 6);
         EXPECT_FLOAT_EQ(m->m_rigid.m_fShotImpulse, 2);
         EXPECT_FLOAT_EQ(m->m_rigid.m_fSleepFactor, 0.5f);
         EXPECT_EQ(m->m_rigid.m_bCollideWithPlayer, 0);
         EXPECT_EQ(m->m_lightControl.m_bUseNamedLights, 1);
         EXPECT_EQ(m->m_lightControl.m_bSecondFlag, 1);
         EXPECT_STREQ(m->m_lightControl.m_szLight[0], "lamp_a");
         // Differs from an object's name: an overlong light name is shortened without a report,
         // since this world expects no error text, whereas an overlong object name is left empty
         // and reported.
         EXPECT_STREQ(m->m_lightControl.m_szLight[6], "lamp_g_with_a_name_much_longer_");  // cut to 31
         EXPECT_EQ(m->m_pathGen.m_bEnabled, 1);
         EXPECT_FLOAT_EQ(m->m_pathGen.m_fHorizontalStep, 48);
         EXPECT_FLOAT_EQ(m->m_pathGen.m_fVerticalStep, 24);
         EXPECT_FLOAT_EQ(m->m_pathGen.m_fMaxDistance, 1000);
         EXPECT_EQ(m->m_pathGen.m_iMaxPlaces, 500);

         const ActionParams& la = LightOf(o[1])->m_action;
         EXPECT_EQ(la.m_bEnabled, 1);
         EXPECT_EQ(la.m_bSwitchLight, 1);
         EXPECT_STREQ(la.m_szDefaultSet, "lights_on");
         EXPECT_STREQ(la.m_szPlayMusic, "");  // mesh-only keywords on a light
         EXPECT_STREQ(la.m_szRespawnCharacterName, "");
         EXPECT_STREQ(la.m_szStartWorld, "");
         const DeathParams& ld = o[1]->m_DeathParams;
         EXPECT_EQ(ld.m_bDestructible, 1);
         EXPECT_EQ(ld.m_bBulletsDamage, 0);  // missing arguments are 0
         EXPECT_EQ(ld.m_bDeleteAfterDeath, 0);
         EXPECT_FLOAT_EQ(ld.m_fHealth, 0);
     }},
    {"edges.w",
     [](WorldReader&, std::vector<EWorldObject*>& o, RecServices& s, const std::string& errors) {
         // Two reports in the order they arose. The first is for an object name, whose label line
         // is empty; the second is for the activation sound, labelled "sound activate".
         EXPECT_EQ(errors, std::string(kTooLong) + "\n\n" + kTooLong + "\nsound activate\n");
         ASSERT_EQ(o.size(), 5u);
         EXPECT_STREQ(o[0]->m_szFileName, "models\\first.x");
         EXPECT_STREQ(o[0]->m_szName, "");  // "name" before any object is ignored
         ExpectVec(MeshOf(o[0])->m_pos, 5, 0, 0);  // "xpos 77" after "mesh m" is ignored
         EXPECT_STREQ(o[1]->m_szFileName, "models\\second.x");
         EXPECT_STREQ(o[1]->m_szName, "later_wins");
         ExpectVec(MeshOf(o[1])->m_pos, 0, 0, 0);  // "fog" ended the object
         EXPECT_STREQ(o[2]->m_szFileName, "models\\third.x");
         EXPECT_STREQ(o[2]->m_szName, "");  // 32 characters do not fit
         EXPECT_STREQ(MeshOf(o[2])->m_action.m_szSoundActivate, "");
         EXPECT_EQ(o[3]->m_iType, OBJ_POINT_LIGHT);
         EXPECT_STREQ(o[3]->m_szName, "");
         // With ".bak" added, the whole name no longer equals the blocker's name. The line still
         // yields an object that keeps its full file name.
         EXPECT_STREQ(o[4]->m_szFileName, "models\\visibility_blocker.x.bak");
         EXPECT_FALSE(s.fogOn);
         EXPECT_EQ(s.fogColour, 0u);
     }},
    {"crlf.w",
     [](WorldReader&, std::vector<EWorldObject*>& o, RecServices&, const std::string& errors) {
         EXPECT_EQ(errors, "");
         ASSERT_EQ(o.size(), 2u);
         // Exact string comparisons matter in this world, because a carriage return left on a
         // line's end would become part of the name. A number would hide it, since reading a
         // number stops at the first character that does not belong.
         EXPECT_STREQ(o[0]->m_szFileName, "models\\crlf.x");
         EXPECT_STREQ(o[0]->m_szName, "crlf_mesh");
         ExpectVec(MeshOf(o[0])->m_pos, 12, 0, 0);
         EXPECT_EQ(o[0]->m_dwState, 7u);
         EXPECT_STREQ(o[1]->m_szName, "crlf_light");
     }},
};

// The load is asserted first, as the checks make no sense on an empty engine. The list needs a
// variable of its own because the check takes it by non-const reference.
TEST_P(WorldFixtures, ReadsEveryObjectAndValue) {
    ASSERT_TRUE(LoadFixture(GetParam().file));
    std::vector<EWorldObject*> objects = Objects();
    GetParam().check(*this, objects, services, Errors());
}

INSTANTIATE_TEST_SUITE_P(Worlds, WorldFixtures, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the text is cut at the dot: "level.w" gives "level".
                             std::string n = info.param.file;
                             return n.substr(0, n.find('.'));
                         });

// ---- failures and line rules ---------------------------------------------------------

TEST_F(WorldReader, MissingFileChangesNothing) {
    EXPECT_FALSE(WorldMgr.LoadWorld("worlds\\nowhere.w"));
    EXPECT_FALSE(WorldMgr.LoadWorld(nullptr));
    // Shows that level-wide settings are left alone until a file has been opened: a failed load
    // must not even touch the fog.
    EXPECT_EQ(services.fogSwitches, 0);
    EXPECT_TRUE(Objects().empty());
    EXPECT_EQ(Engine.m_bPathsJustLoaded, 0);
}

TEST_F(WorldReader, LongLineIsReadInTwoPieces) {
    // 3500 characters: the first 3000 are a name too long for its field, the
    // 3001st is lost, and the last 499 are a line of their own.
    std::string line = "name " + std::string(2995, 'n') + "Z" + "xpos 42" + std::string(492, ' ');
    ASSERT_EQ(line.size(), 3500u);
    ASSERT_TRUE(LoadText("mesh models\\a.x\n" + line + "\nypos 7\n"));
    auto o = Objects();
    ASSERT_EQ(o.size(), 1u);
    EXPECT_STREQ(o[0]->m_szName, "");
    // 42 comes from the second piece, so the object stays current after its name was refused. 7
    // comes from the following line, so the reader is back in step with the file.
    ExpectVec(MeshOf(o[0])->m_pos, 42, 7, 0);
    EXPECT_EQ(Errors(), std::string(kTooLong) + "\n\n");
    // The same two lines on the console: the error, then the field's (empty) label.
    EXPECT_STREQ(Console::Line(Console::kScrollLines - 2), kTooLong);
    EXPECT_STREQ(Console::Line(Console::kScrollLines - 1), "");
}

TEST_F(WorldReader, FullTableSkipsTheObjectAndItsProperties) {
    std::string text;
    for (int i = 0; i < EEngine::kMaxObjects; ++i) text += "mesh models\\a.x\n";
    // A refused mesh and a refused light are each followed by a name. If the reader still held the
    // previous object as current, those names would land on it.
    text += "mesh models\\b.x\nname extra\nlight\nname extra_light\nfarz 77\n";
    ASSERT_TRUE(LoadText(text));
    EXPECT_EQ(Objects().size(), static_cast<size_t>(EEngine::kMaxObjects));
    EXPECT_EQ(Engine.FindObjectByName("extra"), nullptr);
    EXPECT_EQ(Engine.FindObjectByName("extra_light"), nullptr);
    // The last slot holds the final object that did fit, the one a stray "name" line would have
    // renamed.
    EXPECT_STREQ(Engine.Slot(EEngine::kMaxObjects - 1)->m_szName, "");
    EXPECT_FLOAT_EQ(services.farZ, 77);  // reading went on
}

TEST_F(WorldReader, NumbersFollowTheFileRules) {
    // Integers wrap modulo 2 to the 32nd: 4294967297 is 4294967296 + 1 and gives 1, and -1 gives
    // 0xFFFFFFFF. Digits are read up to the first other character, so "+12abc" is 12, and text
    // with no leading number is 0.
    struct Int {
        const char* text;
        uint32_t want;
    } ints[] = {{"-1", 0xFFFFFFFFu}, {"4294967297", 1}, {"+12abc", 12}, {"abc", 0}, {"", 0}, {"-2147483648", 0x80000000u}};
    for (const Int& c : ints) {
        SCOPED_TRACE(c.text);
        // Without this the object from the previous case would still be in the first slot, and
        // at(0) would test the old value.
        Engine.DeleteWorldObjects(true);
        ASSERT_TRUE(LoadText(std::string("mesh models\\a.x\nflags ") + c.text + "\n"));
        // The "flags" keyword fills m_dwState, not m_dwFlags. Using at() makes an empty list throw
        // instead of reading past its end.
        EXPECT_EQ(Objects().at(0)->m_dwState, c.want);
    }
    // Stricter than the C library's strtof, which accepts "nan", "inf" and hexadecimal; here these
    // give 0. A comma ends the number, so "1,5" is 1, and an exponent mark without digits is
    // dropped, so "2e" is 2.
    struct Real {
        const char* text;
        float want;
    } reals[] = {{"1.5e2x", 150}, {"-.5", -0.5f}, {"7.", 7}, {"1,5", 1}, {"1e999", FLT_MAX}, {"-1e999", -FLT_MAX},
                 {"1e-999", 0}, {"nan", 0}, {"inf", 0}, {"0x10", 0}, {"2e", 2}, {".", 0}};
    for (const Real& c : reals) {
        SCOPED_TRACE(c.text);
        Engine.DeleteWorldObjects(true);
        ASSERT_TRUE(LoadText(std::string("mesh models\\a.x\nxpos ") + c.text + "\n"));
        EXPECT_FLOAT_EQ(MeshOf(Objects().at(0))->m_pos.x, c.want);
    }
}

// The sprite file of "mesh_into_sprite" goes into the mesh's 256-character
// field: 255 characters fit, 256 take the reader's too-long path (two error
// lines, empty name) rather than running past the field.
TEST_F(WorldReader, SpriteFileNameMustFitTheMeshField) {
    // The prefix "sprites\" is 8 characters once the escape is resolved, so 8 + 247 = 255; one
    // more character makes the 256 that no longer fit.
    const std::string fits = "sprites\\" + std::string(255 - 8, 's');
    const std::string tooLong = fits + "x";
    ASSERT_EQ(fits.size(), 255u);
    ASSERT_TRUE(LoadText("mesh models\\a.x\nmesh_into_sprite 1 500 " + fits + "\nmesh models\\b.x\nmesh_into_sprite 1 600 " +
                         tooLong + "\n"));
    auto o = Objects();
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(MeshOf(o[0])->m_intoSpriteFile, fits);
    // Only the name is refused: the switch and the factor from the same line are still stored.
    EXPECT_TRUE(MeshOf(o[1])->m_intoSprite);
    EXPECT_FLOAT_EQ(MeshOf(o[1])->m_intoSpriteFactor, 600);
    EXPECT_EQ(MeshOf(o[1])->m_intoSpriteFile, "");
    // Exactly one report, which also proves that the 255-character name of the first mesh raised
    // none.
    EXPECT_EQ(Errors(), std::string(kTooLong) + "\nmesh_into_sprite\n");
}

// Respawn value 2 is a real stored in an integer: truncated, and held to the
// integer range when the real lies beyond it.
TEST_F(WorldReader, RespawnValueTwoIsTruncatedIntoTheIntegerRange) {
    // Truncation is toward zero, so -7.9 gives -7, not -8. The limits need a step of their own
    // because converting a float beyond the integer range is undefined in C++.
    struct Case {
        const char* text;
        int32_t want;
    } cases[] = {{"7.9", 7}, {"-7.9", -7}, {"1e20", INT32_MAX}, {"-1e20", INT32_MIN}, {"junk", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Engine.DeleteWorldObjects(true);
        // The keyword's first number is respawn value 1, fixed at 1 here; the case text is the
        // second number.
        ASSERT_TRUE(LoadText(std::string("mesh models\\a.x\nmesh_action_respawn_params 1 ") + c.text + "\n"));
        EXPECT_EQ(MeshOf(Objects().at(0))->m_action.m_iRespawnValue2, c.want);
    }
}

TEST_F(WorldReader, TraceLinesWhileReportingTechs) {
    g_Settings.raporttechs = 1;
    ASSERT_TRUE(LoadText("mesh models\\a.x\nlight\n"));
    std::string techs = dir.read("!techs.txt");
    size_t at = 0;
    // The lines must appear in this order, though other text may stand between them. The search is
    // case-sensitive: the mesh trace ends with "After AddObject", the light trace with "after
    // AddObject".
    for (const char* line : {"EWorldMgr::LoadWorld\n", "worlds\\t.w\n", "before AddObject mesh\n", "models\\a.x\n",
                             "After AddObject\n", "before AddObject light\n", "after AddObject\n"}) {
        size_t found = techs.find(line, at);
        EXPECT_NE(found, std::string::npos) << line;
        // The position moves only on a hit, so one missing line is reported once and the lines
        // after it are still searched from the last good place.
        if (found != std::string::npos) at = found + std::strlen(line);
    }
}

TEST_F(WorldReader, TokenOperations) {
    // Leading spaces, capitals, runs of spaces, a space inside the file name and trailing spaces,
    // all in one line. The keyword is word 0, so argument 1 is "models\a", 2 is "b.x" and 3 is
    // "0".
    const char* line = "  MESH  models\\a b.x   0   ";
    EXPECT_TRUE(WorldMgr.IsKeyword(line, "mesh"));
    EXPECT_FALSE(WorldMgr.IsKeyword("meshes a.x", "mesh"));
    EXPECT_FALSE(WorldMgr.IsKeyword("mesh\ta.x", "mesh"));  // a tab belongs to the word
    EXPECT_STREQ(WorldMgr.GetArgument(line, 1), "models\\a");
    EXPECT_STREQ(WorldMgr.GetArgument(line, 3), "0");
    EXPECT_STREQ(WorldMgr.GetArgument(line, 4), "");
    // Spaces around the rest are trimmed but those inside are kept, so a file name may contain a
    // space. The trailing "0" stays in as well, since the rest is not split into words.
    EXPECT_STREQ(WorldMgr.GetRestOfLine(line), "models\\a b.x   0");
    EXPECT_STREQ(WorldMgr.GetRestOfLine("mesh"), "");
}

// A plain TEST, as both functions are static and work on names alone, with no engine or doubles to
// set up.
TEST(WorldReaderNames, SideFileAndBlockerNames) {
    EXPECT_EQ(EWorldMgr::BezierFileFor("worlds\\village.w"), "worlds\\village.bzr");
    // What follows the last dot is replaced by "bzr". With no dot in the name nothing is kept in
    // front, so the result is just "bzr".
    EXPECT_EQ(EWorldMgr::BezierFileFor("worlds\\village"), "bzr");
    EXPECT_EQ(EWorldMgr::BezierFileFor("a.b.w"), "a.b.bzr");
    EXPECT_EQ(EWorldMgr::BezierFileFor("worlds\\v."), "worlds\\v.bzr");
    EXPECT_TRUE(EWorldMgr::IsBlockerFile("visibility_blocker.x"));
    // Letter case is ignored and either slash separates folders. Only the last part of the path
    // counts and it must match in full: a "my_" prefix fails, and so does a folder that bears the
    // name.
    EXPECT_TRUE(EWorldMgr::IsBlockerFile("models\\A\\Visibility_Blocker.X"));
    EXPECT_TRUE(EWorldMgr::IsBlockerFile("models/visibility_blocker.x"));
    EXPECT_FALSE(EWorldMgr::IsBlockerFile("models\\my_visibility_blocker.x"));
    EXPECT_FALSE(EWorldMgr::IsBlockerFile("visibility_blocker.x\\wall.x"));
}

// The shipped sample worlds read without a line in "!error.txt" (meshes are
// the test doubles: no device is needed).
TEST_F(WorldReader, SampleWorldsReadCleanly) {
    std::filesystem::path worlds = std::filesystem::path(GAME_SOURCE_DIR) / "data" / "worlds";
    std::vector<std::filesystem::path> files;
    // Checked first because directory_iterator throws on a folder that does not exist; the test is
    // then skipped, not failed.
    if (std::filesystem::is_directory(worlds))
        for (const auto& e : std::filesystem::directory_iterator(worlds))
            if (e.path().extension() == ".w") files.push_back(e.path());
    if (files.empty()) GTEST_SKIP() << "no sample worlds in data/worlds";
    for (const auto& f : files) {
        SCOPED_TRACE(f.string());
        Engine.DeleteWorldObjects(true);
        // The world goes into the root of the temporary directory and is loaded by its bare name,
        // unlike the fixtures. Only the ".w" file itself is copied.
        std::filesystem::copy_file(f, dir.path() / f.filename(), std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(WorldMgr.LoadWorld(f.filename().string().c_str()));
        EXPECT_FALSE(Objects().empty());
        // The loop does not remove "!error.txt" between worlds, so when several are reported, look
        // at the first one.
        EXPECT_EQ(Errors(), "");
    }
}

}  // namespace
