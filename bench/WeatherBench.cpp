// Grass and snow in the real program, headless, on the sample courtyard, in
// one run:
// - entering the world's grass with its ".grs" side file against building
//   it by rays (the file removed before each entry), each entry the plant
//   manager's exit and entry over the world's own segment tables;
// - the snow's share of a frame at 4096 flakes per layer: frames with
//   `drawsnow` on against frames with it off, in alternating blocks so that
//   both see the same machine.
// Both are printed as ratios.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/BenchRatio.h"
#include "bench/SampleWorldRun.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/program/Startup.h"
#include "game/CMainGame.h"
#include "platform/fs/FileSystem.h"
#include "world/grass/PlantMgr.h"
#include "world/weather/Snow.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

constexpr int kEntries = 20;     // grass entries of each kind
constexpr int kBlock = 40;       // frames in a block of one snow setting
constexpr int kBlocks = 5;       // blocks of each setting

struct Results {
    bool ran = false;
    double fromFile = 0, byRays = 0;  // seconds per entry
    double snowOn = 0, snowOff = 0;   // seconds per frame
    int cells = 0;
};

class WeatherLife : public ProgramLifeServices {
public:
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 20000) RequestQuit();
        if (!IsRenderingOn() || Engine.Game().FrameCounter() < 110) return;
        const double now = Now();
        if (!grassDone) {
            Grass();
            grassDone = true;
            Snow.Init();
            g_Settings.SnowNumFlakes = 4096;
            last = Now();
            return;
        }
        MainGame.m_Player.m_iFrameCounter = 120;
        // The frame just ended ran under the setting of its block.
        if (frame >= 0) (g_Settings.drawsnow ? on : off) += now - last;
        ++frame;
        if (frame == 2 * kBlock * kBlocks) {
            out.snowOn = on / (kBlock * kBlocks);
            out.snowOff = off / (kBlock * kBlocks);
            out.ran = out.cells > 0;
            RequestQuit();
        }
        g_Settings.drawsnow = (frame / kBlock) % 2 == 0 ? 1 : 0;
        last = Now();
    }

    void Grass() {
        const std::string file = PlantMgr.GrassFileName();
        double t = 0, rays = 0;
        for (int i = 0; i < kEntries; ++i) {
            pfs::Delete(file.c_str());
            const double a = Now();
            PlantMgr.OnExitWorld();
            PlantMgr.OnEnterWorld();
            rays += Now() - a;
            const double b = Now();
            PlantMgr.OnExitWorld();
            PlantMgr.OnEnterWorld();
            t += Now() - b;
        }
        out.byRays = rays / kEntries;
        out.fromFile = t / kEntries;
        for (unsigned i = 0; i < PlantMgr.m_uColumns * PlantMgr.m_uRows; ++i) out.cells += PlantMgr.m_pCells[i].present;
    }

    Results out;
    int updates = 0, frame = -1;
    bool grassDone = false;
    double last = 0, on = 0, off = 0;
};

const Results& Run() {
    static Results r;
    static bool done = false;
    if (done) return r;
    done = true;
    WeatherLife life;
    if (benchrun::RunSampleWorld("weather-bench", "worlds\\courtyard.w", "", life)) r = life.out;
    return r;
}

void Report(benchmark::State& state, double seconds) {
    const Results& r = Run();
    if (!r.ran) {
        state.SkipWithError("needs the sample data in the build's data folder, and its grass");
        return;
    }
    for (auto _ : state) state.SetIterationTime(seconds);
    state.counters["cells"] = r.cells;
}

void BM_EnterGrassFromFile(benchmark::State& state) { Report(state, Run().fromFile); }
void BM_EnterGrassByRays(benchmark::State& state) { Report(state, Run().byRays); }
void BM_FrameSnowOn(benchmark::State& state) { Report(state, Run().snowOn); }
void BM_FrameSnowOff(benchmark::State& state) { Report(state, Run().snowOff); }

BENCHMARK(BM_EnterGrassFromFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnterGrassByRays)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameSnowOn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameSnowOff)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({
    {"grass entry by rays over entry from its .grs", "BM_EnterGrassByRays/iterations:1/manual_time",
     "BM_EnterGrassFromFile/iterations:1/manual_time"},
    {"a frame with snow (4096 flakes a layer) over one without", "BM_FrameSnowOn/iterations:1/manual_time",
     "BM_FrameSnowOff/iterations:1/manual_time"},
})
