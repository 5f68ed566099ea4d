// Breaking glass on the real device (an OpenGL context, offscreen under the
// tests' video driver): a pane's shards come to rest and are drawn there,
// blended by their texture's alpha as the engine's pane pass sets it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/queries/EIntersectSegment.h"
#include "tests/platform/GfxTestSupport.h"
#include "tests/platform/ImageWriters.h"
#include "tests/support/SeamDoubles.h"
#include "tests/support/TempDir.h"
#include "tests/world/GlassTestSupport.h"
#include "world/glass/EPaneCrash.h"
#include "world/glass/GlassServices.h"
#include "world/texture/ETextureMgr.h"

using namespace pgfx;
using namespace gfxtest;

namespace {

constexpr uint32_t kBackground = 0xFF204060u;
constexpr uint32_t kGlass = 0xC050D0A0u;  // alpha 192, (80, 208, 160)

// The scene render's seam with the glass's own pane drawing.
class PaneRender : public testsupport::InertRenderServices, public RenderGlassPanes {
public:
    void DrawPanes() override { RenderGlassPanes::DrawPanes(); }
};

class GlassPixels : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        if (HasFatalFailure()) return;
        CreateDevice(Params(true));
        if (HasFatalFailure()) return;
        Engine.SetGameServices(&game);
        Engine.SetRenderServices(&render);
        IntersectSegment.Clear();
        dir.write("glass.tga", imgwrite::Tga(4, 4, std::vector<uint32_t>(16, kGlass), {2, 32, false, false, 8, 24, ""}));
        Engine.m_pDevice = dev;
        TextureMgr.SetDevice(dev);
        TextureMgr.Init();
    }
    void TearDown() override {
        TextureMgr.Shutdown();
        TextureMgr.SetDevice(nullptr);
        Engine.m_pDevice = nullptr;
        Engine.SetGameServices(nullptr);
        Engine.SetRenderServices(nullptr);
        DeviceFixture::TearDown();
    }
    // The pane in the engine's first pane slot, drawn by the engine's pane
    // pass (texture colour times diffuse, the texture's alpha blended over
    // what is there, alpha test at 8).
    std::vector<uint32_t> Draw(EPaneCrash& pane) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        dev->BeginScene();
        dev->SetRenderState(D3DRS_LIGHTING, 0);
        dev->SetRenderState(D3DRS_ZENABLE, 1);
        Engine.m_pPanes[0] = &pane;
        Engine.RenderPanes();
        Engine.m_pPanes[0] = nullptr;
        dev->EndScene();
        return Read();
    }
    // Looks from `eye` along +z with a 45-degree view.
    void LookFrom(const D3DXVECTOR3& eye) {
        const D3DXVECTOR3 at = eye + D3DXVECTOR3(0, 0, 1), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        dev->SetTransform(D3DTS_VIEW, &view);
        D3DMATRIX pm = Perspective(1, 5000);
        pm.m[0][0] = pm.m[1][1] = 2;
        std::memcpy(&proj, &pm, sizeof pm);
        dev->SetTransform(D3DTS_PROJECTION, &pm);
    }
    bool Project(const D3DXVECTOR3& p, int* x, int* y) const {
        D3DXMATRIX vp;
        D3DXMatrixMultiply(&vp, &view, &proj);
        D3DXVECTOR4 c;
        D3DXVec3Transform(&c, &p, &vp);
        *x = int(std::floor((c.x / c.w * 0.5f + 0.5f) * float(kWidth)));
        *y = int(std::floor((0.5f - c.y / c.w * 0.5f) * float(kHeight)));
        return c.w > 0 && *x >= 0 && *y >= 0 && *x < int(kWidth) && *y < int(kHeight);
    }

    testsupport::InertGameServices game;
    PaneRender render;
    testsupport::TempDataDir dir{"glass-pixels"};
    D3DXMATRIX view, proj;
};

TEST_F(GlassPixels, ARestingShardIsDrawnWhereItCameToRest) {
    const int32_t slot = TextureMgr.GetTexture("glass.tga");
    ASSERT_GT(slot, 0);
    const D3DXVECTOR3 at(300, 2000, -400);
    // One upright triangle, 240 units across.
    const D3DXVECTOR3 corners[3] = {{-120, -80, 0}, {120, -80, 0}, {0, 160, 0}};
    const float pairs[3][2] = {{0, 0}, {1, 0}, {0.5f, 1}};
    glasstest::TriangleMesh mesh(corners, pairs, true, slot, at);
    EPaneCrash pane;
    // Broken far away, the shard barely turns on its way down.
    pane.Create(&mesh.object, at + D3DXVECTOR3(0, 0, 3000), at);
    ASSERT_EQ(pane.SubsetCount(), 1u);
    const TrianglePhysics& shard = pane.Subset(0).shards.at(0);
    Engine.m_fFrameTime = 0.25f;
    for (int i = 0; i < 400 && shard.active; ++i) pane.Update();
    ASSERT_EQ(shard.active, 0);
    const D3DXVECTOR3 rest = shard.position;
    ASSERT_GT(std::fabs(rest.y - at.y), 2000) << "the shard came down";

    LookFrom(rest - D3DXVECTOR3(0, 0, 700));
    int x, y, ox, oy;
    ASSERT_TRUE(Project(rest, &x, &y));
    // Off to the left, beyond the shard's reach.
    ASSERT_TRUE(Project(rest - D3DXVECTOR3(300, 0, 0), &ox, &oy));
    const std::vector<uint32_t> px = Draw(pane);
    const double a = 192 / 255.0;
    const uint32_t want = Rgb((80 * a + 0x20 * (1 - a)) / 255, (208 * a + 0x40 * (1 - a)) / 255,
                              (160 * a + 0x60 * (1 - a)) / 255);
    EXPECT_TRUE(Near(At(px, x, y), want, 6)) << "the resting shard at (" << x << ", " << y << ")";
    EXPECT_TRUE(Near(At(px, ox, oy), kBackground, 2));

    // Where it was before it broke, nothing is drawn any more.
    LookFrom(at - D3DXVECTOR3(0, 0, 700));
    ASSERT_TRUE(Project(at, &x, &y));
    EXPECT_TRUE(Near(At(Draw(pane), x, y), kBackground, 2));
}

}  // namespace
