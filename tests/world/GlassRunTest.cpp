// Breaking glass in the real program: the game runs headless in this
// process on a copy of the sample data. After frame 150 a screenshot is
// taken and the test hits the courtyard's window pane as a bullet will; the
// shards fall and come to rest. The test saves the game, starts the yard
// again and loads: the pane's shard records are back as they were saved,
// and a second screenshot is probed where the test projects a resting shard
// that the camera sees.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "core/queries/EIntersectSegment.h"
#include "platform/d3dx/ImageDecode.h"
#include "platform/gfx/GfxDevice.h"
#include "tests/world/CourtyardRun.h"
#include "tests/world/RenderRunSupport.h"
#include "world/glass/EPaneCrash.h"
#include "world/mesh/EMesh.h"

namespace {

namespace fs = std::filesystem;
using namespace rendertest;
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";
constexpr int kWidth = 640, kHeight = 480;  // the courtyard run's screen

// A resting shard as the test sees it: its centre and its three corners.
struct Rest {
    D3DXVECTOR3 centre{0, 0, 0};
    D3DXVECTOR3 corners[3];
    bool hidden = false;  // something lies between the camera and its centre
};

struct Seen {
    bool killed = false, paneMade = false, allRest = false, done = false;
    D3DXVECTOR3 hitPoint{0, 0, 0};
    D3DXMATRIX view[2], projection[2];
    D3DXVECTOR3 eye{0, 0, 0};
    int shards = 0;
    float restedAfter = 0;
    std::vector<Rest> rests;
    bool atLanding = true;  // every resting shard lies at its landing point
    bool paneGone = false;
    // The save, the yard started again and the load: every shard's record
    // and the pane's lifetime on either side.
    bool saved = false, restarted = false, loaded = false;
    std::vector<std::vector<uint8_t>> recordsSaved, recordsLoaded;
    float lifeSaved = 0, lifeLoaded = 0;
};

std::vector<std::vector<uint8_t>> Records(const EPaneCrash& pane) {
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t s = 0; s < pane.SubsetCount(); ++s)
        for (const TrianglePhysics& t : pane.Subset(s).shards) {
            out.emplace_back(TrianglePhysics::kSavedSize);
            t.Write(out.back().data());
        }
    return out;
}

bool SaveTo(const char* file) {
    FILE* f = std::fopen(file, "wb");
    if (!f) return false;
    const bool ok = Engine.SaveGame(f);
    return std::fclose(f) == 0 && ok;
}

bool LoadFrom(const char* file) {
    FILE* f = std::fopen(file, "rb");
    if (!f) return false;
    const bool ok = Engine.LoadGame(f);
    std::fclose(f);
    return ok;
}

class GlassLife : public CourtyardLife<Seen> {
public:
    EPaneCrash* pane = nullptr;

    static EPaneCrash* FirstPane(float* life = nullptr) {
        for (int i = 0; i < EEngine::kMaxPanes; ++i)
            if (auto* crash = dynamic_cast<EPaneCrash*>(Engine.m_pPanes[i])) {
                if (life) *life = Engine.m_fPaneLife[i];
                return crash;
            }
        return nullptr;
    }
    void Collect() {
        seen.allRest = true;
        seen.paneGone = Engine.FindObjectByName("pane") == nullptr;
        seen.eye = Camera.position;
        for (uint32_t s = 0; s < pane->SubsetCount(); ++s) {
            const PaneCrashSubset& sub = pane->Subset(s);
            pgfx::BYTE* data = nullptr;
            if (!sub.buffer || FAILED(sub.buffer->Lock(0, 0, &data, pgfx::D3DLOCK_READONLY)) || !data) continue;
            const auto* v = reinterpret_cast<const PaneVertex*>(data);
            for (size_t i = 0; i < sub.shards.size(); ++i) {
                const TrianglePhysics& t = sub.shards[i];
                ++seen.shards;
                if (t.active) seen.allRest = false;
                if (!(t.position == t.landing)) seen.atLanding = false;
                Rest r;
                r.centre = t.position;
                for (int k = 0; k < 3; ++k) r.corners[k] = D3DXVECTOR3(v[i * 3 + k].x, v[i * 3 + k].y, v[i * 3 + k].z);
                SegmentQuery q;
                q.start = &seen.eye;
                q.end = &r.centre;
                HitInfo hit;
                const D3DXVECTOR3 toShard = r.centre - seen.eye;
                r.hidden = IntersectSegment.Intersect(&q, &hit) && hit.hit &&
                           hit.distance < D3DXVec3Length(&toShard) - 4;
                seen.rests.push_back(r);
            }
            sub.buffer->Unlock();
        }
    }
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
                EWorldObject* obj = Engine.FindObjectByName("pane");
                EMesh* mesh = obj ? dynamic_cast<EMesh*>(static_cast<MeshPayload*>(obj->m_pObject)) : nullptr;
                if (!mesh) {
                    RequestQuit();
                    return;
                }
                // The middle of the pane, left of its centre, along the sight line.
                seen.hitPoint = (mesh->m_vWorldBoxMin + mesh->m_vWorldBoxMax) * 0.5f + D3DXVECTOR3(-30, 10, 0);
                D3DXVECTOR3 along = seen.hitPoint - Camera.position;
                D3DXVec3Normalize(&along, &along);
                seen.killed = Engine.ApplyDamage(obj, seen.hitPoint, along, 1, 0);
                pane = FirstPane();
                seen.paneMade = pane != nullptr;
                if (!pane) {
                    RequestQuit();
                    return;
                }
                phase = 2;
                return;
            }
            case 2: {
                elapsed += Engine.m_fFrameTime;
                bool moving = false;
                for (uint32_t s = 0; s < pane->SubsetCount(); ++s)
                    for (const TrianglePhysics& t : pane->Subset(s).shards) moving = moving || t.active;
                if (moving && elapsed < 20) return;
                seen.restedAfter = elapsed;
                seen.recordsSaved = Records(*pane);
                FirstPane(&seen.lifeSaved);
                seen.saved = SaveTo("glass.sav");
                Engine.SetPendingWorld("worlds\\courtyard.w");
                phase = 3;
                return;
            }
            case 3: {
                // The yard starts again: the pane stands whole, nothing is broken.
                if (Engine.HasPendingWorld() || !IsRenderingOn() || Engine.Game().FrameCounter() <= 150) return;
                seen.restarted = !FirstPane() && Engine.FindObjectByName("pane");
                seen.loaded = LoadFrom("glass.sav");
                pane = FirstPane(&seen.lifeLoaded);
                if (!pane) {
                    RequestQuit();
                    return;
                }
                seen.recordsLoaded = Records(*pane);
                Collect();
                Shoot(1);
                phase = 4;
                return;
            }
            default:
                FinishOnceShot();
        }
    }
};

using RunResult = CourtyardResult<Seen>;
const RunResult& RunOnce() { return RunCourtyardOnce<GlassLife>("glass-run"); }

// Twice the screen area of a triangle, in pixels.
float ScreenArea(const Rest& r, const D3DXMATRIX& view, const D3DXMATRIX& projection) {
    int x[3], y[3];
    for (int k = 0; k < 3; ++k)
        if (!Project(r.corners[k], view, projection, kWidth, kHeight, &x[k], &y[k])) return 0;
    return std::fabs(float((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0])));
}

}  // namespace

TEST(GlassRun, TheHitPaneBreaksIntoShardsThatRestAndComeBackFromASaveWhereTheScreenshotShowsThem) {
    if (!fs::exists(kData / "worlds" / "courtyard.w")) GTEST_SKIP() << "no sample data";
    const RunResult& r = RunOnce();
    if (!r.why.empty()) GTEST_SKIP() << r.why;
    const Seen& s = r.seen;
    ASSERT_TRUE(s.killed) << "one bullet breaks the pane";
    ASSERT_TRUE(s.paneMade);
    EXPECT_EQ(s.shards, 12) << "one shard per triangle of the pane's box";
    ASSERT_TRUE(s.allRest) << "still falling after " << s.restedAfter << " s";
    EXPECT_TRUE(s.atLanding);
    EXPECT_TRUE(s.paneGone) << "the broken pane's object is deleted";
    ASSERT_TRUE(s.saved);
    EXPECT_TRUE(s.restarted) << "the yard started again with its pane whole";
    ASSERT_TRUE(s.loaded);
    EXPECT_EQ(s.recordsLoaded, s.recordsSaved) << "every shard as it was saved";
    EXPECT_FLOAT_EQ(s.lifeLoaded, s.lifeSaved);
    EXPECT_LT(s.lifeSaved, 120.0f);

    // The shards lie below where the pane stood.
    for (const Rest& rest : s.rests) EXPECT_LT(rest.centre.y, s.hitPoint.y - 40);

    // The shard the camera sees best: in view, not hidden, the largest on screen.
    const Rest* best = nullptr;
    float bestArea = 0;
    for (const Rest& rest : s.rests) {
        const float area = ScreenArea(rest, s.view[1], s.projection[1]);
        if (area <= bestArea || rest.hidden) continue;
        best = &rest;
        bestArea = area;
    }
    ASSERT_NE(best, nullptr) << "no resting shard in sight";
    ASSERT_GT(bestArea, 40) << "the shard seen best covers a few pixels";
    int x0, y0, x1, y1;
    ASSERT_TRUE(Project(best->centre, s.view[0], s.projection[0], kWidth, kHeight, &x0, &y0));
    ASSERT_TRUE(Project(best->centre, s.view[1], s.projection[1], kWidth, kHeight, &x1, &y1));
    const uint32_t before = Mean(r.shot[0], x0, y0, 0), after = Mean(r.shot[1], x1, y1, 0);
    // The glass tints what lies under it towards its own blue.
    const int tintBefore = Channel(before, 0) - Channel(before, 16), tintAfter = Channel(after, 0) - Channel(after, 16);
    EXPECT_GT(tintAfter, tintBefore + 8) << std::hex << before << " -> " << after << std::dec << " at (" << x1
                                         << ", " << y1 << ")";
}
