// A mesh's action: the guards that refuse a run, the effects in their order
// with their arguments, the motion over summed frame times and the engine's
// routes to an action by object and by name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "core/base/Random.h"
#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/ActionServices.h"
#include "core/engine/EEngine.h"
#include "tests/support/WorldSeamDoubles.h"
#include "world/mesh/EMesh.h"

namespace {

using Log = std::vector<std::string>;

// Pads a format with up to three doubles; arguments that the format does not use are ignored, so
// callers pass as many as they need. Only floating conversions may appear in it, which is why the
// integers of a log line go through std::to_string. Output past 159 characters is cut off, not
// overrun.
std::string Fmt(const char* fmt, double a = 0, double b = 0, double c = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}
// Two decimals make vectors comparable as text: rounding noise such as 99.9999 prints as 100.00. A
// tiny negative component would print as -0.00 and would not match an expected 0.00.
std::string V(const D3DXVECTOR3& v) { return Fmt("(%.2f %.2f %.2f)", v.x, v.y, v.z); }

// Records every game-side call of an action, in order, into a shared log.
class RecordingActions final : public ActionServices {
public:
    // Holds a reference to the fixture's log, not a copy. The engine, mesh and rigid body doubles
    // write to the same one, so a single comparison checks the order of calls across all these
    // interfaces.
    explicit RecordingActions(Log& log) : log(log) {}
    Log& log;
    // The variables that count as set. Tests insert names here directly to prepare a guard, which
    // leaves no log entry, while SetVariable and UnsetVariable change the set and log as well.
    std::set<std::string> vars;
    // Three different values, so that an effect placed at the player is recognisable in the log
    // and a swapped coordinate shows.
    D3DXVECTOR3 player{11, 22, 33};
    // Deliberately leaves no log entry: a guard may ask about a variable and the test can still
    // demand an empty log when the run is refused.
    bool CheckVariable(const char* n) override { return vars.count(n) != 0; }
    // Updates the set before logging, so a later guard in the same test sees the variable. The
    // "by" part is added only when a source object is given, which lets the log prove that the
    // acting object was passed along.
    void SetVariable(const char* n, EWorldObject* s) override {
        vars.insert(n);
        log.push_back(std::string("set ") + n + (s ? " by " + std::string(s->m_szName) : ""));
    }
    void UnsetVariable(const char* n, EWorldObject* s) override {
        vars.erase(n);
        log.push_back(std::string("unset ") + n + (s ? " by " + std::string(s->m_szName) : ""));
    }
    void RunAiAction(const char* n) override { log.push_back(std::string("ai ") + n); }
    void AddMark(const char* t) override { log.push_back(std::string("mark ") + t); }
    void RemoveMark(const char* n) override { log.push_back(std::string("unmark ") + n); }
    void AddPrimaryObjective(const char* n) override { log.push_back(std::string("objective ") + n); }
    void RemoveObjective(const char* n) override { log.push_back(std::string("remove objective ") + n); }
    void ShowObjectiveHint(const char* n) override { log.push_back(std::string("hint ") + n); }
    D3DXVECTOR3 PlayerPosition() override { return player; }
    void SetPlayerPosition(const D3DXVECTOR3& p) override { log.push_back("player at " + V(p)); }
    void ChangePlayerHealth(float a) override { log.push_back(Fmt("health %.3f", a)); }
    void PlayerOnHit(const D3DXVECTOR3& d, float dmg) override { log.push_back("hit " + V(d) + Fmt(" %.1f", dmg)); }
    void StartDriving(const char* n) override { log.push_back(std::string("start driving ") + n); }
    void StopDriving(const char* n) override { log.push_back(std::string("stop driving ") + n); }
    void StartFlying(const char* n) override { log.push_back(std::string("start flying ") + n); }
    void StopFlying(const char* n) override { log.push_back(std::string("stop flying ") + n); }
    void StartRockets(const char* n) override { log.push_back(std::string("start rockets ") + n); }
    void StopRockets(const char* n) override { log.push_back(std::string("stop rockets ") + n); }
    void SetMouseYaw(float y) override { log.push_back(Fmt("yaw %.4f", y)); }
    // Flattens the whole effect into one line, so a change to a single field, even one left at its
    // default, breaks the comparison in EveryEffectInOrder.
    void AddEffect(const ActionEffect& e) override {
        log.push_back("effect " + std::to_string(e.kind) + Fmt(" life %.1f", e.lifetime) + " flag " +
                      std::to_string(e.flag) + " at " + V(e.position) + " tex '" + e.texture + "' v " + V(e.velocity) +
                      " g " + std::to_string(e.gravityClass) + " s " + V(e.scale) + " c " + V(e.colour) +
                      Fmt(" dmg %.1f ", e.damageFactor) + std::to_string(e.damage));
    }
    void SpawnImpactDust(const D3DXVECTOR3& p, const D3DXVECTOR3& d, bool big) override {
        log.push_back("dust " + V(p) + " " + V(d) + (big ? " big" : " small"));
    }
    void SpawnSparks(const D3DXVECTOR3& p, const D3DXVECTOR3& d) override {
        log.push_back("sparks " + V(p) + " " + V(d));
    }
    void SetFazaByName(const char* c, const char* p) override {
        log.push_back(std::string("phase ") + c + " " + p);
    }
    void StartMusic(const char* n) override { log.push_back(std::string("music ") + n); }
    void PlaySound2D(const char* w, float v, float p) override {
        log.push_back(std::string("sound2d ") + w + Fmt(" %.1f %.1f", v, p));
    }
};

// Overrides just the two engine calls whose place in the sequence the tests check; the rest is
// left to the inert base.
class ActionEngineServices final : public testsupport::InertEngineServices {
public:
    explicit ActionEngineServices(Log& log) : log(log) {}
    Log& log;
    void HandleObjectDeath(EWorldObject* o) override { log.push_back(std::string("death ") + o->m_szName); }
    void FadeFromBlack() override { log.push_back("fade from black"); }
};

class ActionGameServices final : public testsupport::InertGameServices {
public:
    // Starts above 150, the last frame at which the hit on the player is still held back, so tests
    // that don't care about the frame count get the full set of player effects.
    int frames = 200;
    bool dead = false;
    EWorldObject* body = nullptr;
    EWorldObject* box = nullptr;
    int FrameCounter() override { return frames; }
    bool PlayerDead() override { return dead; }
    // The body and hit box stay null unless a test supplies them, so the teleport in
    // TeleportYawFollowsTheForwardOnTheGround runs without either object.
    EWorldObject* PlayerBodyObject() override { return body; }
    EWorldObject* PlayerHitBoxObject() override { return box; }
};

class ActionMeshServices final : public testsupport::InertMeshServices {
public:
    explicit ActionMeshServices(Log& log) : log(log) {}
    Log& log;
    void PlaySound3D(const char* w, const D3DXVECTOR3& p, float r) override {
        log.push_back(std::string("sound3d ") + w + " at " + V(p) + Fmt(" range %.0f", r));
    }
    void RespawnCharacter(EMesh& m) override { log.push_back(std::string("respawn ") + m.Owner()->m_szName); }
    // Forwards to the real engine instead of logging, so an action handed over through this
    // interface really runs on its target and its effects land in the same log.
    void HandleAction(EWorldObject* o, int how) override { Engine.HandleAction(o, how); }
};

// A push target's rigid body: records the push.
class RecordingBody final : public RigidBodyPayload {
public:
    explicit RecordingBody(Log& log) : log(log) {}
    Log& log;
    void PushAll(const D3DXVECTOR3& v) override { log.push_back("push " + V(v)); }
};

// The console lines printed since `mark` (its newest line count).
std::vector<std::string> NewLines(int count) {
    // Higher indices are newer, so a count of 2 reads kScrollLines - 2 and then kScrollLines - 1,
    // oldest first. Tests print "--" before the call under test and ask for one line more than
    // they expect: finding "--" in first place proves that exactly the expected number of lines
    // was printed.
    std::vector<std::string> out;
    for (int i = Console::kScrollLines - count; i < Console::kScrollLines; ++i) out.push_back(Console::Line(i));
    return out;
}

// Installs the recording doubles in the engine's and the mesh's global slots for one test and
// takes them out again. Objects come from the engine's own table, so lookups by name work as they
// do in the program.
class MeshAction : public ::testing::Test {
protected:
    // Must stay declared before the doubles: members are built in declaration order and the
    // doubles bind a reference to this log.
    Log log;
    RecordingActions game{log};
    ActionEngineServices engineServices{log};
    ActionGameServices gameServices;
    ActionMeshServices meshServices{log};
    GlobalSettings saved;

    // Engine slots used by the fixture, from 100 on.
    static constexpr int kFirstSlot = 100;
    // Its size also picks the next slot: with two objects made, the third goes to slot 102. Slots
    // are not reused within a test, so a loop that calls NamedMesh repeatedly gets a fresh mesh
    // each time, next to older ones of the same name.
    std::vector<EWorldObject*> used;
    // The payloads belong to the fixture; the table's objects only point at them.
    std::vector<MeshPayload*> payloads;

    void SetUp() override {
        // Has to come before Debug is changed below, or TearDown would restore the altered value.
        // Debug is switched on because the console lines that the tests compare depend on it.
        saved = g_Settings;
        Engine.SetServices(&engineServices);
        Engine.SetGameServices(&gameServices);
        EMesh::SetServices(&meshServices);
        SetActionServices(&game);
        g_Settings.Debug = 1;
        // A fixed seed makes the random draws of the effects the same on every run, whatever test
        // came before.
        GameSrand(1);
        Engine.m_szPendingWorld[0] = 0;
    }
    void TearDown() override {
        // Each slot lets go of its rigid body and payload before Reset, and the payloads are
        // deleted only after the loop, so no slot of the global table is left pointing at freed
        // memory. Deleting a null rigid body is harmless.
        for (EWorldObject* o : used) {
            delete o->m_pRigidBody;
            o->m_pRigidBody = nullptr;
            o->m_pObject = nullptr;
            o->Reset();
        }
        for (MeshPayload* p : payloads) delete p;
        // The camera is detached while the engine services are still installed. The services then
        // go back to null because the doubles are members of the fixture and die with it, while
        // the engine lives on into the next test.
        Engine.AttachCamera(nullptr, nullptr);
        SetActionServices(nullptr);
        EMesh::SetServices(nullptr);
        Engine.SetGameServices(nullptr);
        Engine.SetServices(nullptr);
        g_Settings = saved;
        Engine.m_fFrameTime = 0;
        Engine.m_szPendingWorld[0] = 0;
    }

    // A named object of the engine's table; an EMesh when `mesh` is set, a
    // bare mesh payload otherwise.
    EWorldObject* Object(const char* name, int type = OBJ_MESH, EMesh** mesh = nullptr) {
        EWorldObject* o = Engine.Slot(kFirstSlot + int(used.size()));
        o->Reset();
        o->m_bActive = 1;
        o->m_iType = type;
        StrCopy(o->m_szName, name);
        MeshPayload* p = nullptr;
        // A caller that passes `mesh` gets a complete EMesh with its owner set, able to run an
        // action. The others get a bare payload, which is enough for something that is merely
        // found by name, pushed, killed or moved.
        if (mesh) {
            EMesh* m = new EMesh();
            m->SetOwner(o);
            *mesh = m;
            p = m;
        } else {
            p = new MeshPayload();
        }
        o->m_pObject = p;
        payloads.push_back(p);
        used.push_back(o);
        return o;
    }
    // Yields a mesh that passes every guard for a run with HandleAction(0). The player's
    // permission is left at its default of off, which the guard tests rely on; a test that runs
    // the action as the player must set m_bPlayerCanTrigger itself.
    EMesh* NamedMesh(const char* name) {
        EMesh* m = nullptr;
        Object(name, OBJ_MESH, &m);
        m->m_ActionParams.m_bEnabled = 1;
        m->m_qBaseRotation = D3DXQUATERNION(0, 0, 0, 1);  // as the world file places it: no turn
        // Position and box follow from the base values only through this call, so a test that
        // changes the base position, base rotation or box afterwards has to call it again.
        m->RebuildTransform();
        return m;
    }
    // One motion step of `seconds`.
    static void Step(EMesh& m, float seconds) {
        // The mesh reads its time step from this field, so setting it drives the motion without a
        // real frame loop. It keeps its value afterwards, and an action started later sees it too.
        m.m_fFrameTime = seconds;
        m.ActionMotionStep();
    }
};

// One reason to refuse a run. `setUp` breaks a single condition on an otherwise runnable mesh, so
// a refusal can be blamed on that guard alone. It is a plain function pointer, so the lambdas in
// the table cannot capture anything.
struct GuardCase {
    const char* name;
    void (*setUp)(EMesh&, RecordingActions&);
    uint8_t byPlayer;
    const char* line;  // the debug line, or null for none
};

const GuardCase kGuards[] = {
    {"running", [](EMesh& m, RecordingActions&) { m.m_bActionRunning = 1; }, 0, nullptr},
    {"enable 0", [](EMesh& m, RecordingActions&) { m.m_ActionParams.m_bEnabled = 0; }, 0, nullptr},
    {"by the player, may-trigger 0", [](EMesh&, RecordingActions&) {}, 1, nullptr},
    {"once only after a run",
     [](EMesh& m, RecordingActions&) {
         // Both flags are needed: having run once is recorded for ordinary meshes as well and
         // blocks a new run only together with m_bOnceOnly.
         m.m_ActionParams.m_bOnceOnly = 1;
         m.m_bActionDoneOnce = 1;
     },
     0, nullptr},
    {"ifset unset",
     [](EMesh& m, RecordingActions&) { StrCopy(m.m_ActionParams.m_szActionIf, "door_key"); }, 0,
     "Jest ActionIf door_key a zmienna nie ustawiona, wychodze!"},
    {"ifset unknown (another variable set)",
     [](EMesh& m, RecordingActions& g) {
         // Differs from the wanted name in its last letter only, so a guard that merely asks
         // whether some variable is set, or compares a prefix, would wrongly let the run through.
         g.vars.insert("door_kex");
         StrCopy(m.m_ActionParams.m_szActionIf, "door_key");
     },
     0, "Jest ActionIf door_key a zmienna nie ustawiona, wychodze!"},
    {"action_if_not_set set",
     [](EMesh& m, RecordingActions& g) {
         g.vars.insert("alarm");
         StrCopy(m.m_ActionParams.m_szActionIfNot, "alarm");
     },
     0, "Jest ActionIfNot alarm a zmienna ustawiona, wychodze!"},
};

TEST_F(MeshAction, EachGuardAloneRefusesTheRun) {
    for (const GuardCase& c : kGuards) {
        SCOPED_TRACE(c.name);
        EMesh* m = NamedMesh("guarded");
        // Gives the action a visible effect. Should a guard let the run through, "set opened by
        // guarded" would appear in the log, so the empty log is real evidence.
        StrCopy(m->m_ActionParams.m_szDefaultSet, "opened");
        Console::Print("--");
        c.setUp(*m, game);
        // Taken after the set-up, because the "running" case raises the flag itself; a refusal
        // must leave the flag as it found it, 1 there and 0 in the other cases.
        const uint8_t running = m->m_bActionRunning;
        m->HandleAction(c.byPlayer);
        // The streamed message is evaluated only when the check fails, so log.front() is never
        // called on an empty log.
        EXPECT_TRUE(log.empty()) << log.front();
        EXPECT_EQ(m->m_bActionRunning, running);
        // Comparing the function pointers picks out the fourth entry, the one whose set-up marks
        // the action as done once. Inserting a case before it in the table means changing the
        // index 3.
        EXPECT_EQ(m->m_bActionDoneOnce, c.setUp == kGuards[3].setUp ? 1 : 0);
        const std::vector<std::string> lines = NewLines(2);
        if (c.line) EXPECT_EQ(lines, (std::vector<std::string>{"--", c.line}));
        else EXPECT_EQ(lines[1], "--");
        // The variables live in the fixture, not in the mesh, so without this a variable set for
        // one case would still be set in the next.
        game.vars.clear();
    }
}

TEST_F(MeshAction, GuardsPassWhenTheirVariablesAgreeAndByNameNeedsNoPlayerFlag) {
    EMesh* m = NamedMesh("gate");
    ActionParams& a = m->m_ActionParams;
    StrCopy(a.m_szActionIf, "door_key");
    StrCopy(a.m_szActionIfNot, "alarm");
    StrCopy(a.m_szDefaultSet, "gate_open");
    game.vars.insert("door_key");
    m->HandleAction(1);  // the player may not trigger it
    EXPECT_TRUE(log.empty());
    // The run is refused here, yet the successful call below answers false as well. The return
    // value therefore does not tell a run from a refusal; the log does.
    EXPECT_TRUE(Engine.RunAction("GATE", 1) == false);
    EXPECT_TRUE(log.empty());
    Console::Print("--");
    EXPECT_FALSE(Engine.RunAction("gate", 0));
    EXPECT_EQ(log, (Log{"set gate_open by gate"}));
    EXPECT_EQ(NewLines(3), (std::vector<std::string>{"--", "EEngine: Odpalam akcje na gate", "W srodku, uruchamiam akcje"}));
    EXPECT_EQ(m->m_bActionRunning, 1);
    // Recorded as soon as the action starts, with no motion step taken yet.
    EXPECT_EQ(m->m_bActionDoneOnce, 1);
}

TEST_F(MeshAction, EngineRoutesByNameOnlyToMeshesAndReportsAMiss) {
    EMesh* m = NamedMesh("lamp");
    // Name and payload stay valid, so the object type alone decides that neither the lookup by
    // name nor the direct call reaches the mesh.
    m->Owner()->m_iType = OBJ_SPRITE;  // not a mesh: found by neither route
    Console::Print("--");
    Engine.RunAction("lamp", 0);
    Engine.RunAction("", 0);
    Engine.RunAction(nullptr, 0);
    Engine.HandleAction(nullptr, 0);
    Engine.HandleAction(m->Owner(), 0);
    EXPECT_EQ(m->m_bActionRunning, 0);
    // Five calls, one line: the unknown name is reported, while the empty name, the null name, the
    // null object and the non-mesh object pass in silence.
    EXPECT_EQ(NewLines(2), (std::vector<std::string>{"--", "EEngine chce akcje, ale nie znaleziono obiektu lamp"}));
    g_Settings.Debug = 0;
    Engine.RunAction("nothing", 0);
    // With Debug off the miss for "nothing" is not printed, so the newest line is still the one
    // about the lamp.
    EXPECT_EQ(NewLines(1)[0], "EEngine chce akcje, ale nie znaleziono obiektu lamp");
}

// Every field of the block set: the calls come in the Part's order with their
// arguments.
TEST_F(MeshAction, EveryEffectInOrder) {
    EMesh* m = NamedMesh("console");
    m->m_ActionParams.m_bPlayerCanTrigger = 1;
    m->m_vBasePosition = D3DXVECTOR3(100, 50, -20);
    Orientation turn;  // forward along +x
    turn.SetQuaternion(D3DXQUATERNION(0, 0.70710678f, 0, 0.70710678f));
    m->m_qBaseRotation = turn.q;
    m->RebuildTransform();
    // The health effect is a rate per second: 8 taken away over a frame of 0.25 s gives the
    // expected "health -2.000".
    m->m_fFrameTime = 0.25f;
    EWorldObject* crate = Object("crate");
    crate->m_pRigidBody = new RecordingBody(log);
    EWorldObject* guard = Object("guard");
    EWorldObject* blocker = Object("cart");
    EWorldObject* seat = Object("seat");
    EWorldObject* body = Object("body");
    EWorldObject* box = Object("box");
    gameServices.body = body;
    gameServices.box = box;
    // State 0 would start the path moving in a run by name. It is set here to show that a run by
    // the player leaves the path alone.
    m->Owner()->m_Bezier.m_iMotionState = 0;
    // Has no effects of its own, so being passed the action adds two console lines and nothing to
    // the log.
    NamedMesh("next");

    ActionParams& a = m->m_ActionParams;
    a.m_bGeneral3[1] = 1;
    StrCopy(a.m_szDisplayObjective, "obj_a");
    StrCopy(a.m_szRemoveObjective, "obj_b");
    StrCopy(a.m_szDisplayHint, "obj_c");
    StrCopy(a.m_szPushObject, "crate");
    a.m_fPushObjForce = 3;
    a.m_fTakeHealthAway = 8;
    a.m_bGeneral3[2] = 1;
    StrCopy(a.m_szKillObject, "guard");
    StrCopy(a.m_szSoundActivate, "sounds\\on.wav");
    // This sound and "e_set" belong to the second half of the action. The first run plays the
    // default half, so neither may appear in the expected log.
    StrCopy(a.m_szSoundDeactivate, "sounds\\off.wav");
    a.m_fSoundsRange = 900;
    StrCopy(a.m_szPlayMusic, "music\\alarm.ogg");
    StrCopy(a.m_szStartWorld, "bunker.w");
    StrCopy(a.m_szDefaultSet, "d_set");
    StrCopy(a.m_szDefaultUnset, "d_unset");
    StrCopy(a.m_szDestSet, "e_set");
    StrCopy(a.m_szActivateAiAction, "patrol");
    a.m_bEmitBulletHitEffects = 1;
    // The name shows up only in the console line; the respawn call itself receives the acting
    // mesh, hence "respawn console" in the log.
    StrCopy(a.m_szRespawnCharacterName, "medic");
    a.m_bSwitchMovingOnAction = 1;
    StrCopy(a.m_szAllowPassingBlockers, "cart");
    // No object has this name, so the miss is reported in the console and the effects after it
    // must still run.
    StrCopy(a.m_szForbidPassingBlockers, "ghost");
    StrCopy(a.m_szStartDriving, "car");
    StrCopy(a.m_szStopDriving, "car2");
    StrCopy(a.m_szStartFlying, "plane");
    StrCopy(a.m_szStopFlying, "plane2");
    StrCopy(a.m_szStartRockets, "launcher");
    StrCopy(a.m_szStopRockets, "launcher2");
    StrCopy(a.m_szSetPhaseFor, "sarge");
    StrCopy(a.m_szPhaseName, "salute");
    a.m_bTeleportPlayerHere = 1;
    StrCopy(a.m_szRemoveMark, "old");
    StrCopy(a.m_szAddMark, "name");
    StrCopy(a.m_szGiveActionToMesh, "next");
    a.m_bCameraPositionMesh = 1;
    StrCopy(a.m_szCameraPositionMesh, "seat");

    // The generator's draws, in the order the effects make them.
    GameSrand(1);
    // Separate declarators are evaluated left to right, so the names match the order of the draws:
    // four for the hit and the fifth for the sparks. A new draw made before one of these would
    // shift all that follow.
    const int r1 = GameRand(), s1 = GameRand(), r2 = GameRand(), s2 = GameRand(), spark = GameRand();
    // Rewinds the generator, so that the action draws the very numbers just recorded.
    GameSrand(1);
    // The first draw of a pair gives the size, the second the sign, odd for plus. With r1 = 1000
    // an odd s1 gives about 305.18 and an even one about -305.18.
    const float hx = (s1 & 1 ? 1 : -1) * r1 * 0.30517578125f, hz = (s2 & 1 ? 1 : -1) * r2 * 0.30517578125f;

    Console::Print("--");
    m->HandleAction(1);
    Log expected = {
        "effect 8 life 5.0 flag 0 at (11.00 22.00 33.00) tex '' v (0.00 0.00 0.00) g 1 s (1.00 1.00 1.00) c "
        "(1.00 1.00 1.00) dmg 1.0 1",
        "objective obj_a",
        "remove objective obj_b",
        "hint obj_c",
        "push (3.00 0.00 0.00)",
        "health -2.000",
        "hit " + V(D3DXVECTOR3(hx, 0, hz)) + " 61.0",
        "sound2d sounds\\hero\\wcialo1.wav 1.0 0.0",
        "death guard",
        "sound3d sounds\\on.wav at (100.00 50.00 -20.00) range 900",
        "music music\\alarm.ogg",
        "set d_set by console",
        "unset d_unset by console",
        "ai patrol",
        "dust (100.00 50.00 -20.00) (1.00 0.00 0.00) big",
    };
    // The sparks appear only when the fifth draw is divisible by 4, and then directly after the
    // dust, so the expected list is put together in two parts around them.
    if (spark % 4 == 0) expected.push_back("sparks (100.00 50.00 -20.00) (1.00 0.00 0.00)");
    for (const char* s : {"respawn console", "start driving car", "stop driving car2", "start flying plane",
                          "stop flying plane2", "start rockets launcher", "stop rockets launcher2",
                          "phase sarge salute", "player at (100.00 50.00 -20.00)", "yaw 1.5708", "unmark old",
                          "mark name 3 64.00 64.00", "fade from black"})
        expected.push_back(s);
    EXPECT_EQ(log, expected);
    // Compares the whole flag word, so it checks that the push set these two bits and also that it
    // set no others.
    EXPECT_EQ(crate->m_dwFlags, 0x22000u);
    EXPECT_STREQ(Engine.m_szPendingWorld, "bunker.w");
    // Path speed: the owner was stopped, so it speeds up; blockers by name.
    EXPECT_EQ(m->Owner()->m_Bezier.m_bSpeeding, 0);  // by the player: no path switch
    EXPECT_EQ(blocker->m_Bezier.m_bPassBlockers, 1);
    // The player's body and hit box are separate objects of the table, so the teleport has to move
    // them along with the player's own position.
    EXPECT_EQ(body->m_vPos, D3DXVECTOR3(100, 50, -20));
    EXPECT_EQ(box->m_vPos, D3DXVECTOR3(100, 50, -20));
    EXPECT_EQ(Engine.CameraRequester(), m->Owner());
    EXPECT_EQ(Engine.m_pCameraObject, seat);
    EXPECT_EQ(m->m_bCameraHeldByAction, 1);
    EXPECT_EQ(NewLines(10), (std::vector<std::string>{
                               "--", "W srodku, uruchamiam akcje", "Zabijam obiekt guard", "Respawnuje postac medic",
                               "Wlaczam PassingThroughBlockers dla cart",
                               "Chce WYlaczyc PassingThroughBlockers dla ghost ale nie ma obiektu!",
                               "Wymuszam postaci sarge faze o nazwie salute", "Mesh wola przekazanie akcji na next",
                               "EEngine: Odpalam akcje na next", "W srodku, uruchamiam akcje"}));
    EXPECT_EQ(m->m_bActionRunning, 1);

    // The motion step ends the action (it has no motion) and gives the camera
    // back: the release fades in, and so does the action after it.
    log.clear();
    Step(*m, 0.1f);
    EXPECT_EQ(log, (Log{"fade from black", "fade from black"}));
    EXPECT_EQ(Engine.m_pCameraObject, nullptr);
    EXPECT_EQ(m->m_bActionToggled, 1);
}

// A player state and the effects expected from it. The three flags follow the order in which the
// effects are logged, which lets the loop below walk the log with one index.
struct PlayerCase {
    const char* name;
    bool dead;
    int frames;
    bool explosion, health, shot;
};

TEST_F(MeshAction, PlayerEffectsNeedALivePlayerAndTheShotFrame150) {
    const PlayerCase cases[] = {
        {"alive, frame 151", false, 151, true, true, true},
        {"alive, frame 150", false, 150, true, true, false},
        {"dead", true, 400, false, false, false},
    };
    for (const PlayerCase& c : cases) {
        SCOPED_TRACE(c.name);
        EMesh* m = NamedMesh("trap");
        ActionParams& a = m->m_ActionParams;
        a.m_bGeneral3[1] = a.m_bGeneral3[2] = 1;
        a.m_fTakeHealthAway = 10;
        m->m_fFrameTime = 0.05f;
        gameServices.dead = c.dead;
        gameServices.frames = c.frames;
        log.clear();
        m->HandleAction(0);
        // Moves on only for effects that are expected. An `at` past the end throws and fails the
        // test if one is missing, and the final size check catches any extra, including every
        // entry for the dead player. A health rate of 10 over 0.05 s gives the -0.500.
        size_t n = 0;
        if (c.explosion) EXPECT_EQ(log.at(n++).rfind("effect 8", 0), 0u);
        if (c.health) EXPECT_EQ(log.at(n++), "health -0.500");
        if (c.shot) EXPECT_EQ(log.at(n++).rfind("hit (", 0), 0u);
        if (c.shot) EXPECT_EQ(log.at(n++), "sound2d sounds\\hero\\wcialo1.wav 1.0 0.0");
        EXPECT_EQ(log.size(), n);
    }
}

TEST_F(MeshAction, KillWithADelayStartsTheDeathTimer) {
    EMesh* m = NamedMesh("fuse");
    EWorldObject* tank = Object("tank");
    StrCopy(m->m_ActionParams.m_szKillObject, "tank");
    m->m_ActionParams.m_fKillDelay = 2.5f;
    m->HandleAction(0);
    EXPECT_TRUE(log.empty());
    // The delay is written to the target, not kept in the mesh, and no death is reported yet.
    EXPECT_FLOAT_EQ(tank->m_fDeathTimer, 2.5f);
    EXPECT_EQ(NewLines(1)[0], "Wlaczam oczekiwanie na smierc dla tank");
    // A missing object is skipped without a line.
    StrCopy(m->m_ActionParams.m_szKillObject, "none");
    // Ends the first run; without it the second HandleAction would be refused as already running
    // and would prove nothing about the missing object.
    Step(*m, 0.01f);
    Console::Print("--");
    m->HandleAction(0);
    EXPECT_EQ(NewLines(2), (std::vector<std::string>{"--", "W srodku, uruchamiam akcje"}));
}

TEST_F(MeshAction, HalvesAlternateSoundsAndVariablesOverThreeRuns) {
    EMesh* m = NamedMesh("switch");
    ActionParams& a = m->m_ActionParams;
    StrCopy(a.m_szDefaultSet, "lit");
    StrCopy(a.m_szDestSet, "dark");
    StrCopy(a.m_szDestUnset, "lit");
    StrCopy(a.m_szSoundActivate, "on.wav");
    StrCopy(a.m_szSoundDeactivate, "off.wav");
    a.m_fSoundsRange = 6000;
    StrCopy(Engine.m_szPendingWorld, "kept.w");
    // The step after each run flips m_bActionToggled, which selects the half for the next run: 0
    // plays the default half, 1 the dest half, 0 the default half again. After three runs it
    // therefore stands at 1.
    for (int run = 0; run < 3; ++run) {
        m->HandleAction(0);
        Step(*m, 0.02f);
    }
    EXPECT_EQ(log, (Log{"sound3d on.wav at (0.00 0.00 0.00) range 6000", "set lit by switch",
                        "sound3d off.wav at (0.00 0.00 0.00) range 6000", "set dark by switch", "unset lit by switch",
                        "sound3d on.wav at (0.00 0.00 0.00) range 6000", "set lit by switch"}));
    EXPECT_STREQ(Engine.m_szPendingWorld, "kept.w");  // an empty start_world leaves it
    EXPECT_EQ(m->m_bActionToggled, 1);
}

TEST_F(MeshAction, Mg34ShootAlwaysPlaysTheDestHalfNext) {
    EMesh* m = NamedMesh("mg");
    StrCopy(m->m_ActionParams.m_szDefaultSet, "MG34_Shoot");
    StrCopy(m->m_ActionParams.m_szDestSet, "fired");
    m->HandleAction(0);
    // An ordinary action still has 0 here and gets its 1 from the step. This variable name makes
    // HandleAction set it at once, so the flip in the step brings it back to 0 and the default
    // half plays twice; "fired" never reaches the log.
    EXPECT_EQ(m->m_bActionToggled, 1);
    Step(*m, 0.02f);  // the flip after the step takes it back to the first half
    EXPECT_EQ(m->m_bActionToggled, 0);
    m->HandleAction(0);
    EXPECT_EQ(log, (Log{"set MG34_Shoot by mg", "set MG34_Shoot by mg"}));
}

TEST_F(MeshAction, PathSpeedByMotionStateForRunsByName) {
    const struct {
        int state;
        uint8_t speeding, slowing;
    } cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 0, 0}, {3, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        EMesh* m = NamedMesh("tram");
        m->m_ActionParams.m_bPlayerCanTrigger = 1;
        m->m_ActionParams.m_bSwitchMovingOnAction = 1;
        BezierMotion& b = m->Owner()->m_Bezier;
        b.m_iMotionState = c.state;
        m->HandleAction(0);
        EXPECT_EQ(b.m_bSpeeding, c.speeding);
        EXPECT_EQ(b.m_bSlowing, c.slowing);
    }
}

TEST_F(MeshAction, BlockerPassageFoundAndMissing) {
    EMesh* m = NamedMesh("gate");
    EWorldObject* cart = Object("cart");
    // Starts as allowed, so that the 0 checked below can only come from the forbid effect. The
    // missing "ghost", handled first, must not stop it.
    cart->m_Bezier.m_bPassBlockers = 1;
    StrCopy(m->m_ActionParams.m_szAllowPassingBlockers, "ghost");
    StrCopy(m->m_ActionParams.m_szForbidPassingBlockers, "cart");
    m->HandleAction(0);
    EXPECT_EQ(cart->m_Bezier.m_bPassBlockers, 0);
    EXPECT_EQ(NewLines(2), (std::vector<std::string>{"Chce Wlaczyc PassingThroughBlockers dla ghost ale nie ma obiektu!",
                                                     "WYlaczam PassingThroughBlockers dla cart"}));
}

TEST_F(MeshAction, TeleportYawFollowsTheForwardOnTheGround) {
    const struct {
        D3DXQUATERNION q;
        float yaw;
    } cases[] = {
        {{0, 0, 0, 1}, 0.0f},                                 // +z
        {{0, 0.70710678f, 0, 0.70710678f}, 1.5707963f},       // +x
        {{0, -0.70710678f, 0, 0.70710678f}, -1.5707963f},     // -x
        {{0, 1, 0, 0}, 3.1415927f},                           // -z (acos(-1), clamped)
    };
    for (const auto& c : cases) {
        EMesh* m = NamedMesh("pad");
        m->m_ActionParams.m_bTeleportPlayerHere = 1;
        m->m_qBaseRotation = c.q;
        m->m_vBasePosition = D3DXVECTOR3(5, 6, 7);
        m->RebuildTransform();
        log.clear();
        m->HandleAction(0);
        // Asserted rather than expected, because the lines below index both entries.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], "player at (5.00 6.00 7.00)");
        float yaw = 0;
        ASSERT_EQ(std::sscanf(log[1].c_str(), "yaw %f", &yaw), 1);
        // The yaw was logged with four decimals, so the text alone can be off by 0.00005; the
        // tolerance leaves room for that and for the rounding of the angle.
        EXPECT_NEAR(yaw, c.yaw, 2e-4f) << log[1];
        EXPECT_EQ(Camera.target.q, c.q);  // the camera turns to the mesh's rotation
    }
}

TEST_F(MeshAction, PassOnAtOnceAndDelayed) {
    EMesh* first = NamedMesh("first");
    EMesh* second = NamedMesh("second");
    StrCopy(second->m_ActionParams.m_szDefaultSet, "second_ran");
    StrCopy(first->m_ActionParams.m_szGiveActionToMesh, "second");
    first->m_ActionParams.m_fGiveActionDelay = 0.5f;
    // The first three values give the direction, the next the speed and the last the distance:
    // along z at 100 units a second for 10 units.
    first->m_ActionParams.m_fMoving[2] = 1;
    first->m_ActionParams.m_fMoving[3] = 100;
    first->m_ActionParams.m_fMoving[4] = 10;  // done after 0.1 s
    first->HandleAction(0);
    EXPECT_TRUE(log.empty());
    // The first step of 0.15 s would cover 15 units and so ends the motion, but the delay of 0.5 s
    // goes on counting. The motion step must therefore still be called for a mesh whose action is
    // no longer running.
    for (int i = 0; i < 3; ++i) Step(*first, 0.15f);
    EXPECT_EQ(first->m_bActionRunning, 0);  // the motion ended at the first step
    EXPECT_TRUE(log.empty());               // 0.45 s
    Step(*first, 0.15f);                    // 0.6 s
    EXPECT_EQ(log, (Log{"set second_ran by second"}));
    // Cleared when the action is passed on; the extra step below shows that it is not passed on a
    // second time.
    EXPECT_EQ(first->m_bPassOnPending, 0);
    Step(*first, 0.15f);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(MeshAction, CameraIsReleasedOnlyWhileThisMeshStillRequestsIt) {
    EMesh* m = NamedMesh("cutter");
    Object("seat");
    EWorldObject* other = Object("other");
    m->m_ActionParams.m_bCameraPositionMesh = 1;
    StrCopy(m->m_ActionParams.m_szCameraPositionMesh, "seat");
    m->HandleAction(0);
    Engine.AttachCamera(other, other);  // someone else takes the camera
    log.clear();
    // Ends the action, but the requester is now another object, so the camera stays where it is
    // and no fade is logged.
    Step(*m, 0.01f);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Engine.m_pCameraObject, other);
    // A camera object that is missing holds nothing.
    StrCopy(m->m_ActionParams.m_szCameraPositionMesh, "none");
    m->HandleAction(0);
    EXPECT_EQ(m->m_bCameraHeldByAction, 0);
}

// ---- the motion --------------------------------------------------------------------

TEST_F(MeshAction, TranslationReachesItsDistanceAndReturns) {
    EMesh* m = NamedMesh("lift");
    m->m_vBasePosition = D3DXVECTOR3(10, 20, 30);
    m->m_vBoxMin = D3DXVECTOR3(-5, -5, -5);
    m->m_vBoxMax = D3DXVECTOR3(5, 5, 5);
    m->RebuildTransform();
    // The length of the direction does not count: (0, 0, 100) moves at 50 units a second, not
    // 5000. After 3.9 s that makes 195 units, from z = 30 to 225.
    const float moving[5] = {0, 0, 100, 50, 200};
    std::copy(moving, moving + 5, m->m_ActionParams.m_fMoving);
    m->HandleAction(0);
    float t = 0;
    for (int i = 0; i < 39; ++i, t += 0.1f) Step(*m, 0.1f);
    EXPECT_EQ(m->m_bActionRunning, 1);  // 3.9 s: 195 units
    EXPECT_NEAR(m->m_vPosition.z, 225, 1e-2f);
    Step(*m, 0.1f);
    // Summed tenths may fall just short of 4 s, so one more step is taken. The travel is cut off
    // at 200 and not carried on to 205, which is why the position can be compared exactly.
    Step(*m, 0.1f);  // reaches 200 and stops there
    EXPECT_EQ(m->m_bActionRunning, 0);
    EXPECT_EQ(m->m_bActionToggled, 1);
    EXPECT_FLOAT_EQ(m->m_fDistanceTravelled, 200);
    EXPECT_EQ(m->m_vPosition, D3DXVECTOR3(10, 20, 230));
    // The box moves with the mesh: it now spans z from 225 to 235, so it holds 234 and no longer
    // the starting point.
    EXPECT_TRUE(m->ContainsPoint(D3DXVECTOR3(10, 20, 234)));
    EXPECT_FALSE(m->ContainsPoint(D3DXVECTOR3(10, 20, 30)));

    m->HandleAction(0);  // the dest half: back to the start
    EXPECT_FLOAT_EQ(m->m_fDistanceTravelled, 200);  // no reset from the second state
    // The way back takes 40 steps at the same speed, with two spare for rounding. The mesh must
    // land exactly on its base position, or small errors would add up over many runs.
    for (int i = 0; i < 42; ++i) Step(*m, 0.1f);
    EXPECT_EQ(m->m_bActionRunning, 0);
    EXPECT_EQ(m->m_bActionToggled, 0);
    EXPECT_EQ(m->m_vPosition, D3DXVECTOR3(10, 20, 30));
    EXPECT_TRUE(m->ContainsPoint(D3DXVECTOR3(10, 20, 34)));
}

TEST_F(MeshAction, TurnsAimAtTheirValuesWithAndWithoutAcceleration) {
    const struct {
        const char* name;
        // In the order forward, up, right and speed in degrees per second. The speed stays
        // positive for a turn of -90; the direction comes from the sign of the angle.
        float rotation[4];
        float acceleration;
        int axis;       // turn index: forward, right, up
        int steps;      // 0.1 s steps until done
    } cases[] = {
        {"up, 90 at 45/s", {0, 90, 0, 45}, 0, 2, 20},
        {"forward, -90 at 45/s", {-90, 0, 0, 45}, 0, 0, 20},
        {"right, 90 at 45/s", {0, 0, 90, 45}, 0, 1, 20},
        // w = 45 + 45 t, t counted after each step: n steps turn the sum of
        // (45 + 4.5 k) x 0.1 for k = 1..n, 89.1 after 12 and 99.45 after 13.
        {"up, 90 accelerating 45/s^2", {0, 90, 0, 45}, 45, 2, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EMesh* m = NamedMesh("door");
        std::copy(c.rotation, c.rotation + 4, m->m_ActionParams.m_fRotation);
        m->m_ActionParams.m_fRotationAcceleration = c.acceleration;
        m->HandleAction(0);
        int steps = 0;
        // The limit keeps a turn that never finishes from hanging the test; it then fails on the
        // step count instead. At 45 degrees a second, 90 degrees take 2 s, or 20 steps.
        while (m->m_bActionRunning && steps < 100) {
            Step(*m, 0.1f);
            ++steps;
        }
        EXPECT_EQ(steps, c.steps);
        // The parameters list up before right, while m_fActionTurns lists right before up, so
        // indices 1 and 2 swap places.
        const float target = c.rotation[c.axis == 0 ? 0 : c.axis == 1 ? 2 : 1];
        EXPECT_FLOAT_EQ(m->m_fActionTurns[c.axis], target);
        for (int k = 0; k < 3; ++k)
            if (k != c.axis) EXPECT_EQ(m->m_fActionTurns[k], 0);
        m->HandleAction(0);
        // The counter runs on from the first turn, so after 20 steps the way back has up to 180
        // left.
        while (m->m_bActionRunning && steps < 200) {
            Step(*m, 0.1f);
            ++steps;
        }
        EXPECT_EQ(m->m_fActionTurns[c.axis], 0);
        // Exact equality: once all turns are back at 0 the rotation must be the base rotation
        // itself, without a remainder from the steps.
        EXPECT_EQ(m->m_qRotation, m->m_qBaseRotation);
    }
}

TEST_F(MeshAction, TheUpTurnSwingsTheMeshAboutItsOrigin) {
    EMesh* m = NamedMesh("leaf");
    m->m_vBoxMin = D3DXVECTOR3(0, 0, -2);
    m->m_vBoxMax = D3DXVECTOR3(40, 80, 2);  // a leaf along +x from its hinge
    m->RebuildTransform();
    const float rotation[4] = {0, 90, 0, 90};
    std::copy(rotation, rotation + 4, m->m_ActionParams.m_fRotation);
    m->HandleAction(0);
    Step(*m, 0.5f);
    Step(*m, 0.5f);
    EXPECT_EQ(m->m_bActionRunning, 0);
    // Turned a quarter about up: the leaf now lies along one z side.
    EXPECT_NEAR(std::fabs(m->m_vWorldBoxMax.z - m->m_vWorldBoxMin.z), 40, 1e-3f);
    EXPECT_NEAR(m->m_vWorldBoxMax.x - m->m_vWorldBoxMin.x, 4, 1e-3f);
}

TEST_F(MeshAction, NoMotionFlipsAfterOneStepAndADeadOwnerStops) {
    EMesh* m = NamedMesh("button");
    m->HandleAction(0);
    EXPECT_EQ(m->m_bActionRunning, 1);
    // The refusal changes nothing: a single step afterwards still ends the run and flips the half
    // just once.
    m->HandleAction(0);  // refused while running
    Step(*m, 0.016f);
    EXPECT_EQ(m->m_bActionRunning, 0);
    EXPECT_EQ(m->m_bActionToggled, 1);

    m->HandleAction(0);
    // Set after the action has started, so it is the motion step that has to notice it. The run
    // stays open, and the 1 checked below is left over from the first run, not a new flip.
    m->Owner()->m_bDead = 1;
    Step(*m, 0.016f);
    EXPECT_EQ(m->m_bActionRunning, 1);
    EXPECT_EQ(m->m_bActionToggled, 1);
}

}  // namespace
