// The three draw paths of a skinned mesh on a recording device: vertex
// blending set and reset, bone matrices set only when a slot's bone changes,
// the hidden and swapped texture ids, no draw without a texture record, the
// alpha-tested draw, the weapon's two draws with its 13 states restored, the
// scope view's second draw; software skinning's matrices and vertices; the
// unskinned path.
#include <gtest/gtest.h>

#include <cmath>

#include "core/engine/EEngine.h"
#include "tests/anim/SkinTestSupport.h"

namespace {

using namespace skintest;

D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// Compares within an absolute 1e-5 per element, because the matrices on either side may carry
// rounding from a multiplication.
bool SameMatrix(const D3DMATRIX& a, const D3DXMATRIX& b) {
    const float* p = &a._11;
    const float* q = &b._11;
    for (int i = 0; i < 16; ++i)
        if (std::fabs(p[i] - q[i]) > 1e-5f) return false;
    return true;
}

// The device records each draw with the states, texture and material in force at that moment, so a
// test can look at a draw after later code has changed them. Each test picks its own fixture
// through Load, which leaves the mesh in root for TearDown to delete.
class SkinDraw : public SkinData {
protected:
    void SetUp() override {
        SkinData::SetUp();
        Engine.m_pDevice = &dev;
        Engine.m_bScopeView = 0;
        // These two values come back as the expected ambient and diffuse in the material checks of
        // the tests below.
        g_Settings.MeshMaterialAmbient = 0.35f;
        g_Settings.MeshMaterialDiffuse = 0.8f;
        red = TextureMgr.GetTexture("red.tga");
        blue = TextureMgr.GetTexture("blue.tga");
        net = TextureMgr.GetTexture("net.tga");
        gun = TextureMgr.GetTexture("gun.tga");
        // The tests tell draws apart by texture, so all four ids have to be real before anything
        // is drawn.
        ASSERT_TRUE(red > 0 && blue > 0 && net > 0 && gun > 0);
    }
    void TearDown() override {
        delete root;
        // Engine outlives the fixture while the device does not, so the pointer is taken back
        // here, and the scope flag with it, before another test runs.
        Engine.m_pDevice = nullptr;
        Engine.m_bScopeView = 0;
        SkinData::TearDown();
    }
    // Loads a fixture and points every frame at its own matrix: frame k of
    // the depth-first walk at a translation of (k + 1, 2k, -k).
    ZCMeshNode* Load(const char* file) {
        root = new CSkinMesh;
        // An EXPECT and not an ASSERT, since gtest's ASSERT macros return without a value and this
        // function returns a pointer.
        EXPECT_TRUE(root->Load(file, &dev)) << Lines();
        std::vector<ZCFrameNode*> frames;
        // A std::function, because the lambda has to call itself by name. A frame is added before
        // its children, so the root is number 0.
        std::function<void(ZCFrameNode*)> walk = [&](ZCFrameNode* f) {
            frames.push_back(f);
            for (ZCObject* c = f->m_pFirstChild; c; c = c->m_pNext) walk(static_cast<ZCFrameNode*>(c));
        };
        walk(root);
        // Sized once before any address is taken; growing the vector later would leave the frames
        // pointing at freed memory.
        matrices.resize(frames.size());
        for (size_t k = 0; k < frames.size(); ++k) {
            // Each frame gets a different place, for example (1, 0, 0) for frame 0 and (3, 4, -2)
            // for frame 2, so a matrix taken from the wrong bone shows up.
            matrices[k] = Translation(float(k + 1), 2.0f * float(k), -float(k));
            frames[k]->m_pWorldMatrix = &matrices[k];
        }
        // Drops whatever loading did on the device, so the counts below cover rendering alone.
        dev.Clear();
        return Meshes(root).at(0);
    }
    // The matrix expected for a bone. D3DX multiplies row vectors from the left, so the offset, as
    // the left factor, acts first and takes the vertex into the bone's space; the frame's world
    // matrix then places it.
    D3DXMATRIX BoneMatrix(ZCMeshNode* m, int bone) {
        D3DXMATRIX r;
        D3DXMatrixMultiply(&r, &m->aBoneOffsetMatrix[size_t(bone)], m->pBoneMirrorFrame[size_t(bone)]->m_pWorldMatrix);
        return r;
    }
    // Draws record the bound texture object, not the slot number, so the slot is turned into its
    // object for comparing.
    GfxBaseTexture* Tex(int slot) { return TextureMgr.Record(slot)->texture; }

    CSkinMesh* root = nullptr;
    std::vector<D3DXMATRIX> matrices;
    int red = 0, blue = 0, net = 0, gun = 0;
};

TEST_F(SkinDraw, BlendedSetsBoneMatricesOnlyWhenASlotChanges) {
    ZCMeshNode* m = Load("skin\\two_bones.x");
    root->Render(&dev);
    const std::vector<std::string>& log = dev.log;
    ASSERT_EQ(dev.draws.size(), 2u);
    EXPECT_EQ(dev.draws[0].stage0, Tex(red));
    EXPECT_EQ(dev.draws[1].stage0, Tex(blue));
    EXPECT_EQ(dev.draws[0].rs.at(D3DRS_VERTEXBLEND), 1u) << "influences - 1";
    EXPECT_EQ(dev.draws[0].triangles, 2u);
    // The first draw's two triangles use six indices, so the second starts at index 6.
    EXPECT_EQ(dev.draws[1].firstIndex, 6u);
    // The frame's world once, slot 0 (bone A) once for both combinations,
    // slot 1 (bone B) once for the second.
    EXPECT_EQ(dev.Count("transform 256"), 2);
    // State 256 is both D3DTS_WORLD and blend matrix 0, which is why the frame's world and bone A
    // share one count; 257 is blend matrix 1.
    EXPECT_EQ(dev.Count("transform 257"), 1);
    EXPECT_EQ(dev.Count("transform 258"), 0);
    // The recorded value is the last one set, so bone A must have replaced the frame's world here.
    EXPECT_TRUE(SameMatrix(dev.transforms[256], BoneMatrix(m, 0)));
    EXPECT_TRUE(SameMatrix(dev.transforms[257], BoneMatrix(m, 1)));
    const auto first = std::find(log.begin(), log.end(), "draw");
    const auto slot1 = std::find(log.begin(), log.end(), "transform 257");
    EXPECT_LT(first, slot1) << "slot 1 is set for the second combination, after the first draw";
    EXPECT_EQ(log.back(), "rs " + std::to_string(D3DRS_SPECULARENABLE) + "=0");
    // Left on, blending would also apply to whatever is drawn next without weights.
    EXPECT_EQ(dev.render.at(D3DRS_VERTEXBLEND), 0u) << "reset after the last combination";
    // Materials: ambient and diffuse from the settings, specular 0.45.
    const D3DMATERIAL8& mat = dev.draws[1].material;
    EXPECT_FLOAT_EQ(mat.Ambient.g, 0.35f);
    EXPECT_FLOAT_EQ(mat.Ambient.a, 0.35f);
    EXPECT_FLOAT_EQ(mat.Diffuse.r, 0.8f);
    EXPECT_FLOAT_EQ(mat.Diffuse.a, 0.8f);
    EXPECT_FLOAT_EQ(mat.Specular.b, 0.45f);
    EXPECT_FLOAT_EQ(mat.Power, 5.0f);
}

TEST_F(SkinDraw, HiddenAndSwappedTextureIds) {
    ZCMeshNode* m = Load("skin\\two_bones.x");
    root->m_iHiddenTexture = red;
    root->Render(&dev);
    ASSERT_EQ(dev.draws.size(), 1u);
    EXPECT_EQ(dev.draws[0].stage0, Tex(blue));
    // The count is 1 although the combination before was skipped: a skip must not lose track of
    // which bone each slot holds.
    EXPECT_EQ(dev.Count("transform 257"), 1) << "matrices are set before a combination is skipped";
    EXPECT_TRUE(SameMatrix(dev.transforms[257], BoneMatrix(m, 1)));

    // Cleared so that the second render is counted from zero.
    dev.Clear();
    // -1 matches no texture id, so nothing is hidden and the swap is tested by itself.
    root->m_iHiddenTexture = -1;
    root->m_iSwapFrom = blue;
    root->m_iSwapTo = red;
    root->Render(&dev);
    ASSERT_EQ(dev.draws.size(), 2u);
    EXPECT_EQ(dev.draws[0].stage0, Tex(red));
    EXPECT_EQ(dev.draws[1].stage0, Tex(red)) << "blue drawn as red";
}

TEST_F(SkinDraw, NoTextureRecordDrawsNothingOnTheSkinnedPathButDrawsUnskinned) {
    Load("skin\\untextured.x");
    const auto meshes = Meshes(root);
    // Blue is bound beforehand, so finding red at the unskinned draw shows that the skinned draw
    // before it changed the binding.
    TextureMgr.SetTexture(0, blue);
    dev.Clear();
    root->Render(&dev);
    // Skinned: the textured combination only. Unskinned: its one subset,
    // with whatever texture is bound.
    ASSERT_EQ(dev.draws.size(), 2u);
    EXPECT_EQ(dev.draws[0].stage0, Tex(red));
    EXPECT_EQ(dev.draws[1].stage0, Tex(red)) << "left bound by the skinned draw";
    // The specular value tells the paths apart: 0.02 here against 0.45 on the blended path, with
    // ambient and diffuse from the settings on both.
    EXPECT_FLOAT_EQ(dev.draws[1].material.Specular.r, 0.02f);
    EXPECT_FLOAT_EQ(dev.draws[1].material.Ambient.r, 0.35f);
    EXPECT_FLOAT_EQ(dev.draws[1].material.Diffuse.b, 0.8f);
    // The unskinned path keeps to the hidden id, not to the swap.
    dev.Clear();
    // Hiding id 0 removes the unskinned subset. The one draw left is the skinned combination,
    // whose red is swapped for blue.
    root->m_iHiddenTexture = 0;
    root->m_iSwapFrom = red;
    root->m_iSwapTo = blue;
    root->Render(&dev);
    ASSERT_EQ(dev.draws.size(), 1u);
    EXPECT_EQ(dev.draws[0].stage0, Tex(blue));
    (void)meshes;
}

TEST_F(SkinDraw, TransparentTexturesDrawAlphaTested) {
    ZCMeshNode* m = Load("skin\\two_bones.x");
    // Puts the net in place of the first material's red, so the first combination goes the
    // alpha-tested way and the second stays plain for comparison.
    m->m_VoTextureID[0] = net;
    // A culling mode other than the NONE this draw uses, so the second draw can show that it was
    // put back. The Clear that follows drops the record but has to keep the state.
    dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    dev.Clear();
    root->Render(&dev);
    ASSERT_EQ(dev.draws.size(), 2u);
    const Draw& d = dev.draws[0];
    EXPECT_EQ(d.rs.at(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(d.rs.at(D3DRS_ALPHATESTENABLE), 1u);
    // Together with GREATEREQUAL this passes texels of alpha 127 and up and drops 126 and below.
    EXPECT_EQ(d.rs.at(D3DRS_ALPHAREF), 127u);
    EXPECT_EQ(d.rs.at(D3DRS_ALPHAFUNC), DWORD(D3DCMP_GREATEREQUAL));
    EXPECT_EQ(d.rs.at(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(d.rs.at(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(d.rs.at(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    // Alpha comes from the texture alone, so the material's alpha of 0.8 has no part in the test
    // or the blend.
    EXPECT_EQ(d.ts.at({0, D3DTSS_ALPHAOP}), DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(d.ts.at({0, D3DTSS_ALPHAARG1}), DWORD(D3DTA_TEXTURE));
    EXPECT_EQ(d.ts.at({0, D3DTSS_COLOROP}), DWORD(D3DTOP_MODULATE));
    const Draw& after = dev.draws[1];
    EXPECT_EQ(after.rs.at(D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(after.rs.at(D3DRS_ALPHATESTENABLE), 0u);
    EXPECT_EQ(after.rs.at(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
}

TEST_F(SkinDraw, WeaponDrawsTwiceAndRestoresItsThirteenStates) {
    ZCMeshNode* m = Load("skin\\two_bones.x");
    // The second material becomes the weapon, so draws 1 and 2 are its pair and draw 0 is the
    // ordinary red one.
    m->m_VoTextureID[1] = gun;
    // Distinct values in every saved state.
    const std::pair<D3DRENDERSTATETYPE, DWORD> rs[] = {{D3DRS_ZBIAS, 3},
                                                       {D3DRS_SPECULARENABLE, 0},
                                                       {D3DRS_ALPHABLENDENABLE, 0},
                                                       {D3DRS_SRCBLEND, D3DBLEND_ZERO},
                                                       {D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR},
                                                       {D3DRS_BLENDOP, D3DBLENDOP_MAX}};
    // The values asserted for the second weapon draw differ from these, so a state that is not
    // restored cannot go unnoticed at the end.
    const std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> ts[] = {
        {D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}, {D3DTSS_ALPHAARG2, D3DTA_CURRENT}, {D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
        {D3DTSS_COLORARG1, D3DTA_DIFFUSE}, {D3DTSS_COLORARG2, D3DTA_TEXTURE}, {D3DTSS_COLOROP, D3DTOP_MODULATE2X}};
    for (const auto& [s, v] : rs) dev.SetRenderState(s, v);
    for (const auto& [s, v] : ts) dev.SetTextureStageState(0, s, v);
    dev.Clear();
    root->Render(&dev);
    ASSERT_EQ(dev.draws.size(), 3u) << "red once, the weapon twice";
    const Draw& plain = dev.draws[1];
    const Draw& shine = dev.draws[2];
    // The plain draw uses bias 0 and not the 3 set above. The second uses 6, and in Direct3D 8 the
    // higher bias brings the same triangles in front of the first pass.
    EXPECT_EQ(plain.rs.at(D3DRS_ZBIAS), 0u);
    EXPECT_EQ(plain.rs.at(D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(shine.rs.at(D3DRS_ZBIAS), 6u);
    EXPECT_EQ(shine.rs.at(D3DRS_SPECULARENABLE), 1u);
    EXPECT_EQ(shine.rs.at(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(shine.rs.at(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    // Source alpha with ONE adds the shine to what is there: the picture can get brighter but not
    // darker.
    EXPECT_EQ(shine.rs.at(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
    EXPECT_EQ(shine.rs.at(D3DRS_BLENDOP), DWORD(D3DBLENDOP_ADD));
    EXPECT_EQ(shine.ts.at({0, D3DTSS_ALPHAOP}), DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(shine.ts.at({0, D3DTSS_ALPHAARG2}), DWORD(D3DTA_DIFFUSE));
    EXPECT_EQ(shine.ts.at({0, D3DTSS_COLORARG2}), DWORD(D3DTA_CURRENT));
    EXPECT_EQ(shine.ts.at({0, D3DTSS_COLOROP}), DWORD(D3DTOP_MODULATE));
    for (const auto& [s, v] : rs) {
        if (s == D3DRS_SPECULARENABLE) continue;  // the blended path ends with it off
        EXPECT_EQ(dev.render.at(s), v) << "render state " << s;
    }
    for (const auto& [s, v] : ts) EXPECT_EQ(dev.stage_.at({0, s}), v) << "stage state " << s;
}

TEST_F(SkinDraw, ScopeViewLightsAndDrawsPlainSubsetsTwice) {
    Load("skin\\two_bones.x");
    Engine.m_bScopeView = 1;
    // A starting bias other than 0 tells an offset from a fixed value: 2 + 4 = 6.
    dev.SetRenderState(D3DRS_ZBIAS, 2);
    dev.Clear();
    root->Render(&dev);
    // Two combinations, each drawn plain and then once more over itself, so draws 0 and 2 are the
    // plain ones.
    ASSERT_EQ(dev.draws.size(), 4u);
    const Draw &plain = dev.draws[0], &over = dev.draws[1];
    EXPECT_FLOAT_EQ(plain.material.Ambient.r, 0.6f);
    // The scope view raises the colour channels only; alpha still comes from the settings, here
    // and in the diffuse colour below.
    EXPECT_FLOAT_EQ(plain.material.Ambient.a, 0.35f);
    EXPECT_FLOAT_EQ(plain.material.Diffuse.g, 1.0f);
    EXPECT_FLOAT_EQ(plain.material.Diffuse.a, 0.8f);
    EXPECT_EQ(plain.rs.at(D3DRS_ZBIAS), 2u);
    EXPECT_EQ(over.rs.at(D3DRS_ZBIAS), 6u) << "its current bias + 4";
    EXPECT_EQ(over.rs.at(D3DRS_ALPHABLENDENABLE), 1u);
    // The source is multiplied by itself and added, so bright parts gain more than dark ones: 0.5
    // adds 0.25 and 0.2 adds 0.04.
    EXPECT_EQ(over.rs.at(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCCOLOR));
    EXPECT_EQ(over.rs.at(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
    EXPECT_EQ(over.ts.at({0, D3DTSS_ALPHAOP}), DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(over.ts.at({0, D3DTSS_COLORARG2}), DWORD(D3DTA_CURRENT));
    EXPECT_EQ(dev.draws[2].rs.at(D3DRS_ZBIAS), 2u) << "restored after the draw";
    EXPECT_EQ(dev.draws[2].rs.at(D3DRS_ALPHABLENDENABLE), 0u);
    // Read at the second combination's plain draw, so the stage setup of the draw over the first
    // one must not have leaked into it.
    EXPECT_EQ(dev.draws[2].ts.at({0, D3DTSS_ALPHAOP}), DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(dev.draws[2].ts.at({1, D3DTSS_COLOROP}), DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(dev.draws[2].ts.at({2, D3DTSS_COLOROP}), DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(dev.draws[2].ts.at({0, D3DTSS_COLORARG2}), DWORD(D3DTA_DIFFUSE));
}

TEST_F(SkinDraw, SoftwareSkinningFillsTheMeshFromBoneMatrices) {
    ZCMeshNode* m = Load("skin\\five_bones.x");
    ASSERT_EQ(m->m_bSoftware, 1);
    root->Render(&dev);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The vertices are already in world space after software skinning, so the device must not move
    // them a second time.
    EXPECT_TRUE(SameMatrix(dev.transforms[256], identity));
    // The bone matrices are put together just as on the blended path: offset first, then the
    // frame's world.
    for (int b = 0; b < 5; ++b) EXPECT_TRUE(SameMatrix(m->Soft_BoneMatrices[size_t(b)], BoneMatrix(m, b))) << b;
    ASSERT_EQ(dev.draws.size(), 1u);
    EXPECT_EQ(dev.draws[0].stage0, Tex(red));
    // This path replaces ambient and diffuse but leaves the file's specular, unlike the 0.45 of
    // the blended path.
    EXPECT_FLOAT_EQ(dev.draws[0].material.Specular.g, 0.25f) << "as loaded";
    EXPECT_FLOAT_EQ(dev.draws[0].material.Ambient.b, 0.35f);
    // Vertex 1 (2, 0, 0), half on B1 and half on B2: the mean of its two
    // skinned places. Vertex 3 has no weight: bone 0 alone.
    const auto& v = m->pD3DXSoftwareMesh->VertexData();
    // The stride is asked of the mesh, since a vertex holds more than its position. The position
    // is the first 12 bytes, so vertex 3 starts at 3 * stride.
    const DWORD stride = m->pD3DXSoftwareMesh->GetNumBytesPerVertex();
    D3DXVECTOR3 p1, p3, in1(2, 0, 0), in3(0, 4, 0), a, b, c;
    std::memcpy(&p1, v.data() + stride, 12);
    std::memcpy(&p3, v.data() + 3 * stride, 12);
    // The expected places are worked out from the unskinned positions with the matrices the render
    // left behind. Averaging the two transformed points equals transforming by the averaged
    // matrix, so either way of blending passes.
    D3DXVec3TransformCoord(&a, &in1, &m->Soft_BoneMatrices[1]);
    D3DXVec3TransformCoord(&b, &in1, &m->Soft_BoneMatrices[2]);
    D3DXVec3TransformCoord(&c, &in3, &m->Soft_BoneMatrices[0]);
    EXPECT_NEAR(p1.x, (a.x + b.x) / 2, 1e-4f);
    EXPECT_NEAR(p1.y, (a.y + b.y) / 2, 1e-4f);
    EXPECT_NEAR(p1.z, (a.z + b.z) / 2, 1e-4f);
    EXPECT_NEAR(p3.x, c.x, 1e-4f);
    EXPECT_NEAR(p3.y, c.y, 1e-4f);
    EXPECT_NE(dev.log.back(), "rs " + std::to_string(D3DRS_SPECULARENABLE) + "=0") << "only the other paths end so";
}

TEST_F(SkinDraw, MeshesOfAFrameDrawWithItsWorldMatrix) {
    Load("skin\\loose_mesh.x");
    root->Render(&dev);
    ASSERT_EQ(dev.draws.size(), 1u);
    EXPECT_EQ(dev.Count("transform 256"), 1);
    // A mesh without bones sets the world matrix once and takes it from the frame it hangs under,
    // here frame 0 at (1, 0, 0).
    EXPECT_TRUE(SameMatrix(dev.transforms[256], matrices[0])) << "the root's matrix";
    EXPECT_FLOAT_EQ(dev.draws[0].material.Diffuse.r, 0.8f);
}

}  // namespace
