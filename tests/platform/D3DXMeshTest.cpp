// Mesh objects: loading from .x, the clean-up / weld / validation steps, the
// attribute-sort property of the optimisation, cloning, bounds, and the save
// and reload round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "platform/d3dx/D3DXMesh.h"
#include "platform/d3dx/D3DXMeshFvf.h"
#include "platform/fs/FileSystem.h"
#include "platform/xfile/XFile.h"
#include "platform/xfile/XFileWriter.h"
#include "tests/platform/GfxTestSupport.h"
#include "tests/support/TempDir.h"

using namespace pgfx;

namespace {

// Exercises the D3DX-style mesh functions on .x files copied into a temporary data folder and on
// meshes built from arrays in memory. Small holders own the returned meshes and buffers, and
// helpers turn a mesh into order-free sets of triangles, so a test can compare contents before and
// after a reorder. The preparation tests share one order of calls: get an adjacency, clean, weld,
// validate, sort by attribute, then sort again for the vertex cache, with each step handing its
// updated adjacency to the next. Further tests draw subsets on a device and read pixels back. The
// last group saves meshes and checks that the direct reader gives what the general reader gives,
// or declines and leaves its outputs empty.
struct MeshRef {
    // Creating calls receive &ref.p and store a counted reference there; null means there is
    // nothing to release.
    ID3DXMesh* p = nullptr;
    ~MeshRef() {
        if (p) p->Release();
    }
    ID3DXMesh* operator->() const { return p; }
};

// The same ownership rule as MeshRef, for adjacency, material and remap buffers. Pointers obtained
// from GetBufferPointer are valid only while this holder lives.
struct BufRef {
    ID3DXBuffer* p = nullptr;
    ~BufRef() {
        if (p) p->Release();
    }
};

D3DXVECTOR3 Pos(ID3DXMesh* m, DWORD v) {
    float f[3];
    // Relies on the position being the first 12 bytes of a vertex, whatever follows it in the
    // stride. The copy avoids reading floats through a byte pointer. For vertex 3 of a 24-byte
    // format it reads bytes 72 to 83.
    std::memcpy(f, m->VertexData().data() + size_t(v) * m->GetNumBytesPerVertex(), 12);
    return D3DXVECTOR3(f[0], f[1], f[2]);
}

// A mesh of plain positions with the given faces.
MeshRef Make(const std::vector<D3DXVECTOR3>& pts, const std::vector<uint16_t>& idx, std::vector<DWORD> attrs = {},
             DWORD fvf = D3DFVF_XYZ) {
    MeshRef m;
    DWORD nf = DWORD(idx.size() / 3);
    // EXPECT is used because an ASSERT cannot return from a function that has a result. The null
    // check below then ends the helper early, and the caller gets an empty holder.
    EXPECT_EQ(D3DXCreateMeshFVF(nf, DWORD(pts.size()), D3DXMESH_SYSTEMMEM, fvf, nullptr, &m.p), D3D_OK);
    if (!m.p) return m;
    const DWORD stride = m->GetNumBytesPerVertex();
    // Zero filling matters for formats beyond plain positions: normals and texture coordinates
    // start out equal on all vertices, so two vertices at one point match in every byte until a
    // test changes one.
    std::vector<uint8_t> v(pts.size() * stride, 0);
    for (size_t i = 0; i < pts.size(); ++i) std::memcpy(v.data() + i * stride, &pts[i], 12);
    // An empty list puts every face in attribute 0; Assign needs one attribute per face.
    if (attrs.empty()) attrs.assign(nf, 0);
    m->Assign(std::move(v), idx, attrs);
    return m;
}

// The triangles of a mesh as position triples, for comparisons across reorders.
std::multiset<std::vector<float>> Triangles(ID3DXMesh* m, bool withAttr = true) {
    // A multiset keeps count of repeated triangles. The corner order is part of each key, so a
    // triangle whose corners were rotated or whose winding was flipped counts as a different one.
    std::multiset<std::vector<float>> out;
    for (DWORD f = 0; f < m->GetNumFaces(); ++f) {
        std::vector<float> t;
        // With the attribute as the first element, a face that moved to another material no longer
        // matches, even if its positions are intact.
        if (withAttr) t.push_back(float(m->AttributeData()[f]));
        for (int k = 0; k < 3; ++k) {
            D3DXVECTOR3 p = Pos(m, m->IndexData()[f * 3 + DWORD(k)]);
            t.insert(t.end(), {p.x, p.y, p.z});
        }
        out.insert(t);
    }
    return out;
}

class MeshFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The copies go into a folder per fixture, so tests can write new files beside them
        // without touching the sources.
        for (const char* f : {"cube.x", "multi.x", "frames.x", "skinned.x"})
            testsupport::CopyFixture(dir, std::string("xfile/") + f, std::string("meshes/") + f);
    }
    // File names given to the loaders are relative to this folder: what dir.write puts at
    // meshes/bad.x is loaded as meshes\bad.x.
    testsupport::TempDataDir dir{"d3dxmesh"};
};

TEST_F(MeshFiles, CubeLoadsWithOneVertexPerPositionAndNormal) {
    MeshRef m;
    BufRef adj, mats;
    DWORD nm = 0;
    // The name differs from the copied cube.x in case and uses a backslash, so this load also
    // depends on path lookup that accepts both.
    ASSERT_EQ(D3DXLoadMeshFromX("meshes\\CUBE.x", D3DXMESH_SYSTEMMEM, nullptr, &adj.p, &mats.p, &nm, &m.p), D3D_OK)
        << D3DXGetLastMeshError();
    EXPECT_EQ(m->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    // 12 bytes of position, 12 of normal and 8 for one texture set.
    EXPECT_EQ(m->GetNumBytesPerVertex(), 32u);
    EXPECT_EQ(m->GetNumVertices(), 24u);  // each corner meets three side normals
    EXPECT_EQ(m->GetNumFaces(), 12u);     // quads fanned into triangles
    ASSERT_EQ(nm, 1u);
    D3DXMATERIAL* mat = static_cast<D3DXMATERIAL*>(mats.p->GetBufferPointer());
    EXPECT_STREQ(mat[0].pTextureFilename, "crate.tga");
    EXPECT_FLOAT_EQ(mat[0].MatD3D.Power, 8.0f);
    // A closed box: every edge has a neighbour.
    ASSERT_EQ(adj.p->GetBufferSize(), 12u * 12u);
    // Three neighbours per face, one DWORD each: 12 faces give 36 entries, or 144 bytes.
    const DWORD* a = static_cast<const DWORD*>(adj.p->GetBufferPointer());
    for (DWORD i = 0; i < 36; ++i) EXPECT_NE(a[i], D3DX_UNUSED_FACE) << i;
    EXPECT_EQ(D3DXValidMesh(m.p, a), D3D_OK);
    // Welding keeps distinct normals apart.
    EXPECT_EQ(D3DXWeldVertices(m.p, nullptr, a, const_cast<DWORD*>(a), nullptr, nullptr), D3D_OK);
    EXPECT_EQ(m->GetNumVertices(), 24u);
}

TEST_F(MeshFiles, TextAndBinaryFilesGiveTheSameMesh) {
    for (const char* name : {"cube", "multi", "frames", "skinned"}) {
        SCOPED_TRACE(name);
        std::string text = std::string("meshes\\") + name + ".x";
        // Holds the text file first and then the output of Write, so it must be parsed before the
        // Write call replaces its contents.
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(xfile::ReadWholeFile(text.c_str(), bytes));
        xfile::Document doc;
        std::string err;
        ASSERT_TRUE(xfile::Parse(bytes.data(), bytes.size(), doc, err)) << err;
        xfile::WriteOptions opt;
        // The writer is given the templates that the source file declares, so the second file
        // describes its data in the same way as the first.
        opt.templates = doc.DeclaredTemplates();
        ASSERT_TRUE(xfile::Write(doc, opt, bytes, err)) << err;
        std::string bin = std::string("meshes\\") + name + "_bin.x";
        ASSERT_TRUE(xfile::WriteWholeFile(bin.c_str(), bytes));
        MeshRef a, b;
        DWORD na = 0, nb = 0;
        ASSERT_EQ(D3DXLoadMeshFromX(text.c_str(), D3DXMESH_SYSTEMMEM, nullptr, nullptr, nullptr, &na, &a.p), D3D_OK);
        ASSERT_EQ(D3DXLoadMeshFromX(bin.c_str(), D3DXMESH_SYSTEMMEM, nullptr, nullptr, nullptr, &nb, &b.p), D3D_OK);
        EXPECT_EQ(a->GetFVF(), b->GetFVF());
        // The vertex data is compared byte for byte, so a float that changed in its last bit
        // during writing or reading fails here.
        EXPECT_EQ(a->VertexData(), b->VertexData());
        EXPECT_EQ(a->IndexData(), b->IndexData());
        EXPECT_EQ(a->AttributeData(), b->AttributeData());
        EXPECT_EQ(na, nb);
    }
}

TEST_F(MeshFiles, FramesPlaceTheirMeshesAndMaterialsAreMerged) {
    MeshRef m;
    ASSERT_EQ(D3DXLoadMeshFromX("meshes\\frames.x", D3DXMESH_SYSTEMMEM, nullptr, nullptr, nullptr, nullptr, &m.p),
              D3D_OK)
        << D3DXGetLastMeshError();
    // The meshes of the frames end up in one vertex list. Vertex 1 is checked under the root
    // frame, vertices 3 and 5 under the arm, whose matrix is applied before the root's.
    ASSERT_EQ(m->GetNumVertices(), 6u);
    EXPECT_EQ(Pos(m.p, 1), D3DXVECTOR3(1, 10, 0));   // root frame: up by 10
    EXPECT_EQ(Pos(m.p, 3), D3DXVECTOR3(5, 10, -1));  // arm: turned, moved, then the root's move
    EXPECT_EQ(Pos(m.p, 5), D3DXVECTOR3(6, 10, -1));

    MeshRef s;
    BufRef mats;
    DWORD nm = 0;
    ASSERT_EQ(D3DXLoadMeshFromX("meshes\\multi.x", D3DXMESH_SYSTEMMEM, nullptr, nullptr, &mats.p, &nm, &s.p), D3D_OK);
    EXPECT_EQ(s->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    // Five faces: the first two use material 0 and the other three material 1. Attribute numbers
    // index the merged material list checked below.
    EXPECT_EQ(s->AttributeData(), (std::vector<DWORD>{0, 0, 1, 1, 1}));
    ASSERT_EQ(nm, 2u);
    D3DXMATERIAL* mat = static_cast<D3DXMATERIAL*>(mats.p->GetBufferPointer());
    // A material without a texture has a null name, not an empty string, so callers must test the
    // pointer before using it.
    EXPECT_EQ(mat[0].pTextureFilename, nullptr);
    EXPECT_STREQ(mat[1].pTextureFilename, "textures\\blue.tga");
    // The colour follows the 12 position bytes in a 16-byte vertex. For vertex 6 that is 6 * 16 +
    // 12 = byte 108.
    DWORD c0, c6;
    std::memcpy(&c0, s->VertexData().data() + 12, 4);
    std::memcpy(&c6, s->VertexData().data() + 6 * 16 + 12, 4);
    EXPECT_EQ(c0, 0xFFFF0000u);
    // The alpha byte is 0x80 here, which shows that transparency from the file is carried over and
    // not forced to opaque.
    EXPECT_EQ(c6, 0x800000FFu);
}

TEST_F(MeshFiles, SkinnedMeshGivesBonesInMeshVertices) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(xfile::ReadWholeFile("meshes\\skinned.x", bytes));
    xfile::Document doc;
    std::string err;
    ASSERT_TRUE(xfile::Parse(bytes.data(), bytes.size(), doc, err)) << err;
    const xfile::DataObject* body = doc.FindObject("Body");
    ASSERT_NE(body, nullptr);
    MeshRef m;
    D3DXSkinData skin;
    DWORD nm = 0;
    // Loads from an object of a document that is already parsed, and passes a skin structure to be
    // filled along with the mesh.
    ASSERT_EQ(D3DXLoadMeshFromXof(*body, D3DXMESH_MANAGED, nullptr, nullptr, nullptr, &nm, &m.p, &skin), D3D_OK);
    EXPECT_EQ(m->GetNumVertices(), 4u);
    EXPECT_EQ(nm, 1u);
    ASSERT_EQ(skin.boneNames, (std::vector<std::string>{"Bip01_Hips", "Bip01_Spine"}));
    // Element _42 is the y translation of a row-vector matrix.
    EXPECT_FLOAT_EQ(skin.boneOffsets[1]._42, -1.5f);
    EXPECT_EQ(skin.boneVertices[1], (std::vector<DWORD>{2, 3}));
    // The weights run parallel to the bone's vertex list. Bone 0 has four entries and so covers
    // all four vertices, while bone 1 adds vertices 2 and 3; those two have two bones each, which
    // gives the maximum of 2 below.
    EXPECT_EQ(skin.boneWeights[0], (std::vector<float>{1.0f, 1.0f, 0.5f, 0.5f}));
    EXPECT_EQ(skin.maxVertexInfluences, 2u);
    // Maps each mesh vertex to the file vertex it came from. It is the identity here because no
    // vertex was split while loading; with splits, the bone lists would have to follow this map.
    EXPECT_EQ(skin.vertexOrigin, (std::vector<DWORD>{0, 1, 2, 3}));
}

TEST_F(MeshFiles, LoadFailuresSayWhy) {
    MeshRef m;
    EXPECT_EQ(D3DXLoadMeshFromX("meshes\\none.x", D3DXMESH_SYSTEMMEM, nullptr, nullptr, nullptr, nullptr, &m.p),
              D3DERR_NOTFOUND);
    // The only face names vertex 9 while the mesh has vertices 0 to 2, so the text parses but the
    // mesh data must be refused.
    dir.write("meshes/bad.x", "xof 0302txt 0032\nMesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,9;; }");
    EXPECT_EQ(D3DXLoadMeshFromX("meshes\\bad.x", D3DXMESH_SYSTEMMEM, nullptr, nullptr, nullptr, nullptr, &m.p),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(m.p, nullptr);
    // The message is read straight after the failing call, since it describes the latest error and
    // not a particular mesh.
    EXPECT_NE(std::string(D3DXGetLastMeshError()).find("face index past the vertex count"), std::string::npos)
        << D3DXGetLastMeshError();
    // A well-formed file with no mesh in it has its own result code, so a caller can tell it from
    // damaged data.
    dir.write("meshes/empty.x", "xof 0302txt 0032\nFrame Nothing { }");
    EXPECT_EQ(D3DXLoadMeshFromX("meshes\\empty.x", D3DXMESH_SYSTEMMEM, nullptr, nullptr, nullptr, nullptr, &m.p),
              D3DXERR_LOADEDMESHASNODATA);
}

TEST(D3DXMesh, SixteenBitIndicesOnly) {
    ID3DXMesh* m = nullptr;
    // A 16-bit index reaches 65536 vertices at most, so 70000 cannot be addressed even by a mesh
    // of one face.
    EXPECT_EQ(D3DXCreateMeshFVF(1, 70000, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, nullptr, &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateMeshFVF(1, 3, D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT, D3DFVF_XYZ, nullptr, &m),
              D3DERR_INVALIDCALL);
    // A refused creation leaves the caller's pointer as it was, so nothing has to be released and
    // a raw pointer is enough.
    EXPECT_EQ(m, nullptr);
}

TEST(D3DXMesh, CleanSplitsBowtiesAndDropsRepeatedCorners) {
    // Two triangles touching only at vertex 0, and a face that repeats a corner.
    MeshRef m = Make({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}}, {0, 2, 1, 0, 4, 3, 1, 1, 2});
    // Three faces with three edges each.
    std::vector<DWORD> adj(9);
    m->GenerateAdjacency(0, adj.data());
    EXPECT_EQ(D3DXValidMesh(m.p, adj.data()), D3DXERR_INVALIDMESH);
    MeshRef c;
    // The same array is input and output. The result has fewer faces than the source, so it fits:
    // two faces fill the first 6 of the 9 entries, and the rest no longer mean anything.
    ASSERT_EQ(D3DXCleanMesh(m.p, adj.data(), &c.p, adj.data(), nullptr), D3D_OK);
    EXPECT_EQ(c->GetNumFaces(), 2u);
    // The five original vertices plus a second copy of vertex 0. The face with corners 1, 1, 2 is
    // gone, but both its vertices are still used by the first triangle.
    EXPECT_EQ(c->GetNumVertices(), 6u);
    // Entries 0 and 3 are the first corners of the two kept faces; both were index 0 before
    // cleaning.
    EXPECT_NE(c->IndexData()[0], c->IndexData()[3]);  // the fans no longer share vertex 0
    EXPECT_EQ(Pos(c.p, c->IndexData()[3]), D3DXVECTOR3(0, 0, 0));
    // adj now describes the cleaned mesh, so it must be paired with c and no longer with m.
    EXPECT_EQ(D3DXValidMesh(c.p, adj.data()), D3D_OK);
}

TEST(D3DXMesh, WeldMergesOnlyEqualVertices) {
    // A quad made of two triangles with their own copies of the shared edge,
    // plus an unused vertex.
    MeshRef m = Make({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {9, 9, 9}},
                     {0, 1, 2, 3, 4, 5});
    std::vector<DWORD> adj(6);
    m->GenerateAdjacency(0, adj.data());
    // Slot k of a face is the edge from corner k to the next one, so slot 2 of face 0 is the edge
    // from (1,1,0) back to (0,0,0). Face 1 has that edge through vertices 3 and 4.
    EXPECT_EQ(adj[2], 1u);  // shared positions make them neighbours before welding
    BufRef remap;
    ASSERT_EQ(D3DXWeldVertices(m.p, nullptr, adj.data(), adj.data(), nullptr, &remap.p), D3D_OK);
    // From seven vertices, 3 merges into 0, 4 merges into 2, and the unused 6 is dropped.
    EXPECT_EQ(m->GetNumVertices(), 4u);
    // Face 1 was 3, 4, 5. The first two become 0 and 2, and old vertex 5 moves down to 3.
    EXPECT_EQ(m->IndexData(), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    const DWORD* r = static_cast<const DWORD*>(remap.p->GetBufferPointer());
    // The remap goes from new to old: new vertex 3 was old vertex 5. A merged vertex is listed
    // under the copy that was kept.
    EXPECT_EQ((std::vector<DWORD>(r, r + 4)), (std::vector<DWORD>{0, 1, 2, 5}));
    // Same position, different normal: kept apart.
    MeshRef n = Make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {0, 2, 1, 3, 2, 1}, {},
                     D3DFVF_XYZ | D3DFVF_NORMAL);
    float up[3] = {0, 0, 1};
    // Vertex 3 starts at byte 3 * 24 and its normal 12 bytes later. Vertex 0 keeps the zero normal
    // from Make, so the two now differ in that field alone.
    std::memcpy(n->VertexData().data() + 3 * 24 + 12, up, 12);
    ASSERT_EQ(D3DXWeldVertices(n.p, nullptr, nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(n->GetNumVertices(), 4u);
}

// The first-load steps of the mesh cache: clean, weld with all epsilons 0
// and the adjacency in place, validate.
HRESULT CleanWeldValidate(MeshRef& m, std::vector<DWORD>& adj) {
    MeshRef cleaned;
    // If cleaning fails, m still holds the mesh it came with.
    HRESULT hr = D3DXCleanMesh(m.p, adj.data(), &cleaned.p, adj.data(), nullptr);
    if (DxFailed(hr)) return hr;
    // The caller's holder takes the cleaned mesh, and the old one goes to the local holder, which
    // releases it on whichever return follows.
    std::swap(m.p, cleaned.p);
    // Cleaning can drop faces, so the array is cut to the new face count. Callers that size
    // further arrays from adj must do so after this call.
    adj.resize(size_t(m->GetNumFaces()) * 3);
    D3DXWELDEPSILONS eps;
    // Welding renumbers vertices and updates the adjacency in place, so the check that follows
    // sees a matching pair.
    hr = D3DXWeldVertices(m.p, &eps, adj.data(), adj.data(), nullptr, nullptr);
    if (DxFailed(hr)) return hr;
    return D3DXValidMesh(m.p, adj.data());
}

TEST_F(MeshFiles, BowtiesStaySplitThroughCleanWeldAndValidate) {
    testsupport::CopyFixture(dir, "xfile/bowtie.x", "meshes/bowtie.x");
    testsupport::CopyFixture(dir, "xfile/bowtie2.x", "meshes/bowtie2.x");
    testsupport::CopyFixture(dir, "xfile/bowtieseam.x", "meshes/bowtieseam.x");
    struct Case {
        const char* file;
        // The vertex count rises once after loading, because cleaning gives each further fan its
        // own centre. The weld that follows must not undo this, although the copies are equal in
        // every field.
        DWORD faces, loadedVertices, weldedVertices;
    } cases[] = {
        {"meshes\\bowtie.x", 4, 7, 8},       // the centre gets a second copy
        {"meshes\\bowtie2.x", 6, 10, 12},    // both centres do
        {"meshes\\bowtieseam.x", 4, 9, 10},  // the seam's copies stay apart too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MeshRef m;
        BufRef adjBuf;
        ASSERT_EQ(D3DXLoadMeshFromX(c.file, D3DXMESH_SYSTEMMEM, nullptr, &adjBuf.p, nullptr, nullptr, &m.p), D3D_OK)
            << D3DXGetLastMeshError();
        EXPECT_EQ(m->GetNumVertices(), c.loadedVertices);
        const DWORD* a = static_cast<const DWORD*>(adjBuf.p->GetBufferPointer());
        // A private copy is needed because the steps below overwrite and resize the adjacency,
        // which the buffer object cannot do.
        std::vector<DWORD> adj(a, a + m->GetNumFaces() * 3);
        // Checks the premise first: the file as loaded really has a bowtie, so a later D3D_OK is
        // the work of the cleaning step.
        EXPECT_EQ(D3DXValidMesh(m.p, adj.data()), D3DXERR_INVALIDMESH);
        auto before = Triangles(m.p);
        ASSERT_EQ(CleanWeldValidate(m, adj), D3D_OK);
        EXPECT_EQ(m->GetNumFaces(), c.faces);
        EXPECT_EQ(m->GetNumVertices(), c.weldedVertices);
        // Splitting a centre duplicates a vertex but leaves positions, corner order and attributes
        // alone, so the triangle sets stay equal.
        EXPECT_EQ(Triangles(m.p), before);
        // Without an adjacency the weld joins faces by shared edges in
        // position, which a bowtie's fans do not have either.
        ASSERT_EQ(D3DXWeldVertices(m.p, nullptr, nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(m->GetNumVertices(), c.weldedVertices);
        // The adjacency from the earlier steps still fits, since this weld changed neither the
        // face order nor the number of vertices.
        EXPECT_EQ(D3DXValidMesh(m.p, adj.data()), D3D_OK);
    }
}

TEST(D3DXMesh, WeldNeverJoinsTwoCornersOfOneFace) {
    // Face 0 uses both copies 0 and 3 of one point (no area, but three
    // distinct vertices); its neighbours join each copy to the other across
    // their edges. Merging them would leave face 0 with a repeated corner.
    MeshRef m = Make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 1, 0}},
                     {0, 3, 1, 3, 2, 1, 1, 2, 4});
    std::vector<DWORD> adj(9);
    // Neighbours are found by position, so faces that use different copies of one point can still
    // be joined here.
    m->GenerateAdjacency(0, adj.data());
    ASSERT_EQ(D3DXWeldVertices(m.p, nullptr, adj.data(), adj.data(), nullptr, nullptr), D3D_OK);
    // Vertices 0 and 3 are equal in every byte, so the vertex data alone would allow a merge. All
    // five must survive because face 0 uses both.
    EXPECT_EQ(m->GetNumVertices(), 5u);
    EXPECT_EQ(D3DXValidMesh(m.p, adj.data()), D3D_OK);
}

// Seeded random meshes: fans that share their centres (bowties), exact and
// near copies of vertices, stray triangles over the same points and faces
// that repeat a corner. Clean, weld and validate always succeed, and the
// triangles that are left are the file's triangles that have three corners.
TEST(D3DXMesh, CleanWeldValidateHoldOnRandomMeshes) {
    // Each seed builds its own mesh, and the trace prints the seed, so a failing mesh can be
    // rebuilt alone.
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // A plain remainder is used with mt19937, whose number sequence the C++ standard fixes.
        // The same seed therefore gives the same picks with any standard library. n must be above
        // zero.
        auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
        const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
        // Eight floats in the order of the vertex format, 32 bytes without padding, so an array of
        // these can be copied into the mesh as it is.
        struct V {
            float p[3], n[3], t[2];
        };
        std::vector<V> verts;
        // Points on a coarse grid, so that stray triangles meet the fans.
        auto point = [&]() {
            // The grid has 5 * 5 * 2 = 50 points, few enough for repeats. The texture coordinates
            // are derived from x and y, so two vertices made at one point are equal in every
            // field.
            V v{{float(pick(5)), float(pick(5)), float(pick(2))}, {0, 0, 1}, {0, 0}};
            v.t[0] = v.p[0] / 4;
            v.t[1] = v.p[1] / 4;
            return v;
        };
        // A vertex for a fan corner: new, or a copy of an existing one (the
        // same in every field, or with another normal or other coordinates).
        auto corner = [&]() -> uint16_t {
            if (!verts.empty() && pick(3) == 0) {
                // A copy by value, as it is changed before being added. One copy in three gets
                // another normal and two in nine get other coordinates, so four in nine remain
                // exact duplicates.
                V c = verts[size_t(pick(int(verts.size())))];
                if (pick(3) == 0) c.n[0] = 1;
                else if (pick(3) == 0) c.t[0] += 0.5f;
                verts.push_back(c);
            } else {
                verts.push_back(point());
            }
            return uint16_t(verts.size() - 1);
        };
        std::vector<uint16_t> idx;
        std::vector<DWORD> attrs;
        std::vector<uint16_t> centres;
        for (int fan = 0, fans = 2 + pick(5); fan < fans; ++fan) {
            // From the second fan on, about half reuse the index of an earlier centre. Fans with
            // one centre index but no common edge are what forms a bowtie.
            uint16_t c = (!centres.empty() && pick(2)) ? centres[size_t(pick(int(centres.size())))] : corner();
            centres.push_back(c);
            uint16_t prev = corner();
            for (int k = 0, n = 1 + pick(4); k < n; ++k) {
                uint16_t next = corner();
                idx.insert(idx.end(), {c, prev, next});
                attrs.push_back(DWORD(pick(3)));
                // Consecutive triangles of a fan share the edge from the centre to this vertex, by
                // index.
                prev = next;
            }
        }
        for (int k = 0, n = pick(6); k < n; ++k) {
            uint16_t a = uint16_t(pick(int(verts.size())));
            uint16_t b = uint16_t(pick(int(verts.size())));
            // When c equals a, the face has corners a, b, a. Such faces are kept on purpose, so
            // that cleaning has something to drop.
            uint16_t c = pick(4) ? uint16_t(pick(int(verts.size()))) : a;  // sometimes a repeated corner
            // Leaves this stray out before anything is added, so the index and attribute lists
            // stay in step at three indices per attribute.
            if (a == b) continue;
            idx.insert(idx.end(), {a, b, c});
            attrs.push_back(DWORD(pick(3)));
        }
        MeshRef m;
        ASSERT_EQ(D3DXCreateMeshFVF(DWORD(attrs.size()), DWORD(verts.size()), D3DXMESH_SYSTEMMEM, fvf, nullptr, &m.p),
                  D3D_OK);
        std::vector<uint8_t> bytes(verts.size() * sizeof(V));
        std::memcpy(bytes.data(), verts.data(), bytes.size());
        m->Assign(std::move(bytes), idx, attrs);

        // Each triangle with its attribute and every field of its corners.
        auto faces = [&](ID3DXMesh* mesh, bool dropRepeats) {
            std::multiset<std::vector<float>> out;
            const std::vector<uint16_t>& ix = mesh->IndexData();
            for (DWORD f = 0; f < mesh->GetNumFaces(); ++f) {
                if (dropRepeats && (ix[f * 3] == ix[f * 3 + 1] || ix[f * 3 + 1] == ix[f * 3 + 2] ||
                                    ix[f * 3] == ix[f * 3 + 2]))
                    continue;
                // The braces build a list with one element, the attribute; 24 floats from the
                // three corners follow.
                std::vector<float> t{float(mesh->AttributeData()[f])};
                for (int k = 0; k < 3; ++k) {
                    float v[8];
                    std::memcpy(v, mesh->VertexData().data() + size_t(ix[f * 3 + DWORD(k)]) * sizeof(V), 32);
                    t.insert(t.end(), v, v + 8);
                }
                out.insert(t);
            }
            return out;
        };
        auto want = faces(m.p, true);  // a repeated corner draws nothing and is dropped
        std::vector<DWORD> adj(attrs.size() * 3);
        // Computed on the mesh as built, with the faces that cleaning will drop still included.
        m->GenerateAdjacency(0, adj.data());
        ASSERT_EQ(CleanWeldValidate(m, adj), D3D_OK);
        // Sized after the helper has shortened adj, so it matches the faces that are left.
        std::vector<DWORD> temp(adj.size());
        // The sort moves faces, so adj is out of date afterwards. It writes the new adjacency to
        // temp, and the second optimisation must be given that one.
        ASSERT_EQ(m->OptimizeInplace(D3DXMESHOPT_ATTRSORT, adj.data(), temp.data(), nullptr, nullptr), D3D_OK);
        ASSERT_EQ(m->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                                     temp.data(), nullptr, nullptr, nullptr),
                  D3D_OK);
        // Repeats are not filtered out this time, so a face with a repeated corner that survived
        // would show up as an extra entry.
        EXPECT_EQ(faces(m.p, false), want);
    }
}

// A strip of quads whose materials alternate and share edge vertices.
MeshRef InterleavedStrip(int quads) {
    // Two points per column, lower at even and upper at odd indices: n quads use 2n + 2 vertices.
    std::vector<D3DXVECTOR3> pts;
    for (int i = 0; i <= quads; ++i) {
        pts.push_back({float(i), 0, 0});
        pts.push_back({float(i), 1, 0});
    }
    std::vector<uint16_t> idx;
    std::vector<DWORD> attrs;
    for (int i = 0; i < quads; ++i) {
        // Quad 1 has a = 2, b = 3, c = 5 and d = 4. Quad 2 starts again from 4 and 5, so
        // neighbouring quads share two indices.
        uint16_t a = uint16_t(2 * i), b = uint16_t(2 * i + 1), c = uint16_t(2 * i + 3), d = uint16_t(2 * i + 2);
        idx.insert(idx.end(), {a, b, c, a, c, d});
        // Gives 0, 1, 2, 0, 1, 2 and so on along the strip. Neighbours therefore differ in
        // material, and the vertices between them are wanted by two attributes.
        DWORD attr = DWORD((i * 7) % 3);
        attrs.insert(attrs.end(), {attr, attr});
    }
    return Make(pts, idx, attrs, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
}

TEST(D3DXMesh, AttributeSortGivesContiguousFaceAndVertexRanges) {
    for (DWORD flags : {D3DXMESHOPT_ATTRSORT, D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE}) {
        SCOPED_TRACE(flags);
        MeshRef m = InterleavedStrip(9);
        auto before = Triangles(m.p);
        // The input adjacency is kept apart from the output because the check at the end of the
        // loop needs both.
        std::vector<DWORD> adjIn(m->GetNumFaces() * 3), adjOut(adjIn.size()), faceRemap(m->GetNumFaces());
        m->GenerateAdjacency(0, adjIn.data());
        ASSERT_EQ(m->OptimizeInplace(flags, adjIn.data(), adjOut.data(), faceRemap.data(), nullptr), D3D_OK);
        EXPECT_EQ(Triangles(m.p), before);  // same triangles with the same materials

        DWORD n = 0;
        // A null table asks for the number of ranges alone; the second call fills the array of
        // that size.
        m->GetAttributeTable(nullptr, &n);
        ASSERT_EQ(n, 3u);
        std::vector<D3DXATTRIBUTERANGE> t(n);
        m->GetAttributeTable(t.data(), &n);
        // Running totals that each range must start at. The strip has 20 vertices, but three
        // attributes with 3 quads of 4 corners each need 36 when no range may overlap another, so
        // shared vertices have to be duplicated.
        DWORD nextFace = 0, nextVertex = 0;
        for (DWORD i = 0; i < n; ++i) {
            EXPECT_EQ(t[i].AttribId, i);
            EXPECT_EQ(t[i].FaceStart, nextFace);      // ranges follow each other in faces
            EXPECT_EQ(t[i].VertexStart, nextVertex);  // and in vertices, without overlap
            for (DWORD f = t[i].FaceStart; f < t[i].FaceStart + t[i].FaceCount; ++f) {
                EXPECT_EQ(m->AttributeData()[f], i);
                for (int k = 0; k < 3; ++k) {
                    DWORD v = m->IndexData()[f * 3 + DWORD(k)];
                    // Every index must lie inside its own attribute's vertex range, since a draw
                    // call passes that range along with the faces.
                    EXPECT_GE(v, t[i].VertexStart);
                    EXPECT_LT(v, t[i].VertexStart + t[i].VertexCount);
                }
            }
            nextFace += t[i].FaceCount;
            nextVertex += t[i].VertexCount;
        }
        // The totals must use up the mesh, so no face or vertex is left outside the table.
        EXPECT_EQ(nextFace, m->GetNumFaces());
        EXPECT_EQ(nextVertex, m->GetNumVertices());
        // The adjacency follows the faces to their new places.
        for (DWORD f = 0; f < m->GetNumFaces(); ++f)
            for (int k = 0; k < 3; ++k) {
                // adjIn speaks in old face numbers. faceRemap[f] is the old number of new face f,
                // so this finds its old neighbour across edge k, which must then be turned into a
                // new number.
                DWORD g = adjIn[faceRemap[f] * 3 + DWORD(k)];
                DWORD want = D3DX_UNUSED_FACE;
                if (g != D3DX_UNUSED_FACE)
                    for (DWORD q = 0; q < m->GetNumFaces(); ++q)
                        if (faceRemap[q] == g) want = q;
                EXPECT_EQ(adjOut[f * 3 + DWORD(k)], want);
            }
        // A table that is too small receives only what fits.
        DWORD room = 1;
        // The count is capacity on entry and the number of entries written on return.
        D3DXATTRIBUTERANGE one{};
        m->GetAttributeTable(&one, &room);
        EXPECT_EQ(room, 1u);
        EXPECT_EQ(one.AttribId, 0u);
    }
}

// Vertices fetched per triangle through a 16-entry first-in first-out cache.
double MissesPerTriangle(const std::vector<uint16_t>& idx) {
    std::vector<uint16_t> fifo;
    size_t misses = 0;
    for (uint16_t v : idx) {
        // A hit leaves the queue as it is. A vertex leaves by the time it entered, however often
        // it was used since.
        if (std::find(fifo.begin(), fifo.end(), v) != fifo.end()) continue;
        ++misses;
        fifo.push_back(v);
        // The 17th entry pushes out the oldest one.
        if (fifo.size() > 16) fifo.erase(fifo.begin());
    }
    // The list must hold at least one triangle, or this divides zero by zero. Without any reuse
    // the result is 3.0, since each corner is then a miss.
    return double(misses) / double(idx.size() / 3);
}

TEST(D3DXMesh, VertexCacheOrderReusesVerticesAndItsRemapsAreExact) {
    // A 30 x 30 grid whose faces come in a scrambled order, with a corner
    // order that differs from face to face and two materials.
    const int n = 30;
    // 31 * 31 = 961 vertices and 30 * 30 * 2 = 1800 triangles, far more than the simulated cache
    // holds. The z values fold the surface so that it is not flat.
    std::vector<D3DXVECTOR3> pts;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) pts.push_back({float(x), float(y), float((x * y) % 3)});
    std::vector<std::array<uint16_t, 3>> tris;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // b lies one row above a. For x = 2 and y = 1, a is 33 and b is 64, which gives the
            // triangles 33, 64, 65 and 65, 34, 33.
            uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + n + 1);
            tris.push_back({a, b, uint16_t(b + 1)});
            tris.push_back({uint16_t(b + 1), uint16_t(a + 1), a});
        }
    std::mt19937 rng(7);
    // Whole triples are moved, so each triangle keeps its corner order and winding.
    std::shuffle(tris.begin(), tris.end(), rng);
    std::vector<uint16_t> idx;
    std::vector<DWORD> attrs;
    for (size_t f = 0; f < tris.size(); ++f) {
        idx.insert(idx.end(), tris[f].begin(), tris[f].end());
        // The column of the first corner decides. In the quad at x = 14 the first triangle starts
        // in column 14 and gets attribute 0, while the second starts in column 15 and gets 1, so
        // the border between the materials runs through quads.
        attrs.push_back(tris[f][0] % (n + 1) < n / 2 ? 0 : 1);
    }
    MeshRef m = Make(pts, idx, attrs);
    // These are copies, because the optimisation rewrites the mesh's own arrays and the remaps
    // refer to the old ones.
    const std::vector<uint16_t> oldIdx = m->IndexData();
    const std::vector<DWORD> oldAttr = m->AttributeData();
    // Confirms that the shuffled order is poor to begin with, or the bound after the optimisation
    // would prove little.
    EXPECT_GT(MissesPerTriangle(oldIdx), 1.5);
    std::vector<DWORD> faceRemap(m->GetNumFaces());
    BufRef vertexRemap;
    // The optimisation is given no adjacency here, so it has to work from the indices alone.
    ASSERT_EQ(m->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, nullptr,
                                 nullptr, faceRemap.data(), &vertexRemap.p),
              D3D_OK);
    EXPECT_LT(MissesPerTriangle(m->IndexData()), 0.8);
    // New face f is old face faceRemap[f], corner for corner, through the
    // vertex remap; every old face appears once.
    const DWORD* vr = static_cast<const DWORD*>(vertexRemap.p->GetBufferPointer());
    // One DWORD per new vertex, holding its old number. The count may exceed the old one, because
    // a vertex used by both materials gets a copy for each, and both entries then name the same
    // old vertex.
    ASSERT_EQ(vertexRemap.p->GetBufferSize(), m->GetNumVertices() * 4);
    std::vector<int> seen(oldAttr.size(), 0);
    for (DWORD f = 0; f < m->GetNumFaces(); ++f) {
        const DWORD g = faceRemap[f];
        // Stops before a bad face number is used to index the arrays below.
        ASSERT_LT(g, oldAttr.size());
        ++seen[g];
        EXPECT_EQ(m->AttributeData()[f], oldAttr[g]);
        // Goes from the new corner to its new vertex and through vr to the old vertex. The old
        // face must have that vertex at the same corner k, so a rotated triangle fails too.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(vr[m->IndexData()[f * 3 + DWORD(k)]], oldIdx[g * 3 + DWORD(k)]);
    }
    // With each number in range and counted exactly once, the face remap is a permutation.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), std::ptrdiff_t(seen.size()));
    for (DWORD v = 0; v < m->GetNumVertices(); ++v) EXPECT_EQ(Pos(m.p, v), pts[vr[v]]);

    // Optimised once, the mesh (and a clone of it) is left as it is by the
    // same optimisation again: identity remaps, and the data stays in place.
    MeshRef clone;
    ASSERT_EQ(m->CloneMeshFVF(D3DXMESH_SYSTEMMEM, m->GetFVF(), nullptr, &clone.p), D3D_OK);
    for (ID3DXMesh* again : {m.p, clone.p}) {
        // The address is kept, not the contents: if the second run built a new vertex array, the
        // comparison at the end of the loop would fail.
        const uint8_t* data = again->VertexData().data();
        const std::vector<uint16_t> before = again->IndexData();
        std::vector<DWORD> remap(again->GetNumFaces());
        // Runs the two optimisations in the order used after a first load. The remap comes from
        // the second call alone; a change made by this first one would show in the index
        // comparison.
        ASSERT_EQ(again->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_EQ(again->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, nullptr,
                                         nullptr, remap.data(), nullptr),
                  D3D_OK);
        for (DWORD f = 0; f < remap.size(); ++f) ASSERT_EQ(remap[f], f);
        EXPECT_EQ(again->IndexData(), before);
        EXPECT_EQ(again->VertexData().data(), data);
    }
}

TEST(D3DXMesh, CloneToTheGameFormatKeepsComponents) {
    MeshRef m = InterleavedStrip(2);
    const DWORD stride = m->GetNumBytesPerVertex();
    for (DWORD v = 0; v < m->GetNumVertices(); ++v) {
        float nuv[5] = {0, 0, -1, 0.25f * float(v), 0.5f};
        // Five floats after the position: a normal and one texture set, which fill the 32-byte
        // vertex. The values differ by vertex, so data copied from the wrong vertex is noticed.
        std::memcpy(m->VertexData().data() + v * stride + 12, nuv, 20);
    }
    MeshRef c;
    ASSERT_EQ(m->CloneMeshFVF(D3DXMESH_SYSTEMMEM, 0x312, nullptr, &c.p), D3D_OK);
    EXPECT_EQ(c->GetNumBytesPerVertex(), 48u);
    EXPECT_EQ(D3DXGetFVFVertexSize(0x312), 48u);
    // A clone changes the vertex layout and nothing else, so indices, attributes and any adjacency
    // made for the source still fit it.
    EXPECT_EQ(c->IndexData(), m->IndexData());
    EXPECT_EQ(c->AttributeData(), m->AttributeData());
    for (DWORD v = 0; v < c->GetNumVertices(); ++v) {
        float f[12];
        // The twelve floats are the position at 0 to 2, the normal at 3 to 5, the copied texture
        // set at 6 and 7, and two added sets at 8 to 11.
        std::memcpy(f, c->VertexData().data() + v * 48, 48);
        EXPECT_EQ(Pos(c.p, v), Pos(m.p, v));
        EXPECT_EQ(f[5], -1.0f);
        EXPECT_EQ(f[6], 0.25f * float(v));
        EXPECT_EQ(f[7], 0.5f);
        for (int k = 8; k < 12; ++k) EXPECT_EQ(f[k], 0.0f);  // new sets start at zero
    }
    MeshRef bad;
    // The exact error code is left open; any result other than D3D_OK passes.
    EXPECT_NE(m->CloneMeshFVF(D3DXMESH_SYSTEMMEM, 0x12345678, nullptr, &bad.p), D3D_OK);
}

TEST(D3DXMesh, BoundsAndNormals) {
    MeshRef m = Make({{1, 2, 3}, {-1, 0, 5}, {0, -4, 1}}, {0, 1, 2}, {}, D3DFVF_XYZ | D3DFVF_NORMAL);
    D3DXVECTOR3 lo, hi, c;
    float r = 0;
    ASSERT_EQ(D3DXComputeBoundingBox(m->VertexData().data(), 3, m->GetFVF(), &lo, &hi), D3D_OK);
    EXPECT_EQ(lo, D3DXVECTOR3(-1, -4, 1));
    EXPECT_EQ(hi, D3DXVECTOR3(1, 2, 5));
    ASSERT_EQ(D3DXComputeBoundingSphere(m->VertexData().data(), 3, m->GetFVF(), &c, &r), D3D_OK);
    // The centre is the average of the vertices, not the middle of the box: y is (2 + 0 - 4) / 3 =
    // -2/3, where the box would give -1.
    EXPECT_EQ(c, D3DXVECTOR3(0, -2.0f / 3.0f, 3));
    // The farthest vertex is (0, -4, 1), which lies 10/3 away in y and 2 in z, so the radius is
    // about 3.89.
    EXPECT_NEAR(r, std::sqrt((10.0f / 3) * (10.0f / 3) + 4), 1e-5);
    EXPECT_NE(D3DXComputeBoundingBox(nullptr, 3, m->GetFVF(), &lo, &hi), D3D_OK);

    // A quad in the z = 0 plane, clockwise seen from -z: normals face -z.
    MeshRef q = Make({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {0, 1, 2, 0, 2, 3}, {}, D3DFVF_XYZ | D3DFVF_NORMAL);
    // Make leaves the normals at zero, so the values read below come from this call. The edges
    // (0,1,0) and (1,1,0) of the first triangle have the cross product (0,0,-1).
    ASSERT_EQ(D3DXComputeNormals(q.p, nullptr), D3D_OK);
    for (DWORD v = 0; v < 4; ++v) {
        float n[3];
        std::memcpy(n, q->VertexData().data() + v * 24 + 12, 12);
        EXPECT_FLOAT_EQ(n[2], -1.0f);
    }
}

TEST_F(MeshFiles, SaveAndReloadRoundTrip) {
    for (DWORD format : {D3DXF_FILEFORMAT_BINARY, D3DXF_FILEFORMAT_TEXT}) {
        SCOPED_TRACE(format);
        MeshRef loaded, work;
        BufRef adj, mats;
        DWORD nm = 0;
        ASSERT_EQ(D3DXLoadMeshFromX("meshes\\multi.x", D3DXMESH_SYSTEMMEM, nullptr, &adj.p, &mats.p, &nm, &loaded.p),
                  D3D_OK);
        // The clone keeps the face order, so the adjacency loaded with the source mesh can be used
        // for it in the next call.
        ASSERT_EQ(loaded->CloneMeshFVF(D3DXMESH_SYSTEMMEM, 0x312, nullptr, &work.p), D3D_OK);
        ASSERT_EQ(work->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                                        static_cast<DWORD*>(adj.p->GetBufferPointer()), nullptr, nullptr, nullptr),
                  D3D_OK);
        // Distinct values in every texture set, so a lost set would show.
        for (DWORD v = 0; v < work->GetNumVertices(); ++v) {
            // Six floats for the three texture sets, written at byte 24 after position and normal.
            // Values such as 0.1f are not exact in binary, so the text format must write enough
            // digits to restore every bit.
            float t[6] = {0.1f * float(v), 0.2f, 0.3f, 0.4f * float(v), -0.5f, 0.6f};
            std::memcpy(work->VertexData().data() + v * 48 + 24, t, 24);
        }
        const D3DXMATERIAL* mt = static_cast<const D3DXMATERIAL*>(mats.p->GetBufferPointer());
        // Saving does not create missing folders. The same call succeeds once the folder exists,
        // so nothing but the folder can be the cause.
        ASSERT_EQ(D3DXSaveMeshToX("!opt\\meshes_multi.xy.x", work.p, nullptr, mt, nm, format), E_FAIL);  // no folder
        ASSERT_TRUE(pfs::MakeDirectory("!opt"));
        ASSERT_EQ(D3DXSaveMeshToX("!opt\\meshes_multi.xy.x", work.p, nullptr, mt, nm, format), D3D_OK)
            << D3DXGetLastMeshError();
        // The first 16 characters of the file hold the signature, the version, the format and the
        // float size.
        std::string head = dir.read("!opt/meshes_multi.xy.x").substr(0, 16);
        EXPECT_EQ(head, format == D3DXF_FILEFORMAT_BINARY ? "xof 0302bin 0032" : "xof 0302txt 0032");

        MeshRef back;
        BufRef mats2;
        DWORD nm2 = 0;
        ASSERT_EQ(D3DXLoadMeshFromX("!opt\\meshes_multi.xy.x", D3DXMESH_SYSTEMMEM, nullptr, nullptr, &mats2.p, &nm2,
                                    &back.p),
                  D3D_OK)
            << D3DXGetLastMeshError();
        EXPECT_EQ(back->GetFVF(), 0x312u);
        // The reloaded mesh must have the same vertex order and bytes, so loading must neither
        // merge nor reorder what was saved.
        EXPECT_EQ(back->VertexData(), work->VertexData());
        EXPECT_EQ(back->IndexData(), work->IndexData());
        EXPECT_EQ(back->AttributeData(), work->AttributeData());
        ASSERT_EQ(nm2, nm);
        const D3DXMATERIAL* mb = static_cast<const D3DXMATERIAL*>(mats2.p->GetBufferPointer());
        EXPECT_EQ(mb[0].pTextureFilename, nullptr);
        EXPECT_STREQ(mb[1].pTextureFilename, "textures\\blue.tga");
        EXPECT_FLOAT_EQ(mb[1].MatD3D.Power, 4.0f);
        EXPECT_FLOAT_EQ(mb[0].MatD3D.Diffuse.r, 1.0f);
        // Removes the folder again, because the next format begins by expecting the save to fail
        // without it.
        std::filesystem::remove_all(dir.path() / "!opt");
    }
    MeshRef m = InterleavedStrip(1);
    EXPECT_EQ(D3DXSaveMeshToX("x.x", m.p, nullptr, nullptr, 0, D3DXF_FILEFORMAT_COMPRESSED), E_NOTIMPL);
}

TEST_F(MeshFiles, FacesBeyondTheSavedMaterialsStayReadable) {
    // Three attributes, one material passed: the file pads the list.
    MeshRef m = InterleavedStrip(3);
    D3DXMATERIAL one{};
    one.MatD3D.Diffuse = {1, 0, 0, 1};
    // The faces use attributes 0, 1 and 2, but only material 0 is supplied.
    ASSERT_EQ(D3DXSaveMeshToX("few.x", m.p, nullptr, &one, 1, D3DXF_FILEFORMAT_BINARY), D3D_OK);
    MeshRef back;
    DWORD nm = 0;
    ASSERT_EQ(D3DXLoadMeshFromX("few.x", D3DXMESH_SYSTEMMEM, nullptr, nullptr, nullptr, &nm, &back.p), D3D_OK)
        << D3DXGetLastMeshError();
    // The highest attribute is 2, so three materials are needed for every face to name an existing
    // one.
    EXPECT_EQ(nm, 3u);
    EXPECT_EQ(back->AttributeData(), m->AttributeData());
}

// Drawing through the real device: each subset draws only its own faces, and
// a write to the CPU-side vertices shows in the next draw.
class MeshDraw : public gfxtest::DeviceFixture {};

TEST_F(MeshDraw, DrawSubsetDrawsOneAttributeRange) {
    CreateDevice(Params(true));
    // Positions are already in screen space, so no transforms are needed. The colour sits at byte
    // 16 of a 20-byte vertex, which the lock code below relies on.
    struct V {
        float x, y, z, rhw;
        uint32_t color;
    };
    const float w = float(kWidth), h = float(kHeight);
    // Right half first (attribute 1, green), then left half (attribute 0, red).
    V v[8] = {{w / 2, 0, 0.5f, 1, 0xFF00FF00}, {w, 0, 0.5f, 1, 0xFF00FF00}, {w, h, 0.5f, 1, 0xFF00FF00},
              {w / 2, h, 0.5f, 1, 0xFF00FF00}, {0, 0, 0.5f, 1, 0xFFFF0000}, {w / 2, 0, 0.5f, 1, 0xFFFF0000},
              {w / 2, h, 0.5f, 1, 0xFFFF0000}, {0, h, 0.5f, 1, 0xFFFF0000}};
    MeshRef m;
    ASSERT_EQ(D3DXCreateMeshFVF(4, 8, D3DXMESH_MANAGED, gfxtest::kRhwFvf, dev, &m.p), D3D_OK);
    std::vector<uint8_t> bytes(sizeof v);
    std::memcpy(bytes.data(), v, sizeof v);
    // The attributes arrive as 1, 1, 0, 0, so the sort has to swap the two halves. Drawing by the
    // original face order would then colour the wrong side.
    m->Assign(bytes, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}, {1, 1, 0, 0});
    ASSERT_EQ(m->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // Every frame starts from black, so an area that no subset covers reads as 0.
    auto frame = [&](std::initializer_list<DWORD> subsets) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        dev->BeginScene();
        dev->SetRenderState(D3DRS_LIGHTING, 0);
        for (DWORD s : subsets) EXPECT_EQ(m->DrawSubset(s), D3D_OK);
        dev->EndScene();
        return Read();
    };
    std::vector<uint32_t> px = frame({1});
    // The mask takes the alpha byte off before the comparison. Three quarters of the width lies in
    // the right half, one quarter in the left.
    EXPECT_EQ(At(px, 3 * int(kWidth) / 4, int(kHeight) / 2) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(At(px, int(kWidth) / 4, int(kHeight) / 2) & 0xFFFFFF, 0x000000u);
    px = frame({0, 1, 7});  // an id without faces draws nothing
    EXPECT_EQ(At(px, int(kWidth) / 4, int(kHeight) / 2) & 0xFFFFFF, 0xFF0000u);

    BYTE* data = nullptr;
    ASSERT_EQ(m->LockVertexBuffer(0, &data), D3D_OK);
    for (DWORD i = 0; i < m->GetNumVertices(); ++i) {
        uint32_t c;
        std::memcpy(&c, data + i * sizeof(V) + 16, 4);
        // The vertices are picked by their colour, since the sort may have moved them and their
        // original numbers no longer apply.
        if (c == 0xFF00FF00) {
            c = 0xFF0000FF;
            std::memcpy(data + i * sizeof(V) + 16, &c, 4);
        }
    }
    // The lock ends before the next draw, which must pick up the new colours.
    m->UnlockVertexBuffer();
    px = frame({1});
    EXPECT_EQ(At(px, 3 * int(kWidth) / 4, int(kHeight) / 2) & 0xFFFFFF, 0x0000FFu);

    GfxVertexBuffer* vb = nullptr;
    // The call hands out a reference of its own, which is released below apart from the mesh's.
    ASSERT_EQ(m->GetVertexBuffer(&vb), D3D_OK);
    D3DVERTEXBUFFER_DESC d{};
    vb->GetDesc(&d);
    EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
    vb->Release();
}

// A bowtie after the mesh cache's first-load steps and both optimisations
// still draws both of its fans, each through its own subset.
TEST_F(MeshDraw, BowtieDrawsBothFansAfterCleanWeldAndOptimise) {
    CreateDevice(Params(true));
    // This fixture class has no data folder, so the test makes its own for the one file.
    testsupport::TempDataDir files{"d3dxmeshdraw"};
    testsupport::CopyFixture(files, "xfile/bowtie.x", "bowtie.x");
    MeshRef m;
    BufRef adjBuf;
    ASSERT_EQ(D3DXLoadMeshFromX("bowtie.x", D3DXMESH_MANAGED, dev, &adjBuf.p, nullptr, nullptr, &m.p), D3D_OK);
    const DWORD* a = static_cast<const DWORD*>(adjBuf.p->GetBufferPointer());
    // temp has the size of the loaded adjacency. That is enough for the optimisation output,
    // because cleaning can shorten adj but not lengthen it.
    std::vector<DWORD> adj(a, a + m->GetNumFaces() * 3), temp(adj.size());
    ASSERT_EQ(CleanWeldValidate(m, adj), D3D_OK);
    ASSERT_EQ(m->OptimizeInplace(D3DXMESHOPT_ATTRSORT, adj.data(), temp.data(), nullptr, nullptr), D3D_OK);
    ASSERT_EQ(m->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, temp.data(),
                                 nullptr, nullptr, nullptr),
              D3D_OK);
    // The fixture lies in the z = 0.5 plane of clip space: identity
    // transforms put it on the screen as it is.
    auto frame = [&](std::initializer_list<DWORD> subsets) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        dev->BeginScene();
        dev->SetRenderState(D3DRS_LIGHTING, 0);
        // Culling is off so that the winding of the fans plays no part in whether they appear.
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        for (DWORD s : subsets) EXPECT_EQ(m->DrawSubset(s), D3D_OK);
        dev->EndScene();
        return Read();
    };
    // Sample columns well out to each side, where the fans are wide, and the middle row.
    const int right = int(kWidth) * 85 / 100, left = int(kWidth) * 15 / 100, mid = int(kHeight) / 2;
    std::vector<uint32_t> px = frame({0, 1});
    EXPECT_EQ(At(px, right, mid) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(At(px, left, mid) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(At(px, int(kWidth) / 2, int(kHeight) / 8) & 0xFFFFFF, 0u);  // between the fans, above the centre
    // Drawing attribute 1 alone must leave the right fan black, which shows that the split centre
    // did not mix the two subsets.
    px = frame({1});
    EXPECT_EQ(At(px, right, mid) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(px, left, mid) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace

namespace {

// ------------------------------------------------------------------ saved meshes read directly

// The bytes D3DXSaveMeshToX writes for a mesh, through a file.
std::string SavedBytes(testsupport::TempDataDir& dir, ID3DXMesh* m, const D3DXMATERIAL* mats, DWORD nm) {
    // The name is fixed, so each call overwrites the file before it; the bytes are returned by
    // value and outlast it.
    EXPECT_EQ(D3DXSaveMeshToX("saved.x", m, nullptr, mats, nm, D3DXF_FILEFORMAT_BINARY), D3D_OK)
        << D3DXGetLastMeshError();
    return dir.read("saved.x");
}

// Everything one reader produced, with ownership of the mesh and both buffers. It starts as a
// failure with null outputs, so a reader that stores nothing is recognisable.
struct Loaded {
    HRESULT hr = E_FAIL;
    MeshRef mesh;
    BufRef adj, mats;
    DWORD nm = 0;
};

void ExpectSameLoad(const Loaded& a, const Loaded& b) {
    // A failed ASSERT here leaves this helper only, not the test that called it. It still protects
    // the lines below from null pointers.
    ASSERT_NE(a.mesh.p, nullptr);
    ASSERT_NE(b.mesh.p, nullptr);
    EXPECT_EQ(a.mesh->GetFVF(), b.mesh->GetFVF());
    EXPECT_EQ(a.mesh->VertexData(), b.mesh->VertexData());
    EXPECT_EQ(a.mesh->IndexData(), b.mesh->IndexData());
    EXPECT_EQ(a.mesh->AttributeData(), b.mesh->AttributeData());
    ASSERT_NE(a.adj.p, nullptr);
    ASSERT_NE(b.adj.p, nullptr);
    ASSERT_EQ(a.adj.p->GetBufferSize(), b.adj.p->GetBufferSize());
    EXPECT_EQ(std::memcmp(a.adj.p->GetBufferPointer(), b.adj.p->GetBufferPointer(), a.adj.p->GetBufferSize()), 0);
    ASSERT_EQ(a.nm, b.nm);
    // Both readers must agree on whether there is a material buffer at all, which matters when the
    // count is zero.
    ASSERT_EQ(a.mats.p == nullptr, b.mats.p == nullptr);
    for (DWORD i = 0; i < a.nm; ++i) {
        const D3DXMATERIAL& x = static_cast<const D3DXMATERIAL*>(a.mats.p->GetBufferPointer())[i];
        const D3DXMATERIAL& y = static_cast<const D3DXMATERIAL*>(b.mats.p->GetBufferPointer())[i];
        // The materials are compared field by field instead of as one block, because the texture
        // names are pointers into two different buffers and differ even when the strings agree.
        EXPECT_EQ(std::memcmp(&x.MatD3D, &y.MatD3D, sizeof x.MatD3D), 0) << "material " << i;
        EXPECT_EQ(x.pTextureFilename == nullptr, y.pTextureFilename == nullptr) << "material " << i;
        if (x.pTextureFilename && y.pTextureFilename) EXPECT_STREQ(x.pTextureFilename, y.pTextureFilename);
    }
}

// Runs the direct reader. Its bool answer tells whether it accepted the bytes, and taken passes
// that on; the result code is derived from it so that both readers fill the same structure.
Loaded Direct(const std::string& bytes, bool& taken) {
    Loaded l;
    taken = d3dxmesh::LoadSavedMesh(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), D3DXMESH_SYSTEMMEM,
                                    nullptr, &l.adj.p, &l.mats.p, &l.nm, &l.mesh.p);
    l.hr = taken ? D3D_OK : E_FAIL;
    return l;
}

// Runs the general reader on the same bytes and with the same options, as the reference to compare
// with.
Loaded General(const std::string& bytes) {
    Loaded l;
    l.hr = D3DXLoadMeshFromXInMemory(bytes.data(), bytes.size(), D3DXMESH_SYSTEMMEM, nullptr, &l.adj.p, &l.mats.p,
                                     &l.nm, &l.mesh.p);
    return l;
}

// The game's cache format from multi.x, optimised, with distinct values in
// every texture set and one vertex that no face uses (its normal is not
// indexed, so both readers give it none).
MeshRef CacheShapedMesh(BufRef& mats, DWORD& nm) {
    MeshRef loaded, work;
    BufRef adj;
    EXPECT_EQ(D3DXLoadMeshFromX("meshes\\multi.x", D3DXMESH_SYSTEMMEM, nullptr, &adj.p, &mats.p, &nm, &loaded.p),
              D3D_OK);
    // Hands back an empty holder after a failed load; callers assert on the pointer before using
    // the mesh.
    if (!loaded.p) return work;
    EXPECT_EQ(loaded->CloneMeshFVF(D3DXMESH_SYSTEMMEM, 0x312, nullptr, &work.p), D3D_OK);
    EXPECT_EQ(work->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                                    static_cast<DWORD*>(adj.p->GetBufferPointer()), nullptr, nullptr, nullptr),
              D3D_OK);
    // Works on a copy because the vertex count grows by one, and the longer array has to be handed
    // over through Assign.
    std::vector<uint8_t> v = work->VertexData();
    // Twelve floats for one 48-byte vertex, appended after the optimisation, which could otherwise
    // have dropped it as unused. Its normal is 0, 0.6, 0.8, so a reader that returns zeros is easy
    // to tell apart.
    const float spare[12] = {7.5f, -3.25f, 2.0f, 0.0f, 0.6f, 0.8f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.7f};
    v.insert(v.end(), reinterpret_cast<const uint8_t*>(spare), reinterpret_cast<const uint8_t*>(spare) + 48);
    // Stops one short of the end, so the spare vertex keeps the texture values it was given.
    for (size_t i = 0; i + 1 < v.size() / 48; ++i) {
        float t[6] = {0.1f * float(i), 0.2f, 0.3f, 0.4f * float(i), -0.5f, 0.6f + float(i)};
        std::memcpy(v.data() + i * 48 + 24, t, 24);
    }
    work->Assign(std::move(v), work->IndexData(), work->AttributeData());
    return work;
}

TEST_F(MeshFiles, SavedMeshesReadDirectlyGiveWhatTheGeneralReaderGives) {
    BufRef mats;
    DWORD nm = 0;
    MeshRef game = CacheShapedMesh(mats, nm);
    ASSERT_NE(game.p, nullptr);
    const D3DXMATERIAL* mt = static_cast<const D3DXMATERIAL*>(mats.p->GetBufferPointer());
    MeshRef plain, oneSet;
    // Both clones are made from the game mesh, so they have the same faces and the spare vertex
    // but fewer components to save.
    ASSERT_EQ(game->CloneMeshFVF(D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, nullptr, &plain.p), D3D_OK);
    ASSERT_EQ(game->CloneMeshFVF(D3DXMESH_SYSTEMMEM, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, nullptr, &oneSet.p),
              D3D_OK);
    // The cases vary the vertex components and the material list. With one material, attribute 1
    // lies beyond the list that is passed, so a padded list is read as well.
    struct Case {
        const char* what;
        ID3DXMesh* mesh;
        DWORD materials;
    } cases[] = {{"game format with materials", game.p, nm},
                 {"positions only, no materials", plain.p, 0},
                 {"one texture set, the first material", oneSet.p, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = SavedBytes(dir, c.mesh, c.materials ? mt : nullptr, c.materials);
        bool taken = false;
        Loaded direct = Direct(bytes, taken);
        // The comparison below is meaningful only if the direct reader accepted the file, so a
        // refusal ends the test here.
        ASSERT_TRUE(taken);
        Loaded general = General(bytes);
        ASSERT_EQ(general.hr, D3D_OK) << D3DXGetLastMeshError();
        ExpectSameLoad(direct, general);
        EXPECT_EQ(direct.mesh->GetNumVertices(), c.mesh->GetNumVertices());
    }
    // The spare vertex: its position and texture sets read, its normal not.
    bool taken = false;
    Loaded direct = Direct(SavedBytes(dir, game.p, mt, nm), taken);
    ASSERT_TRUE(taken);
    float last[12];
    // The spare vertex was appended at the end, so it is the last 48 bytes.
    std::memcpy(last, direct.mesh->VertexData().data() + direct.mesh->VertexData().size() - 48, 48);
    const float want[12] = {7.5f, -3.25f, 2.0f, 0, 0, 0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.7f};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(last[i], want[i]) << i;
    EXPECT_STREQ(static_cast<const D3DXMATERIAL*>(direct.mats.p->GetBufferPointer())[1].pTextureFilename,
                 "textures\\blue.tga");
}

TEST_F(MeshFiles, OtherContentIsLeftToTheGeneralReader) {
    BufRef mats;
    DWORD nm = 0;
    MeshRef game = CacheShapedMesh(mats, nm);
    ASSERT_NE(game.p, nullptr);
    const std::string saved =
        SavedBytes(dir, game.p, static_cast<const D3DXMATERIAL*>(mats.p->GetBufferPointer()), nm);
    // Where the data object starts (the template of the same name comes
    // first), its first position float and its first face index.
    const std::string meshToken("\x01\x00\x04\x00\x00\x00Mesh\x0a\x00", 12);
    // Searches from the end, because the first match would be inside the template section.
    const size_t data = saved.rfind(meshToken);
    ASSERT_NE(data, std::string::npos);
    // These offsets follow the byte layout that the writer uses for its lists. If that layout
    // changes, they must change too, or the cases below would damage other bytes than the ones
    // they name.
    const size_t firstFloat = data + 12 + 10 + 6;
    const size_t firstIndex = firstFloat + size_t(game->GetNumVertices()) * 12 + 6 + 4 + 4;
    const size_t texName = saved.find("textures\\blue.tga");
    ASSERT_NE(texName, std::string::npos);
    // Takes the string by value, so each case gets its own changed copy and saved stays intact for
    // the others.
    auto put32 = [](std::string s, size_t at, uint32_t v) {
        std::memcpy(s.data() + at, &v, 4);
        return s;
    };
    std::string header = saved;
    // Character 7 is the last digit of the version, so 0302 becomes 0303.
    header[7] = '3';
    std::string oldTerminator = saved;
    // The name has 17 characters and a 2-byte terminator follows. Two more zero bytes behind it
    // make a 4-byte one. The explicit length is needed because the literal would otherwise end at
    // its first zero.
    oldTerminator.insert(texName + 17 + 2, std::string("\0\0", 2));
    // generalReads marks files that are unusual but still readable; the others are damaged. The
    // index case uses the vertex count itself, the first value past the valid range.
    struct Case {
        const char* what;
        std::string bytes;
        bool generalReads;
    } cases[] = {
        {"another header version", header, true},
        {"a string with the old double-word terminator", oldTerminator, true},
        {"a byte after the mesh", saved + "\x0b", false},
        {"cut one byte short", saved.substr(0, saved.size() - 1), false},
        {"a NaN position", put32(saved, firstFloat, 0x7FC00000u), false},
        {"an infinite position", put32(saved, firstFloat + 8, 0x7F800000u), false},
        {"a face index past the vertices", put32(saved, firstIndex, game->GetNumVertices()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as true, so the expectation below depends on the direct reader's answer.
        bool taken = true;
        Loaded direct = Direct(c.bytes, taken);
        EXPECT_FALSE(taken);
        // A refusal must leave no mesh, buffer or count behind, so that the same outputs can then
        // go to the general reader.
        EXPECT_EQ(direct.mesh.p, nullptr);
        EXPECT_EQ(direct.adj.p, nullptr);
        EXPECT_EQ(direct.mats.p, nullptr);
        EXPECT_EQ(direct.nm, 0u);
        // The general reader runs on the damaged files as well, but for those nothing is expected
        // of its result.
        Loaded general = General(c.bytes);
        if (!c.generalReads) continue;
        ASSERT_EQ(general.hr, D3D_OK) << D3DXGetLastMeshError();
        // The unchanged file is the reference: a readable variant must load to the same mesh,
        // adjacency and materials.
        Loaded original = General(saved);
        ExpectSameLoad(general, original);
    }
}

}  // namespace
