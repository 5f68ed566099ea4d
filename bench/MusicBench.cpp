// Decoding the sample music: our decoder's time against libvorbisfile's
// ov_read_float with the same 16-bit conversion (goal: within 1.1x), and
// against stb_vorbis for information.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "bench/BenchRatio.h"
#include "core/files/FileStream.h"
#include "core/sound/OggStreamDecoder.h"
#include "platform/fs/FileSystem.h"
#include "tools/mkdata/VorbisTune.h"

extern "C" int stb_vorbis_decode_memory(const unsigned char* mem, int len, int* channels, int* sample_rate,
                                        short** output);

namespace {

struct Sample {
    std::string bytes = mkdata::EncodeTune(mkdata::TuneDesc{});
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "music_bench";
    Sample() {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "courtyard.ogg", std::ios::binary) << bytes;
        pfs::SetDataRoot(dir.string().c_str());
    }
    ~Sample() { std::filesystem::remove_all(dir); }
};

const Sample& Tune() {
    static Sample s;
    return s;
}

void BM_OggStreamDecoder(benchmark::State& state) {
    Tune();
    std::vector<uint8_t> out(16384);
    for (auto _ : state) {
        FileStream s;
        s.Open("courtyard.ogg", "rb");
        OggStreamDecoder d(&s);
        size_t total = 0;
        for (int n; (n = d.Read(out.data(), static_cast<int>(out.size()))) > 0;) total += size_t(n);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_OggStreamDecoder)->Unit(benchmark::kMillisecond);

void BM_OvReadFloat(benchmark::State& state) {
    const std::string path = (Tune().dir / "courtyard.ogg").string();
    std::vector<int16_t> out(8192);
    for (auto _ : state) {
        OggVorbis_File vf;
        ov_fopen(path.c_str(), &vf);
        const int ch = ov_info(&vf, -1)->channels;
        size_t total = 0;
        for (;;) {
            float** pcm = nullptr;
            int section = 0;
            long n = ov_read_float(&vf, &pcm, 4096 / ch, &section);
            if (n <= 0) break;
            int16_t* o = out.data();
            for (long f = 0; f < n; ++f)
                for (int c = 0; c < ch; ++c) *o++ = OggStreamDecoder::ToPcm16(pcm[c][f]);
            total += size_t(n);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(total);
        ov_clear(&vf);
    }
}
BENCHMARK(BM_OvReadFloat)->Unit(benchmark::kMillisecond);

void BM_StbVorbis(benchmark::State& state) {
    const std::string& bytes = Tune().bytes;
    for (auto _ : state) {
        int ch = 0, rate = 0;
        short* pcm = nullptr;
        int frames = stb_vorbis_decode_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              static_cast<int>(bytes.size()), &ch, &rate, &pcm);
        benchmark::DoNotOptimize(frames);
        std::free(pcm);
    }
}
BENCHMARK(BM_StbVorbis)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({
    {"decoder over ov_read_float (goal <= 1.10x)", "BM_OggStreamDecoder", "BM_OvReadFloat", 0},
    {"decoder over stb_vorbis", "BM_OggStreamDecoder", "BM_StbVorbis", 0},
})
