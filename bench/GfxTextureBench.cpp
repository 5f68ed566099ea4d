// Texture upload rate and the cost of a fixed-function state change.
//
// Upload: lock level 0 of a managed texture, write every byte, unlock (the
// unlock sends the level to GL; block formats are decoded first). The rate
// is reported in bytes per second of the format's own data.
//
// State key: a stage state change before each small draw. "Hit" alternates
// between two set-ups whose programs are already generated; "Miss" asks for a
// set-up never drawn before each time, so each draw generates, compiles and
// links a program. The difference is what the program cache saves.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/GfxBenchDevice.h"
#include "platform/gfx/GfxDevice.h"

using namespace pgfx;

namespace {

struct Vertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

// One window and device for the whole program.
gfxbench::BenchDevice& TheDevice() {
    static gfxbench::BenchDevice d("GfxTextureBenchClass", "gfx texture bench", 128);
    return d;
}

void Upload(benchmark::State& state, D3DFORMAT format) {
    GfxDevice* dev = TheDevice().dev;
    if (!dev) {
        state.SkipWithError("no graphics device");
        return;
    }
    const UINT size = UINT(state.range(0));
    GfxTexture* t = nullptr;
    if (dev->CreateTexture(size, size, 1, 0, format, D3DPOOL_MANAGED, &t) != D3D_OK) {
        state.SkipWithError("texture not created");
        return;
    }
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(0, &desc);
    uint8_t fill = 0;
    for (auto _ : state) {
        D3DLOCKED_RECT lr;
        if (t->LockRect(0, &lr, nullptr, 0) != D3D_OK) {
            state.SkipWithError("lock failed");
            break;
        }
        std::memset(lr.pBits, fill++, desc.Size);
        t->UnlockRect(0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(desc.Size));
    t->Release();
}

void BM_UploadA8R8G8B8(benchmark::State& state) { Upload(state, D3DFMT_A8R8G8B8); }
void BM_UploadR5G6B5(benchmark::State& state) { Upload(state, D3DFMT_R5G6B5); }
void BM_UploadDXT5(benchmark::State& state) { Upload(state, D3DFMT_DXT5); }
BENCHMARK(BM_UploadA8R8G8B8)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UploadR5G6B5)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UploadDXT5)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

// A small textured triangle list drawn with the current state.
void Draw(GfxDevice* dev) {
    static const Vertex v[3] = {{1, 1, 0.5f, 1, 0xFF808080u, 0, 0},
                                {9, 1, 0.5f, 1, 0xFF808080u, 1, 0},
                                {1, 9, 0.5f, 1, 0xFF808080u, 0, 1}};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex));
}

struct StateBench {
    GfxDevice* dev;
    GfxTexture* tex = nullptr;
    explicit StateBench(benchmark::State& state) : dev(TheDevice().dev) {
        if (!dev) {
            state.SkipWithError("no graphics device");
            return;
        }
        dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex);
        dev->SetTexture(0, tex);
        dev->SetTexture(1, tex);
        dev->SetTexture(2, tex);
        dev->SetRenderState(D3DRS_LIGHTING, 0);
        dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        dev->BeginScene();
    }
    ~StateBench() {
        if (!dev) return;
        dev->EndScene();
        for (DWORD s = 0; s < 3; ++s) {
            dev->SetTexture(s, nullptr);
            dev->SetTextureStageState(s, D3DTSS_COLOROP, s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        }
        if (tex) tex->Release();
    }
};

void BM_StateKeyCacheHit(benchmark::State& state) {
    StateBench b(state);
    if (!b.dev) return;
    b.dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    const DWORD ops[2] = {D3DTOP_MODULATE, D3DTOP_ADD};
    for (DWORD op : ops) {  // both programs exist before timing
        b.dev->SetTextureStageState(0, D3DTSS_COLOROP, op);
        Draw(b.dev);
    }
    int i = 0;
    for (auto _ : state) {
        b.dev->SetTextureStageState(0, D3DTSS_COLOROP, ops[i++ & 1]);
        Draw(b.dev);
    }
}
BENCHMARK(BM_StateKeyCacheHit)->Unit(benchmark::kMicrosecond);

void BM_StateKeyCacheMiss(benchmark::State& state) {
    StateBench b(state);
    if (!b.dev) return;
    // 14 operations x 4 first arguments on each of three stages: every
    // number below 56^3 is a set-up of its own, never drawn before.
    static const DWORD ops[14] = {D3DTOP_SELECTARG1,        D3DTOP_SELECTARG2,         D3DTOP_MODULATE,
                                  D3DTOP_MODULATE2X,        D3DTOP_MODULATE4X,         D3DTOP_ADD,
                                  D3DTOP_ADDSIGNED,         D3DTOP_ADDSIGNED2X,        D3DTOP_SUBTRACT,
                                  D3DTOP_ADDSMOOTH,         D3DTOP_BLENDDIFFUSEALPHA,  D3DTOP_BLENDTEXTUREALPHA,
                                  D3DTOP_BLENDFACTORALPHA,  D3DTOP_BLENDCURRENTALPHA};
    static const DWORD args[4] = {D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTA_TEXTURE};
    static uint32_t next = 0;
    for (auto _ : state) {
        uint32_t n = next++;
        for (DWORD s = 0; s < 3; ++s, n /= 56) {
            b.dev->SetTextureStageState(s, D3DTSS_COLOROP, ops[n % 56 / 4]);
            b.dev->SetTextureStageState(s, D3DTSS_COLORARG1, args[n % 4]);
        }
        Draw(b.dev);
    }
}
// Each iteration compiles a program: a fixed count keeps the cache's growth bounded.
BENCHMARK(BM_StateKeyCacheMiss)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
