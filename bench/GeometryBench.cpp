// Segment-against-triangle and segment-against-box tests per second: the
// inner loops of collision gathering and segment queries.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/math/Geometry.h"

namespace {

// Fixed-seed generator so every run measures the same work.
struct Lcg {
    // Each Lcg starts from this seed unless its owner sets another, so sets of data built
    // separately do not depend on the order they are built in.
    uint32_t state = 12345u;
    float Next(float lo, float hi) {
        // The product wraps modulo 2^32, which unsigned arithmetic defines, so the sequence is the
        // same on each run.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits over 2^24 give a fraction below 1 that a float holds exactly. A
        // shifted value of 8388608 gives 0.5, the middle of lo..hi.
        return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    }
    D3DXVECTOR3 Point(float lo, float hi) { return D3DXVECTOR3(Next(lo, hi), Next(lo, hi), Next(lo, hi)); }
};

// Must stay a power of two: the loops wrap their index with & (kCount - 1), so 4096 comes back to
// 0.
constexpr int kCount = 4096;

// Corners lie within 20 units of a random centre on each axis, so a triangle's edges span at most
// 40 units on an axis.
struct Triangles {
    std::vector<D3DXVECTOR3> t0, t1, t2, normal;
    Triangles() {
        Lcg r;
        for (int i = 0; i < kCount; ++i) {
            const D3DXVECTOR3 c = r.Point(-100, 100);
            t0.push_back(c + r.Point(-20, 20));
            t1.push_back(c + r.Point(-20, 20));
            t2.push_back(c + r.Point(-20, 20));
            const D3DXVECTOR3 e1 = t1.back() - t0.back(), e2 = t2.back() - t0.back();
            D3DXVECTOR3 n;
            D3DXVec3Cross(&n, &e1, &e2);
            // Kept at the cross product's own length, twice the triangle's area, not scaled to 1.
            normal.push_back(n);
        }
    }
};

struct Segments {
    std::vector<D3DXVECTOR3> a, b;
    Segments() {
        Lcg r;
        // A seed apart from the triangles' keeps the segment ends from following the same random
        // sequence as the corners.
        r.state = 777u;
        for (int i = 0; i < kCount; ++i) {
            a.push_back(r.Point(-120, 120));
            b.push_back(r.Point(-120, 120));
        }
    }
};

// Built on the first call. The benchmarks fetch it before their loops, so building is not timed.
const Triangles& Tris() {
    static const Triangles t;
    return t;
}
const Segments& Segs() {
    static const Segments s;
    return s;
}

void BM_SegmentTriangle(benchmark::State& state) {
    const Triangles& t = Tris();
    const Segments& s = Segs();
    int i = 0, hits = 0;
    for (auto _ : state) {
        const int k = i & (kCount - 1);
        // Seven is odd, so k * 7 wrapped to 4096 visits each end point once per pass while pairing
        // it with a different start: k = 1000 takes b[2904].
        hits += IntersectSegmentTriangle(s.a[k], s.b[(k * 7) & (kCount - 1)], t.t0[k], t.t1[k], t.t2[k]);
        ++i;
    }
    // Using the sum after the loop keeps the compiler from dropping the tests as dead code.
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SegmentTriangle);

void BM_SegmentTriangleT(benchmark::State& state) {
    const Triangles& t = Tris();
    const Segments& s = Segs();
    int i = 0, hits = 0;
    D3DXVECTOR3 p;
    float f = 0;
    for (auto _ : state) {
        const int k = i & (kCount - 1);
        hits += IntersectSegmentTriangleT(s.a[k], s.b[(k * 7) & (kCount - 1)], t.t0[k], t.t1[k], t.t2[k], &p, &f);
        ++i;
    }
    benchmark::DoNotOptimize(hits);
    benchmark::DoNotOptimize(p);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SegmentTriangleT);

// Same segments and triangles as the two benchmarks above, but the normal comes from the table, so
// the rates can be compared directly.
void BM_SegmentTriangleGivenNormal(benchmark::State& state) {
    const Triangles& t = Tris();
    const Segments& s = Segs();
    int i = 0, hits = 0;
    for (auto _ : state) {
        const int k = i & (kCount - 1);
        hits += IntersectSegmentTriangleN(s.a[k], s.b[(k * 7) & (kCount - 1)], t.t0[k], t.t1[k], t.t2[k],
                                          t.normal[k]);
        ++i;
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SegmentTriangleGivenNormal);

void BM_SegmentBox(benchmark::State& state) {
    const Segments& s = Segs();
    std::vector<D3DXVECTOR3> mn, mx;
    Lcg r;
    r.state = 4242u;
    for (int i = 0; i < kCount; ++i) {
        const D3DXVECTOR3 lo = r.Point(-100, 100);
        mn.push_back(lo);
        // The offset is at least 1 on each axis, so mx stays above mn and no box is flat or inside
        // out.
        mx.push_back(lo + r.Point(1, 40));
    }
    int i = 0, hits = 0;
    for (auto _ : state) {
        const int k = i & (kCount - 1);
        hits += SegmentIntersectsBox(s.a[k], s.b[(k * 7) & (kCount - 1)], mn[k], mx[k]);
        ++i;
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SegmentBox);

}  // namespace
