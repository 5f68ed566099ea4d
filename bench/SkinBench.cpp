// Soldier draws per second on the real device: the skinned tree drawn with
// vertex blending and with software skinning, each against the same
// triangles drawn as a static mesh (the skin mesh's own unskinned mesh, one
// draw per material) in the same run; the ratios are skinned time over
// static time.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "anim/skin/CMeshNode.h"
#include "anim/skin/CSkinMesh.h"
#include "bench/GfxBenchDevice.h"
#include "core/console/GlobalSettings.h"
#include "platform/fs/FileSystem.h"
#include "world/effects/EffectMgr.h"
#include "world/texture/ETextureMgr.h"

namespace {

using namespace pgfx;
// Times one animated model drawn three ways on a real device and reports each as draws per second
// and as a ratio to the static draw. A Setup built on first use loads the model, gives its frames
// fixed world matrices and sets the camera, and its ok flag decides whether anything is measured.
// The benchmark loop then times static and vertex-blended draws in turn, and the software-skinned
// draws follow after the loop, because preparing them changes the mesh that the blended draws use.
constexpr int kDraws = 200;

// Any early return in the constructor leaves ok false, and the benchmark then skips instead of
// drawing with half-filled members.
struct Setup {
    gfxbench::BenchDevice bd{"SkinBenchClass", "skin bench", 256};
    CSkinMesh* soldier = nullptr;
    ZCMeshNode* mesh = nullptr;
    ID3DXMesh* plain = nullptr;
    std::vector<D3DXMATRIX> worlds;
    bool ok = false;

    Setup() {
        namespace fs = std::filesystem;
        const fs::path data = GAME_DATA_DIR;
        if (!bd.dev || !fs::exists(data / "models" / "postacie" / "zolnierz" / "zolnierz.x")) return;
        // The model and texture paths are relative, so the working directory and the data root
        // must point at the data folder before anything loads.
        fs::current_path(data);
        pfs::SetDataRoot(data.string().c_str());
        TextureMgr.SetDevice(bd.dev);
        g_EffectMgr.SetDevice(bd.dev);
        TextureMgr.ReadSubstitutes();
        TextureMgr.Init();
        soldier = new CSkinMesh;
        if (!soldier->Load("models\\postacie\\zolnierz\\zolnierz.x", bd.dev)) return;
        mesh = static_cast<ZCMeshNode*>(soldier->FindFrame("Zolnierz_Mesh")->m_MeshList.m_pFirstChild);
        mesh->pD3DXSkinMesh->GetOriginalMesh(&plain);
        D3DXMATRIX mirror;
        D3DXMatrixScaling(&mirror, 1, 1, -1);
        // Frames keep pointers into this vector, and the walk holds references to its elements
        // while it adds more. A reallocation would leave both dangling, so the reserve must cover
        // every frame of the tree.
        worlds.reserve(64);
        std::function<void(ZCFrameNode*, const D3DXMATRIX&)> walk = [&](ZCFrameNode* f, const D3DXMATRIX& parent) {
            worlds.emplace_back();
            D3DXMATRIX& w = worlds.back();
            D3DXMatrixMultiply(&w, &f->m_RestTransform, &parent);
            f->m_pWorldMatrix = &w;
            for (ZCObject* c = f->m_pFirstChild; c; c = c->m_pNext) walk(static_cast<ZCFrameNode*>(c), w);
        };
        walk(soldier, mirror);
        GfxDevice* d = bd.dev;
        D3DXMATRIX view, proj;
        const D3DXVECTOR3 eye(0, 60, 160), at(0, 55, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        // A left-handed perspective with the near plane at 1 and the far plane at 1000: z = 1
        // gives depth (1000/999 - 1000/999) / 1 = 0, and z = 1000 gives (1000000/999 - 1000/999) /
        // 1000 = 1.
        std::memset(&proj, 0, sizeof proj);
        proj._11 = proj._22 = 1.7f;
        proj._33 = 1000.0f / 999.0f;
        proj._34 = 1;
        proj._43 = -1000.0f / 999.0f;
        d->SetTransform(D3DTS_VIEW, &view);
        d->SetTransform(D3DTS_PROJECTION, &proj);
        d->SetRenderState(D3DRS_LIGHTING, 1);
        d->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
        d->SetRenderState(D3DRS_ZENABLE, 1);
        ok = true;
    }
};

// Seconds for kDraws draws of `draw`.
double Time(GfxDevice* d, const std::function<void()>& draw) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    d->BeginScene();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kDraws; ++i) draw();
    // Draw calls may only queue work, so the clock is read after the device has finished all of
    // it; otherwise only the submission would be timed.
    glFinish();
    const auto t1 = std::chrono::steady_clock::now();
    d->EndScene();
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_SoldierDraws(benchmark::State& state) {
    static Setup s;
    if (!s.ok) {
        state.SkipWithError("no graphics device or no sample data");
        return;
    }
    GfxDevice* d = s.bd.dev;
    auto plainDraw = [&] {
        D3DXMATRIX id;
        D3DXMatrixIdentity(&id);
        // Set on every draw, so the static mesh doesn't depend on the world matrix left by an
        // earlier skinned draw.
        d->SetTransform(D3DTS_WORLD, &id);
        for (DWORD a = 0; a < s.mesh->m_cMaterials; ++a) {
            TextureMgr.SetTexture(0, s.mesh->m_VoTextureID[a]);
            s.plain->DrawSubset(a);
        }
    };
    auto skinnedDraw = [&] { s.soldier->Render(d); };
    double blended = 0, software = 0, still = 0;
    int runs = 0;
    for (auto _ : state) {
        still += Time(d, plainDraw);
        blended += Time(d, skinnedDraw);
        ++runs;
    }
    // Nothing here switches the mesh back, so the blended draws must be timed before this call.
    // The software draws repeat the loop's run count, which lets all three totals share one
    // divisor.
    s.mesh->PrepareSoftwareSkinning(s.mesh->rgiAdjacency.data());
    for (int i = 0; i < runs; ++i) software += Time(d, skinnedDraw);
    // With 3 runs of 200 draws, a total of 0.6 s is divided by 600 and gives 0.001 s a draw, or
    // 1000 draws per second.
    const double perStill = still / runs / kDraws, perBlended = blended / runs / kDraws,
                 perSoftware = software / runs / kDraws;
    state.counters["static_per_s"] = 1.0 / perStill;
    state.counters["blended_per_s"] = 1.0 / perBlended;
    state.counters["software_per_s"] = 1.0 / perSoftware;
    state.counters["blended_ratio"] = perBlended / perStill;
    state.counters["software_ratio"] = perSoftware / perStill;
    std::printf("soldier (%u triangles): static %.0f/s, blended %.0f/s (ratio %.2f), software %.0f/s (ratio %.2f)\n",
                s.plain->GetNumFaces(), 1.0 / perStill, 1.0 / perBlended, perBlended / perStill, 1.0 / perSoftware,
                perSoftware / perStill);
}
BENCHMARK(BM_SoldierDraws)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
