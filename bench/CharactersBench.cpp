// The frame's update and render submission (the engine's CPU time on this
// thread for its frame update and scene render) of the sample world drawn
// headless by the real program in this process: first a stretch of frames as
// the world stands, then, in the same run and with the same fixed camera, a
// stretch with 64 soldiers added by the engine in front of it, each running
// ("biegnie", looped). The ratio is the frame with them over the frame
// without them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "anim/character/CharactersMgr.h"
#include "bench/BenchRatio.h"
#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectDesc.h"
#include "core/program/Startup.h"
#include "game/GameStart.h"
#include "tests/anim/SoldierRunSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSoldiers = 64, kFrames = 200, kSettle = 30;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Phase 0 settles, 1 measures the world alone, 2 adds the soldiers and
// settles, 3 measures with them.
class SoldiersLife : public ProgramLifeServices {
public:
    bool EngineUpdate() override {
        const double t = ThreadCpuSeconds();
        const bool r = ProgramLifeServices::EngineUpdate();
        Count(ThreadCpuSeconds() - t);
        return r;
    }
    void EngineRender() override {
        const double t = ThreadCpuSeconds();
        ProgramLifeServices::EngineRender();
        Count(ThreadCpuSeconds() - t);
    }
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 40000) return RequestQuit();
        if (!IsRenderingOn() || Engine.Game().FrameCounter() < 110) return;
        Camera.SetPosition(D3DXVECTOR3(200, 90, -3100));
        Camera.SetYawPitch(yaw, 0);
        if (EWorldObject* cart = Engine.FindObjectByName("cart")) cart->m_dwState &= ~uint32_t(STATE_ENABLED);
        ++inPhase;
        if (phase == 0 && inPhase >= kSettle) Next();
        else if (phase == 1 && inPhase >= kFrames) AddSoldiers(), Next();
        else if (phase == 2 && inPhase >= kSettle) Next();
        else if (phase == 3 && inPhase >= kFrames) Next(), RequestQuit();
    }
    void Next() {
        ++phase;
        inPhase = 0;
    }
    void Count(double seconds) {
        if (phase == 1) without += seconds;
        if (phase == 3) with += seconds;
    }
    void AddSoldiers() {
        yaw = soldierrun::YawAlongMinusZ();
        for (int i = 0; i < kSoldiers; ++i) {
            ObjectDesc d;
            d.type = OBJ_SKINNED;
            std::snprintf(d.fileName, sizeof d.fileName, "%s", "models\\postacie\\zolnierz\\zolnierz.x");
            d.position = D3DXVECTOR3(200 + float(i % 8 - 4) * 55, 0, -3350 - float(i / 8) * 60);
            EWorldObject* o = Engine.AddObject(&d);
            auto* c = o ? static_cast<CharacterPayload*>(o->m_pObject) : nullptr;
            if (c && c->SetAnimation("biegnie", true, 0)) ++added;
        }
    }
    int updates = 0, phase = 0, inPhase = 0, added = 0;
    float yaw = 0;
    double without = 0, with = 0;
};

struct Result {
    bool ran = false;
    double without = 0, with = 0;  // seconds per frame
    int added = 0;
};

const Result& RunOnce() {
    static Result r;
    static bool done = false;
    if (done) return r;
    done = true;
    const fs::path data = fs::path(GAME_BINARY_DIR) / "data";
    if (!fs::exists(data / "models" / "postacie" / "zolnierz" / "animations" / "biegnie.bin")) return r;
    testsupport::TempDataDir dir("characters-bench");
    fs::copy(data, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 1024\nScreenHeight 768\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nSystemDebug 0\n";
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");
    GameStart();
    SoldiersLife life;
    SetLifeServices(&life);
    GameMain(0, nullptr);
    SetLifeServices(nullptr);
    r.ran = life.phase == 4;
    r.without = life.without / kFrames;
    r.with = life.with / kFrames;
    r.added = life.added;
    return r;
}

void Report(benchmark::State& state, bool soldiers) {
    const Result& r = RunOnce();
    if (!r.ran) {
        state.SkipWithError("needs the sample data in the build's data folder, and the world shown");
        return;
    }
    for (auto _ : state) state.SetIterationTime(soldiers ? r.with : r.without);
    state.counters["soldiers"] = soldiers ? r.added : 0;
    state.counters["engine_ms_per_frame"] = 1000.0 * (soldiers ? r.with : r.without);
}

void BM_FrameWithoutSoldiers(benchmark::State& state) { Report(state, false); }
void BM_FrameWith64Soldiers(benchmark::State& state) { Report(state, true); }

BENCHMARK(BM_FrameWithoutSoldiers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWith64Soldiers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({{"frame with 64 running soldiers over the frame without them",
                   "BM_FrameWith64Soldiers/iterations:1/manual_time",
                   "BM_FrameWithoutSoldiers/iterations:1/manual_time", 0}})
