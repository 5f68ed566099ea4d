#pragma once
// A bounding-volume tree over axis-aligned item boxes, used to find the items
// whose boxes a segment may touch. It only narrows a search: every item it
// returns is still put to the caller's own tests, and it never drops an item
// whose box overlaps the segment's box and lies on the segment (up to a
// margin that covers the rounding of those tests).
//
// Items are numbered 0..n-1 by the caller. Building sizes the node arrays;
// a tree reserved for its largest size never allocates again, so queries
// and refits allocate nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3dx/math/D3DXMath.h"

struct TreeBox {
    D3DXVECTOR3 mn{0, 0, 0}, mx{0, 0, 0};
};

// The segment of one query as the tree walks it.
struct TreeProbe {
    D3DXVECTOR3 a{0, 0, 0}, b{0, 0, 0};      // end points
    D3DXVECTOR3 mn{0, 0, 0}, mx{0, 0, 0};    // their box
    bool slab = false;                        // also test the line through the node (finite input only)
    bool modest = false;                      // every coordinate small enough that no test overflows
    float margin = 0;                         // widening of node boxes for that test
    double invD[3] = {0, 0, 0};               // 1 / (b - a) per axis, 0 where the segment is flat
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
inline TreeBox TriangleBox(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    TreeBox box;
    D3DXVec3Minimize(&box.mn, &a, &b);
    D3DXVec3Minimize(&box.mn, &box.mn, &c);
    D3DXVec3Maximize(&box.mx, &a, &b);
    D3DXVec3Maximize(&box.mx, &box.mx, &c);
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

    // Calls visit(item) for each held item whose leaf the probe reaches,
    // in no particular order.
    template <class Visit>
    void Query(const TreeProbe& p, Visit&& visit) const {
        if (m_Nodes.empty()) return;
        int stack[128];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& n = m_Nodes[size_t(stack[--top])];
            if (!Reaches(p, n)) continue;
            if (n.count > 0) {
                for (int i = 0; i < n.count; ++i) visit(m_Order[size_t(n.first + i)]);
            } else if (top + 2 <= 128) {
                // The child nearer the start is walked first, so that a held
                // limit prunes the farther one.
                const TreeBox& l = m_Nodes[size_t(n.first)].box;
                const TreeBox& r = m_Nodes[size_t(n.first + 1)].box;
                const D3DXVECTOR3 d = p.b - p.a;
                const D3DXVECTOR3 lc = l.mn + l.mx, rc = r.mn + r.mx;
                const bool leftFirst = D3DXVec3Dot(&lc, &d) <= D3DXVec3Dot(&rc, &d);
                stack[top++] = leftFirst ? n.first + 1 : n.first;
                stack[top++] = leftFirst ? n.first : n.first + 1;
            }
        }
    }

private:
    struct Node {
        TreeBox box;
        float pad = 0;       // rounding margin of the node's own coordinates
        bool modest = false; // every coordinate small enough that no test overflows
        int32_t first = 0;   // leaf: first slot in m_Order; inner: left child (right = first + 1)
        int32_t count = 0;   // items of a leaf, 0 for an inner node
        int32_t parent = -1;
    };
    static bool Reaches(const TreeProbe& p, const Node& n);
    static void SetPad(Node& n);
    void BuildNode(int index, int first, int count, int parent, int leafSize);
    void Widen(Node& n, int first, int count) const;

    std::vector<Node> m_Nodes;
    std::vector<int32_t> m_Order;     // item numbers, grouped by leaf
    std::vector<int32_t> m_LeafOf;    // per item: its leaf node or -1
    std::vector<TreeBox> m_Boxes;     // per item: its box as last built or refitted
};
