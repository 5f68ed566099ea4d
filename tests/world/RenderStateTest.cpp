// The render passes against a recording double of the device: each pass
// draws its textures' subsets and leaves the render and texture-stage states
// as it must (blending and alpha test off, culling counter-clockwise, fog and
// lighting as before, saved states written back), and the per-subset blended
// byte says which kind of pass drew the subset.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "tests/world/GfxStubs.h"
#include "tests/support/WorldSeamDoubles.h"
#include "world/mesh/EMesh.h"
#include "world/mesh/EMeshMgr.h"
#include "world/texture/ETextureMgr.h"

namespace {

using namespace testgfx;

class RecordingDevice : public GfxDeviceStub {
public:
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
        rs[s] = v;
        return D3D_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override {
        *v = rs.count(s) ? rs[s] : 0;
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
        ts[{stage, t}] = v;
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD* v) override {
        *v = ts.count({stage, t}) ? ts[{stage, t}] : 0;
        return D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) override {
        transforms[s] = *m;
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override {
        if (transforms.count(s)) *m = transforms[s];
        else std::memset(m, 0, sizeof *m);
        return D3D_OK;
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, UINT, UINT, UINT, UINT count) override {
        ++draws;
        triangles += count;
        drawBlend.push_back(rs[D3DRS_ALPHABLENDENABLE]);
        return D3D_OK;
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override {
        ++quadDraws;
        return D3D_OK;
    }
    std::map<DWORD, DWORD> rs;
    std::map<std::pair<DWORD, DWORD>, DWORD> ts;
    std::map<DWORD, D3DMATRIX> transforms;
    int draws = 0, quadDraws = 0, triangles = 0;
    std::vector<DWORD> drawBlend;
};

// A vertex or index buffer the recording device never looks into.
class NullVB : public GfxVertexBuffer {
public:
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetDevice(GfxDevice**) override { return D3D_OK; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    HRESULT Lock(UINT, UINT, BYTE**, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT Unlock() override { return D3D_OK; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC*) override { return D3D_OK; }
};
class NullIB : public GfxIndexBuffer {
public:
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetDevice(GfxDevice**) override { return D3D_OK; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    HRESULT Lock(UINT, UINT, BYTE**, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT Unlock() override { return D3D_OK; }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC*) override { return D3D_OK; }
};

// Two state maps agree on every state either holds (a missing one is 0).
template <class K>
bool SameStates(const std::map<K, DWORD>& a, const std::map<K, DWORD>& b) {
    for (const auto& [k, v] : a)
        if ((b.count(k) ? b.at(k) : 0u) != v) return false;
    for (const auto& [k, v] : b)
        if ((a.count(k) ? a.at(k) : 0u) != v) return false;
    return true;
}

// One texture with one drawable mesh subset, on a texture manager of its own.
class PassFixture : public ::testing::Test {
protected:
    testsupport::InertWorldSeams seams;
    void SetUp() override {
        saved = g_Settings;
        Camera.SetDevice(&dev);
        Engine.m_pDevice = &dev;
        mgr.SetDevice(&dev);
        record.pDrawVB = &vb;
        record.pDrawIB = &ib;
        record.drawTriangleCount[0] = 12;
        record.drawVertexCount[0] = 24;
        mesh.m_bCreated = 1;
        mesh.m_bVisible = 1;
        mesh.m_dwStateCopy = STATE_ENABLED;
        mesh.m_iMeshSlot = 0;
        mesh.m_pRecord = &record;
        mesh.m_uSubsetCount = 1;
        user.mesh = &mesh;
        user.subset = 0;
        texture.meshUsers = &user;
        mgr.m_pTextures = &texture;
        // The device's state before the passes: fog on, lighting on.
        dev.rs[D3DRS_FOGENABLE] = 1;
        dev.rs[D3DRS_LIGHTING] = 1;
        dev.rs[D3DRS_CULLMODE] = D3DCULL_CCW;
        Camera.fogOn = 1;
    }
    void TearDown() override {
        mgr.m_pTextures = nullptr;
        mesh.m_bCreated = 0;
        Camera.SetDevice(nullptr);
        Engine.m_pDevice = nullptr;
        g_Settings = saved;
    }
    // What every pass leaves behind.
    void ExpectLeftClean() {
        EXPECT_EQ(dev.rs[D3DRS_ALPHABLENDENABLE], 0u);
        EXPECT_EQ(dev.rs[D3DRS_ALPHATESTENABLE], 0u);
        EXPECT_EQ(dev.rs[D3DRS_CULLMODE], DWORD(D3DCULL_CCW));
        EXPECT_EQ(dev.rs[D3DRS_LIGHTING], 1u);
    }

    GlobalSettings saved;
    RecordingDevice dev;
    NullVB vb;
    NullIB ib;
    ETextureMgr mgr{ETextureMgr::kDeferSubstitutes};
    strmesh record;
    EMesh mesh;
    strlistameshy user;
    strtexture texture;
};

struct PassCase {
    const char* name;
    void (ETextureMgr::*pass)();
    uint8_t strtexture::*flag;  // null: a plain texture
    uint8_t blendedByte;
    DWORD blendWhileDrawing;
};

const PassCase kPasses[] = {
    {"generic", &ETextureMgr::RenderGenericMeshes, nullptr, 0, 0},
    {"emboss", &ETextureMgr::RenderEmbossMeshes, &strtexture::emboss, 0, 1},
    {"translucent", &ETextureMgr::RenderTranslucentMeshes, &strtexture::translucent, 1, 1},
    {"transparent", &ETextureMgr::RenderTransparentMeshes, &strtexture::transparent, 1, 1},
    {"additive", &ETextureMgr::RenderAdditiveMeshes, &strtexture::additive, 1, 1},
};

TEST_F(PassFixture, EachPassDrawsItsTexturesAndLeavesTheStatesClean) {
    for (const PassCase& c : kPasses) {
        SCOPED_TRACE(c.name);
        texture.emboss = texture.translucent = texture.transparent = texture.additive = 0;
        texture.no_light = 1;  // the pass switches lighting off for it and back afterwards
        if (c.flag) texture.*c.flag = 1;
        dev.draws = 0;
        dev.drawBlend.clear();
        mesh.m_SubsetInBlendedPass[0] = c.blendedByte ? 0 : 1;
        const DWORD srcBlend = 77;
        dev.rs[D3DRS_SRCBLEND] = srcBlend;  // emboss saves and restores it
        // Blending and alpha test left on by what came before: the blended
        // passes switch both off at their end, the generic pass switches
        // blending off, and the emboss pass gives back the blending it found.
        const bool emboss = c.flag == &strtexture::emboss;
        dev.rs[D3DRS_ALPHABLENDENABLE] = 1;
        dev.rs[D3DRS_ALPHATESTENABLE] = c.blendedByte ? 1 : 0;
        (mgr.*c.pass)();
        EXPECT_EQ(dev.draws, 1);
        ASSERT_EQ(dev.drawBlend.size(), 1u);
        EXPECT_EQ(dev.drawBlend[0], c.blendWhileDrawing);
        EXPECT_EQ(mesh.m_SubsetInBlendedPass[0], c.blendedByte);
        if (emboss) {
            EXPECT_EQ(dev.rs[D3DRS_ALPHABLENDENABLE], 1u);
            EXPECT_EQ(dev.rs[D3DRS_SRCBLEND], srcBlend);
            dev.rs[D3DRS_ALPHABLENDENABLE] = 0;
        }
        ExpectLeftClean();
    }
}

TEST_F(PassFixture, TexturesAreSelectedByTheirFlagsAndUsersByTheirState) {
    // A texture that is both transparent and additive is drawn by no pass.
    texture.transparent = texture.additive = 1;
    for (const PassCase& c : kPasses) (mgr.*c.pass)();
    EXPECT_EQ(dev.draws, 0);

    // The translucent pass ignores state bit 0x800, the opaque ones do not.
    texture.transparent = texture.additive = 0;
    mesh.m_dwStateCopy = STATE_ENABLED | STATE_NO_DEPTH_TEST;
    mgr.RenderGenericMeshes();
    EXPECT_EQ(dev.draws, 0);
    texture.translucent = 1;
    mgr.RenderTranslucentMeshes();
    EXPECT_EQ(dev.draws, 1);

    // A mesh shown as its distance sprite, hidden or disabled is skipped.
    texture.translucent = 0;
    mesh.m_dwStateCopy = STATE_ENABLED;
    for (auto hide : {+[](EMesh& m) { m.m_bReplacedBySprite = 1; }, +[](EMesh& m) { m.m_bVisible = 0; },
                      +[](EMesh& m) { m.m_dwStateCopy = 0; }}) {
        mesh.m_bReplacedBySprite = 0;
        mesh.m_bVisible = 1;
        mesh.m_dwStateCopy = STATE_ENABLED;
        hide(mesh);
        dev.draws = 0;
        mgr.RenderGenericMeshes();
        EXPECT_EQ(dev.draws, 0);
    }
}

TEST_F(PassFixture, EffectsOffDrawsBumpAndEmbossTexturesFlat) {
    g_Settings.draweffects = 0;
    texture.emboss = 1;
    mgr.RenderEmbossMeshes();
    EXPECT_EQ(dev.draws, 0);
    mgr.RenderGenericMeshes();
    EXPECT_EQ(dev.draws, 1);
}

TEST_F(PassFixture, MeshPassesKeepFogAndLeaveDepthBias) {
    // A no_fog texture: fog goes off for it, and comes back at the end.
    texture.no_fog = 1;
    texture.translucent = 1;
    Camera.SetFogFar(9000);
    Camera.SetFogNear(4500);
    g_Settings.EnableAntialiasing = 1;  // on for the opaque passes, off again before the sprites
    mgr.RenderMeshes();
    EXPECT_EQ(dev.draws, 1);
    EXPECT_EQ(dev.rs[D3DRS_FOGENABLE], 1u);
    EXPECT_EQ(GfxBitsFloat(dev.rs[D3DRS_FOGEND]), 9000.0f);
    EXPECT_EQ(dev.rs[D3DRS_ZBIAS], 2u);
    EXPECT_EQ(dev.rs[D3DRS_MULTISAMPLEANTIALIAS], 0u);
    ExpectLeftClean();
}

// ---- the engine's own passes ----------------------------------------------------------

TEST_F(PassFixture, EnginePassesRestoreWhatTheyChange) {
    dev.rs[D3DRS_ALPHABLENDENABLE] = 0;
    dev.rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    dev.rs[D3DRS_ALPHAREF] = 3;
    dev.ts[{0, D3DTSS_COLOROP}] = D3DTOP_SELECTARG2;
    const auto rsBefore = dev.rs;
    const auto tsBefore = dev.ts;
    Engine.RenderPanes();
    EXPECT_TRUE(SameStates(dev.rs, rsBefore));
    EXPECT_TRUE(SameStates(dev.ts, tsBefore));

    Engine.SaveStencilStates();
    dev.rs[D3DRS_STENCILENABLE] = 1;
    dev.rs[D3DRS_CULLMODE] = D3DCULL_CW;
    dev.ts[{0, D3DTSS_ALPHAOP}] = D3DTOP_ADD;
    Engine.RestoreStencilStates();
    EXPECT_TRUE(SameStates(dev.rs, rsBefore));
    EXPECT_TRUE(SameStates(dev.ts, tsBefore));

    // Without a drawn volume the darkening quad is not drawn.
    Engine.RenderShadowVolumes();
    Engine.DrawShadowQuad();
    EXPECT_EQ(dev.quadDraws, 0);
    EXPECT_EQ(dev.rs[D3DRS_STENCILENABLE], 0u);
    EXPECT_EQ(dev.rs[D3DRS_CULLMODE], DWORD(D3DCULL_CCW));
    EXPECT_EQ(dev.rs[D3DRS_ZWRITEENABLE], 1u);

    Engine.RenderLightRays();
    EXPECT_EQ(dev.rs[D3DRS_ALPHABLENDENABLE], 0u);
    EXPECT_EQ(dev.rs[D3DRS_CULLMODE], DWORD(D3DCULL_CCW));
    EXPECT_EQ(dev.rs[D3DRS_LIGHTING], 1u);
}

TEST_F(PassFixture, ScopeLightingIsSavedAndRestoredInOneFrame) {
    Camera.SetAmbientColor(0x00102030);
    Camera.SetFogColor(0x00405060);
    Camera.SetFogFar(9000);
    Camera.SetFogNear(4500);
    Camera.SetFarZ(10240);
    Engine.SetSkyLightColor(0x00AABBCC);
    Engine.SaveScopeLighting();
    EXPECT_EQ(Camera.GetAmbientColor() & 0xFFFFFF, 0xB4B4B4u);
    EXPECT_EQ(Camera.GetFogColor() & 0xFFFFFF, 0u);
    EXPECT_EQ(Camera.GetFogFar(), 5000.0f);
    EXPECT_FLOAT_EQ(Camera.GetFogNear(), 750.0f);
    EXPECT_EQ(Camera.GetBackgroundColor(), 0u);
    Engine.RestoreScopeLighting();
    EXPECT_EQ(Camera.GetAmbientColor() & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(Camera.GetFogColor() & 0xFFFFFF, 0x405060u);
    EXPECT_EQ(Camera.GetFogFar(), 9000.0f);
    EXPECT_EQ(Camera.GetFogNear(), 4500.0f);
    EXPECT_EQ(Camera.GetBackgroundColor(), 0x405060u);
    uint32_t sky = 0;
    Engine.GetSkyLightColor(&sky);
    EXPECT_EQ(sky & 0xFFFFFF, 0xAABBCCu);
}

// A sky mesh that only says it has geometry, and render services that record
// what the sky pass sees when it draws.
class SkyMesh : public MeshPayload {
public:
    void* GetD3DXMesh() const override { return const_cast<SkyMesh*>(this); }
};
class SkyRecorder : public testsupport::InertRenderServices {
public:
    explicit SkyRecorder(RecordingDevice& d) : dev(d) {}
    void DrawSkySubsets(MeshPayload*) override {
        ++skyDraws;
        view = dev.transforms[D3DTS_VIEW];
        zwrite = dev.rs[D3DRS_ZWRITEENABLE];
        lighting = dev.rs[D3DRS_LIGHTING];
    }
    void DrawAuroraSubsets(MeshPayload*, int32_t) override { ++auroraDraws; }
    RecordingDevice& dev;
    int skyDraws = 0, auroraDraws = 0;
    D3DMATRIX view{};
    DWORD zwrite = 9, lighting = 9;
};

TEST_F(PassFixture, SkyIsCentredOnTheEyeWithoutDepthWritesAndOnlyWhenSwitchedOn) {
    SkyRecorder rec(dev);
    SkyMesh sky, aurora;
    Engine.SetRenderServices(&rec);
    Engine.m_hSkyMesh = &sky;
    Engine.m_pAuroraMesh = &aurora;
    Engine.m_bRenderingOn = 1;
    D3DMATRIX view{};
    for (int i = 0; i < 4; ++i) view.m[i][i] = 1;
    view.m[3][0] = 10, view.m[3][1] = 20, view.m[3][2] = 30;
    dev.transforms[D3DTS_VIEW] = view;
    dev.ts[{0, D3DTSS_MAXMIPLEVEL}] = 3;

    Engine.RenderSky();
    Engine.RenderAurora();
    EXPECT_EQ(rec.skyDraws, 1);
    EXPECT_EQ(rec.auroraDraws, 1);
    EXPECT_EQ(rec.view.m[3][0], 0.0f);
    EXPECT_EQ(rec.view.m[3][2], 0.0f);
    EXPECT_EQ(rec.zwrite, 0u);
    EXPECT_EQ(rec.lighting, 0u);
    // Afterwards: the view, lighting and mip level as before, depth writes on.
    EXPECT_EQ(dev.transforms[D3DTS_VIEW].m[3][1], 20.0f);
    EXPECT_EQ(dev.rs[D3DRS_LIGHTING], 1u);
    EXPECT_EQ(dev.rs[D3DRS_ZWRITEENABLE], 1u);
    EXPECT_EQ(dev.ts[(std::pair<DWORD, DWORD>{0, D3DTSS_MAXMIPLEVEL})], 3u);

    g_Settings.drawsky = 0;
    Engine.RenderSky();
    Engine.RenderAurora();
    EXPECT_EQ(rec.skyDraws, 1);
    EXPECT_EQ(rec.auroraDraws, 1);

    Engine.m_hSkyMesh = nullptr;
    Engine.m_pAuroraMesh = nullptr;
    Engine.m_bRenderingOn = 0;
    Engine.SetRenderServices(nullptr);
}

TEST(Screenshot, NamesCountOverTheLastDigits) {
    char name[32];
    const std::pair<int, const char*> cases[] = {
        {0, "d2_screen0000.bmp"}, {7, "d2_screen0007.bmp"}, {123, "d2_screen0123.bmp"}, {999, "d2_screen0999.bmp"}};
    for (const auto& [n, expected] : cases) {
        EEngine::ScreenshotName(n, name, sizeof name);
        EXPECT_STREQ(name, expected);
    }
}

}  // namespace
