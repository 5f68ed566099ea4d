// Sounds started per second from the wave cache: SoundMgr::PlaySound3D of a
// cached wave (and freeing its handle), against plain OpenAL doing the same
// work (buffer the wave, make a source, play it, delete both) in the same
// run, on OpenAL's null output. The ratio (manager time / plain time) is the
// manager's overhead; the goal is at most 2.
#include <benchmark/benchmark.h>

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/console/GlobalSettings.h"
#include "core/sound/SoundMgr.h"
#include "platform/fs/FileSystem.h"

namespace {

// Times batches of kStarts sound starts, first through the sound manager and then through raw
// OpenAL calls. One generated tone serves both sides: it goes to a wave file that the manager
// caches, and stays in memory for the plain loop. The plain loop opens no device and works in the
// context that SoundMgr.Init leaves behind, so it must run between Init and Shutdown. Both loops
// return seconds, whose sums give the counters and the printed line.
constexpr int kStarts = 2000;
constexpr uint32_t kRate = 22050;

std::vector<uint8_t> Pcm() {
    // 0.25 s of a 440 Hz tone, mono 16-bit.
    std::vector<uint8_t> d;
    for (uint32_t i = 0; i < kRate / 4; ++i) {
        // Sample 1 is 6000 * sin(0.1254), rounded to 750, which the two pushes store low byte
        // first as 0xEE, 0x02.
        auto s = int16_t(std::lround(6000 * std::sin(6.283185307 * 440 * i / kRate)));
        d.push_back(uint8_t(s));
        d.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return d;
}

void WriteWave(const std::filesystem::path& p, const std::vector<uint8_t>& pcm) {
    auto put16 = [](std::ofstream& f, uint32_t v) { f.put(char(v)).put(char(v >> 8)); };
    auto put32 = [&](std::ofstream& f, uint32_t v) { put16(f, v & 0xFFFF), put16(f, v >> 16); };
    std::ofstream f(p, std::ios::binary);
    f << "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 is 36, so 11024
    // bytes of samples give 11060.
    put32(f, uint32_t(36 + pcm.size()));
    f << "WAVEfmt ";
    put32(f, 16);
    put16(f, 1);
    put16(f, 1);
    put32(f, kRate);
    put32(f, kRate * 2);
    put16(f, 2);
    put16(f, 16);
    f << "data";
    put32(f, uint32_t(pcm.size()));
    f.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
}

double ManagerSeconds() {
    D3DXVECTOR3 at(30, 0, 40);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kStarts; ++i) {
        SoundMgr.PlaySound3D("bench.wav", &at, 500);
        // Deleting in the same turn keeps sounds from piling up and puts the cost of freeing into
        // the time, as in the plain loop.
        SoundMgr.DeleteSound(SoundMgr.Sounds());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double PlainSeconds(const std::vector<uint8_t>& pcm) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kStarts; ++i) {
        ALuint buf = 0, src = 0;
        alGenBuffers(1, &buf);
        alBufferData(buf, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size()), ALsizei(kRate));
        alGenSources(1, &src);
        alSourcei(src, AL_BUFFER, ALint(buf));
        // OpenAL looks along negative z, so this mirrors the manager's (30, 0, 40); both points
        // lie 50 units from the origin.
        alSource3f(src, AL_POSITION, 30, 0, -40);
        alSourcePlay(src);
        // The source goes first, because OpenAL refuses to delete a buffer that a source still
        // uses.
        alDeleteSources(1, &src);
        alDeleteBuffers(1, &buf);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CachedSoundStarts(benchmark::State& state) {
    // Must come before Init opens the device; the 0 keeps a driver already set in the environment.
    setenv("ALSOFT_DRIVERS", "null", 0);
    const auto dir = std::filesystem::temp_directory_path() / "sound_bench";
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> pcm = Pcm();
    WriteWave(dir / "bench.wav", pcm);
    pfs::SetDataRoot(dir.string().c_str());
    g_Settings.sound = 1;
    SoundMgr.Init(nullptr);
    if (!SoundMgr.Active() || !SoundMgr.LoadToCache("bench.wav")) {
        state.SkipWithError("no sound device");
        return;
    }
    double mgr = 0, plain = 0;
    int runs = 0;
    for (auto _ : state) {
        mgr += ManagerSeconds();
        plain += PlainSeconds(pcm);  // on the manager's device and context
        ++runs;
    }
    SoundMgr.Shutdown();
    std::filesystem::remove_all(dir);
    state.counters["manager_starts_per_s"] = kStarts * runs / mgr;
    state.counters["plain_starts_per_s"] = kStarts * runs / plain;
    state.counters["ratio"] = plain > 0 ? mgr / plain : 0.0;
    std::printf("%d cached 3-D starts: manager %.1f us each, plain OpenAL %.1f us each, ratio %.2f (goal <= 2)\n",
                kStarts, mgr / runs / kStarts * 1e6, plain / runs / kStarts * 1e6, plain > 0 ? mgr / plain : 0.0);
}
// Three iterations make 6000 starts per side; the time the library itself reports covers both
// loops together.
BENCHMARK(BM_CachedSoundStarts)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
