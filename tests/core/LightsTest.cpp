// World lights on the program's engine with recording services: which lights
// a mesh picks and switches, the recalculation gate, the update timer, the
// halo fades, and the light's action with its motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/ActionServices.h"
#include "core/engine/ObjectRef.h"
#include "core/engine/ParamBlocks.h"
#include "core/lights/ELight.h"
#include "tests/core/EEngineFakes.h"

using namespace enginetest;

namespace {

// A halo sprite that keeps the orientation it is given.
class TurningSprite : public FakeSprite {
public:
    // Counts the calls as well as keeping the last value, so a test can tell a halo that was not
    // turned from one that was turned to the same orientation.
    void SetOrientation(const Orientation& o) override { m_rot = o, ++m_turns; }
    Orientation m_rot;
    int m_turns = 0;
};

// The fakes, but lights are the real ones and sprites turn.
class LightFactory : public FakeFactory {
public:
    using FakeFactory::FakeFactory;
    LightPayload* NewLight() override { return new ELight(); }
    // With m_spriteCreates cleared this plays a sprite that cannot be loaded: slot 0 and a null
    // payload. Otherwise the counter is raised before it is handed out, so every sprite gets a
    // slot number of its own.
    SpritePayload* AddSprite(EWorldObject*, const ObjectDesc&, int32_t* slot) override {
        if (!m_spriteCreates) return *slot = 0, nullptr;
        *slot = ++m_lastSprite;
        return new TurningSprite;
    }
};

// Device-light switches and actions run, by light index and by name.
class LightServices : public RecordingServices {
public:
    using RecordingServices::RecordingServices;
    // The map keeps just the last switch per index. An index with no entry was not touched since
    // the last clear(), which some tests tell apart from an entry that is false.
    void EnableDeviceLight(int index, bool on) override { enabled[index] = on; }
    void SetDeviceLight(int index, const pgfx::D3DLIGHT8& l) override { set[index] = l; }
    // Counts the request and still passes it to the engine, so the engine's own gate on
    // recalculations stays in play.
    void RecalculateAllMeshLights() override {
        ++recalcs;
        Engine.RecalculateAllMeshLights();
    }
    // The default of 1000 is past the frame at which halos may start to show, so tests that do not
    // care about that limit see them at once.
    int HubFrameCounter() override { return hubFrames; }
    std::map<int, bool> enabled;
    std::map<int, pgfx::D3DLIGHT8> set;
    int recalcs = 0;
    int hubFrames = 1000;
};

// Writes the calls the tests care about to one log, as a word and the name, in the order they
// arrive. Comparing the whole log therefore checks order and repetition too. The calls with empty
// bodies leave no trace.
class RecordingActions : public ActionServices {
public:
    // A variable counts as set when its name is in the map; the number stored beside it is not
    // looked at.
    bool CheckVariable(const char* n) override { return vars.count(n) != 0; }
    void SetVariable(const char* n, EWorldObject*) override { log.push_back(std::string("set ") + n); }
    void UnsetVariable(const char* n, EWorldObject*) override { log.push_back(std::string("unset ") + n); }
    void RunAiAction(const char* n) override { log.push_back(std::string("ai ") + n); }
    void AddMark(const char* t) override { log.push_back(std::string("mark ") + t); }
    void RemoveMark(const char* n) override { log.push_back(std::string("unmark ") + n); }
    void AddPrimaryObjective(const char* n) override { log.push_back(std::string("objective ") + n); }
    void RemoveObjective(const char* n) override { log.push_back(std::string("drop ") + n); }
    void ShowObjectiveHint(const char* n) override { log.push_back(std::string("hint ") + n); }
    D3DXVECTOR3 PlayerPosition() override { return {0, 0, 0}; }
    void SetPlayerPosition(const D3DXVECTOR3& p) override { log.push_back("teleport " + std::to_string(int(p.x))); }
    void ChangePlayerHealth(float) override {}
    void PlayerOnHit(const D3DXVECTOR3&, float) override {}
    void StartDriving(const char* n) override { log.push_back(std::string("drive ") + n); }
    void StopDriving(const char*) override { log.push_back("stop-drive"); }
    void StartFlying(const char*) override {}
    void StopFlying(const char*) override {}
    void StartRockets(const char*) override {}
    void StopRockets(const char*) override {}
    void SetMouseYaw(float) override {}
    void AddEffect(const ActionEffect&) override {}
    void SpawnImpactDust(const D3DXVECTOR3&, const D3DXVECTOR3&, bool) override {}
    void SpawnSparks(const D3DXVECTOR3&, const D3DXVECTOR3&) override {}
    void SetFazaByName(const char* c, const char* p) override { log.push_back(std::string("phase ") + c + " " + p); }
    void StartMusic(const char*) override {}
    void PlaySound2D(const char*, float, float) override {}
    std::vector<std::string> log;
    std::map<std::string, int> vars;
};

// The program's engine, wired to the doubles for one test.
class Lights : public ::testing::Test {
protected:
    // Engine, Camera and g_Settings are globals shared by all tests, so what a test may change is
    // saved here. The timer of 5 is beyond the one-second gate, so a mesh light recalculation in
    // the test is not held back by one from an earlier test.
    void SetUp() override {
        Engine.SetPayloadFactory(&factory);
        Engine.SetServices(&services);
        SetActionServices(&actions);
        Engine.m_fLightRecalcTimer = 5;
        Engine.m_fFrameTime = 0.01f;
        savedLights = g_Settings.numlights;
        savedCamera = Camera.position;
        Camera.position = D3DXVECTOR3(0, 0, 0);
    }
    // The objects go first, while the factory, services and actions they may call are still alive;
    // these are members of the fixture and die right after this.
    void TearDown() override {
        Engine.DeleteWorldObjects(true);
        g_Settings.numlights = savedLights;
        Camera.position = savedCamera;
        Engine.SetPayloadFactory(nullptr);
    }
    // Goes through Engine.AddObject so that the light gets a real index. In a fresh test the first
    // light has index 10 and the next ones count up from there, which the expected lists rely on.
    EWorldObject* AddLight(const D3DXVECTOR3& pos, float range, const char* name = nullptr) {
        ObjectDesc d;
        d.type = OBJ_POINT_LIGHT;
        d.position = pos;
        EWorldObject* o = Engine.AddObject(&d);
        Engine.SetLightRange(o, range);
        if (name) Engine.SetObjectName(o, name);
        return o;
    }
    // An unchecked cast: it holds because LightFactory makes each light an ELight. It must not be
    // given a halo or a mesh.
    static ELight* L(EWorldObject* o) { return static_cast<ELight*>(o->m_pObject); }

    testsupport::TempDataDir dir{"lights"};
    Log log;
    LightFactory factory{log};
    LightServices services{log};
    RecordingActions actions;
    int savedLights = 3;
    D3DXVECTOR3 savedCamera{0, 0, 0};
};

// Copies kNearestLights entries, so the array passed in must be at least that long.
std::vector<int> List(const int32_t* l) { return std::vector<int>(l, l + EEngine::kNearestLights); }

// ---- selection ---------------------------------------------------------------------------------

TEST_F(Lights, NearestLightsOrderByDistanceOverRangeAndSkipWeakOrOffLights) {
    // index: 10 score 0.5, 11 score 0.2, 12 range 9 (skipped), 13 score 0.2
    // (equal to 11: the later index goes first), 14 off, 15 score 0.9
    EWorldObject* a = AddLight({100, 0, 0}, 200);
    EWorldObject* b = AddLight({0, 40, 0}, 200);
    // Its score would be 1/9, about 0.11, ahead of the two at 0.2, so its absence from the list
    // can only come from its small range.
    AddLight({1, 0, 0}, 9);
    AddLight({0, 0, -40}, 200);
    EWorldObject* off = AddLight({2, 0, 0}, 1000);
    AddLight({0, 0, 90}, 100);
    // With 2/1000 = 0.002 this light would lead the list if being off did not rule it out.
    L(off)->TurnOff();
    ASSERT_EQ(L(a)->m_iIndex, 10);
    ASSERT_EQ(L(b)->m_iIndex, 11);
    int32_t list[7];
    Engine.FindNearestLights(D3DXVECTOR3(0, 0, 0), list);
    // Unused places at the end are filled with 0, which stands for no light.
    EXPECT_EQ(List(list), (std::vector<int>{13, 11, 10, 15, 0, 0, 0}));
}

TEST_F(Lights, NearestLightsKeepSevenAndEnableTheBestNumlights) {
    // The lights stand at x = 90, 80, ... 10 with one range, so the scores run from 0.09 for index
    // 10 down to 0.01 for index 18. The two farthest, 10 and 11, are the ones that find no place.
    for (int i = 0; i < 9; ++i) AddLight({float(10 * (9 - i)), 0, 0}, 1000);  // index 10 farthest
    int32_t list[7];
    Engine.FindNearestLights(D3DXVECTOR3(0, 0, 0), list);
    EXPECT_EQ(List(list), (std::vector<int>{18, 17, 16, 15, 14, 13, 12}));

    g_Settings.numlights = 3;
    // Creating a light already switches its device light on, so without this all nine would count
    // as enabled below.
    services.enabled.clear();
    Engine.EnableLights(list);
    std::vector<int> on;
    for (auto& [i, e] : services.enabled) if (e) on.push_back(i);
    EXPECT_EQ(on, (std::vector<int>{16, 17, 18}));
    EXPECT_EQ(g_bMainLight, 1);
    // The main light is the first entry of the list, index 18, which stands at x = 10.
    EXPECT_EQ(g_vMainLightPos, D3DXVECTOR3(10, 0, 0));

    Engine.DisableLights(list);
    // An index that was never switched reads as false here, so the check is that none of the seven
    // is left on.
    for (int i = 12; i <= 18; ++i) EXPECT_FALSE(services.enabled[i]) << i;
}

TEST_F(Lights, StaleEntryIsSkippedAndTheFirstLiveOneIsTheMainLight) {
    EWorldObject* gone = AddLight({5, 0, 0}, 100);
    AddLight({7, 0, 3}, 100);
    int32_t list[7];
    Engine.FindNearestLights(D3DXVECTOR3(0, 0, 0), list);
    // The scores are 5/100 = 0.05 and sqrt(49 + 9)/100, about 0.076. The list is kept past the
    // deletion below on purpose, as a mesh may hold one that is out of date.
    ASSERT_EQ(List(list), (std::vector<int>{10, 11, 0, 0, 0, 0, 0}));
    Engine.DeleteObject(gone);
    // Deleting the light switched its device light off and left an entry for index 10; it has to
    // go before the count below means anything.
    services.enabled.clear();
    g_Settings.numlights = 2;
    Engine.EnableLights(list);
    // Asks for the entry and not its value: even a call that switches the dead light off would
    // fail this.
    EXPECT_EQ(services.enabled.count(10), 0u);
    EXPECT_TRUE(services.enabled[11]);
    EXPECT_EQ(g_vMainLightPos, D3DXVECTOR3(7, 0, 3));

    // The call before left g_bMainLight at 1, so this shows that a list without lights resets it.
    int32_t none[7] = {};
    Engine.EnableLights(none);
    EXPECT_EQ(g_bMainLight, 0);
}

TEST_F(Lights, TwoRecalculationsWithinASecondGiveOneNowAndOneLater) {
    EWorldObject* mesh = Engine.AddSimpleObject(OBJ_MESH, "models\\box.x", 13, 0, nullptr, nullptr);
    ASSERT_NE(mesh, nullptr);
    // Exactly 1.0 already counts as a full second. The recalculation runs at once and sets the
    // timer back to 0, from where the next second is measured.
    Engine.m_fLightRecalcTimer = 1.0f;
    Engine.m_bLightRecalcPending = 0;
    Engine.RecalculateAllMeshLights();
    EXPECT_EQ(Engine.m_bLightRecalcPending, 0);
    EXPECT_EQ(Engine.m_fLightRecalcTimer, 0.0f);
    Engine.m_fLightRecalcTimer = 0.4f;
    Engine.RecalculateAllMeshLights();
    EXPECT_EQ(Engine.m_bLightRecalcPending, 1) << "waits for the second to pass";
    Engine.m_fLightRecalcTimer = 1.0f;
    // The call that gets through also clears the pending mark, so the request held back at 0.4 is
    // answered by this one and does not cause another.
    Engine.RecalculateAllMeshLights();
    EXPECT_EQ(Engine.m_bLightRecalcPending, 0);
}

// ---- the light itself ----------------------------------------------------------------------------

TEST_F(Lights, CreateEnablesApplyCopiesDiffuseIntoSpecularAndAddsTheOffset) {
    EWorldObject* o = AddLight({30, 40, 50}, 500);
    EXPECT_TRUE(services.enabled[10]);
    ELight* l = L(o);
    l->m_Light.Diffuse = {0.25f, 0.5f, 0.75f, 1};
    l->m_Light.Specular = {0.9f, 0.9f, 0.9f, 0.9f};
    l->m_vOffset = D3DXVECTOR3(1, 2, 3);
    l->Apply();
    // Apply overwrites whatever specular colour was set, here 0.9, with the diffuse one. The
    // offset goes on top of the light's own place: (30, 40, 50) + (1, 2, 3).
    EXPECT_EQ(services.set[10].Specular.g, 0.5f);
    EXPECT_EQ(services.set[10].Position, D3DXVECTOR3(31, 42, 53));
    Engine.DeleteObject(o);
    EXPECT_FALSE(services.enabled[10]);
}

// One row: how far the light is from the camera, the MeshUpdateCoef in force, whether the light is
// moving, and the countdown expected after one Update.
struct TimerCase {
    float distance, coef;
    uint8_t moving;
    float timer;
};

TEST_F(Lights, UpdateTimerFollowsTheCameraDistance) {
    // The countdown grows as distance * coef / 3200 and stops at 1: 2000 * 1 / 3200 = 0.625, 1000
    // * 2 / 3200 is the same, and 5000 would give 1.56 but is held at 1. A moving light ignores
    // the distance and gets 0.001, so that it is due again on the next frame.
    const TimerCase cases[] = {
        {2000, 1, 0, 0.625f}, {3200, 1, 0, 1.0f}, {5000, 1, 0, 1.0f}, {1000, 2, 0, 0.625f}, {2000, 1, 1, 0.001f},
    };
    const float savedCoef = g_Settings.MeshUpdateCoef;
    for (const TimerCase& c : cases) {
        // SetUp put the camera at the origin, so the x coordinate is the distance.
        EWorldObject* o = AddLight({c.distance, 0, 0}, 500);
        ELight* l = L(o);
        l->m_Action.m_bEnabled = 1;
        l->m_Action.m_fMoving[0] = 1;
        l->m_Action.m_fMoving[3] = 1;
        // A long way at a low speed: one frame of 0.01 s covers 0.01 of 1000 units, so the moving
        // case is still moving when the countdown is set.
        l->m_Action.m_fMoving[4] = 1000;
        l->m_bMoving = c.moving;
        g_Settings.MeshUpdateCoef = c.coef;
        l->Update();
        EXPECT_NEAR(l->m_fUpdateCountdown, c.timer, 1e-5f) << c.distance << " coef " << c.coef;
        Engine.DeleteObject(o);
    }
    // The fixture does not restore this setting, so the test does. The checks above are EXPECTs,
    // which do not leave the test early.
    g_Settings.MeshUpdateCoef = savedCoef;
}

TEST_F(Lights, ActionGuards) {
    EWorldObject* o = AddLight({0, 0, 0}, 500);
    ELight* l = L(o);
    ActionParams a;
    a.m_bEnabled = 1;
    StrCopy(a.m_szDisplayObjective, "goal");
    l->SetActionParams(a);

    l->HandleAction(1);  // kind 1 needs arg 2 of general_opt
    EXPECT_TRUE(actions.log.empty());
    StrCopy(a.m_szActionIf, "door_open");
    l->SetActionParams(a);
    l->HandleAction(0);
    // The action is held back as long as the variable it names is not set.
    EXPECT_TRUE(actions.log.empty());
    actions.vars["door_open"] = 1;
    a.m_bOnceOnly = 1;
    l->SetActionParams(a);
    l->HandleAction(0);
    EXPECT_EQ(actions.log, (std::vector<std::string>{"objective goal"}));
    // Clears the moving state, since a light that is still moving turns an action away as well.
    // With it gone, only the once-only rule can stop the second call.
    l->m_bMoving = 0;
    l->HandleAction(0);
    EXPECT_EQ(actions.log.size(), 1u) << "once only";
}

TEST_F(Lights, MotionGoesOutAndBackAndMarksAreCut) {
    EWorldObject* o = AddLight({0, 0, 0}, 500);
    ELight* l = L(o);
    ActionParams a;
    a.m_bEnabled = 1;
    a.m_fMoving[0] = 0;
    a.m_fMoving[1] = 3;
    a.m_fMoving[2] = 4;   // unit (0, 0.6, 0.8)
    a.m_fMoving[3] = 10;  // units per second
    // At 0.1 s per frame the speed of 10 gives a step of 1 per Update, so the distance of 2 takes
    // two updates each way.
    a.m_fMoving[4] = 2;   // distance
    StrCopy(a.m_szAddMark, "mark_name_of_thirty_one_chars_x");
    a.m_iMarkType = 2000000000;
    // Floats of this size lie 8 apart, so the value is held as 123456792, which is the number the
    // log shows.
    a.m_fMarkHeight = 123456789.0f;
    a.m_fMarkSize = 7.25f;
    l->SetActionParams(a);
    l->HandleAction(0);
    ASSERT_EQ(actions.log.size(), 1u);
    EXPECT_EQ(actions.log[0], "mark mark_name_of_thirty_one_chars_x 2000000000 123456792.00 7.25") << "cut to 63 characters";
    EXPECT_TRUE(l->m_bMoving);
    Engine.m_fFrameTime = 0.1f;
    l->Update();  // offset 1
    EXPECT_NEAR(l->m_fOffset, 1.0f, 1e-5f);
    EXPECT_NEAR(services.set[10].Position.z, 0.8f, 1e-5f);
    l->Update();  // reaches 2: the end
    EXPECT_FALSE(l->m_bMoving);
    EXPECT_TRUE(l->m_bMovedOut);
    // 0.6 * 2 = 1.2: the offset is measured from the light's own place each time and not added to
    // the last device position, which would have given 1.8.
    EXPECT_NEAR(services.set[10].Position.y, 1.2f, 1e-5f);
    // With m_bMovedOut set, the same action brings the light back. The way takes two steps of 1;
    // one more Update is run, and the place must then be exactly zero, not nearly.
    l->HandleAction(0);
    l->Update();
    l->Update();
    l->Update();
    EXPECT_FALSE(l->m_bMoving);
    EXPECT_FALSE(l->m_bMovedOut);
    EXPECT_EQ(services.set[10].Position, D3DXVECTOR3(0, 0, 0));
}

TEST_F(Lights, SwitchLightTakesItOutOfTheSelection) {
    EWorldObject* o = AddLight({0, 0, 0}, 500, "lamp");
    ActionParams a;
    a.m_bEnabled = 1;
    a.m_bSwitchLight = 1;
    L(o)->SetActionParams(a);
    Engine.HandleAction(o, 0);
    EXPECT_FALSE(L(o)->IsOn());
    int32_t list[7];
    Engine.FindNearestLights(D3DXVECTOR3(0, 0, 0), list);
    // The light stands on the probe point and would score 0, the best there is, so an empty first
    // place means that it was left out for being off.
    EXPECT_EQ(list[0], 0);
}

TEST_F(Lights, PassOnAtOnceAndAfterADelay) {
    EWorldObject* a = AddLight({0, 0, 0}, 500, "lamp_a");
    EWorldObject* b = AddLight({0, 0, 0}, 500, "lamp_b");
    ActionParams pa;
    pa.m_bEnabled = 1;
    StrCopy(pa.m_szGiveActionToMesh, "lamp_b");
    StrCopy(pa.m_szDefaultSet, "a_ran");
    L(a)->SetActionParams(pa);
    ActionParams pb;
    pb.m_bEnabled = 1;
    StrCopy(pb.m_szGiveActionToMesh, "lamp_a");
    StrCopy(pb.m_szDefaultSet, "b_ran");
    // Only B has a delay. It also names A as its receiver, so the two form a ring that would run
    // for ever if nothing broke it.
    pb.m_fGiveActionDelay = 0.25f;
    L(b)->SetActionParams(pb);

    // A -> B at once; B waits 0.25 s and passes back to A, which is still
    // moving (step 16 ran before the pass-on), so the chain ends there.
    Engine.HandleAction(a, 0);
    // One call on A runs both actions in order before it returns. B's own pass-on is then merely
    // noted in m_bDelayedAction.
    EXPECT_EQ(actions.log, (std::vector<std::string>{"set a_ran", "set b_ran"}));
    EXPECT_TRUE(L(b)->m_bDelayedAction);
    Engine.m_fFrameTime = 0.1f;
    L(b)->Update();
    L(b)->Update();
    EXPECT_TRUE(L(b)->m_bDelayedAction);
    // The third frame brings the wait to 0.3 s, past 0.25; after two it stood at 0.2. Just B is
    // updated in this test, so A has had no chance to finish its motion and refuses the action
    // passed back.
    L(b)->Update();
    EXPECT_FALSE(L(b)->m_bDelayedAction);
    EXPECT_EQ(actions.log.size(), 2u);
}

TEST_F(Lights, HalosFadeInOverASixthOfASecondOnlyAfterFrame149) {
    EWorldObject* o = AddLight({100, 0, 0}, 500);
    ELight* l = L(o);
    // The halo's range of 3000 is far more than the 100 units to the camera, so distance does not
    // keep it hidden and the frame counter alone decides.
    l->SetSpriteProps(true, "sprites\\glow.tga", 32, 48, false, 3000, 0);
    ASSERT_NE(l->m_pHalo[0], nullptr);
    services.hubFrames = 149;
    Engine.m_fFrameTime = 1.0f / 48;
    l->Update();
    EXPECT_FALSE(l->m_bFadeIn) << "no halo in the first 150 frames";
    services.hubFrames = 150;
    l->Update();
    EXPECT_TRUE(l->m_bFadeIn);
    int updates = 0;
    // The limit of 100 keeps a fade that never ends from hanging the test; it then fails on the
    // count below.
    while (l->m_bFadeIn && updates < 100) {
        l->Update();
        ++updates;
    }
    // The Update that starts the fade is not among these. A sixth of a second is 8/48, so eight
    // steps follow it.
    EXPECT_EQ(updates, 8);  // 8 frames of 1/48 s
    EXPECT_EQ(l->m_fFade, 1.0f);
    EXPECT_TRUE(l->m_bVisible);
    auto* sprite = static_cast<FakeSprite*>(l->m_pHalo[0]->m_pObject);
    // The fade scales all four channels together: full brightness is white with full alpha, and a
    // hidden halo is 0 throughout.
    EXPECT_EQ(sprite->m_colour, 0xffffffffu);
}

TEST_F(Lights, HidingFadesTheHaloOutOverASixthOfASecond) {
    EWorldObject* o = AddLight({100, 0, 0}, 500);
    ELight* l = L(o);
    l->SetSpriteProps(true, "sprites\\glow.tga", 32, 48, false, 3000, 0);
    Engine.m_fFrameTime = 1.0f / 48;
    // One Update starts the fade and eight carry it out, so twelve are enough. The loop stops
    // early once the halo is fully shown.
    for (int i = 0; i < 12 && !l->m_bVisible; ++i) l->Update();
    ASSERT_TRUE(l->m_bVisible);
    ASSERT_EQ(l->m_fFade, 1.0f);
    // Past the halo's range the visibility test fails: the halo fades out.
    Camera.position = D3DXVECTOR3(100, 0, 3200);
    l->Update();
    EXPECT_TRUE(l->m_bFadeOut);
    int updates = 0;
    while (l->m_bFadeOut && updates < 100) {
        l->Update();
        ++updates;
        // At this distance the ordinary countdown would be 3200 / 3200 = 1 s, and the fade would
        // move in visible jumps. The last step is left out because the fade is over by then.
        if (l->m_bFadeOut) EXPECT_EQ(l->m_fUpdateCountdown, 0.001f) << "every frame while it fades";
    }
    EXPECT_EQ(updates, 8);  // 8 frames of 1/48 s
    EXPECT_EQ(l->m_fFade, 0.0f);
    EXPECT_FALSE(l->m_bVisible);
    EXPECT_EQ(static_cast<FakeSprite*>(l->m_pHalo[0]->m_pObject)->m_colour, 0u);
    // One more Update after the end, to show that the hidden state holds and the halo does not
    // flicker back in.
    l->Update();
    EXPECT_FALSE(l->m_bFadeIn) << "stays hidden while out of range";
}

TEST_F(Lights, HalosTurnAboutTheUprightToFaceTheCamera) {
    EWorldObject* o = AddLight({100, 50, 0}, 500);
    ELight* l = L(o);
    l->SetSpriteProps(true, "sprites\\glow.tga", 32, 48, true, 3000, 0);
    l->SetSpriteProps(true, "sprites\\ring.tga", 16, 16, true, 3000, 1);
    // From the light the camera lies at (-300, 400, 400). Without the height that is (-300, 400)
    // with length 500, so the halo must face (-0.6, 0, 0.8). The full distance is about 640, well
    // inside the halo's range.
    Camera.position = D3DXVECTOR3(-200, 450, 400);  // west, above and south of it
    Engine.m_fFrameTime = 1.0f / 48;
    auto* first = static_cast<TurningSprite*>(l->m_pHalo[0]->m_pObject);
    // Setting up a halo may already orient it, so turns are counted from here and not from zero.
    const int placed = first->m_turns;  // the turns of its creation
    l->Update();  // starts the fade-in
    // The first Update just starts the fade-in and leaves the orientation alone; turning begins
    // with the next one.
    EXPECT_EQ(first->m_turns, placed) << "not turned while hidden";
    l->Update();
    for (EWorldObject* halo : l->m_pHalo) {
        auto* sprite = static_cast<TurningSprite*>(halo->m_pObject);
        ASSERT_GT(sprite->m_turns, placed);
        D3DXVECTOR3 f = *sprite->m_rot.GetForward();
        D3DXVec3Normalize(&f, &f);
        EXPECT_NEAR(f.y, 0, 1e-5f) << "turned about the vertical axis only";
        EXPECT_NEAR(f.x, -0.6f, 1e-4f);
        EXPECT_NEAR(f.z, 0.8f, 1e-4f);
    }
    // A halo that does not face the camera is never turned.
    EWorldObject* flat = AddLight({300, 0, 0}, 500);
    L(flat)->SetSpriteProps(true, "sprites\\glow.tga", 32, 48, false, 3000, 0);
    auto* still = static_cast<TurningSprite*>(L(flat)->m_pHalo[0]->m_pObject);
    const int created = still->m_turns;
    L(flat)->Update();
    L(flat)->Update();
    // Shows that the two updates did work on this halo, so that the unchanged count below means it
    // was left unturned and not that nothing ran.
    EXPECT_TRUE(L(flat)->m_bFadeIn);
    EXPECT_EQ(still->m_turns, created);
}

TEST_F(Lights, HaloThatCannotBeMadeStaysEmptyWithAConsoleLine) {
    factory.m_spriteCreates = false;
    EWorldObject* o = AddLight({100, 0, 0}, 500);
    ELight* l = L(o);
    // Taken after the light is added, so the check below shows that the failed halo leaves no
    // object behind in the engine.
    const int objects = Engine.ObjectCount();
    l->SetSpriteProps(true, "sprites\\missing.tga", 32, 48, true, 3000, 0);
    EXPECT_EQ(l->m_pHalo[0], nullptr);
    EXPECT_EQ(Engine.ObjectCount(), objects);
    EXPECT_STREQ(Console::Line(Console::kScrollLines - 1), "*** Halo sprite could not be made: sprites\\missing.tga");
    EXPECT_STREQ(l->m_szHalo[0], "sprites\\missing.tga") << "the setting stays, for the save";
    Engine.m_fFrameTime = 1.0f / 48;
    // More updates than a whole fade needs, so each stage would be reached with a null halo
    // pointer if the light did not check for one.
    for (int i = 0; i < 20; ++i) l->Update();  // no halo to fade or turn
    // Saved, the empty halo is the empty snapshot.
    FILE* f = std::tmpfile();
    ASSERT_TRUE(l->SaveGame(f));
    // The first halo's snapshot comes after six flag bytes and nine floats, at offset 42. A 0
    // there says that no object follows.
    std::fseek(f, 6 + 9 * 4, SEEK_SET);
    EXPECT_EQ(std::fgetc(f), 0);
    std::fclose(f);
}

// ---- save block -----------------------------------------------------------------------------------

// Little-endian bytes as the save block stores them.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(int b) { v.push_back(uint8_t(b)); return *this; }
    // Low byte first, whatever the host's order: 0x01020304 is stored as 04 03 02 01.
    Bytes& u32(uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
        return *this;
    }
    // Stores the float's bit pattern. memcpy reads it without breaking the aliasing rules, as a
    // pointer cast would.
    Bytes& f(float x) {
        uint32_t u;
        std::memcpy(&u, &x, 4);
        return u32(u);
    }
    Bytes& fs(std::initializer_list<float> xs) {
        for (float x : xs) f(x);
        return *this;
    }
    // The length goes first, as four bytes, and no terminator follows: "b.tga" is 5, 0, 0, 0 and
    // then five characters.
    Bytes& str(const char* t) {
        u32(uint32_t(std::strlen(t)));
        v.insert(v.end(), t, t + std::strlen(t));
        return *this;
    }
};

std::vector<uint8_t> ReadAll(FILE* f) {
    // The size is taken from the current position, so the file must stand at its end, as it does
    // just after writing.
    std::vector<uint8_t> out(size_t(std::ftell(f)));
    std::rewind(f);
    out.resize(std::fread(out.data(), 1, out.size(), f));
    return out;
}

// The caller owns the file and closes it. It is handed over at its start, ready to be loaded, and
// an empty vector gives an empty file.
FILE* FileWith(const std::vector<uint8_t>& bytes) {
    FILE* f = std::tmpfile();
    if (f && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    if (f) std::rewind(f);
    return f;
}

std::vector<uint8_t> Saved(const ELight& l) {
    FILE* f = std::tmpfile();
    EXPECT_TRUE(l.SaveGame(f));
    std::vector<uint8_t> out = ReadAll(f);
    std::fclose(f);
    return out;
}

// Every field of the block a value of its own, so a swap or a shift shows.
void FillDistinct(ELight& l) {
    // The flags get values other than 0 and 1 because the block stores them as plain bytes; with 0
    // and 1, two flags in swapped places could go unnoticed.
    l.m_bFadeOut = 1, l.m_bFadeIn = 2, l.m_bVisible = 3, l.m_bHaloFaceCamera = 4;
    l.m_bHaloOn[0] = 5, l.m_bHaloOn[1] = 6;
    l.m_fCameraDistance = 7.5f;
    l.m_fHaloWidth[0] = 8.25f, l.m_fHaloHeight[0] = 9.5f, l.m_fHaloWidth[1] = 10.75f, l.m_fHaloHeight[1] = 11.5f;
    l.m_fReserved[0] = 12.25f, l.m_fFade = 0.375f, l.m_fHaloRange = 14.5f, l.m_fReserved[1] = 15.75f;
    pgfx::D3DLIGHT8& d = l.m_Light;
    d.Type = pgfx::D3DLIGHT_SPOT;
    d.Diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
    d.Specular = {0.5f, 0.6f, 0.7f, 0.8f};
    d.Ambient = {0.9f, 1.1f, 1.2f, 1.3f};
    d.Position = {21, 22, 23};
    d.Direction = {24, 25, 26};
    d.Range = 27, d.Falloff = 28, d.Attenuation0 = 29, d.Attenuation1 = 30, d.Attenuation2 = 31;
    d.Theta = 32, d.Phi = 33;
    // Names are set but no halo objects are made, so the block carries the names along with two
    // empty snapshots.
    StrCopy(l.m_szHalo[0], "sprites\\halo_a.tga");
    StrCopy(l.m_szHalo[1], "b.tga");
    l.m_bOn = 9;
    l.m_Action.m_bEnabled = 1;
    l.m_Action.m_fGiveActionDelay = 2.5f;
    StrCopy(l.m_Action.m_szGiveActionToMesh, "door");
    l.m_bMoving = 10, l.m_bMovedOut = 11, l.m_bCameraByAction = 12, l.m_bDelayedAction = 13, l.m_bDone = 14;
    l.m_fOffset = 3.5f, l.m_fDelayTimer = 4.25f;
    l.m_vOffset = D3DXVECTOR3(-1, -2, -3);
}

TEST_F(Lights, SaveBlockMatchesAHandBuiltImageFieldByField) {
    ELight l;
    FillDistinct(l);
    uint8_t action[ActionParams::kImageSize];
    // The action's bytes come from the program's own encoder, so this test checks where they stand
    // in the block and not how they are laid out inside.
    EncodeActionParams(l.m_Action, action);
    Bytes want;
    want.u8(1).u8(2).u8(3).u8(4).u8(5).u8(6);
    want.fs({7.5f, 8.25f, 9.5f, 10.75f, 11.5f, 12.25f, 0.375f, 14.5f, 15.75f});
    // An absent halo takes a single byte, so the light record starts at 6 + 36 + 2 = 44 here and
    // later when a halo was saved.
    want.u8(0).u8(0);  // no halo objects
    want.u32(pgfx::D3DLIGHT_SPOT).fs({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.1f, 1.2f, 1.3f});
    want.fs({21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33});
    want.str("sprites\\halo_a.tga").str("b.tga").u8(9);
    want.v.insert(want.v.end(), action, action + ActionParams::kImageSize);
    want.u8(10).u8(11).u8(12).u8(13).u8(14).fs({3.5f, 4.25f, -1, -2, -3});
    EXPECT_EQ(Saved(l), want.v);

    // And read back, every field lands where it came from.
    ELight back;
    FILE* f = FileWith(want.v);
    ASSERT_TRUE(back.LoadGame(f));
    // The load must use up the block to the byte, or whatever is read next from the same file
    // would start in the wrong place.
    EXPECT_EQ(std::ftell(f), long(want.v.size()));
    std::fclose(f);
    // The load applies the light, which takes the diffuse colour as specular.
    EXPECT_EQ(back.m_Light.Specular.g, 0.2f);
    // The two fields that a load sets itself are put back to the saved values. Saving again then
    // compares every field of the block at once, including those with no check of their own.
    back.m_Light.Specular = l.m_Light.Specular;
    EXPECT_EQ(back.m_fCameraDistance, 1.0f);  // the load sets this one itself
    back.m_fCameraDistance = 7.5f;
    EXPECT_EQ(Saved(back), want.v);
}

TEST_F(Lights, CutOrDamagedBlockIsRefusedAndChangesNoField) {
    EWorldObject* src = AddLight({100, 0, 0}, 500, "lamp");
    L(src)->SetSpriteProps(true, "sprites\\glow.tga", 32, 48, false, 3000, 0);
    std::vector<uint8_t> block = Saved(*L(src));
    constexpr size_t kHead = 6 + 9 * 4;                   // bytes and floats before the halos
    constexpr size_t kHalo = 1 + 2496 + 52 + 12;          // one halo snapshot
    // The 1 is the second halo's empty snapshot, a single byte. This offset holds only because src
    // has a halo in its first place and none in the second.
    constexpr size_t kRecord = kHead + kHalo + 1;         // the light record's offset
    constexpr size_t kNames = kRecord + 104;
    // Past the first name with its length, the second length, which is 0 and has no characters
    // after it, and the byte that says whether the light is on.
    const size_t kAction = kNames + 4 + std::strlen("sprites\\glow.tga") + 4 + 1;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The cuts fall at the borders of the parts and inside them: an empty file, the flags, one
    // byte short of the first snapshot, within it, before and one byte short of the end of the
    // light record, in a name's length, and in the action. The block ends with five floats, 20
    // bytes, so the last two cuts break the second and the fifth of them.
    for (size_t keep : {size_t(0), size_t(5), kHead - 1, kHead, kHead + 700, kRecord, kRecord + 103, kNames + 2,
                        kAction + 1000, block.size() - 13, block.size() - 1}) {
        cases.push_back({"cut", std::vector<uint8_t>(block.begin(), block.begin() + long(keep))});
    }
    std::vector<uint8_t> negative = block;
    // Lengths are stored low byte first, so the fourth byte carries the sign: 16 becomes a
    // negative number.
    negative[kNames + 3] = 0x80;  // the first halo name's length below zero
    cases.push_back({"negative name length", negative});
    std::vector<uint8_t> huge = block;
    huge[kNames + 4 + std::strlen("sprites\\glow.tga")] = 0xff;  // the second name longer than the file
    cases.push_back({"name past the end", huge});

    // Place and range differ from those of src (100 and 500), so a field taken from the damaged
    // block would show.
    EWorldObject* dst = AddLight({-7, 0, 0}, 300);
    ELight* b = L(dst);
    for (const Case& c : cases) {
        // Done anew in each round, because a refused load still removes the halo the light had.
        b->SetSpriteProps(true, "sprites\\other.tga", 8, 8, false, 100, 1);
        b->m_fFade = 0.25f;
        const int objects = Engine.ObjectCount();
        FILE* f = FileWith(c.bytes);
        EXPECT_FALSE(b->LoadGame(f)) << c.what << " " << c.bytes.size();
        std::fclose(f);
        // Exactly one object fewer. In the cuts that come after a complete snapshot this also
        // shows that no halo from the damaged block stays in the engine.
        EXPECT_EQ(Engine.ObjectCount(), objects - 1) << "only the old halo went: " << c.bytes.size();
        EXPECT_EQ(b->m_pHalo[0], nullptr);
        EXPECT_EQ(b->m_pHalo[1], nullptr);
        EXPECT_EQ(b->m_fFade, 0.25f) << c.bytes.size();
        EXPECT_EQ(b->m_Light.Range, 300) << c.bytes.size();
        EXPECT_EQ(b->m_Light.Position.x, -7) << c.bytes.size();
        // Just the halo object went; the name it was made from stays, like the other settings.
        EXPECT_STREQ(b->m_szHalo[1], "sprites\\other.tga");
        EXPECT_STREQ(Console::Line(Console::kScrollLines - 1), "*** Light block cut short or damaged in the saved game");
    }
}

TEST_F(Lights, LoadRecreatesHalosAtTheirFadeAndAppliesTheLoadedLight) {
    EWorldObject* src = AddLight({100, 0, 0}, 500, "lamp");
    ELight* a = L(src);
    a->SetSpriteProps(true, "sprites\\glow.tga", 32, 48, true, 2500, 0);
    ASSERT_NE(a->m_pHalo[0], nullptr);
    a->m_fFade = 0.5f;
    a->m_bVisible = 1;
    a->m_vOffset = D3DXVECTOR3(0, 30, 0);
    a->m_fOffset = 30;
    a->m_bMovedOut = 1;
    a->m_Light.Diffuse = {0.25f, 0.5f, 0.75f, 1};
    // Off only while the block is written. Source a is on again afterwards and serves as the light
    // that the selection at the end should still find.
    a->m_bOn = 0;
    const std::vector<uint8_t> block = Saved(*a);
    a->m_bOn = 1;

    EWorldObject* dst = AddLight({-7, 0, 0}, 300);
    ELight* b = L(dst);
    // The old halo sits in the second place and the saved one belongs in the first, so a load that
    // merely reused what was there would leave the wrong pointer filled.
    b->SetSpriteProps(true, "sprites\\other.tga", 8, 8, false, 100, 1);
    EWorldObject* oldHalo = b->m_pHalo[1];
    ASSERT_NE(oldHalo, nullptr);
    const int objects = Engine.ObjectCount();
    FILE* f = FileWith(block);
    ASSERT_TRUE(b->LoadGame(f));
    std::fclose(f);

    EXPECT_EQ(Engine.ObjectCount(), objects) << "the old halo went, the saved one came";
    EXPECT_EQ(b->m_pHalo[1], nullptr);
    ASSERT_NE(b->m_pHalo[0], nullptr);
    EXPECT_EQ(b->m_pHalo[0]->m_iType, OBJ_SPRITE);
    EXPECT_STREQ(b->m_pHalo[0]->m_szFileName, "sprites\\glow.tga");
    auto* sprite = static_cast<FakeSprite*>(b->m_pHalo[0]->m_pObject);
    // Half of 255 is 127.5, so 127 and 128 are both accepted, in each of the four channels. The
    // halo comes back at its saved fade and does not start from dark.
    for (int shift : {0, 8, 16, 24}) EXPECT_NEAR(int((sprite->m_colour >> shift) & 0xff), 127.5, 1) << shift;
    EXPECT_EQ(b->m_fCameraDistance, 1.0f);
    EXPECT_EQ(b->m_fUpdateCountdown, 0.1f);
    EXPECT_EQ(b->m_fHaloRange, 2500);
    EXPECT_EQ(b->m_fHaloHeight[0], 48);
    EXPECT_TRUE(b->m_bHaloFaceCamera);
    EXPECT_FALSE(b->IsOn());
    // The device light stands at the saved place moved by the saved offset,
    // in the saved colour, with no wait for a motion step.
    const pgfx::D3DLIGHT8& dev = services.set[b->m_iIndex];
    // The values are read under b's own index: a load takes over the saved light's place and
    // colours but not its number.
    EXPECT_EQ(dev.Position.x, 100);
    EXPECT_EQ(dev.Position.y, 30);
    EXPECT_EQ(dev.Diffuse.g, 0.5f);
    EXPECT_EQ(dev.Specular.b, 0.75f);
    // Switched off, it is out of every mesh's choice.
    int32_t list[7];
    Engine.FindNearestLights(D3DXVECTOR3(100, 0, 0), list);
    // Light b now stands at the same place as a, so it is missing from the list because the loaded
    // state is off.
    EXPECT_EQ(List(list), (std::vector<int>{a->m_iIndex, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
