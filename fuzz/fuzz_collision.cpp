// The box queries and the player's sliding collision over a random world:
// the bytes make meshes of raw triangles with raw placements (non-finite and
// huge values included), a body box and a run of moves, box tests, lifts and
// position tests. Every loop of the collision has a fixed bound, so nothing
// may crash, overrun a buffer or run without end.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "anim/collision/EBoxCollision.h"
#include "anim/collision/EPlayerCollision.h"
#include "tests/core/QueriesSupport.h"
#include "tests/support/SeamDoubles.h"

#include "fuzz/FuzzBytes.h"

namespace {

using Bytes = FuzzBytes<220>;

// A body: a box around its origin and a position.
class BodyMesh final : public TestMesh {
public:
    D3DXVECTOR3 lo{-16, -64, -16}, hi{16, 64, 16}, at{0, 0, 0};
    void GetBoundingBox(D3DXVECTOR3* mn, D3DXVECTOR3* mx) const override {
        if (mn) *mn = lo;
        if (mx) *mx = hi;
    }
    void SetPosition(const D3DXVECTOR3& p) override { at = p; }
    void GetPosition(D3DXVECTOR3* out) const override {
        if (out) *out = at;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static testsupport::InertSeams seams;
    Bytes in{data, size};
    CatchTriangles.Clear();
    IntersectSegment.Clear();
    std::vector<std::unique_ptr<EWorldObject>> objects;
    std::vector<std::unique_ptr<TestMesh>> meshes;
    const int count = 1 + in.U8() % 6;
    for (int i = 0; i < count; ++i) {
        auto o = std::make_unique<EWorldObject>();
        auto m = std::make_unique<TestMesh>();
        TestMesh::Subset sub;
        const int verts = 3 + in.U8() % 9;
        for (int v = 0; v < verts; ++v) sub.vertices.push_back(in.V());
        const int tris = 1 + in.U8() % 10;
        for (int t = 0; t < 3 * tris; ++t) sub.indices.push_back(uint16_t(in.U8() % verts));
        m->subsets.push_back(sub);
        o->m_bActive = 1;
        o->m_iType = OBJ_MESH;
        o->m_dwState = 0x4 | (in.U8() & 0x8u);
        o->m_pObject = m.get();
        const D3DXVECTOR3 pos = in.V();
        m->Place(o.get(), pos, D3DXQUATERNION(0, 0, 0, 1), D3DXVECTOR3(1, 1, 1));
        CatchTriangles.AddWorldObject(o.get());
        objects.push_back(std::move(o));
        meshes.push_back(std::move(m));
    }
    EWorldObject body;
    BodyMesh bodyMesh;
    body.m_bActive = 1;
    body.m_iType = OBJ_MESH;
    body.m_dwState = 0x480;
    body.m_pObject = &bodyMesh;
    if (in.U8() & 1) {
        bodyMesh.lo = in.V();
        bodyMesh.hi = in.V();
    }
    bodyMesh.at = in.V();
    PlayerCollision.carryPending = 0;
    PlayerCollision.contactNormal = D3DXVECTOR3(0, 1, 0);
    Engine.m_fFrameTime = float(in.U8()) / 100.0f;
    while (in.n > 0) {
        const uint8_t op = in.U8() % 4;
        D3DXVECTOR3 p = in.V();
        switch (op) {
            case 0: {
                uint8_t onGround = 0;
                if (PlayerCollision.Move(&body, &p, &onGround, (in.U8() & 1) != 0)) bodyMesh.at = p;
                break;
            }
            case 1: PlayerCollision.IsBoxFree(&body, &p); break;
            case 2: CollisionQuery.m_BoxCollision.MovePlayer(&body, p); break;
            default: {
                bodyMesh.at = p;
                D3DXVECTOR3 out;
                CollisionQuery.m_BoxCollision.Wybij_Ponad_Grunt(&body, &out, in.F());
                break;
            }
        }
    }
    for (auto& o : objects) {
        CatchTriangles.RemoveWorldObject(o.get());
        o->m_pObject = nullptr;
    }
    body.m_pObject = nullptr;
    MeshTrees::FreeAll();
    return 0;
}
