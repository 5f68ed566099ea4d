// Deaths in the real program: the game runs headless in this process on a
// copy of the sample data. After frame 150 a screenshot is taken, the test
// plays the weapons' part (three hits on the breakable crate, three on the
// barrel), waits for the barrel's blast to break the crate beside it and
// takes a second screenshot. The screenshots are probed where the test
// projects the crate's lid and the heap of its wreck.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "platform/d3dx/ImageDecode.h"
#include "tests/world/CourtyardRun.h"
#include "tests/world/RenderRunSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace rendertest;
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

struct Seen {
    bool hit = false, done = false;
    D3DXMATRIX view[2], projection[2];
    bool crateHits[3] = {}, barrelHits[3] = {};
    D3DXVECTOR3 cratePos{0, 0, 0}, barrelPos{0, 0, 0}, nearPos{0, 0, 0};
    float nearTimer = 0;        // set by the blast
    float nearDeathAfter = -1;  // seconds of frames from the blast to its death
    float lastFrame = 0;        // the frame that ran it
    bool crateWreck = false, barrelWreck = false;
    bool nearGone = false, nearWreckInPlace = false;
    bool outsideAlive = false;
    float outsideHealth = 0;
    uint8_t outsideDead = 1;
};

class DeathLife : public CourtyardLife<Seen> {
public:
    EWorldObject* nearCrate = nullptr;
    ObjectHandle nearHandle;

    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 8000) RequestQuit();
        switch (phase) {
            case 0:
                if (!IsRenderingOn() || Engine.Game().FrameCounter() <= 150) return;
                Shoot(0);
                phase = 1;
                return;
            case 1: {
                if (Engine.m_bScreenshotRequest) return;
                EWorldObject* crate = Engine.FindObjectByName("crate_breakable");
                EWorldObject* barrel = Engine.FindObjectByName("barrel");
                nearCrate = Engine.FindObjectByName("crate_near");
                if (!crate || !barrel || !nearCrate) {
                    RequestQuit();
                    return;
                }
                seen.hit = true;
                nearHandle = nearCrate->m_Handle;
                seen.cratePos = crate->m_vPos;
                seen.barrelPos = barrel->m_vPos;
                seen.nearPos = nearCrate->m_vPos;
                const D3DXVECTOR3 along(0, -0.6f, -0.8f);
                for (bool& killed : seen.crateHits)
                    killed = Engine.ApplyDamage(crate, seen.cratePos + D3DXVECTOR3(0, 40, 0), along, 1, 0);
                for (bool& killed : seen.barrelHits)
                    killed = Engine.ApplyDamage(barrel, seen.barrelPos + D3DXVECTOR3(0, 30, 0), along, 1, 0);
                seen.nearTimer = nearCrate->m_fDeathTimer;
                phase = 2;
                return;
            }
            case 2: {
                elapsed += Engine.m_fFrameTime;
                const bool gone = !nearCrate->m_bActive || !(nearCrate->m_Handle == nearHandle) || nearCrate->m_bDead;
                if (gone && seen.nearDeathAfter < 0) {
                    seen.nearDeathAfter = elapsed;
                    seen.lastFrame = Engine.m_fFrameTime;
                }
                if (seen.nearDeathAfter < 0 || elapsed < seen.nearDeathAfter + 0.5f) return;
                seen.crateWreck = Engine.FindObjectByName("crate_broken") != nullptr;
                seen.barrelWreck = Engine.FindObjectByName("barrel_broken") != nullptr;
                seen.nearGone = !Engine.FindObjectByName("crate_near");
                if (EWorldObject* w = Engine.FindObjectByName("crate_near_broken")) {
                    const D3DXVECTOR3 off = w->m_vPos - seen.nearPos;
                    seen.nearWreckInPlace = D3DXVec3Length(&off) < 0.01f && !w->m_bDead;
                }
                if (EWorldObject* o = Engine.FindObjectByName("crate_outside")) {
                    seen.outsideAlive = true;
                    seen.outsideHealth = o->m_fHealth;
                    seen.outsideDead = o->m_bDead;
                }
                Shoot(1);
                phase = 3;
                return;
            }
            default:
                FinishOnceShot();
        }
    }
};

using RunResult = CourtyardResult<Seen>;
const RunResult& RunOnce() { return RunCourtyardOnce<DeathLife>("death-run"); }


}  // namespace

TEST(DeathRun, HitsAndABlastBreakCratesInTheSampleYard) {
    if (!fs::exists(kData / "prefabs" / "courtyard" / "cratebroken.x")) GTEST_SKIP() << "no sample data";
    const RunResult& r = RunOnce();
    if (!r.why.empty()) GTEST_SKIP() << r.why;
    const Seen& s = r.seen;
    ASSERT_TRUE(s.hit);
    // Two hits only show their sprites; the third breaks it.
    EXPECT_FALSE(s.crateHits[0]);
    EXPECT_FALSE(s.crateHits[1]);
    EXPECT_TRUE(s.crateHits[2]);
    EXPECT_TRUE(s.crateWreck);
    EXPECT_TRUE(s.barrelHits[2]);
    EXPECT_TRUE(s.barrelWreck);

    // The blast reaches the crate beside the barrel and kills it after
    // d x 0.0015625 + 0.1 seconds, on the frame that runs the time out.
    const D3DXVECTOR3 off = s.nearPos - s.barrelPos;
    const float delay = D3DXVec3Length(&off) * 0.0015625f + 0.1f;
    EXPECT_NEAR(s.nearTimer, delay, 1e-4f);
    EXPECT_GE(s.nearDeathAfter, delay - 1e-3f);
    EXPECT_LT(s.nearDeathAfter - s.lastFrame, delay);
    EXPECT_TRUE(s.nearGone);
    EXPECT_TRUE(s.nearWreckInPlace);
    // Behind the east wall: within reach, untouched.
    EXPECT_TRUE(s.outsideAlive);
    EXPECT_FLOAT_EQ(s.outsideHealth, 10);
    EXPECT_EQ(s.outsideDead, 0);
}

TEST(DeathRun, TheCratesLidGivesWayToItsWreck) {
    if (!fs::exists(kData / "prefabs" / "courtyard" / "cratebroken.x")) GTEST_SKIP() << "no sample data";
    const RunResult& r = RunOnce();
    if (!r.why.empty()) GTEST_SKIP() << r.why;
    // The middle of the lid, and a point of the heap just in front of where
    // the crate stood (ground before, splinters after).
    const D3DXVECTOR3 lid = r.seen.cratePos + D3DXVECTOR3(0, 40, 0);
    const D3DXVECTOR3 heap = r.seen.cratePos + D3DXVECTOR3(-20, -34, 70);
    bool seen[4] = {};
    const uint32_t lidBefore = ProbeRun(r, 0, lid, &seen[0]);
    const uint32_t lidAfter = ProbeRun(r, 1, lid, &seen[1]);
    const uint32_t heapBefore = ProbeRun(r, 0, heap, &seen[2]);
    const uint32_t heapAfter = ProbeRun(r, 1, heap, &seen[3]);
    for (bool v : seen) ASSERT_TRUE(v) << "projects into the picture";
    EXPECT_GT(Distance(lidBefore, lidAfter), 60) << std::hex << lidBefore << " " << lidAfter;
    EXPECT_GT(Luma(lidAfter), Luma(lidBefore) + 30) << "pale splinters where the brown lid was";
    EXPECT_GT(Distance(heapBefore, heapAfter), 60) << std::hex << heapBefore << " " << heapAfter;
    // Both on the wreck: lit differently (a plank's side or the heap's top),
    // the same pale wood.
    EXPECT_LT(ChromaDistance(lidAfter, heapAfter), 0.03f) << std::hex << lidAfter << " " << heapAfter;
    EXPECT_GT(ChromaDistance(lidBefore, lidAfter), 0.06f) << std::hex << lidBefore << " " << lidAfter;
}
