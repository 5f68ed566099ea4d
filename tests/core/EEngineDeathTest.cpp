// Damage, death and falling: hits against the death block's switches,
// blasts by distance and cover, the death's replacement, chains of deaths
// and actions with their bounds, and the flight of an object that flies away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/ActionServices.h"
#include "core/engine/EffectDesc.h"
#include "tests/core/EEngineFakes.h"

using namespace enginetest;

namespace {

// The engine takes its clock as a plain function pointer, which can hold no state of its own, so
// the time lives in this global. The fixture sets it to 100 for each test and Frame moves it on;
// no real time enters the results.
double g_now = 0;
double TestClock() { return g_now; }

// An effect request as it was asked for (the texture copied, the request's
// pointer does not outlive the call).
struct Effect {
    // The copied request still holds the caller's texture pointer, which is good during the call
    // alone. Checks of the texture read `file` below instead.
    EffectDesc desc;
    std::string file;
};

// The engine seam with the effects, the trace and 3-D sounds recorded; deaths
// from timers run the engine's own death handling.
class DeathServices : public RecordingServices {
public:
    DeathServices(Log& log, EEngine& engine) : RecordingServices(log), m_engine(engine) {}
    // Both pointers are null here because a death that comes from a timer has no hit to hand on,
    // unlike the one that ApplyDamage brings about.
    void HandleObjectDeath(EWorldObject* o) override { m_engine.HandleObjectDeath(o, nullptr, nullptr); }
    // A request without a texture is stored with an empty string, as building a std::string from a
    // null pointer is undefined.
    void AddEffect(const EffectDesc& e) override { effects.push_back({e, e.file ? e.file : ""}); }
    // The segment and the ignored object are recorded before the test's function is asked, so a
    // trace can be checked whatever it answers. With no function set the answer is false, which
    // means a free path: blasts meet no cover and flights no ground. The vectors are copied, since
    // the caller's may be gone after the call.
    bool TraceSegment(D3DXVECTOR3* start, D3DXVECTOR3* end, EWorldObject* ignored) override {
        traces.push_back({*start, *end});
        traceIgnored.push_back(ignored);
        return trace && trace(start, end);
    }
    // Of the position, x alone goes into the line, cut to a whole number like the range. A sound
    // at (10, 20, 30) with a range of 2000 reads "sound3d <wave> 10 2000".
    void PlaySound3D(const char* wave, const D3DXVECTOR3& p, float range) override {
        m_log.push_back("sound3d " + std::string(wave) + " " + std::to_string(int(p.x)) + " " +
                        std::to_string(int(range)));
    }
    // The length of 100 is deliberate: a result built from the view direction shows in its size
    // whether it was scaled or normalised. The throw test expects a push of 200 from it.
    void GetCameraViewDirection(D3DXVECTOR3* out) override { *out = D3DXVECTOR3(0, 0, 100); }

    // Set from the rig's engine, which the fixture declares before these services and so outlives
    // them.
    EEngine& m_engine;
    std::vector<Effect> effects;
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> traces;
    std::vector<EWorldObject*> traceIgnored;
    std::function<bool(D3DXVECTOR3*, D3DXVECTOR3*)> trace;
};

// Answers the engine's questions about the player from plain fields that a test sets. Letting go
// is only written to the log and leaves `gun` and `carried` as they are, so the tests look for the
// log lines and not for null pointers.
class DeathGame : public testsupport::InertGameServices {
public:
    explicit DeathGame(Log& log) : m_log(log) {}
    EWorldObject* PlayerMountedGun() override { return gun; }
    void LeaveMountedGun() override { m_log.push_back("leave-gun"); }
    EWorldObject* PlayerCarriedObject() override { return carried; }
    void DropCarriedObject() override { m_log.push_back("drop-carried"); }
    bool IsGameRunning() override { return running; }
    Log& m_log;
    EWorldObject* gun = nullptr;
    EWorldObject* carried = nullptr;
    bool running = true;
};

// The game variables; every other game-side call of an action is inert.
class DeathActions final : public testsupport::InertActionServices {
public:
    // The variables set right now, read by CheckVariable. Unlike setOrder, this holds a name once
    // and forgets it when it is unset.
    std::set<std::string> vars;
    // Names in the order they were set, repeats included, and untouched by UnsetVariable. Since
    // Victim gives each object the variable "<name>_dead", this doubles as the record of who died
    // and in which order.
    std::vector<std::string> setOrder;
    bool CheckVariable(const char* n) override { return vars.count(n) != 0; }
    void SetVariable(const char* n, EWorldObject*) override {
        vars.insert(n);
        setOrder.push_back(n);
    }
    void UnsetVariable(const char* n, EWorldObject*) override { vars.erase(n); }
};

// A mesh that keeps what the death handling gives it; its action runs a
// function of the test (standing in for the mesh's action block).
class DeathMesh : public FakeMesh {
public:
    // `failing` is the one file name whose loading this mesh refuses; other names go on to
    // FakeMesh::Create.
    DeathMesh(Log& log, std::string failing) : FakeMesh(log, true), m_failing(std::move(failing)) {}
    bool Create(const char* file, bool centre) override {
        // The name is kept before the outcome is known, so m_file tells what was asked for even
        // when Create returns false.
        m_file = file;
        return m_file != m_failing && FakeMesh::Create(file, centre);
    }
    void SetShadowDistance(float d) override { shadow = d; }
    float GetShadowDistance() const override { return shadow; }
    // Only whether a wave was given is logged. A null wave stops the sound, which the death test
    // waits for as "sound-off".
    void SetSound(const char* wave, float, const char*) override { m_log.push_back(wave ? "sound-on" : "sound-off"); }
    // A null pointer leaves that emitter's stored parameters as they were, so e0 and e1 hold the
    // last values really given.
    void SetSpriteEmitterParams(const SpriteEmitterParams* a, const SpriteEmitterParams* b) override {
        if (a) e0 = *a;
        if (b) e1 = *b;
    }
    // Stored as one vector in the order on, time, speed, spin, so that a test compares the four in
    // a single check. An empty vector means the call was not made.
    void SetSpinAndGlide(bool on, float t, float speed, float spin) override { spinGlide = {on ? 1.f : 0.f, t, speed, spin}; }
    // -1 stands for no timer, both before the first call and after one that switches it off.
    void SetDisappearTimer(bool on, float s) override { disappear = on ? s : -1; }
    void HandleAction(uint8_t) override {
        // The owner is passed in, so that one function can serve several meshes and still act on
        // the right object, as the deep chain test does.
        if (action) action(m_owner);
    }
    std::string m_file, m_failing;
    float shadow = 0;
    SpriteEmitterParams e0, e1;
    std::vector<float> spinGlide;
    float disappear = -1;
    std::function<void(EWorldObject*)> action;
};

// A rigid body that records its pushes and shots.
class PushBody : public RigidBodyPayload {
public:
    void GetParams(RigidBodyParams* out) const override { *out = params; }
    void SetParams(const RigidBodyParams& p) override { params = p; }
    // Keeps the time of the last call only. It starts at 0, so the 10 that tests expect also
    // proves that the body was woken.
    void Wake(float s, bool) override { woken = s; }
    // Pushes are gathered in a list rather than overwritten, which lets a test tell one push from
    // two and an absent push from a push of zero.
    void PushAll(const D3DXVECTOR3& v) override { pushes.push_back(v); }
    void Shoot(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float strength) override {
        shots.push_back({from, to});
        shotStrength = strength;
    }
    RigidBodyParams params;
    float woken = 0;
    std::vector<D3DXVECTOR3> pushes;
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> shots;
    float shotStrength = 0;
};

// Hands the engine the recording mesh, body and pane in place of FakeFactory's. Because NewMesh
// and NewRigidBody return nothing else, the fixture's Mesh() and the casts of m_pRigidBody to
// PushBody are valid.
class DeathFactory : public FakeFactory {
public:
    explicit DeathFactory(Log& log) : FakeFactory(log) {}
    MeshPayload* NewMesh() override { return new DeathMesh(m_log, failing); }
    RigidBodyPayload* NewRigidBody() override { return new PushBody; }
    // The line carries the object's name, the x of the point and the z of the direction, both cut
    // to whole numbers. A hit at x 41 along z -9 on "window" gives "pane window 41 -9".
    PanePayload* NewPane(EWorldObject* obj, const D3DXVECTOR3& p, const D3DXVECTOR3& d) override {
        m_log.push_back("pane " + std::string(obj->m_szName) + " " + std::to_string(int(p.x)) + " " +
                        std::to_string(int(d.z)));
        return new FakePane(m_log);
    }
    // Copied into a mesh when it is made, so a change affects later meshes only.
    std::string failing = "missing.x";
};

// Compares axis by axis, not by distance: every axis must differ by less than eps, and a
// difference of exactly eps fails.
bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = 1e-3f) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

// Counts back from the newest console line: 0 is the last one printed, 1 the one before it.
std::string Line(int fromEnd) { return Console::Line(Console::kScrollLines - 1 - fromEnd); }

// Joins an engine rig with the recording doubles above. A test usually makes objects with Victim,
// changes their DeathParams, calls the engine directly or through Frame, then reads the doubles.
// Action services and g_Settings are global, so both are put back at the end to keep one test from
// changing the next.
class Death : public ::testing::Test {
protected:
    // The doubles take references to rig.log and the engine, so the rig has to be built first; the
    // order of the members at the end of the class sees to that.
    Death() : factory(rig.log), services(rig.log, *rig.engine), game(rig.log) {
        rig.engine->SetPayloadFactory(&factory);
        rig.engine->SetServices(&services);
        rig.engine->SetGameServices(&game);
        SetActionServices(&actions);
        g_Settings = GlobalSettings();
        g_now = 100.0;
        rig.engine->SetClock(&TestClock);
        // Equal to the clock's start, so that the first Frame measures the seconds it was given
        // and not a jump from 0 to 100.
        rig.engine->m_dLastTime = 100.0;
        rig.engine->m_bInitialised = 1;
        rig.engine->m_bWorldStarted = 1;
        rig.engine->m_bKeyboardAcquired = 1;
    }
    ~Death() override {
        // The doubles go before the rig: its objects are freed while they live.
        rig.engine->DeleteWorldObjects(true);
        // Panes sit in the engine's own table and not among the world objects. The slots are set
        // to null after the delete so that no freed pane stays reachable.
        for (PanePayload*& pane : rig.engine->m_pPanes) {
            delete pane;
            pane = nullptr;
        }
        SetActionServices(nullptr);
        g_Settings = GlobalSettings();
    }

    // A destructible mesh of that name at `pos`, health `health`.
    EWorldObject* Victim(const char* name, D3DXVECTOR3 pos = {0, 0, 0}, float health = 1.0f) {
        // The file differs from the factory's failing name, so a victim's own mesh can be made.
        EWorldObject* o = rig.Add(OBJ_MESH, "models\\crate.x", name);
        rig.engine->SetObjectPosition(o, pos);
        DeathParams dp;
        dp.m_bDestructible = 1;
        dp.m_fHealth = health;
        // The object stays after its death, so a test can still read its dead flag, health and
        // position. Tests about deletion switch this on themselves.
        dp.m_bDeleteAfterDeath = 0;
        // The variable set by the death is built from the name: "near" gives "near_dead". The
        // order checks on setOrder rest on this.
        StrCopy(dp.m_szSetWhenDead, (std::string(name) + "_dead").c_str());
        rig.engine->SetDeathParams(o, dp);
        return o;
    }
    // Holds for mesh objects made through DeathFactory; the cast itself checks nothing here.
    DeathMesh* Mesh(EWorldObject* o) { return rig.Payload<DeathMesh>(o); }
    // Moves the clock first and then runs a whole engine update, so timers see exactly `seconds`
    // pass. Tests that call one engine step directly set m_fFrameTime instead.
    void Frame(double seconds) {
        g_now += seconds;
        rig.engine->Update();
    }

    // The order matters: members are destroyed from the bottom up, so the rig goes last and the
    // doubles, which refer to it, go before it.
    EngineRig rig;
    DeathFactory factory;
    DeathServices services;
    DeathGame game;
    DeathActions actions;
};

// ---- hits -------------------------------------------------------------------------------

TEST_F(Death, HitsCountAgainstTheSwitchOfTheirKindTheConditionAndTheDeadFlag) {
    // healthAfter is the live health once this hit is done. A hit that does not count repeats the
    // value before it.
    struct Hit { int kind; float amount; bool kills; float healthAfter; };
    struct Case {
        const char* name;
        std::function<void(EWorldObject*, DeathParams&)> setup;
        std::vector<std::function<void()>> between;  // run before hit i (may be empty)
        std::vector<Hit> hits;
    };
    // Kind 0 obeys the bullet switch and kind 1 the melee switch; kind 2 still counts with melee
    // off. Health falls by the amount of a counted hit and death comes when it reaches 0, so 3
    // hits of 1 against health 3 kill on the third. The dead and the indestructible keep their
    // health.
    const std::vector<Case> cases = {
        {"health 3, hits of 1", [](EWorldObject*, DeathParams& dp) { dp.m_fHealth = 3; }, {},
         {{0, 1, false, 2}, {0, 1, false, 1}, {0, 1, true, 0}}},
        {"melee switch off, bullets still count", [](EWorldObject*, DeathParams& dp) {
             dp.m_fHealth = 3;
             dp.m_bMeleeDamage = 0;
         }, {}, {{1, 5, false, 3}, {0, 1, false, 2}, {2, 1, false, 1}}},
        {"bullet switch off, melee still counts", [](EWorldObject*, DeathParams& dp) {
             dp.m_fHealth = 3;
             dp.m_bBulletsDamage = 0;
         }, {}, {{0, 5, false, 3}, {1, 2, false, 1}}},
        {"condition unset, then set", [](EWorldObject*, DeathParams& dp) {
             // The condition guards the damage itself, not just the death. While "alarm" is unset
             // a hit of 5 leaves health at 2; once it is set the same hit gives 2 - 5 = -3, which
             // is not raised to 0.
             dp.m_fHealth = 2;
             StrCopy(dp.m_szHandleDeathIf, "alarm");
         }, {nullptr, [this] { actions.vars.insert("alarm"); }}, {{0, 5, false, 2}, {0, 5, true, -3}}},
        {"not destructible", [](EWorldObject*, DeathParams& dp) { dp.m_bDestructible = 0; }, {}, {{0, 5, false, 1}}},
        {"already dead", [](EWorldObject* o, DeathParams&) { o->m_bDead = 1; }, {}, {{0, 5, false, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EWorldObject* o = Victim("box");
        DeathParams dp = o->m_DeathParams;
        dp.m_bHitEmitSprite = 1;
        StrCopy(dp.m_szHitEmitSpriteName, "iskry.tga");
        dp.m_fHitSpriteSize = 24;
        dp.m_fHitSpriteLife = 0.7f;
        c.setup(o, dp);
        // The setup may have marked the object dead. The flag is put back after SetDeathParams, so
        // the case holds whatever that call does to it.
        const uint8_t dead = o->m_bDead;
        rig.engine->SetDeathParams(o, dp);
        o->m_bDead = dead;
        services.effects.clear();
        actions.setOrder.clear();
        size_t sprites = 0;
        for (size_t i = 0; i < c.hits.size(); ++i) {
            // Steps are matched to hits by index. The list may be shorter than the hits, and an
            // empty function means nothing happens before that hit.
            if (i < c.between.size() && c.between[i]) c.between[i]();
            const float before = o->m_fHealth;
            // The x moves by 1 with every hit, so a sprite left at an earlier hit's place would be
            // noticed.
            const D3DXVECTOR3 at(3.0f + i, 5, 7), dir(0, 0, 1);
            EXPECT_EQ(rig.engine->ApplyDamage(o, at, dir, c.hits[i].amount, c.hits[i].kind), c.hits[i].kills) << i;
            EXPECT_FLOAT_EQ(o->m_fHealth, c.hits[i].healthAfter) << i;
            // A change of health is what marks a hit as counted. The sprite is due for the killing
            // hit too, and none may appear for a hit that was turned away.
            if (o->m_fHealth != before) {
                // Every counted hit shows its sprite where it struck.
                ASSERT_EQ(services.effects.size(), ++sprites) << i;
                const Effect& e = services.effects.back();
                EXPECT_EQ(e.desc.kind, EFFECT_SPRITE);
                EXPECT_FLOAT_EQ(e.desc.lifetime, 0.7f);
                EXPECT_EQ(e.file, "iskry.tga");
                EXPECT_TRUE(Near(e.desc.position, at));
                EXPECT_TRUE(Near(e.desc.scale, D3DXVECTOR3(24, 24, 24)));
                EXPECT_EQ(e.desc.fade1, 1);
                EXPECT_EQ(e.desc.fade2, 1);
                EXPECT_FLOAT_EQ(e.desc.growth, 0.6f);
            } else {
                EXPECT_EQ(services.effects.size(), sprites) << i;
            }
            // Only the killing hit runs the death.
            EXPECT_EQ(actions.setOrder.size(), c.hits[i].kills ? 1u : 0u) << i;
            // Emptied after each hit, so the count above speaks of this hit alone.
            actions.setOrder.clear();
        }
        rig.engine->DeleteObject(o);
        // Removes "alarm" and "box_dead" so that the next case starts with no variable set.
        actions.vars.clear();
    }
}

// ---- blasts -----------------------------------------------------------------------------

TEST_F(Death, BlastsDamageByDistanceBehindNoCoverAndPushPhysicsObjects) {
    const D3DXVECTOR3 centre(100, 50, -20);
    const D3DXVECTOR3 way(0.6f, 0.0f, 0.8f);  // unit, off the axes
    struct Case { const char* name; float d; bool covered; float health; float healthAfter; float timer; bool traced; };
    // Damage falls in a straight line from 600 at the centre to 0 at 640: at 320 it is 600 x (1 -
    // 320 / 640) = 300, so 250 becomes -50. The timer is set only when the health runs out, to 320
    // / 640 + 0.1 = 0.6. At exactly 640 the object is still traced but loses nothing; at 641 it is
    // not even traced.
    const Case cases[] = {
        {"at the centre", 0, false, 700, 100, 0, true},
        {"320 away", 320, false, 250, -50, 0.6f, true},
        {"at the edge", 640, false, 0.5f, 0.5f, 0, true},
        {"past the edge", 641, false, 0.5f, 0.5f, 0, false},
        {"behind a wall", 320, true, 250, 250, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const D3DXVECTOR3 pos = centre + way * c.d;
        EWorldObject* o = Victim("crate", pos, c.health);
        // Setting the flag is what makes the engine ask the factory for a body, so the cast below
        // finds a PushBody.
        rig.engine->SetObjectFlags(o, FLAG_RIGID_BODY, FLAG_RIGID_BODY);
        auto* body = static_cast<PushBody*>(o->m_pRigidBody);
        ASSERT_NE(body, nullptr);
        services.traces.clear();
        services.traceIgnored.clear();
        // True means that something stands between the centre and the object. This spares it the
        // damage but not the push.
        services.trace = [&](D3DXVECTOR3*, D3DXVECTOR3*) { return c.covered; };

        rig.engine->ApplyExplosion(centre);

        EXPECT_FLOAT_EQ(o->m_fHealth, c.healthAfter);
        EXPECT_NEAR(o->m_fDeathTimer, c.timer, 1e-5f);
        EXPECT_FALSE(o->m_bDead);  // the death waits for its timer
        ASSERT_EQ(services.traces.size(), c.traced ? 1u : 0u);
        if (c.traced) {
            EXPECT_TRUE(Near(services.traces[0].first, centre));
            EXPECT_TRUE(Near(services.traces[0].second, pos));
            // The object itself must be left out of the trace, or it would count as its own cover.
            EXPECT_EQ(services.traceIgnored[0], o);
        }
        // Pushed away from the centre, (640 - d) / 32, covered or not.
        if (c.d < 640) {
            // At 320 the length is (640 - 320) / 32 = 10, which along `way` is (6, 0, 8). At the
            // centre there is no direction to push in, so a push of zero is expected, though the
            // call is still made once.
            const D3DXVECTOR3 impulse = c.d > 0 ? way * ((640 - c.d) / 32) : D3DXVECTOR3(0, 0, 0);
            ASSERT_EQ(body->pushes.size(), 1u);
            EXPECT_TRUE(Near(body->pushes[0], impulse));
            ASSERT_EQ(body->shots.size(), 1u);
            // The shot starts 8 units above the object's position and runs along the same impulse,
            // so both of its ends are raised by 8.
            EXPECT_TRUE(Near(body->shots[0].first, pos + D3DXVECTOR3(0, 8, 0)));
            EXPECT_TRUE(Near(body->shots[0].second, pos + impulse + D3DXVECTOR3(0, 8, 0)));
            EXPECT_FLOAT_EQ(body->shotStrength, 1.3f);
            EXPECT_FLOAT_EQ(body->woken, 10.0f);
        } else {
            EXPECT_TRUE(body->pushes.empty());
            EXPECT_TRUE(body->shots.empty());
        }
        rig.engine->DeleteObject(o);
    }
}

// Both boxes lose more than their 100 health at once, 540 at a distance of 64 and 300 at 320, yet
// they die only when their timers run out. The frames are cut to land on either side of 0.2 and
// 0.6 seconds, and these deaths come through DeathServices::HandleObjectDeath.
TEST_F(Death, ABlastKillsThroughTheDeathTimerFartherObjectsLater) {
    EWorldObject* nearBox = Victim("near", D3DXVECTOR3(0, 0, 64), 100);
    EWorldObject* farBox = Victim("far", D3DXVECTOR3(320, 0, 0), 100);
    rig.engine->ApplyExplosion(D3DXVECTOR3(0, 0, 0));
    Frame(0.15);  // 64 x 0.0015625 + 0.1 = 0.2: not yet
    EXPECT_FALSE(nearBox->m_bDead);
    Frame(0.1);
    EXPECT_TRUE(nearBox->m_bDead);
    EXPECT_FALSE(farBox->m_bDead);
    Frame(0.3);  // 0.55 of 0.6
    EXPECT_FALSE(farBox->m_bDead);
    Frame(0.1);
    EXPECT_TRUE(farBox->m_bDead);
    EXPECT_EQ(actions.setOrder, (std::vector<std::string>{"near_dead", "far_dead"}));
}

// ---- the death itself ----------------------------------------------------------------------

TEST_F(Death, TheDeathExplodesSoundsLetsGoAndReplacesTheObjectFieldByField) {
    EWorldObject* crate = Victim("crate", D3DXVECTOR3(10, 20, 30));
    Orientation turned;
    turned.FromYawPitchRoll(0.7f, 0, 0);
    rig.engine->SetObjectOrientation(crate, turned);
    rig.engine->SetObjectScale(crate, D3DXVECTOR3(2, 3, 4));
    rig.engine->SetObjectState(crate, 0x1D | 0x200, 0xFFFFFFFFu);
    rig.engine->SetObjectFlags(crate, 0x180, 0xFFFFFFFFu);
    rig.engine->SetObjectDisappearRange(crate, 900);
    Mesh(crate)->shadow = 321;
    // The crate is both the mounted gun and the carried object, so one death has to release the
    // player from both.
    game.gun = crate;
    game.carried = crate;
    DeathParams dp = crate->m_DeathParams;
    dp.m_bExplodeOnDeath = 1;
    dp.m_iDeathExplosionSize = 2;
    dp.m_fExplosionPowerCoef = 2.5f;
    // The explosion takes its lifetime and texture from the fields of the hit sprite, as the
    // checks on the effect below show.
    dp.m_fHitSpriteLife = 1.25f;
    StrCopy(dp.m_szHitEmitSpriteName, "wybuch.tga");
    dp.m_bPlayDeathSound = 1;
    StrCopy(dp.m_szSoundName, "sounds\\crash.wav");
    StrCopy(dp.m_szCreateMeshOnDeath, "prefabs\\courtyard\\cratebroken.x");
    StrCopy(dp.m_szCreatedMeshName, "crate_broken");
    dp.m_bCreatedMeshSmokes = 1;
    dp.m_fSmokeGenerationTime = 45;
    dp.m_bCreatedMeshSpins = 1;
    dp.m_fSpinGlideTime = 1.5f;
    dp.m_fGlideSpeed = 64;
    dp.m_fSpinSpeed = 90;
    dp.m_bCreatedMeshDisappears = 1;
    dp.m_fTimeToDisappear = 7;
    dp.m_bDeleteAfterDeath = 1;
    rig.engine->SetDeathParams(crate, dp);
    // Making and changing the crate may have written lines too. Emptied here, the log's first
    // entries are those of the death, which the checks by index need.
    rig.log.clear();

    rig.engine->HandleObjectDeath(crate, nullptr, nullptr);

    // The player lets go first, then the mesh's own sound stops.
    ASSERT_GE(rig.log.size(), 3u);
    EXPECT_EQ(rig.log[0], "leave-gun");
    EXPECT_EQ(rig.log[1], "drop-carried");
    EXPECT_EQ(rig.log[2], "sound-off");
    EXPECT_NE(std::find(rig.log.begin(), rig.log.end(), "sound3d sounds\\crash.wav 10 2000"), rig.log.end());
    ASSERT_EQ(services.effects.size(), 1u);
    // Size 2 gives the large explosion; the flight test further down shows that size 1 gives the
    // medium one.
    EXPECT_EQ(services.effects[0].desc.kind, EFFECT_EXPLOSION_LARGE);
    EXPECT_FLOAT_EQ(services.effects[0].desc.lifetime, 1.25f);
    EXPECT_EQ(services.effects[0].file, "wybuch.tga");
    EXPECT_TRUE(Near(services.effects[0].desc.position, D3DXVECTOR3(10, 20, 30)));
    EXPECT_FLOAT_EQ(services.effects[0].desc.damageFactor, 2.5f);
    EXPECT_EQ(services.effects[0].desc.damage, 1);
    // The pointer can still be read after the deletion because objects live in the engine's fixed
    // slots; the active flag tells whether the slot is in use.
    EXPECT_FALSE(crate->m_bActive);  // deleted
    EXPECT_EQ(Line(0), "Ustawiam czas znikniecia na 7.000000");

    EWorldObject* wreck = rig.engine->FindObjectByName("crate_broken");
    // Its fields come from two places: state, flags, disappear range, shadow distance, position,
    // scale and orientation are the crate's, while spin, timer and smoke come from the
    // DeathParams.
    ASSERT_NE(wreck, nullptr);
    DeathMesh* m = Mesh(wreck);
    EXPECT_EQ(m->m_file, "prefabs\\courtyard\\cratebroken.x");
    EXPECT_EQ(wreck->m_dwState, uint32_t(0x1D | 0x200));  // 0x80 of the death cleared
    EXPECT_EQ(wreck->m_dwFlags, 0x180u);
    EXPECT_EQ(wreck->m_bLevelObject, 1);
    EXPECT_FLOAT_EQ(wreck->m_fDisappearRange, 900);
    EXPECT_FLOAT_EQ(m->shadow, 321);
    EXPECT_TRUE(Near(wreck->m_vPos, D3DXVECTOR3(10, 20, 30)));
    EXPECT_TRUE(Near(m->m_scale, D3DXVECTOR3(2, 3, 4)));
    EXPECT_TRUE(Near(*m->m_rot.GetForward(), *turned.GetForward()));
    EXPECT_EQ(m->spinGlide, (std::vector<float>{1, 1.5f, 64, 90}));
    EXPECT_FLOAT_EQ(m->disappear, 7);
    // Both emitters get the same smoke. Of these values only the emitter lifetime of 45 was set by
    // this test, through m_fSmokeGenerationTime.
    for (const SpriteEmitterParams* e : {&m->e0, &m->e1}) {
        EXPECT_EQ(e->m_bEnabled, 1);
        EXPECT_STREQ(e->m_szEmitIfSet, "");
        EXPECT_STREQ(e->m_szSprite[0], "dym_black_06.tga");
        EXPECT_STREQ(e->m_szSprite[1], "");
        EXPECT_EQ(e->m_bAdditive, 0);
        EXPECT_EQ(e->m_bMultiplicative, 0);
        EXPECT_EQ(e->m_bFadeOut, 1);
        EXPECT_FLOAT_EQ(e->m_fSize, 96);
        EXPECT_FLOAT_EQ(e->m_fInterval, 0.2f);
        EXPECT_FLOAT_EQ(e->m_fGrowth, 0.2f);
        EXPECT_FLOAT_EQ(e->m_fOffsetForward, 128);
        EXPECT_FLOAT_EQ(e->m_fOffsetUp, 0);
        EXPECT_FLOAT_EQ(e->m_fOffsetRight, 0);
        EXPECT_FLOAT_EQ(e->m_fSpriteLife, 6);
        EXPECT_FLOAT_EQ(e->m_fSpread, 172);
        EXPECT_FLOAT_EQ(e->m_fVelocityForward, 0);
        EXPECT_FLOAT_EQ(e->m_fVelocityUp, 48);
        EXPECT_FLOAT_EQ(e->m_fVelocityRight, 0);
        EXPECT_FLOAT_EQ(e->m_fEmitterLifetime, 45);
        EXPECT_EQ(e->m_bOnlyWhileOnPath, 0);
    }
}

TEST_F(Death, AReplacementThatCannotBeMadeLeavesNothingAndGlassBreaksAlongTheHit) {
    EWorldObject* pane = Victim("window", D3DXVECTOR3(40, 0, 0));
    DeathParams dp = pane->m_DeathParams;
    StrCopy(dp.m_szCreateMeshOnDeath, "missing.x");
    StrCopy(dp.m_szCreatedMeshName, "never");
    dp.m_bShatterLikeGlass = 1;
    dp.m_bDeleteAfterDeath = 1;
    rig.engine->SetDeathParams(pane, dp);
    // With slots 0 to 2 taken the new glass must go into slot 3, and a search that overwrites a
    // used slot would show. The fixture's destructor frees these panes.
    for (int i = 0; i < 3; ++i) rig.engine->m_pPanes[i] = new FakePane(rig.log);  // the first three in use
    rig.log.clear();

    // The hit lies at x 41 while the window stands at 40, and its direction is not of unit length.
    // The logged "41 -9" therefore proves that the hit's own point and unscaled direction reach
    // the pane.
    EXPECT_TRUE(rig.engine->ApplyDamage(pane, D3DXVECTOR3(41, 2, 3), D3DXVECTOR3(0, 0, -9), 1, 0));

    EXPECT_EQ(rig.engine->FindObjectByName("never"), nullptr);
    EXPECT_FALSE(pane->m_bActive);
    EXPECT_EQ(Line(1), "missing.x");
    EXPECT_EQ(Line(0), "Nie Created!");
    EXPECT_NE(std::find(rig.log.begin(), rig.log.end(), "pane window 41 -9"), rig.log.end());
    EXPECT_NE(rig.engine->m_pPanes[3], nullptr);
    EXPECT_FLOAT_EQ(rig.engine->m_fPaneLife[3], 120);
    EXPECT_EQ(rig.engine->m_pPanes[4], nullptr);
}

// ---- chains -----------------------------------------------------------------------------

TEST_F(Death, ChainsRunAtOnceOrOnTheTimerOfThePauseAndStopAtTheDead) {
    struct Link { const char* from; const char* to; float pause; };
    struct Case {
        const char* name;
        std::vector<Link> links;
        std::vector<std::string> atOnce;      // deaths of the one call, in order
        double wait;                          // then this long
        std::vector<std::string> later;       // and these after it
    };
    // A death sets its own variable before it goes on to the next object, hence a, b, c. The cycle
    // ends because b's link leads back to a, which is already dead; the object naming itself must
    // likewise die once, even though it is deleted.
    const std::vector<Case> cases = {
        {"A, B, C with no pause", {{"a", "b", 0}, {"b", "c", 0}}, {"a_dead", "b_dead", "c_dead"}, 0, {}},
        {"B waits 2 s for C", {{"a", "b", 0}, {"b", "c", 2}}, {"a_dead", "b_dead"}, 2.0, {"c_dead"}},
        {"a cycle", {{"a", "b", 0}, {"b", "a", 0}}, {"a_dead", "b_dead"}, 0, {}},
        {"itself, deleted", {{"a", "a", 0}}, {"a_dead"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EWorldObject*> made;
        for (const char* n : {"a", "b", "c"}) made.push_back(Victim(n));
        for (const Link& l : c.links) {
            EWorldObject* o = rig.engine->FindObjectByName(l.from);
            DeathParams dp = o->m_DeathParams;
            dp.m_bDestroyObject = 1;
            StrCopy(dp.m_szDestroyObjectName, l.to);
            dp.m_fDestroyOtherPause = l.pause;
            // Deletion is switched on just for the link from an object to itself, where the
            // chain's target goes away during its own death.
            dp.m_bDeleteAfterDeath = std::string(l.from) == l.to;
            rig.engine->SetDeathParams(o, dp);
        }
        actions.setOrder.clear();
        rig.engine->HandleObjectDeath(made[0], nullptr, nullptr);
        EXPECT_EQ(actions.setOrder, c.atOnce);
        if (c.wait > 0) {
            // 0.25 s frames: nothing until the pause has run out, then the death.
            const int frames = int(c.wait / 0.25);
            // For a pause of 2 s this runs 7 of the 8 frames, up to 1.75 s, and the death falls in
            // the eighth. Steps of 0.25 are exact in binary, so the sum reaches 2 without
            // rounding.
            for (int f = 0; f < frames - 1; ++f) Frame(0.25);
            EXPECT_EQ(actions.setOrder, c.atOnce);
            Frame(0.25);
            std::vector<std::string> all = c.atOnce;
            all.insert(all.end(), c.later.begin(), c.later.end());
            EXPECT_EQ(actions.setOrder, all);
        }
        // The next case uses the names a, b and c again, and the chains find their objects by
        // name.
        for (EWorldObject* o : made) rig.engine->DeleteObject(o);
    }
}

TEST_F(Death, AChainedObjectWhoseSlotWasTakenOverIsNotKilled) {
    // b sits in slot 0; a's death runs an action that kills b (who deletes
    // itself), then a's replacement takes slot 0: the chain to b must end.
    EWorldObject* b = Victim("b");
    EWorldObject* a = Victim("a");
    EWorldObject* trigger = Victim("trigger");
    DeathParams bp = b->m_DeathParams;
    // b has to leave its slot when it dies, or the replacement would be put elsewhere and the case
    // would not arise.
    bp.m_bDeleteAfterDeath = 1;
    rig.engine->SetDeathParams(b, bp);
    DeathParams ap = a->m_DeathParams;
    ap.m_bDestroyObject = 1;
    StrCopy(ap.m_szDestroyObjectName, "b");
    ap.m_bActivateObject = 1;
    StrCopy(ap.m_szActivateObjectName, "trigger");
    StrCopy(ap.m_szCreateMeshOnDeath, "models\\wreck.x");
    StrCopy(ap.m_szCreatedMeshName, "a_wreck");
    rig.engine->SetDeathParams(a, ap);
    // Runs while a's death is still under way, after that death has begun but before its chain is
    // followed.
    Mesh(trigger)->action = [&](EWorldObject*) { rig.engine->HandleObjectDeath(b, nullptr, nullptr); };

    rig.engine->HandleObjectDeath(a, nullptr, nullptr);

    EWorldObject* wreck = rig.engine->FindObjectByName("a_wreck");
    ASSERT_NE(wreck, nullptr);
    // Equal pointers mean the same slot, not the same object. A chain that held on to b's address
    // alone would now kill the wreck, which the dead flag below rules out.
    EXPECT_EQ(wreck, b);  // the same slot
    EXPECT_TRUE(wreck->m_bActive);
    EXPECT_FALSE(wreck->m_bDead);
    // b's death ran inside a's, before a's own variable.
    EXPECT_EQ(actions.setOrder, (std::vector<std::string>{"b_dead", "a_dead"}));
}

TEST_F(Death, ADeepChainOfDeathsAndActionsGoesOnInTheNextFrame) {
    // Each death runs the next object's action, which kills that object:
    // 40 deaths nested one in another.
    constexpr int kChain = 41;
    std::vector<EWorldObject*> chain;
    for (int i = 0; i < kChain; ++i) chain.push_back(Victim(("o" + std::to_string(i)).c_str()));
    for (int i = 0; i + 1 < kChain; ++i) {
        DeathParams dp = chain[i]->m_DeathParams;
        dp.m_bActivateObject = 1;
        StrCopy(dp.m_szActivateObjectName, ("o" + std::to_string(i + 1)).c_str());
        rig.engine->SetDeathParams(chain[i], dp);
        // Set on the following object, since the death of number i activates number i + 1. The
        // last one has no link onward and ends the chain.
        Mesh(chain[i + 1])->action = [this](EWorldObject* self) { rig.engine->HandleObjectDeath(self, nullptr, nullptr); };
    }

    rig.engine->HandleObjectDeath(chain[0], nullptr, nullptr);

    EXPECT_EQ(actions.setOrder.size(), size_t(EEngine::kMaxDeathDepth));
    EXPECT_TRUE(chain[EEngine::kMaxDeathDepth - 1]->m_bDead);
    EXPECT_FALSE(chain[EEngine::kMaxDeathDepth]->m_bDead);
    EXPECT_EQ(Line(0), "Death chain too deep, the next frame goes on with o32");
    // The depth must come back to 0 once the nesting unwinds, or later deaths would start with
    // part of their allowance used up.
    EXPECT_EQ(rig.engine->m_iDeathDepth, 0);

    // Nested deaths finish innermost first: o31 .. o0, then o40 .. o32.
    for (int i = 0; i < EEngine::kMaxDeathDepth; ++i)
        EXPECT_EQ(actions.setOrder[i], "o" + std::to_string(EEngine::kMaxDeathDepth - 1 - i) + "_dead");

    Frame(0.02);
    ASSERT_EQ(actions.setOrder.size(), size_t(kChain));
    // The second part unwinds innermost first as well: index 32 holds o40 and index 40 holds o32.
    for (int i = EEngine::kMaxDeathDepth; i < kChain; ++i)
        EXPECT_EQ(actions.setOrder[i], "o" + std::to_string(kChain - 1 - (i - EEngine::kMaxDeathDepth)) + "_dead");
    EXPECT_EQ(Line(0), "Death chain too deep, the next frame goes on with o32");  // one line only
}

// ---- falling ----------------------------------------------------------------------------

TEST_F(Death, AFlightExplodesOnceAtItsTopKeepsUnderTheSpeedCapAndLandsAsAPhysicsWreck) {
    EWorldObject* barrel = Victim("barrel", D3DXVECTOR3(5, 100, 7));
    DeathParams dp = barrel->m_DeathParams;
    dp.m_bFlyAway = 1;
    dp.m_vAddSpeed[0] = 0;
    // Gravity takes 620 a second from the upward speed, which is 155 in a frame of 0.25 s.
    dp.m_vAddSpeed[1] = 620;  // up for exactly a second
    dp.m_vAddSpeed[2] = 0;
    dp.m_bExplodeAtTop = 1;
    dp.m_iFlightExplosionSize = 1;
    dp.m_fHitSpriteLife = 0.9f;
    StrCopy(dp.m_szCreateMeshOnGroundHit, "models\\barrel_wreck.x");
    rig.engine->SetDeathParams(barrel, dp);
    rig.engine->SetObjectState(barrel, 0x5, 0xFFFFFFFFu);
    rig.engine->HandleObjectDeath(barrel, nullptr, nullptr);
    ASSERT_TRUE(barrel->m_bFalling);
    EXPECT_TRUE(Near(barrel->m_vFallVelocity, D3DXVECTOR3(0, 620, 1)));  // forward (0, 0, 1) + the added speed

    // UpdateFallingMeshes is called without the engine's Update around it, so the frame length is
    // given by hand.
    rig.engine->m_fFrameTime = 0.25f;
    int topFrame = -1;
    float fastest = 0;
    bool land = false;
    // `land` is read at each trace, so the flight goes on freely until the test sets it further
    // down.
    services.trace = [&](D3DXVECTOR3*, D3DXVECTOR3*) { return land; };
    // 60 frames are 15 seconds. Without a cap the speed would reach 620 - 60 x 155 = -8680, so the
    // limit of 6400 is really met on the way down.
    for (int frame = 0; frame < 60; ++frame) {
        const D3DXVECTOR3 pos = barrel->m_vPos;
        const size_t explosions = services.effects.size();
        rig.engine->UpdateFallingMeshes();
        // Read after the step: the object moves by the speed already changed by gravity and the
        // cap, which the position checks below rely on.
        const D3DXVECTOR3 v = barrel->m_vFallVelocity;
        fastest = std::max(fastest, D3DXVec3Length(&v));
        EXPECT_LE(D3DXVec3Length(&v), 6400.01f) << frame;
        // The trace looks four frames ahead; the object moves one.
        EXPECT_TRUE(Near(services.traces.back().second, pos + v * 1.0f, 0.01f)) << frame;
        EXPECT_TRUE(Near(barrel->m_vPos, pos + v * 0.25f, 0.01f)) << frame;
        // An explosion is noticed by the growth of the effect list. The first one fixes the frame,
        // and another would fail the test.
        if (services.effects.size() != explosions) {
            EXPECT_EQ(topFrame, -1) << "a second top at frame " << frame;
            topFrame = frame;
        }
    }
    EXPECT_EQ(topFrame, 3);  // 620 - 4 x 155 = 0: the fourth frame turns
    ASSERT_EQ(services.effects.size(), 1u);
    EXPECT_EQ(services.effects[0].desc.kind, EFFECT_EXPLOSION_MEDIUM);
    EXPECT_FLOAT_EQ(services.effects[0].desc.lifetime, 0.9f);
    EXPECT_NEAR(fastest, 6400, 0.5f);

    // Standing still while the game is not running.
    game.running = false;
    const D3DXVECTOR3 held = barrel->m_vPos;
    rig.engine->UpdateFallingMeshes();
    EXPECT_TRUE(Near(barrel->m_vPos, held));
    game.running = true;

    land = true;
    // The wreck is expected where the barrel was before this step, so the landing frame does not
    // move it further.
    const D3DXVECTOR3 ground = barrel->m_vPos;
    rig.engine->UpdateFallingMeshes();
    EXPECT_FALSE(barrel->m_bActive);
    EWorldObject* wreck = nullptr;
    // No name was set for the wreck, so it is looked up by its mesh file. The cast in Mesh() is
    // valid here because the objects of this test are meshes.
    for (EWorldObject& o : rig.engine->m_Objects)
        if (o.m_bActive && Mesh(&o)->m_file == "models\\barrel_wreck.x") wreck = &o;
    ASSERT_NE(wreck, nullptr);
    EXPECT_TRUE(Near(wreck->m_vPos, ground));
    // The barrel had 0x5 and its death added 0x80. A wreck made on landing keeps that bit, whereas
    // one made directly at the death has it cleared.
    EXPECT_EQ(wreck->m_dwState, 0x85u);  // the falling object's, 0x80 of its death too
    EXPECT_EQ(wreck->m_dwFlags & 0x22000u, 0x22000u);
    auto* body = static_cast<PushBody*>(wreck->m_pRigidBody);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->pushes.size(), 1u);
    EXPECT_TRUE(Near(body->pushes[0], D3DXVECTOR3(0, -1, 0)));
}

TEST_F(Death, AThrownMeshGetsPhysicsAndTwiceTheViewAndCollidesAgain) {
    EWorldObject* gun = Victim("gun");
    // Starting from 0x1, the throw must add 0x4 and leave the first bit alone, which gives 0x5.
    rig.engine->SetObjectState(gun, 0x1, 0xFFFFFFFFu);
    rig.engine->ThrowObject(gun);
    EXPECT_EQ(gun->m_dwFlags & 0x22000u, 0x22000u);
    EXPECT_EQ(gun->m_dwState, 0x5u);
    auto* body = static_cast<PushBody*>(gun->m_pRigidBody);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->pushes.size(), 1u);
    // Twice the view direction of (0, 0, 100) that DeathServices reports; it is not normalised
    // first.
    EXPECT_TRUE(Near(body->pushes[0], D3DXVECTOR3(0, 0, 200)));
    EXPECT_FLOAT_EQ(body->params.m_fGravity, 1.25f);
    EXPECT_FLOAT_EQ(body->woken, 10.0f);
}

}  // namespace
