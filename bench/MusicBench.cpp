// Decoding the sample music: our decoder's time against libvorbisfile's
// ov_read_float with the same 16-bit conversion (goal: within 1.1x), and
// against stb_vorbis for information. Then the music thread: its processor
// time over 10 s of the sample played looping on OpenAL's null output, as a
// share of a core (goal: under 1%) and against decoding those 10 s alone.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "bench/BenchRatio.h"
#include "core/files/FileStream.h"
#include "core/sound/MusicStreamPlayer.h"
#include "core/sound/OggStreamDecoder.h"
#include "platform/audio/SoundDevice.h"
#include "platform/fs/FileSystem.h"
#include "tools/mkdata/VorbisTune.h"

// Declared by hand. It returns the number of frames and hands over a malloc'ed buffer of
// interleaved samples.
extern "C" int stb_vorbis_decode_memory(const unsigned char* mem, int len, int* channels, int* sample_rate,
                                        short** output);

namespace {

// The tune is encoded and the folder named before the constructor body runs, since the body writes
// one into the other. The folder is removed when the program ends.
struct Sample {
    std::string bytes = mkdata::EncodeTune(mkdata::TuneDesc{});
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "music_bench";
    Sample() {
        std::filesystem::create_directories(dir);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // anything opens it.
        std::ofstream(dir / "courtyard.ogg", std::ios::binary) << bytes;
        pfs::SetDataRoot(dir.string().c_str());
    }
    ~Sample() { std::filesystem::remove_all(dir); }
};

// Must be called before Decode, which opens the file by its bare name and needs the data root set
// here.
const Sample& Tune() {
    static Sample s;
    return s;
}

// Decodes the sample into `out` piece by piece: to its end, or `want` bytes
// starting it again at each end.
size_t Decode(std::vector<uint8_t>& out, size_t want = 0) {
    // Declared before the decoder that reads from it, so it is destroyed after the decoder.
    FileStream s;
    s.Open("courtyard.ogg", "rb");
    OggStreamDecoder d(&s);
    size_t total = 0;
    // The total can pass want by less than one buffer, as the last piece is counted whole.
    while (want == 0 || total < want) {
        // A result of 0 or less ends a pass. With want set, the decoder rewinds and goes on; a
        // failed rewind ends the loop instead of spinning.
        const int n = d.Read(out.data(), static_cast<int>(out.size()));
        if (n > 0)
            total += size_t(n);
        else if (want == 0 || !d.Rewind())
            break;
    }
    return total;
}

void BM_OggStreamDecoder(benchmark::State& state) {
    Tune();
    // 16384 bytes are 8192 samples of 16 bits, the same size as the output buffer in
    // BM_OvReadFloat.
    std::vector<uint8_t> out(16384);
    for (auto _ : state) {
        size_t total = Decode(out);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_OggStreamDecoder)->Unit(benchmark::kMillisecond);

void BM_OvReadFloat(benchmark::State& state) {
    const std::string path = (Tune().dir / "courtyard.ogg").string();
    std::vector<int16_t> out(8192);
    // Opening and closing the file is inside the loop, as it is in Decode, so both decoders pay
    // for it.
    for (auto _ : state) {
        OggVorbis_File vf;
        ov_fopen(path.c_str(), &vf);
        const int ch = ov_info(&vf, -1)->channels;
        size_t total = 0;
        for (;;) {
            float** pcm = nullptr;
            int section = 0;
            // The count is in frames per channel: stereo asks for 2048 frames, or 4096 samples,
            // which fit in out. A result of 0 is the end and a negative one an error; both stop
            // the loop.
            long n = ov_read_float(&vf, &pcm, 4096 / ch, &section);
            if (n <= 0) break;
            // Each piece starts again at the front of out. The library gives one array per
            // channel, and the loops below interleave them.
            int16_t* o = out.data();
            for (long f = 0; f < n; ++f)
                for (int c = 0; c < ch; ++c) *o++ = OggStreamDecoder::ToPcm16(pcm[c][f]);
            total += size_t(n);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(total);
        // Also closes the file that ov_fopen opened.
        ov_clear(&vf);
    }
}
BENCHMARK(BM_OvReadFloat)->Unit(benchmark::kMillisecond);

void BM_StbVorbis(benchmark::State& state) {
    const std::string& bytes = Tune().bytes;
    for (auto _ : state) {
        int ch = 0, rate = 0;
        short* pcm = nullptr;
        // Decodes the whole tune from memory in one call, so unlike the other two this time holds
        // no file reads.
        int frames = stb_vorbis_decode_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              static_cast<int>(bytes.size()), &ch, &rate, &pcm);
        benchmark::DoNotOptimize(frames);
        std::free(pcm);
    }
}
BENCHMARK(BM_StbVorbis)->Unit(benchmark::kMillisecond);

constexpr double kPlayback = 10.0;  // seconds
// Written by BM_MusicThread10s and read by BM_Playback10sWall, which is registered after it. It
// stays 0 if the playback did not run.
double g_playbackWall = 0;

// Counts only the calling thread's processor time, so other threads and time spent waiting do not
// add to it.
double ThreadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Manual time: the music thread's processor time over 10 s of playback.
void BM_MusicThread10s(benchmark::State& state) {
    Tune();
    paudio::SoundDevice* dev = nullptr;
    if (FAILED(paudio::SoundDevice::Create(nullptr, &dev))) {
        state.SkipWithError("no sound device (set ALSOFT_DRIVERS=null)");
        return;
    }
    dev->SetCooperativeLevel(nullptr, paudio::kCoopPriority);
    for (auto _ : state) {
        auto* p = new MusicStreamPlayer(dev);
        if (!p->Open("courtyard.ogg")) {
            state.SkipWithError("the sample music does not open");
            delete p;
            break;
        }
        // Read after Open, so processor time the player already reports by then is left out.
        const double before = p->ThreadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        p->Play(1.0f, 0.0f, true);
        // This thread only sleeps; the player's own thread does the work being measured.
        std::this_thread::sleep_for(std::chrono::duration<double>(kPlayback));
        // Has to be read before the player is deleted below.
        const double cpu = p->ThreadCpuSeconds() - before;
        g_playbackWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        delete p;
        state.SetIterationTime(cpu);
        // For example, 0.05 s of processor time over 10 s of wall time gives 0.5.
        state.counters["core_percent"] = 100.0 * cpu / g_playbackWall;
    }
    dev->Release();
}
BENCHMARK(BM_MusicThread10s)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Manual time: the wall time of that playback, for the share of a core.
void BM_Playback10sWall(benchmark::State& state) {
    // Falls back to the nominal 10 s when no playback was measured, so the reported time is not
    // zero.
    for (auto _ : state) state.SetIterationTime(g_playbackWall > 0 ? g_playbackWall : kPlayback);
}
BENCHMARK(BM_Playback10sWall)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Manual time: the processor time of decoding those 10 s alone.
void BM_Decode10s(benchmark::State& state) {
    Tune();
    std::vector<uint8_t> out(16384);
    for (auto _ : state) {
        const double before = ThreadCpu();
        // 10 s at 44100 frames of 4 bytes, two 16-bit channels, is 1,764,000 bytes, so the
        // 16384-byte buffer is filled at least 108 times.
        benchmark::DoNotOptimize(Decode(out, size_t(kPlayback * 44100) * 4));
        state.SetIterationTime(ThreadCpu() - before);
    }
}
BENCHMARK(BM_Decode10s)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The names must match the ones the library reports: a fixed iteration count adds /iterations:1
// and manual timing adds /manual_time. BM_Decode10s sets no count, so it has only the second
// suffix.
BENCH_RATIO_MAIN({
    {"10 s of playback over the music thread's processor time (goal >= 100x: under 1% of a core)",
     "BM_Playback10sWall/iterations:1/manual_time", "BM_MusicThread10s/iterations:1/manual_time", 100},
    {"music thread over decoding those 10 s alone", "BM_MusicThread10s/iterations:1/manual_time",
     "BM_Decode10s/manual_time", 0},
    {"decoder over ov_read_float (goal <= 1.10x)", "BM_OggStreamDecoder", "BM_OvReadFloat", 0},
    {"decoder over stb_vorbis", "BM_OggStreamDecoder", "BM_StbVorbis", 0},
})
