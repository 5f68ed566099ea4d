// The engine's frame update over a full table of live objects, and look-up
// by name over a full table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "core/engine/EEngine.h"

namespace {

// A mesh that asks to be updated again at once, so every frame does the
// whole per-object work.
class BusyMesh : public MeshPayload {
public:
    bool Create(const char*, bool) override { return true; }
    void Update() override { m_fUpdateCountdown = 0; ++m_updates; }
    void SetPosition(const D3DXVECTOR3& p) override { m_pos = p; }
    void GetPosition(D3DXVECTOR3* out) const override { *out = m_pos; }
    D3DXVECTOR3 m_pos{0, 0, 0};
    long m_updates = 0;
};

class BusyFactory : public PayloadFactory {
public:
    MeshPayload* NewMesh() override { return new BusyMesh; }
};

double g_now = 0;
// Time stands still unless a benchmark moves it, so the step each update sees does not depend on
// the machine's speed.
double BenchClock() { return g_now; }

// Fills every slot with a named object. The engine is given the factory's address, so callers
// declare the factory first and it outlives the engine.
std::unique_ptr<EEngine> FullEngine(BusyFactory& factory) {
    auto engine = std::make_unique<EEngine>();
    engine->SetPayloadFactory(&factory);
    engine->SetClock(&BenchClock);
    // Both flags are set by hand in place of a real start-up.
    engine->m_bInitialised = 1;
    engine->m_bWorldStarted = 1;
    for (int i = 0; i < EEngine::kMaxObjects; ++i) {
        EWorldObject* o = engine->AddSimpleObject(OBJ_MESH, "models\\box.x", 13, 0, nullptr, nullptr);
        char name[32];
        std::snprintf(name, sizeof name, "object_%04d", i);
        engine->SetObjectName(o, name);
        // One object in four (0, 4, 8 and so on) also moves, so the update covers both kinds.
        if (i % 4 == 0) engine->SetStraightMoving(o, true, D3DXVECTOR3(1, 0, 0), 1.0e9f, false);
    }
    return engine;
}

void BM_UpdateFullTable(benchmark::State& state) {
    BusyFactory factory;
    auto engine = FullEngine(factory);
    for (auto _ : state) {
        // Advances one sixtieth of a second before each update, so no update sees a zero step.
        g_now += 1.0 / 60.0;
        benchmark::DoNotOptimize(engine->Update());
    }
    state.SetItemsProcessed(state.iterations() * EEngine::kMaxObjects);  // items = slots
    engine->DeleteWorldObjects(true);
}
BENCHMARK(BM_UpdateFullTable);

void BM_FindObjectByNameFullTable(benchmark::State& state) {
    BusyFactory factory;
    auto engine = FullEngine(factory);
    // Names from far apart in the table, one of them in capitals, and one that was never given.
    // The mask below relies on there being exactly four.
    const char* names[] = {"object_0000", "OBJECT_2048", "object_4095", "missing_001"};
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine->FindObjectByName(names[i++ & 3]));
    }
    state.SetItemsProcessed(state.iterations());
    // Clears the table outside the timed loop, while the factory still exists.
    engine->DeleteWorldObjects(true);
}
BENCHMARK(BM_FindObjectByNameFullTable);

}  // namespace
