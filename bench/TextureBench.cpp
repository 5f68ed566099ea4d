// Picture decoding speed in megabytes of file per second: our readers of
// .tga (raw and RLE), .bmp and .dds (A8R8G8B8 with mips, DXT5 kept as blocks
// and expanded), and stb_image on the same .tga and .bmp files. Every picture
// has the same number of pixels, so the ratio lines compare the 24-bit paths
// with the 32-bit one per pixel, and ours with stb_image.
#include <benchmark/benchmark.h>
#include <stb_image.h>

#include "bench/BenchRatio.h"

#include <cstring>
#include <string>

#include "platform/d3dx/ImageDecode.h"
#include "tests/platform/ImageWriters.h"

namespace {

constexpr uint32_t kSide = 1024;

// A picture with smooth areas and edges, so that RLE finds runs of both kinds.
std::vector<uint32_t> Picture() {
    std::vector<uint32_t> p(size_t(kSide) * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const uint32_t band = ((x / 37) + (y / 53)) & 3;
            p[size_t(y) * kSide + x] = 0xFF000000u | (band * 0x3F0000u) | ((y & 0xF0) << 8) | (x & 0xC0);
        }
    return p;
}

const std::string& File(int which) {
    static std::string files[7];
    if (files[which].empty()) {
        const auto pix = Picture();
        switch (which) {
            case 0: files[0] = imgwrite::Tga(kSide, kSide, pix, {2, 32, false, false, 8, 24, ""}); break;
            case 1: files[1] = imgwrite::Tga(kSide, kSide, pix, {10, 24, false, false, 0, 24, ""}); break;
            case 2: files[2] = imgwrite::Bmp(kSide, kSide, pix, 24, false); break;
            case 5: files[5] = imgwrite::Tga(kSide, kSide, pix, {2, 24, false, false, 0, 24, ""}); break;
            case 6: files[6] = imgwrite::Bmp(kSide, kSide, pix, 32, false); break;
            case 3: files[3] = imgwrite::DdsArgb(kSide, kSide, 11); break;
            case 4: {
                d3dximg::ImageLevel level{kSide, kSide, {}};
                level.bytes.resize(pix.size() * 4);
                std::memcpy(level.bytes.data(), pix.data(), level.bytes.size());
                const auto blocks = d3dximg::CompressBlocks(level, d3dximg::FMT_DXT5);
                files[4] = imgwrite::DdsHeader(kSide, kSide, 1, {imgwrite::FourCC('D', 'X', 'T', '5')});
                files[4].append(reinterpret_cast<const char*>(blocks.bytes.data()), blocks.bytes.size());
                break;
            }
        }
    }
    return files[which];
}

void Ours(benchmark::State& state, int which, bool expand) {
    const std::string& f = File(which);
    for (auto _ : state) {
        d3dximg::Image img;
        std::string err;
        if (!d3dximg::DecodeImage(reinterpret_cast<const uint8_t*>(f.data()), f.size(), img, err))
            state.SkipWithError(err.c_str());
        if (expand) {
            d3dximg::ImageLevel rgba = d3dximg::DecompressBlocks(img.levels[0], img.layout);
            benchmark::DoNotOptimize(rgba.bytes.data());
        }
        benchmark::DoNotOptimize(img.levels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size()));
}

void Stb(benchmark::State& state, int which) {
    const std::string& f = File(which);
    for (auto _ : state) {
        int w = 0, h = 0, c = 0;
        unsigned char* px =
            stbi_load_from_memory(reinterpret_cast<const unsigned char*>(f.data()), int(f.size()), &w, &h, &c, 4);
        if (!px) state.SkipWithError("stb_image refused the file");
        benchmark::DoNotOptimize(px);
        stbi_image_free(px);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size()));
}

}  // namespace

BENCHMARK_CAPTURE(Ours, tga_raw32, 0, false)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stb, tga_raw32, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, tga_raw24, 5, false)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stb, tga_raw24, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, tga_rle24, 1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stb, tga_rle24, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, bmp24, 2, false)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stb, bmp24, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, bmp32, 6, false)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stb, bmp32, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, dds_argb_mips, 3, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, dds_dxt5_blocks, 4, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, dds_dxt5_expanded, 4, true)->Unit(benchmark::kMillisecond);

// The paths compared per pixel run five times each and the ratios take the
// fastest of each (see BenchRatio.h).
// Per pixel: the 32-bit path's time over the 24-bit one (1 or more: the
// 24-bit picture is at least as fast); ours over stb_image likewise.
BENCH_RATIO_MAIN({
    {"tga 24-bit raw per pixel against tga 32-bit raw", "Ours/tga_raw32", "Ours/tga_raw24", 1},
    {"bmp 24-bit per pixel against tga 32-bit raw", "Ours/tga_raw32", "Ours/bmp24", 1},
    {"bmp 24-bit per pixel against bmp 32-bit", "Ours/bmp32", "Ours/bmp24", 1},
    {"tga 32-bit raw, stb_image over ours", "Stb/tga_raw32", "Ours/tga_raw32", 0},
    {"tga 24-bit raw, stb_image over ours", "Stb/tga_raw24", "Ours/tga_raw24", 0},
    {"bmp 24-bit, stb_image over ours", "Stb/bmp24", "Ours/bmp24", 0},
})
