// The sample world drawn headless at 1024 x 768 by the real program in this
// process: frames per second over a stretch of frames once the world shows,
// and the engine's own CPU time (its frame update and scene render, on this
// thread) as a share of the wall time of those frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "core/engine/EEngine.h"
#include "core/program/Startup.h"
#include "game/GameStart.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Times the frames from the first shown one on, for `frames` frames.
class TimedLife : public ProgramLifeServices {
public:
    explicit TimedLife(int frames) : m_frames(frames) {}
    bool EngineUpdate() override {
        const double t = ThreadCpuSeconds();
        const bool r = ProgramLifeServices::EngineUpdate();
        if (measuring) engineCpu += ThreadCpuSeconds() - t;
        return r;
    }
    void EngineRender() override {
        const double t = ThreadCpuSeconds();
        ProgramLifeServices::EngineRender();
        if (measuring) engineCpu += ThreadCpuSeconds() - t;
    }
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 20000) RequestQuit();
        if (!measuring && IsRenderingOn() && Engine.Game().FrameCounter() > 110) {
            measuring = true;
            start = WallSeconds();
        } else if (measuring && ++counted >= m_frames) {
            wall = WallSeconds() - start;
            RequestQuit();
        }
    }
    bool measuring = false;
    int updates = 0, counted = 0;
    double start = 0, wall = 0, engineCpu = 0;

private:
    int m_frames;
};

void BM_SampleWorldFrames(benchmark::State& state) {
    const fs::path data = fs::path(GAME_BINARY_DIR) / "data";
    if (!fs::exists(data / "worlds" / "courtyard.w")) {
        state.SkipWithError("needs the sample data in the build's data folder");
        return;
    }
    for (auto _ : state) {
        testsupport::TempDataDir dir("render-bench");
        fs::copy(data, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        {
            std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
            cfg << "\nScreenWidth 1024\nScreenHeight 768\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
                   "AutoScreenshotTime 0\n";
        }
        unsetenv("DRAVIK_INPUT_SCRIPT");
        GameStart();
        TimedLife life(int(state.range(0)));
        SetLifeServices(&life);
        GameMain(0, nullptr);
        SetLifeServices(nullptr);
        if (life.wall <= 0) {
            state.SkipWithError("the world was never shown");
            return;
        }
        state.SetIterationTime(life.wall);
        state.counters["fps"] = double(life.counted) / life.wall;
        state.counters["engine_cpu_share"] = life.engineCpu / life.wall;
        state.counters["engine_ms_per_frame"] = 1000.0 * life.engineCpu / double(life.counted);
    }
}

BENCHMARK(BM_SampleWorldFrames)->Arg(300)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
