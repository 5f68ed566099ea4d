// Placing a point at a distance along a Bezier path: the manager's walk with
// its distance tables against a plain arc-length search that walks the
// segment's chords from its start until the distance is used up (the same
// 40,000 chords the tables are measured with), printed as a ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/BenchRatio.h"
#include "world/paths/BezierMgr.h"

namespace {

constexpr int kNodes = 6;
constexpr int kProbes = 64;

// A closed loop of curved segments of differing lengths, measured as at load.
void BuildLoop() {
    static bool built = false;
    if (built) return;
    built = true;
    BezierNode* nodes[kNodes];
    for (int i = 0; i < kNodes; ++i) {
        BezierNode* n = BezierMgr::NewNode();
        const float a = 6.2831853f * i / kNodes, r = 200.0f + 40.0f * i;
        const float p[3] = {r * std::cos(a), 10.0f * i, r * std::sin(a)};
        for (int k = 0; k < 3; ++k) {
            n->pos[k] = p[k];
            n->ksztalt1[k] = p[k] + 30.0f * (k + 1);
            n->ksztalt2[k] = p[k] - 20.0f * (k + 2);
        }
        n->values[0] = 100.0f + i;
        nodes[i] = n;
    }
    for (int i = 0; i < kNodes; ++i) nodes[i]->successor = nodes[(i + 1) % kNodes];
    for (BezierNode* n : nodes) n->length = BezierMgr::ComputeLength(n, BezierMgr::kChords);
    for (BezierNode* n : nodes) BezierMgr::BuildDistanceTable(n, BezierMgr::kChords);
}

BezierNode* Start() { return BezierMgr::First(); }

double LoopLength() {
    double sum = 0;
    BezierNode* s = Start();
    BezierNode* n = s;
    do {
        sum += n->length;
        n = n->successor;
    } while (n != s);
    return sum;
}

// Distances spread over one lap, not aligned with the segments.
std::vector<double> Probes() {
    const double lap = LoopLength();
    std::vector<double> d;
    for (int i = 0; i < kProbes; ++i) d.push_back(lap * (i + 0.37) / kProbes);
    return d;
}

// The plain search: whole segments off the distance, then the segment's chords
// one by one until their sum reaches it, interpolated inside the last one.
D3DXVECTOR3 NaiveLocate(BezierNode* n, double d) {
    while (d >= n->length) {
        d -= n->length;
        n = n->successor;
    }
    const int count = BezierMgr::kChords;
    D3DXVECTOR3 prev = BezierMgr::Evaluate(n, 0, count);
    double s = 0;
    for (int i = 1; i <= count; ++i) {
        const D3DXVECTOR3 p = BezierMgr::Evaluate(n, i, count);
        const D3DXVECTOR3 c = p - prev;
        const double len = std::sqrt(double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z);
        if (s + len >= d) {
            const float h = len > 0 ? static_cast<float>((d - s) / len) : 0.0f;
            return prev + h * c;
        }
        s += len;
        prev = p;
    }
    return prev;
}

void BM_LocateTable(benchmark::State& state) {
    BuildLoop();
    const std::vector<double> probes = Probes();
    for (auto _ : state)
        for (double p : probes) {
            double d = p;
            D3DXVECTOR3 pos;
            BezierMgr::Locate(Start(), &d, nullptr, nullptr, &pos, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
            benchmark::DoNotOptimize(pos);
        }
}
BENCHMARK(BM_LocateTable);

void BM_LocateChordWalk(benchmark::State& state) {
    BuildLoop();
    const std::vector<double> probes = Probes();
    // Both searches must find the same places for the ratio to mean anything.
    for (double p : probes) {
        double d = p;
        D3DXVECTOR3 a;
        BezierMgr::Locate(Start(), &d, nullptr, nullptr, &a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        const D3DXVECTOR3 b = NaiveLocate(Start(), p), c = a - b;
        if (std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z) > 0.5f) {
            state.SkipWithError("the two searches disagree");
            return;
        }
    }
    for (auto _ : state)
        for (double p : probes) {
            D3DXVECTOR3 pos = NaiveLocate(Start(), p);
            benchmark::DoNotOptimize(pos);
        }
}
BENCHMARK(BM_LocateChordWalk);

}  // namespace

BENCH_RATIO_MAIN({{"path locate, tables against chord walk", "BM_LocateChordWalk", "BM_LocateTable", 10.0}})
