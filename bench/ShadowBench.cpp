// What the shadow passes cost a frame of the sample world drawn headless at
// 1024 x 768 by the real program in this process: a stretch of frames with
// the four shadow switches on (stencil shadows, projected shadows, the tree
// shadow, light rays), then, in the same run and view, a stretch with them
// off. The ratio is the frame with them over the frame without them (wall
// time, so that the device's own drawing counts).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/BenchRatio.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/program/Startup.h"
#include "game/GameStart.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 200, kSettle = 20;

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Switches(unsigned char on) {
    g_Settings.DrawStencilShadows = on;
    g_Settings.DrawDepthShadows = on;
    g_Settings.DrawTreeShadows = on;
    g_Settings.drawlightrays = on;
}

// Phase 0 settles, 1 measures with the shadows, 2 switches them off and
// settles, 3 measures without them.
class ShadowLife : public ProgramLifeServices {
public:
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 40000) return RequestQuit();
        if (!IsRenderingOn() || Engine.Game().FrameCounter() < 110) return;
        // The moving cart would change the picture between the stretches.
        if (EWorldObject* cart = Engine.FindObjectByName("cart")) cart->m_dwState &= ~uint32_t(STATE_ENABLED);
        const double now = WallSeconds();
        ++inPhase;
        if (phase == 0 && inPhase >= kSettle) phase = 1, inPhase = 0, start = now;
        else if (phase == 1 && inPhase >= kFrames) on = now - start, phase = 2, inPhase = 0, Switches(0);
        else if (phase == 2 && inPhase >= kSettle) phase = 3, inPhase = 0, start = now;
        else if (phase == 3 && inPhase >= kFrames) off = now - start, RequestQuit();
    }
    int updates = 0, phase = 0, inPhase = 0;
    double start = 0, on = 0, off = 0;
};

struct Result {
    bool ran = false;
    double on = 0, off = 0;
};

const Result& RunOnce() {
    static Result r;
    static bool done = false;
    if (done) return r;
    done = true;
    const fs::path data = fs::path(GAME_BINARY_DIR) / "data";
    if (!fs::exists(data / "worlds" / "courtyard.w")) return r;
    testsupport::TempDataDir dir("shadow-bench");
    fs::copy(data, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 1024\nScreenHeight 768\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nDrawStencilShadows 1\nDrawDepthShadows 1\nDrawTreeShadows 1\n"
               "drawlightrays 1\n";
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");
    GameStart();
    ShadowLife life;
    SetLifeServices(&life);
    GameMain(0, nullptr);
    SetLifeServices(nullptr);
    Switches(1);
    r.on = life.on;
    r.off = life.off;
    r.ran = life.on > 0 && life.off > 0;
    return r;
}

void Report(benchmark::State& state, bool withShadows) {
    const Result& r = RunOnce();
    if (!r.ran) {
        state.SkipWithError("needs the sample data in the build's data folder and a world shown");
        return;
    }
    for (auto _ : state) state.SetIterationTime((withShadows ? r.on : r.off) / kFrames);
    state.counters["ms_per_frame"] = 1000.0 * (withShadows ? r.on : r.off) / kFrames;
}

void BM_FrameWithShadows(benchmark::State& state) { Report(state, true); }
void BM_FrameWithoutShadows(benchmark::State& state) { Report(state, false); }

BENCHMARK(BM_FrameWithShadows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWithoutShadows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({{"frame with the four shadow switches on over the frame with them off",
                   "BM_FrameWithShadows/iterations:1/manual_time", "BM_FrameWithoutShadows/iterations:1/manual_time",
                   0}})
