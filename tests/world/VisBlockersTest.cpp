// The visibility blockers: quads built from blocker meshes in world space,
// hidden meshes, blocked segments, the table's limit and its clearing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console/Console.h"
#include "platform/d3dx/D3DXMesh.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorldSeamDoubles.h"
#include "tests/world/PathTestSupport.h"
#include "world/paths/VisBlockers.h"
#include "world/reader/EWorldMgr.h"

using namespace pathtest;

namespace {

// A mesh of 48-byte vertices at the points and the given 16-bit indices.
ID3DXMesh* MakeMesh(const std::vector<D3DXVECTOR3>& points, const std::vector<uint16_t>& indices) {
    ID3DXMesh* m = nullptr;
    ID3DXMesh::Create(pgfx::DWORD(indices.size() / 3), pgfx::DWORD(points.size()), D3DXMESH_SYSTEMMEM, 0x312,
                      nullptr, &m);
    std::vector<uint8_t> v(points.size() * 48, 0);
    for (size_t i = 0; i < points.size(); ++i) std::memcpy(&v[i * 48], &points[i], 12);
    m->Assign(std::move(v), indices, std::vector<pgfx::DWORD>(indices.size() / 3, 0));
    return m;
}

// The quad x0..x1 by y0..y1 in the plane z, as two triangles.
ID3DXMesh* Quad(float x0, float x1, float y0, float y1, float z) {
    return MakeMesh({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, {0, 1, 2, 0, 2, 3});
}

// Mesh payloads that own their D3DX mesh: the world reader's blocker meshes.
class QuadPayload final : public MeshPayload {
public:
    ID3DXMesh* mesh = Quad(-5, 5, -5, 5, 10);
    ~QuadPayload() override { mesh->Release(); }
    bool Create(const char*, bool) override { return true; }
    void* GetD3DXMesh() const override { return mesh; }
    void GetWorldMatrix(D3DXMATRIX* out) const override { D3DXMatrixIdentity(out); }
};

class QuadFactory final : public PayloadFactory {
public:
    MeshPayload* NewMesh() override { return new QuadPayload; }
};

class Blockers : public ::testing::Test {
protected:
    testsupport::TempDataDir dir{"blockers"};  // the console's log goes there
    testsupport::InertWorldSeams seams;
    TestObjects objects;
    std::vector<ID3DXMesh*> meshes;
    const D3DXVECTOR3 eye{0, 0, 0};

    void SetUp() override { VisBlockers::Clear(); }
    void TearDown() override {
        VisBlockers::Clear();
        for (ID3DXMesh* m : meshes) m->Release();
    }

    // A blocker object over the mesh, placed by `world`, added to the table.
    bool AddBlocker(ID3DXMesh* mesh, const D3DXVECTOR3& at = {0, 0, 0}) {
        meshes.push_back(mesh);
        EWorldObject* o = objects.Add("blocker");
        PlacedPayload& p = TestObjects::Payload(o);
        p.mesh = mesh;
        D3DXMatrixTranslation(&p.world, at.x, at.y, at.z);
        return VisBlockers::AddBlocker(o);
    }
    // A mesh object with the box -1..1 placed at `centre`, its position `pos`.
    EWorldObject* Box(const D3DXVECTOR3& centre, const D3DXVECTOR3& pos) {
        EWorldObject* o = objects.Add("crate");
        PlacedPayload& p = TestObjects::Payload(o);
        p.boxMin = D3DXVECTOR3(-1, -1, -1);
        p.boxMax = D3DXVECTOR3(1, 1, 1);
        D3DXMatrixTranslation(&p.world, centre.x, centre.y, centre.z);
        p.pos = pos;
        return o;
    }
    bool Blocked(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return VisBlockers::IsSegmentBlocked(&a, &b); }
};

TEST_F(Blockers, MeshIsHiddenOnlyWhenAllNinePointsAreBehindSomeQuad) {
    const struct {
        const char* what;
        std::vector<std::vector<float>> quads;  // x0, x1 at z 10, y -5..5
        D3DXVECTOR3 centre, pos;
        bool hidden;
    } cases[] = {
        {"all behind one quad", {{-5, 5}}, {0, 0, 20}, {0, 0, 20}, true},
        {"corners behind, position not", {{-5, 5}}, {0, 0, 20}, {30, 0, 20}, false},
        {"position behind, corners beside", {{-5, 5}}, {9, 0, 20}, {0, 0, 20}, false},
        {"split between two quads", {{-5, 0}, {0, 5}}, {0, 0, 20}, {1, 0, 20}, true},
        {"half of it uncovered", {{-5, 0}}, {0, 0, 20}, {-1, 0, 20}, false},
        {"in front of the quad", {{-5, 5}}, {0, 0, 5}, {0, 0, 5}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VisBlockers::Clear();
        for (const auto& q : c.quads) ASSERT_TRUE(AddBlocker(Quad(q[0], q[1], -5, 5, 10)));
        EXPECT_EQ(VisBlockers::IsMeshHidden(&eye, Box(c.centre, c.pos)), c.hidden);
    }
    EWorldObject* crate = Box({0, 0, 20}, {0, 0, 20});
    EXPECT_FALSE(VisBlockers::IsMeshHidden(nullptr, crate));
    EXPECT_FALSE(VisBlockers::IsMeshHidden(&eye, nullptr));
    crate->m_iType = OBJ_POINT_LIGHT;
    EXPECT_FALSE(VisBlockers::IsMeshHidden(&eye, crate));
    crate->m_iType = OBJ_MESH;
}

TEST_F(Blockers, QuadIsPlacedByItsWorldMatrix) {
    // Local quad at z 0, moved to x 2 and z 10: it covers x -3..7 there.
    ASSERT_TRUE(AddBlocker(Quad(-5, 5, -5, 5, 0), {2, 0, 10}));
    EXPECT_TRUE(Blocked({6, 0, 0}, {6, 0, 20}));
    EXPECT_FALSE(Blocked({-4, 0, 0}, {-4, 0, 20}));
    EXPECT_FALSE(Blocked({0, 0, 0}, {0, 0, 9}));  // ends short of it
    const D3DXVECTOR3 a(0, 0, 0);
    EXPECT_FALSE(VisBlockers::IsSegmentBlocked(&a, nullptr));
}

TEST_F(Blockers, OnlyTheFirstTwoTrianglesCount) {
    // A quad over x -5..0 and a third triangle over x 0..5.
    ASSERT_TRUE(AddBlocker(MakeMesh({{-5, -5, 10}, {0, -5, 10}, {0, 5, 10}, {-5, 5, 10}, {5, -5, 10}, {5, 5, 10}},
                                    {0, 1, 2, 0, 2, 3, 1, 4, 5})));
    EXPECT_TRUE(Blocked({-2, 1, 0}, {-2, 1, 20}));
    EXPECT_FALSE(Blocked({3, 1, 0}, {3, 1, 20}));
}

TEST_F(Blockers, MeshWithAnIndexPastItsVerticesIsRefused) {
    Console::Print("--");
    EXPECT_FALSE(AddBlocker(MakeMesh({{-5, -5, 10}, {5, -5, 10}, {5, 5, 10}}, {0, 1, 2, 0, 2, 7})));
    EXPECT_FALSE(Blocked({1, -1, 0}, {1, -1, 20}));
    EXPECT_EQ(std::string(Console::Line(Console::kScrollLines - 1)),
              "* VisBlockers.cpp * BuildBlocker() * bad blocker mesh: ");
    // Its record stays free for the next one.
    EXPECT_TRUE(AddBlocker(Quad(-5, 5, -5, 5, 10)));
    EXPECT_TRUE(Blocked({1, -1, 0}, {1, -1, 20}));
}

TEST_F(Blockers, ClearLeavesNothingBlocked) {
    ASSERT_TRUE(AddBlocker(Quad(-5, 5, -5, 5, 10)));
    EWorldObject* crate = Box({0, 0, 20}, {0, 0, 20});
    ASSERT_TRUE(VisBlockers::IsMeshHidden(&eye, crate));
    VisBlockers::Clear();
    EXPECT_FALSE(Blocked({0, 0, 0}, {0, 0, 20}));
    EXPECT_FALSE(VisBlockers::IsMeshHidden(&eye, crate));
}

TEST_F(Blockers, TheFiftyFirstBlockerOfAWorldIsRefused) {
    QuadFactory factory;
    Engine.SetPayloadFactory(&factory);
    std::string world;
    for (int i = 0; i < MAX_VISIBILITY_BLOCKERS + 1; ++i) world += "mesh models\\visibility_blocker.x\n";
    dir.write("worlds/b.w", world);
    Console::Print("--");
    EXPECT_TRUE(WorldMgr.LoadWorld("worlds\\b.w"));
    const std::vector<std::string> expected = {"--", "* VisBlockers.cpp * AddBlocker() * MAX_VISIBILITY_BLOCKERS exceeded!",
                                               "visibility blocker FAILED..."};
    std::vector<std::string> tail;
    for (int i = Console::kScrollLines - 3; i < Console::kScrollLines; ++i) tail.push_back(Console::Line(i));
    EXPECT_EQ(tail, expected);
    // Every blocker mesh is gone; the fifty quads block.
    for (int i = 0; i < EEngine::kMaxObjects; ++i) EXPECT_EQ(Engine.Slot(i)->m_bActive, 0) << i;
    EXPECT_TRUE(Blocked({1, -1, 0}, {1, -1, 20}));
    Engine.DeleteWorldObjects(true);
    Engine.SetPayloadFactory(nullptr);
}

}  // namespace
