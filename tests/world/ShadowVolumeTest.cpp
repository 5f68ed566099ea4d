// Stencil shadow volumes: the silhouette edge list, both builders on small
// meshes, the buffer cap and what Render sets on a recording device.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/console/Console.h"
#include "platform/d3dx/D3DXMesh.h"
#include "tests/support/TempDir.h"
#include "tests/world/ShadowTestDevice.h"
#include "world/shadows/EShadowVolume.h"

using namespace pgfx;
using namespace shadowtest;

namespace {

std::vector<D3DXVECTOR3> Vertices(const VolumeDevice& device, unsigned count) {
    std::vector<D3DXVECTOR3> out(count);
    if (count) std::memcpy(out.data(), device.last->bytes.data(), count * 12);
    return out;
}

bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = 1e-3f) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

// The unit cube's corners: bit 0 = x, bit 1 = y, bit 2 = z.
std::vector<D3DXVECTOR3> CubeCorners() {
    std::vector<D3DXVECTOR3> c;
    for (int i = 0; i < 8; ++i) c.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    return c;
}

// Twelve triangles, consistently wound (outward normal (p1-p0)x(p2-p0)).
std::vector<std::array<uint16_t, 3>> CubeFaces() {
    return {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
            {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
}

}  // namespace

TEST(SilhouetteEdges, SharedEdgesCancelAndTheLastEntryFillsTheGap) {
    using Edges = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        Edges added;
        Edges expected;
    };
    const Case cases[] = {
        {"same edge twice, only entry", {{1, 2}, {1, 2}}, {}},
        {"reversed edge, only entry", {{1, 2}, {2, 1}}, {}},
        {"middle entry cancels, last moves in", {{1, 2}, {3, 4}, {5, 6}, {4, 3}}, {{1, 2}, {5, 6}}},
        {"first entry cancels, last moves in", {{1, 2}, {3, 4}, {5, 6}, {2, 1}}, {{5, 6}, {3, 4}}},
        {"distinct edges kept in order", {{9, 8}, {8, 7}, {7, 9}}, {{9, 8}, {8, 7}, {7, 9}}},
    };
    for (const Case& c : cases) {
        SilhouetteEdge list[8]{};
        int count = 0;
        for (auto [a, b] : c.added) AddSilhouetteEdge(list, count, uint16_t(a), uint16_t(b));
        Edges got;
        for (int i = 0; i < count; ++i) got.push_back({list[i].a, list[i].b});
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(SilhouetteEdges, TheSharedListStopsAtItsSize) {
    SilhouetteEdge* list = SharedSilhouetteEdges();
    int count = kMaxSilhouetteEdges - 1;
    AddSilhouetteEdge(list, count, 11, 12);  // the last free entry
    EXPECT_EQ(count, kMaxSilhouetteEdges);
    EXPECT_EQ(list[kMaxSilhouetteEdges - 1].a, 11);
    AddSilhouetteEdge(list, count, 13, 14);  // refused, nothing scanned or written
    EXPECT_EQ(count, kMaxSilhouetteEdges);
}

TEST(ShadowVolume, CubeUnderADiagonalSunHasSixSilhouetteEdgesAndBothCaps) {
    TestMesh cube(CubeCorners(), CubeFaces());
    VolumeDevice device;
    EShadowVolume volume;
    volume.CreateBuffer(cube.mesh, &device);
    ASSERT_TRUE(volume.HasBuffer());
    EXPECT_EQ(volume.Capacity(), 8u * 8 + 96);
    EXPECT_EQ(device.created, (std::array<DWORD, 4>{(8 * 8 + 96) * 12, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_MANAGED}));

    const D3DXVECTOR3 L(100, 200, 300);  // not a body diagonal: scaled below
    const D3DXVECTOR3 diagonal(100, 100, 100);
    volume.BuildDirectional(cube.mesh, &diagonal);
    ASSERT_EQ(volume.VertexCount(), 72u);
    EXPECT_FALSE(volume.WorldSpace());
    const std::vector<D3DXVECTOR3> v = Vertices(device, 72);
    const D3DXVECTOR3 E = diagonal * 0.55f;
    const std::vector<D3DXVECTOR3> corners = CubeCorners();
    // Sides: quads A B A' / B B' A' along the hexagon that misses the two
    // corners on the diagonal.
    for (int q = 0; q < 6; ++q) {
        const D3DXVECTOR3* s = &v[q * 6];
        EXPECT_TRUE(Near(s[2], s[0] - E) && Near(s[5], s[0] - E)) << q;
        EXPECT_TRUE(Near(s[3], s[1]) && Near(s[4], s[1] - E)) << q;
        for (int k : {0, 1}) {
            EXPECT_FALSE(Near(s[k], corners[0]) || Near(s[k], corners[7])) << "side " << q;
        }
    }
    // Caps: the near triangle as wound, its far copy reversed; only the
    // triangles whose outward normal points along the extrusion.
    for (int c = 0; c < 6; ++c) {
        const D3DXVECTOR3* t = &v[36 + c * 6];
        D3DXVECTOR3 n, e1 = t[1] - t[0], e2 = t[2] - t[0];
        D3DXVec3Cross(&n, &e1, &e2);
        EXPECT_GT(D3DXVec3Dot(&n, &diagonal), 0) << "cap " << c;
        EXPECT_TRUE(Near(t[3], t[2] - E) && Near(t[4], t[1] - E) && Near(t[5], t[0] - E)) << c;
    }
    // A sun off the diagonal shows four side faces' outline: 6 edges still,
    // and the far cap follows the vector's own length.
    volume.BuildDirectional(cube.mesh, &L);
    EXPECT_EQ(volume.VertexCount() % 6, 0u);
    EXPECT_TRUE(Near(Vertices(device, 3)[2], Vertices(device, 1)[0] - L * 0.55f));
}

TEST(ShadowVolume, PointLightVerticesGoOutToTheRangeOrOneUnitBeyond) {
    // One triangle facing away from the light at the origin, moved by the
    // world matrix: 3 edges (18 side vertices) and no cap.
    TestMesh tri({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{{0, 1, 2}}});
    VolumeDevice device;
    EShadowVolume volume;
    volume.CreateBuffer(tri.mesh, &device);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 3, 0, 4);  // vertex 0 at distance 5
    const D3DXVECTOR3 light(0, 0, 0);
    struct Case {
        float range;
        float expectedLength;  // of vertex 0's extruded copy
    };
    for (const Case c : {Case{20, 20}, Case{5.5f, 6}, Case{2, 6}}) {
        volume.BuildPoint(tri.mesh, &light, world, c.range);
        EXPECT_TRUE(volume.WorldSpace());
        const unsigned n = volume.VertexCount();
        ASSERT_GT(n, 0u) << c.range;
        const std::vector<D3DXVECTOR3> v = Vertices(device, n);
        bool seen = false;
        for (unsigned q = 0; q + 5 < n && q < 18; q += 6) {
            if (!Near(v[q], D3DXVECTOR3(3, 0, 4))) continue;
            seen = true;
            EXPECT_TRUE(Near(v[q + 2], D3DXVECTOR3(3, 0, 4) * (c.expectedLength / 5))) << c.range;
        }
        EXPECT_TRUE(seen) << "the world-space vertex 0 starts a side, range " << c.range;
    }
}

TEST(ShadowVolume, RenderSetsAnIdentityWorldOnlyForWorldSpaceVolumes) {
    TestMesh cube(CubeCorners(), CubeFaces());
    VolumeDevice device;
    EShadowVolume volume;
    EXPECT_EQ(volume.Render(&device), 0u);  // no buffer: nothing set
    EXPECT_TRUE(device.draws.empty());
    volume.CreateBuffer(cube.mesh, &device);
    const D3DXVECTOR3 sun(-40, -90, 20);
    volume.BuildDirectional(cube.mesh, &sun);
    const unsigned sunVertices = volume.Render(&device);
    EXPECT_EQ(sunVertices, volume.VertexCount());
    EXPECT_TRUE(device.worlds.empty()) << "a sun volume keeps the mesh's world matrix";
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0], (std::array<DWORD, 3>{D3DPT_TRIANGLELIST, 0, sunVertices / 3}));
    EXPECT_EQ(device.shader, D3DFVF_XYZ);
    EXPECT_EQ(device.stream, 0u);
    EXPECT_EQ(device.stride, 12u);
    EXPECT_EQ(device.source, device.last);

    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 50, 0, 0);
    const D3DXVECTOR3 light(45, 2, 3);
    volume.BuildPoint(cube.mesh, &light, world, 400);
    volume.Render(&device);
    ASSERT_EQ(device.worlds.size(), 1u);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(std::memcmp(&device.worlds[0], &identity, sizeof identity), 0);

    volume.ReleaseBuffer();
    EXPECT_FALSE(volume.HasBuffer());
    EXPECT_EQ(volume.VertexCount(), 0u);
    EXPECT_EQ(volume.Render(&device), 0u);
}

TEST(ShadowVolume, ALargeMeshIsCappedLoggedAndPartial) {
    testsupport::TempDataDir dir("shadowvolume");
    // An 80 x 100 grid of 8,000 vertices, every triangle facing away from the
    // sun: caps only, far more than one buffer holds.
    std::vector<D3DXVECTOR3> points;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 80; ++x) points.push_back({float(x), float(y), 0});
    std::vector<std::array<uint16_t, 3>> faces;
    for (int y = 0; y + 1 < 100; ++y)
        for (int x = 0; x + 1 < 80; ++x) {
            const uint16_t a = uint16_t(y * 80 + x), b = uint16_t(a + 1), c = uint16_t(a + 80), d = uint16_t(c + 1);
            faces.push_back({a, b, c});
            faces.push_back({b, d, c});
        }
    TestMesh grid(points, faces);
    VolumeDevice device;
    EShadowVolume volume;
    volume.CreateBuffer(grid.mesh, &device);
    EXPECT_EQ(volume.Capacity(), 63994u);
    EXPECT_EQ(device.created[0], 63994u * 12);
    EXPECT_STREQ(Console::Line(Console::kScrollLines - 1), "MAX_NUM_VERTICES limit hit!");
    EXPECT_NE(dir.read("!error.txt").find("MAX_NUM_VERTICES limit hit!"), std::string::npos);

    // Each triangle's normal (p1-p0)x(p2-p0) is +z: the sun's vector along it
    // makes every triangle a cap.
    const D3DXVECTOR3 sun(0, 0, 500);
    volume.BuildDirectional(grid.mesh, &sun);
    EXPECT_EQ(volume.VertexCount(), 63990u);  // stops with fewer than 6 free
    const D3DXVECTOR3 light(40, 50, -10);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    volume.BuildPoint(grid.mesh, &light, world, 1000);
    EXPECT_EQ(volume.VertexCount(), 63978u);  // stops with fewer than 16 free

    // One vertex under the cap: no line, the exact size.
    std::vector<D3DXVECTOR3> small(points.begin(), points.begin() + 7987);
    TestMesh smaller(small, {{{0, 1, 80}}});
    EShadowVolume fits;
    fits.CreateBuffer(smaller.mesh, &device);
    EXPECT_EQ(fits.Capacity(), 8u * 7987 + 96);
}
