// Rigid bodies in the real program: the game runs headless in this process on
// a copy of the sample data, the camera high above the yard, south of the barrel.
// After frame 150 a picture is taken and the test kills the barrel (three
// hits). Every physics mesh within the blast's reach must start moving within
// half a second and fall asleep within ten, at rest on the ground or on the
// pallet and clear of the walls; the crate on the pallet must set its
// variable, switch its action off and ride with the pallet. A second picture
// then shows each body where the test projects its final place, and each
// body saved and loaded into a body built again gives the same particles.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "anim/rigid/ERigidBodyVerlet.h"
#include "core/camera/Camera.h"
#include "core/engine/ActionServices.h"
#include "core/engine/EEngine.h"
#include "platform/d3dx/ImageDecode.h"
#include "tests/world/CourtyardRun.h"
#include "tests/world/RenderRunSupport.h"
#include "world/mesh/EMesh.h"

namespace {

namespace fs = std::filesystem;
using namespace rendertest;
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

const char* const kBodies[] = {"crate_loose", "keg", "ball", "plank", "crate_pallet"};
constexpr int kCount = int(std::size(kBodies));
const D3DXVECTOR3 kEye(80, 1300, -3000);
const D3DXVECTOR3 kLookAt(80, 0, -4000);

// The program's own action services, with the variables set on the way.
class RecordingActions final : public ActionServices {
public:
    ActionServices* inner = nullptr;
    std::vector<std::string> set;
    bool CheckVariable(const char* n) override { return inner->CheckVariable(n); }
    void SetVariable(const char* n, EWorldObject* s) override {
        set.emplace_back(n);
        inner->SetVariable(n, s);
    }
    void UnsetVariable(const char* n, EWorldObject* u) override { inner->UnsetVariable(n, u); }
    void RunAiAction(const char* n) override { inner->RunAiAction(n); }
    void AddMark(const char* t) override { inner->AddMark(t); }
    void RemoveMark(const char* n) override { inner->RemoveMark(n); }
    void AddPrimaryObjective(const char* n) override { inner->AddPrimaryObjective(n); }
    void RemoveObjective(const char* n) override { inner->RemoveObjective(n); }
    void ShowObjectiveHint(const char* n) override { inner->ShowObjectiveHint(n); }
    D3DXVECTOR3 PlayerPosition() override { return inner->PlayerPosition(); }
    void SetPlayerPosition(const D3DXVECTOR3& p) override { inner->SetPlayerPosition(p); }
    void ChangePlayerHealth(float a) override { inner->ChangePlayerHealth(a); }
    void PlayerOnHit(const D3DXVECTOR3& d, float h) override { inner->PlayerOnHit(d, h); }
    void StartDriving(const char* n) override { inner->StartDriving(n); }
    void StopDriving(const char* n) override { inner->StopDriving(n); }
    void StartFlying(const char* n) override { inner->StartFlying(n); }
    void StopFlying(const char* n) override { inner->StopFlying(n); }
    void StartRockets(const char* n) override { inner->StartRockets(n); }
    void StopRockets(const char* n) override { inner->StopRockets(n); }
    void SetMouseYaw(float y) override { inner->SetMouseYaw(y); }
    void AddEffect(const ActionEffect& e) override { inner->AddEffect(e); }
    void SpawnImpactDust(const D3DXVECTOR3& p, const D3DXVECTOR3& d, bool b) override { inner->SpawnImpactDust(p, d, b); }
    void SpawnSparks(const D3DXVECTOR3& p, const D3DXVECTOR3& d) override { inner->SpawnSparks(p, d); }
    void SetFazaByName(const char* c, const char* p) override { inner->SetFazaByName(c, p); }
    void StartMusic(const char* n) override { inner->StartMusic(n); }
    void PlaySound2D(const char* w, float v, float p) override { inner->PlaySound2D(w, v, p); }
};

struct BodySeen {
    bool found = false;
    float reach = 0;             // from the barrel
    D3DXVECTOR3 start{0, 0, 0}, end{0, 0, 0};
    float movedAfter = -1;       // seconds from the blast
    float asleepAfter = -1;
    float lowest = 0;            // the lowest particle at the end
    size_t particles = 0;
    bool reloadSame = false;
};

struct Seen {
    bool blast = false, done = false;
    D3DXVECTOR3 barrel{0, 0, 0};
    BodySeen body[kCount];
    D3DXMATRIX view[2], projection[2];
    uint8_t actionEnabled = 1;
    bool palletCarries = false;
    std::vector<std::string> set;
};

// Frames of 1/30 s whatever the machine's speed: the bodies' settling is
// counted in the game's time, and a loaded machine must not stretch it.
double g_now = 1000.0;
double SteppedClock() { return g_now += 1.0 / 30.0; }

ERigidBodyVerlet* BodyOf(EWorldObject* o) { return o ? dynamic_cast<ERigidBodyVerlet*>(o->m_pRigidBody) : nullptr; }

// The body saved, then loaded into one built again from its object.
bool ReloadsTheSame(EWorldObject* o) {
    ERigidBodyVerlet* b = BodyOf(o);
    FILE* f = std::tmpfile();
    if (!b || !f || !b->SaveGame(f)) return false;
    std::rewind(f);
    ERigidBodyVerlet twin;
    RigidBodyParams p;
    b->GetParams(&p);
    twin.SetParams(p);
    twin.Create(o);
    const bool loaded = twin.LoadGame(f, o);
    std::fclose(f);
    if (!loaded || twin.m_pParticles.size() != b->m_pParticles.size()) return false;
    for (size_t i = 0; i < b->m_pParticles.size(); ++i)
        if (std::memcmp(&twin.m_pParticles[i], &b->m_pParticles[i], sizeof(RigidParticle)) != 0) return false;
    return true;
}

class RigidLife : public CourtyardLife<Seen> {
public:
    RigidLife() { Engine.SetClock(&SteppedClock); }
    ~RigidLife() override {
        Engine.SetClock(nullptr);
        if (actions.inner) SetActionServices(actions.inner);
    }
    RecordingActions actions;
    int wait = 0;

    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 20000) RequestQuit();
        D3DXVECTOR3 d = kLookAt - kEye;
        D3DXVec3Normalize(&d, &d);
        Camera.SetPosition(kEye);
        Camera.SetYawPitch(std::atan2(d.x, d.z), std::asin(-d.y));
        switch (phase) {
            case 0:
                if (!IsRenderingOn() || Engine.Game().FrameCounter() <= 150) return;
                Shoot(0);
                phase = 1;
                return;
            case 1: {
                if (Engine.m_bScreenshotRequest) return;
                EWorldObject* barrel = Engine.FindObjectByName("barrel");
                if (!barrel) return RequestQuit();
                seen.barrel = barrel->m_vPos;
                for (int i = 0; i < kCount; ++i)
                    if (EWorldObject* o = Engine.FindObjectByName(kBodies[i]); BodyOf(o)) {
                        BodySeen& b = seen.body[i];
                        b.found = true;
                        b.start = o->m_vPos;
                        const D3DXVECTOR3 off = o->m_vPos - seen.barrel;
                        b.reach = D3DXVec3Length(&off);
                    }
                actions.inner = &Actions();
                SetActionServices(&actions);
                const D3DXVECTOR3 along(0, -0.6f, -0.8f);
                for (int k = 0; k < 3; ++k) Engine.ApplyDamage(barrel, seen.barrel + D3DXVECTOR3(0, 30, 0), along, 1, 0);
                seen.blast = true;
                phase = 2;
                return;
            }
            case 2: {
                elapsed += Engine.m_fFrameTime;
                bool allAsleep = true;
                for (int i = 0; i < kCount; ++i) {
                    BodySeen& b = seen.body[i];
                    EWorldObject* o = Engine.FindObjectByName(kBodies[i]);
                    ERigidBodyVerlet* body = BodyOf(o);
                    if (!body) continue;
                    const D3DXVECTOR3 off = o->m_vPos - b.start;
                    if (b.movedAfter < 0 && D3DXVec3Length(&off) > 0.5f) b.movedAfter = elapsed;
                    if (body->m_bAwake || b.movedAfter < 0) allAsleep = false;
                    else if (b.asleepAfter < 0) b.asleepAfter = elapsed;
                }
                if (!allAsleep && elapsed < 12) return;
                for (int i = 0; i < kCount; ++i) {
                    EWorldObject* o = Engine.FindObjectByName(kBodies[i]);
                    ERigidBodyVerlet* body = BodyOf(o);
                    if (!body) continue;
                    BodySeen& b = seen.body[i];
                    b.end = o->m_vPos;
                    b.particles = body->m_pParticles.size();
                    b.lowest = body->m_pParticles.empty() ? 0 : body->m_pParticles[0].pos.y;
                    for (const RigidParticle& p : body->m_pParticles) b.lowest = std::fmin(b.lowest, p.pos.y);
                    b.reloadSame = ReloadsTheSame(o);
                }
                EWorldObject* crate = Engine.FindObjectByName("crate_pallet");
                EWorldObject* pallet = Engine.FindObjectByName("pallet");
                if (crate && pallet) {
                    ActionParams a;
                    Engine.GetActionParams(crate, &a);
                    seen.actionEnabled = a.m_bEnabled;
                    if (auto* mesh = dynamic_cast<EMesh*>(pallet->m_pObject)) seen.palletCarries = mesh->m_pCarriedObject == crate;
                }
                seen.set = actions.set;
                phase = 3;
                return;
            }
            case 3:
                if (++wait < 3) return;
                Shoot(1);
                phase = 4;
                return;
            default:
                FinishOnceShot();
        }
    }
};

using RunResult = CourtyardResult<Seen>;
// Grass is not drawn, so that it hides no part of the plank.
const RunResult& RunOnce() { return RunCourtyardOnce<RigidLife>("rigid-run", "DrawGrass 0\n"); }


}  // namespace

TEST(RigidRun, TheBlastThrowsTheBodiesAndTheySettle) {
    if (!fs::exists(kData / "prefabs" / "courtyard" / "keg.x")) GTEST_SKIP() << "no sample data";
    const RunResult& r = RunOnce();
    if (!r.why.empty()) GTEST_SKIP() << r.why;
    const Seen& s = r.seen;
    ASSERT_TRUE(s.blast);
    // The keg's cylinder, the ball's sphere, the plank's eight corners and centre.
    const size_t particles[kCount] = {8, 18, 20, 9, 8};
    for (int i = 0; i < kCount; ++i) {
        const BodySeen& b = s.body[i];
        const std::string name = kBodies[i] + (" at (" + std::to_string(b.end.x) + ", " + std::to_string(b.end.y) +
                                               ", " + std::to_string(b.end.z) + ")");
        ASSERT_TRUE(b.found) << name;
        EXPECT_EQ(b.particles, particles[i]) << name;
        EXPECT_LT(b.reach, 640) << name;
        EXPECT_GE(b.movedAfter, 0) << name << " never moved";
        EXPECT_LE(b.movedAfter, 0.5f) << name;
        EXPECT_GE(b.asleepAfter, 0) << name << " still awake";
        EXPECT_LE(b.asleepAfter, 10.05f) << name;  // the blast wakes for 10 s
        // On the ground, or on the pallet's top (12 high) for its crate.
        const float floor = std::string(kBodies[i]) == "crate_pallet" ? 12.0f : 0.0f;
        EXPECT_GE(b.lowest, floor - 0.5f) << name;
        EXPECT_LE(b.lowest, floor + 1.5f) << name;
        // Inside the yard's walls (800 from its centre), clear of them.
        EXPECT_LT(std::fabs(b.end.x), 800 - 60) << name;
        EXPECT_LT(std::fabs(b.end.z + 4000), 800 - 60) << name;
        EXPECT_TRUE(b.reloadSame) << name;
    }
    EXPECT_NE(std::find(s.set.begin(), s.set.end(), "crate_on_pallet"), s.set.end());
    EXPECT_EQ(s.actionEnabled, 0);
    EXPECT_TRUE(s.palletCarries);
}

TEST(RigidRun, ThePictureShowsEachBodyWhereItCameToRest) {
    if (!fs::exists(kData / "prefabs" / "courtyard" / "keg.x")) GTEST_SKIP() << "no sample data";
    const RunResult& r = RunOnce();
    if (!r.why.empty()) GTEST_SKIP() << r.why;
    bool seen = false;
    // The ground beside the yard's middle, never reached by a body.
    const uint32_t ground = ProbeRun(r, 1, {150, 0, -3550}, &seen);
    ASSERT_TRUE(seen);
    for (int i = 0; i < kCount; ++i) {
        const BodySeen& b = r.seen.body[i];
        const uint32_t before = ProbeRun(r, 0, b.start, &seen);
        ASSERT_TRUE(seen) << kBodies[i];
        const uint32_t after = ProbeRun(r, 1, b.end, &seen);
        ASSERT_TRUE(seen) << kBodies[i];
        // The body's own colours where it now lies, not the ground's.
        EXPECT_LT(ChromaDistance(after, before), 0.08f) << kBodies[i] << std::hex << " " << after << " " << before;
        EXPECT_GT(ChromaDistance(after, ground), 0.08f) << kBodies[i] << std::hex << " " << after << " " << ground;
    }
}
