/*
 * Builds an eight-way tree of item boxes, refits it when a box moves, and tests one lane of a node
 * against a segment. Build copies the boxes and lists the kept items in m_Order; BuildNode then
 * groups that list with Split until each leaf is a run of slots. m_LeafOf leads from an item back
 * to its leaf lane, from which Refit renews the boxes up to the root. Both end in SetMargin,
 * because the padding and the modest flag that queries test with come from the root box.
 */
#include "core/queries/BoxTree.h"

#include <algorithm>
#include <cmath>

namespace {
float Axis(const D3DXVECTOR3& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }
float MaxAbs(const D3DXVECTOR3& v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }
// Half the surface of a box: what a split costs a random segment.
double HalfArea(const TreeBox& b) {
    // Widened before subtracting, so corners near the float limit cannot overflow. Sides 2, 3 and
    // 4 give 6 + 12 + 8 = 26, half of 52. An empty box gives infinity, so Split must not weigh one
    // by zero items.
    const double x = double(b.mx.x) - b.mn.x, y = double(b.mx.y) - b.mn.y, z = double(b.mx.z) - b.mn.z;
    return x * y + y * z + z * x;
}
void Grow(TreeBox& into, const TreeBox& b) {
    D3DXVec3Minimize(&into.mn, &into.mn, &b.mn);
    D3DXVec3Maximize(&into.mx, &into.mx, &b.mx);
}
// Inverted on every axis, so the first Grow yields exactly the box added.
constexpr TreeBox kEmpty{D3DXVECTOR3(INFINITY, INFINITY, INFINITY), D3DXVECTOR3(-INFINITY, -INFINITY, -INFINITY)};
// A float no greater than a double.
float FloatBelow(double v) {
    // The conversion rounds to nearest and may land above v: 0.1 becomes about 0.1000000015, and
    // the step down gives about 0.099999994. An entry fraction rounded up could make a lane look
    // farther than it is.
    float f = float(v);
    if (double(f) > v) f = std::nextafter(f, -INFINITY);
    return f;
}
}  // namespace

namespace {
bool ProcessorHasAvx2() {
#if defined(BOXTREE_WIDE)
    // s_bWide is set during static initialisation, when the processor data may not have been
    // gathered yet.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
}  // namespace

bool BoxTree::s_bWide = ProcessorHasAvx2();

// A query already under way keeps its choice, since Lanes copies the flag when constructed.
void BoxTree::UseWideTests(bool on) { s_bWide = on && ProcessorHasAvx2(); }

bool BoxHasNaN(const TreeBox& box) {
    return std::isnan(box.mn.x) || std::isnan(box.mn.y) || std::isnan(box.mn.z) || std::isnan(box.mx.x) ||
           std::isnan(box.mx.y) || std::isnan(box.mx.z);
}

// ---- nodes --------------------------------------------------------------------------------------

BoxTree::Node::Node() {
    // These values fail the slabs in either direction: the near edge is +inf times a positive
    // step, or -inf times a negative one, so the entry fraction is +inf and exceeds any exit.
    for (int ax = 0; ax < 3; ++ax)
        for (int lane = 0; lane < kLanes; ++lane) {
            mn[ax][lane] = INFINITY;
            mx[ax][lane] = -INFINITY;
        }
}

// Sets the box alone; child, count and leafLanes are left to BuildNode, which lets Refit reuse
// this.
void BoxTree::SetLane(Node& n, int lane, const TreeBox& box) {
    n.mn[0][lane] = box.mn.x, n.mn[1][lane] = box.mn.y, n.mn[2][lane] = box.mn.z;
    n.mx[0][lane] = box.mx.x, n.mx[1][lane] = box.mx.y, n.mx[2][lane] = box.mx.z;
}

TreeBox BoxTree::LaneBox(const Node& n, int lane) {
    return TreeBox{D3DXVECTOR3(n.mn[0][lane], n.mn[1][lane], n.mn[2][lane]),
                   D3DXVECTOR3(n.mx[0][lane], n.mx[1][lane], n.mx[2][lane])};
}

TreeBox BoxTree::NodeBox(const Node& n) {
    TreeBox box = kEmpty;
    // A used lane is a leaf (count above 0) or an inner node (child above 0). The root at 0 is
    // nobody's child, so zero in both fields marks an empty lane, while a leaf starting at slot 0
    // still shows by its count.
    for (int lane = 0; lane < kLanes; ++lane)
        if (n.count[lane] || n.child[lane] > 0) Grow(box, LaneBox(n, lane));
    return box;
}

// Takes slots of m_Order, not item numbers, and needs count of at least 1 because it starts from
// the first slot's box.
TreeBox BoxTree::RangeBox(int first, int count) const {
    TreeBox box = m_Boxes[size_t(m_Order[size_t(first)])];
    for (int i = 1; i < count; ++i) Grow(box, m_Boxes[size_t(m_Order[size_t(first + i)])]);
    return box;
}

// ---- probes -------------------------------------------------------------------------------------

bool BoxTree::Lanes::ReachesLane(const Node& n, int lane, float* t0out) const {
    const TreeProbe& p = m_Probe;
    const TreeBox box = LaneBox(n, lane);
    *t0out = 0.0f;
    if (!BoxesOverlap(p.mn, p.mx, box.mn, box.mx)) return false;
    if (m_Margin.mode == Margin::kOverlap) return true;
    if (m_Margin.mode == Margin::kFloat) {
        // The float slabs of the four-lane test, one lane at a time.
        const float a[3] = {p.a.x, p.a.y, p.a.z};
        float t0 = 0.0f, t1 = 1.0f;
        for (int ax = 0; ax < 3; ++ax) {
            // The overlap test above has already compared this coordinate, and the stored inverse
            // is 0 here.
            if (m_Flat[ax]) continue;
            const float lo = Axis(box.mn, ax) - m_Margin.pad, hi = Axis(box.mx, ax) + m_Margin.pad;
            // From 0 to 10 with a padded box of 3.9 to 6.1 this gives 0.39 and 0.61; run
            // backwards, the two come out swapped, hence the min and max below.
            const float u0 = (lo - a[ax]) * p.fInvD[ax], u1 = (hi - a[ax]) * p.fInvD[ax];
            t0 = std::max(t0, std::min(u0, u1));
            t1 = std::min(t1, std::max(u0, u1));
        }
        *t0out = t0;
        return t0 <= t1;
    }
    // The same test in double, for probes or trees whose coordinates are too
    // large or too unevenly scaled for the float form.
    const double pad = double(p.margin) + double(m_Margin.pad);
    double t0 = 0.0, t1 = 1.0;
    for (int ax = 0; ax < 3; ++ax) {
        const double a = Axis(p.a, ax);
        const double lo = double(Axis(box.mn, ax)) - pad, hi = double(Axis(box.mx, ax)) + pad;
        const double d = double(Axis(p.b, ax)) - a;
        if (d == 0.0) {
            if (a < lo || a > hi) return false;
            continue;
        }
        // A nonzero difference of two floats is at least about 1.4e-45, so its inverse stays
        // finite in double where float would overflow.
        const double inv = 1.0 / d;
        double u0 = (lo - a) * inv, u1 = (hi - a) * inv;
        if (u0 > u1) std::swap(u0, u1);
        t0 = std::max(t0, u0);
        t1 = std::min(t1, u1);
        if (t0 > t1) return false;
    }
    *t0out = FloatBelow(t0);
    return true;
}

// ---- building -----------------------------------------------------------------------------------

void BoxTree::SetMargin() {
    // An empty tree keeps its old margin, which goes unread because GetView returns a null view
    // for it.
    if (m_Nodes.empty()) return;
    const TreeBox box = NodeBox(m_Nodes[0]);
    const float extent = std::max(MaxAbs(box.mn), MaxAbs(box.mx));
    // A root box from -200 to 50 has extent 200 and pad 0.02. An infinite pad makes MarginFor fall
    // back to plain box overlap.
    m_fPad = std::isfinite(extent) ? 1e-4f * extent : INFINITY;
    m_bModest = extent < kTreeModest;
}

void BoxTree::Reserve(int items) {
    // One node per item is enough: every node below the root holds at least two items and splits
    // them into at least two lanes, so nodes cannot outnumber items. The minimum of 1 covers the
    // root.
    const size_t n = size_t(std::max(items, 1));
    m_Nodes.reserve(n);
    m_Order.reserve(n);
    m_LeafOf.reserve(n);
    m_Boxes.reserve(n);
}

// Clearing a vector keeps its capacity, so a Build within the reserved size does not allocate.
void BoxTree::Clear() {
    m_Nodes.clear();
    m_Order.clear();
    m_LeafOf.clear();
    m_Boxes.clear();
}

void BoxTree::Build(const TreeBox* boxes, int n, const uint8_t* include, int leafSize) {
    Clear();
    m_Boxes.assign(boxes, boxes + n);
    // Items left out stay at -1, so Contains denies them and Refit ignores them.
    m_LeafOf.assign(size_t(n), -1);
    for (int i = 0; i < n; ++i)
        if ((!include || include[i]) && !BoxHasNaN(boxes[i])) m_Order.push_back(i);
    if (m_Order.empty()) return;
    m_Nodes.emplace_back();
    // The lower bound keeps Split from being asked to divide a single item; the upper one is the
    // most a node's 16-bit count can hold.
    BuildNode(0, 0, int(m_Order.size()), 0, std::clamp(leafSize, 1, 0xFFFF));
    SetMargin();
}

// Needs at least two items and then leaves at least one on each side: the median takes count / 2,
// and cuts with an empty side are skipped. RangeBox and the recursion in BuildNode depend on this.
int BoxTree::Split(int first, int count, int depth) {
    // Binned surface-area split along the widest axis of the box centres;
    // a median split where the centres coincide or the tree grows deep.
    // Twice the centre; a box reaching both infinities counts as beyond
    // everything, so that the order stays total.
    auto centreOf = [&](int item, int ax) {
        const TreeBox& b = m_Boxes[size_t(item)];
        const double c = double(Axis(b.mn, ax)) + double(Axis(b.mx, ax));
        return std::isnan(c) ? double(INFINITY) : c;
    };
    double cmin[3], cmax[3];
    for (int ax = 0; ax < 3; ++ax) cmin[ax] = INFINITY, cmax[ax] = -INFINITY;
    for (int i = 0; i < count; ++i)
        for (int ax = 0; ax < 3; ++ax) {
            const double c = centreOf(m_Order[size_t(first + i)], ax);
            cmin[ax] = std::min(cmin[ax], c);
            cmax[ax] = std::max(cmax[ax], c);
        }
    int ax = 0;
    for (int k = 1; k < 3; ++k)
        if (cmax[k] - cmin[k] > cmax[ax] - cmin[ax]) ax = k;
    const double extent = cmax[ax] - cmin[ax];
    auto median = [&]() {
        const int half = count / 2;
        std::nth_element(m_Order.begin() + first, m_Order.begin() + first + half, m_Order.begin() + first + count,
                         [&](int l, int r) {
                             const double cl = centreOf(l, ax), cr = centreOf(r, ax);
                             // Equal centres are ordered by item number, so the comparison stays a
                             // strict total order.
                             return cl < cr || (!(cr < cl) && l < r);
                         });
        return half;
    };
    // Written as a negation to catch a NaN extent too, as from infinity minus infinity. Past half
    // the depth cap, medians cut each lane to about an eighth of its node's items, so an int-sized
    // range ends about eleven levels later, within the depth that sizes the query stack.
    if (!(extent > 0.0) || !std::isfinite(cmin[ax]) || !std::isfinite(cmax[ax]) || depth > kMaxDepth / 2)
        return median();

    constexpr int kBins = 16;
    TreeBox binBox[kBins];
    int binCount[kBins] = {};
    for (auto& b : binBox) b = kEmpty;
    auto binOf = [&](int item) {
        // With cmin 0 and extent 32, a value of 8 falls in bin 4; the largest, 32, gives 16 and is
        // clamped into bin 15.
        const int b = int((centreOf(item, ax) - cmin[ax]) / extent * kBins);
        return std::clamp(b, 0, kBins - 1);
    };
    for (int i = 0; i < count; ++i) {
        const int item = m_Order[size_t(first + i)];
        const int b = binOf(item);
        ++binCount[b];
        Grow(binBox[b], m_Boxes[size_t(item)]);
    }
    // Cost of each cut between bins: area times items on both sides.
    double rightCost[kBins] = {};
    TreeBox acc = kEmpty;
    int accCount = 0;
    // Runs from the right so that rightCost[b] covers bins b to 15; bin 0 is on the left of every
    // cut.
    for (int b = kBins - 1; b > 0; --b) {
        Grow(acc, binBox[b]);
        accCount += binCount[b];
        rightCost[b] = accCount ? HalfArea(acc) * accCount : 0.0;
    }
    acc = kEmpty;
    accCount = 0;
    int bestCut = -1;
    double bestCost = INFINITY;
    for (int b = 0; b < kBins - 1; ++b) {
        Grow(acc, binBox[b]);
        accCount += binCount[b];
        if (accCount == 0 || accCount == count) continue;
        const double cost = HalfArea(acc) * accCount + rightCost[b + 1];
        if (cost < bestCost) bestCost = cost, bestCut = b;
    }
    // Boxes with infinite sides can make every cost infinite or NaN, neither of which is below
    // bestCost, so no cut is chosen.
    if (bestCut < 0 || !std::isfinite(bestCost)) return median();
    // In place: a rebuild of the table's tree comes during a query, which
    // must not allocate.
    const auto mid = std::partition(m_Order.begin() + first, m_Order.begin() + first + count,
                                    [&](int item) { return binOf(item) <= bestCut; });
    return int(mid - (m_Order.begin() + first));
}

void BoxTree::BuildNode(int index, int first, int count, int depth, int leafSize) {
    // Up to eight parts: the part with the most items is split in two until
    // there are eight or every part fits a leaf.
    int partFirst[kLanes] = {first}, partCount[kLanes] = {count};
    int parts = 1;
    while (parts < kLanes) {
        int widest = -1;
        for (int i = 0; i < parts; ++i)
            if (partCount[i] > leafSize && (widest < 0 || partCount[i] > partCount[widest])) widest = i;
        if (widest < 0) break;
        // Split reorders slots inside this range alone, so the other parts stay valid. With
        // leafSize 4 and median splits, 20 items become 10 and 10, then four parts of 5, then
        // eight parts of 2 or 3.
        const int left = Split(partFirst[widest], partCount[widest], depth);
        partFirst[parts] = partFirst[widest] + left;
        partCount[parts] = partCount[widest] - left;
        partCount[widest] = left;
        ++parts;
    }
    // A node's inner children are made side by side before any of them is
    // built, so that a node and its children lie together (the top of a
    // tree can be asked of the memory in one run of lines).
    for (int lane = 0; lane < parts; ++lane) {
        const TreeBox box = RangeBox(partFirst[lane], partCount[lane]);
        if (partCount[lane] <= leafSize) {
            Node& n = m_Nodes[size_t(index)];
            SetLane(n, lane, box);
            n.child[lane] = partFirst[lane];
            n.count[lane] = uint16_t(partCount[lane]);
            n.leafLanes = uint8_t(n.leafLanes | (1 << lane));
            for (int i = 0; i < partCount[lane]; ++i)
                m_LeafOf[size_t(m_Order[size_t(partFirst[lane] + i)])] = kLanes * index + lane;
            continue;
        }
        const int child = int(m_Nodes.size());
        m_Nodes.emplace_back();
        // Taken after emplace_back, which may move the node array and leave an earlier reference
        // dangling.
        Node& n = m_Nodes[size_t(index)];
        SetLane(n, lane, box);
        n.child[lane] = child;
        n.count[lane] = 0;
        m_Nodes[size_t(child)].parent = index;
        m_Nodes[size_t(child)].parentLane = uint8_t(lane);
    }
    // The child index is read afresh each time, since building an earlier child may have moved the
    // array.
    for (int lane = 0; lane < parts; ++lane)
        if (partCount[lane] > leafSize)
            BuildNode(m_Nodes[size_t(index)].child[lane], partFirst[lane], partCount[lane], depth + 1, leafSize);
}

// The item keeps its leaf and slot, so no regrouping happens; after large moves the boxes still
// enclose their items but may overlap more.
void BoxTree::Refit(int item, const TreeBox& box) {
    if (!Contains(item)) return;
    m_Boxes[size_t(item)] = box;
    // Undoes the packing of BuildNode: node 5, lane 3 is stored as 43, and 43 >> 3 is 5 while 43 &
    // 7 is 3.
    const int code = m_LeafOf[size_t(item)];
    int node = code >> kLaneBits;
    {
        Node& n = m_Nodes[size_t(node)];
        const int lane = code & (kLanes - 1);
        // Recomputed from all items of the leaf, because growing the old box could not narrow it.
        SetLane(n, lane, RangeBox(n.child[lane], n.count[lane]));
    }
    // Goes from the leaf upward, as each parent lane is the union of the lanes just renewed below
    // it.
    while (m_Nodes[size_t(node)].parent >= 0) {
        const Node& n = m_Nodes[size_t(node)];
        SetLane(m_Nodes[size_t(n.parent)], n.parentLane, NodeBox(n));
        node = n.parent;
    }
    // Must follow the climb, since it reads the root's new lanes.
    SetMargin();
}
