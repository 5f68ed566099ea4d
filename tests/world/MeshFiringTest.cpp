// A mesh's decorative firing and the tank turret, against recording doubles
// of the effects manager, the sound manager and the weapons: bursts and
// their pauses, the effects by camera distance, the spread, the turret's
// turn and wrap, and the guards of its machine gun and cannon.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "core/base/Random.h"
#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "core/engine/EffectDesc.h"
#include "core/engine/ObjectDesc.h"
#include "tests/support/WorldSeamDoubles.h"
#include "world/mesh/EMesh.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// One effect request as the manager saw it (texts and orientation copied).
struct Effect {
    // The file and orientation pointers in this copy may outlive what they point to, so tests read
    // the copies beside it.
    EffectDesc d;
    std::string file;
    bool oriented = false;
    Orientation o;
};

struct Sound {
    std::string wave;
    D3DXVECTOR3 at;
    float range;
};

class RecordingEngine final : public testsupport::InertEngineServices {
public:
    std::vector<Effect> effects;
    bool blocked = false;
    int traces = 0;
    EWorldObject* tracedIgnoring = nullptr;
    void AddEffect(const EffectDesc& e) override {
        Effect r;
        r.d = e;
        // A null name is kept apart from an empty one; the tracer is expected to pass an empty
        // one.
        r.file = e.file ? e.file : "(null)";
        if (e.orientation) r.oriented = true, r.o = *e.orientation;
        effects.push_back(r);
    }
    // The answer is the same for any segment: true stands for a blocked line of sight. The ignored
    // object is kept so that a test can check whose hit box was left out.
    bool TraceSegment(D3DXVECTOR3*, D3DXVECTOR3*, EWorldObject* ignored) override {
        ++traces;
        tracedIgnoring = ignored;
        return blocked;
    }
    uint32_t Milliseconds() override { return 1234; }
};

class TankGame final : public testsupport::InertGameServices {
public:
    EWorldObject* hitBox = nullptr;
    bool dead = false;
    int FrameCounter() override { return 500; }
    EWorldObject* PlayerHitBoxObject() override { return hitBox; }
    bool PlayerDead() override { return dead; }
};

class RecordingMesh final : public testsupport::InertMeshServices {
public:
    std::vector<Sound> sounds;
    bool hasGun = true;
    MeshGunDesc gun;
    int bullets = 0;
    D3DXVECTOR3 bulletFrom{0, 0, 0}, bulletAlong{0, 0, 0};
    D3DXVECTOR3 player{0, 0, 0};
    void PlaySound3D(const char* w, const D3DXVECTOR3& p, float r) override { sounds.push_back({w, p, r}); }
    bool FindGun(const char* name, MeshGunDesc* out) override {
        // Any other name finds nothing, so a bullet also proves that the turret asked for this
        // gun.
        if (!hasGun || std::string(name) != "MG34") return false;
        *out = gun;
        return true;
    }
    void ShootBullet(const MeshGunDesc&, const D3DXVECTOR3& from, const Orientation& aim) override {
        ++bullets;
        bulletFrom = from;
        Orientation o = aim;
        // The forward axis comes back 100 long, so dividing gives a unit direction; the other
        // tests scale the axes the same way.
        bulletAlong = *o.GetForward() / 100.0f;
    }
    D3DXVECTOR3 PlayerPosition() override { return player; }
};

// A turret mesh as the engine's factory makes it: remembers its file and
// whether it was to be centred.
class TurretPayload final : public MeshPayload {
public:
    std::string file;
    // This starts as true, so the turret test can tell that Create was really given false.
    bool centre = true;
    D3DXVECTOR3 pos{0, 0, 0};
    Orientation o;
    bool Create(const char* f, bool c) override {
        file = f;
        centre = c;
        return true;
    }
    void SetPosition(const D3DXVECTOR3& p) override { pos = p; }
    void GetPosition(D3DXVECTOR3* out) const override { *out = pos; }
    void SetOrientation(const Orientation& x) override { o = x; }
    void GetOrientation(Orientation* out) const override { *out = o; }
};
class TurretFactory final : public PayloadFactory {
public:
    MeshPayload* NewMesh() override { return new TurretPayload(); }
};

void ExpectNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tol = 0.01f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

class MeshShots : public ::testing::Test {
protected:
    testsupport::InertSeams seams;  // the camera's among them
    RecordingEngine engine;
    TankGame game;
    RecordingMesh services;
    TurretFactory factory;
    static constexpr int kSlot = 300;
    EWorldObject* owner = nullptr;
    EMesh* mesh = nullptr;

    // The doubles are installed before the mesh is made, as the calls it makes go through them.
    void SetUp() override {
        Engine.SetServices(&engine);
        Engine.SetGameServices(&game);
        Engine.SetPayloadFactory(&factory);
        EMesh::SetServices(&services);
        GameSrand(7);
        owner = Engine.Slot(kSlot);
        owner->Reset();
        owner->m_bActive = 1;
        owner->m_iType = OBJ_MESH;
        StrCopy(owner->m_szName, "emplacement");
        mesh = new EMesh();
        // Mesh and slot have to point at each other: the mesh names its owner as the source of
        // effects, and the engine finds the mesh through the slot.
        mesh->SetOwner(owner);
        owner->m_pObject = mesh;
    }
    void TearDown() override {
        // The turret is removed while the engine's services are still in place. It does no harm in
        // the firing tests, which have none.
        mesh->RemoveTankTurret();
        // The pointer is cleared before the mesh is deleted, so that Reset does not meet a deleted
        // payload.
        owner->m_pObject = nullptr;
        delete mesh;
        owner->Reset();
        EMesh::SetServices(nullptr);
        Engine.SetPayloadFactory(nullptr);
        Engine.SetGameServices(nullptr);
        Engine.SetServices(nullptr);
        Engine.m_fFrameTime = 0;
        Camera.SetPosition(D3DXVECTOR3(0, 0, 0));
    }

    // The emplacement faces +x (turned a quarter about y), its muzzle 60
    // ahead, 7 to the right (-z) and 40 up of (100, 50, -300).
    void Emplacement(bool detailed, const char* sound, float yawSpread = 0, float pitchSpread = 0,
                     int burstBase = 1, int burstRandom = 0) {
        Orientation o;
        // A quarter turn takes forward from +z to +x and right from +x to -z.
        o.FromYawPitchRoll(kPi / 2, 0, 0);
        mesh->m_vPosition = D3DXVECTOR3(100, 50, -300);
        mesh->m_qRotation = o.q;
        // The last three numbers are the muzzle's offsets ahead, right and up, which give (160,
        // 90, -307). The 0.5 is the pause between bursts in seconds.
        mesh->SetShootParams(true, yawSpread, pitchSpread, float(burstBase), float(burstRandom), 0.5f, 0, detailed,
                             sound, 60, 7, 40);
    }
    // Frames of `dt` until the mesh has fired `shots` times (at most 10 s).
    std::vector<Effect> Fire(int shots, float dt = 0.01f) {
        int fired = 0;
        for (int i = 0; i < 1000 && fired < shots; ++i) {
            // Only the effects this frame added are searched, so tracers left from earlier calls
            // are not counted again.
            const size_t before = engine.effects.size();
            mesh->m_fFrameTime = dt;
            mesh->FiringStep();
            // Each shot sends exactly one tracer at any distance, which makes it the mark of a
            // shot.
            for (size_t k = before; k < engine.effects.size(); ++k) fired += engine.effects[k].d.kind == EFFECT_TRACER;
        }
        // The whole list is returned, with effects from before the call unless the test has
        // cleared them.
        return engine.effects;
    }
    // The frames (of 0.01 s) that fired, of `frames`.
    std::vector<int> ShotFrames(int frames) {
        std::vector<int> out;
        for (int f = 0; f < frames; ++f) {
            const size_t before = engine.effects.size();
            mesh->m_fFrameTime = 0.01f;
            mesh->FiringStep();
            // A frame is listed once however many effects its shot adds.
            if (engine.effects.size() > before) out.push_back(f);
        }
        return out;
    }
    // The shots of each whole burst: a gap of more than `pause` frames parts them.
    static std::vector<int> Bursts(const std::vector<int>& shotFrames, int pause) {
        // The first shot opens the first burst, so the loop compares from the second on. With
        // frames 0, 20, 70, 90 and 140 and a pause of 35 the counts are 2, 2 and 1, and the last
        // is dropped.
        std::vector<int> bursts{1};
        for (size_t i = 1; i < shotFrames.size(); ++i) {
            if (shotFrames[i] - shotFrames[i - 1] > pause) bursts.push_back(1);
            else ++bursts.back();
        }
        bursts.pop_back();  // the run may end within the last one
        return bursts;
    }
    std::vector<Effect> Of(const char* file) const {
        std::vector<Effect> out;
        for (const Effect& e : engine.effects)
            if (e.file == file) out.push_back(e);
        return out;
    }
};

// ---- firing ------------------------------------------------------------------------------

TEST_F(MeshShots, BurstBaseTwoWithRandomZeroFiresExactlyTwoShotsABurst) {
    Emplacement(false, "", 0, 0, 2, 0);
    mesh->m_fCameraDistance = 20000;  // tracers only
    // Shot times over 6 s at 100 frames a second; bursts are parted by
    // the 0.5 s pause, shots within one by the 0.2 s shot timer.
    const std::vector<int> shotFrames = ShotFrames(600);
    // The 35 lies between the 20 frames from shot to shot and the 50 of the pause, so either may
    // be a frame or two off.
    const std::vector<int> bursts = Bursts(shotFrames, 35);
    ASSERT_GE(bursts.size(), 5u);
    for (int b : bursts) EXPECT_EQ(b, 2);
    EXPECT_NEAR(shotFrames[1] - shotFrames[0], 20, 1);  // the non-detailed shot timer, 0.2 s
    EXPECT_NEAR(shotFrames[2] - shotFrames[1], 50, 2);  // the pause once the timer is spent
}

TEST_F(MeshShots, ARandomPartLengthensBurstsWithinItsRange) {
    // The random part of 3 adds 0, 1 or 2 shots, so its own value is not reached.
    Emplacement(true, "", 0, 0, 2, 3);  // 2 + (0..2)
    mesh->m_fCameraDistance = 20000;
    const std::vector<int> bursts = Bursts(ShotFrames(3000), 20);
    bool seen[5] = {};
    for (int b : bursts) {
        // These bounds are asserted because b then indexes an array of five.
        ASSERT_GE(b, 2);
        ASSERT_LE(b, 4);
        seen[b] = true;
    }
    EXPECT_TRUE(seen[2] && seen[3] && seen[4]);
}

// The distances stand right at the limits: the sound ends at 6000, the detailed flashes at 8000
// and the single flash at 16000. The limit itself belongs to the farther side.
struct DistanceCase {
    const char* name;
    bool detailed;
    float distance;
    int shotSprites;  // the four detailed flashes (from the shot-flash set)
    int singleFlash;  // the far flash
    bool sound;
    bool soundAtFlash;  // the sound at the single flash rather than the muzzle
};

const DistanceCase kDistances[] = {
    {"detailed near", true, 5999, 4, 0, true, false},
    {"detailed beyond the sound", true, 6000, 4, 0, false, false},
    {"detailed at 8000 falls to the single flash", true, 8000, 0, 1, false, false},
    {"plain near", false, 5000, 0, 1, true, true},
    {"plain within 16000", false, 15999, 0, 1, false, false},
    {"plain at 16000: tracer only", false, 16000, 0, 0, false, false},
    {"detailed far: tracer only", true, 30000, 0, 0, false, false},
};

TEST_F(MeshShots, EffectsAndSoundByCameraDistance) {
    const D3DXVECTOR3 muzzle(160, 90, -307), d(1, 0, 0);
    for (const DistanceCase& c : kDistances) {
        SCOPED_TRACE(c.name);
        // The lists are emptied for each case, since the counts below cover everything recorded.
        engine.effects.clear();
        services.sounds.clear();
        Emplacement(c.detailed, "sounds\\courtyard\\mg.wav");
        mesh->m_fCameraDistance = c.distance;
        // Fire also waits out the pause left by the case before, because it runs frames until a
        // shot comes.
        Fire(1);

        int shotSprites = 0, single = 0, tracers = 0;
        for (const Effect& e : engine.effects) {
            if (e.d.kind == EFFECT_TRACER) {
                ++tracers;
                // Muzzle and direction are the turned offsets of Emplacement, with no spread, so
                // the values are exact up to rounding.
                ExpectNear(e.d.position, muzzle);
                ExpectNear(e.d.velocity, d * 9000.0f, 0.1f);
                ExpectNear(e.d.scale, D3DXVECTOR3(9, 440, 9));
                EXPECT_FLOAT_EQ(e.d.lifetime, 1.6f);
                EXPECT_EQ(e.d.flag, 1);
                EXPECT_EQ(e.d.gravityClass, 0);
                EXPECT_EQ(e.file, "");
                EXPECT_EQ(e.d.source, owner);
            } else if (e.d.lifetime == 0.3f && e.file.rfind("spr_strzal", 0) == 0) {
                ++shotSprites;
                // The flashes shrink as they go out: the first is 146 wide at 32, the second about
                // 103 at 64, and the fourth 73 at 128.
                const float s = 146.0f / std::sqrt(float(shotSprites));
                ExpectNear(e.d.position, muzzle + d * (32.0f * float(shotSprites)));
                ExpectNear(e.d.scale, D3DXVECTOR3(s, s, s));
                EXPECT_EQ(e.d.fade2, 1);
            } else if (e.file.rfind("spr_strzal", 0) == 0) {
                ++single;
                // The single flash is moved out by 0.6 of its size: 0.6 x 136 = 81.6.
                ExpectNear(e.d.position, muzzle + d * 81.6f);
                ExpectNear(e.d.scale, D3DXVECTOR3(136, 136, 136));
                EXPECT_FLOAT_EQ(e.d.lifetime, 0.5f);
                EXPECT_EQ(e.d.flag, 0);
                EXPECT_EQ(e.d.fade2, 1);
                EXPECT_EQ(e.d.flags3[1], 1);
            }
        }
        EXPECT_EQ(tracers, 1);
        EXPECT_EQ(shotSprites, c.shotSprites);
        EXPECT_EQ(single, c.singleFlash);
        EXPECT_EQ(Of("spr_wylot.tga").size(), c.shotSprites ? 2u : 0u);
        EXPECT_EQ(Of("spr_dymek_1.tga").size(), c.shotSprites ? 1u : 0u);
        ASSERT_EQ(services.sounds.size(), c.sound ? 1u : 0u);
        if (c.sound) {
            EXPECT_EQ(services.sounds[0].wave, "sounds\\courtyard\\mg.wav");
            // With the single flash the sound is played where the flash stands, not at the muzzle.
            ExpectNear(services.sounds[0].at, c.soundAtFlash ? muzzle + d * 81.6f : muzzle);
            EXPECT_FLOAT_EQ(services.sounds[0].range, 6000);
        }
    }
}

TEST_F(MeshShots, DetailedFlashesStandAlongTheShotAndTheSmokeFliesAway) {
    Emplacement(true, "");
    mesh->m_fCameraDistance = 100;
    Fire(1);
    const D3DXVECTOR3 muzzle(160, 90, -307), d(1, 0, 0);

    const std::vector<Effect> flashes = Of("spr_wylot.tga");
    ASSERT_EQ(flashes.size(), 2u);
    Orientation a = flashes[0].o, b = flashes[1].o;
    for (const Effect& f : flashes) {
        EXPECT_TRUE(f.oriented);
        // Both quads stand 0.6 x 196 = 117.6 out from the muzzle, the same number as their width.
        ExpectNear(f.d.position, muzzle + d * 117.6f);
        ExpectNear(f.d.scale, D3DXVECTOR3(117.6f, 196, 117.6f));
        EXPECT_FLOAT_EQ(f.d.lifetime, 0.5f);
    }
    // Both quads have their up axis along the shot; the second is the
    // first turned a quarter about it.
    const D3DXVECTOR3 upA = *a.GetUp() / 100.0f, upB = *b.GetUp() / 100.0f;
    const D3DXVECTOR3 fA = *a.GetForward() / 100.0f, fB = *b.GetForward() / 100.0f;
    // The sign is dropped, as the up axis may lie along the shot either way.
    EXPECT_NEAR(std::fabs(D3DXVec3Dot(&upA, &d)), 1, 1e-4);
    EXPECT_NEAR(std::fabs(D3DXVec3Dot(&upB, &d)), 1, 1e-4);
    // A zero product of the forward axes means that the two quads cross at a right angle, so the
    // flash has width from any side.
    EXPECT_NEAR(D3DXVec3Dot(&fA, &fB), 0, 1e-4);

    const std::vector<Effect> smoke = Of("spr_dymek_1.tga");
    ASSERT_EQ(smoke.size(), 1u);
    const EffectDesc& s = smoke[0].d;
    ExpectNear(s.position, muzzle);
    const float speed = D3DXVec3Length(&s.velocity);
    EXPECT_GE(speed, 256);
    EXPECT_LT(speed, 512);
    // Dividing by the speed leaves the direction, which has to be that of the shot whatever speed
    // was drawn.
    ExpectNear(s.velocity / speed, d, 1e-4f);
    EXPECT_GE(s.lifetime, 0.3f);
    EXPECT_LT(s.lifetime, 0.6f);
    EXPECT_EQ(s.flag, 1);
    EXPECT_EQ(s.gravityClass, 0);
    EXPECT_EQ(s.fade1, 1);
    EXPECT_EQ(s.fade2, 1);
    EXPECT_FLOAT_EQ(s.growth, 0.9f);
    ExpectNear(s.scale, D3DXVECTOR3(196, 196, 196));
}

TEST_F(MeshShots, SpreadTurnsShotsWithinHalfEachAngle) {
    // The angles are given as whole widths, so half of each lies on either side of the aim.
    Emplacement(false, "", 40, 10, 1, 0);  // yaw within +-20 degrees, pitch within +-5
    mesh->m_fCameraDistance = 20000;
    const std::vector<Effect> all = Fire(200);
    float maxYaw = 0, maxPitch = 0;
    for (const Effect& e : all) {
        ASSERT_EQ(e.d.kind, EFFECT_TRACER);
        // All tracers fly at 9000, so this is the unit direction, and the arc sine of its y is the
        // pitch.
        const D3DXVECTOR3 v = e.d.velocity / 9000.0f;
        const float pitch = std::asin(std::fabs(v.y)) * 180 / kPi;
        const float yaw = std::atan2(std::fabs(v.z), v.x) * 180 / kPi;
        maxYaw = std::fmax(maxYaw, yaw);
        maxPitch = std::fmax(maxPitch, pitch);
    }
    EXPECT_LE(maxYaw, 20.05f);
    // The lower bounds make sure that the spread is really used; shots straight ahead would pass
    // the upper ones.
    EXPECT_GT(maxYaw, 15);
    EXPECT_LE(maxPitch, 5.05f);
    EXPECT_GT(maxPitch, 3);
}

// ---- tank --------------------------------------------------------------------------------

class TankTurretTest : public MeshShots {
protected:
    // A hull at (1000, 0, 2000) facing +z; the camera set by each test.
    void Hull() {
        owner->m_vPos = D3DXVECTOR3(1000, 0, 2000);
        mesh->m_vPosition = owner->m_vPos;
        mesh->m_qRotation = D3DXQUATERNION(0, 0, 0, 1);  // as a world file with no turn places it
        // The tank is set up by hand; its turret is left to the first TankStep.
        mesh->m_Tank.active = 1;
        mesh->m_Tank.hull = owner;
        services.gun.loudness = 500;
        StrCopy(services.gun.shotSound, "sounds\\weapons\\mg34.wav");
        services.gun.muzzleFlash = true;
    }
    void Step(float dt) {
        // The tank reads the engine's frame time, while FiringStep above works with the mesh's
        // own.
        Engine.m_fFrameTime = dt;
        mesh->TankStep();
    }
    int Count(int kind) const {
        int n = 0;
        for (const Effect& e : engine.effects) n += e.d.kind == kind;
        return n;
    }
};

TEST_F(TankTurretTest, FirstStepMakesTheUncentredTurretOnTheHull) {
    Hull();
    Camera.SetPosition(D3DXVECTOR3(1000, 0, -5000));  // behind: nothing fires
    Step(0.1f);
    EWorldObject* turret = mesh->m_Tank.turret;
    ASSERT_NE(turret, nullptr);
    auto* payload = dynamic_cast<TurretPayload*>(turret->m_pObject);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->file, "prefabs\\pojazdy\\czolgi\\maus_wieza_bez_center.x");
    EXPECT_FALSE(payload->centre);
    EXPECT_EQ(turret->m_dwState, 0x55u);
    EXPECT_EQ(mesh->m_Tank.turretCreated, 1);
    ExpectNear(turret->m_vPos, D3DXVECTOR3(1000, 0, 2000));

    // Removal deletes it and ends the tank.
    mesh->RemoveTankTurret();
    EXPECT_FALSE(turret->m_bActive);
    EXPECT_EQ(mesh->m_Tank.turret, nullptr);
    EXPECT_EQ(mesh->m_Tank.active, 0);
    EXPECT_EQ(mesh->m_Tank.turretCreated, 0);
}

TEST_F(TankTurretTest, TurretTurnsTowardTheCameraAtItsRateAndWraps) {
    Hull();
    struct Case {
        const char* name;
        D3DXVECTOR3 camera;
        float yaw0, dt, yaw1;
    };
    const Case cases[] = {
        // Right of the hull (+x): the yaw grows by 0.07 a second.
        {"camera right", {4000, 300, 2100}, 0.5f, 2.0f, 0.64f},
        {"camera left", {-3000, 0, 2500}, -0.25f, 1.0f, -0.32f},
        // Just below pi a right-hand turn passes it and wraps to -pi..
        {"wraps at +pi", {1000 - 4000, 0, 2000 - 10}, kPi - 0.01f, 1.0f, kPi - 0.01f + 0.07f - 2 * kPi},
        {"wraps at -pi", {1000 + 4000, 0, 2000 + 10}, -kPi + 0.01f, 1.0f, -kPi + 0.01f - 0.07f + 2 * kPi},
    };
    for (const Case& c : cases) {
        // A step first creates the turret, and the yaw is then set over whatever that step turned.
        SCOPED_TRACE(c.name);
        Camera.SetPosition(c.camera);
        Step(0.01f);  // the turret exists from the first step
        mesh->m_Tank.yaw = c.yaw0;
        Step(c.dt);
        // The turn is 0.07 for each second: from 0.5 two seconds reach 0.64. From just below pi it
        // goes 0.06 past and comes out at -pi + 0.06.
        EXPECT_NEAR(mesh->m_Tank.yaw, c.yaw1, 1e-4);
        EXPECT_GE(mesh->m_Tank.yaw, -kPi);
        EXPECT_LE(mesh->m_Tank.yaw, kPi);
    }
}

TEST_F(TankTurretTest, TurretOrientationIsTheHullTurnedByTheYaw) {
    Hull();
    Camera.SetPosition(D3DXVECTOR3(1000, 0, -5000));
    Step(0.01f);
    mesh->m_Tank.yaw = 0.6f;
    // A step of 0.01 s may turn the yaw by 0.0007, more than the tolerance below, so the turret
    // has to be posed with the yaw set here and not with the one after the turn.
    Step(0.01f);
    Orientation o;
    Engine.GetObjectOrientation(mesh->m_Tank.turret, &o);
    const D3DXVECTOR3 f = *o.GetForward() / 100.0f;
    ExpectNear(f, D3DXVECTOR3(std::sin(0.6f), 0, std::cos(0.6f)), 1e-4f);
}

struct GunCase {
    const char* name;
    D3DXVECTOR3 camera;  // the hull stands at (1000, 0, 2000) facing +z
    bool blocked, hasGun;
    int bullets;
};

const GunCase kGunCases[] = {
    {"ahead in range", {1100, 100, 6000}, false, true, 1},
    {"just inside 6096", {1000, 172, 2000 + 6090}, false, true, 1},
    {"beyond 6096", {1000, 0, 2000 + 6100}, false, true, 0},
    {"blocked line", {1100, 100, 6000}, true, true, 0},
    {"no MG34", {1100, 100, 6000}, false, false, 0},
    {"off to the side (side 0.35)", {1000 + 1400, 0, 2000 + 3750}, false, true, 0},
    {"behind", {1000, 0, -1000}, false, true, 0},
};

TEST_F(TankTurretTest, MachineGunFiresOnlyWithTheCameraAheadInRangeAndInSight) {
    for (const GunCase& c : kGunCases) {
        SCOPED_TRACE(c.name);
        // Hull is called again for each case to put the tank's fields back; the turret made by the
        // first case may stay.
        Hull();
        engine.effects.clear();
        services.sounds.clear();
        services.bullets = 0;
        engine.blocked = c.blocked;
        services.hasGun = c.hasGun;
        Camera.SetPosition(c.camera);
        Step(0.01f);
        // The first step may have turned the turret a little, so it is set straight again before
        // the step that counts.
        mesh->m_Tank.yaw = 0;
        // 0.05 and the step of 0.05 make 0.1, clearly past the limit of 0.08.
        mesh->m_Tank.mgTimer = 0.05f;
        Step(0.05f);  // the timer passes 0.08
        EXPECT_EQ(services.bullets, c.bullets);
        EXPECT_EQ(services.sounds.size(), size_t(c.bullets));
        // No bullet means no flash and no sound either, so a refused shot leaves no trace at all.
        EXPECT_EQ(engine.effects.size(), size_t(c.bullets * 3));  // a flash and the two crossed quads
        EXPECT_LE(mesh->m_Tank.mgTimer, 0.1f);
        if (c.blocked) EXPECT_LE(mesh->m_Tank.mgTimer, 0.0f);  // the timer restarts all the same
    }
}

TEST_F(TankTurretTest, MachineGunBurstFromTheMuzzleTowardTheCamera) {
    Hull();
    // The box is just an address to compare with: the sight line to the camera has to ignore the
    // player's own hit box.
    EWorldObject box;
    game.hitBox = &box;
    const D3DXVECTOR3 camera(1300, 200, 5000);
    Camera.SetPosition(camera);
    Step(0.01f);
    mesh->m_Tank.yaw = 0;  // facing the hull's way this frame
    mesh->m_Tank.mgTimer = 0.1f;
    Step(0.01f);
    ASSERT_EQ(services.bullets, 1);
    EXPECT_EQ(engine.tracedIgnoring, &box);
    // Hull facing +z: right is +x, up +y.
    const D3DXVECTOR3 muzzle(1000 - 43, 172, 2000 + 160);
    // The machine gun sits 43 to the left of the hull's middle, 172 up and 160 ahead, at (957,
    // 172, 2160).
    ExpectNear(services.bulletFrom, muzzle);
    D3DXVECTOR3 dir = camera - muzzle;
    D3DXVec3Normalize(&dir, &dir);
    // The bullet goes from the muzzle to the camera, not along the turret, which faces straight
    // ahead here.
    ExpectNear(services.bulletAlong, dir, 1e-4f);
    ASSERT_EQ(services.sounds.size(), 1u);
    EXPECT_EQ(services.sounds[0].wave, "sounds\\weapons\\mg34.wav");
    EXPECT_FLOAT_EQ(services.sounds[0].range, 3000);
    ExpectNear(services.sounds[0].at, muzzle);
    ASSERT_EQ(engine.effects.size(), 3u);
    EXPECT_EQ(engine.effects[0].file.rfind("spr_strzal", 0), 0u);
    ExpectNear(engine.effects[0].d.scale, D3DXVECTOR3(64, 64, 64));  // size 0 stands for 64
    EXPECT_FLOAT_EQ(engine.effects[0].d.lifetime, 0.32f);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(engine.effects[i].file, "spr_wylot.tga");
        // The quads are 96 high: they stand 0.4 x 96 = 38.4 out and are 0.6 x 96 = 57.6 wide.
        ExpectNear(engine.effects[i].d.position, muzzle + dir * 38.4f, 0.01f);
        ExpectNear(engine.effects[i].d.scale, D3DXVECTOR3(57.6f, 96, 57.6f));
    }
}

// Side is the sideways part of the unit direction to the camera: 200 across and 3000 ahead give
// 0.066. The cannon wants it below 0.1 either way.
struct CannonCase {
    const char* name;
    D3DXVECTOR3 camera;
    bool dead;
    bool fires;
};

const CannonCase kCannonCases[] = {
    {"ahead beyond 2048", {1000 + 200, 0, 2000 + 3000}, false, true},  // side 0.066
    {"nearer than 2048", {1000, 0, 2000 + 2040}, false, false},
    {"side 0.1 and more", {1000 + 400, 0, 2000 + 3000}, false, false},  // side 0.132
    {"side just under -0.1", {1000 - 290, 0, 2000 + 3000}, false, true},
    {"the player is dead", {1000 + 200, 0, 2000 + 3000}, true, false},
};

TEST_F(TankTurretTest, CannonFiresEveryTwentySecondsOnlyAheadAndFar) {
    for (const CannonCase& c : kCannonCases) {
        SCOPED_TRACE(c.name);
        Hull();
        engine.effects.clear();
        services.sounds.clear();
        // Without the gun the sounds and effects recorded here can come from the cannon alone.
        services.hasGun = false;  // the machine gun stays silent
        game.dead = c.dead;
        Camera.SetPosition(c.camera);
        services.player = c.camera;
        Step(0.01f);
        mesh->m_Tank.yaw = 0;
        // The two steps stand on either side of 20 seconds: 19.95 + 0.04 = 19.99 stays silent, and
        // 0.02 more makes 20.01.
        mesh->m_Tank.cannonTimer = 19.95f;
        Step(0.04f);  // 19.99: not yet
        EXPECT_EQ(Count(EFFECT_ROCKET), 0);
        Step(0.02f);
        EXPECT_EQ(Count(EFFECT_ROCKET), c.fires ? 1 : 0);
        // The timer goes back to exactly 0, so the hundredth of a second over is not carried into
        // the next wait.
        if (c.fires) EXPECT_EQ(mesh->m_Tank.cannonTimer, 0.0f);
    }
}

TEST_F(TankTurretTest, CannonShotSmokeAndShellAtThePlayer) {
    Hull();
    services.hasGun = false;
    Camera.SetPosition(D3DXVECTOR3(1100, 50, 5500));
    // The player's height differs from the camera's by 50, so the shell's direction shows which of
    // the two it is aimed at.
    services.player = D3DXVECTOR3(1100, 0, 5500);
    Step(0.01f);
    mesh->m_Tank.yaw = 0;
    mesh->m_Tank.cannonTimer = 20.5f;
    Step(0.01f);
    // The cannon's muzzle is on the hull's middle line, 172 up and 480 ahead.
    const D3DXVECTOR3 p(1000, 172, 2000 + 480);
    ASSERT_EQ(services.sounds.size(), 1u);
    EXPECT_EQ(services.sounds[0].wave, "sounds\\weapons\\czolg_strzal.wav");
    EXPECT_FLOAT_EQ(services.sounds[0].range, 24000);
    ExpectNear(services.sounds[0].at, p);

    const std::vector<Effect> dust = Of("spr_dymek_beton.tga"), blast = Of("spr_dymek_wibuch.tga");
    ASSERT_EQ(dust.size(), 2u);
    ExpectNear(dust[0].d.velocity, D3DXVECTOR3(0, 0, 40));
    EXPECT_FLOAT_EQ(dust[0].d.growth, 1.1f);
    ASSERT_EQ(blast.size(), 19u);
    for (size_t i = 0; i < blast.size(); ++i) {
        const EffectDesc& e = blast[i].d;
        // The blast is fifteen slow puffs and then four fast ones, whose speeds step by 32 from
        // 460 to 556. The order matters, since the index decides which values are expected.
        const float base = i < 15 ? 220.0f : 460.0f + 32.0f * float(i - 15);
        const float jitter = i < 15 ? 0.3f : 0.1f;
        // The jitter is a share of the speed: up to 66 either way for the slow puffs, and 46 for
        // the first fast one.
        EXPECT_NEAR(e.velocity.z, base, base * jitter + 0.01f);
        EXPECT_LE(std::fabs(e.velocity.x), base * jitter);
        EXPECT_FLOAT_EQ(e.scale.x, i < 15 ? 220.0f : 140.0f);
        EXPECT_FLOAT_EQ(e.lifetime, i < 15 ? 2.0f : 1.0f);
    }

    ASSERT_EQ(Count(EFFECT_ROCKET), 1);
    // The shell has to be the last effect of the shot, after the dust and the blast.
    const Effect& shell = engine.effects.back();
    EXPECT_EQ(shell.d.kind, EFFECT_ROCKET);
    EXPECT_EQ(shell.file, "prefabs\\obiekty\\bronie\\wyrzutnia_rakieta.x");
    EXPECT_FLOAT_EQ(shell.d.lifetime, 8.0f);
    EXPECT_EQ(shell.d.extra, 1);
    EXPECT_EQ(shell.d.damage, 1);
    EXPECT_TRUE(shell.oriented);
    ExpectNear(shell.d.position, p);
    D3DXVECTOR3 u = services.player - p;
    D3DXVec3Normalize(&u, &u);
    // The shell flies at 4680. The scaled direction is off by small random amounts, so it is
    // compared within bounds and not for length 1.
    const D3DXVECTOR3 v = shell.d.velocity / 4680.0f;
    EXPECT_NEAR(v.x, u.x, 0.0021f);
    EXPECT_NEAR(v.z, u.z, 0.0021f);
    // The line to the player has y -172 / 3026.5 = -0.057, so the shell's y has to lie between
    // about -0.087 and -0.067.
    EXPECT_LE(v.y, u.y - 0.01f + 1e-5f);  // dropped a little below the line
    EXPECT_GE(v.y, u.y - 0.03f - 1e-5f);
}

}  // namespace
