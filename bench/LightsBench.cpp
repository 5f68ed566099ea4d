// World lights:
// - the nearest-light choice, `EEngine::FindNearestLights` for 4096 mesh
//   positions among 500 lights, against the plain way in the same run:
//   score every light and sort them all, keeping the first seven;
// - the sample world's frame with its lamps against the same frame without
//   them: the real program headless on the courtyard, the camera held over
//   the yard, in alternating blocks with every lamp on and every lamp off (so
//   that both see the same machine), each block measured after the meshes
//   have picked their lights again. The goal is at most 1.3: the device must
//   not build a program for every draw.
// Both are printed as ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/SampleWorldRun.h"
#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/lights/ELight.h"
#include "core/program/Startup.h"
#include "tests/anim/SoldierRunSupport.h"

namespace {

// ---- the choice ------------------------------------------------------------------------------------

constexpr int kMeshes = 4096, kLights = 500;

uint32_t g_seed = 12345;
float Uniform(float lo, float hi) {
    g_seed = g_seed * 1103515245u + 12345u;
    return lo + (hi - lo) * float((g_seed >> 8) & 0xFFFF) / 65535.0f;
}

struct Scene {
    std::unique_ptr<EEngine> engine = std::make_unique<EEngine>();
    std::vector<std::unique_ptr<LightPayload>> lights;
    std::vector<D3DXVECTOR3> meshes;
    Scene() {
        // Lights over a 16000-unit square, ranges 5..1000 (some too weak to
        // count), the meshes over the same square.
        for (int i = 1; i <= kLights; ++i) {
            auto l = std::make_unique<LightPayload>();
            l->m_Light.Position = D3DXVECTOR3(Uniform(-8000, 8000), Uniform(0, 400), Uniform(-8000, 8000));
            l->m_Light.Range = Uniform(5, 1000);
            engine->m_pLights[i] = l.get();
            lights.push_back(std::move(l));
        }
        for (int i = 0; i < kMeshes; ++i)
            meshes.emplace_back(Uniform(-8000, 8000), Uniform(0, 300), Uniform(-8000, 8000));
    }
    ~Scene() {
        for (int i = 1; i <= kLights; ++i) engine->m_pLights[i] = nullptr;
    }
};

Scene& TheScene() {
    static Scene s;
    return s;
}

// Every light scored and all of them sorted; equal scores put the later
// index first, as the choice does.
void ScoreAndSortAll(const EEngine& e, const D3DXVECTOR3& p, std::vector<std::pair<float, int>>& all,
                     int32_t* list) {
    all.clear();
    for (int i = 1; i < EEngine::kMaxLights; ++i) {
        const LightPayload* l = e.m_pLights[i];
        if (!l || !(l->m_Light.Range >= 10) || !l->IsOn()) continue;
        const D3DXVECTOR3 d(p.x - l->m_Light.Position.x, p.y - l->m_Light.Position.y, p.z - l->m_Light.Position.z);
        all.emplace_back(D3DXVec3Length(&d) / l->m_Light.Range, -i);
    }
    std::sort(all.begin(), all.end());
    for (int k = 0; k < EEngine::kNearestLights; ++k) list[k] = k < int(all.size()) ? -all[size_t(k)].second : 0;
}

void BM_FindNearestLights(benchmark::State& state) {
    Scene& s = TheScene();
    int32_t list[EEngine::kNearestLights];
    for (auto _ : state)
        for (const D3DXVECTOR3& p : s.meshes) {
            s.engine->FindNearestLights(p, list);
            benchmark::DoNotOptimize(list);
        }
}

void BM_ScoreAndSortAll(benchmark::State& state) {
    Scene& s = TheScene();
    // Both ways give the same seven lights.
    std::vector<std::pair<float, int>> all;
    for (const D3DXVECTOR3& p : s.meshes) {
        int32_t a[EEngine::kNearestLights], b[EEngine::kNearestLights];
        s.engine->FindNearestLights(p, a);
        ScoreAndSortAll(*s.engine, p, all, b);
        if (!std::equal(a, a + EEngine::kNearestLights, b)) return state.SkipWithError("the two ways differ");
    }
    int32_t list[EEngine::kNearestLights];
    for (auto _ : state)
        for (const D3DXVECTOR3& p : s.meshes) {
            ScoreAndSortAll(*s.engine, p, all, list);
            benchmark::DoNotOptimize(list);
        }
}

BENCHMARK(BM_FindNearestLights)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ScoreAndSortAll)->Unit(benchmark::kMillisecond)->Repetitions(3);

// ---- the frame -------------------------------------------------------------------------------------

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

constexpr double kSettleSeconds = 2.5;  // the one-second gate and the meshes' own countdowns
constexpr int kBlockFrames = 60, kBlocks = 4;

struct FrameResults {
    bool ran = false;
    double lit = 0, dark = 0;  // seconds per frame
    int lamps = 0;
};

class LampsLife : public ProgramLifeServices {
public:
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 40000) RequestQuit();
        if (!IsRenderingOn() || Engine.Game().FrameCounter() < 150) return;
        Camera.SetPosition(D3DXVECTOR3(0, 700, -3000));
        Camera.SetYawPitch(yaw, 0.6f);
        if (EWorldObject* cart = Engine.FindObjectByName("cart")) cart->m_dwState &= ~uint32_t(STATE_ENABLED);
        const double now = Now();
        if (blockStart == 0) {
            yaw = soldierrun::YawAlongMinusZ();
            Switch(true);
            blockStart = now;
        } else if (now - blockStart >= kSettleSeconds) {
            if (measured > 0) (on ? lit : dark) += now - last;
            if (++measured > kBlockFrames) {
                ++block;
                if (block == 2 * kBlocks) {
                    out.lit = lit / (kBlockFrames * kBlocks);
                    out.dark = dark / (kBlockFrames * kBlocks);
                    out.ran = out.lamps > 0;
                    return RequestQuit();
                }
                Switch(block % 2 == 0);
                blockStart = now;
                measured = 0;
            }
        }
        last = Now();
    }
    // Every world light on or off (taken out of the meshes' choice).
    void Switch(bool lampsOn) {
        on = lampsOn;
        out.lamps = 0;
        for (int i = 1; i < EEngine::kMaxLights; ++i)
            if (auto* l = dynamic_cast<ELight*>(Engine.m_pLights[i])) {
                ++out.lamps;
                if (lampsOn) l->TurnOn();
                else l->TurnOff();
            }
    }
    FrameResults out;
    int updates = 0, block = 0, measured = 0;
    bool on = true;
    float yaw = 0;
    double blockStart = 0, last = 0, lit = 0, dark = 0;
};

const FrameResults& Frames() {
    static FrameResults r;
    static bool done = false;
    if (done) return r;
    done = true;
    LampsLife life;
    // The lamps show only where the sky light's ambient leaves room: the
    // material ambient as the render test has it.
    if (benchrun::RunSampleWorld("lights-bench", "worlds\\courtyard.w", "MeshMaterialAmbient 0.35\n", life))
        r = life.out;
    return r;
}

void Report(benchmark::State& state, bool lit) {
    const FrameResults& r = Frames();
    if (!r.ran) return state.SkipWithError("needs the sample data in the build's data folder, and its lamps");
    for (auto _ : state) state.SetIterationTime(lit ? r.lit : r.dark);
    state.counters["lamps"] = r.lamps;
    state.counters["ms_per_frame"] = 1000.0 * (lit ? r.lit : r.dark);
}

void BM_FrameWithTheLamps(benchmark::State& state) { Report(state, true); }
void BM_FrameWithoutTheLamps(benchmark::State& state) { Report(state, false); }

BENCHMARK(BM_FrameWithTheLamps)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWithoutTheLamps)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({{"score-and-sort-all over FindNearestLights (4096 meshes, 500 lights)", "BM_ScoreAndSortAll",
                   "BM_FindNearestLights", 1.0},
                  {"frame with the lamps over the frame without them (goal <= 1.3)",
                   "BM_FrameWithTheLamps/iterations:1/manual_time",
                   "BM_FrameWithoutTheLamps/iterations:1/manual_time", 0}})
