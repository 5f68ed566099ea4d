// The mesh cache: one load per path, the game's axes, centring, emboss
// coordinates, draw ranges, the "!opt\" file written and reused on the next
// start, the limits and their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/engine/ObjectPayloads.h"
#include "platform/fs/FileSystem.h"
#include "tests/support/TempDir.h"
#include "world/mesh/EMeshMgr.h"

using namespace pgfx;

namespace {

// A .x text with one triangle per entry of `tris` (three points each) and,
// when `materials` > 0, a material list giving triangle i material attr[i].
std::string MeshText(const std::vector<D3DXVECTOR3>& pts, const std::vector<int>& attr = {}, int materials = 0,
                     bool withUv = true) {
    std::string s = "xof 0302txt 0032\nMesh {\n" + std::to_string(pts.size()) + ";\n";
    for (size_t i = 0; i < pts.size(); ++i)
        s += std::to_string(pts[i].x) + ";" + std::to_string(pts[i].y) + ";" + std::to_string(pts[i].z) +
             (i + 1 < pts.size() ? ";,\n" : ";;\n");
    size_t nf = pts.size() / 3;
    s += std::to_string(nf) + ";\n";
    // Face f takes points 3f, 3f + 1 and 3f + 2, so no two faces share a vertex: face 1 is written
    // as 3;3,4,5. Points left over after the last full triple are listed but used by no face.
    for (size_t f = 0; f < nf; ++f)
        s += "3;" + std::to_string(3 * f) + "," + std::to_string(3 * f + 1) + "," + std::to_string(3 * f + 2) +
             (f + 1 < nf ? ";,\n" : ";;\n");
    if (withUv) {
        s += "MeshTextureCoords { " + std::to_string(pts.size()) + ";\n";
        for (size_t i = 0; i < pts.size(); ++i)
            s += std::to_string(0.125 * double(i)) + ";0.5;" + (i + 1 < pts.size() ? "," : ";\n");
        s += "}\n";
    }
    if (materials > 0) {
        s += "MeshMaterialList { " + std::to_string(materials) + "; " + std::to_string(nf) + ";\n";
        // attr is read once per face without a check, so a caller that asks for materials must
        // give at least one entry per triangle.
        for (size_t f = 0; f < nf; ++f) s += std::to_string(attr[f]) + (f + 1 < nf ? "," : ";;\n");
        // Blue alternates with the material number and the texture is named after it, so
        // neighbours can be told apart: material 1 has diffuse (0.5, 0.25, 1) and tex1.tga.
        for (int m = 0; m < materials; ++m)
            s += "Material { 0.5;0.25;" + std::to_string(m % 2) +
                 ";1.0;; 1.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { \"tex" + std::to_string(m) +
                 ".tga\"; } }\n";
        s += "}\n";
    }
    return s + "}\n";
}

// Triangle i has its right angle at x = 2i + offset and legs of length 1, so neighbours never
// touch and no point occurs twice. Triangles(3) gives nine distinct points with x from 0 to 5.
std::vector<D3DXVECTOR3> Triangles(int n, float offset = 0) {
    std::vector<D3DXVECTOR3> p;
    for (int i = 0; i < n; ++i) {
        float x = float(i) * 2 + offset;
        p.insert(p.end(), {{x, 0, 0}, {x, 1, 0}, {x + 1, 0, 0}});
    }
    return p;
}

// Vertices are read as raw 48-byte records: position (12), normal (12) and three pairs of texture
// coordinates (24), which is what FVF 0x312 adds up to. The caller must keep v below
// GetNumVertices, as nothing is checked here.
D3DXVECTOR3 Pos(ID3DXMesh* m, DWORD v) {
    float f[3];
    std::memcpy(f, m->VertexData().data() + size_t(v) * 48, 12);
    return D3DXVECTOR3(f[0], f[1], f[2]);
}

// Looks through all vertices, so a test need not know in what order the load leaves them. The
// comparison is exact, which suits the small whole numbers used here.
bool HasPosition(ID3DXMesh* m, const D3DXVECTOR3& p) {
    for (DWORD v = 0; v < m->GetNumVertices(); ++v)
        if (Pos(m, v) == p) return true;
    return false;
}

std::string LastConsoleLine() { return Console::Line(Console::kScrollLines - 1); }

// dir is declared before mgr, so the data folder exists before the manager and outlives it. Engine
// is global and a refused path sets m_bQuit, hence the reset on both sides of a test. A second
// EMeshMgr inside a test plays the next start of the game: it shares the files but none of the
// records.
class MeshCache : public ::testing::Test {
protected:
    void SetUp() override {
        Engine.m_bQuit = 0;
        ASSERT_TRUE(pfs::MakeDirectory("!opt"));
        ASSERT_TRUE(pfs::MakeDirectory("meshes"));
        ASSERT_TRUE(pfs::MakeDirectory("prefabs"));
    }
    void TearDown() override {
        mgr.DeleteAll();
        Engine.m_bQuit = 0;
    }
    testsupport::TempDataDir dir{"meshcache"};
    EMeshMgr mgr;
};

TEST_F(MeshCache, OnePathOneLoadWhateverTheCase) {
    dir.write("meshes/Box.x", MeshText(Triangles(2)));
    int a = mgr.AddMesh("meshes\\Box.x", 0, 1);
    ASSERT_EQ(a, 0);
    // With both the .x and its cache file gone, the second request can succeed only from the
    // record in memory. The cache name is the path with backslashes turned into underscores plus
    // "y.x": meshes\Box.x gives meshes_Box.xy.x.
    ASSERT_TRUE(pfs::Delete("meshes\\Box.x"));
    ASSERT_TRUE(pfs::Delete("!opt\\meshes_Box.xy.x"));
    EXPECT_EQ(mgr.AddMesh("MESHES\\box.x", 0, 1), a);  // nothing is read again
    EXPECT_EQ(mgr.head->next, nullptr);
    EXPECT_EQ(mgr.FindMesh("meshes\\BOX.X"), mgr.GetRecord(a));
    EXPECT_EQ(mgr.AddMesh("", 0, 1), -1);
    EXPECT_EQ(mgr.AddMesh(nullptr, 0, 1), -1);
    // Slots run from 0 to 1023, so 1024 is the first number past the end.
    EXPECT_EQ(mgr.GetRecord(1024), nullptr);
    EXPECT_EQ(mgr.GetMesh(-1), nullptr);
}

TEST_F(MeshCache, FirstLoadTurnsAxesAndSetsBoundsAndEmboss) {
    dir.write("meshes/tri.x", MeshText({{1, 2, 3}, {0, 0, 0}, {-1, 1, 0}}));
    int s = mgr.AddMesh("meshes\\tri.x", 0, 1);
    ASSERT_GE(s, 0);
    strmesh* r = mgr.GetRecord(s);
    ASSERT_NE(r->pMesh, nullptr);
    EXPECT_EQ(r->pMesh->GetFVF(), 0x312u);
    EXPECT_TRUE(HasPosition(r->pMesh, {1, -3, 2}));  // (x, y, z) -> (x, -z, y)
    EXPECT_TRUE(HasPosition(r->pMesh, {-1, 0, 1}));
    EXPECT_EQ(r->boxMin, D3DXVECTOR3(-1, -3, 0));
    EXPECT_EQ(r->boxMax, D3DXVECTOR3(1, 0, 2));
    // The radius reaches from the origin to the farthest vertex, not from the middle of the box:
    // (1, -3, 2) gives 1 + 9 + 4 = 14.
    EXPECT_FLOAT_EQ(r->radius, std::sqrt(14.0f));
    EXPECT_EQ(r->centre, D3DXVECTOR3(0, 0, 0));
    // Bytes 24 to 39 of a vertex hold the first two texture coordinate pairs, behind position and
    // normal. The second pair is the first moved by a fixed step, up in u and down in v: u = 0.125
    // gives about 0.12776.
    for (DWORD v = 0; v < r->pMesh->GetNumVertices(); ++v) {
        float t[4];
        std::memcpy(t, r->pMesh->VertexData().data() + v * 48 + 24, 16);
        EXPECT_FLOAT_EQ(t[2], t[0] + 0.0027621358f);
        EXPECT_FLOAT_EQ(t[3], t[1] - 0.0027621358f);
    }
    ASSERT_NE(r->pDrawMesh, nullptr);
    EXPECT_EQ(mgr.GetDrawMesh(s), r->pDrawMesh);
    EXPECT_EQ(r->pDrawMesh->VertexData(), r->pMesh->VertexData());
}

TEST_F(MeshCache, CacheFileIsWrittenAndReusedOnTheNextStart) {
    dir.write("meshes/level1/door.x", MeshText(Triangles(3), {0, 1, 0}, 2));
    int s = mgr.AddMesh("meshes\\level1\\door.x", 0, 1);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(dir.exists("!opt/meshes_level1_door.xy.x"));
    EXPECT_EQ(dir.read("!opt/meshes_level1_door.xy.x").substr(0, 16), "xof 0302bin 0032");
    std::vector<uint8_t> first = mgr.GetMesh(s)->VertexData();
    std::vector<uint16_t> firstIdx = mgr.GetMesh(s)->IndexData();

    // Next start: the .x has changed but the cache is what gets read.
    dir.write("meshes/level1/door.x", "xof 0302txt 0032\nthis is not read\n");
    // mgr still holds this mesh and would answer from its record, so a fresh manager is needed to
    // send the load to disk.
    EMeshMgr next;
    int t = next.AddMesh("meshes\\level1\\door.x", 0, 1);
    ASSERT_GE(t, 0);
    strmesh* r = next.GetRecord(t);
    EXPECT_EQ(r->pMesh->VertexData(), first);
    EXPECT_EQ(r->pMesh->IndexData(), firstIdx);
    EXPECT_EQ(r->numMaterials, 2u);
    const D3DXMATERIAL* m = static_cast<const D3DXMATERIAL*>(r->pMaterials->GetBufferPointer());
    EXPECT_STREQ(m[1].pTextureFilename, "tex1.tga");
    EXPECT_FLOAT_EQ(r->pMeshMaterials[1].Ambient.b, r->pMeshMaterials[1].Diffuse.b);  // ambient = diffuse
    EXPECT_FLOAT_EQ(r->pMeshMaterials[1].Ambient.b, 1.0f);
    // TearDown empties only the fixture's manager, so a manager local to a test is emptied by the
    // test.
    next.DeleteAll();
}

// What a load of a mesh gives its users: each face as its attribute and
// three positions, the materials and the bounds.
struct Loaded {
    // A multiset, so the order of the faces does not matter but a face that occurs twice counts
    // twice. The order of corners within a face does matter, as it is part of the key.
    std::multiset<std::vector<float>> faces;
    std::vector<std::string> materials;  // diffuse, power and texture of each
    D3DXVECTOR3 boxMin, boxMax;
    float radius = 0;
    int drawnTriangles = 0;
    bool operator==(const Loaded& o) const {
        return faces == o.faces && materials == o.materials && boxMin == o.boxMin && boxMax == o.boxMax &&
               radius == o.radius && drawnTriangles == o.drawnTriangles;
    }
};

Loaded Describe(const strmesh* r) {
    Loaded l;
    ID3DXMesh* m = r->pMesh;
    for (DWORD f = 0; f < m->GetNumFaces(); ++f) {
        // Ten floats per face: the attribute, then x, y and z of three corners. Positions are
        // looked up through the indices, so a mesh with renumbered vertices still gives the same
        // key.
        std::vector<float> t{float(m->AttributeData()[f])};
        for (int k = 0; k < 3; ++k) {
            D3DXVECTOR3 p = Pos(m, m->IndexData()[f * 3 + DWORD(k)]);
            t.insert(t.end(), {p.x, p.y, p.z});
        }
        l.faces.insert(t);
    }
    // Texture names come from pMaterials, colours and power from pMeshMaterials, both under the
    // same material number. std::to_string keeps six decimals, so smaller differences do not show.
    const D3DXMATERIAL* mt = static_cast<const D3DXMATERIAL*>(r->pMaterials->GetBufferPointer());
    for (uint32_t i = 0; i < r->numMaterials; ++i) {
        const D3DMATERIAL8& d = r->pMeshMaterials[i];
        l.materials.push_back(std::to_string(d.Diffuse.r) + " " + std::to_string(d.Diffuse.g) + " " +
                              std::to_string(d.Diffuse.b) + " " + std::to_string(d.Diffuse.a) + " " +
                              std::to_string(d.Power) + " " + (mt[i].pTextureFilename ? mt[i].pTextureFilename : "-"));
    }
    l.boxMin = r->boxMin;
    l.boxMax = r->boxMax;
    l.radius = r->radius;
    for (int i = 0; i < strmesh::kDrawRanges; ++i) l.drawnTriangles += r->drawTriangleCount[i];
    return l;
}

TEST_F(MeshCache, BowtiesLoadAndComeBackTheSameFromTheirCache) {
    struct Case {
        const char* fixture;
        DWORD faces;
        size_t materials;
    } cases[] = {{"bowtie.x", 4, 2}, {"bowtie2.x", 6, 3}, {"bowtieseam.x", 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        testsupport::CopyFixture(dir, std::string("xfile/") + c.fixture, std::string("meshes/") + c.fixture);
        const std::string path = std::string("meshes\\") + c.fixture;
        const std::string cache = std::string("!opt/meshes_") + c.fixture + "y.x";
        EMeshMgr first;
        int s = first.AddMesh(path.c_str(), 0, 1);
        ASSERT_GE(s, 0) << dir.read("!error.txt");
        ASSERT_TRUE(dir.exists(cache));
        Loaded built = Describe(first.GetRecord(s));
        EXPECT_EQ(built.faces.size(), c.faces);
        EXPECT_EQ(built.drawnTriangles, int(c.faces));  // every face lies in its material's draw range
        EXPECT_EQ(built.materials.size(), c.materials);
        first.DeleteAll();

        // The next start reads the cache, whatever the .x holds now.
        dir.write(std::string("meshes/") + c.fixture, "xof 0302txt 0032\nnot read\n");
        EMeshMgr next;
        int t = next.AddMesh(path.c_str(), 0, 1);
        ASSERT_GE(t, 0) << dir.read("!error.txt");
        EXPECT_EQ(Describe(next.GetRecord(t)), built);
        next.DeleteAll();
    }
    // Neither the builds nor the loads from the cache may have logged anything; a cache refused
    // and quietly rebuilt would leave its line here.
    EXPECT_FALSE(dir.exists("!error.txt"));
}

TEST_F(MeshCache, MissingFolderMeansNoCacheAndADamagedCacheIsRebuilt) {
    dir.write("meshes/a.x", MeshText(Triangles(1)));
    std::filesystem::remove_all(dir.path() / "!opt");
    ASSERT_GE(mgr.AddMesh("meshes\\a.x", 0, 1), 0);  // a failed cache write is silent
    EXPECT_FALSE(dir.exists("!opt/meshes_a.xy.x"));
    // Without this the next AddMesh would be answered from the record and never look at the
    // damaged file.
    mgr.DeleteAll();

    ASSERT_TRUE(pfs::MakeDirectory("!opt"));
    dir.write("!opt/meshes_a.xy.x", "xof 0302bin 0032\x01\x00\xff\xff\xff\x7f");
    int s = mgr.AddMesh("meshes\\a.x", 0, 1);
    ASSERT_GE(s, 0);
    EXPECT_EQ(mgr.GetMesh(s)->GetNumFaces(), 1u);
    EXPECT_NE(dir.read("!error.txt").find("meshes_a.xy.x"), std::string::npos);
    EXPECT_GT(dir.read("!opt/meshes_a.xy.x").size(), 100u);  // written anew from the .x
}

// Cache files in the saved layout that are still not the game's: damaged
// numbers, another vertex format, a face past its vertices. Each is refused
// with its line and written anew from the .x, the same bytes as the first.
TEST_F(MeshCache, ACacheInTheSavedLayoutButDamagedOrForeignIsRebuilt) {
    dir.write("meshes/b.x", MeshText(Triangles(3), {0, 1, 0}, 2));
    const int s0 = mgr.AddMesh("meshes\\b.x", 0, 1);
    ASSERT_GE(s0, 0);
    const std::string good = dir.read("!opt/meshes_b.xy.x");
    const Loaded first = Describe(mgr.GetRecord(s0));
    ID3DXMesh* m = mgr.GetMesh(s0);
    // The clone has no texture coordinates, so its file is a readable mesh in a vertex format
    // other than the game's. The clone is the test's own reference and is released once saved.
    ID3DXMesh* plain = nullptr;
    ASSERT_EQ(m->CloneMeshFVF(D3DXMESH_SYSTEMMEM, D3DFVF_XYZ | D3DFVF_NORMAL, nullptr, &plain), D3D_OK);
    ASSERT_EQ(D3DXSaveMeshToX("!opt\\foreign.x", plain, nullptr, nullptr, 0, D3DXF_FILEFORMAT_BINARY), D3D_OK);
    plain->Release();
    const std::string foreign = dir.read("!opt/foreign.x");
    mgr.DeleteAll();

    // The start of the Mesh block in binary .x form: a name token, the length 4, the name and the
    // token of the opening brace. The size 12 is passed because the bytes contain NULs, at which
    // the string would otherwise end.
    const std::string meshToken("\x01\x00\x04\x00\x00\x00Mesh\x0a\x00", 12);
    // Behind those 12 bytes comes the vertex count as an integer list of one (token 2, count 4,
    // value 4: 10 bytes), then the head of the float list (token 2, count 4: 6 bytes). rfind takes
    // the last match, so an earlier occurrence of the same bytes is not mistaken for the data.
    const size_t firstFloat = good.rfind(meshToken) + 12 + 10 + 6;
    // The last corner of the third face: after the list's token, count and
    // face count, two faces of four words and three words of the third.
    const size_t lastIndex = firstFloat + 9 * 12 + 6 + 4 + 2 * 16 + 12;
    // Overwrites four bytes in a copy of the good file. The length and all other bytes stay as
    // saved, so a refusal can be laid to that one value.
    auto put32 = [&](size_t at, uint32_t v) {
        std::string s = good;
        std::memcpy(s.data() + at, &v, 4);
        return s;
    };
    // firstFloat + 4 is the y of the first vertex, which becomes a NaN. lastIndex lies 108 + 6 + 4
    // + 32 + 12 = 162 bytes past firstFloat: each face is its corner count and three indices, so
    // three words into the third face is its last index. The nine vertices are numbered 0 to 8,
    // which makes 9 the lowest index out of range.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {{"NaN position", put32(firstFloat + 4, 0x7FC00000u)},
                 {"face index past the vertices", put32(lastIndex, 9)},
                 {"another vertex format", foreign}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("!opt/meshes_b.xy.x", c.bytes);
        // Each case starts without a log, so the line found below is its own. In the first round
        // there may be no file, which remove does not treat as an error.
        std::filesystem::remove(dir.path() / "!error.txt");
        int s = mgr.AddMesh("meshes\\b.x", 0, 1);
        ASSERT_GE(s, 0);
        EXPECT_EQ(Describe(mgr.GetRecord(s)), first);
        EXPECT_NE(dir.read("!error.txt").find("meshes_b.xy.x is unusable, rebuilding it"), std::string::npos);
        EXPECT_EQ(dir.read("!opt/meshes_b.xy.x"), good);
        // The record has to go, or the next round would find it and not read its damaged file.
        mgr.DeleteAll();
    }
}

TEST_F(MeshCache, PrefabsAreCentredOnlyWhenFirstBuiltWithTheFlag) {
    // The box runs from (10, 0, 0) to (12, 2, 4). Left uncentred, the last point (12, 0, 4) turns
    // into (12, -4, 0); centred it is first (1, -1, 2) and then turns into (1, -2, -1).
    const std::vector<D3DXVECTOR3> pts = {{10, 0, 0}, {10, 2, 0}, {12, 0, 4}};
    dir.write("prefabs/crate.x", MeshText(pts));
    dir.write("meshes/crate.x", MeshText(pts));
    int p = mgr.AddMesh("prefabs\\crate.x", 0, 1);
    int m = mgr.AddMesh("meshes\\crate.x", 0, 1);
    ASSERT_GE(p, 0);
    ASSERT_GE(m, 0);
    // Centred on the box centre (11, 1, 2), then turned.
    EXPECT_EQ(mgr.GetRecord(p)->boxMin, D3DXVECTOR3(-1, -2, -1));
    EXPECT_EQ(mgr.GetRecord(p)->boxMax, D3DXVECTOR3(1, 2, 1));
    EXPECT_EQ(mgr.GetRecord(m)->boxMin, D3DXVECTOR3(10, -4, 0));  // not a prefab: not centred

    dir.write("prefabs/plain.x", MeshText(pts));
    int q = mgr.AddMesh("prefabs\\plain.x", 0, 0);
    ASSERT_GE(q, 0);
    EXPECT_EQ(mgr.GetRecord(q)->boxMin, D3DXVECTOR3(10, -4, 0));
    EMeshMgr next;  // the cache keeps it uncentred for a request with the flag
    // Centring is part of the build from the .x, and the cache stores its result. A load from the
    // cache does not centre again, so the request that first builds the file decides for the later
    // starts.
    int q2 = next.AddMesh("prefabs\\plain.x", 0, 1);
    ASSERT_GE(q2, 0);
    EXPECT_EQ(next.GetRecord(q2)->boxMin, D3DXVECTOR3(10, -4, 0));
    next.DeleteAll();
}

TEST_F(MeshCache, BadPathsAreLoggedAndEndTheGame) {
    for (const char* path : {"meshes\\my box.x", "meshes/box.x"}) {
        SCOPED_TRACE(path);
        // Cleared for each path, so the second case cannot pass on the flag set by the first.
        Engine.m_bQuit = 0;
        EXPECT_EQ(mgr.AddMesh(path, 0, 1), -1);
        EXPECT_EQ(Engine.m_bQuit, 1);
        std::string log = dir.read("!error.txt");
        EXPECT_NE(log.find(std::string(path) + "\n"), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("*** Mesh ") + path + " failed!"), std::string::npos) << log;
        EXPECT_EQ(LastConsoleLine(), std::string("*** Mesh ") + path + " failed!");
        EXPECT_EQ(mgr.head, nullptr);
        EXPECT_EQ(mgr.slots[0], nullptr);
    }
}

TEST_F(MeshCache, FailedLoadLeavesTheSlotFree) {
    dir.write("meshes/good.x", MeshText(Triangles(1)));
    // The face names vertex 5 while the list has three, numbered 0 to 2.
    dir.write("meshes/bad.x", "xof 0302txt 0032\nMesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,5;; }");
    ASSERT_EQ(mgr.AddMesh("meshes\\good.x", 0, 1), 0);
    EXPECT_EQ(mgr.AddMesh("meshes\\bad.x", 0, 1), -1);
    EXPECT_EQ(mgr.AddMesh("meshes\\missing.x", 0, 1), -1);
    // A path longer than the record holds is refused before anything is read.
    const std::string longPath = "meshes\\" + std::string(250, 'a') + ".x";
    EXPECT_EQ(mgr.AddMesh(longPath.c_str(), 0, 1), -1);
    EXPECT_NE(dir.read("!error.txt").find("*** Mesh " + longPath.substr(0, 200)), std::string::npos);
    // Slot 1 would have been the next to be filled. It is still null, and the good mesh stands at
    // the front of the list with nothing before it, so the failed loads left no record behind.
    EXPECT_EQ(mgr.slots[1], nullptr);
    EXPECT_EQ(mgr.head->slot, 0);
    EXPECT_EQ(mgr.head->prev, nullptr);
    EXPECT_NE(dir.read("!error.txt").find("face index past the vertex count"), std::string::npos);
    EXPECT_EQ(mgr.AddMesh("meshes\\good.x", 0, 1), 0);
}

TEST_F(MeshCache, TooManyDifferentMeshes) {
    // 1023 slots taken: the 1024th mesh gets the last slot, the 1025th none.
    static strmesh dummy;
    // The slots are filled directly and share one dummy that is never linked into the record list.
    // With 0 to 1022 taken, 1023 is the one left.
    for (int i = 0; i < 1023; ++i) mgr.slots[i] = &dummy;
    dir.write("meshes/one.x", MeshText(Triangles(1)));
    dir.write("meshes/two.x", MeshText(Triangles(2)));
    EXPECT_EQ(mgr.AddMesh("meshes\\one.x", 0, 1), 1023);
    EXPECT_EQ(mgr.AddMesh("meshes\\two.x", 0, 1), -1);
    EXPECT_EQ(LastConsoleLine(), "Too many different meshes!");
    EXPECT_NE(mgr.GetRecord(1023), nullptr);
    // The dummy was not made by the manager, so it is taken out before TearDown calls DeleteAll.
    // With room again, the mesh refused above loads and gets the lowest free slot.
    for (int i = 0; i < 1023; ++i) mgr.slots[i] = nullptr;
    EXPECT_EQ(mgr.AddMesh("meshes\\two.x", 0, 1), 0);
}

TEST_F(MeshCache, DrawRangesFollowTheSortedAttributes) {
    // Material 1 is named but no face uses it.
    dir.write("meshes/m.x", MeshText(Triangles(5), {2, 0, 2, 0, 2}, 3));
    // Sorted by attribute the faces run 0, 0, 2, 2, 2. Range 0 covers indices 0 to 5, so range 2
    // starts at 2 * 3 = 6, and its vertices follow directly on those of range 0.
    int s = mgr.AddMesh("meshes\\m.x", 0, 1);
    ASSERT_GE(s, 0);
    strmesh* r = mgr.GetRecord(s);
    EXPECT_EQ(r->numMaterials, 3u);
    EXPECT_EQ(r->drawTriangleCount[0], 2);
    EXPECT_EQ(r->drawFirstIndex[0], 0);
    // Draw ranges are indexed by material number, so the unused material 1 has an empty one. The
    // subset table below lists just the attributes in use, which is why its entry 1 belongs to
    // material 2.
    EXPECT_EQ(r->drawTriangleCount[1], 0);
    EXPECT_EQ(r->drawVertexCount[1], 0);
    EXPECT_EQ(r->drawTriangleCount[2], 3);
    EXPECT_EQ(r->drawFirstIndex[2], 6);
    EXPECT_EQ(r->drawFirstVertex[2], r->drawVertexCount[0]);
    // The working mesh's table, copied into the record.
    EXPECT_EQ(r->subsets[0].AttribId, 0u);
    EXPECT_EQ(r->subsets[1].AttribId, 2u);
    EXPECT_EQ(r->subsets[1].FaceStart, 2u);
    for (DWORD f = r->subsets[1].FaceStart; f < r->subsets[1].FaceStart + r->subsets[1].FaceCount; ++f)
        for (int k = 0; k < 3; ++k) {
            DWORD v = r->pMesh->IndexData()[f * 3 + DWORD(k)];
            EXPECT_GE(v, r->subsets[1].VertexStart);
            EXPECT_LT(v, r->subsets[1].VertexStart + r->subsets[1].VertexCount);
        }
    mgr.DrawSubset(s, 0);  // no device: draws nothing, fails nothing
    mgr.DrawSubset(5000, 0);
    mgr.RecreateOptimisedMeshes();
    EXPECT_EQ(r->drawTriangleCount[2], 3);
}

TEST_F(MeshCache, MoreThan512MaterialsKeep512) {
    const int n = 513;
    std::vector<int> attr(n);
    // Triangle i alone uses material i, so each draw range that is kept counts one triangle.
    for (int i = 0; i < n; ++i) attr[size_t(i)] = i;
    dir.write("meshes/many.x", MeshText(Triangles(n), attr, n, false));
    int s = mgr.AddMesh("meshes\\many.x", 0, 1);
    ASSERT_GE(s, 0);
    EXPECT_EQ(mgr.GetRecord(s)->numMaterials, 512u);
    EXPECT_EQ(mgr.GetRecord(s)->drawTriangleCount[63], 1);  // the draw ranges hold the first 64
    const std::string log = dir.read("!error.txt");
    EXPECT_NE(log.find("more than 64 materials"), std::string::npos);
    mgr.RecreateOptimisedMeshes();  // a device reset tells nothing again
    EXPECT_EQ(dir.read("!error.txt"), log);
    EMeshMgr next;
    int t = next.AddMesh("meshes\\many.x", 0, 1);
    ASSERT_GE(t, 0);
    // The cut to 512 also holds for the load from the cache; index 511 is the last material kept.
    EXPECT_EQ(next.GetRecord(t)->numMaterials, 512u);
    const D3DXMATERIAL* m = static_cast<const D3DXMATERIAL*>(next.GetRecord(t)->pMaterials->GetBufferPointer());
    EXPECT_STREQ(m[511].pTextureFilename, "tex511.tga");
    next.DeleteAll();
}

class SlotPayload : public MeshPayload {
public:
    explicit SlotPayload(int s) : slot(s) {}
    int slot;
};

// Tells the manager which mesh slot a placed object's payload uses. The answer is -1 for a null
// pointer and for a payload of another type, since dynamic_cast gives null for both.
int SlotOf(const WorldPayload* p) {
    const SlotPayload* s = dynamic_cast<const SlotPayload*>(p);
    return s ? s->slot : -1;
}

TEST_F(MeshCache, DeleteUnusedKeepsMeshesThatPlacedObjectsUse) {
    dir.write("meshes/a.x", MeshText(Triangles(1)));
    dir.write("meshes/b.x", MeshText(Triangles(2)));
    int a = mgr.AddMesh("meshes\\a.x", 0, 1);
    int b = mgr.AddMesh("meshes\\b.x", 0, 1);
    mgr.DeleteUnused();  // no query installed: nothing is known to be unused
    EXPECT_NE(mgr.GetRecord(a), nullptr);

    // Makes one object of the global Engine look like a placed one that uses mesh b, while nothing
    // uses a.
    EWorldObject* o = Engine.Slot(4000);
    SlotPayload payload(b);
    o->m_bActive = 1;
    o->m_iType = 0;
    o->m_pObject = &payload;
    mgr.SetSlotQuery(SlotOf);
    mgr.DeleteUnused();
    // payload lives on this test's stack, so the object lets go of it before the first assertion
    // that could end the test early.
    o->m_pObject = nullptr;
    o->m_bActive = 0;
    EXPECT_EQ(mgr.GetRecord(a), nullptr);
    ASSERT_NE(mgr.GetRecord(b), nullptr);
    EXPECT_EQ(mgr.head, mgr.GetRecord(b));
    EXPECT_EQ(mgr.head->next, nullptr);
    EXPECT_EQ(mgr.AddMesh("meshes\\a.x", 0, 1), a);  // the freed slot is taken again
}

}  // namespace
