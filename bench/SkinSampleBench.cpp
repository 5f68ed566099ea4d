// Samples per second of the soldier's "biegnie" on all its tracks: the
// sampler (binary key search, rotations taken from the key matrices once at
// loading) against the literal procedure (linear key search, the rotations
// taken from the key matrices at every sample) in the same run, checked to
// give identical matrices; the ratio is literal time over sampler time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "anim/animation/SkinAnimation.h"
#include "anim/skin/CSkinMesh.h"
#include "platform/fs/FileSystem.h"

namespace {

// Compares two ways of sampling one animation on all its tracks, first for bit-equal matrices and
// then for speed. Setup loads the model and gives its frames target matrices, which
// SampleAnimation fills, while Literal writes its results to a map keyed by track. The benchmark
// checks both over a range of ticks, then times them on the same tick sequence. A mismatch still
// prints the figures but marks the benchmark as failed.
constexpr int kSamples = 20000;

// The procedure step by step, as written.
void Literal(const ZSkinMeshVoAnimation* a, uint32_t ticks, std::map<const void*, D3DXMATRIX>& out) {
    for (const ZSkinMeshNodeAnimation* tr = a->tracks; tr; tr = tr->next) {
        if (!tr->keyCount) continue;
        const uint32_t last = tr->dwTime[tr->keyCount - 1];
        // Time wraps at the last key: with keys at 0, 100 and 200, tick 250 becomes 50 and tick
        // 200 becomes 0. A last key at time 0 would make the modulo divide by zero, so t is then
        // 0.
        const uint32_t t = last ? ticks % last : 0;
        uint32_t next = 0;
        while (next < tr->keyCount && tr->dwTime[next] <= t) ++next;
        // next is the first key later than t. Past the end both indices hold the last key, and
        // before the first key both hold key 0. With keys at 0, 100 and 200, t = 50 gives prev 0,
        // next 1 and f = 0.5.
        uint32_t prev;
        if (next >= tr->keyCount) prev = next = tr->keyCount - 1;
        else prev = next ? next - 1 : 0;
        // Equal times, including prev and next being the same key, would divide by zero, so the
        // earlier key is used unblended.
        const float f = tr->dwTime[next] == tr->dwTime[prev]
                            ? 0.0f
                            : float(t - tr->dwTime[prev]) / float(tr->dwTime[next] - tr->dwTime[prev]);
        // Work on copies, since the translation row is cleared below and the track's keys must
        // stay intact. Positions blend linearly and rotations by slerp.
        D3DXMATRIX ma = tr->Mat[prev], mb = tr->Mat[next];
        const float ax = ma._41, ay = ma._42, az = ma._43, bx = mb._41, by = mb._42, bz = mb._43;
        ma._41 = ma._42 = ma._43 = 0;
        mb._41 = mb._42 = mb._43 = 0;
        D3DXQUATERNION qa, qb, q;
        D3DXQuaternionRotationMatrix(&qa, &ma);
        D3DXQuaternionRotationMatrix(&qb, &mb);
        D3DXQuaternionSlerp(&q, &qa, &qb, f);
        D3DXMATRIX& r = out[tr];
        D3DXMatrixRotationQuaternion(&r, &q);
        // The translation goes in after the rotation, because building the rotation matrix
        // overwrites the whole of r. With ax = 10, bx = 20 and f = 0.25 the result is 12.5.
        r._41 = ax + (bx - ax) * f;
        r._42 = ay + (by - ay) * f;
        r._43 = az + (bz - az) * f;
    }
}

struct Setup {
    CSkinMesh model;
    // Stays null when the data is missing, the model fails to load or the animation isn't found;
    // the benchmark tests it before sampling.
    const ZSkinMeshVoAnimation* run = nullptr;
    std::map<std::string, D3DXMATRIX> targets;
    Setup() {
        namespace fs = std::filesystem;
        const fs::path data = GAME_DATA_DIR;
        if (!fs::exists(data / "models" / "postacie" / "zolnierz" / "animations" / "biegnie.bin")) return;
        fs::current_path(data);
        pfs::SetDataRoot(data.string().c_str());
        if (!model.Load("models\\postacie\\zolnierz\\zolnierz.x", nullptr)) return;
        model.LoadBinAnimation("models\\postacie\\zolnierz\\animations\\biegnie.bin");
        run = model.FindAnimation("biegnie");
        std::function<void(ZCFrameNode*)> bind = [&](ZCFrameNode* f) {
            // A std::map keeps its elements in place as others are added, so these pointers stay
            // valid through the walk. Frames with equal names share one matrix.
            f->m_pAnimTarget = &targets[f->m_szName];
            for (ZCObject* c = f->m_pFirstChild; c; c = c->m_pNext) bind(static_cast<ZCFrameNode*>(c));
        };
        bind(&model);
    }
};

void BM_SampleRun(benchmark::State& state) {
    static Setup s;
    if (!s.run) {
        state.SkipWithError("no sample data");
        return;
    }
    // Identical results first.
    std::map<const void*, D3DXMATRIX> literal;
    bool same = true;
    // Steps of 37 give 541 ticks, from 0 to 19980. The comparison is bitwise, so even a difference
    // in the last bit or in the sign of a zero counts.
    for (uint32_t t = 0; t < 20000; t += 37) {
        bool end = true;
        s.model.SampleAnimation(t, s.run, true, end);
        Literal(s.run, t, literal);
        for (const ZSkinMeshNodeAnimation* tr = s.run->tracks; tr; tr = tr->next)
            same = same && std::memcmp(&literal[tr], tr->targets[0]->m_pAnimTarget, sizeof(D3DXMATRIX)) == 0;
    }
    double fast = 0, slow = 0;
    int runs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kSamples; ++i) {
            bool end = true;
            s.model.SampleAnimation(uint32_t(i * 13), s.run, true, end);
        }
        auto t1 = std::chrono::steady_clock::now();
        // The map already holds an entry for each track with keys from the check above, so this
        // timing includes lookups but no insertions.
        for (int i = 0; i < kSamples; ++i) Literal(s.run, uint32_t(i * 13), literal);
        auto t2 = std::chrono::steady_clock::now();
        fast += std::chrono::duration<double>(t1 - t0).count();
        slow += std::chrono::duration<double>(t2 - t1).count();
        ++runs;
    }
    state.counters["samples_per_s"] = kSamples * runs / fast;
    state.counters["literal_per_s"] = kSamples * runs / slow;
    state.counters["ratio"] = slow / fast;
    std::printf("biegnie on all tracks: %.0f samples/s, literal %.0f/s, ratio %.2f, results %s\n",
                kSamples * runs / fast, kSamples * runs / slow, slow / fast, same ? "identical" : "DIFFER");
    if (!same) state.SkipWithError("the sampler and the literal procedure differ");
}
BENCHMARK(BM_SampleRun)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
