// Differential target for the segment queries and catch triangles: the bytes
// make a small world (meshes of raw triangles, raw placements: non-finite and
// huge values included) and a run of segments and boxes; the tree-pruned
// answers must equal the literal walk's, bit for bit, and nothing may crash
// or walk without end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/core/QueriesSupport.h"

#include "fuzz/FuzzBytes.h"

namespace {

using Bytes = FuzzBytes<200>;

bool Same(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    IntersectSegment.Clear();
    CatchTriangles.Clear();
    std::vector<std::unique_ptr<EWorldObject>> objects;
    std::vector<std::unique_ptr<TestMesh>> meshes;
    const int count = 1 + in.U8() % 8;
    for (int i = 0; i < count; ++i) {
        auto o = std::make_unique<EWorldObject>();
        auto m = std::make_unique<TestMesh>();
        const int subsets = 1 + in.U8() % 2;
        for (int s = 0; s < subsets; ++s) {
            TestMesh::Subset sub;
            const int verts = 3 + in.U8() % 9;
            for (int v = 0; v < verts; ++v) sub.vertices.push_back(in.V());
            const int tris = 1 + in.U8() % 8;
            for (int t = 0; t < 3 * tris; ++t) sub.indices.push_back(uint16_t(in.U8() % (verts + 2)));  // some past the end
            sub.texture = in.U8();
            m->subsets.push_back(sub);
        }
        o->m_bActive = 1;
        o->m_iType = OBJ_MESH;
        o->m_dwState = 0x4 | (in.U8() & 0x88u);
        o->m_dwFlags = in.U8() & 0x10u ? 0x1000u : 0;
        o->m_pObject = m.get();
        const D3DXVECTOR3 pos = in.V(), scale = in.V();
        D3DXQUATERNION q(in.F(), in.F(), in.F(), in.F());
        m->Place(o.get(), pos, q, scale);
        IntersectSegment.AddObject(o.get());
        CatchTriangles.AddWorldObject(o.get());
        objects.push_back(std::move(o));
        meshes.push_back(std::move(m));
    }
    while (in.n > 0) {
        const D3DXVECTOR3 a = in.V(), b = in.V();
        SegmentQuery q;
        q.start = &a;
        q.end = &b;
        q.useCanSeeThru = in.U8() & 1;
        HitInfo want;
        LiteralQueries::Intersect(q.useCanSeeThru ? IntersectSegment.CanSeeThruTable() : IntersectSegment.IntersectTable(),
                                  q, &want);
        // In the baseline instructions and, where the processor has them, the wide ones.
        for (const bool wide : {false, true}) {
            BoxTree::UseWideTests(wide);
            HitInfo got;
            IntersectSegment.Intersect(&q, &got);
            if (want.hit != got.hit) std::abort();
            if (want.hit && (!Same(&want.point, &got.point, sizeof want.point) ||
                             !Same(&want.distance, &got.distance, sizeof want.distance) ||
                             !Same(&want.normal, &got.normal, sizeof want.normal) || want.mesh != got.mesh ||
                             want.face != got.face || want.texture != got.texture))
                std::abort();
        }

        const D3DXVECTOR3 lo = a, hi = b;
        const int cap = 1 + in.U8() % 40;
        const int kind = in.U8() % 4;
        std::vector<strCollisionTriangle> wb(static_cast<size_t>(cap)), gb(static_cast<size_t>(cap));
        int wn = 0, gn = 0;
        const bool wa = LiteralQueries::Collect(CatchTriangles.MeshTable(), lo, hi, &wn, wb.data(), cap, kind);
        const bool ga = CatchTriangles.Collect(lo, hi, &gn, gb.data(), cap, kind);
        if (wa != ga || wn != gn) std::abort();
        for (int r = 0; r < wn; ++r)
            if (wb[size_t(r)].owner != gb[size_t(r)].owner ||
                !Same(wb[size_t(r)].vertices, gb[size_t(r)].vertices, sizeof wb[0].vertices))
                std::abort();
    }
    for (auto& o : objects) {
        IntersectSegment.RemoveObject(o.get());
        CatchTriangles.RemoveWorldObject(o.get());
        o->m_pObject = nullptr;
    }
    MeshTrees::FreeAll();  // every input makes new geometry
    return 0;
}
