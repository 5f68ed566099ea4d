// The engine's save block on the sample world, read by the world reader
// with the program's own objects in this process: writing the block and
// reading it back into the same world, each against one plain fwrite or
// fread of as many bytes into the same kind of file. The ratio lines are
// the block's time over the plain copy's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/BenchRatio.h"
#include "core/engine/EEngine.h"
#include "game/GameStart.h"
#include "tests/support/TempDir.h"
#include "world/mesh/EMesh.h"
#include "world/reader/EWorldMgr.h"

namespace {

namespace fs = std::filesystem;

// The sample world, loaded once for every benchmark of the program.
struct World {
    testsupport::TempDataDir dir{"engine-save-bench"};
    bool loaded = false;
    long blockSize = 0;
    World() {
        const fs::path data = fs::path(GAME_BINARY_DIR) / "data";
        if (!fs::exists(data / "worlds" / "courtyard.w")) return;
        fs::copy(data, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        GameStart();
        InstallWorldRender();
        loaded = WorldMgr.LoadWorld("worlds\\courtyard.w");
        if (!loaded) return;
        FILE* f = std::tmpfile();
        loaded = f && Engine.SaveGame(f);
        if (f) {
            blockSize = std::ftell(f);
            std::fclose(f);
        }
    }
};

World& TheWorld() {
    static World w;
    return w;
}

// A file that holds one saved block to read, or takes one to write.
FILE* BlockFile() {
    FILE* f = std::tmpfile();
    if (f) Engine.SaveGame(f);
    return f;
}

void SaveBlock(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.loaded) return state.SkipWithError("needs the sample world in the build's data folder");
    FILE* f = std::tmpfile();
    for (auto _ : state) {
        std::rewind(f);
        if (!Engine.SaveGame(f)) return state.SkipWithError("the save failed");
    }
    std::fclose(f);
    state.SetBytesProcessed(int64_t(state.iterations()) * w.blockSize);
}

void PlainWrite(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.loaded) return state.SkipWithError("needs the sample world in the build's data folder");
    std::vector<char> bytes(size_t(w.blockSize), 'x');
    FILE* f = std::tmpfile();
    for (auto _ : state) {
        std::rewind(f);
        benchmark::DoNotOptimize(std::fwrite(bytes.data(), 1, bytes.size(), f));
    }
    std::fclose(f);
    state.SetBytesProcessed(int64_t(state.iterations()) * w.blockSize);
}

void LoadBlock(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.loaded) return state.SkipWithError("needs the sample world in the build's data folder");
    FILE* f = BlockFile();
    for (auto _ : state) {
        std::rewind(f);
        if (!Engine.LoadGame(f)) return state.SkipWithError("the load failed");
    }
    std::fclose(f);
    state.SetBytesProcessed(int64_t(state.iterations()) * w.blockSize);
}

void PlainRead(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.loaded) return state.SkipWithError("needs the sample world in the build's data folder");
    std::vector<char> bytes(size_t(w.blockSize));
    FILE* f = BlockFile();
    for (auto _ : state) {
        std::rewind(f);
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
    }
    std::fclose(f);
    state.SetBytesProcessed(int64_t(state.iterations()) * w.blockSize);
}

}  // namespace

BENCHMARK(SaveBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMicrosecond);

BENCH_RATIO_MAIN({
    {"sample world's engine block written, over one fwrite of as many bytes", "SaveBlock", "PlainWrite", 0},
    {"sample world's engine block read back, over one fread of as many bytes", "LoadBlock", "PlainRead", 0},
})
