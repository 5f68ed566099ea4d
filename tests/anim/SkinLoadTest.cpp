// Loading skinned models: the fixture table checked field by field (tree,
// transforms, materials, texture ids, bones, influences, bone combinations,
// software flag), text and binary alike; the edge cases; bad files refused
// with their console lines; memory tags back to zero.
#include <gtest/gtest.h>

#include "anim/animation/ZCAnimationNode.h"
#include "core/base/Random.h"
#include "tests/anim/SkinTestSupport.h"

namespace {

using namespace skintest;

// Every TEST_P runs once per file suffix, so one set of expectations holds the text and the binary
// reader to the same result. A test adds the suffix through Path and loads the file into a
// CSkinMesh, which it owns and must destroy, also after a failed load.
class SkinLoad : public SkinData, public ::testing::WithParamInterface<const char*> {
protected:
    // "skin\<name>.x", or its binary twin "skin\<name>.bin.x".
    std::string Path(const char* name) const { return std::string("skin\\") + name + GetParam(); }
};

// Row-vector matrices keep the translation in their fourth row; the rotation part is not looked
// at.
void ExpectTranslation(const D3DXMATRIX& m, float x, float y, float z) {
    EXPECT_FLOAT_EQ(m._41, x);
    EXPECT_FLOAT_EQ(m._42, y);
    EXPECT_FLOAT_EQ(m._43, z);
}

TEST_P(SkinLoad, TwoBonesFieldByField) {
    auto* root = new CSkinMesh;
    ASSERT_TRUE(root->Load(Path("two_bones").c_str(), &dev)) << Lines();
    EXPECT_STREQ(root->m_szPath, Path("two_bones").c_str());
    EXPECT_EQ(root->m_iHiddenTexture, -1);
    ASSERT_NE(root->m_pAnimationRoot, nullptr);
    // Brackets hold a frame's children and a plus sign introduces a mesh, so Quads hangs on the
    // frame Body. The outermost pair is the nameless root object itself.
    EXPECT_EQ(Tree(root), "[Root[A[B],Body+Quads]]");
    ZCFrameNode* a = root->FindFrame("A");
    ZCFrameNode* b = root->FindFrame("B");
    ASSERT_TRUE(a && b);
    ExpectTranslation(a->m_RestTransform, 1, 2, 3);
    ExpectTranslation(b->m_RestTransform, 0, 10, 0);
    // Loading leaves the world matrix unset; whoever poses the tree must point it at one before
    // drawing.
    EXPECT_EQ(a->m_pWorldMatrix, nullptr);
    EXPECT_EQ(a->m_pAnimTarget, nullptr);

    ZCMeshNode* m = Meshes(root).at(0);
    EXPECT_EQ(m->m_pOwner, root);
    EXPECT_EQ(m->m_cMaterials, 2u);
    ASSERT_EQ(m->aMaterial.size(), 2u);
    EXPECT_FLOAT_EQ(m->aMaterial[0].Diffuse.r, 0.9f);
    EXPECT_FLOAT_EQ(m->aMaterial[1].Diffuse.b, 0.9f);
    EXPECT_FLOAT_EQ(m->aMaterial[1].Power, 5.0f);
    const int red = TextureMgr.GetTexture("red.tga"), blue = TextureMgr.GetTexture("blue.tga");
    ASSERT_GT(red, 0);
    ASSERT_GT(blue, 0);
    EXPECT_NE(red, blue);
    // One id per material, in material order, so an attribute number indexes this list directly.
    EXPECT_EQ(m->m_VoTextureID, (std::vector<int32_t>{red, blue}));
    EXPECT_EQ(m->apD3DTexture, (std::vector<GfxTexture*>{nullptr, nullptr}));

    ASSERT_EQ(m->BoneCount(), 2u);
    EXPECT_STREQ(m->BoneName(0), "A");
    EXPECT_STREQ(m->BoneName(1), "B");
    // Runs parallel to the bone list: entry i is the frame that moves bone i.
    EXPECT_EQ(m->pBoneMirrorFrame, (std::vector<ZCFrameNode*>{a, b}));
    ExpectTranslation(m->aBoneOffsetMatrix[0], -1, -2, -3);
    // The offset undoes the bone's whole rest chain, not only its own step: B sits at (0, 10, 0)
    // under A at (1, 2, 3), so at (1, 12, 3), and the offset is the negative of that.
    ExpectTranslation(m->aBoneOffsetMatrix[1], -1, -12, -3);
    // Three neighbours for each of the four triangles.
    EXPECT_EQ(m->rgiAdjacency.size(), 12u);

    EXPECT_EQ(m->m_bSoftware, 0);
    EXPECT_EQ(m->pD3DXSoftwareMesh, nullptr);
    ASSERT_NE(m->pD3DXSkinMesh, nullptr);
    ASSERT_NE(m->pD3DXBlendedMesh, nullptr);
    EXPECT_EQ(m->m_cInfluences, 2u);
    // Two influences need only one stored weight, since the last is one minus the sum of the
    // others; hence XYZB1.
    EXPECT_EQ(m->pD3DXBlendedMesh->GetFVF(), D3DFVF_XYZB1 | D3DFVF_NORMAL | D3DFVF_TEX1);
    ASSERT_EQ(m->m_cAttributeGroups, 2u);
    const D3DXBONECOMBINATION* c = m->BoneCombinations();
    // Quad A alone; quad B with its shared vertex names A and B.
    EXPECT_EQ(c[0].AttribId, 0u);
    EXPECT_EQ(c[0].FaceStart, 0u);
    EXPECT_EQ(c[0].FaceCount, 2u);
    EXPECT_EQ(c[0].VertexStart, 0u);
    EXPECT_EQ(c[0].VertexCount, 4u);
    EXPECT_EQ(c[0].BoneId[0], 0u);
    // Slots a combination does not use are marked, not left at 0, which would name bone A.
    EXPECT_EQ(c[0].BoneId[1], D3DX_NO_BONE);
    EXPECT_EQ(c[1].AttribId, 1u);
    // The ranges follow each other without a gap: faces 0 + 2 = 2, vertices 0 + 4 = 4.
    EXPECT_EQ(c[1].FaceStart, 2u);
    EXPECT_EQ(c[1].FaceCount, 2u);
    EXPECT_EQ(c[1].VertexStart, 4u);
    EXPECT_EQ(c[1].VertexCount, 4u);
    EXPECT_EQ(c[1].BoneId[0], 0u);
    EXPECT_EQ(c[1].BoneId[1], 1u);
    // Slot-0 weights of combination 1 in first-use order (4, 6, 5, 7): the
    // shared vertex 0.5, the others 0 (B's weight implied).
    const auto& v = m->pD3DXBlendedMesh->VertexData();
    // Position 12 bytes, one weight 4, normal 12 and texture coordinates 8 make 36 a vertex, with
    // y at offset 4 and the weight at 12. For k = 0 the weight is read at 4 * 36 + 12 = 156.
    const DWORD stride = m->pD3DXBlendedMesh->GetNumBytesPerVertex();
    float w[4], y[4];
    for (int k = 0; k < 4; ++k) {
        std::memcpy(&w[k], v.data() + (4 + k) * stride + 12, 4);
        std::memcpy(&y[k], v.data() + (4 + k) * stride + 4, 4);
    }
    EXPECT_FLOAT_EQ(w[0], 0.5f);
    EXPECT_FLOAT_EQ(y[0], 10.0f);
    // Height 14 belongs to B alone: a stored weight of 0 for A leaves 1 for B.
    EXPECT_FLOAT_EQ(w[1], 0.0f);
    EXPECT_FLOAT_EQ(y[1], 14.0f);
    delete root;
}

TEST_P(SkinLoad, LooseMeshIsUnskinnedGreyAndLongNamesAreCut) {
    CSkinMesh root;
    ASSERT_TRUE(root.Load(Path("loose_mesh").c_str(), &dev)) << Lines();
    // The top-level mesh hangs in the root's own list.
    ASSERT_NE(root.m_MeshList.m_pFirstChild, nullptr);
    ZCMeshNode* m = static_cast<ZCMeshNode*>(root.m_MeshList.m_pFirstChild);
    EXPECT_EQ(m->m_Name, "Loose");
    EXPECT_EQ(m->pD3DXSkinMesh, nullptr) << "released: no bones";
    ASSERT_NE(m->pD3DXBlendedMesh, nullptr);
    EXPECT_EQ(m->pD3DXBlendedMesh->GetNumFaces(), 2u);
    EXPECT_EQ(m->m_cMaterials, 1u);
    EXPECT_EQ(m->m_cAttributeGroups, 1u);
    // Without bones there is still one influence and one attribute group, so the mesh has the same
    // counts to draw by as a skinned one.
    EXPECT_EQ(m->m_cInfluences, 1u);
    // A file without a material gives one grey default with texture id 0, the id for no texture.
    EXPECT_EQ(m->m_VoTextureID, std::vector<int32_t>{0});
    EXPECT_FLOAT_EQ(m->aMaterial[0].Diffuse.g, 0.5f);
    EXPECT_FLOAT_EQ(m->aMaterial[0].Diffuse.a, 0.0f);
    EXPECT_FLOAT_EQ(m->aMaterial[0].Ambient.r, 0.5f);

    // The lookup ignores case but compares the whole name, so the shortened name below finds
    // nothing.
    ZCFrameNode* head = root.FindFrame("bip01_head");
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->m_szName, "Bip01_Head");
    EXPECT_EQ(root.FindFrame("Bip01_Hea"), nullptr);
    // The kept name is 131 characters long, and a lookup has to use this cut form.
    const std::string cut = std::string(130, 'N') + "0";
    ZCFrameNode* longFrame = static_cast<ZCFrameNode*>(head->m_pFirstChild);
    ASSERT_NE(longFrame, nullptr);
    EXPECT_EQ(std::string(longFrame->m_szName), cut);
    EXPECT_EQ(root.FindFrame(cut.c_str()), longFrame);
}

TEST_P(SkinLoad, UntexturedMaterialsGetTextureZero) {
    CSkinMesh root;
    ASSERT_TRUE(root.Load(Path("untextured").c_str(), &dev)) << Lines();
    const auto meshes = Meshes(&root);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[0]->m_VoTextureID, (std::vector<int32_t>{TextureMgr.GetTexture("red.tga"), 0}));
    EXPECT_EQ(meshes[0]->m_cInfluences, 1u) << "one bone a face";
    // With a single influence the weight is always 1, so the vertices carry none and the format is
    // plain XYZ.
    EXPECT_EQ(meshes[0]->pD3DXBlendedMesh->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    EXPECT_EQ(meshes[1]->m_VoTextureID, std::vector<int32_t>{0});
    EXPECT_FLOAT_EQ(meshes[1]->aMaterial[0].Diffuse.b, 0.6f);
}

TEST_P(SkinLoad, FaceOverFourBonesIsSkinnedInSoftware) {
    CSkinMesh root;
    ASSERT_TRUE(root.Load(Path("five_bones").c_str(), &dev)) << Lines();
    ZCMeshNode* m = Meshes(&root).at(0);
    EXPECT_EQ(m->m_bSoftware, 1);
    // The two paths exclude each other: a mesh skinned in software has no blended mesh and no bone
    // combinations.
    EXPECT_EQ(m->pD3DXBlendedMesh, nullptr);
    EXPECT_EQ(m->pBoneCombinationBuf, nullptr);
    EXPECT_EQ(m->m_cInfluences, 1u);
    ASSERT_NE(m->pD3DXSoftwareMesh, nullptr);
    // The processor writes the skinned vertices each time, so the mesh is kept in system memory.
    EXPECT_NE(m->pD3DXSoftwareMesh->GetOptions() & D3DXMESH_SYSTEMMEM, 0u);
    EXPECT_EQ(m->m_cAttrTable, 1u);
    EXPECT_EQ(m->Soft_pAttrTable.at(0).FaceCount, 2u);
    // One matrix for each of the five bones.
    EXPECT_EQ(m->Soft_BoneMatrices.size(), 5u);
    EXPECT_FALSE(Printed("CMeshNode.cpp:: Couldn't prepare software skinning"));
}

// The lines must appear in this order, but other console lines may lie between them.
struct BadCase {
    const char* file;
    std::vector<std::string> lines;  // printed in this order
};

TEST_P(SkinLoad, BadFilesAreRefusedWithTheirLines) {
    const std::string binary = GetParam();
    const BadCase cases[] = {
        {"bone_without_frame", {"CSkinMesh.cpp:: Bone Ghost has no frame"}},
        {"weight_index_out_of_range", {"CMeshNode.cpp:: Couldn't load skin mesh", "RootFrame.Load failed in CSkinMesh.cpp"}},
        {"truncated", {"CSkinMesh.cpp:: Couldn't create x file enum object"}},
        {"count_past_data", {"CSkinMesh.cpp:: Couldn't create x file enum object"}},
        {"missing_file", {"CSkinMesh.cpp:: Couldn't create x file enum object"}},
    };
    for (const BadCase& bc : cases) {
        const std::string name = bc.file;
        if (!binary.empty() && (name == "truncated" || name == "count_past_data")) continue;  // unreadable as text
        SCOPED_TRACE(name);
        // Cleared for each case, so a line printed by an earlier one cannot satisfy this one.
        Console::Reset();
        auto* root = new CSkinMesh;
        EXPECT_FALSE(root->Load(Path(bc.file).c_str(), &dev));
        int at = -1;
        for (const std::string& line : bc.lines) {
            int found = -1;
            // The search starts after the last match, which enforces the order and keeps one
            // console line from counting twice.
            for (int i = at + 1; i < Console::kScrollLines && found < 0; ++i)
                if (line == Console::Line(i)) found = i;
            EXPECT_GE(found, 0) << "missing \"" << line << "\" in\n" << Lines();
            // A missing line gives -1; max then keeps the old position, so the remaining lines are
            // still searched from the right place.
            at = std::max(at, found);
        }
        if (bc.lines[0].find("enum object") != std::string::npos) {
            // Then the reader's one-line reason, naming the file.
            EXPECT_NE(std::string(Console::Line(Console::kScrollLines - 1)).find(name), std::string::npos) << Lines();
        }
        // A failed load leaves the object with the caller, and deleting it must work on a
        // half-built tree.
        delete root;
    }
}

// The live count of a tag (0 when the tracker holds no entry for it).
int TagCount(const std::string& tag) {
    for (int i = 0; i < MemTracker::kMaxTags; ++i) {
        const char* t;
        int count;
        // Entry comes first in the condition because `t` and `count` have no value until it
        // succeeds.
        if (MemTracker::Entry(i, t, count) && tag == t) return count;
    }
    return 0;
}

TEST_P(SkinLoad, MemoryTagsReturnToZeroAfterDestroy) {
    const char* tags[] = {"ZCObject", "ZCFrameNode", "ZCSkinMesh", "ZCMeshNode", "ZCAnimationNode", "pD3DXSkinMesh",
                          "pD3DXBlendedMesh", "pD3DXSoftwareMesh", "pBoneNamesBuf", "pBoneCombinationBuf"};
    std::vector<CSkinMesh*> roots;
    // The three models cover a skinned blended mesh, a mesh without bones and one skinned in
    // software.
    for (const char* f : {"two_bones", "loose_mesh", "five_bones"}) {
        roots.push_back(new CSkinMesh);
        ASSERT_TRUE(roots.back()->Load(Path(f).c_str(), &dev)) << f;
    }
    // three roots, Root, A, B, Body; Bip01_Head and the long one; Root and B0..B4
    EXPECT_EQ(TagCount("ZCSkinMesh"), 3);
    // The root objects count as frames too: 3 + 4 + 2 + 6 = 15.
    EXPECT_EQ(TagCount("ZCFrameNode"), 3 + 4 + 2 + 6);
    EXPECT_EQ(TagCount("ZCMeshNode"), 3);
    EXPECT_EQ(TagCount("pD3DXBlendedMesh"), 2);
    EXPECT_EQ(TagCount("pD3DXSoftwareMesh"), 1);
    // two_bones and five_bones keep their skin mesh; loose_mesh has none.
    EXPECT_EQ(TagCount("pD3DXSkinMesh"), 2) << "released for the mesh without bones";
    EXPECT_EQ(TagCount("pxofobj"), 0) << "file objects are released after loading";
    // Compared with the counts in liveB rather than with zero, since other buffers may have been
    // alive before the models were loaded.
    EXPECT_GT(g_iLiveDirectB, liveB.first);
    EXPECT_GT(g_iLiveIndirectB, liveB.second);
    // A load that fails part way is added on purpose: whatever it had already allocated must be
    // freed as well.
    auto* bad = new CSkinMesh;
    EXPECT_FALSE(bad->Load(Path("weight_index_out_of_range").c_str(), &dev));
    roots.push_back(bad);
    for (CSkinMesh* r : roots) delete r;
    for (const char* t : tags) EXPECT_EQ(TagCount(t), 0) << t;
    for (const char* t : {"pxofapi", "pxofenum", "pxofobj", "pxofchildobj", "pxofchilddataobj", "padjacencybuf",
                          "pmaterialsbuf", "pboneoffsetbuf"})
        EXPECT_EQ(TagCount(t), 0) << t;
    EXPECT_EQ(g_iLiveDirectB, liveB.first);
    EXPECT_EQ(g_iLiveIndirectB, liveB.second);
}

// The suffix at index 0 is named Text and the one at index 1 Binary, as dots are not allowed in
// test names.
INSTANTIATE_TEST_SUITE_P(Encodings, SkinLoad, ::testing::Values(".x", ".bin.x"),
                         [](const auto& info) { return std::string(info.index ? "Binary" : "Text"); });

TEST_F(SkinData, SubstituteComesFromTheFirstMeshThatPicked) {
    CSkinMesh root;
    ASSERT_TRUE(root.Load("skin\\two_substitutes.x", &dev)) << Lines();
    const int a = TextureMgr.GetTexture("sub_a.tga"), a2 = TextureMgr.GetTexture("sub_a2.tga");
    const int b = TextureMgr.GetTexture("sub_b.tga"), b2 = TextureMgr.GetTexture("sub_b2.tga");
    ASSERT_TRUE(a > 0 && a2 > 0 && b > 0 && b2 > 0);
    int fromFirst = 0, fromSecond = 0, none = 0;
    // Enough seeds for all three outcomes to occur; the counters after the loop insist on it.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // What the two picks draw: a substitute when the draw is odd.
        GameSrand(seed);
        const bool firstPicks = GameRand() % 2 == 1;
        // The short circuit matters: when the first mesh picks, the second makes no draw. The
        // number and order of the GameRand calls must match those in PickSubstitutes, or this
        // prediction goes wrong.
        const bool secondPicks = !firstPicks && GameRand() % 2 == 1;
        // Seeded again so that PickSubstitutes sees the same numbers the prediction used.
        GameSrand(seed);
        // The pick stays on the root between rounds, so the flag and both ids are cleared, or the
        // last seed's result would be read as this one's.
        root.m_bSubstitutePicked = 0;
        root.m_iSubstituteTexture = root.m_iSubstitutedTexture = 0;
        root.PickSubstitutes();
        if (firstPicks) {
            ++fromFirst;
            EXPECT_EQ(root.m_bSubstitutePicked, 1);
            EXPECT_EQ(root.m_iSubstitutedTexture, a);
            EXPECT_EQ(root.m_iSubstituteTexture, a2);
        } else if (secondPicks) {
            ++fromSecond;
            EXPECT_EQ(root.m_iSubstitutedTexture, b);
            EXPECT_EQ(root.m_iSubstituteTexture, b2);
        } else {
            ++none;
            EXPECT_EQ(root.m_bSubstitutePicked, 0);
            EXPECT_EQ(root.m_iSubstitutedTexture, 0);
        }
    }
    EXPECT_GT(fromFirst, 0);
    EXPECT_GT(fromSecond, 0);
    EXPECT_GT(none, 0);
}

TEST(ZCObjectTree, AddMovesRemoveClearsDestroyUnlinks) {
    // The parents live on the stack and the children on the heap, so the test must free every
    // child, directly or through DeleteChildren.
    ZCObject p, q;
    auto* a = new ZCObject;
    auto* b = new ZCObject;
    auto* c = new ZCObject;
    p.AddChild(a);
    p.AddChild(b);
    p.AddChild(c);
    EXPECT_EQ(p.m_pFirstChild, a);
    EXPECT_EQ(a->m_pNext, b);
    EXPECT_EQ(c->m_pPrev, b);
    EXPECT_EQ(p.m_pLastChild, c);
    // Adding an object that already has a parent moves it, and its old neighbours a and c are
    // joined.
    q.AddChild(b);  // leaves p
    EXPECT_EQ(a->m_pNext, c);
    EXPECT_EQ(c->m_pPrev, a);
    EXPECT_EQ(b->m_pParent, &q);
    p.RemoveChild(a);
    EXPECT_EQ(a->m_pParent, nullptr);
    // The sibling link is cleared as well, so a removed object cannot lead back into the old list.
    EXPECT_EQ(a->m_pNext, nullptr);
    EXPECT_EQ(p.m_pFirstChild, c);
    auto* grand = new ZCObject;
    c->AddChild(grand);
    delete c;  // unlinks its child, does not delete it
    EXPECT_EQ(grand->m_pParent, nullptr);
    // Destroying c also takes it out of p, whose list is now empty because a and b have left.
    EXPECT_EQ(p.m_pFirstChild, nullptr);
    delete grand;
    delete a;
    // Deletes b, which moved here; a and grand had no parent left and were deleted by hand.
    q.DeleteChildren();
    EXPECT_EQ(q.m_pFirstChild, nullptr);
}

}  // namespace
