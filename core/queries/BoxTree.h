#pragma once
// A bounding-volume tree over axis-aligned item boxes, used to find the items
// whose boxes a segment may touch. It only narrows a search: every item it
// returns is still put to the caller's own tests, and it never drops an item
// whose box overlaps the segment's box and lies on the segment (up to a
// margin that covers the rounding of those tests).
//
// Each node has up to eight children whose boxes sit side by side, axis by
// axis, so that one query tests them together (four at a time, or all eight
// in AVX2). A child is another node or a leaf: a range of one item-number
// array, so a caller can keep its own item data in that leaf order (see
// HeldCount/ItemAt). Building sizes the arrays;
// a tree reserved for its largest size never allocates again, so queries and
// refits allocate nothing.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define BOXTREE_WIDE 1
#endif

#include "platform/d3dx/math/D3DXMath.h"

// Allocates on 64-byte boundaries (a cache line), so that a node fills two
// lines exactly.
template <class T>
struct LineAllocator {
    using value_type = T;
    LineAllocator() = default;
    template <class U>
    LineAllocator(const LineAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(64)); }
    template <class U>
    bool operator==(const LineAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const LineAllocator<U>&) const { return false; }
};

struct TreeBox {
    D3DXVECTOR3 mn{0, 0, 0}, mx{0, 0, 0};
};

// Coordinates below this keep every product of the triangle test finite: its
// largest terms are fourth powers of coordinate differences (the squared dot
// products of its edges, at most 144 times the fourth power of the largest
// coordinate). Beyond it a product can overflow and the test accept a point
// anywhere on the triangle's plane, which no margin bounds.
inline constexpr float kTreeModest = 1e9f;

// The segment of one query as the tree walks it.
struct TreeProbe {
    D3DXVECTOR3 a{0, 0, 0}, b{0, 0, 0};      // end points
    D3DXVECTOR3 mn{0, 0, 0}, mx{0, 0, 0};    // their box
    bool slab = false;                        // also test the line through the node (finite input only)
    bool modest = false;                      // every coordinate small enough that no test overflows
    bool fast = false;                        // modest, and the float slab test below is safe
    float margin = 0;                         // widening of node boxes for that test
    float fInvD[3] = {0, 0, 0};               // 1 / (b - a) per axis, 0 where the segment is flat
    uint8_t flat[3] = {0, 0, 0};              // the segment does not move along the axis
    uint8_t forward[3] = {0, 0, 0};           // b - a is not negative along the axis
    // When set (with modest input), nodes whose padded entry fraction lies
    // beyond *limit are skipped: no triangle in them can come nearer.
    const float* limit = nullptr;

    void Set(const D3DXVECTOR3& start, const D3DXVECTOR3& end);
};

inline void TreeProbe::Set(const D3DXVECTOR3& start, const D3DXVECTOR3& end) {
    a = start;
    b = end;
    limit = nullptr;
#if defined(__SSE2__)
    // The three axes at once (the fourth lane is zero at both ends).
    const __m128 va = _mm_setr_ps(a.x, a.y, a.z, 0.0f), vb = _mm_setr_ps(b.x, b.y, b.z, 0.0f);
    // min(b, a) and max(b, a) take a where either is NaN, as std::min(a, b)
    // and std::max(a, b) do.
    alignas(16) float lo[4], hi[4], inv[4];
    _mm_store_ps(lo, _mm_min_ps(vb, va));
    _mm_store_ps(hi, _mm_max_ps(vb, va));
    mn = D3DXVECTOR3(lo[0], lo[1], lo[2]);
    mx = D3DXVECTOR3(hi[0], hi[1], hi[2]);
    const __m128 zero = _mm_setzero_ps();
    // x - x is zero only for finite x.
    const int finite = _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(va, va), zero),
                                                  _mm_cmpeq_ps(_mm_sub_ps(vb, vb), zero)));
    slab = finite == 0xF;
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 mag = _mm_max_ps(_mm_andnot_ps(sign, va), _mm_andnot_ps(sign, vb));
    alignas(16) float m[4];
    _mm_store_ps(m, mag);
    const float big = std::max(std::max(m[0], m[1]), m[2]);
    modest = slab && big < kTreeModest;
    // The triangle and box tests round at the scale of the coordinates they
    // see; a relative margin well above that keeps every real touch.
    margin = slab ? 1e-3f + 1e-4f * big : 0.0f;
    // The step per axis: zero only where the ends agree, and of the sign of
    // the true difference, so flat and forward are exact; its inverse only
    // places the float slabs, whose margins cover its rounding.
    const __m128 d = _mm_sub_ps(vb, va);
    const __m128 isFlat = _mm_cmpeq_ps(d, zero);
    _mm_store_ps(inv, _mm_andnot_ps(isFlat, _mm_div_ps(_mm_set1_ps(1.0f), d)));
    const int flatBits = _mm_movemask_ps(isFlat), forwardBits = _mm_movemask_ps(_mm_cmpge_ps(d, zero));
    // A step so short that its inverse leaves float range is left to the
    // double form.
    const int shortBits = _mm_movemask_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, d), _mm_set1_ps(1e-30f)));
    fast = modest && (shortBits & ~flatBits & 7) == 0;
    for (int ax = 0; ax < 3; ++ax) {
        flat[ax] = uint8_t((flatBits >> ax) & 1);
        forward[ax] = uint8_t((forwardBits >> ax) & 1);
        fInvD[ax] = inv[ax];
    }
#else
    mn = D3DXVECTOR3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    mx = D3DXVECTOR3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    const float ea[3] = {a.x, a.y, a.z}, eb[3] = {b.x, b.y, b.z};
    slab = true;
    float big = 0.0f;
    for (int ax = 0; ax < 3; ++ax) {
        slab = slab && std::isfinite(ea[ax]) && std::isfinite(eb[ax]);
        big = std::max(big, std::max(std::fabs(ea[ax]), std::fabs(eb[ax])));
    }
    modest = slab && big < kTreeModest;
    margin = slab ? 1e-3f + 1e-4f * big : 0.0f;
    fast = modest;
    for (int ax = 0; ax < 3; ++ax) {
        const float d = eb[ax] - ea[ax];
        flat[ax] = d == 0.0f;
        forward[ax] = d >= 0.0f;
        fInvD[ax] = d == 0.0f ? 0.0f : 1.0f / d;
        if (d != 0.0f && !(std::fabs(d) >= 1e-30f)) fast = false;
    }
#endif
}

// A box holds a NaN: no inclusive overlap test can pass it.
bool BoxHasNaN(const TreeBox& box);
// Inclusive overlap on all three axes (false when either holds a NaN).
inline bool BoxesOverlap(const D3DXVECTOR3& aMin, const D3DXVECTOR3& aMax, const D3DXVECTOR3& bMin,
                         const D3DXVECTOR3& bMax) {
    return aMin.x <= bMax.x && aMax.x >= bMin.x && aMin.y <= bMax.y && aMax.y >= bMin.y && aMin.z <= bMax.z &&
           aMax.z >= bMin.z;
}

// The box of a triangle (the one computation every user of a triangle's box
// shares, so that trees and tests agree to the bit).
// Component by component as D3DXVec3Minimize and D3DXVec3Maximize take
// them (first a with b, then c), inline.
inline TreeBox TriangleBox(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    TreeBox box;
    box.mn = D3DXVECTOR3(std::min(std::min(a.x, b.x), c.x), std::min(std::min(a.y, b.y), c.y),
                         std::min(std::min(a.z, b.z), c.z));
    box.mx = D3DXVECTOR3(std::max(std::max(a.x, b.x), c.x), std::max(std::max(a.y, b.y), c.y),
                         std::max(std::max(a.z, b.z), c.z));
    return box;
}

class BoxTree {
public:
    // Node tests take the processor's AVX2 instructions where it has them
    // (the same answers as the baseline ones); off keeps to the baseline.
    static void UseWideTests(bool on);
    static bool WideTests() { return s_bWide; }

    // Room for this many items without further allocation.
    void Reserve(int items);
    // Builds over boxes[0..n); items whose `include` byte is zero (when given)
    // or whose box holds a NaN are left out. Leaves hold at most leafSize items.
    void Build(const TreeBox* boxes, int n, const uint8_t* include, int leafSize);
    void Clear();
    bool Contains(int item) const { return item >= 0 && item < int(m_LeafOf.size()) && m_LeafOf[item] >= 0; }
    // A held item's box changed: the boxes above it are widened or narrowed.
    void Refit(int item, const TreeBox& box);
    // Held items in leaf order: slot i holds item ItemAt(i).
    int HeldCount() const { return int(m_Order.size()); }
    int ItemAt(int slot) const { return m_Order[size_t(slot)]; }
    // The node array (for prefetching), null when empty.
    const void* NodeData() const { return m_Nodes.empty() ? nullptr : m_Nodes.data(); }

    // 256 bytes: four cache lines. Lane i is child i: a node (count 0, child
    // its index), a leaf (count > 0, child its first slot) or empty (its box
    // empty: +inf below, -inf above, so that no test passes it).
    static constexpr int kLanes = 8;
    static constexpr int kLaneBits = 3;
    struct alignas(64) Node {
        float mn[3][kLanes], mx[3][kLanes];  // per axis, per lane
        int32_t child[kLanes] = {};
        uint16_t count[kLanes] = {};
        int32_t parent = -1;   // the node holding this one, -1 at the root
        uint8_t parentLane = 0;
        uint8_t leafLanes = 0;  // a bit per lane that is a leaf
        Node();
    };
private:
    static bool s_bWide;
    // Depth is capped at build, so the stack cannot overflow (a walk pushes
    // at most seven of a node's lanes and goes on into the eighth).
    static constexpr int kMaxDepth = 60;
    static constexpr int kStackSize = (kLanes - 1) * kMaxDepth + 8;

    // How one query tests this tree's nodes: by box overlap alone, in float
    // slabs or in double slabs, and the widening of the node boxes (the
    // probe's margin and the tree's own, which comes from the root box and so
    // covers every node).
    struct Margin {
        enum Mode : uint8_t { kOverlap, kFloat, kWide } mode;
        float pad;    // kFloat: both margins; kWide: the tree's
        bool modest;  // the tree's coordinates are modest
    };
    // The lanes of a node against one probe: a bit per lane reached,
    // and each reached lane's padded entry fraction (0 where the mode has
    // none).
    class Lanes {
    public:
        Lanes(const TreeProbe& p, const Margin& m) : m_Probe(p), m_Margin(m), m_bWide(s_bWide) {
            for (int ax = 0; ax < 3; ++ax) m_Flat[ax] = p.flat[ax] != 0;
#if defined(__SSE2__)
            // Per axis the entry and exit fractions of a lane are
            // edge * inverse step + a constant: the near edge (the low one
            // when the segment runs forward along the axis) moved out by the
            // margin, then the far one.
            const float a[3] = {p.a.x, p.a.y, p.a.z};
            for (int ax = 0; ax < 3; ++ax) {
                const float inv = p.fInvD[ax];
                const bool forward = p.forward[ax] != 0;
                const float lowC = -(m.pad + a[ax]) * inv, highC = (m.pad - a[ax]) * inv;
                m_Inv[ax] = _mm_set1_ps(inv);
                m_NearC[ax] = _mm_set1_ps(forward ? lowC : highC);
                m_FarC[ax] = _mm_set1_ps(forward ? highC : lowC);
                // Where in a node the axis's near and far edges lie, so that
                // no node's test has to choose them.
                const uint32_t low = uint32_t(offsetof(Node, mn) + sizeof(float) * kLanes * ax);
                const uint32_t high = uint32_t(offsetof(Node, mx) + sizeof(float) * kLanes * ax);
                m_Near[ax] = forward ? low : high;
                m_Far[ax] = forward ? high : low;
                m_A[ax] = _mm_set1_ps(a[ax]);
            }
#endif
        }
        int Test(const Node& n, float t0[kLanes]) const {
#if defined(__SSE2__)
            if (m_Margin.mode == Margin::kFloat) {
#if defined(BOXTREE_WIDE)
                if (m_bWide) return TestFloatWide(n, t0);
#endif
                int hits = 0;
                for (int q = 0; q < kLanes; q += 4) hits |= TestFloat4(n, q, t0 + q) << q;
                return hits;
            }
#endif
            int hits = 0;
            for (int lane = 0; lane < kLanes; ++lane)
                if (ReachesLane(n, lane, &t0[lane])) hits |= 1 << lane;
            return hits;
        }

    private:
#if defined(__SSE2__)
        int TestFloat4(const Node& n, int q, float t0[4]) const {
            // Float slabs on the lanes' boxes widened by both margins: the
            // margins are far above the rounding of these few operations.
            // The slabs keep the fractions inside [0, 1], so a lane beyond
            // either end of the segment fails them too. An axis the segment
            // does not move along has no slab: its coordinate must lie in the
            // lane's box (exactly: the caller's own tests hold the segment's
            // box against the item's).
            __m128 ok = _mm_cmpeq_ps(_mm_setzero_ps(), _mm_setzero_ps());  // all bits set
            __m128 tNear = _mm_setzero_ps(), tFar = _mm_set1_ps(1.0f);
            for (int ax = 0; ax < 3; ++ax) {
                if (m_Flat[ax]) {
                    const __m128 lo = _mm_load_ps(n.mn[ax] + q), hi = _mm_load_ps(n.mx[ax] + q);
                    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmple_ps(m_A[ax], hi), _mm_cmpge_ps(m_A[ax], lo)));
                    continue;
                }
                const __m128 nearEdge = _mm_load_ps(Edge(n, m_Near[ax]) + q), farEdge = _mm_load_ps(Edge(n, m_Far[ax]) + q);
                tNear = _mm_max_ps(tNear, _mm_add_ps(_mm_mul_ps(nearEdge, m_Inv[ax]), m_NearC[ax]));
                tFar = _mm_min_ps(tFar, _mm_add_ps(_mm_mul_ps(farEdge, m_Inv[ax]), m_FarC[ax]));
            }
            ok = _mm_and_ps(ok, _mm_cmple_ps(tNear, tFar));
            _mm_storeu_ps(t0, tNear);
            return _mm_movemask_ps(ok);
        }
#if defined(BOXTREE_WIDE)
        // The same slabs on all eight lanes at once in AVX2, taken only where
        // the processor has it (the constants are the four-lane test's, read
        // from their first lanes).
        [[gnu::target("avx2")]] int TestFloatWide(const Node& n, float t0[kLanes]) const {
            static_assert(kLanes == 8, "one AVX2 register holds a node's lanes of one edge");
            __m256 ok = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
            __m256 tNear = _mm256_setzero_ps(), tFar = _mm256_set1_ps(1.0f);
            for (int ax = 0; ax < 3; ++ax) {
                if (m_Flat[ax]) {
                    const __m256 lo = _mm256_load_ps(n.mn[ax]), hi = _mm256_load_ps(n.mx[ax]);
                    const __m256 a = _mm256_broadcast_ss(reinterpret_cast<const float*>(&m_A[ax]));
                    ok = _mm256_and_ps(ok, _mm256_and_ps(_mm256_cmp_ps(a, hi, _CMP_LE_OQ), _mm256_cmp_ps(a, lo, _CMP_GE_OQ)));
                    continue;
                }
                const __m256 inv = _mm256_broadcast_ss(reinterpret_cast<const float*>(&m_Inv[ax]));
                const __m256 nearC = _mm256_broadcast_ss(reinterpret_cast<const float*>(&m_NearC[ax]));
                const __m256 farC = _mm256_broadcast_ss(reinterpret_cast<const float*>(&m_FarC[ax]));
                const __m256 nearEdge = _mm256_load_ps(Edge(n, m_Near[ax])), farEdge = _mm256_load_ps(Edge(n, m_Far[ax]));
                tNear = _mm256_max_ps(tNear, _mm256_add_ps(_mm256_mul_ps(nearEdge, inv), nearC));
                tFar = _mm256_min_ps(tFar, _mm256_add_ps(_mm256_mul_ps(farEdge, inv), farC));
            }
            ok = _mm256_and_ps(ok, _mm256_cmp_ps(tNear, tFar, _CMP_LE_OQ));
            _mm256_storeu_ps(t0, tNear);
            return _mm256_movemask_ps(ok);
        }
#endif
        // The row of a node's edges at this byte offset.
        static const float* Edge(const Node& n, uint32_t offset) {
            return reinterpret_cast<const float*>(reinterpret_cast<const char*>(&n) + offset);
        }
        __m128 m_Inv[3], m_NearC[3], m_FarC[3], m_A[3];
        uint32_t m_Near[3], m_Far[3];
#endif
        bool ReachesLane(const Node& n, int lane, float* t0) const;
        const TreeProbe& m_Probe;
        Margin m_Margin;
        bool m_bWide;
        bool m_Flat[3];
    };

public:
    // A built tree as queries read it: its nodes and margins. A view stays
    // valid while the nodes it points at do (a tree's until it is built
    // again; copies of them, see MeshTrees).
    class View {
    public:
        View() = default;
        View(const Node* nodes, float pad, bool modest) : m_pNodes(nodes), m_fPad(pad), m_bModest(modest) {}
        const Node* Nodes() const { return m_pNodes; }
        float Pad() const { return m_fPad; }
        bool Modest() const { return m_bModest; }

        // Calls leaf(first, count) for each leaf the probe reaches, with the
        // leaf's range of slots. With a held limit each node's nearest lane is
        // taken first and the limit, read again before each node and leaf,
        // prunes the rest.
        template <class Leaf>
        void QueryLeaves(const TreeProbe& p, Leaf&& leaf) const {
            if (!m_pNodes) return;
            const Node* nodes = m_pNodes;
            const Margin m = MarginFor(p);
            const bool useLimit = p.limit && p.modest && m.modest && m.mode != Margin::kOverlap;
            // Nodes and leaves on the stack have been reached already; each
            // carries the padded entry fraction it was reached at. A reference
            // >= 0 is a node; < 0 the leaf of lane (-1 - ref) % kLanes of node
            // (-1 - ref) / kLanes.
            // (Two arrays: a pair written as two fields and read back as one
            // would stall the load on every pop.)
            int32_t refs[kStackSize];
            Lanes lanes(p, m);
            if (!useLimit) {
                // No order to keep: from each node straight down into its
                // first reached inner lane, the others onto the stack, leaves
                // at once. (Going on with the node in hand, rather than
                // writing every lane to the stack and reading the next one
                // back, keeps short the chain from one node's test to the
                // next node's load.)
                int32_t cur = 0;
                int top = 0;
                for (;;) {
                    const Node& n = nodes[cur];
                    float t0[kLanes];
                    const int hits = lanes.Test(n, t0);
                    for (int leaves = hits & n.leafLanes; leaves; leaves &= leaves - 1) {
                        const int lane = __builtin_ctz(unsigned(leaves));
                        leaf(int(n.child[lane]), int(n.count[lane]));
                    }
                    int inner = hits & ~n.leafLanes;
                    if (inner == 0) {
                        if (top == 0) return;
                        cur = refs[--top];
                        continue;
                    }
                    const int first = __builtin_ctz(unsigned(inner));
                    inner &= inner - 1;
                    while (inner) {
                        refs[top++] = n.child[__builtin_ctz(unsigned(inner))];
                        inner &= inner - 1;
                    }
                    cur = n.child[first];
                }
            }
            // The nearest reached lane first: straight down into it when it
            // is a node, the other lanes onto the stack with their fractions.
            // A lane whose padded entry fraction lies beyond the limit is
            // dropped; the limit is read again before each node and leaf
            // taken off the stack, as leaves met meanwhile may have lowered it.
            float ts[kStackSize];
            int32_t cur = 0;
            int top = 0;
            for (;;) {
                const Node& n = nodes[cur];
                float t0[kLanes];
                const int hits = lanes.Test(n, t0);
                const float bound = *p.limit + 1e-5f;
                auto push = [&](int lane) {
                    refs[top] = n.count[lane] ? -1 - (cur * kLanes + lane) : n.child[lane];
                    ts[top] = t0[lane];
                    ++top;
                };
                int best = -1;
                for (int rest = hits; rest; rest &= rest - 1) {
                    const int lane = __builtin_ctz(unsigned(rest));
                    if (t0[lane] > bound) continue;
                    if (best < 0 || t0[lane] < t0[best]) {
                        if (best >= 0) push(best);
                        best = lane;
                    } else {
                        push(lane);
                    }
                }
                if (best >= 0) {
                    if (!n.count[best]) {
                        cur = n.child[best];
                        continue;
                    }
                    leaf(int(n.child[best]), int(n.count[best]));
                }
                for (;;) {
                    if (top == 0) return;
                    --top;
                    if (ts[top] > *p.limit + 1e-5f) continue;
                    const int32_t ref = refs[top];
                    if (ref >= 0) {
                        cur = ref;
                        break;
                    }
                    const int code = -1 - ref;
                    const Node& owner = nodes[code >> kLaneBits];
                    leaf(int(owner.child[code & (kLanes - 1)]), int(owner.count[code & (kLanes - 1)]));
                }
            }
        }

    private:
        // The slabs only hold where the callers' tests round within the
        // margins: for coordinates that are not modest (or not finite) the
        // nodes are tested by box overlap alone, which the callers' own tests
        // repeat exactly.
        Margin MarginFor(const TreeProbe& p) const {
            if (!p.slab || !p.modest || !m_bModest || !std::isfinite(m_fPad))
                return Margin{Margin::kOverlap, 0.0f, m_bModest};
            if (p.fast) return Margin{Margin::kFloat, p.margin + m_fPad, true};
            return Margin{Margin::kWide, m_fPad, true};
        }
        const Node* m_pNodes = nullptr;
        float m_fPad = 0;
        bool m_bModest = false;
    };
    View GetView() const { return m_Nodes.empty() ? View() : View(m_Nodes.data(), m_fPad, m_bModest); }
    int NodeCount() const { return int(m_Nodes.size()); }

    // Calls leaf(first, count) for each leaf the probe reaches, with the
    // leaf's range of slots (see View::QueryLeaves).
    template <class Leaf>
    void QueryLeaves(const TreeProbe& p, Leaf&& leaf) const {
        GetView().QueryLeaves(p, leaf);
    }
    // Calls visit(item) for each held item whose leaf the probe reaches.
    template <class Visit>
    void Query(const TreeProbe& p, Visit&& visit) const {
        const int32_t* order = m_Order.data();
        QueryLeaves(p, [&](int first, int count) {
            for (int i = 0; i < count; ++i) visit(int(order[first + i]));
        });
    }

private:
    void SetMargin();
    static void SetLane(Node& n, int lane, const TreeBox& box);
    static TreeBox LaneBox(const Node& n, int lane);
    static TreeBox NodeBox(const Node& n);
    TreeBox RangeBox(int first, int count) const;
    // Makes node `index` over the slots [first, first + count).
    void BuildNode(int index, int first, int count, int depth, int leafSize);
    // Reorders the slots of a range into two parts; the size of the first.
    int Split(int first, int count, int depth);

    std::vector<Node, LineAllocator<Node>> m_Nodes;  // the root at 0
    float m_fPad = 0;
    bool m_bModest = false;
    std::vector<int32_t> m_Order;     // item numbers, grouped by leaf
    std::vector<int32_t> m_LeafOf;    // per item: kLanes * its node + its lane, or -1
    std::vector<TreeBox> m_Boxes;     // per item: its box as last built or refitted
};
