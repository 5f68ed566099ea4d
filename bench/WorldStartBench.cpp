// The sample world's start by the real program in this process, headless:
// the wall time from the game hub's start (which starts the world the
// settings name) to the world's first shown frame, with an empty "!opt\" mesh cache (every mesh built from its .x) and
// with the cache that such a start leaves behind. The ratio line at the end
// is the cold start's time over the warm one's.
//
// Then the stage the cache serves, in this one process: the sample world's
// file read by the world reader with the program's own mesh objects, each
// mesh through the mesh manager, from its .x (an empty "!opt\") and from the
// cache files that load left. Ratio: the first over the second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchRatio.h"
#include "core/engine/EEngine.h"
#include "core/program/Startup.h"
#include "game/GameStart.h"
#include "platform/fs/FileSystem.h"
#include "world/mesh/EMesh.h"
#include "world/mesh/EMeshMgr.h"
#include "world/reader/EWorldMgr.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Times the world's start up to its first shown frame, then quits.
class StartLife : public ProgramLifeServices {
public:
    // The hub starts the world that the settings name: its meshes, textures
    // and objects are loaded there.
    void HubInit() override {
        start = WallSeconds();
        ProgramLifeServices::HubInit();
        loaded = WallSeconds() - start;
    }
    // The world is shown after its paced loading frames; then the run ends.
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 20000) RequestQuit();
        if (start > 0 && shown == 0 && IsRenderingOn()) {
            shown = WallSeconds() - start;
            RequestQuit();
        }
    }
    double start = 0, loaded = 0, shown = 0;
    int updates = 0;
};

// One start of the sample world in the current folder, in a child process
// (the program runs once per process): the seconds of the world's load, or a
// negative value when it never showed; *shown, the seconds to its first frame.
double StartWorld(double* shown) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        close(fds[0]);
        unsetenv("DRAVIK_INPUT_SCRIPT");
        GameStart();
        StartLife life;
        SetLifeServices(&life);
        GameMain(0, nullptr);
        const double times[2] = {life.shown > 0 ? life.loaded : -1, life.shown};
        ssize_t n = write(fds[1], times, sizeof times);
        _exit(n == ssize_t(sizeof times) ? 0 : 1);
    }
    close(fds[1]);
    double times[2] = {-1, -1};
    if (read(fds[0], times, sizeof times) != ssize_t(sizeof times)) times[0] = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    *shown = times[1];
    return times[0];
}

void WorldStart(benchmark::State& state, bool warm) {
    const fs::path data = fs::path(GAME_BINARY_DIR) / "data";
    if (!fs::exists(data / "worlds" / "courtyard.w")) {
        state.SkipWithError("needs the sample data in the build's data folder");
        return;
    }
    testsupport::TempDataDir dir("world-start-bench");
    fs::copy(data, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 640\nScreenHeight 480\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\n";
    }
    const fs::path cache = dir.path() / "!opt";
    auto emptyCache = [&] {
        fs::remove_all(cache);
        fs::create_directories(cache);
    };
    emptyCache();
    double shown = 0, shownSum = 0;
    if (warm && StartWorld(&shown) < 0) {  // fills the cache
        state.SkipWithError("the world was never shown");
        return;
    }
    for (auto _ : state) {
        if (!warm) emptyCache();
        const double t = StartWorld(&shown);
        if (t < 0) {
            state.SkipWithError("the world was never shown");
            break;
        }
        state.SetIterationTime(t);
        shownSum += shown;
    }
    state.counters["ms_to_first_frame"] = 1000.0 * shownSum / double(state.iterations());
    state.counters["cached_meshes"] = double(std::distance(fs::directory_iterator(cache), fs::directory_iterator()));
}

// The world file's load through the mesh manager, as the world's start runs
// it, without a device (nothing is drawn; the meshes and their draw clones
// are built all the same).
void WorldLoad(benchmark::State& state, bool warm) {
    const fs::path data = fs::path(GAME_BINARY_DIR) / "data";
    if (!fs::exists(data / "worlds" / "courtyard.w")) {
        state.SkipWithError("needs the sample data in the build's data folder");
        return;
    }
    testsupport::TempDataDir dir("world-load-bench");
    fs::copy(data, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Installed once, after the forked starts above have run (the program's
    // services are set up once per process).
    static const bool installed = [] {
        GameStart();
        InstallWorldRender();
        return true;
    }();
    (void)installed;
    const fs::path cache = dir.path() / "!opt";
    auto clear = [&](bool emptyCache) {
        Engine.DeleteWorldObjects(true);
        Engine.DeleteSkyMesh();
        MeshMgr.DeleteAll();
        if (!emptyCache) return;
        fs::remove_all(cache);
        fs::create_directories(cache);
    };
    clear(true);
    if (warm && !WorldMgr.LoadWorld("worlds\\courtyard.w")) {  // fills the cache
        state.SkipWithError("the world did not load");
        return;
    }
    int meshes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clear(!warm);
        state.ResumeTiming();
        if (!WorldMgr.LoadWorld("worlds\\courtyard.w")) {
            state.SkipWithError("the world did not load");
            break;
        }
        state.PauseTiming();
        meshes = 0;
        for (int i = 0; i < EMeshMgr::kMaxMeshes; ++i) meshes += MeshMgr.GetRecord(i) ? 1 : 0;
        state.ResumeTiming();
    }
    clear(false);
    state.counters["meshes"] = meshes;
    state.counters["cached_meshes"] = double(std::distance(fs::directory_iterator(cache), fs::directory_iterator()));
}

}  // namespace

BENCHMARK_CAPTURE(WorldStart, cold, false)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorldStart, warm, true)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(WorldLoad, cold, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WorldLoad, warm, true)->Unit(benchmark::kMillisecond);

BENCH_RATIO_MAIN({
    {"sample world start, empty mesh cache over warm", "WorldStart/cold/iterations:3/manual_time",
     "WorldStart/warm/iterations:3/manual_time", 0},
    {"sample world load through the mesh manager, empty mesh cache over warm", "WorldLoad/cold", "WorldLoad/warm",
     3},
})
