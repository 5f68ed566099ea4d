// World file reading speed: lines per second on a large generated world of
// meshes with placement, sounds, paths and parameter blocks, and lights.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/engine/EEngine.h"
#include "platform/fs/FileSystem.h"
#include "tests/support/SeamDoubles.h"
#include "tests/world/EWorldMgrFakes.h"
#include "world/reader/EWorldMgr.h"

namespace {

// Writes the world and returns its line count.
int WriteLargeWorld(const char* path, int meshes, int lights) {
    // The name is resolved under the data root, so SetDataRoot must have run before.
    FILE* f = pfs::Open(path, "wb");
    if (!f) return 0;
    int lines = 0;
    auto put = [&](const std::string& s) {
        std::fputs(s.c_str(), f);
        std::fputc('\n', f);
        // Counts one line per call, blank ones too, so a string passed here must hold no line
        // break of its own.
        ++lines;
    };
    put("fog 4289247436 9000 4500 1");
    put("farz 10240");
    put("sky_light_direction 50 -120");
    // Each turn writes 30 lines and each light below 9, after 3 lines of world settings: 500
    // meshes and 50 lights make 15453 lines.
    for (int i = 0; i < meshes; ++i) {
        std::string n = std::to_string(i);
        put("mesh prefabs\\bench\\crate" + std::to_string(i % 7) + ".x");
        put("name crate_" + n);
        put("pesel " + std::to_string(100000 + i) + " " + std::to_string(i * 31) + " " + n);
        put("xpos " + std::to_string(i * 1.5));
        put("ypos 40.25");
        // The sign is put in front of the number, so mesh 2 gets "zpos -5.500000".
        put("zpos -" + std::to_string(i * 2.75));
        put("rotation_angles 0 " + std::to_string(i % 360) + " 0");
        put("scaling_axis 1.2 1.2 1.2");
        put("flags 13");
        put("flag2 128");
        put("disappear_range 6000");
        put("sound_for_mesh 800 sounds\\hum.wav");
        put("sound_for_mes_ifset alarm_" + n);
        put("bezier_moving_____start_node_name node_" + n);
        put("bezier_moving_____other_parameters 0 1 0 1 20 1 0 1");
        put("mesh_action_general_opt 1 1");
        put("mesh_action_ifset door_" + n);
        put("mesh_action_sounds_activate sounds\\creak.wav");
        put("mesh_action_moving 0 1 0 40 128");
        // Names the mesh that follows, which the reader has not met yet; for the last mesh no such
        // name exists in the file.
        put("mesh_action_give_action_to___mesh crate_" + std::to_string(i + 1));
        put("death_params_1 1 0 0 0 1 0 1 1 1 1 25");
        put("death_params_SoundName sounds\\boom.wav");
        put("death_params_3 10 2 20 3 0.5");
        put("mesh_emit_sprite0_options 1 1 0 1 32 0.2 1.5 1 2 3");
        put("mesh_emit_sprite0_filename sprites\\smoke.spr");
        put("rigid_body_physics 1.5 0 4 6 2 0.5");
        // The remainder must stay below the number of lights for the lamp to exist; the caller
        // passes 50. Lights come after all meshes, so this too names something further on.
        put("mesh_light_control_light0 lamp_" + std::to_string(i % 50));
        put("path_generation 1 48 24 1000 500");
        put("an unknown line that the reader skips");
        put("");
    }
    for (int i = 0; i < lights; ++i) {
        put("light");
        put("name lamp_" + std::to_string(i));
        put("xpos " + std::to_string(i * 10));
        put("range 900");
        put("diffuse 1 0.5 0.25");
        put("attenuation 1 0.01 0.0001");
        put("sprite_options 1 32 48 1");
        put("sprite_name sprites\\halo.tga");
        put("light_action_switch_light 1");
    }
    std::fclose(f);
    return lines;
}

void BM_LoadWorld(benchmark::State& state) {
    char tmpl[] = "/tmp/bench-world-XXXXXX";
    // mkdtemp fills in the name inside tmpl and returns a pointer to it, so tmpl must live as long
    // as dir is used.
    const char* dir = mkdtemp(tmpl);
    if (!dir) {
        state.SkipWithError("no temporary directory");
        return;
    }
    pfs::SetDataRoot(dir);
    worldtest::RecFactory factory;
    worldtest::RecServices services;
    testsupport::InertSeams seams;  // the engine with nothing behind it
    // The globals now point at locals of this function, which is why both are set back to null
    // before it returns.
    Engine.SetPayloadFactory(&factory);
    WorldMgr.SetServices(&services);
    const int lines = WriteLargeWorld("large.w", static_cast<int>(state.range(0)), 50);

    for (auto _ : state) {
        bool ok = WorldMgr.LoadWorld("large.w");
        benchmark::DoNotOptimize(ok);
        // Clearing up is left out of the time. It lets the next load start from an empty engine,
        // and the recorded halos and angles do not grow from load to load.
        state.PauseTiming();
        Engine.DeleteWorldObjects(true);
        Engine.DeleteSkyMesh();
        services.halos.clear();
        services.angles.clear();
        state.ResumeTiming();
    }
    // Counting lines as items makes the reported items per second the reading speed in lines.
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["lines"] = lines;

    Engine.SetPayloadFactory(nullptr);
    WorldMgr.SetServices(nullptr);
    // With an error code, a folder that cannot be removed does not throw.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

// The two sizes give 15453 and 120453 lines, so a cost per line that grows with the world shows up
// between them.
BENCHMARK(BM_LoadWorld)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond);
