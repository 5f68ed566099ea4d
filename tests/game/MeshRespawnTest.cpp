// The respawn point over the recording characters manager (HubRecorders):
// the pre-spawn that hides a character at the mesh, the respawn that wakes
// it or spawns one anew through the game hub, the once-per-mesh cache hook,
// and a manager that made nothing but still names an older character.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ai/postacmgr.h"
#include "core/base/Base.h"
#include "core/base/Random.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "game/MeshRespawn.h"
#include "tests/game/HubRecorders.h"
#include "tests/support/WorldSeamDoubles.h"
#include "world/mesh/EMeshRespawn.h"

namespace {

using hubtest::g_log;

// The mesh's seam with the respawn hooks of the game.
class RespawnMeshServices final : public testsupport::InertMeshServices {
public:
    MeshRespawnGame game;
    // The engine's calls land in `game`, the same object the tests call directly as
    // `services.game`, so both routes exercise one set of hooks.
    void PreSpawnRespawnCharacter(EMesh& m) override { game.PreSpawnRespawnCharacter(m); }
    void RespawnCharacter(EMesh& m) override { game.RespawnCharacter(m); }
};

// The newest `count` console lines, oldest first.
std::vector<std::string> ConsoleLines(int count) {
    std::vector<std::string> out;
    // The newest line has the highest index, so a count of 2 reads kScrollLines - 2 and then
    // kScrollLines - 1.
    for (int i = Console::kScrollLines - count; i < Console::kScrollLines; ++i) out.push_back(Console::Line(i));
    return out;
}

// Builds a respawn mesh in one engine slot and a character's body and hat in two others, then
// points the recording manager at that body and hat. The globals it changes outlive a test, so
// SetUp sets them afresh and TearDown detaches what the fixture owns.
class Respawn : public ::testing::Test {
protected:
    testsupport::InertSeams seams;
    RespawnMeshServices services;
    GlobalSettings saved;
    // First engine slot used. The fixture takes 400 to 402, and single tests add 403 or 404, so a
    // new test should pick an offset that doesn't collide.
    static constexpr int kSlots = 400;
    EWorldObject* point = nullptr;  // the respawn mesh's owner
    EWorldObject* body = nullptr;   // the character's engine object
    EWorldObject* hat = nullptr;
    EMesh* mesh = nullptr;
    MeshPayload bodyPayload, hatPayload;
    Orientation rotation;

    // Resets the slot before filling it, so nothing from an earlier use remains. The payload is
    // left to the caller, who must also detach it again before that payload dies.
    EWorldObject* Slot(int i, const char* name) {
        EWorldObject* o = Engine.Slot(kSlots + i);
        o->Reset();
        o->m_bActive = 1;
        o->m_iType = OBJ_MESH;
        StrCopy(o->m_szName, name);
        return o;
    }
    void SetUp() override {
        saved = g_Settings;
        g_Settings.Debug = 1;
        EMesh::SetServices(&services);
        g_log.clear();
        // The last test switches these off or over, so each test starts from known values.
        hubtest::g_knownDescription = true;
        hubtest::g_addKeepsLast = false;
        hubtest::g_seesPlayer = true;
        // The phase a pre-spawned character starts in; it differs from both respawn phases, so the
        // log shows which one was set.
        StrCopy(hubtest::g_description.default_faza, "patrol");
        postacmgr::m_pLastAdded = nullptr;

        point = Slot(0, "medic_point");
        body = Slot(1, "medic_body");
        body->m_pObject = &bodyPayload;
        // Body and hat get different states, so the saved state can be seen to come from the body.
        body->m_dwState = 0x4D;
        hat = Slot(2, "medic_hat");
        hat->m_pObject = &hatPayload;
        hat->m_dwState = 0x05;
        hubtest::g_characterObject = body;
        hubtest::g_characterHat = hat;

        mesh = new EMesh();
        mesh->SetOwner(point);
        point->m_pObject = mesh;
        // A yaw of 0.7 alone makes the forward direction (sin 0.7, 0, cos 0.7), about (0.64, 0,
        // 0.76), which the facing checks rely on.
        rotation.FromYawPitchRoll(0.7f, 0, 0);
        mesh->m_qRotation = rotation.q;
        mesh->m_vPosition = D3DXVECTOR3(10, 20, 30);
        ActionParams& a = mesh->m_ActionParams;
        StrCopy(a.m_szRespawnCharacterName, "medic");
        StrCopy(a.m_szRespawnPhase0, "atak");
        StrCopy(a.m_szRespawnPhase1, "obrona");
    }
    void TearDown() override {
        // The payload pointers go first, so Reset never sees the fixture's own members or the
        // mesh, which is deleted below.
        for (EWorldObject* o : {point, body, hat}) {
            o->m_pObject = nullptr;
            o->Reset();
        }
        delete mesh;
        hubtest::g_characterObject = hubtest::g_characterHat = nullptr;
        postacmgr::m_pLastAdded = nullptr;
        // The services object is a member of the fixture, so the static pointer to it must not
        // outlive the test.
        EMesh::SetServices(nullptr);
        g_Settings = saved;
    }
    // The phase the next random value picks: odd the first, even the second.
    static const char* NextPhase(unsigned seed) {
        // Peeks at the next random value by drawing it and then seeding again, which leaves the
        // generator about to give that same value.
        GameSrand(seed);
        const bool odd = GameRand() & 1;
        GameSrand(seed);
        return odd ? "atak" : "obrona";
    }
};

TEST_F(Respawn, PreSpawnHidesTheCharacterAtTheMeshTurnedAsItStands) {
    mesh->CacheActionParams();
    strpostac* c = mesh->m_pRespawnCharacter;
    ASSERT_NE(c, nullptr);
    // The character is added under its description's name but already carries the point's name at
    // its first update, so the renaming comes in between.
    EXPECT_EQ(g_log, (hubtest::Log{"postacmgr.AddPostac medic", "postacmgr.FirstUpdate medic_point",
                                    "postacmgr.SetFaza medic_point patrol", "postacmgr.UpdateHat medic_point"}));
    EXPECT_STREQ(c->name, "medic_point");
    EXPECT_EQ(c->ghost, 1);
    EXPECT_EQ(c->hiddenPrespawned, 1);
    EXPECT_EQ(mesh->m_dwRespawnSavedState, 0x4Du);
    // Hiding replaces the whole state instead of adding a bit: none of 0x4D survives, which is why
    // it had to be saved.
    EXPECT_EQ(body->m_dwState, 0x80u);
    EXPECT_EQ(hat->m_dwState, 0x80u);
    // The phase's start turned it away; it faces as the mesh does again.
    Orientation facing = c->facing;
    // The forward vector comes with a length of 100, so it is scaled to unit length before the
    // comparison.
    const D3DXVECTOR3 f = *facing.GetForward() / 100.0f;
    EXPECT_NEAR(f.x, std::sin(0.7f), 1e-5);
    EXPECT_NEAR(f.z, std::cos(0.7f), 1e-5);
    EXPECT_NEAR(c->wantedFacingVector.x, std::sin(0.7f), 1e-5);
    EXPECT_NEAR(c->wantedFacingVector.z, std::cos(0.7f), 1e-5);
}

TEST_F(Respawn, CacheHookPreSpawnsOncePerMeshAndOnlyForANamedCharacter) {
    LifecycleMeshActionWorld hook;
    hook.CacheMeshActionParams(point);
    hook.CacheMeshActionParams(point);
    // The third request bypasses the hook and still adds nothing, as the mark is kept on the mesh
    // itself.
    mesh->CacheActionParams();
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "postacmgr.AddPostac medic"), 1);
    EXPECT_EQ(mesh->m_bRespawnAttempted, 1);

    // No character named: no attempt, and none marked.
    g_log.clear();
    // Lives on the stack, so the slot's pointer to it is cleared before the test ends.
    EMesh other;
    EWorldObject* o = Slot(3, "plain");
    other.SetOwner(o);
    o->m_pObject = &other;
    hook.CacheMeshActionParams(o);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(other.m_bRespawnAttempted, 0);
    hook.CacheMeshActionParams(nullptr);
    o->m_pObject = nullptr;
    o->Reset();
}

TEST_F(Respawn, FromTheCacheTheCharacterWakesAtTheMeshInTheActionsPhase) {
    mesh->CacheActionParams();
    strpostac* c = mesh->m_pRespawnCharacter;
    ASSERT_NE(c, nullptr);
    // Nonzero counters make the reset to 0 on waking visible.
    c->routeCounter = 5;
    c->phaseCounter = 9;
    mesh->m_vPosition = D3DXVECTOR3(-40, 2, 75);  // the point moved since
    mesh->m_fCameraDistance = 777;
    g_log.clear();
    // Looks for a seed whose first value is even, which picks "obrona", and leaves the generator
    // seeded with it. Were none of the four to fit, the phase expected below would not match.
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        if (std::string(NextPhase(seed)) == "obrona") {
            GameSrand(seed);
            break;
        }
    }
    services.game.RespawnCharacter(*mesh);

    // No AddPostac here: the hidden character itself is reused, and its sight is updated before
    // the phase starts.
    EXPECT_EQ(g_log, (hubtest::Log{"postacmgr.UpdateSight medic_point", "postacmgr.SetFaza medic_point obrona"}));
    EXPECT_EQ(c->ghost, 0);
    EXPECT_EQ(c->hiddenPrespawned, 0);
    // Bit 0x1 is already part of 0x4D, so the result is the saved 0x4D again, with the hiding 0x80
    // gone.
    EXPECT_EQ(body->m_dwState, 0x4Du | 0x1u);
    EXPECT_FLOAT_EQ(c->position.x, -40);
    EXPECT_FLOAT_EQ(c->position.z, 75);
    EXPECT_FLOAT_EQ(body->m_vPos.x, -40);
    EXPECT_FLOAT_EQ(body->m_vPos.y, 2);
    EXPECT_EQ(c->routeCounter, 0);
    EXPECT_EQ(c->phaseCounter, 0);
    EXPECT_EQ(c->seesPlayer, 1);
    EXPECT_FLOAT_EQ(c->playerDistance, 777);
    // Waking hands the character over, so a second respawn can't wake it again and takes the
    // spawning path.
    EXPECT_EQ(mesh->m_pRespawnCharacter, nullptr);
    EXPECT_EQ(ConsoleLines(2), (std::vector<std::string>{"Respawn z cache", "Respawn z cache OK"}));

    // The next run has none waiting: the hub spawns one anew, here in the other phase.
    g_log.clear();
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        if (std::string(NextPhase(seed)) == "atak") {
            GameSrand(seed);
            break;
        }
    }
    services.game.RespawnCharacter(*mesh);
    EXPECT_EQ(g_log, (hubtest::Log{"postacmgr.AddPostac medic", "postacmgr.FirstUpdate medic_point",
                                    "postacmgr.SetFaza medic_point atak"}));
    EXPECT_STREQ(postacmgr::m_pLastAdded->name, "medic_point");
    EXPECT_EQ(postacmgr::m_pLastAdded->ghost, 0);
}

TEST_F(Respawn, WithoutCacheTheHubSpawnsTheCharacterNamedAfterThePoint) {
    services.game.RespawnCharacter(*mesh);
    // Guards the indexing below, which would otherwise read past a short log.
    ASSERT_GE(g_log.size(), 3u);
    EXPECT_EQ(g_log[0], "postacmgr.AddPostac medic");
    EXPECT_EQ(g_log[1], "postacmgr.FirstUpdate medic_point");
    // The generator isn't seeded here, so either phase is accepted.
    EXPECT_TRUE(g_log[2] == "postacmgr.SetFaza medic_point atak" || g_log[2] == "postacmgr.SetFaza medic_point obrona");
    // The hub's spawn prints an empty line between.
    EXPECT_EQ(ConsoleLines(3), (std::vector<std::string>{"Respawn bez cache", "", "Respawn bez cache OK"}));
    // Nothing was hidden for it.
    EXPECT_EQ(body->m_dwState, 0x4Du);
}

// A manager that made nothing but still names the character it made before:
// that one is somebody else's and stays as it is.
TEST_F(Respawn, PreSpawnTakesOnlyACharacterTheCallMade) {
    struct Case {
        const char* name;
        bool keepsLast;
    };
    for (const Case& k : {Case{"last kept", true}, Case{"last cleared", false}}) {
        SCOPED_TRACE(k.name);
        g_log.clear();
        hubtest::g_knownDescription = true;
        // Makes the older character while descriptions are still known; the failing call comes
        // only after the switch below.
        postacmgr::AddPostac("guard", D3DXVECTOR3(0, 0, 0), Orientation());
        strpostac* older = postacmgr::m_pLastAdded;
        ASSERT_NE(older, nullptr);
        StrCopy(older->name, "guard_7");
        body->m_dwState = 0x4D;

        hubtest::g_knownDescription = false;
        // Decides whether the failed add leaves the last-added pointer on the older character. A
        // pre-spawn that merely tested that pointer for null would take the guard in the first
        // case.
        hubtest::g_addKeepsLast = k.keepsLast;
        EMesh fresh;
        EWorldObject* o = Slot(4, "medic_point_2");
        fresh.SetOwner(o);
        o->m_pObject = &fresh;
        StrCopy(fresh.m_ActionParams.m_szRespawnCharacterName, "nobody");
        fresh.CacheActionParams();

        EXPECT_EQ(fresh.m_pRespawnCharacter, nullptr);
        // A failed attempt counts too, so caching again won't retry it.
        EXPECT_EQ(fresh.m_bRespawnAttempted, 1);
        EXPECT_STREQ(older->name, "guard_7");
        EXPECT_EQ(older->ghost, 0);
        EXPECT_EQ(body->m_dwState, 0x4Du);
        // The failed add is the last call logged: no first update or phase follows it.
        EXPECT_EQ(g_log.back(), "postacmgr.AddPostac nobody");
        o->m_pObject = nullptr;
        o->Reset();
    }
}

}  // namespace
