#include "core/queries/MeshTrees.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "core/engine/ObjectPayloads.h"

namespace {
// One geometry's block: MeshTrees, its subsets' records, then the nodes and
// triangles they point at.
struct BlockFree {
    void operator()(void* p) const { ::operator delete(p, std::align_val_t(64)); }
};
using Block = std::unique_ptr<void, BlockFree>;

std::unordered_map<uint64_t, Block>& Registry() {
    static std::unordered_map<uint64_t, Block> registry;
    return registry;
}

struct Hash {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    void Int(int64_t v) { Bytes(&v, sizeof v); }
};

// The segment test solves for the point's place in the triangle from the
// dot products of its edges at the first corner; the rounding of that solve
// moves the accepted point by about 6 float steps times its distance from the
// corner, over the squared sine of the corner's angle. Above a squared sine of
// 0.1 that stays far below the tree's margins (a ten-thousandth of the tree's
// extent); a thinner triangle, or one whose edges overflow, is a sliver.
bool IsSliver(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const double l1 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
    const double l2 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
    return !(std::isfinite(nn) && std::isfinite(l1 * l2) && nn >= 0.1 * l1 * l2);
}

uint64_t GeometryKey(const MeshCollisionView& v) {
    Hash h;
    h.Int(v.subsetCount);
    for (int s = 0; s < v.subsetCount; ++s) {
        const MeshSubsetView& sub = v.subsets[s];
        h.Int(sub.vertexCount);
        h.Int(sub.triangleCount);
        if (sub.localVertices && sub.vertexCount > 0)
            h.Bytes(sub.localVertices, sizeof(D3DXVECTOR3) * size_t(sub.vertexCount));
        if (sub.indices && sub.triangleCount > 0) h.Bytes(sub.indices, 6 * size_t(sub.triangleCount));
    }
    return h.h;
}
}  // namespace

const MeshTrees* MeshTrees::For(const MeshCollisionView& view) {
    if (!view.subsets || view.subsetCount <= 0) return nullptr;
    const uint64_t key = GeometryKey(view);
    auto& reg = Registry();
    auto found = reg.find(key);
    if (found != reg.end()) {
        const auto* held = static_cast<const MeshTrees*>(found->second.get());
        if (held->SubsetCount() == view.subsetCount) return held;
    }

    // Each subset's tree and triangles, built apart first.
    struct Built {
        BoxTree tree;
        std::vector<TreeTriangle> triangles, slivers;
        int32_t triangleCount = 0, vertexCount = 0;
    };
    std::vector<Built> built(size_t(view.subsetCount));
    std::vector<TreeBox> boxes;
    std::vector<uint8_t> include;
    std::vector<TreeTriangle> prepared;
    for (int s = 0; s < view.subsetCount; ++s) {
        const MeshSubsetView& sub = view.subsets[s];
        Built& out = built[size_t(s)];
        const int n = (sub.indices && sub.localVertices) ? sub.triangleCount : 0;
        boxes.assign(size_t(n), TreeBox{});
        include.assign(size_t(n), 0);
        prepared.assign(size_t(n), TreeTriangle{});
        for (int t = 0; t < n; ++t) {
            if (!TriangleIndicesValid(sub.indices, t, sub.vertexCount)) continue;
            const uint16_t* i = sub.indices + 3 * t;
            const D3DXVECTOR3& a = sub.localVertices[i[0]];
            const D3DXVECTOR3& b = sub.localVertices[i[1]];
            const D3DXVECTOR3& c = sub.localVertices[i[2]];
            // The segment test refuses a triangle whose normal has every
            // component inside (-0.1, 0.1): such a triangle never hits.
            const D3DXVECTOR3 nn = Cross3(b - a, c - a);
            if (nn.x > -0.1f && nn.x < 0.1f && nn.y > -0.1f && nn.y < 0.1f && nn.z > -0.1f && nn.z < 0.1f) continue;
            TreeTriangle& r = prepared[size_t(t)];
            r.t0 = a;
            r.t1 = b;
            r.t2 = c;
            r.triangle = t;
            if (IsSliver(a, b, c)) {
                out.slivers.push_back(r);
                continue;
            }
            boxes[size_t(t)] = TriangleBox(a, b, c);
            include[size_t(t)] = 1;
        }
        out.triangleCount = sub.triangleCount;
        out.vertexCount = sub.vertexCount;
        out.tree.Build(boxes.data(), n, include.data(), 4);
        out.triangles.resize(size_t(out.tree.HeldCount()));
        for (int slot = 0; slot < out.tree.HeldCount(); ++slot)
            out.triangles[size_t(slot)] = prepared[size_t(out.tree.ItemAt(slot))];
    }

    // Then laid out in one block: the records, and per subset its nodes
    // (on line boundaries), triangles and slivers.
    auto up = [](size_t n) { return (n + 63) & ~size_t(63); };
    size_t size = up(sizeof(MeshTrees) + sizeof(Subset) * built.size());
    std::vector<size_t> at(built.size());
    for (size_t s = 0; s < built.size(); ++s) {
        at[s] = size;
        size += up(sizeof(BoxTree::Node) * size_t(built[s].tree.NodeCount()) +
                   sizeof(TreeTriangle) * (built[s].triangles.size() + built[s].slivers.size()));
    }
    Block block(::operator new(size, std::align_val_t(64)));
    char* base = static_cast<char*>(block.get());
    auto* trees = new (base) MeshTrees;
    auto* subsets = reinterpret_cast<Subset*>(base + sizeof(MeshTrees));
    for (size_t s = 0; s < built.size(); ++s) {
        const Built& b = built[s];
        char* p = base + at[s];
        auto* nodes = reinterpret_cast<BoxTree::Node*>(p);
        const BoxTree::View v = b.tree.GetView();
        for (int i = 0; i < b.tree.NodeCount(); ++i) new (nodes + i) BoxTree::Node(v.Nodes()[i]);
        auto* tris = reinterpret_cast<TreeTriangle*>(p + sizeof(BoxTree::Node) * size_t(b.tree.NodeCount()));
        std::copy(b.triangles.begin(), b.triangles.end(), tris);
        std::copy(b.slivers.begin(), b.slivers.end(), tris + b.triangles.size());
        Subset* out = new (subsets + s) Subset;
        out->tree = b.tree.NodeCount() ? BoxTree::View(nodes, v.Pad(), v.Modest()) : BoxTree::View();
        out->triangles = tris;
        out->slivers = tris + b.triangles.size();
        out->sliverCount = int32_t(b.slivers.size());
        out->triangleCount = b.triangleCount;
        out->vertexCount = b.vertexCount;
    }
    trees->m_iSubsets = int32_t(built.size());
    trees->m_pSubsets = subsets;
    reg[key] = std::move(block);
    return trees;
}

void MeshTrees::FreeAll() { Registry().clear(); }
