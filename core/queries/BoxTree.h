#pragma once
// A bounding-volume tree over axis-aligned item boxes, used to find the items
// whose boxes a segment may touch. It only narrows a search: every item it
// returns is still put to the caller's own tests, and it never drops an item
// whose box overlaps the segment's box and lies on the segment (up to a
// margin that covers the rounding of those tests).
//
// Items are numbered 0..n-1 by the caller. The nodes are one flat array in
// depth-first order, each inner node's two children side by side; leaves
// hold ranges of one item-number array, so a caller can keep its own item
// data in that leaf order (see Slot/ItemAt). Building sizes the arrays; a
// tree reserved for its largest size never allocates again, so queries and
// refits allocate nothing.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/d3dx/math/D3DXMath.h"

// Allocates on 64-byte boundaries (a cache line), so that node pairs sit in
// one line each.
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

// The segment of one query as the tree walks it.
struct TreeProbe {
    D3DXVECTOR3 a{0, 0, 0}, b{0, 0, 0};      // end points
    D3DXVECTOR3 mn{0, 0, 0}, mx{0, 0, 0};    // their box
    bool slab = false;                        // also test the line through the node (finite input only)
    bool modest = false;                      // every coordinate small enough that no test overflows
    bool fast = false;                        // modest, and the float slab test below is safe
    float margin = 0;                         // widening of node boxes for that test
    double invD[3] = {0, 0, 0};               // 1 / (b - a) per axis, 0 where the segment is flat
    float fInvD[3] = {0, 0, 0};               // the same in float (fast probes)
    uint8_t flat[3] = {0, 0, 0};              // the segment does not move along the axis
    uint8_t forward[3] = {0, 0, 0};           // b - a is not negative along the axis
    // When set (with modest input), nodes whose padded entry fraction lies
    // beyond *limit are skipped: no triangle in them can come nearer.
    const float* limit = nullptr;

    void Set(const D3DXVECTOR3& start, const D3DXVECTOR3& end);
};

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
    // Room for this many items without further allocation.
    void Reserve(int items);
    // Builds over boxes[0..n); items whose `include` byte is zero (when given)
    // or whose box holds a NaN are left out.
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

    // Calls leaf(first, count) for each leaf the probe reaches, with the
    // leaf's range of slots, nearer leaves first as far as the split axes
    // tell (a held limit then prunes more).
    template <class Leaf>
    void QueryLeaves(const TreeProbe& p, Leaf&& leaf) const {
        if (m_Nodes.empty()) return;
        const Node* nodes = m_Nodes.data();
        const Margin m = MarginFor(p);
        if (!Reaches(p, nodes[0], m)) return;
        // Nodes on the stack have been reached already: both children of an
        // inner node are tested together (they share a cache line).
        int stack[128];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& n = nodes[stack[--top]];
            if (n.count > 0) {
                leaf(int(n.first), int(n.count));
                continue;
            }
            const bool l = Reaches(p, nodes[n.first], m), r = Reaches(p, nodes[n.first + 1], m);
            if (top + 2 > 128) continue;
            // The left child holds the lower centres along the split axis:
            // the nearer one goes on top.
            if (p.forward[n.axis]) {
                if (r) stack[top++] = n.first + 1;
                if (l) stack[top++] = n.first;
            } else {
                if (l) stack[top++] = n.first;
                if (r) stack[top++] = n.first + 1;
            }
        }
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
    // 32 bytes: two siblings fill one 64-byte line.
    struct Node {
        float mn[3], mx[3];
        int32_t first = 0;    // leaf: first slot in m_Order; inner: left child (right = first + 1)
        uint16_t count = 0;   // items of a leaf, 0 for an inner node
        uint8_t axis = 0;     // inner: the split axis
        uint8_t spare = 0;
    };
    // How one query tests this tree's nodes: by box overlap alone, in float
    // slabs or in double slabs, and the widening of the node boxes (the
    // probe's margin and the tree's own, which comes from the root box and so
    // covers every node).
    struct Margin {
        enum Mode : uint8_t { kOverlap, kFloat, kWide } mode;
        float pad;    // kFloat: both margins; kWide: the tree's
        bool modest;  // the tree's coordinates are modest
    };
    Margin MarginFor(const TreeProbe& p) const {
        if (!p.slab || !std::isfinite(m_fPad)) return Margin{Margin::kOverlap, 0.0f, m_bModest};
        if (p.fast && m_bModest) return Margin{Margin::kFloat, p.margin + m_fPad, true};
        return Margin{Margin::kWide, m_fPad, m_bModest};
    }
    static bool Reaches(const TreeProbe& p, const Node& n, const Margin& m) {
        if (!(p.mn.x <= n.mx[0] && p.mx.x >= n.mn[0] && p.mn.y <= n.mx[1] && p.mx.y >= n.mn[1] &&
              p.mn.z <= n.mx[2] && p.mx.z >= n.mn[2]))
            return false;
        if (m.mode == Margin::kOverlap) return true;
        if (m.mode == Margin::kFloat) {
            // Float slabs on boxes widened by both margins: the margins are
            // far above the rounding of these few operations. An axis the
            // segment does not move along needs no slab: the overlap test
            // above already holds its coordinate inside the box.
            const float a[3] = {p.a.x, p.a.y, p.a.z};
            float t0 = 0.0f, t1 = 1.0f;
            for (int ax = 0; ax < 3; ++ax) {
                if (p.flat[ax]) continue;
                const float lo = n.mn[ax] - m.pad, hi = n.mx[ax] + m.pad;
                float u0 = (lo - a[ax]) * p.fInvD[ax], u1 = (hi - a[ax]) * p.fInvD[ax];
                if (u0 > u1) {
                    const float s = u0;
                    u0 = u1;
                    u1 = s;
                }
                t0 = u0 > t0 ? u0 : t0;
                t1 = u1 < t1 ? u1 : t1;
            }
            if (t0 > t1) return false;
            return !(p.limit && t0 > *p.limit + 1e-5f);
        }
        return ReachesWide(p, n, m);
    }
    // The same test in double, for probes or nodes whose coordinates are too
    // large or too unevenly scaled for the float form.
    static bool ReachesWide(const TreeProbe& p, const Node& n, const Margin& m);
    void SetMargin();
    static void SetBox(Node& n, const TreeBox& box);
    static TreeBox BoxOf(const Node& n);
    void BuildNode(int index, int first, int count, int parent, int leafSize);
    void Widen(Node& n, int first, int count) const;

    std::vector<Node, LineAllocator<Node>> m_Nodes;  // root at 0, then sibling pairs from 2 on (1 unused)
    float m_fPad = 0;
    bool m_bModest = false;
    std::vector<int32_t> m_Parent;    // per node: its parent or -1
    std::vector<int32_t> m_Order;     // item numbers, grouped by leaf
    std::vector<int32_t> m_LeafOf;    // per item: its leaf node or -1
    std::vector<TreeBox> m_Boxes;     // per item: its box as last built or refitted
};
