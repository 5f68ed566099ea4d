// Rigid-body save blocks from outside. The first byte picks the body: a box
// crate, a welded cube of split vertices, or a box built from a flat, line or
// point-sized mesh (which must never read an unfilled point list or a missing
// particle). The rest is read as the body's save block, by its own counts,
// into the body just built; a block that loads is then stepped for a few
// frames over a floor. Nothing may crash, overrun or loop without end.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "anim/rigid/ERigidBodyVerlet.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "fuzz/FuzzBaseSupport.h"
#include "platform/d3dx/D3DXMesh.h"
#include "tests/core/QueriesSupport.h"
#include "tests/support/SeamDoubles.h"

namespace {

// A placed mesh as the body reads it: its local box, its placement and, for
// the welded body, a cache-format mesh (48-byte vertices, 16-bit indices).
class BodyMesh final : public MeshPayload {
public:
    D3DXVECTOR3 lo{0, 0, 0}, hi{0, 0, 0}, pos{0, 0, 0};
    Orientation rot;
    ID3DXMesh* mesh = nullptr;
    void GetBoundingBox(D3DXVECTOR3* mn, D3DXVECTOR3* mx) const override {
        if (mn) *mn = lo;
        if (mx) *mx = hi;
    }
    void GetWorldMatrix(D3DXMATRIX* out) const override {
        D3DXMATRIX r, t;
        D3DXMatrixRotationQuaternion(&r, &rot.q);
        D3DXMatrixTranslation(&t, pos.x, pos.y, pos.z);
        D3DXMatrixMultiply(out, &r, &t);
    }
    void* GetD3DXMesh() const override { return mesh; }
    void SetPosition(const D3DXVECTOR3& p) override { pos = p; }
    void GetPosition(D3DXVECTOR3* out) const override { *out = pos; }
    void SetOrientation(const Orientation& o) override { rot = o; }
    void GetOrientation(Orientation* out) const override { *out = rot; }
};

// A cube of 24 split vertices, four to a face.
ID3DXMesh* SplitCube() {
    static const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3},
                                    {1, 2, 6, 5}, {3, 7, 6, 2}, {0, 1, 5, 4}};
    ID3DXMesh* m = nullptr;
    if (DxFailed(D3DXCreateMeshFVF(12, 24, 0, 0x312, nullptr, &m)) || !m) std::abort();
    D3DXVECTOR3 c[8];
    BoxCorners({-20, -20, -20}, {20, 20, 20}, c);
    std::vector<uint8_t>& v = m->VertexData();
    std::vector<uint16_t>& i = m->IndexData();
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 4; ++k) std::memcpy(v.data() + size_t(4 * f + k) * 48, &c[faces[f][k]], 12);
        const uint16_t b = uint16_t(4 * f);
        const uint16_t tri[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
        std::memcpy(i.data() + 6 * f, tri, sizeof tri);
    }
    return m;
}

struct Scene {
    testsupport::InertEngineServices services;
    EWorldObject owner;
    BodyMesh mesh;
    EWorldObject floor;
    TestMesh floorMesh;
    ID3DXMesh* cube = nullptr;

    Scene() {
        fuzzbase::UsePrivateDataRoot();
        g_Settings.consolelog = 0;
        g_Settings.raporttechs = 0;
        Engine.SetServices(&services);
        cube = SplitCube();
        owner.m_bActive = 1;
        owner.m_iType = OBJ_MESH;
        owner.m_dwState = STATE_DEFAULT;
        owner.m_pObject = &mesh;
        std::snprintf(owner.m_szFileName, sizeof owner.m_szFileName, "prefabs\\fuzz\\body.x");
        TestMesh::Subset sub;
        sub.vertices = {{-500, 0, -500}, {-500, 0, 500}, {500, 0, 500}, {500, 0, -500}};
        sub.indices = {0, 1, 2, 0, 2, 3};
        floorMesh.subsets.push_back(sub);
        floor.m_bActive = 1;
        floor.m_iType = OBJ_MESH;
        floor.m_dwState = STATE_DEFAULT;
        floor.m_pObject = &floorMesh;
        floorMesh.Place(&floor, {0, 0, 0}, D3DXQUATERNION(0, 0, 0, 1), D3DXVECTOR3(1, 1, 1));
        CatchTriangles.AddWorldObject(&floor);
    }
};

Scene& TheScene() {
    static Scene* scene = new Scene;
    return *scene;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scene& s = TheScene();
    const uint8_t pick = size ? data[0] : 0;
    if (size) ++data, --size;
    // Box crate, welded cube, then boxes from flat, line and point meshes.
    static const D3DXVECTOR3 kHalf[5] = {{40, 40, 40}, {20, 20, 20}, {40, 0, 30}, {40, 0, 0}, {0, 0, 0}};
    const int kind = pick % 5;
    s.mesh.lo = -kHalf[kind];
    s.mesh.hi = kHalf[kind];
    s.mesh.pos = D3DXVECTOR3(10, 60, -20);
    s.mesh.rot.FromYawPitchRoll(float(pick >> 3) * 0.1f, 0, 0);
    s.mesh.mesh = kind == 1 ? s.cube : nullptr;

    ERigidBodyVerlet body;
    RigidBodyParams p;
    p.m_iShape = kind == 1 ? 0 : (pick & 0x80) && kind >= 2 ? 2 + (pick >> 6 & 1) : 1;
    body.SetParams(p);
    body.Create(&s.owner);

    FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
    if (!f) return 0;
    const bool loaded = body.LoadGame(f, &s.owner);
    std::fclose(f);
    if (loaded && body.m_bBuilt) {
        body.Wake(1.0f, true);
        Engine.m_fFrameTime = 0.05f;
        for (int i = 0; i < 3; ++i) body.Update();
        body.Shoot({0, 100, 0}, {0, -100, 0}, 50);
        body.PushAll({1, 2, 3});
    }
    fuzzbase::RemoveLogs();
    return 0;
}
