// The rag-doll in the real program: the game runs headless in this process on
// a copy of the sample data, its clock stepped a sixtieth of a second a frame
// by the test. Once the world stands a soldier is placed at (200, 0, -3500);
// a doll of his death files, owned by him, is posed from his rest pose,
// lifted 40 above the ground where he stands and stepped in precise mode
// every frame for five seconds: no particle goes below the ground after any
// step, from 3 s on the whole body lies within 30 of it, and the memory tags
// are back once the doll is freed.
//
// The doll is not the one his character drives, so his bones and their box
// (the box the doll gathers triangles in) stay where he stood; the test
// keeps that box round the particles each frame, as his bounds follow his
// own doll (the shot run test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <fstream>

#include "anim/character/ZCharacterObject.h"
#include "anim/ragdoll/RagDoll.h"
#include "anim/skin/SkinTags.h"
#include "core/engine/EEngine.h"
#include "core/engine/ObjectDesc.h"
#include "core/queries/EIntersectSegment.h"
#include "game/GameStart.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using V = D3DXVECTOR3;
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

double g_now = 1000.0;
double SteppedClock() { return g_now += 1.0 / 60.0; }

struct Seen {
    bool loaded = false, done = false;
    float ground = 0;
    int steps = 0, stepsBelow = 0, lateAbove = 0, lateSteps = 0;
    float lowest = FLT_MAX;       // lowest particle height above the ground after any step
    float highestLate = -FLT_MAX;  // highest from 3 s on
    float standing = 0;            // lowest particle above the ground as posed
    float lift = 0;                // how far the body was lifted
    int tagsBefore = 0, tagsWith = 0, tagsAfter = 0;
    std::string why;
};

class DollLife : public ProgramLifeServices {
public:
    Seen seen;
    int updates = 0, placedAt = 0;
    EWorldObject* soldier = nullptr;
    ragdoll::ECharacterRagDoll* doll = nullptr;

    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 4000) Finish("the run went on too long");
        if (seen.done || Engine.Game().FrameCounter() < 60) return;
        if (!soldier) {
            ObjectDesc d;
            d.type = OBJ_SKINNED;
            std::snprintf(d.fileName, sizeof d.fileName, "%s", "models\\postacie\\zolnierz\\zolnierz.x");
            d.position = V(200, 0, -3500);
            soldier = Engine.AddObject(&d);
            placedAt = Engine.Game().FrameCounter();
            if (!soldier || !soldier->m_pObject) Finish("no soldier");
            return;
        }
        if (Engine.Game().FrameCounter() < placedAt + 5) return;
        if (!doll) Begin();
        else Step();
    }

    void Begin() {
        // The ground under him.
        const V a(200, 500, -3500), b(200, -500, -3500);
        SegmentQuery q;
        q.start = &a;
        q.end = &b;
        q.filter = [](EWorldObject* o, void* self) { return o != self; };  // past the soldier himself
        q.filterArg = soldier;
        HitInfo hit;
        IntersectSegment.Intersect(&q, &hit);
        if (!hit.hit) return Finish("no ground under the soldier");
        seen.ground = hit.point.y;
        auto* character = static_cast<ZCharacterObject*>(soldier->m_pObject);
        seen.tagsBefore = g_iLiveDirectB;
        doll = new ragdoll::ECharacterRagDoll;
        skintags::Add("ECharacterRagDoll");  // counted by its owner, as the character does
        seen.loaded = doll->Load(character, "models\\postacie\\zolnierz\\death");
        if (!seen.loaded) return Finish("the doll did not load");
        seen.tagsWith = g_iLiveDirectB;
        doll->Start(0.9f, true);
        seen.standing = Lowest() - seen.ground;
        // Dropped from 40 above where he stands: the whole body lifted without velocity.
        doll->DragTo(doll->m_vPinPoint + V(0, 40, 0));
        seen.lift = Lowest() - seen.ground - seen.standing;
    }

    float Lowest() const {
        float y = FLT_MAX;
        for (int i = 0; i < doll->m_iParticleCount; ++i) y = std::min(y, doll->m_Particles[i].position.y);
        return y;
    }

    void Step() {
        auto* character = static_cast<ZCharacterObject*>(soldier->m_pObject);
        V mn(FLT_MAX, FLT_MAX, FLT_MAX), mx(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (int i = 0; i < doll->m_iParticleCount; ++i) {
            D3DXVec3Minimize(&mn, &mn, &doll->m_Particles[i].position);
            D3DXVec3Maximize(&mx, &mx, &doll->m_Particles[i].position);
        }
        character->m_vBoxMin = mn - V(5, 5, 5);
        character->m_vBoxMax = mx + V(5, 5, 5);
        doll->Update();
        if (doll->SteppedThisFrame()) {
            ++seen.steps;
            float lo = FLT_MAX, hi = -FLT_MAX;
            for (int i = 0; i < doll->m_iParticleCount; ++i) {
                lo = std::min(lo, doll->m_Particles[i].position.y - seen.ground);
                hi = std::max(hi, doll->m_Particles[i].position.y - seen.ground);
            }
            seen.lowest = std::min(seen.lowest, lo);
            seen.stepsBelow += lo < 0;
            if (doll->m_fSimulatedTime >= 3.0f) {
                ++seen.lateSteps;
                seen.highestLate = std::max(seen.highestLate, hi);
                seen.lateAbove += hi > 30;
            }
        }
        if (doll->m_fSimulatedTime >= 5.0f) Finish("");
    }

    void Finish(const char* why) {
        if (seen.done) return;
        seen.done = true;
        seen.why = why;
        if (doll) {
            delete doll;
            doll = nullptr;
            skintags::Remove("ECharacterRagDoll");
            seen.tagsAfter = g_iLiveDirectB;
        }
        RequestQuit();
    }
};

Seen RunOnce() {
    testsupport::TempDataDir dir("ragdoll-run");
    testsupport::CopySampleData(kData, dir.path());
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 320\nScreenHeight 240\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nSystemDebug 0\nDrawStencilShadows 0\n";
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");
    GameStart();
    Engine.SetClock(&SteppedClock);
    DollLife life;
    SetLifeServices(&life);
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    Engine.SetClock(nullptr);
    Seen seen = life.seen;
    if (code != 0 && seen.why.empty()) seen.why = "the program ended with " + std::to_string(code);
    if (!seen.done) seen.why = "the world never stood (" + std::to_string(life.updates) + " hub updates)";
    return seen;
}

}  // namespace

TEST(RagDollRun, TheSoldiersDollFallsOntoTheGroundAndStaysOnIt) {
    if (!fs::exists(kData / "models" / "postacie" / "zolnierz" / "death" / "particles.txt"))
        GTEST_SKIP() << "no sample data (make_data not run)";
    const Seen s = RunOnce();
    ASSERT_EQ(s.why, "");
    ASSERT_TRUE(s.loaded);
    EXPECT_NEAR(s.ground, 0.0f, 1.0f) << "the yard's ground";
    EXPECT_GE(s.standing, 0.0f) << "posed on his feet, the ankle rings above the ground";
    EXPECT_LT(s.standing, 10.0f);
    EXPECT_NEAR(s.lift, 40.0f, 1e-3f);
    EXPECT_GT(s.steps, 5.0f / 0.0215f - 2);
    EXPECT_EQ(s.stepsBelow, 0) << "lowest " << s.lowest;
    EXPECT_GE(s.lowest, 0.0f);
    EXPECT_LT(s.lowest, 1.0f) << "it reached the ground";
    EXPECT_GT(s.lateSteps, 80);
    EXPECT_EQ(s.lateAbove, 0) << "highest from 3 s on: " << s.highestLate;
    EXPECT_EQ(s.tagsWith - s.tagsBefore, 1 + 160 + 745 + 10 + 3) << "doll, particles, constraints, tables, triangles";
    EXPECT_EQ(s.tagsAfter, s.tagsBefore);
}
