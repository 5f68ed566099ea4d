#include "core/queries/BoxTree.h"

#include <algorithm>
#include <cmath>

namespace {
// Coordinates below this keep every product of the triangle test finite.
constexpr float kModest = 1e11f;
float Axis(const D3DXVECTOR3& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }
bool Finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float MaxAbs(const D3DXVECTOR3& v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }
}  // namespace

void TreeProbe::Set(const D3DXVECTOR3& start, const D3DXVECTOR3& end) {
    a = start;
    b = end;
    mn = D3DXVECTOR3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    mx = D3DXVECTOR3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    slab = Finite(a) && Finite(b);
    const float big = std::max(MaxAbs(a), MaxAbs(b));
    modest = slab && big < kModest;
    // The triangle and box tests round at the scale of the coordinates they
    // see; a relative margin well above that keeps every real touch.
    margin = slab ? 1e-3f + 1e-4f * big : 0.0f;
    fast = modest;
    for (int ax = 0; ax < 3; ++ax) {
        const double d = double(Axis(b, ax)) - double(Axis(a, ax));
        invD[ax] = d == 0.0 ? 0.0 : 1.0 / d;
        flat[ax] = d == 0.0;
        forward[ax] = d >= 0.0;
        fInvD[ax] = float(invD[ax]);
        // A step so short that its inverse leaves float range is left to the
        // double form.
        if (d != 0.0 && !(std::fabs(d) >= 1e-30)) fast = false;
    }
    limit = nullptr;
}

bool BoxHasNaN(const TreeBox& box) {
    return std::isnan(box.mn.x) || std::isnan(box.mn.y) || std::isnan(box.mn.z) || std::isnan(box.mx.x) ||
           std::isnan(box.mx.y) || std::isnan(box.mx.z);
}

void BoxTree::SetBox(Node& n, const TreeBox& box) {
    n.mn[0] = box.mn.x, n.mn[1] = box.mn.y, n.mn[2] = box.mn.z;
    n.mx[0] = box.mx.x, n.mx[1] = box.mx.y, n.mx[2] = box.mx.z;
}

TreeBox BoxTree::BoxOf(const Node& n) {
    return TreeBox{D3DXVECTOR3(n.mn[0], n.mn[1], n.mn[2]), D3DXVECTOR3(n.mx[0], n.mx[1], n.mx[2])};
}

void BoxTree::SetMargin() {
    if (m_Nodes.empty()) return;
    const TreeBox box = BoxOf(m_Nodes[0]);
    const float extent = std::max(MaxAbs(box.mn), MaxAbs(box.mx));
    m_fPad = std::isfinite(extent) ? 1e-4f * extent : INFINITY;
    m_bModest = extent < kModest;
}

bool BoxTree::ReachesWide(const TreeProbe& p, const Node& n, const Margin& m) {
    const TreeBox box = BoxOf(n);
    const double pad = double(p.margin) + double(m.pad);
    double t0 = 0.0, t1 = 1.0;
    for (int ax = 0; ax < 3; ++ax) {
        const double a = Axis(p.a, ax);
        const double lo = double(Axis(box.mn, ax)) - pad, hi = double(Axis(box.mx, ax)) + pad;
        if (p.invD[ax] == 0.0) {
            if (a < lo || a > hi) return false;
            continue;
        }
        double u0 = (lo - a) * p.invD[ax], u1 = (hi - a) * p.invD[ax];
        if (u0 > u1) std::swap(u0, u1);
        t0 = std::max(t0, u0);
        t1 = std::min(t1, u1);
        if (t0 > t1) return false;
    }
    // Nothing in the node can be nearer than the held fraction (only for
    // coordinates where no test overflows into a NaN fraction).
    if (p.limit && p.modest && m.modest && t0 > double(*p.limit) + 1e-5) return false;
    return true;
}

void BoxTree::Reserve(int items) {
    const size_t n = size_t(std::max(items, 1));
    m_Nodes.reserve(2 * n + 2);
    m_Parent.reserve(2 * n + 2);
    m_Order.reserve(n);
    m_LeafOf.reserve(n);
    m_Boxes.reserve(n);
}

void BoxTree::Clear() {
    m_Nodes.clear();
    m_Parent.clear();
    m_Order.clear();
    m_LeafOf.clear();
    m_Boxes.clear();
}

void BoxTree::Build(const TreeBox* boxes, int n, const uint8_t* include, int leafSize) {
    Clear();
    m_Boxes.assign(boxes, boxes + n);
    m_LeafOf.assign(size_t(n), -1);
    for (int i = 0; i < n; ++i)
        if ((!include || include[i]) && !BoxHasNaN(boxes[i])) m_Order.push_back(i);
    if (m_Order.empty()) return;
    m_Nodes.push_back(Node{});
    m_Nodes.push_back(Node{});  // unused: siblings start at even indices
    m_Parent.push_back(-1);
    m_Parent.push_back(-1);
    BuildNode(0, 0, int(m_Order.size()), -1, std::clamp(leafSize, 1, 0xFFFF));
    SetMargin();
}

void BoxTree::Widen(Node& n, int first, int count) const {
    TreeBox box = m_Boxes[size_t(m_Order[size_t(first)])];
    for (int i = 1; i < count; ++i) {
        const TreeBox& b = m_Boxes[size_t(m_Order[size_t(first + i)])];
        D3DXVec3Minimize(&box.mn, &box.mn, &b.mn);
        D3DXVec3Maximize(&box.mx, &box.mx, &b.mx);
    }
    SetBox(n, box);
}

void BoxTree::BuildNode(int index, int first, int count, int parent, int leafSize) {
    m_Parent[size_t(index)] = parent;
    Widen(m_Nodes[size_t(index)], first, count);
    if (count <= leafSize) {
        Node& n = m_Nodes[size_t(index)];
        n.first = first;
        n.count = uint16_t(count);
        for (int i = 0; i < count; ++i) m_LeafOf[size_t(m_Order[size_t(first + i)])] = index;
        return;
    }
    // Split at the median of box centres along the widest axis.
    const TreeBox box = BoxOf(m_Nodes[size_t(index)]);
    const D3DXVECTOR3 size = box.mx - box.mn;
    const int ax = (size.x >= size.y && size.x >= size.z) ? 0 : (size.y >= size.z ? 1 : 2);
    const int half = count / 2;
    auto centre = [&](int item) {
        const TreeBox& b = m_Boxes[size_t(item)];
        return double(Axis(b.mn, ax)) + double(Axis(b.mx, ax));
    };
    std::nth_element(m_Order.begin() + first, m_Order.begin() + first + half, m_Order.begin() + first + count,
                     [&](int l, int r) {
                         const double cl = centre(l), cr = centre(r);
                         return cl < cr || (!(cr < cl) && l < r);
                     });
    // Children sit side by side so that an inner node needs one index.
    const int children = int(m_Nodes.size());
    m_Nodes.push_back(Node{});
    m_Nodes.push_back(Node{});
    m_Parent.push_back(index);
    m_Parent.push_back(index);
    m_Nodes[size_t(index)].first = children;
    m_Nodes[size_t(index)].count = 0;
    m_Nodes[size_t(index)].axis = uint8_t(ax);
    BuildNode(children, first, half, index, leafSize);
    BuildNode(children + 1, first + half, count - half, index, leafSize);
}

void BoxTree::Refit(int item, const TreeBox& box) {
    if (!Contains(item)) return;
    m_Boxes[size_t(item)] = box;
    int node = m_LeafOf[size_t(item)];
    {
        Node& leaf = m_Nodes[size_t(node)];
        Widen(leaf, leaf.first, leaf.count);
        node = m_Parent[size_t(node)];
    }
    while (node >= 0) {
        Node& n = m_Nodes[size_t(node)];
        const TreeBox l = BoxOf(m_Nodes[size_t(n.first)]);
        const TreeBox r = BoxOf(m_Nodes[size_t(n.first + 1)]);
        TreeBox box;
        D3DXVec3Minimize(&box.mn, &l.mn, &r.mn);
        D3DXVec3Maximize(&box.mx, &l.mx, &r.mx);
        SetBox(n, box);
        node = m_Parent[size_t(node)];
    }
    SetMargin();
}
