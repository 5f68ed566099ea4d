// World lights on the program's engine with recording services: which lights
// a mesh picks and switches, the recalculation gate, the update timer, the
// halo fades, and the light's action with its motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/ActionServices.h"
#include "core/lights/ELight.h"
#include "tests/core/EEngineFakes.h"

using namespace enginetest;

namespace {

// The fakes, but lights are the real ones.
class LightFactory : public FakeFactory {
public:
    using FakeFactory::FakeFactory;
    LightPayload* NewLight() override { return new ELight(); }
};

// Device-light switches and actions run, by light index and by name.
class LightServices : public RecordingServices {
public:
    using RecordingServices::RecordingServices;
    void EnableDeviceLight(int index, bool on) override { enabled[index] = on; }
    void SetDeviceLight(int index, const pgfx::D3DLIGHT8& l) override { set[index] = l; }
    void RecalculateAllMeshLights() override {
        ++recalcs;
        Engine.RecalculateAllMeshLights();
    }
    int HubFrameCounter() override { return hubFrames; }
    std::map<int, bool> enabled;
    std::map<int, pgfx::D3DLIGHT8> set;
    int recalcs = 0;
    int hubFrames = 1000;
};

class RecordingActions : public ActionServices {
public:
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
    void TearDown() override {
        Engine.DeleteWorldObjects(true);
        g_Settings.numlights = savedLights;
        Camera.position = savedCamera;
        Engine.SetPayloadFactory(nullptr);
    }
    EWorldObject* AddLight(const D3DXVECTOR3& pos, float range, const char* name = nullptr) {
        ObjectDesc d;
        d.type = OBJ_POINT_LIGHT;
        d.position = pos;
        EWorldObject* o = Engine.AddObject(&d);
        Engine.SetLightRange(o, range);
        if (name) Engine.SetObjectName(o, name);
        return o;
    }
    static ELight* L(EWorldObject* o) { return static_cast<ELight*>(o->m_pObject); }

    testsupport::TempDataDir dir{"lights"};
    Log log;
    LightFactory factory{log};
    LightServices services{log};
    RecordingActions actions;
    int savedLights = 3;
    D3DXVECTOR3 savedCamera{0, 0, 0};
};

std::vector<int> List(const int32_t* l) { return std::vector<int>(l, l + EEngine::kNearestLights); }

// ---- selection ---------------------------------------------------------------------------------

TEST_F(Lights, NearestLightsOrderByDistanceOverRangeAndSkipWeakOrOffLights) {
    // index: 10 score 0.5, 11 score 0.2, 12 range 9 (skipped), 13 score 0.2
    // (equal to 11: the later index goes first), 14 off, 15 score 0.9
    EWorldObject* a = AddLight({100, 0, 0}, 200);
    EWorldObject* b = AddLight({0, 40, 0}, 200);
    AddLight({1, 0, 0}, 9);
    AddLight({0, 0, -40}, 200);
    EWorldObject* off = AddLight({2, 0, 0}, 1000);
    AddLight({0, 0, 90}, 100);
    L(off)->TurnOff();
    ASSERT_EQ(L(a)->m_iIndex, 10);
    ASSERT_EQ(L(b)->m_iIndex, 11);
    int32_t list[7];
    Engine.FindNearestLights(D3DXVECTOR3(0, 0, 0), list);
    EXPECT_EQ(List(list), (std::vector<int>{13, 11, 10, 15, 0, 0, 0}));
}

TEST_F(Lights, NearestLightsKeepSevenAndEnableTheBestNumlights) {
    for (int i = 0; i < 9; ++i) AddLight({float(10 * (9 - i)), 0, 0}, 1000);  // index 10 farthest
    int32_t list[7];
    Engine.FindNearestLights(D3DXVECTOR3(0, 0, 0), list);
    EXPECT_EQ(List(list), (std::vector<int>{18, 17, 16, 15, 14, 13, 12}));

    g_Settings.numlights = 3;
    services.enabled.clear();
    Engine.EnableLights(list);
    std::vector<int> on;
    for (auto& [i, e] : services.enabled) if (e) on.push_back(i);
    EXPECT_EQ(on, (std::vector<int>{16, 17, 18}));
    EXPECT_EQ(g_bMainLight, 1);
    EXPECT_EQ(g_vMainLightPos, D3DXVECTOR3(10, 0, 0));

    Engine.DisableLights(list);
    for (int i = 12; i <= 18; ++i) EXPECT_FALSE(services.enabled[i]) << i;
}

TEST_F(Lights, StaleEntryIsSkippedAndTheFirstLiveOneIsTheMainLight) {
    EWorldObject* gone = AddLight({5, 0, 0}, 100);
    AddLight({7, 0, 3}, 100);
    int32_t list[7];
    Engine.FindNearestLights(D3DXVECTOR3(0, 0, 0), list);
    ASSERT_EQ(List(list), (std::vector<int>{10, 11, 0, 0, 0, 0, 0}));
    Engine.DeleteObject(gone);
    services.enabled.clear();
    g_Settings.numlights = 2;
    Engine.EnableLights(list);
    EXPECT_EQ(services.enabled.count(10), 0u);
    EXPECT_TRUE(services.enabled[11]);
    EXPECT_EQ(g_vMainLightPos, D3DXVECTOR3(7, 0, 3));

    int32_t none[7] = {};
    Engine.EnableLights(none);
    EXPECT_EQ(g_bMainLight, 0);
}

TEST_F(Lights, TwoRecalculationsWithinASecondGiveOneNowAndOneLater) {
    EWorldObject* mesh = Engine.AddSimpleObject(OBJ_MESH, "models\\box.x", 13, 0, nullptr, nullptr);
    ASSERT_NE(mesh, nullptr);
    Engine.m_fLightRecalcTimer = 1.0f;
    Engine.m_bLightRecalcPending = 0;
    Engine.RecalculateAllMeshLights();
    EXPECT_EQ(Engine.m_bLightRecalcPending, 0);
    EXPECT_EQ(Engine.m_fLightRecalcTimer, 0.0f);
    Engine.m_fLightRecalcTimer = 0.4f;
    Engine.RecalculateAllMeshLights();
    EXPECT_EQ(Engine.m_bLightRecalcPending, 1) << "waits for the second to pass";
    Engine.m_fLightRecalcTimer = 1.0f;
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
    EXPECT_EQ(services.set[10].Specular.g, 0.5f);
    EXPECT_EQ(services.set[10].Position, D3DXVECTOR3(31, 42, 53));
    Engine.DeleteObject(o);
    EXPECT_FALSE(services.enabled[10]);
}

struct TimerCase {
    float distance, coef;
    uint8_t moving;
    float timer;
};

TEST_F(Lights, UpdateTimerFollowsTheCameraDistance) {
    const TimerCase cases[] = {
        {2000, 1, 0, 0.625f}, {3200, 1, 0, 1.0f}, {5000, 1, 0, 1.0f}, {1000, 2, 0, 0.625f}, {2000, 1, 1, 0.001f},
    };
    const float savedCoef = g_Settings.MeshUpdateCoef;
    for (const TimerCase& c : cases) {
        EWorldObject* o = AddLight({c.distance, 0, 0}, 500);
        ELight* l = L(o);
        l->m_Action.m_bEnabled = 1;
        l->m_Action.m_fMoving[0] = 1;
        l->m_Action.m_fMoving[3] = 1;
        l->m_Action.m_fMoving[4] = 1000;
        l->m_bMoving = c.moving;
        g_Settings.MeshUpdateCoef = c.coef;
        l->Update();
        EXPECT_NEAR(l->m_fUpdateCountdown, c.timer, 1e-5f) << c.distance << " coef " << c.coef;
        Engine.DeleteObject(o);
    }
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
    EXPECT_TRUE(actions.log.empty());
    actions.vars["door_open"] = 1;
    a.m_bOnceOnly = 1;
    l->SetActionParams(a);
    l->HandleAction(0);
    EXPECT_EQ(actions.log, (std::vector<std::string>{"objective goal"}));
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
    a.m_fMoving[4] = 2;   // distance
    StrCopy(a.m_szAddMark, "mark_name_of_thirty_one_chars_x");
    a.m_iMarkType = 2000000000;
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
    EXPECT_NEAR(services.set[10].Position.y, 1.2f, 1e-5f);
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
    pb.m_fGiveActionDelay = 0.25f;
    L(b)->SetActionParams(pb);

    // A -> B at once; B waits 0.25 s and passes back to A, which is still
    // moving (step 16 ran before the pass-on), so the chain ends there.
    Engine.HandleAction(a, 0);
    EXPECT_EQ(actions.log, (std::vector<std::string>{"set a_ran", "set b_ran"}));
    EXPECT_TRUE(L(b)->m_bDelayedAction);
    Engine.m_fFrameTime = 0.1f;
    L(b)->Update();
    L(b)->Update();
    EXPECT_TRUE(L(b)->m_bDelayedAction);
    L(b)->Update();
    EXPECT_FALSE(L(b)->m_bDelayedAction);
    EXPECT_EQ(actions.log.size(), 2u);
}

TEST_F(Lights, HalosFadeInOverASixthOfASecondOnlyAfterFrame149) {
    EWorldObject* o = AddLight({100, 0, 0}, 500);
    ELight* l = L(o);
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
    while (l->m_bFadeIn && updates < 100) {
        l->Update();
        ++updates;
    }
    EXPECT_EQ(updates, 8);  // 8 frames of 1/48 s
    EXPECT_EQ(l->m_fFade, 1.0f);
    EXPECT_TRUE(l->m_bVisible);
    auto* sprite = static_cast<FakeSprite*>(l->m_pHalo[0]->m_pObject);
    EXPECT_EQ(sprite->m_colour, 0xffffffffu);
}

}  // namespace
